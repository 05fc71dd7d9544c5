// The dialog runner over Win32 (under Wine): what a user does arrives as the
// window messages Windows would send, boxes are found among the
// user-interface thread's windows and answered by their buttons, and work
// for the modal loop travels through a hidden message window of the runner.
#include <winsock2.h>  // before <windows.h>, as Windows Sockets require
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/application.h"
#include "platform/graphics_startup.h"
#include "platform/win32/ui/native_dialog.h"
#include "tests/support/dialog_runner.h"
#include "tests/support/scratch_folder.h"

namespace tests_support {

namespace {

using Clock = std::chrono::steady_clock;

// Runs the std::function whose address is in wParam.
constexpr UINT kRunFunction = WM_APP + 1;
constexpr UINT_PTR kBoxPollTimer = 1;

ScratchFolder* programScratch = nullptr;
TemporaryFolderOverride* temporaryFolder = nullptr;
HWND helper = nullptr;
// The dialog of the innermost RunModal: its keys go to its pre-translation.
platform::CDialog* running = nullptr;
// Whether a move as by the caption began since the last press, seen by a hook.
HWND pressedWindow = nullptr;
bool moveStarted = false;
HHOOK moveHook = nullptr;

// What the next box is to be answered with, while one is awaited.
struct AwaitedBox {
  int button = IDOK;
  std::u16string* text = nullptr;
  std::u16string* caption = nullptr;
  std::function<void()> whileOpen;
  Clock::time_point giveUp;
};
std::unique_ptr<AwaitedBox> awaited;

HWND WindowOf(const platform::CDialog& dialog) { return dialog.native()->window.load(); }

// A visible message box of the user-interface thread: a window of the
// dialog class "#32770" (as our dialogs are too) with a box's button.
HWND OpenBox() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM out) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
        if (GetDlgItem(window, IDOK) == nullptr && GetDlgItem(window, IDYES) == nullptr &&
            GetDlgItem(window, IDNO) == nullptr) {
          return TRUE;
        }
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::u16string TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return reinterpret_cast<const char16_t*>(buffer);
}

void AnswerIfOpen() {
  const HWND box = OpenBox();
  if (box == nullptr) {
    if (Clock::now() > awaited->giveUp) {
      KillTimer(helper, kBoxPollTimer);
      awaited.reset();
    }
    return;
  }
  KillTimer(helper, kBoxPollTimer);
  const std::unique_ptr<AwaitedBox> box_answer = std::move(awaited);
  if (box_answer->whileOpen) box_answer->whileOpen();
  // The box's text is its static control, 0xFFFF.
  if (box_answer->text != nullptr) *box_answer->text = TextOf(GetDlgItem(box, 0xFFFF));
  if (box_answer->caption != nullptr) *box_answer->caption = TextOf(box);
  HWND button = GetDlgItem(box, box_answer->button);
  if (button == nullptr) {
    ADD_FAILURE() << "the box has no such button";
    box_answer->button = IDCANCEL;
    button = GetDlgItem(box, IDCANCEL);
  }
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(box_answer->button, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

LRESULT CALLBACK HelperProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunFunction) {
    (*reinterpret_cast<std::function<void()>*>(wParam))();
    return 0;
  }
  if (message == WM_TIMER && wParam == kBoxPollTimer) {
    if (awaited) AnswerIfOpen();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK WatchMoves(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (sent->message == WM_SYSCOMMAND && (sent->wParam & 0xFFF0) == SC_MOVE && sent->hwnd == pressedWindow) {
      moveStarted = true;
    }
  }
  return CallNextHookEx(moveHook, code, wParam, lParam);
}

class WindowEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // The program's temporary folder (port file) is private to this test program.
    temporaryFolder = new TemporaryFolderOverride(ProgramScratchFolder());
    platform::StartUserInterface();
    ASSERT_TRUE(platform::StartGraphics(graphics_));
    WNDCLASSW type = {};
    type.lpfnWndProc = HelperProcedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TarvanDialogRunner";
    RegisterClassW(&type);
    helper = CreateWindowExW(0, L"TarvanDialogRunner", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(helper, nullptr);
    moveHook = SetWindowsHookExW(WH_CALLWNDPROC, WatchMoves, nullptr, GetCurrentThreadId());
  }
  void TearDown() override {
    if (moveHook != nullptr) UnhookWindowsHookEx(moveHook);
    DestroyWindow(helper);
    platform::StopGraphics(graphics_);
    delete temporaryFolder;
    delete programScratch;
    programScratch = nullptr;
  }

 private:
  std::uintptr_t graphics_ = 0;
};

const testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new WindowEnvironment);

// Handles every message waiting now, keys through the running dialog.
void HandleWaiting() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    const HWND window = running != nullptr ? WindowOf(*running) : nullptr;
    if (window != nullptr) {
      platform::win32::DispatchForDialog(*running, window, message);
    } else {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

const std::string& ProgramScratchFolder() {
  if (programScratch == nullptr) programScratch = new ScratchFolder;
  return programScratch->path();
}

int RunModal(platform::CDialog& dialog, const std::function<void()>& body, int fallbackResult) {
  platform::CDialog* outer = running;
  running = &dialog;
  // Reached by the dialog's own modal loop, once its window exists.
  std::function<void()> start = [&] {
    body();
    dialog.EndDialog(fallbackResult);
  };
  PostMessageW(helper, kRunFunction, reinterpret_cast<WPARAM>(&start), 0);
  const int result = dialog.DoModal();
  running = outer;
  // A dialog that never ran its loop leaves the start behind: drop it.
  MSG stale;
  while (PeekMessageW(&stale, helper, kRunFunction, kRunFunction, PM_REMOVE)) {
  }
  return result;
}

void Pump(int milliseconds) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    HandleWaiting();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
  }
}

bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (Clock::now() > until) return done();
    Pump(5);
  }
  return true;
}

void PressKey(const platform::CDialog& dialog, Key key) {
  const WPARAM code = key == Key::Return || key == Key::KeypadEnter ? VK_RETURN : key == Key::Escape ? VK_ESCAPE : 'A';
  // The keypad's Enter is Return with the extended-key bit.
  const LPARAM flags = 1 | (key == Key::KeypadEnter ? (1 << 24) : 0);
  // Through the queue, as typed keys come, so the modal loop's pre-translation sees it.
  PostMessageW(WindowOf(dialog), WM_KEYDOWN, code, flags);
  HandleWaiting();
}

void PressLeftButton(const platform::CDialog& dialog, int x, int y) {
  const HWND window = WindowOf(dialog);
  pressedWindow = window;
  moveStarted = false;
  // The button is let go at once: a move as by the caption, which takes
  // the messages until the button comes up, ends there.
  PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
}

void ReleaseLeftButton(const platform::CDialog& dialog, int x, int y) {
  SendMessageW(WindowOf(dialog), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  HandleWaiting();
}

void MovePointer(const platform::CDialog& dialog, int x, int y) {
  SendMessageW(WindowOf(dialog), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}

void ClickTrayIcon(const platform::CDialog& dialog, TrayClick click) {
  const auto& icons = dialog.native()->trayIcons;
  if (icons.empty()) return;
  const auto& [id, message] = *icons.begin();
  // The shell tells the window with the icon's callback message: the id,
  // and the mouse message as it arrived on the icon.
  const LPARAM mouse = click == TrayClick::Left    ? WM_LBUTTONDOWN
                       : click == TrayClick::Right ? WM_RBUTTONDOWN
                                                   : WM_LBUTTONDBLCLK;
  SendMessageW(WindowOf(dialog), message, id, mouse);
}

void CloseWindow(const platform::CDialog& dialog) { SendMessageW(WindowOf(dialog), WM_CLOSE, 0, 0); }

// What the task bar sends a minimised window whose button is clicked.
void RestoreFromTaskBar(const platform::CDialog& dialog) {
  SendMessageW(WindowOf(dialog), WM_SYSCOMMAND, SC_RESTORE, 0);
  HandleWaiting();
}

void AnswerNextBox(platform::MessageBoxAnswer press, std::u16string* text, std::u16string* caption,
                   std::function<void()> whileOpen, int milliseconds) {
  awaited = std::make_unique<AwaitedBox>();
  awaited->button = press == platform::MessageBoxAnswer::Yes  ? IDYES
                    : press == platform::MessageBoxAnswer::No ? IDNO
                                                              : IDOK;
  awaited->text = text;
  awaited->caption = caption;
  awaited->whileOpen = std::move(whileOpen);
  awaited->giveUp = Clock::now() + std::chrono::milliseconds(milliseconds);
  // Polled by a timer of the user-interface thread: a box's own loop
  // dispatches it while the box waits.
  SetTimer(helper, kBoxPollTimer, 10, nullptr);
}

bool BoxOpen() { return OpenBox() != nullptr; }

bool OpenBoxOwnedBy(const platform::CDialog& dialog) {
  const HWND box = OpenBox();
  return box != nullptr && GetWindow(box, GW_OWNER) == WindowOf(dialog);
}

bool TimerRunning(const platform::CDialog& dialog, std::uintptr_t id, int* interval) {
  const auto& timers = dialog.native()->nativeTimers;
  const auto found = timers.find(id);
  if (found == timers.end()) return false;
  if (interval != nullptr) *interval = static_cast<int>(found->second);
  return true;
}

std::uint64_t FramesPushed(const platform::CDialog& dialog) {
  std::lock_guard<std::mutex> hold(dialog.core()->lock);
  return dialog.core()->pushedFrames;
}

int TrayIconCount(const platform::CDialog& dialog) { return static_cast<int>(dialog.native()->trayIcons.size()); }

bool CaptionMoveStarted(const platform::CDialog& dialog) { return moveStarted && pressedWindow == WindowOf(dialog); }

// The system's move follows the pointer until the button comes up, inside
// the press's own handling: by the time a press returns it has ended.
bool CaptionMoveRunning(const platform::CDialog&) { return false; }

bool Ended(const platform::CDialog& dialog) { return dialog.core()->Ended(); }

bool FramelessAndTopmost(const platform::CDialog& dialog) {
  const HWND window = WindowOf(dialog);
  if (window == nullptr) return false;
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
  // No caption and no sizing frame; the template's thin border is not drawn
  // once the window is layered.
  return (extended & WS_EX_TOPMOST) != 0 && (style & WS_CAPTION) != WS_CAPTION && (style & WS_THICKFRAME) == 0;
}

platform::CursorShape CursorShapeOf(const platform::CDialog& dialog) { return dialog.native()->cursor; }

platform::Size ShownPictureSize(const platform::CDialog& dialog) {
  const auto& shown = dialog.native()->shownPicture;
  if (!shown) return {};
  return {shown->width, shown->height};
}

std::uint32_t ShownPixel(const platform::CDialog& dialog, int x, int y) {
  const auto& shown = dialog.native()->shownPicture;
  if (!shown || x < 0 || y < 0 || x >= shown->width || y >= shown->height) return 0;
  return shown->pixels[static_cast<std::size_t>(y) * shown->width + x];
}

int ShownConstantAlpha(const platform::CDialog& dialog) { return dialog.native()->shownAlpha; }

}  // namespace tests_support
