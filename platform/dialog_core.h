// The part of a CDialog's window state that every windowing system shares:
// the bookkeeping that lets any thread start and stop timers, push frames and
// ask for owned message boxes while only the user-interface thread touches
// the window. Never included above platform/.
//
// A windowing system derives its NativeDialog from DialogCore and fills in
// the five things only it can do: post work to the user-interface thread,
// apply a native timer, show a native box, take and show a frame, and wake
// its modal loop. Everything else here is the same on every system.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

namespace platform {

class CDialog;
class Frame;

// A frame's pixels as the windowing system keeps them to show later (the
// frame itself may be gone by then). Each system defines it.
struct FrameSnapshot;

// A message box asked for on another thread, waiting for its answer.
struct BoxRequest {
  std::u16string text;
  std::u16string caption;
  MessageBoxButtons buttons = MessageBoxButtons::Ok;
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  MessageBoxAnswer answer = MessageBoxAnswer::No;

  // True while the box is still to be shown.
  bool Pending();
  // Gives the answer once; later calls change nothing.
  void Complete(MessageBoxAnswer given);
};

// What callers last asked of one timer id; the user-interface thread makes
// the native timer follow it.
struct TimerWish {
  bool running = false;
  unsigned milliseconds = 0;
  std::uint64_t generation = 0;  // one more for every SetTimer or KillTimer
};

class DialogCore : public std::enable_shared_from_this<DialogCore> {
 public:
  virtual ~DialogCore();

  // --- What the windowing system does -----------------------------------
  // Any thread: true on the thread that runs the user interface.
  virtual bool OnUserInterfaceThread() const = 0;
  // Any thread: runs `task` on the user-interface thread, in the order
  // posted; false when it cannot any more (the task is dropped).
  virtual bool Post(std::function<void()> task) = 0;
  // Like Post, for a task that runs a nested loop (a box): it must not hold
  // up the tasks posted after it.
  virtual bool PostNested(std::function<void()> task) { return Post(std::move(task)); }
  // User-interface thread: makes the window's native timer `id` tick every
  // `milliseconds`, or stops it.
  virtual void ApplyNativeTimer(std::uintptr_t id, bool running, unsigned milliseconds) = 0;
  // User-interface thread: a modal box owned by the window; No without one.
  virtual MessageBoxAnswer RunNativeBox(std::u16string_view caption, std::u16string_view text,
                                        MessageBoxButtons buttons) = 0;
  // Any thread: the frame's pixels, kept for showing later.
  virtual std::shared_ptr<FrameSnapshot> Snapshot(const Frame& frame) = 0;
  // User-interface thread: shows the pixels as the window's whole picture.
  virtual void ShowSnapshot(const std::shared_ptr<FrameSnapshot>& picture, std::uint8_t constantAlpha) = 0;
  // Any thread: makes the modal loop look at `ended` again.
  virtual void WakeModalLoop() = 0;

  // --- Shared bookkeeping, called by CDialog and the windowing system ----
  // The window exists; from here on other threads may hand work over.
  void MarkCreated();
  // Ends the modal run with `result` (any thread); false when it had ended
  // already or never began.
  bool End(int result);
  bool Ended();
  // At the end of the modal loop (user-interface thread): ends the run,
  // answers No to every box still waiting to be shown, and returns the result.
  int FinishModal();

  // SetTimer (running) and KillTimer (not), from any thread.
  bool RecordTimer(std::uintptr_t id, bool running, unsigned milliseconds);
  // User-interface thread: a native tick of `id` arrived; dispatched as
  // kMessageTimer only when it belongs to the run callers asked for last.
  void DeliverTimerTick(std::uintptr_t id);

  // Any thread: shows `frame` (in push order; of frames pushed from other
  // threads faster than they are shown, only the latest waits).
  void PushFrame(const Frame& frame, std::uint8_t constantAlpha);
  // Any thread: an owned box; from another thread the caller waits while
  // the user-interface thread shows it.
  MessageBoxAnswer ShowOwnedBox(std::u16string_view text, std::u16string_view caption, MessageBoxButtons buttons);

  // True while the dialog is in DoModal and its handlers may run.
  bool ModalRunning() const { return owner != nullptr && modalRunning; }

  // User-interface thread only.
  CDialog* owner = nullptr;
  bool modalRunning = false;

  // Shared between threads, under `lock`.
  std::mutex lock;
  bool created = false;
  bool ended = false;
  int result = 0;
  std::map<std::uintptr_t, TimerWish> timerWishes;
  std::vector<std::shared_ptr<BoxRequest>> waitingBoxes;
  std::uint64_t pushedFrames = 0;

 private:
  // User-interface thread: makes the native timer follow the latest wish.
  void ApplyTimer(std::uintptr_t id);
  void ShowPendingFrame();

  // User-interface thread only.
  std::map<std::uintptr_t, std::uint64_t> appliedGeneration_;
  std::uint64_t shownFrame_ = 0;

  // Under `lock`: the latest frame pushed from another thread, not shown yet.
  std::shared_ptr<FrameSnapshot> pendingPicture_;
  std::uint8_t pendingAlpha_ = 255;
  std::uint64_t pendingFrame_ = 0;
  bool pendingTaskQueued_ = false;
};

}  // namespace platform
