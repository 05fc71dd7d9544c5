/*
 * Starts detached POSIX threads, sleeps, and reads a millisecond tick from the monotonic clock.
 */
#include "platform/threads.h"

#include <chrono>
#include <ctime>
#include <pthread.h>
#include <time.h>
#include <thread>

namespace platform {

namespace {

struct ThreadStart {
  ThreadProc proc;
  void* argument;
};

void* RunThread(void* raw) {
  // The thread owns the heap block: it copies it and frees it before running proc.
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  start.proc(start.argument);
  return nullptr;
}

}  // namespace

bool StartDetachedThread(ThreadProc proc, void* argument) {
  auto* start = new ThreadStart{proc, argument};
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunThread, start) != 0) {
    // No thread was created to take the block, so it is freed here.
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}

void SleepMilliseconds(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const unsigned long long ms =
      static_cast<unsigned long long>(ts.tv_sec) * 1000ull + static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
  // Truncation to 32 bits wraps the tick after 2^32 ms, about 49.7 days.
  return static_cast<std::uint32_t>(ms);
}

}  // namespace platform
