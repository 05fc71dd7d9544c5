// Threads, sleeping, the tick counter and the re-entrant lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

using ThreadProc = unsigned (*)(void* argument);

// Starts a detached thread with the default stack size; nothing keeps its
// handle or waits for it. False when it could not be created.
bool StartDetachedThread(ThreadProc proc, void* argument);

void SleepMilliseconds(unsigned milliseconds);

// Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
std::uint32_t TickCount();

// The re-entrant lock kind of the system (a critical section on Windows).
class ReentrantLock {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  // For std::lock_guard / std::unique_lock.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace platform
