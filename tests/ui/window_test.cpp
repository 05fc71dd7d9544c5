// The progress window through its message map, on every windowing system
// (Qt's offscreen platform; Win32 under Wine), through the dialog runner:
// queue events, the three timers, keys, pointer areas, the tray and the
// market offer, with the model read back after each step.
#ifndef _WIN32
#include <sys/select.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/launch_sequence.h"
#include "app/string_table.h"
#include "app/tarvan_app.h"
#include "bridge/phone_notice.h"
#include "control/handoff_channel.h"
#include "control/install_queue.h"
#include "platform/application.h"
#include "platform/instance_mutex.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "ui/market_offer.h"
#include "ui/package_icon.h"
#include "ui/skin_image.h"
#include "ui/tarvan_dlg.h"
#include "window_fakes.h"
#include "tests/support/dialog_runner.h"
#include "tests/support/files.h"
#include "tests/support/ports.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace tests_support;

// The number of frames a pointer move adds when it changes no button face.
constexpr int kPushedNothing = 0;

// Each case gets a fresh dialog, with the fakes reset. Table-driven cases also call SetUp and
// TearDown once per row. This works because SetUp replaces the dialog and TearDown only resets the
// pointer, which is harmless when it is already null.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    fakes::ResetWindowFakes();
    ResumeTakingHandoffsForTesting();
    dialog = std::make_unique<CTarvanDlg>();
    // The dialog calls this during initialisation. Pointing it at the recording RunLaunchSequence
    // lets cases count the runs and inject events through launchHook. WithoutAStartupStep shows
    // that null is also accepted.
    dialog->startupStep = RunLaunchSequence;  // window_fakes.cpp's
    // Qt's offscreen platform has no notification area; the desktops of
    // these cases have one, unless a case says otherwise.
    dialog->trayAvailable = [] { return true; };
  }
  void TearDown() override { dialog.reset(); }

  // Returns by value, so a case must read it again after each step. A copy it holds does not
  // follow later events.
  WindowModel Model() const { return dialog->Model(); }
  // Delivers the event straight to the dialog on the test's own thread, always with the same path.
  // A null icon means the package has no icon of its own.
  void Event(int event, int index, int total, int result = 0, SkinImage* icon = nullptr) {
    dialog->OnQueueEvent(event, index, total, u"/packages/a.apk", result, icon);
  }
  // The event as the worker delivers it: on its own thread, queue lock held.
  void EventOnWorker(int event, int index, int total, std::atomic<bool>& done) {
    // done is captured by reference. The caller must therefore keep it alive and join worker
    // before it leaves scope. The lock is held across the dialog call, just as the queue worker
    // holds it.
    worker = std::thread([=, this, &done] {
      std::lock_guard<platform::ReentrantLock> hold(installQueue.queueLock);
      Event(event, index, total);
      done = true;
    });
  }
  // Runs the dialog modally, calls body from inside its loop and returns the code the dialog ended
  // with.
  int Run(const std::function<void()>& body) { return RunModal(*dialog, body); }
  bool Ended() const { return tests_support::Ended(*dialog); }

  void Press(int x, int y) { PressLeftButton(*dialog, x, y); }
  void Release(int x, int y) { ReleaseLeftButton(*dialog, x, y); }
  void Move(int x, int y) { MovePointer(*dialog, x, y); }

  // Finds a slot's brightness by comparing its image with the five dot images. It returns 0 to 4,
  // or -1 when the slot shows none of them.
  static int DotLevel(const WindowModel& model, int slot) {
    for (int level = 0; level < 5; ++level) {
      if (model.dotSlots[slot] == model.imgDot[level]) return level;
    }
    return -1;
  }
  static std::string DotLevels(const WindowModel& model) {
    std::string levels;
    // One character per slot. A slot with level -1 becomes '0' - 1, which is '/', so a stray image
    // shows up in the string.
    for (int slot = 0; slot < 10; ++slot) levels += static_cast<char>('0' + DotLevel(model, slot));
    return levels;
  }

  std::unique_ptr<CTarvanDlg> dialog;
  // Started only by EventOnWorker. Every case that starts it joins it before the dialog goes away.
  std::thread worker;
};

// Checks construction alone, before Run: the skin, the resting faces and the fact that the launch
// has not yet run.
TEST_F(WindowTest, ConstructionLoadsTheSkinAndStartsAtRest) {
  const WindowModel model = Model();
  const SkinImage* images[] = {
      model.imgBackground,   model.imgUnknownPackage,  model.imgDeviceBusy,  model.imgDeviceIdle,
      model.imgAllSucceeded, model.imgSomeFailed,      model.imgDot[0],      model.imgDot[1],
      model.imgDot[2],       model.imgDot[3],          model.imgDot[4],      model.imgBanner,
      model.imgHideButton,   model.imgHideButtonHover, model.imgCloseButton, model.imgCloseButtonHover};
  for (const SkinImage* image : images) {
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->handle, nullptr);
  }
  // The background's 402 by 105 size is the window size that the first-frame test checks.
  EXPECT_EQ(platform::ImageWidth(model.imgBackground->handle), 402);
  EXPECT_EQ(platform::ImageHeight(model.imgBackground->handle), 105);
  EXPECT_EQ(model.packageIcon, model.imgUnknownPackage);
  EXPECT_EQ(model.statusIcon, model.imgDeviceIdle);
  EXPECT_EQ(DotLevels(model), "0000000000");
  EXPECT_EQ(model.hideButtonFace, model.imgHideButton);
  EXPECT_EQ(model.closeButtonFace, model.imgCloseButton);
  // The banner starts at 5 and grows by 5 on each banner tick. BannerGrowsByFiveToAHundredAndStays
  // traces this.
  EXPECT_EQ(model.bannerZoom, 5);
  EXPECT_NE(dialog->appIcon(), nullptr);
  // The constructor registers the dialog as mainWindow. Callbacks that carry no dialog pointer
  // reach it through this.
  EXPECT_EQ(mainWindow, dialog.get());
  EXPECT_EQ(fakes::launchRuns, 0);
}

TEST_F(WindowTest, InitialisationRunsTheLaunchThenShowsTheFirstFrameCentredOnTop) {
  // The listener may report before the launch sequence returns; the first
  // frame's own call comes after and shows the grey phone.
  fakes::launchHook = [] { fakes::launchCallback(EVT_ITEMS_ADDED, 0, 1, u"/p/a.apk", 0, nullptr); };
  Run([&] {
    EXPECT_EQ(fakes::launchRuns, 1);
    // The window hands the launch its own progress callback and its own icon loader.
    EXPECT_EQ(fakes::launchCallback, &WindowProgressCallback);
    EXPECT_EQ(fakes::launchIconLoader, &LoadQueueIcon);
    const WindowModel model = Model();
    EXPECT_EQ(model.statusIcon, model.imgDeviceIdle);
    // The hook reported a total of 1. The first frame's later call overwrites that with 0.
    EXPECT_EQ(model.progressTotal, 0);
    // The hook's total of exactly one started the dot timer, and the first frame's reset leaves it
    // running.
    EXPECT_TRUE(model.dotTimerStarted);
    // At least two frames are expected: one from the hook's event and one from the first frame
    // itself.
    EXPECT_GE(FramesPushed(*dialog), 2u);

    EXPECT_TRUE(dialog->IsWindowVisible());
    const platform::Size screen = platform::ScreenSize();
    const platform::Rect rect = dialog->GetWindowRect();
    // The window is centred. For example, on a 1920 by 1080 screen the left edge is (1920 - 402) /
    // 2 = 759 and the top is (1080 - 105) / 2 = 487.
    EXPECT_EQ(rect.left, (screen.width - 402) / 2);
    EXPECT_EQ(rect.top, (screen.height - 105) / 2);
    EXPECT_EQ(rect.right - rect.left, 402);
    EXPECT_EQ(rect.bottom - rect.top, 105);
    EXPECT_TRUE(FramelessAndTopmost(*dialog));
    EXPECT_EQ(ShownPictureSize(*dialog).width, 402);
    EXPECT_EQ(ShownPictureSize(*dialog).height, 105);
  });
}

TEST_F(WindowTest, WithoutAStartupStepTheWindowStillShowsItsFirstFrame) {
  // Null means initialisation skips the launch step entirely.
  dialog->startupStep = nullptr;
  Run([&] {
    EXPECT_EQ(fakes::launchRuns, 0);
    EXPECT_GE(FramesPushed(*dialog), 1u);
    EXPECT_TRUE(dialog->IsWindowVisible());
  });
}

enum class Status { Idle, Busy, AllSucceeded };
enum class Countdown { Unchanged, Cancelled };

// Describes what one event should do when it arrives after an idle event has already armed the
// close countdown.
struct EventRow {
  const char* name;
  int event;
  int result;
  Status status;
  Countdown countdown;
  int successes;
  int failures;
};

TEST_F(WindowTest, EachEventSetsStatusCountdownTallyAndIcon) {
  // Event 0 is the first-frame call, which brings back the grey phone. An idle with no failures
  // shows the tick. Item start keeps the countdown, while ok, failed, error and items added each
  // cancel it. A result of 1 counts a success and -1 counts a failure.
  const EventRow rows[] = {
      {"initial call", 0, 0, Status::Idle, Countdown::Unchanged, 0, 0},
      {"idle", EVT_IDLE, 0, Status::AllSucceeded, Countdown::Unchanged, 0, 0},
      {"item start", EVT_ITEM_START, 0, Status::Busy, Countdown::Unchanged, 0, 0},
      {"item ok", EVT_ITEM_OK, 1, Status::Busy, Countdown::Cancelled, 1, 0},
      {"item failed", EVT_ITEM_FAILED, -1, Status::Busy, Countdown::Cancelled, 0, 1},
      {"item error", EVT_ITEM_ERROR, -1, Status::Busy, Countdown::Cancelled, 0, 1},
      {"items added", EVT_ITEMS_ADDED, 0, Status::Busy, Countdown::Cancelled, 0, 0},
  };
  for (const EventRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Replaces the dialog from the previous row, so each row starts from a new window.
    SetUp();
    SkinImage icon;
    Run([&] {
      Event(EVT_IDLE, 0, 0);  // nothing queued yet: counts as finished, arms the countdown
      ASSERT_TRUE(Model().closeTimerArmed);
      int interval = 0;
      // The close countdown runs for 3000 ms.
      ASSERT_TRUE(TimerRunning(*dialog, TIMER_CLOSE, &interval));
      EXPECT_EQ(interval, 3000);
      const std::uint64_t frames = FramesPushed(*dialog);

      // As the queue delivers it: through the program's callback, the icon as a handle.
      WindowProgressCallback(row.event, 0, 2, u"/packages/a.apk", row.result, ToIconHandle(&icon));
      const WindowModel model = Model();
      const SkinImage* expected = row.status == Status::Idle   ? model.imgDeviceIdle
                                  : row.status == Status::Busy ? model.imgDeviceBusy
                                                               : model.imgAllSucceeded;
      EXPECT_EQ(model.statusIcon, expected);
      const bool armed = row.countdown == Countdown::Unchanged;
      EXPECT_EQ(model.closeTimerArmed, armed);
      EXPECT_EQ(TimerRunning(*dialog, TIMER_CLOSE), armed);
      EXPECT_EQ(model.successCount, row.successes);
      EXPECT_EQ(model.failureCount, row.failures);
      EXPECT_EQ(model.packageIcon, &icon);
      EXPECT_EQ(model.progressIndex, 0);
      EXPECT_EQ(model.progressTotal, 2);
      // Each event pushes exactly one frame.
      EXPECT_EQ(FramesPushed(*dialog), frames + 1);

      // A later event without an icon shows the question mark again.
      Event(EVT_ITEM_START, 0, 2);
      EXPECT_EQ(Model().packageIcon, Model().imgUnknownPackage);
    });
    TearDown();
  }
}

TEST_F(WindowTest, IdleShowsTheCrossOnceAnyPackageFailed) {
  Run([&] {
    Event(EVT_ITEMS_ADDED, 0, 2);
    Event(EVT_ITEM_OK, 1, 2, 1);
    Event(EVT_ITEM_FAILED, 2, 2, -1);
    Event(EVT_IDLE, 2, 2);
    const WindowModel model = Model();
    EXPECT_EQ(model.statusIcon, model.imgSomeFailed);
    EXPECT_EQ(model.successCount, 1);
    EXPECT_EQ(model.failureCount, 1);
  });
}

// The bridge tells what the phone needs from its user while the worker
// installs; the window shows it until it is taken back, and the events go
// on as before meanwhile.
TEST_F(WindowTest, ThePhonesNoticesReachTheWindowFromTheBridge) {
  Run([&] {
    Event(EVT_ITEM_START, 0, 1);
    // The model is read right after the join. A notice posted from another thread must therefore
    // already be applied when the join returns.
    std::thread([] { ShowPhoneNotice(PhoneNotice::AllowDebugging); }).join();
    EXPECT_EQ(std::u16string_view(Model().phoneNotice), kAllowDebuggingText);
    ShowPhoneNotice(PhoneNotice::ConfirmInstall);
    EXPECT_EQ(std::u16string_view(Model().phoneNotice), kConfirmInstallText);
    Event(EVT_ITEMS_ADDED, 0, 2);
    // An ordinary queue event leaves the notice in place.
    EXPECT_EQ(std::u16string_view(Model().phoneNotice), kConfirmInstallText);
    ShowPhoneNotice(PhoneNotice::None);
    EXPECT_EQ(Model().phoneNotice, nullptr);
  });
}

TEST_F(WindowTest, DotsSweepAHeadWithAFadingTrail) {
  // Levels of slots 0 to 9 after each tick, phase 0 to 14, then the next sweep.
  const char* const sweep[] = {
      "4000000000", "3400000000", "2340000000", "1234000000", "0123400000", "0012340000", "0001234000", "0000123400",
      "0000012340", "0000001234", "0000000123", "0000000012", "0000000001", "0000000000", "0000000000", "4000000000",
  };
  Run([&] {
    Event(EVT_ITEMS_ADDED, 0, 1);
    int interval = 0;
    ASSERT_TRUE(TimerRunning(*dialog, TIMER_DOTS, &interval));
    EXPECT_EQ(interval, 100);
    EXPECT_TRUE(Model().dotTimerStarted);
    for (const char* expected : sweep) {
      const std::uint64_t frames = FramesPushed(*dialog);
      dialog->SendDialogMessage(platform::kMessageTimer, TIMER_DOTS);
      EXPECT_EQ(DotLevels(Model()), expected);
      EXPECT_EQ(FramesPushed(*dialog), frames + 1);
    }
    // animationTick counts every tick, including the one that restarted the sweep, so it reaches
    // 16 after the table.
    EXPECT_EQ(Model().animationTick, 16);

    // More packages keep the dots running; finishing stops and rests them.
    Event(EVT_ITEMS_ADDED, 0, 3);
    EXPECT_TRUE(TimerRunning(*dialog, TIMER_DOTS));
    dialog->SendDialogMessage(platform::kMessageTimer, TIMER_DOTS);
    Event(EVT_ITEM_OK, 3, 3, 1);
    // The idle stops the dots and sets every slot back to level 0. It also starts the banner timer
    // at 100 ms.
    Event(EVT_IDLE, 3, 3);
    EXPECT_FALSE(TimerRunning(*dialog, TIMER_DOTS));
    EXPECT_EQ(DotLevels(Model()), "0000000000");
    EXPECT_TRUE(TimerRunning(*dialog, TIMER_BANNER, &interval));
    EXPECT_EQ(interval, 100);
  });
}

TEST_F(WindowTest, DotsStartOnlyForATotalOfExactlyOne) {
  Run([&] {
    // A total of 2 starts no dots. Only an items-added event whose total is exactly 1 starts them.
    Event(EVT_ITEMS_ADDED, 0, 2);
    EXPECT_FALSE(Model().dotTimerStarted);
    EXPECT_FALSE(TimerRunning(*dialog, TIMER_DOTS));
  });
}

TEST_F(WindowTest, BannerGrowsByFiveToAHundredAndStays) {
  Run([&] {
    Event(EVT_IDLE, 0, 0);
    ASSERT_TRUE(Model().bannerTimerStarted);
    ASSERT_TRUE(TimerRunning(*dialog, TIMER_BANNER));
    for (int tick = 1; tick <= 22; ++tick) {
      const std::uint64_t frames = FramesPushed(*dialog);
      dialog->SendDialogMessage(platform::kMessageTimer, TIMER_BANNER);
      // The zoom is min(5 + 5 * tick, 100). Tick 19 reaches 100, and ticks 20 to 22 stay at 100
      // while still pushing one frame each.
      EXPECT_EQ(Model().bannerZoom, std::min(5 + 5 * tick, 100)) << "tick " << tick;
      EXPECT_EQ(FramesPushed(*dialog), frames + 1);
    }
    // Unknown ids do nothing.
    const std::uint64_t frames = FramesPushed(*dialog);
    // Id 3 matches none of the three timer ids the window handles.
    dialog->SendDialogMessage(platform::kMessageTimer, 3);
    EXPECT_EQ(FramesPushed(*dialog), frames);
    EXPECT_FALSE(Ended());
  });
}

using Clock = std::chrono::steady_clock;

// Elapsed wall time on the steady clock, in whole milliseconds.
long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(WindowTest, CountdownEndsTheWindowThreeSecondsAfterIdle) {
  long long endedAfter = -1;
  const int result = Run([&] {
    Event(EVT_IDLE, 0, 0);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 6000));
    endedAfter = MillisecondsSince(start);
    // Its tick stopped every timer before ending the dialog.
    EXPECT_FALSE(TimerRunning(*dialog, TIMER_DOTS));
    EXPECT_FALSE(TimerRunning(*dialog, TIMER_BANNER));
    EXPECT_FALSE(TimerRunning(*dialog, TIMER_CLOSE));
  });
  // A countdown end finishes the dialog with 0, unlike the close message, which ends it as cancel.
  EXPECT_EQ(result, 0);
  // The lower bound allows for timer granularity under 3000 ms. The upper bound allows for a slow
  // test host.
  EXPECT_GE(endedAfter, 2900);
  EXPECT_LT(endedAfter, 4500);
}

TEST_F(WindowTest, NewWorkCancelsTheCountdownAndTheNextIdleStartsAFullOne) {
  Run([&] {
    Event(EVT_IDLE, 0, 0);
    Pump(1500);
    Event(EVT_ITEMS_ADDED, 0, 1);
    EXPECT_FALSE(Model().closeTimerArmed);
    // 1500 + 1700 = 3200 ms in total. That is past the 3000 ms at which an uncancelled first
    // countdown would have ended the window.
    Pump(1700);  // past the first countdown's end
    EXPECT_FALSE(Ended());

    Event(EVT_ITEM_OK, 1, 1, 1);
    Event(EVT_IDLE, 1, 1);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 6000));
    EXPECT_GE(MillisecondsSince(start), 2900);
  });
}

TEST_F(WindowTest, ACloseTickThatLostTheRaceWithNewWorkDoesNotEndTheWindow) {
  Run([&] {
    Event(EVT_IDLE, 0, 0);
    Event(EVT_ITEMS_ADDED, 0, 1);
    // This tick plays one that was already queued when the new work arrived. Because the countdown
    // is no longer armed, the tick is ignored.
    dialog->SendDialogMessage(platform::kMessageTimer, TIMER_CLOSE);
    EXPECT_FALSE(Ended());
    Event(EVT_IDLE, 0, 0);
    // The idle re-armed the countdown, so this tick ends the window.
    dialog->SendDialogMessage(platform::kMessageTimer, TIMER_CLOSE);
    EXPECT_TRUE(Ended());
  });
}

// Declared here because the handoff test below uses it. It is defined with the market offer
// helpers.
std::string HandoffBytes(std::u16string_view text);

// Reads icons as the window's loader does, after as long as the package
// takes to reach: a large picture takes most of a second to decode, a
// medium may take seconds to open.
IconHandle SlowQueueIcon(std::u16string_view path) {
  // The delay is chosen from the path: 900 ms if it contains large-icon, 2000 ms if it contains
  // slow-medium, and none otherwise.
  const int milliseconds = path.find(u"large-icon") != std::u16string_view::npos    ? 900
                           : path.find(u"slow-medium") != std::u16string_view::npos ? 2000
                                                                                    : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return LoadQueueIcon(path);
}

// A launch handed over in the window's last moments: its sender is let go
// as soon as the launch has been read, so its packages must not be lost
// while their icons are read. The countdown waits for them, and their
// report cancels it.
TEST_F(WindowTest, ALaunchInTheLastMomentsIsQueuedBeforeTheCountdownCanEndTheWindow) {
  // Starts from an empty global queue and routes its progress to the window through the slow icon
  // loader.
  ResetInstallQueueForTesting();
  installQueue.progressCallback = WindowProgressCallback;
  installQueue.iconLoader = SlowQueueIcon;
  tests_support::ScratchFolder scratch;
  const std::string large = scratch / "large-icon.apk", slow = scratch / "slow-medium.apk";
  tests_support::WriteFile(large, "a package");
  tests_support::WriteFile(slow, "a package");
  std::uint16_t port = 0;
  platform::Socket listenSocket = tests_support::ListenOnFreePort(port);
  ASSERT_NE(listenSocket, platform::kInvalidSocket);
  std::thread listener([listenSocket] { HandoffListenerThread(listenSocket); });
  Run([&] {
    Event(EVT_IDLE, 0, 0);  // nothing left: the countdown starts
    // The handoff lands 200 ms before the countdown would end.
    Pump(kClosePeriod - 200);
    tests_support::Client sender(port);
    ASSERT_TRUE(sender.Send(HandoffBytes(platform::FromUtf8(large)) + HandoffBytes(platform::FromUtf8(slow))));
    sender.EndSending();
    EXPECT_EQ(sender.End(), platform::PeerEnd::Closed);  // let go: the launch is taken in
    // The countdown's end comes while the icons are read.
    Pump(900 + 2000 + 500);
    EXPECT_FALSE(Ended());
    // Both handed-over packages were reported to the window.
    EXPECT_EQ(Model().progressTotal, 2);
    EXPECT_FALSE(Model().closeTimerArmed);
  });
  // Stops the listener loop before joining its thread, and closes the socket only after the thread
  // has finished with it.
  tests_support::StopAccepting(listenSocket);
  listener.join();
  platform::CloseSocket(listenSocket);
  // Both packages reached the queue even though the window's countdown had started.
  EXPECT_EQ(installQueue.queuedCount.load(), 2);
  ResetInstallQueueForTesting();
}

TEST_F(WindowTest, ACloseButtonClickWhileALaunchIsTakenInDoesNotEndTheWindow) {
  Run([&] {
    Event(EVT_IDLE, 0, 0);  // finished: the close button works
    // Marks a handoff as being taken in. While it lasts, the close button does nothing even after
    // an idle event.
    ASSERT_TRUE(BeginTakingHandoff());
    Press(370, 38);
    Release(370, 38);
    EXPECT_FALSE(Ended());
    EndTakingHandoff();
    Press(370, 38);
    // Once the handoff has ended, the press alone ends the window, before any release.
    EXPECT_TRUE(Ended());
    Release(370, 38);
  });
}

TEST_F(WindowTest, EnterAndEscapeNeverCloseTheWindow) {
  Run([&] {
    Event(EVT_IDLE, 0, 0);  // finished: even now
    // Both Enter keys and Escape are pressed after an idle event, when the close button would
    // work.
    for (Key key : {Key::Return, Key::KeypadEnter, Key::Escape}) PressKey(*dialog, key);
    Pump(20);
    EXPECT_FALSE(Ended());
  });
}

TEST_F(WindowTest, CloseMessageClosesTheChannelAndEndsAsCancel) {
  bool existed = false;
  // A named mutex plays the instance mutex. The case checks that closing the window releases it.
  handoffChannel.instanceMutex = platform::CreateNamedMutex(u"TarvanWindowTest", existed);
  ASSERT_NE(handoffChannel.instanceMutex, platform::kNoMutex);
  const int result = Run([&] {
    CloseWindow(*dialog);
    EXPECT_TRUE(Ended());
  });
  // The close message ends the dialog with the cancel code, and the channel's mutex is reset to
  // kNoMutex.
  EXPECT_EQ(result, platform::kDialogCancel);
  EXPECT_EQ(handoffChannel.instanceMutex, platform::kNoMutex);
}

struct HoverRow {
  int x, y;
  bool hideLit, closeLit;
};

TEST_F(WindowTest, HoverAreasLightTheButtonsAndRedrawOnlyOnChange) {
  // Hover areas are hide at x 343 to 362 and close at x 364 to 394, both for y 31 to 45. Each edge
  // is tested from both sides, and x 363 lights neither button.
  const HoverRow rows[] = {
      {342, 38, false, false}, {343, 38, true, false}, {362, 38, true, false},  {363, 38, false, false},
      {364, 38, false, true},  {365, 38, false, true}, {394, 38, false, true},  {395, 38, false, false},
      {350, 30, false, false}, {350, 31, true, false}, {350, 45, true, false},  {350, 46, false, false},
      {380, 31, false, true},  {380, 45, false, true}, {380, 46, false, false}, {10, 10, false, false},
  };
  Run([&] {
    bool wasHide = false;
    bool wasClose = false;
    for (const HoverRow& row : rows) {
      SCOPED_TRACE(testing::Message() << "(" << row.x << ", " << row.y << ")");
      const std::uint64_t frames = FramesPushed(*dialog);
      Move(row.x, row.y);
      const WindowModel model = Model();
      EXPECT_EQ(model.hideButtonFace, row.hideLit ? model.imgHideButtonHover : model.imgHideButton);
      EXPECT_EQ(model.closeButtonFace, row.closeLit ? model.imgCloseButtonHover : model.imgCloseButton);
      // A frame is pushed only when a face changes. For example, 342 to 343 lights hide and pushes
      // one frame, while 343 to 362 keeps it lit and pushes none.
      const bool changed = row.hideLit != wasHide || row.closeLit != wasClose;
      EXPECT_EQ(FramesPushed(*dialog), frames + (changed ? 1 : kPushedNothing));
      wasHide = row.hideLit;
      wasClose = row.closeLit;
    }
    // One step from the lit hide button onto the lit close button: both
    // faces change, one frame.
    Move(350, 38);
    const std::uint64_t frames = FramesPushed(*dialog);
    Move(380, 38);
    EXPECT_EQ(Model().hideButtonFace, Model().imgHideButton);
    EXPECT_EQ(Model().closeButtonFace, Model().imgCloseButtonHover);
    EXPECT_EQ(FramesPushed(*dialog), frames + 1);
  });
}

TEST_F(WindowTest, TheCursorIsAHandOverTheLogoOnly) {
  Run([&] {
    // The hand shows only for x below 140 and y below 40. The four moves test both edges and the
    // corner.
    Move(139, 39);
    EXPECT_EQ(CursorShapeOf(*dialog), platform::CursorShape::Hand);
    Move(140, 39);
    EXPECT_EQ(CursorShapeOf(*dialog), platform::CursorShape::Arrow);
    Move(0, 0);
    EXPECT_EQ(CursorShapeOf(*dialog), platform::CursorShape::Hand);
    Move(139, 40);
    EXPECT_EQ(CursorShapeOf(*dialog), platform::CursorShape::Arrow);
  });
}

enum class ClickEffect { Drag, Hide, Close };

struct ClickRow {
  int x, y;
  ClickEffect effect;
};

TEST_F(WindowTest, ClickAreasHideCloseOrDragWithStrictBounds) {
  // Click areas differ from hover areas. Hide is x 346 to 365, close is x 367 to 397, and both
  // cover y 31 to 45; x 366 and the edges outside fall back to a drag.
  const ClickRow rows[] = {
      {345, 38, ClickEffect::Drag},  {346, 38, ClickEffect::Hide},  {364, 38, ClickEffect::Hide},
      {365, 38, ClickEffect::Hide},  {366, 38, ClickEffect::Drag},  {367, 38, ClickEffect::Close},
      {397, 38, ClickEffect::Close}, {398, 38, ClickEffect::Drag},  {350, 30, ClickEffect::Drag},
      {350, 31, ClickEffect::Hide},  {350, 45, ClickEffect::Hide},  {350, 46, ClickEffect::Drag},
      {380, 30, ClickEffect::Drag},  {380, 31, ClickEffect::Close}, {380, 45, ClickEffect::Close},
      {380, 46, ClickEffect::Drag},  {200, 80, ClickEffect::Drag},
  };
  Run([&] {
    Event(EVT_ITEMS_ADDED, 0, 2);  // at work: the close button does nothing of its own
    for (const ClickRow& row : rows) {
      SCOPED_TRACE(testing::Message() << "(" << row.x << ", " << row.y << ")");
      Press(row.x, row.y);
      // Every click outside the logo starts a drag, a hiding one included.
      EXPECT_TRUE(CaptionMoveStarted(*dialog));
      Release(row.x, row.y);
      // Releasing ends the drag that the press started.
      EXPECT_FALSE(CaptionMoveRunning(*dialog));
      EXPECT_FALSE(Ended());
      if (row.effect == ClickEffect::Hide) {
        EXPECT_FALSE(dialog->IsWindowVisible());
        EXPECT_EQ(TrayIconCount(*dialog), 1);
        // Only a left click on the icon brings the window back.
        ClickTrayIcon(*dialog, TrayClick::Right);
        ClickTrayIcon(*dialog, TrayClick::Double);
        EXPECT_FALSE(dialog->IsWindowVisible());
        ClickTrayIcon(*dialog, TrayClick::Left);
        // The left click removes the tray icon as it shows the window again.
        EXPECT_EQ(TrayIconCount(*dialog), 0);
      } else {
        EXPECT_EQ(TrayIconCount(*dialog), 0);
      }
      EXPECT_TRUE(dialog->IsWindowVisible());
    }
  });
}

// Without a notification area (GNOME has none unless an extension adds
// one), a hidden window could never come back: the hide button minimises it
// to the task bar instead, adds no icon and starts no drag. It keeps working
// there, and the task bar brings it back.
TEST_F(WindowTest, WithoutANotificationAreaTheHideButtonMinimisesTheWindow) {
  // Turns off the notification area for this case only. SetUp turns it on for every other case.
  dialog->trayAvailable = [] { return false; };
  Run([&] {
    Event(EVT_ITEMS_ADDED, 0, 2);
    const std::uint64_t framesBefore = FramesPushed(*dialog);
    Press(350, 38);
    EXPECT_FALSE(CaptionMoveStarted(*dialog));
    Release(350, 38);
    EXPECT_TRUE(dialog->IsIconic());
    EXPECT_EQ(TrayIconCount(*dialog), 0);
    Event(EVT_ITEM_OK, 1, 2, 1);
    // Events still push frames while the window is minimised.
    EXPECT_GT(FramesPushed(*dialog), framesBefore);
    RestoreFromTaskBar(*dialog);
    EXPECT_FALSE(dialog->IsIconic());
    EXPECT_TRUE(dialog->IsWindowVisible());
    EXPECT_FALSE(Ended());
  });
}

TEST_F(WindowTest, TheCloseButtonEndsTheWindowOnceFinished) {
  const int result = Run([&] {
    Event(EVT_ITEMS_ADDED, 0, 1);
    // While work is running, the close button does nothing.
    Press(370, 38);
    EXPECT_FALSE(Ended());
    Release(370, 38);
    Event(EVT_ITEM_OK, 1, 1, 1);
    // After the last item's success report the window counts as finished, even without an idle
    // event, and the press alone ends it.
    Press(370, 38);
    EXPECT_TRUE(Ended());
    Release(370, 38);
  });
  EXPECT_EQ(result, 0);
}

TEST_F(WindowTest, TheCountdownEndsAHiddenWindowAndRemovesItsTrayIcon) {
  const int result = Run([&] {
    Event(EVT_IDLE, 0, 0);
    Press(350, 38);
    Release(350, 38);
    ASSERT_EQ(TrayIconCount(*dialog), 1);
    // The countdown's tick ends even a hidden window and removes its tray icon.
    dialog->SendDialogMessage(platform::kMessageTimer, TIMER_CLOSE);
    EXPECT_TRUE(Ended());
    EXPECT_EQ(TrayIconCount(*dialog), 0);
  });
  EXPECT_EQ(result, 0);
}

TEST_F(WindowTest, TheHiddenWindowComesBackWithTheFaceItHad) {
  Run([&] {
    // The pointer lights the hide button before the click that hides the window.
    Move(350, 38);
    Press(350, 38);
    Release(350, 38);
    ClickTrayIcon(*dialog, TrayClick::Left);
    EXPECT_TRUE(dialog->IsWindowVisible());
    // The window comes back with the hover face it had when hidden.
    EXPECT_EQ(Model().hideButtonFace, Model().imgHideButtonHover);
  });
}

TEST_F(WindowTest, TheLogoOpensTheMakersSiteWithoutADrag) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows hands the address to ShellExecuteW, which Wine passes on to the host's browser";
#endif
  // The desktop opener used by the tests writes the link it receives to this file. Removing it
  // first keeps a previous run's copy from passing.
  const std::string opened = ProgramScratchFolder() + "/opened-link";
  std::remove(opened.c_str());
  Run([&] {
    Press(20, 20);
    // Clicks on the logo open the link instead of starting a drag.
    EXPECT_FALSE(CaptionMoveStarted(*dialog));
    Release(20, 20);
    EXPECT_TRUE(dialog->IsWindowVisible());
    ASSERT_TRUE(WaitUntil([&] { return tests_support::Exists(opened); }, 5000));
  });
  // The fake desktop opener writes its argument once it has it whole.
  std::string address;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::ifstream in(opened);
        address.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return address == "http://www.tarvan.cn/";
      },
      5000));
}

TEST_F(WindowTest, QueryDragIconIsTheApplicationIcon) {
  Run([&] {
    // The drag-icon query answers with the application icon's handle, cast to the message result.
    EXPECT_EQ(dialog->SendDialogMessage(platform::kMessageQueryDragIcon),
              reinterpret_cast<platform::LRESULT>(dialog->appIcon()));
    // Painting while not minimised leaves the picture to the pushed frames.
    dialog->SendDialogMessage(platform::kMessagePaint);
    EXPECT_FALSE(Ended());
  });
}

// ---------------------------------------------------------------------------
// The market offer

// A loopback listener standing in for the running instance: its port goes
// into the port file.
class PortFileListener {
 public:
  // Listens on a free loopback port and writes that port to the port file, so the accepted offer's
  // handoff connects here. If no port could be opened, no port file is written.
  PortFileListener() {
    socket_ = tests_support::ListenOnFreePort(port_);
    if (socket_ != platform::kInvalidSocket) WritePortFile(port_);
  }
  ~PortFileListener() { platform::CloseSocket(socket_); }
  // False if the socket failed or no port was assigned.
  bool Listening() const { return socket_ != platform::kInvalidSocket && port_ != 0; }

  // Every byte of every connection accepted within `milliseconds`, each
  // connection read until its sender closes it.
  std::vector<std::string> Connections(int milliseconds) {
    std::vector<std::string> received;
    // The first wait lasts up to the given milliseconds. Later waits only pick up connections that
    // were already pending.
    while (Readable(socket_, milliseconds)) {
      const platform::Socket connection = platform::Accept(socket_);
      std::string bytes;
      // The receive timeout stops a sender that never closes from blocking the test indefinitely.
      platform::SetReceiveTimeout(connection, 5000);
      char buffer[512];
      for (;;) {
        const long n = platform::Receive(connection, buffer, sizeof buffer);
        // Zero means the sender closed. A negative result, from an error or the timeout, also ends
        // that connection.
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
      }
      platform::CloseSocket(connection);
      received.push_back(bytes);
      milliseconds = 200;  // anything more would already be waiting
    }
    return received;
  }

 private:
  // Waits on one socket with select. For example, 1250 ms becomes a limit of 1 second and 250000
  // microseconds.
  static bool Readable(platform::Socket s, int milliseconds) {
    fd_set waiting;
    FD_ZERO(&waiting);
    FD_SET(static_cast<tests_support::RawSocket>(s), &waiting);
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // Succeeds only when this one socket becomes readable before the limit runs out.
    return select(static_cast<int>(s) + 1, &waiting, nullptr, nullptr, &limit) == 1;
  }

  platform::Socket socket_ = platform::kInvalidSocket;
  std::uint16_t port_ = 0;
};

// Builds one handoff frame. It starts with a two-byte little-endian byte count covering the text's
// UTF-16 units plus a terminator, followed by the text as little-endian UTF-16 and two zero bytes.
// For example, "ab" gives the count (2 + 1) * 2 = 6, then 61 00 62 00 00 00.
std::string HandoffBytes(std::u16string_view text) {
  const std::size_t length = (text.size() + 1) * 2;
  std::string bytes{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  bytes += std::string(2, '\0');
  return bytes;
}

struct MarketRow {
  const char* name;
  // nullopt means the shell tool did not run at all.
  std::optional<std::string> output;
  bool offered;
  // Asked only when the package list cannot be read.
  std::optional<std::string> packageManagerOutput = std::nullopt;
};

// A package list that cannot be read. Its "cat: " prefix is what sends the check on to the package
// manager.
constexpr char kDenied[] = "cat: /data/system/packages.xml: Permission denied\n";

TEST_F(WindowTest, MarketCheckOffersTheAppOnlyWhenTheDeviceLacksIt) {
  // An offer is made when the tool did not run, when the output is empty, or when the exact
  // lower-case name is absent. Any error text, or the name anywhere in the output, means no offer.
  // When the list cannot be read, the package manager decides by the same rules, and no answer at
  // all from it also leads to an offer.
  const MarketRow rows[] = {
      {"tool did not run", std::nullopt, true},
      {"error", "error: device 'emulator-5554' not found\n", false},
      {"error beside the marker", "cn.tarvan.market\nerror: closed\n", false},
      {"market present", "<package name=\"cn.tarvan.market.pro\" codePath=\"/data/app\" />\n", false},
      {"neither marker", "<packages>\n<package name=\"com.example\" />\n</packages>\n", true},
      {"empty output", "", true},
      {"marker in other letter case", "<package name=\"CN.TARVAN.MARKET\" />", true},
      {"list denied, package manager names it", kDenied, false, "package:cn.tarvan.market\n"},
      {"list denied, package manager names nothing", kDenied, true, ""},
      {"list denied, package manager not run", kDenied, true, std::nullopt},
      {"list denied, package manager reports an error", kDenied, false, "error: closed\n"},
      {"list missing, package manager names it", "cat: /data/system/packages.xml: No such file or directory\n", false,
       "package:cn.tarvan.market\n"},
  };
  for (const MarketRow& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    fakes::shellOutput = row.output;
    // Only unreadable rows expect the second query, the one to the package manager.
    const bool unreadable = row.output && row.output->starts_with("cat: ");
    fakes::packageManagerOutput = row.packageManagerOutput;
    std::atomic<bool> checkRunningDuringQuery{false};
    // Runs on the worker's thread in the middle of the query. It records whether the window had
    // flagged the check as running at that moment.
    fakes::shellHook = [&] { checkRunningDuringQuery = mainWindow->Model().marketCheckRunning; };
    std::u16string text;
    std::u16string caption;
    Run([&] {
      Event(EVT_ITEMS_ADDED, 0, 2);
      Event(EVT_ITEM_OK, 2, 2, 1);
      // Only offered rows expect a box. It is declined, and its text and caption are captured.
      if (row.offered) AnswerNextBox(platform::MessageBoxAnswer::No, &text, &caption);
      std::atomic<bool> done{false};
      // The final idle comes from the worker with the queue lock held, as in a real run, so the
      // check runs there.
      EventOnWorker(EVT_IDLE, 2, 2, done);
      EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 10000));
      worker.join();

      EXPECT_EQ(fakes::shellRuns, unreadable ? 2 : 1);
      EXPECT_EQ(fakes::lastShellCommand,
                unreadable ? u"pm list packages cn.tarvan.market" : u"cat /data/system/packages.xml");
      EXPECT_TRUE(checkRunningDuringQuery);
      WindowModel model = Model();
      EXPECT_FALSE(model.marketCheckRunning);
      EXPECT_TRUE(model.marketCheckDone);
      EXPECT_EQ(model.marketOfferShown, row.offered);
      // Every outcome but an accepted offer goes on with the idle handling.
      EXPECT_EQ(model.statusIcon, model.imgAllSucceeded);
      EXPECT_TRUE(model.closeTimerArmed);
      EXPECT_TRUE(model.bannerTimerStarted);

      // Never again in this process, whatever comes.
      Event(EVT_ITEMS_ADDED, 2, 3);
      Event(EVT_ITEM_OK, 3, 3, 1);
      Event(EVT_IDLE, 3, 3);
      EXPECT_EQ(fakes::shellRuns, unreadable ? 2 : 1);
    });
    if (row.offered) {
      EXPECT_EQ(text, kMarketOfferText);
      EXPECT_EQ(caption, u"提示");
    }
    TearDown();
  }
}

TEST_F(WindowTest, MarketCheckNeverRunsBeforeAnyPackageWasQueued) {
  Run([&] {
    // Two idle events with nothing ever queued run no shell command and leave the check undone.
    Event(EVT_IDLE, 0, 0);
    Event(EVT_IDLE, 0, 0);
    EXPECT_EQ(fakes::shellRuns, 0);
    EXPECT_FALSE(Model().marketCheckDone);
  });
}

TEST_F(WindowTest, AcceptedOfferQueuesOneDownloadAndEndsTheEventUntouched) {
  PortFileListener listener;
  ASSERT_TRUE(listener.Listening());
  // The output contains no marker, so the offer appears.
  fakes::shellOutput = "<packages/>";
  Run([&] {
    Event(EVT_ITEMS_ADDED, 0, 2);
    Event(EVT_ITEM_OK, 2, 2, 1);
    const std::uint64_t frames = FramesPushed(*dialog);
    AnswerNextBox(platform::MessageBoxAnswer::Yes);
    std::atomic<bool> done{false};
    EventOnWorker(EVT_IDLE, 2, 2, done);
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 10000));
    worker.join();

    const WindowModel model = Model();
    EXPECT_TRUE(model.marketOfferShown);
    // That idle event changed nothing else and drew nothing.
    EXPECT_EQ(model.statusIcon, model.imgDeviceBusy);
    EXPECT_FALSE(model.closeTimerArmed);
    EXPECT_FALSE(model.bannerTimerStarted);
    EXPECT_EQ(FramesPushed(*dialog), frames);

    // The next idle does the finishing work and asks nothing.
    Event(EVT_IDLE, 2, 2);
    EXPECT_EQ(Model().statusIcon, Model().imgAllSucceeded);
    EXPECT_TRUE(Model().closeTimerArmed);
    EXPECT_EQ(fakes::shellRuns, 1);
  });
  // Read after the window has ended: the accepted offer has sent exactly one handoff, carrying the
  // download address.
  const std::vector<std::string> connections = listener.Connections(5000);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0], HandoffBytes(u"http://market.tarvan.cn:8002/Quorvex.apk"));
}

TEST_F(WindowTest, TimersRunWhileTheOfferWaitsOnTheWorkerWithTheQueueLockHeld) {
  // nullopt means the tool did not run, so the offer box is shown.
  fakes::shellOutput = std::nullopt;
  Run([&] {
    Event(EVT_ITEMS_ADDED, 0, 1);  // the dots run at 100 ms
    Event(EVT_ITEM_OK, 1, 1, 1);
    int ticksBefore = -1;
    int ticksAfter = -1;
    // The hook runs while the box is showing. Its 450 ms pump at 100 ms per dot tick should give
    // about four ticks, and at least two are required, so the timers keep firing while the worker
    // waits on the box.
    AnswerNextBox(platform::MessageBoxAnswer::No, nullptr, nullptr, [&] {
      ticksBefore = Model().animationTick;
      Pump(450);
      ticksAfter = Model().animationTick;
    });
    std::atomic<bool> done{false};
    EventOnWorker(EVT_IDLE, 1, 1, done);
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_GE(ticksBefore, 0);
    EXPECT_GE(ticksAfter, ticksBefore + 2);
  });
}

// ---------------------------------------------------------------------------
// The application object

TEST(TarvanAppTest, RunsTheWindowThenClosesTheChannelAndReturnsFalse) {
  fakes::ResetWindowFakes();
  bool existed = false;
  handoffChannel.instanceMutex = platform::CreateNamedMutex(u"TarvanAppTest", existed);
  ASSERT_NE(handoffChannel.instanceMutex, platform::kNoMutex);
  // The window's end, as its countdown or close button would bring it.
  fakes::launchHook = [] { mainWindow->EndDialog(0); };
  CTarvanApp app;
  EXPECT_EQ(platform::CWinApp::Current(), &app);
  // InitInstance returns false after the window has ended, and by then the instance mutex has been
  // released.
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(fakes::launchRuns, 1);
  EXPECT_EQ(handoffChannel.instanceMutex, platform::kNoMutex);
  EXPECT_EQ(app.ExitInstance(), 0);
  EXPECT_EQ(app.AppName(), u"ui_window_test");
  EXPECT_EQ(LoadStringResource(IDS_SOCKET_INIT_FAILED), u"Windows 通信端口初始化失败。");
}

}  // namespace
