// The dialog framework's promises that the window relies on across threads,
// on every windowing system (Qt's offscreen platform; Win32 under Wine):
// timers set and killed from any thread, owned boxes asked for from a worker,
// frames shown in push order, the tray icon's clicks, and a dialog's own
// keys and close message. What only one system has is tested beside its
// code (tests/platform/win32/ui).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_core.h"
#include "platform/frame.h"
#include "platform/tray_icon.h"
#include "tests/support/dialog_runner.h"

namespace {

using namespace tests_support;

constexpr unsigned kProbeMessage = platform::kMessageUser + 5;

// A dialog that records what reaches its handlers.
class ProbeDialog : public platform::CDialog {
 public:
  ProbeDialog() : CDialog(1) {}

  std::span<const platform::MessageMapEntry> GetMessageMap() const override {
    static constexpr platform::MessageMapEntry kMap[] = {
        platform::OnWmTimer<ProbeDialog>(),
        platform::OnMessage<ProbeDialog, &ProbeDialog::OnProbe>(kProbeMessage),
    };
    return kMap;
  }
  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    MoveWindow(10, 20, 40, 30, true);
    SetTopmostAndShow(10, 20, 40, 30);
    return true;
  }

  void OnTimer(std::uintptr_t id) {
    ticks.push_back(id);
    onGuiThread = onGuiThread && std::this_thread::get_id() == guiThread;
  }
  platform::LRESULT OnProbe(platform::WPARAM wParam, platform::LPARAM lParam) {
    probes.push_back({kProbeMessage, wParam, lParam});
    return 7;
  }

  std::vector<std::uintptr_t> ticks;
  std::vector<platform::Message> probes;
  bool onGuiThread = true;
  std::thread::id guiThread = std::this_thread::get_id();
};

TEST(DialogFramework, MapsMessagesToHandlersAndDefaultsTheRest) {
  ProbeDialog dialog;
  const int result = RunModal(dialog, [&] {
    EXPECT_EQ(dialog.SendDialogMessage(kProbeMessage, 3, -4), 7);
    ASSERT_EQ(dialog.probes.size(), 1u);
    EXPECT_EQ(dialog.probes[0].wParam, 3u);
    EXPECT_EQ(dialog.probes[0].lParam, -4);
    // No handler of its own: the default close ends the dialog as a cancel.
    CloseWindow(dialog);
    EXPECT_TRUE(Ended(dialog));
  });
  EXPECT_EQ(result, platform::kDialogCancel);
}

TEST(DialogFramework, ReturnAndEscapeAreTheDialogsOwnKeysUnlessSwallowed) {
  for (auto [key, expected] :
       {std::pair{Key::Return, platform::kDialogOk}, std::pair{Key::KeypadEnter, platform::kDialogOk},
        std::pair{Key::Escape, platform::kDialogCancel}}) {
    ProbeDialog dialog;
    const int result = RunModal(dialog, [&] {
      PressKey(dialog, Key::Other);
      EXPECT_FALSE(Ended(dialog));
      PressKey(dialog, key);
    });
    EXPECT_EQ(result, expected) << "key " << static_cast<int>(key);
  }
}

TEST(DialogFramework, MousePositionsTravelAsSignedHalves) {
  for (platform::Point point :
       {platform::Point{0, 0}, platform::Point{401, 104}, platform::Point{-5, -32768}, platform::Point{32767, -1}}) {
    const platform::Point back = platform::PointFromLParam(platform::PointToLParam(point));
    EXPECT_EQ(back.x, point.x);
    EXPECT_EQ(back.y, point.y);
  }
}

TEST(DialogFramework, TimersSetAndKilledFromAnotherThreadTickOnTheGuiThread) {
  ProbeDialog dialog;
  RunModal(dialog, [&] {
    std::thread([&] { EXPECT_TRUE(dialog.SetTimer(9, 10)); }).join();
    ASSERT_TRUE(WaitUntil([&] { return dialog.ticks.size() >= 3; }, 3000));
    int interval = 0;
    EXPECT_TRUE(TimerRunning(dialog, 9, &interval));
    EXPECT_EQ(interval, 10);
    // Once KillTimer has returned no tick of that timer is dispatched, even
    // one whose stop has not reached the user-interface thread yet.
    std::thread([&] { EXPECT_TRUE(dialog.KillTimer(9)); }).join();
    const std::size_t ticks = dialog.ticks.size();
    Pump(80);
    EXPECT_EQ(dialog.ticks.size(), ticks);
    EXPECT_FALSE(TimerRunning(dialog, 9));
    EXPECT_FALSE(dialog.KillTimer(9)) << "a timer that does not run cannot be killed";
    EXPECT_TRUE(dialog.onGuiThread);
    for (std::uintptr_t id : dialog.ticks) EXPECT_EQ(id, 9u);
  });
  // An ended dialog has no timers to start.
  EXPECT_FALSE(dialog.SetTimer(9, 10));
}

TEST(DialogFramework, BoxAskedOnAWorkerIsAnsweredOnTheGuiThreadWhileTimersRun) {
  ProbeDialog dialog;
  RunModal(dialog, [&] {
    dialog.SetTimer(1, 20);
    std::u16string text;
    std::u16string caption;
    bool owned = false;
    std::size_t ticksBefore = 0;
    std::size_t ticksAfter = 0;
    AnswerNextBox(platform::MessageBoxAnswer::Yes, &text, &caption, [&] {
      owned = OpenBoxOwnedBy(dialog);
      ticksBefore = dialog.ticks.size();
      Pump(150);
      ticksAfter = dialog.ticks.size();
    });
    std::atomic<bool> done{false};
    platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::Ok;
    std::thread worker([&] {
      answer = dialog.ShowOwnedMessageBox(u"问题", u"标题", platform::MessageBoxButtons::YesNo);
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(answer, platform::MessageBoxAnswer::Yes);
    EXPECT_EQ(text, u"问题");
    EXPECT_EQ(caption, u"标题");
    EXPECT_TRUE(owned) << "owned by the dialog";
    EXPECT_GT(ticksAfter, ticksBefore) << "the window's timers go on while the box waits";
  });
}

TEST(DialogFramework, BoxAskedOnTheGuiThreadRunsThereWithoutDeadlock) {
  ProbeDialog dialog;
  RunModal(dialog, [&] {
    bool owned = false;
    AnswerNextBox(platform::MessageBoxAnswer::No, nullptr, nullptr, [&] { owned = OpenBoxOwnedBy(dialog); });
    EXPECT_EQ(dialog.ShowOwnedMessageBox(u"问题", u"标题", platform::MessageBoxButtons::YesNo),
              platform::MessageBoxAnswer::No);
    EXPECT_TRUE(owned);
  });
}

TEST(DialogFramework, BoxStillWaitingWhenTheDialogEndsIsAnsweredNo) {
  ProbeDialog dialog;
  std::atomic<bool> done{false};
  platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::Yes;
  std::thread worker;
  bool queued = false;
  RunModal(dialog, [&] {
    worker = std::thread([&] {
      answer = dialog.ShowOwnedMessageBox(u"问题", u"等待中", platform::MessageBoxButtons::YesNo);
      done = true;
    });
    // Ended before the user-interface thread got round to showing the box.
    for (int i = 0; i < 500 && !queued; ++i) {
      {
        std::lock_guard<std::mutex> hold(dialog.core()->lock);
        queued = !dialog.core()->waitingBoxes.empty();
      }
      if (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    dialog.EndDialog(0);
  });
  worker.join();
  EXPECT_TRUE(queued);
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, platform::MessageBoxAnswer::No);
  // Asked after the end: no box at all.
  EXPECT_EQ(dialog.ShowOwnedMessageBox(u"问题", u"标题", platform::MessageBoxButtons::YesNo),
            platform::MessageBoxAnswer::No);
  Pump(20);
  EXPECT_FALSE(BoxOpen()) << "the box was never shown";
}

void PushFilled(platform::CDialog& dialog, std::uint32_t argb, int width = 4, int height = 4) {
  platform::Frame frame(width, height);
  frame.FillRectangle(argb, 0, 0, width, height);
  dialog.UpdateLayeredWindow(frame, 240);
}

TEST(DialogFramework, FramesAreShownInPushOrderAndOnlyTheLatestWaits) {
  ProbeDialog dialog;
  RunModal(dialog, [&] {
    // Pushed first, from a worker, and waiting for the user-interface thread...
    std::thread([&] { PushFilled(dialog, 0xFFFF0000); }).join();
    // ...which pushes a later one itself: the earlier one must not replace it.
    PushFilled(dialog, 0xFF0000FF);
    Pump(30);
    EXPECT_EQ(ShownPixel(dialog, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(ShownConstantAlpha(dialog), 240);

    // Frames pushed faster than they are shown: the latest is shown.
    std::thread([&] {
      PushFilled(dialog, 0xFF00FF00);
      PushFilled(dialog, 0xFF00FFFF);
    }).join();
    EXPECT_TRUE(WaitUntil([&] { return ShownPixel(dialog, 1, 1) == 0xFF00FFFFu; }, 3000));
    Pump(30);
    EXPECT_EQ(ShownPixel(dialog, 1, 1), 0xFF00FFFFu);

    // Many, each of its own size: they end with the last one pushed.
    std::thread([&] {
      for (int step = 1; step <= 20; ++step) PushFilled(dialog, 0xC0008000, 100 + step, 40 + step);
    }).join();
    EXPECT_TRUE(WaitUntil([&] { return ShownPictureSize(dialog).width == 120; }, 5000));
    EXPECT_EQ(ShownPictureSize(dialog).height, 60);
  });
}

TEST(DialogFramework, WindowRectIsReadableFromAnyThread) {
  ProbeDialog dialog;
  RunModal(dialog, [&] {
    platform::Rect rect;
    std::thread([&] { rect = dialog.GetWindowRect(); }).join();
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 50);
    EXPECT_EQ(rect.bottom, 50);
  });
}

TEST(DialogFramework, TrayClicksArriveAsTheCallbackMessage) {
  ProbeDialog dialog;
  RunModal(dialog, [&] {
    platform::TrayIconData data;
    data.window = &dialog;
    data.id = 123;
    data.flags = platform::kTrayMessage | platform::kTrayIcon;
    data.callbackMessage = kProbeMessage;
    ASSERT_TRUE(platform::NotifyTrayIcon(platform::TrayAction::Add, data));
    EXPECT_FALSE(platform::NotifyTrayIcon(platform::TrayAction::Add, data)) << "the id is taken";
    EXPECT_EQ(TrayIconCount(dialog), 1);
    ClickTrayIcon(dialog, TrayClick::Left);
    ClickTrayIcon(dialog, TrayClick::Right);
    ASSERT_EQ(dialog.probes.size(), 2u);
    EXPECT_EQ(dialog.probes[0].wParam, 123u);
    EXPECT_EQ(dialog.probes[0].lParam, 513);
    EXPECT_NE(dialog.probes[1].lParam, 513);
    EXPECT_TRUE(platform::NotifyTrayIcon(platform::TrayAction::Delete, data));
    EXPECT_FALSE(platform::NotifyTrayIcon(platform::TrayAction::Delete, data)) << "nothing left to delete";
    EXPECT_EQ(TrayIconCount(dialog), 0);
  });
}

}  // namespace
