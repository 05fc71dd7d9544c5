// The cross-thread bookkeeping of every CDialog: timer wishes and the ticks
// that belong to them, frames in push order with only the latest waiting, and
// owned boxes asked for on other threads, answered No when the dialog ends
// first. The windowing system only posts, applies, shows and wakes.
#include "platform/dialog_core.h"

#include <algorithm>
#include <utility>

#include "platform/dialog.h"

namespace platform {

bool BoxRequest::Pending() {
  std::lock_guard<std::mutex> hold(lock);
  return !done;
}

void BoxRequest::Complete(MessageBoxAnswer given) {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (done) return;
    done = true;
    answer = given;
  }
  answered.notify_all();
}

DialogCore::~DialogCore() = default;

void DialogCore::MarkCreated() {
  std::lock_guard<std::mutex> hold(lock);
  created = true;
}

bool DialogCore::End(int endResult) {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!created || ended) return false;
    ended = true;
    result = endResult;
  }
  WakeModalLoop();
  return true;
}

bool DialogCore::Ended() {
  std::lock_guard<std::mutex> hold(lock);
  return ended;
}

int DialogCore::FinishModal() {
  std::vector<std::shared_ptr<BoxRequest>> waiting;
  int finalResult = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    ended = true;
    finalResult = result;
    waiting.swap(waitingBoxes);
  }
  modalRunning = false;
  // Boxes asked for on other threads and not shown yet will never be.
  for (const auto& request : waiting) request->Complete(MessageBoxAnswer::No);
  return finalResult;
}

bool DialogCore::RecordTimer(std::uintptr_t id, bool running, unsigned milliseconds) {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!created || ended) return false;
    TimerWish& wish = timerWishes[id];
    if (!running && !wish.running) return false;
    wish.running = running;
    wish.milliseconds = milliseconds;
    ++wish.generation;
  }
  // Native timers belong to the user-interface thread.
  if (OnUserInterfaceThread()) {
    ApplyTimer(id);
  } else {
    std::weak_ptr<DialogCore> weak = weak_from_this();
    Post([weak, id] {
      if (const std::shared_ptr<DialogCore> alive = weak.lock()) alive->ApplyTimer(id);
    });
  }
  return true;
}

void DialogCore::ApplyTimer(std::uintptr_t id) {
  TimerWish wish;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (ended) return;
    wish = timerWishes[id];
  }
  std::uint64_t& applied = appliedGeneration_[id];
  if (applied == wish.generation) return;
  applied = wish.generation;
  ApplyNativeTimer(id, wish.running, wish.milliseconds);
}

void DialogCore::DeliverTimerTick(std::uintptr_t id) {
  if (!ModalRunning()) return;
  {
    // A tick of a run that a later SetTimer or KillTimer replaced is dropped,
    // also while that change still waits to reach this thread.
    std::lock_guard<std::mutex> hold(lock);
    const auto wish = timerWishes.find(id);
    if (ended || wish == timerWishes.end() || !wish->second.running) return;
    if (wish->second.generation != appliedGeneration_[id]) return;
  }
  owner->SendDialogMessage(kMessageTimer, id, 0);
}

void DialogCore::PushFrame(const Frame& frame, std::uint8_t constantAlpha) {
  // Taken before the lock: the frame may die with its caller, and a copy of
  // its pixels takes a moment.
  std::shared_ptr<FrameSnapshot> picture = Snapshot(frame);
  if (!picture) return;
  if (OnUserInterfaceThread()) {
    std::uint64_t sequence = 0;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!created || ended) return;
      sequence = ++pushedFrames;
    }
    // A frame pushed earlier from another thread and still waiting must not
    // replace this later one.
    if (sequence <= shownFrame_) return;
    shownFrame_ = sequence;
    ShowSnapshot(picture, constantAlpha);
    return;
  }
  bool postTask = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!created || ended) return;
    pendingPicture_ = std::move(picture);
    pendingAlpha_ = constantAlpha;
    pendingFrame_ = ++pushedFrames;
    postTask = !pendingTaskQueued_;
    pendingTaskQueued_ = true;
  }
  // One task shows whichever frame is latest when it runs, so a busy
  // user-interface thread never piles frames up.
  if (!postTask) return;
  std::weak_ptr<DialogCore> weak = weak_from_this();
  Post([weak] {
    if (const std::shared_ptr<DialogCore> alive = weak.lock()) alive->ShowPendingFrame();
  });
}

void DialogCore::ShowPendingFrame() {
  std::shared_ptr<FrameSnapshot> picture;
  std::uint8_t alpha = 255;
  std::uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    picture.swap(pendingPicture_);
    alpha = pendingAlpha_;
    sequence = pendingFrame_;
    pendingTaskQueued_ = false;
    if (ended) return;
  }
  if (!picture || sequence <= shownFrame_) return;
  shownFrame_ = sequence;
  ShowSnapshot(picture, alpha);
}

MessageBoxAnswer DialogCore::ShowOwnedBox(std::u16string_view text, std::u16string_view caption,
                                          MessageBoxButtons buttons) {
  if (OnUserInterfaceThread()) return RunNativeBox(caption, text, buttons);
  auto request = std::make_shared<BoxRequest>();
  request->text = text;
  request->caption = caption;
  request->buttons = buttons;
  {
    std::lock_guard<std::mutex> hold(lock);
    // A window that has ended can show nothing any more.
    if (!created || ended) return MessageBoxAnswer::No;
    waitingBoxes.push_back(request);
  }
  // The box runs its own loop on the user-interface thread, which goes on
  // with the window's timers meanwhile; the caller waits for the answer.
  std::shared_ptr<DialogCore> self = shared_from_this();
  const bool posted = PostNested([self, request] {
    if (!request->Pending() || self->Ended()) return;
    request->Complete(self->RunNativeBox(request->caption, request->text, request->buttons));
  });
  if (!posted) request->Complete(MessageBoxAnswer::No);
  MessageBoxAnswer answer = MessageBoxAnswer::No;
  {
    std::unique_lock<std::mutex> wait(request->lock);
    request->answered.wait(wait, [&] { return request->done; });
    answer = request->answer;
  }
  std::lock_guard<std::mutex> hold(lock);
  waitingBoxes.erase(std::remove(waitingBoxes.begin(), waitingBoxes.end(), request), waitingBoxes.end());
  return answer;
}

}  // namespace platform
