// What every CDialog does the same on any windowing system: the message
// loop's pre-translation, the message-map dispatch, the default handlers,
// and timers, frames and boxes handed over through the shared bookkeeping
// (platform/dialog_core.cpp). The windowing system's own file (qt/dialog.cpp,
// win32/ui/dialog.cpp) makes the window, runs the modal loop and turns its
// native events into these messages.
#include "platform/dialog.h"

#include "platform/dialog_core.h"

namespace platform {

CDialog::~CDialog() {
  // Queued work may still hold the state; it finds no owner.
  core_->owner = nullptr;
}

void CDialog::EndDialog(int result) { core_->End(result); }

bool CDialog::SetTimer(std::uintptr_t id, unsigned milliseconds) { return core_->RecordTimer(id, true, milliseconds); }

bool CDialog::KillTimer(std::uintptr_t id) { return core_->RecordTimer(id, false, 0); }

void CDialog::UpdateLayeredWindow(const Frame& frame, std::uint8_t constantAlpha) {
  core_->PushFrame(frame, constantAlpha);
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

bool CDialog::PreTranslateMessage(Message& message) {
  if (message.message != kMessageKeyDown) return false;
  // A dialog's own keys: Return is its default button, Escape its cancel.
  if (message.wParam == kKeyReturn) {
    OnOK();
    return true;
  }
  if (message.wParam == kKeyEscape) {
    OnCancel();
    return true;
  }
  return false;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  UpdateData(true);
  EndDialog(kDialogOk);
}

void CDialog::OnCancel() { EndDialog(kDialogCancel); }

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange exchange{saveAndValidate};
  DoDataExchange(&exchange);
  return true;
}

std::span<const MessageMapEntry> CDialog::GetMessageMap() const { return {}; }

void CDialog::TranslateAndDispatch(Message message) {
  if (PreTranslateMessage(message)) return;
  WindowProc(message.message, message.wParam, message.lParam);
}

LRESULT CDialog::SendDialogMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

LRESULT CDialog::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
  const Message outer = current_;
  current_ = {message, wParam, lParam};
  LRESULT result = 0;
  bool handled = false;
  for (const MessageMapEntry& entry : GetMessageMap()) {
    if (entry.message == message) {
      result = entry.handler(*this, wParam, lParam);
      handled = true;
      break;
    }
  }
  if (!handled) result = DefaultWindowProc(message, wParam, lParam);
  current_ = outer;
  return result;
}

LRESULT CDialog::Default() { return DefaultWindowProc(current_.message, current_.wParam, current_.lParam); }

LRESULT CDialog::DefaultWindowProc(unsigned message, WPARAM, LPARAM) {
  // A dialog closed from its system menu or the window manager ends as a cancel.
  if (message == kMessageClose) OnCancel();
  return 0;
}

void CDialog::OnClose() { Default(); }
void CDialog::OnPaint() { Default(); }
void CDialog::OnMouseMove(unsigned, Point) { Default(); }
void CDialog::OnLButtonDown(unsigned, Point) { Default(); }

}  // namespace platform
