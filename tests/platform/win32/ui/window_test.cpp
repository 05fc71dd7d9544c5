// What only the Win32 dialog framework has: the window from its template,
// layered and topmost, its own modal loop's keys and close, messages sent
// from another thread, the layered window taking the frames' size, the
// cursor over the class cursor, and boxes without an owner, answered by a
// second thread as a user would. The contract that every windowing system
// keeps (timers, owned boxes and frames across threads, the tray) is in
// tests/platform/dialog_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/frame.h"
#include "platform/graphics_startup.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "platform/tray_icon.h"
#include "platform/dialog_core.h"
#include "platform/win32/ui/native_dialog.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` every 5 ms until it holds or `milliseconds` have passed; its last answer.
bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  const auto limit = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (Clock::now() > limit) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::wstring Wide(std::u16string_view text) { return {reinterpret_cast<const wchar_t*>(text.data()), text.size()}; }

// What a user sees of a message box and which button they pressed.
struct SeenBox {
  bool found = false;
  std::wstring text;
  HWND owner = nullptr;
};

// Finds the box by its caption within 10 s, reads it and presses `button`.
SeenBox PressWhenShown(const std::wstring& caption, int button) {
  SeenBox seen;
  HWND box = nullptr;
  seen.found = WaitFor(
      [&] {
        box = FindWindowW(L"#32770", caption.c_str());
        return box != nullptr && IsWindowVisible(box);
      },
      10000);
  if (!seen.found) return seen;
  wchar_t text[256] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 256);  // the box's static text
  seen.text = text;
  seen.owner = GetWindow(box, GW_OWNER);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
  return seen;
}

class GraphicsEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    platform::StartUserInterface();
    ASSERT_TRUE(platform::StartGraphics(token_));
  }
  void TearDown() override { platform::StopGraphics(token_); }

 private:
  std::uintptr_t token_ = 0;
};

const testing::Environment* const kGraphics = testing::AddGlobalTestEnvironment(new GraphicsEnvironment);

// ---------------------------------------------------------------------------
// Boxes without an owner

// A question whose Yes cannot be undone has No as its default button.
TEST(OwnerlessBox, TheIrreversibleQuestionDefaultsToNo) {
  EXPECT_EQ(platform::win32::BoxStyle(platform::MessageBoxButtons::YesNoDefaultNo), UINT{MB_YESNO | MB_DEFBUTTON2});
  EXPECT_EQ(platform::win32::BoxStyle(platform::MessageBoxButtons::YesNo), UINT{MB_YESNO});
}

TEST(OwnerlessBox, AnsweredByTheButtonPressed) {
  const struct {
    platform::MessageBoxButtons buttons;
    int press;
    platform::MessageBoxAnswer answer;
  } cases[] = {
      {platform::MessageBoxButtons::YesNo, IDNO, platform::MessageBoxAnswer::No},
      {platform::MessageBoxButtons::YesNo, IDYES, platform::MessageBoxAnswer::Yes},
      {platform::MessageBoxButtons::YesNoDefaultNo, IDYES, platform::MessageBoxAnswer::Yes},
      {platform::MessageBoxButtons::YesNoDefaultNo, IDNO, platform::MessageBoxAnswer::No},
      {platform::MessageBoxButtons::Ok, IDOK, platform::MessageBoxAnswer::Ok},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    const std::u16string caption = u"无主对话框 " + std::u16string(1, static_cast<char16_t>(u'0' + round++));
    SeenBox seen;
    std::thread user([&] { seen = PressWhenShown(Wide(caption), c.press); });
    const platform::MessageBoxAnswer answer = platform::ShowMessageBox(caption, u"要安装吗？", c.buttons);
    user.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.text, L"要安装吗？");
    EXPECT_EQ(seen.owner, nullptr);
  }
}

// ---------------------------------------------------------------------------
// The dialog

constexpr unsigned kTrayMessage = platform::kMessageUser + 768;

class TestDialog : public platform::CDialog {
 public:
  TestDialog() : CDialog(102) {}

  std::span<const platform::MessageMapEntry> GetMessageMap() const override {
    static constexpr platform::MessageMapEntry kMap[] = {
        platform::OnWmTimer<TestDialog>(),
        platform::OnMessage<TestDialog, &TestDialog::OnTray>(kTrayMessage),
    };
    return kMap;
  }

  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    initThread = GetCurrentThreadId();
    if (onInit) onInit(*this);
    initialised = true;
    return true;
  }

  void OnTimer(std::uintptr_t id) {
    if (GetCurrentThreadId() != initThread) wrongThread = true;
    if (id == 7) ++ticks7;
    if (id == 9) ++ticks9;
  }

  platform::LRESULT OnTray(platform::WPARAM wParam, platform::LPARAM lParam) {
    trayId = static_cast<int>(wParam);
    trayMouse = static_cast<int>(lParam);
    return 7;
  }

  HWND Window() const { return native()->window.load(); }

  std::function<void(TestDialog&)> onInit;
  DWORD initThread = 0;
  std::atomic<int> ticks7{0};
  std::atomic<int> ticks9{0};
  std::atomic<bool> wrongThread{false};
  std::atomic<bool> initialised{false};
  std::atomic<int> trayId{0};
  std::atomic<int> trayMouse{0};
};

bool Ended(const TestDialog& dialog) { return dialog.core()->Ended(); }

// Runs the dialog modally on this thread while `controller` acts on it from
// another thread, as the queue's threads do, once OnInitDialog is over; the
// dialog is ended with 99 after the controller unless it ended otherwise.
// Returns DoModal's result.
int RunWithController(TestDialog& dialog, const std::function<void(TestDialog&)>& controller) {
  std::thread other([&] {
    if (WaitFor([&] { return dialog.initialised.load(); }, 10000)) controller(dialog);
    dialog.EndDialog(99);
  });
  const int result = dialog.DoModal();
  other.join();
  return result;
}

void PushFrame(platform::CDialog& dialog, int width, int height) {
  platform::Frame frame(width, height);
  ASSERT_TRUE(frame.IsValid());
  frame.FillRectangle(0xC0008000, 0, 0, width, height);
  dialog.UpdateLayeredWindow(frame, 240);
}

SIZE WindowSize(HWND window) {
  RECT place = {};
  GetWindowRect(window, &place);
  return {place.right - place.left, place.bottom - place.top};
}

TEST(Win32Dialog, ComesFromItsTemplateLayeredTopmostAndEndsWithItsResult) {
  TestDialog dialog;
  dialog.onInit = [](TestDialog& d) {
    EXPECT_FALSE(d.IsWindowVisible()) << "made hidden";
    d.MakeLayered();
    PushFrame(d, 120, 50);
    d.SetTopmostAndShow(40, 30, 120, 50);
    d.SetTimer(7, 20);
  };
  LONG_PTR style = 0;
  bool visible = false;
  SIZE size = {};
  const int result = RunWithController(dialog, [&](TestDialog& d) {
    EXPECT_TRUE(WaitFor([&] { return d.ticks7 >= 3; }, 5000)) << "timer messages arrive";
    style = GetWindowLongPtrW(d.Window(), GWL_EXSTYLE);
    visible = IsWindowVisible(d.Window()) != FALSE;
    size = WindowSize(d.Window());
    d.EndDialog(42);
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(style & (WS_EX_LAYERED | WS_EX_TOPMOST), WS_EX_LAYERED | WS_EX_TOPMOST);
  EXPECT_NE(style & WS_EX_TOOLWINDOW, 0) << "the template's own style";
  EXPECT_TRUE(visible);
  EXPECT_EQ(size.cx, 120);
  EXPECT_EQ(size.cy, 50);
  EXPECT_FALSE(dialog.wrongThread);
  EXPECT_EQ(dialog.Window(), nullptr) << "the window is gone after DoModal";
}

TEST(Win32Dialog, FramesFromAnotherThreadReachTheWindowInOrder) {
  TestDialog dialog;
  dialog.onInit = [](TestDialog& d) {
    d.MakeLayered();
    PushFrame(d, 100, 40);
    d.SetTopmostAndShow(10, 10, 100, 40);
  };
  SIZE first = {};
  SIZE last = {};
  RunWithController(dialog, [&](TestDialog& d) {
    first = WindowSize(d.Window());
    // Each frame has its own size, so the window's size tells which was shown last.
    for (int step = 1; step <= 20; ++step) PushFrame(d, 100 + step, 40 + step);
    WaitFor([&] { return WindowSize(d.Window()).cx == 120; }, 5000);
    last = WindowSize(d.Window());
  });
  EXPECT_EQ(first.cx, 100);
  EXPECT_EQ(last.cx, 120);
  EXPECT_EQ(last.cy, 60);
}

TEST(Win32Dialog, KeysAndCloseEndTheDialogThroughItsDefaults) {
  const struct {
    UINT message;
    WPARAM key;
    int result;
  } cases[] = {
      {WM_KEYDOWN, VK_RETURN, platform::kDialogOk},
      {WM_KEYDOWN, VK_ESCAPE, platform::kDialogCancel},
      {WM_CLOSE, 0, platform::kDialogCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TestDialog dialog;
    const int result = RunWithController(dialog, [&](TestDialog& d) {
      PostMessageW(d.Window(), c.message, c.key, 0);
      EXPECT_TRUE(WaitFor([&] { return Ended(d); }, 5000));
    });
    EXPECT_EQ(result, c.result);
  }
}

TEST(Win32Dialog, OwnMessagesReachTheMessageMapAndAnswerWithItsResult) {
  TestDialog dialog;
  LRESULT answer = 0;
  RunWithController(dialog, [&](TestDialog& d) {
    // Sent from this thread: the window's thread handles it in its loop.
    answer = SendMessageW(d.Window(), kTrayMessage, 5, WM_LBUTTONDOWN);
  });
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(dialog.trayId, 5);
  EXPECT_EQ(dialog.trayMouse, static_cast<int>(platform::kMessageLButtonDown));
}

TEST(Win32Dialog, CursorShapeHoldsOverTheClassCursor) {
  const struct {
    platform::CursorShape shape;
    LPCWSTR system;
  } cases[] = {{platform::CursorShape::Hand, IDC_HAND}, {platform::CursorShape::Arrow, IDC_ARROW}};
  for (const auto& c : cases) {
    TestDialog dialog;
    HCURSOR set = nullptr;
    HCURSOR afterSetCursor = nullptr;
    dialog.onInit = [&](TestDialog& d) {
      d.SetCursor(c.shape);
      set = GetCursor();
      // What the system asks before every pointer move over the window.
      SendMessageW(d.Window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(d.Window()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
      afterSetCursor = GetCursor();
      d.EndDialog(0);
    };
    dialog.DoModal();
    EXPECT_EQ(set, LoadCursorW(nullptr, c.system));
    EXPECT_EQ(afterSetCursor, LoadCursorW(nullptr, c.system));
  }
}

TEST(Win32Screen, FullWindowDragIsTurnedOn) {
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
  platform::EnableFullWindowDrag();
  BOOL on = FALSE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &on, 0));
  EXPECT_TRUE(on);
}

}  // namespace
