// CDialog over Win32: a window made from the dialog template, the modal
// loop, and the timers, frames and boxes that other threads hand to the
// user-interface thread. The dispatch of messages is portable
// (platform/dialog.cpp).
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
  alignas(4) static const BuiltInTemplate kTemplate = {
      {WS_POPUP, 0, 0, 0, 0, 0, 0}, 0, 0, 0};
  return &kTemplate.head;
}

void Complete(BoxRequest& request, MessageBoxAnswer answer) {
  {
    std::lock_guard<std::mutex> hold(request.lock);
    if (request.done) return;
    request.done = true;
    request.answer = answer;
  }
  request.answered.notify_all();
}

MessageBoxAnswer RunOwnedBox(HWND owner, std::u16string_view caption, std::u16string_view text,
                             MessageBoxButtons buttons) {
  const std::u16string captionText(caption);
  const std::u16string bodyText(text);
  // The owner is an always-on-top window: its box must stay above it.
  const int pressed = MessageBoxW(owner, reinterpret_cast<const wchar_t*>(bodyText.c_str()),
                                  reinterpret_cast<const wchar_t*>(captionText.c_str()), BoxStyle(buttons) | MB_TOPMOST);
  return BoxAnswer(pressed, buttons);
}

// Makes the window's timer `id` follow what callers last asked.
// User-interface thread.
void ApplyTimer(NativeDialog& state, std::uintptr_t id) {
  const HWND window = state.window.load();
  if (window == nullptr) return;
  TimerWish wish;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.ended) return;
    wish = state.timerWishes[id];
  }
  std::uint64_t& applied = state.appliedGeneration[id];
  if (applied == wish.generation) return;
  applied = wish.generation;
  if (wish.running) {
    ::SetTimer(window, id, std::max<UINT>(wish.milliseconds, USER_TIMER_MINIMUM), nullptr);
  } else {
    ::KillTimer(window, id);
  }
}

bool RecordTimer(const std::shared_ptr<NativeDialog>& state, std::uintptr_t id, bool running, unsigned milliseconds) {
  {
    std::lock_guard<std::mutex> hold(state->lock);
    if (!state->created || state->ended) return false;
    TimerWish& wish = state->timerWishes[id];
    if (!running && !wish.running) return false;
    wish.running = running;
    wish.milliseconds = milliseconds;
    ++wish.generation;
  }
  // Win32 timers belong to the window's own thread.
  if (OnUserInterfaceThread()) {
    ApplyTimer(*state, id);
    return true;
  }
  const std::shared_ptr<NativeDialog> shared = state;
  PostToDialog(state, [shared, id] { ApplyTimer(*shared, id); });
  return true;
}

// A tick of a run that a later SetTimer or KillTimer replaced is dropped,
// also while that change still waits to reach this thread.
bool TimerCurrent(NativeDialog& state, std::uintptr_t id) {
  std::lock_guard<std::mutex> hold(state.lock);
  const auto wish = state.timerWishes.find(id);
  if (state.ended || wish == state.timerWishes.end() || !wish->second.running) return false;
  return wish->second.generation == state.appliedGeneration[id];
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

void ShowPendingFrame(NativeDialog& state) {
  std::vector<std::uint32_t> pixels;
  int width = 0;
  int height = 0;
  std::uint8_t alpha = 255;
  std::uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    pixels.swap(state.pendingPixels);
    width = state.pendingWidth;
    height = state.pendingHeight;
    alpha = state.pendingAlpha;
    sequence = state.pendingFrame;
    state.pendingTaskQueued = false;
  }
  if (sequence <= state.shownFrame || pixels.empty()) return;
  state.shownFrame = sequence;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr || bits == nullptr) return;
  std::memcpy(bits, pixels.data(), pixels.size() * sizeof(std::uint32_t));
  PushSection(state, section, width, height, alpha);
  DeleteObject(section);
}

void RunTasks(NativeDialog& state) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> hold(state.lock);
      if (state.tasks.empty()) return;
      task = std::move(state.tasks.front());
      state.tasks.pop_front();
    }
    // A task may run a nested loop (a box), which runs later tasks itself.
    task();
  }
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
    {
      std::lock_guard<std::mutex> hold(state->lock);
      state->created = true;
    }
    state->modalRunning = true;
    state->owner->OnInitDialog();
    return FALSE;  // no control to take the focus
  }
  auto* state = reinterpret_cast<NativeDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (state == nullptr) return FALSE;
  if (message == kMessageRunTasks) {
    RunTasks(*state);
    return TRUE;
  }
  if (!ModalRunning(*state)) return FALSE;
  CDialog& dialog = *state->owner;
  switch (message) {
    case WM_TIMER:
      if (TimerCurrent(*state, wParam)) dialog.SendDialogMessage(kMessageTimer, wParam, 0);
      return TRUE;
    case WM_MOUSEMOVE:
      dialog.SendDialogMessage(kMessageMouseMove, wParam & MK_LBUTTON, lParam);
      return TRUE;
    case WM_LBUTTONDOWN:
      dialog.SendDialogMessage(kMessageLButtonDown, wParam & MK_LBUTTON, lParam);
      return TRUE;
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
    default:
      break;
  }
  // The program's own messages (the tray icon's callback) go through the map.
  if (message >= WM_USER && message < WM_APP) return Answer(window, dialog.SendDialogMessage(message, wParam, lParam));
  return FALSE;
}

}  // namespace

bool PostToDialog(const std::shared_ptr<NativeDialog>& state, std::function<void()> task) {
  const HWND window = state->window.load();
  if (window == nullptr) return false;
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    wake = state->tasks.empty();
    state->tasks.push_back(std::move(task));
  }
  // One wake-up serves every task queued before it runs.
  if (wake) PostMessageW(window, kMessageRunTasks, 0, 0);
  return true;
}

}  // namespace win32

CDialog::CDialog(unsigned templateId, CDialog* parent)
    : templateId_(templateId), parent_(parent), native_(std::make_shared<NativeDialog>()) {}

CDialog::~CDialog() {
  // Queued work may still hold the state; it finds no owner.
  native_->owner = nullptr;
}

int CDialog::DoModal() {
  NativeDialog& state = *native_;
  StartUserInterface();
  state.owner = this;
  const HWND parent = parent_ != nullptr ? parent_->native_->window.load() : nullptr;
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
    state.modalRunning = false;
    std::lock_guard<std::mutex> hold(state.lock);
    state.ended = true;
    return -1;
  }
  if (parent != nullptr) EnableWindow(parent, FALSE);

  for (;;) {
    {
      std::lock_guard<std::mutex> hold(state.lock);
      if (state.ended) break;
    }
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
    if (message.message == WM_KEYDOWN && (message.hwnd == window || IsChild(window, message.hwnd))) {
      // Keys reach the dialog through its pre-translation, as in any modal loop.
      TranslateAndDispatch({kMessageKeyDown, win32::KeyOf(message.wParam), 0});
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  std::vector<std::shared_ptr<win32::BoxRequest>> waiting;
  int result = 0;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.ended = true;
    result = state.result;
    waiting.swap(state.waitingBoxes);
    state.tasks.clear();
  }
  state.modalRunning = false;
  // Boxes asked for on other threads and not shown yet will never be.
  for (auto& request : waiting) win32::Complete(*request, MessageBoxAnswer::No);
  win32::RemoveTrayIcons(state);
  if (parent != nullptr) EnableWindow(parent, TRUE);
  state.window.store(nullptr);
  DestroyWindow(window);
  return result;
}

void CDialog::EndDialog(int result) {
  const std::shared_ptr<NativeDialog> state = native_;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    if (!state->created || state->ended) return;
    state->ended = true;
    state->result = result;
  }
  // Wakes the modal loop, which sees the end after this message.
  const HWND window = state->window.load();
  if (window != nullptr) PostMessageW(window, WM_NULL, 0, 0);
}

bool CDialog::SetTimer(std::uintptr_t id, unsigned milliseconds) {
  return win32::RecordTimer(native_, id, true, milliseconds);
}

bool CDialog::KillTimer(std::uintptr_t id) { return win32::RecordTimer(native_, id, false, 0); }

void CDialog::SetIcon(Icon* icon, bool big) {
  const HWND window = native_->window.load();
  if (window == nullptr || icon == nullptr) return;
  SendMessageW(window, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon->handle));
}

void CDialog::MakeLayered() {
  const HWND window = native_->window.load();
  if (window == nullptr) return;
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  if ((style & WS_EX_LAYERED) == 0) SetWindowLongPtrW(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
}

void CDialog::MoveWindow(int x, int y, int width, int height, bool repaint) {
  const HWND window = native_->window.load();
  if (window != nullptr) ::MoveWindow(window, x, y, width, height, repaint ? TRUE : FALSE);
}

void CDialog::SetTopmostAndShow(int x, int y, int width, int height) {
  const HWND window = native_->window.load();
  if (window != nullptr) SetWindowPos(window, HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW);
}

void CDialog::ShowWindow(bool show) {
  const HWND window = native_->window.load();
  if (window != nullptr) ::ShowWindow(window, show ? SW_SHOW : SW_HIDE);
}

void CDialog::MinimizeWindow() {
  const HWND window = native_->window.load();
  if (window != nullptr) ::ShowWindow(window, SW_MINIMIZE);
}

void CDialog::SetForegroundWindow() {
  const HWND window = native_->window.load();
  if (window != nullptr) ::SetForegroundWindow(window);
}

void CDialog::SetCursor(CursorShape shape) {
  native_->cursor = shape;
  if (native_->window.load() != nullptr) {
    ::SetCursor(LoadCursorW(nullptr, shape == CursorShape::Hand ? IDC_HAND : IDC_ARROW));
  }
}

bool CDialog::IsIconic() const {
  const HWND window = native_->window.load();
  return window != nullptr && ::IsIconic(window) != FALSE;
}

bool CDialog::IsWindowVisible() const {
  const HWND window = native_->window.load();
  return window != nullptr && ::IsWindowVisible(window) != FALSE;
}

Size CDialog::GetClientSize() const {
  const HWND window = native_->window.load();
  RECT client = {};
  if (window == nullptr || !::GetClientRect(window, &client)) return {};
  return {client.right - client.left, client.bottom - client.top};
}

void CDialog::DrawIcon(int x, int y, Icon* icon) {
  if (native_->paintContext != nullptr && icon != nullptr) ::DrawIcon(native_->paintContext, x, y, icon->handle);
}

void CDialog::StartCaptionMove() {
  const HWND window = native_->window.load();
  if (window == nullptr) return;
  // The move as if by the caption; returns when the button is released.
  ReleaseCapture();
  SendMessageW(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

Rect CDialog::GetWindowRect() const {
  const HWND window = native_->window.load();
  RECT place = {};
  if (window == nullptr || !::GetWindowRect(window, &place)) return {};
  return {place.left, place.top, place.right, place.bottom};
}

void CDialog::UpdateLayeredWindow(const Frame& frame, std::uint8_t constantAlpha) {
  const std::shared_ptr<NativeDialog>& state = native_;
  const FrameSurface* surface = FinishedSurface(frame);
  if (surface == nullptr) return;
  if (win32::OnUserInterfaceThread()) {
    std::uint64_t sequence = 0;
    {
      std::lock_guard<std::mutex> hold(state->lock);
      if (!state->created || state->ended) return;
      sequence = ++state->pushedFrames;
    }
    if (sequence <= state->shownFrame) return;
    state->shownFrame = sequence;
    win32::PushSection(*state, surface->section, surface->width, surface->height, constantAlpha);
    return;
  }
  // Windows belong to their thread: another thread leaves a copy of the
  // pixels (the frame dies with its caller) and never waits.
  bool postTask = false;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    if (!state->created || state->ended) return;
    state->pendingPixels.assign(surface->bits,
                                surface->bits + static_cast<std::size_t>(surface->width) * surface->height);
    state->pendingWidth = surface->width;
    state->pendingHeight = surface->height;
    state->pendingAlpha = constantAlpha;
    state->pendingFrame = ++state->pushedFrames;
    postTask = !state->pendingTaskQueued;
    state->pendingTaskQueued = true;
  }
  if (!postTask) return;
  const std::shared_ptr<NativeDialog> shared = state;
  win32::PostToDialog(state, [shared] { win32::ShowPendingFrame(*shared); });
}

MessageBoxAnswer CDialog::ShowOwnedMessageBox(std::u16string_view text, std::u16string_view caption,
                                               MessageBoxButtons buttons) {
  const std::shared_ptr<NativeDialog> state = native_;
  if (win32::OnUserInterfaceThread()) {
    const HWND window = state->window.load();
    if (window == nullptr) return MessageBoxAnswer::No;
    return win32::RunOwnedBox(window, caption, text, buttons);
  }
  auto request = std::make_shared<win32::BoxRequest>();
  request->text = text;
  request->caption = caption;
  request->buttons = buttons;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    // A window that has ended can show nothing any more.
    if (!state->created || state->ended) return MessageBoxAnswer::No;
    state->waitingBoxes.push_back(request);
  }
  // The box runs its own loop on the user-interface thread, which goes on
  // dispatching the window's timers meanwhile.
  const bool posted = win32::PostToDialog(state, [state, request] {
    {
      std::lock_guard<std::mutex> hold(request->lock);
      if (request->done) return;
    }
    const HWND window = state->window.load();
    win32::Complete(*request, window != nullptr
                                  ? win32::RunOwnedBox(window, request->caption, request->text, request->buttons)
                                  : MessageBoxAnswer::No);
  });
  if (!posted) win32::Complete(*request, MessageBoxAnswer::No);
  MessageBoxAnswer answer = MessageBoxAnswer::No;
  {
    std::unique_lock<std::mutex> wait(request->lock);
    request->answered.wait(wait, [&] { return request->done; });
    answer = request->answer;
  }
  std::lock_guard<std::mutex> hold(state->lock);
  auto& waiting = state->waitingBoxes;
  waiting.erase(std::remove(waiting.begin(), waiting.end(), request), waiting.end());
  return answer;
}

}  // namespace platform
