// CDialog over Win32: a window made from the dialog template, the modal
// loop, and what only Win32 can do for the shared bookkeeping
// (platform/dialog_core.cpp): post to the window's thread, run a window
// timer, show an owned MessageBoxW, push a layered frame, wake the loop.
// The dispatch of messages is portable (platform/dialog.cpp).
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/win32/ui/gdiplus_surface.h"
#include "platform/win32/ui/native_dialog.h"

namespace platform {

namespace win32 {

namespace {

using UpdateLayeredWindowFunction = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*,
                                                  DWORD);

// Looked up at run time, as systems without layered windows lack it.
UpdateLayeredWindowFunction LayeredUpdate() {
  static const auto function = reinterpret_cast<UpdateLayeredWindowFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"User32.DLL"), "UpdateLayeredWindow")));
  return function;
}

// The window the template makes when a program carries no template of that
// id (the framework's own tests): a hidden captionless popup without
// controls, as the program's template is.
struct BuiltInTemplate {
  DLGTEMPLATE head;
  WORD menu;
  WORD windowClass;
  WORD title;
};

const DLGTEMPLATE* BuiltInDialog() {
  alignas(4) static const BuiltInTemplate kTemplate = {{WS_POPUP, 0, 0, 0, 0, 0, 0}, 0, 0, 0};
  return &kTemplate.head;
}

MessageBoxAnswer RunOwnedBox(HWND owner, std::u16string_view caption, std::u16string_view text,
                             MessageBoxButtons buttons) {
  const std::u16string captionText(caption);
  const std::u16string bodyText(text);
  // The owner is an always-on-top window: its box must stay above it.
  const int pressed =
      MessageBoxW(owner, reinterpret_cast<const wchar_t*>(bodyText.c_str()),
                  reinterpret_cast<const wchar_t*>(captionText.c_str()), BoxStyle(buttons) | MB_TOPMOST);
  return BoxAnswer(pressed, buttons);
}

// Pushes a premultiplied DIB section as the window's whole picture at the
// window's present place. User-interface thread.
void PushSection(NativeDialog& state, HBITMAP section, int width, int height, std::uint8_t constantAlpha) {
  const HWND window = state.window.load();
  const UpdateLayeredWindowFunction update = LayeredUpdate();
  if (window == nullptr || update == nullptr || section == nullptr) return;
  RECT place = {};
  ::GetWindowRect(window, &place);
  HDC windowContext = GetDC(window);
  HDC memoryContext = CreateCompatibleDC(windowContext);
  if (memoryContext != nullptr) {
    const HGDIOBJ previous = SelectObject(memoryContext, section);
    POINT destination = {place.left, place.top};
    SIZE size = {width, height};
    POINT source = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
    update(window, windowContext, &destination, &size, memoryContext, &source, 0, &blend, ULW_ALPHA);
    SelectObject(memoryContext, previous);
    DeleteDC(memoryContext);
  }
  ReleaseDC(window, windowContext);
}

UINT_PTR KeyOf(WPARAM virtualKey) {
  if (virtualKey == VK_RETURN) return kKeyReturn;
  if (virtualKey == VK_ESCAPE) return kKeyEscape;
  return kKeyOther;
}

INT_PTR Answer(HWND window, LRESULT result) {
  SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

// Win32's own parameter types: on 32-bit Windows they are long where ours are int.
INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, ::WPARAM wParam, ::LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* state = reinterpret_cast<NativeDialog*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    state->window.store(window);
    state->MarkCreated();
    state->modalRunning = true;
    state->owner->OnInitDialog();
    return FALSE;  // no control to take the focus
  }
  auto* state = reinterpret_cast<NativeDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (state == nullptr) return FALSE;
  if (message == kMessageRunTasks) {
    state->RunTasks();
    return TRUE;
  }
  if (!state->ModalRunning()) return FALSE;
  CDialog& dialog = *state->owner;
  switch (message) {
    case WM_TIMER: state->DeliverTimerTick(wParam); return TRUE;
    case WM_MOUSEMOVE: dialog.SendDialogMessage(kMessageMouseMove, wParam & MK_LBUTTON, lParam); return TRUE;
    case WM_LBUTTONDOWN: dialog.SendDialogMessage(kMessageLButtonDown, wParam & MK_LBUTTON, lParam); return TRUE;
    case WM_CLOSE:
      // The dialog decides: its close message ends it or not.
      dialog.SendDialogMessage(kMessageClose);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      state->paintContext = BeginPaint(window, &paint);
      dialog.SendDialogMessage(kMessagePaint);
      state->paintContext = nullptr;
      EndPaint(window, &paint);
      return TRUE;
    }
    case WM_QUERYDRAGICON: {
      // The map answers with our icon; the system wants its handle.
      const auto* icon = reinterpret_cast<const Icon*>(dialog.SendDialogMessage(kMessageQueryDragIcon));
      return reinterpret_cast<INT_PTR>(icon != nullptr ? icon->handle : nullptr);
    }
    case WM_SETCURSOR:
      if (LOWORD(lParam) != HTCLIENT) return FALSE;
      // The class cursor would replace the shape the dialog chose on every move.
      ::SetCursor(LoadCursorW(nullptr, state->cursor == CursorShape::Hand ? IDC_HAND : IDC_ARROW));
      return Answer(window, TRUE);
    default: break;
  }
  // The program's own messages (the tray icon's callback) go through the map.
  if (message >= WM_USER && message < WM_APP) return Answer(window, dialog.SendDialogMessage(message, wParam, lParam));
  return FALSE;
}

}  // namespace

void DispatchForDialog(CDialog& dialog, HWND window, MSG& message) {
  if (message.message == WM_KEYDOWN && (message.hwnd == window || IsChild(window, message.hwnd))) {
    // Keys reach the dialog through its pre-translation, as in any modal loop.
    dialog.TranslateAndDispatch({kMessageKeyDown, KeyOf(message.wParam), 0});
    return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace win32

bool NativeDialog::OnUserInterfaceThread() const { return win32::OnUserInterfaceThread(); }

bool NativeDialog::Post(std::function<void()> task) {
  const HWND target = window.load();
  if (target == nullptr) return false;
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    wake = tasks.empty();
    tasks.push_back(std::move(task));
  }
  // One wake-up serves every task queued before it runs.
  if (wake) PostMessageW(target, win32::kMessageRunTasks, 0, 0);
  return true;
}

void NativeDialog::RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (tasks.empty()) return;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    // A task may run a nested loop (a box), which runs later tasks itself.
    task();
  }
}

void NativeDialog::ApplyNativeTimer(std::uintptr_t id, bool running, unsigned milliseconds) {
  const HWND target = window.load();
  if (target == nullptr) return;
  if (running) {
    ::SetTimer(target, id, std::max<UINT>(milliseconds, USER_TIMER_MINIMUM), nullptr);
    nativeTimers[id] = milliseconds;
  } else {
    ::KillTimer(target, id);
    nativeTimers.erase(id);
  }
}

MessageBoxAnswer NativeDialog::RunNativeBox(std::u16string_view caption, std::u16string_view text,
                                            MessageBoxButtons buttons) {
  const HWND owner = window.load();
  if (owner == nullptr) return MessageBoxAnswer::No;
  return win32::RunOwnedBox(owner, caption, text, buttons);
}

std::shared_ptr<FrameSnapshot> NativeDialog::Snapshot(const Frame& frame) {
  const FrameSurface* surface = FinishedSurface(frame);
  if (surface == nullptr) return nullptr;
  auto picture = std::make_shared<FrameSnapshot>();
  picture->pixels.assign(surface->bits, surface->bits + static_cast<std::size_t>(surface->width) * surface->height);
  picture->width = surface->width;
  picture->height = surface->height;
  return picture;
}

void NativeDialog::ShowSnapshot(const std::shared_ptr<FrameSnapshot>& shown, std::uint8_t constantAlpha) {
  const FrameSnapshot& picture = *shown;
  if (picture.pixels.empty()) return;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr || bits == nullptr) return;
  std::memcpy(bits, picture.pixels.data(), picture.pixels.size() * sizeof(std::uint32_t));
  win32::PushSection(*this, section, picture.width, picture.height, constantAlpha);
  DeleteObject(section);
  // Kept as the window's picture, as a painted window keeps its own.
  shownPicture = shown;
  shownAlpha = constantAlpha;
}

void NativeDialog::WakeModalLoop() {
  // The modal loop sees the end after this message.
  const HWND target = window.load();
  if (target != nullptr) PostMessageW(target, WM_NULL, 0, 0);
}

CDialog::CDialog(unsigned templateId, CDialog* parent)
    : templateId_(templateId), parent_(parent), core_(std::make_shared<NativeDialog>()) {}

std::shared_ptr<NativeDialog> CDialog::native() const { return std::static_pointer_cast<NativeDialog>(core_); }

int CDialog::DoModal() {
  const std::shared_ptr<NativeDialog> shared = native();
  NativeDialog& state = *shared;
  StartUserInterface();
  state.owner = this;
  const HWND parent = parent_ != nullptr ? parent_->native()->window.load() : nullptr;
  const HINSTANCE module = GetModuleHandleW(nullptr);
  const auto lParam = reinterpret_cast<LPARAM>(&state);
  // Made hidden; OnInitDialog runs inside, from WM_INITDIALOG.
  HWND window = nullptr;
  if (FindResourceW(module, MAKEINTRESOURCEW(templateId_), MAKEINTRESOURCEW(5) /* RT_DIALOG */) != nullptr) {
    window = CreateDialogParamW(module, MAKEINTRESOURCEW(templateId_), parent, win32::DialogProcedure, lParam);
  } else {
    window = CreateDialogIndirectParamW(module, win32::BuiltInDialog(), parent, win32::DialogProcedure, lParam);
  }
  if (window == nullptr) {
    state.FinishModal();
    return -1;
  }
  if (parent != nullptr) EnableWindow(parent, FALSE);

  while (!state.Ended()) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The thread is quitting: end the dialog and leave the quit message
      // for the loop outside.
      PostQuitMessage(static_cast<int>(message.wParam));
      EndDialog(kDialogCancel);
      break;
    }
    if (got < 0) break;
    win32::DispatchForDialog(*this, window, message);
  }

  const int result = state.FinishModal();
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.tasks.clear();
  }
  win32::RemoveTrayIcons(state);
  state.nativeTimers.clear();
  state.shownPicture.reset();
  if (parent != nullptr) EnableWindow(parent, TRUE);
  state.window.store(nullptr);
  DestroyWindow(window);
  return result;
}

void CDialog::SetIcon(Icon* icon, bool big) {
  const HWND window = native()->window.load();
  if (window == nullptr || icon == nullptr) return;
  SendMessageW(window, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon->handle));
}

void CDialog::MakeLayered() {
  const HWND window = native()->window.load();
  if (window == nullptr) return;
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  if ((style & WS_EX_LAYERED) == 0) SetWindowLongPtrW(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
}

void CDialog::MoveWindow(int x, int y, int width, int height, bool repaint) {
  const HWND window = native()->window.load();
  if (window != nullptr) ::MoveWindow(window, x, y, width, height, repaint ? TRUE : FALSE);
}

void CDialog::SetTopmostAndShow(int x, int y, int width, int height) {
  const HWND window = native()->window.load();
  if (window != nullptr) SetWindowPos(window, HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW);
}

void CDialog::ShowWindow(bool show) {
  const HWND window = native()->window.load();
  if (window != nullptr) ::ShowWindow(window, show ? SW_SHOW : SW_HIDE);
}

void CDialog::MinimizeWindow() {
  const HWND window = native()->window.load();
  if (window != nullptr) ::ShowWindow(window, SW_MINIMIZE);
}

void CDialog::SetForegroundWindow() {
  const HWND window = native()->window.load();
  if (window != nullptr) ::SetForegroundWindow(window);
}

void CDialog::SetCursor(CursorShape shape) {
  native()->cursor = shape;
  if (native()->window.load() != nullptr) {
    ::SetCursor(LoadCursorW(nullptr, shape == CursorShape::Hand ? IDC_HAND : IDC_ARROW));
  }
}

bool CDialog::IsIconic() const {
  const HWND window = native()->window.load();
  return window != nullptr && ::IsIconic(window) != FALSE;
}

bool CDialog::IsWindowVisible() const {
  const HWND window = native()->window.load();
  return window != nullptr && ::IsWindowVisible(window) != FALSE;
}

Size CDialog::GetClientSize() const {
  const HWND window = native()->window.load();
  RECT client = {};
  if (window == nullptr || !::GetClientRect(window, &client)) return {};
  return {client.right - client.left, client.bottom - client.top};
}

void CDialog::DrawIcon(int x, int y, Icon* icon) {
  if (native()->paintContext != nullptr && icon != nullptr) ::DrawIcon(native()->paintContext, x, y, icon->handle);
}

void CDialog::StartCaptionMove() {
  const HWND window = native()->window.load();
  if (window == nullptr) return;
  // The move as if by the caption; returns when the button is released.
  ReleaseCapture();
  SendMessageW(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

Rect CDialog::GetWindowRect() const {
  const HWND window = native()->window.load();
  RECT place = {};
  if (window == nullptr || !::GetWindowRect(window, &place)) return {};
  return {place.left, place.top, place.right, place.bottom};
}

MessageBoxAnswer CDialog::ShowOwnedMessageBox(std::u16string_view text, std::u16string_view caption,
                                              MessageBoxButtons buttons) {
  return core_->ShowOwnedBox(text, caption, buttons);
}

}  // namespace platform
