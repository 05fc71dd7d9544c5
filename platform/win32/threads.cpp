#include <windows.h>

#include "platform/threads.h"

namespace platform {

namespace {

struct ThreadStart {
  ThreadProc proc;
  void* argument;
};

DWORD WINAPI RunThread(LPVOID raw) {
  const ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  return start.proc(start.argument);
}

}  // namespace

bool StartDetachedThread(ThreadProc proc, void* argument) {
  auto* start = new ThreadStart{proc, argument};
  const HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
  if (thread == nullptr) {
    delete start;
    return false;
  }
  // Nobody waits for it: the thread runs on after its handle is gone.
  CloseHandle(thread);
  return true;
}

void SleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

std::uint32_t TickCount() {
  // The 64-bit count cut to 32 bits wraps exactly as GetTickCount does.
  return static_cast<std::uint32_t>(GetTickCount64());
}

}  // namespace platform
