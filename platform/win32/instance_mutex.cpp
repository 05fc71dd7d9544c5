#include <windows.h>

#include <string>

#include "platform/instance_mutex.h"

namespace platform {

MutexHandle CreateNamedMutex(std::u16string_view name, bool& alreadyExisted) {
  alreadyExisted = false;
  const std::u16string text(name);
  // Initially owned; default security, so no child process inherits it (the
  // bridge tool's server outlives us and would keep the name alive).
  const HANDLE handle = CreateMutexW(nullptr, TRUE, reinterpret_cast<const wchar_t*>(text.c_str()));
  if (handle == nullptr) return kNoMutex;
  alreadyExisted = GetLastError() == ERROR_ALREADY_EXISTS;
  return reinterpret_cast<MutexHandle>(handle);
}

bool TakeNamedMutex(MutexHandle& handle, std::u16string_view name) {
  if (handle == kNoMutex) {
    bool existed = false;
    handle = CreateNamedMutex(name, existed);
    return handle != kNoMutex && !existed;
  }
  // The waiters' own handles keep the mutex alive after its holder has gone,
  // so asking for it anew would find it "existing" for ever: wait on it.
  const DWORD taken = WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0);
  return taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
}

void CloseNamedMutex(MutexHandle handle) {
  if (handle == kNoMutex) return;
  // Closing the handle alone would leave it owned while waiters keep it
  // alive: let it go first, so a waiting launch takes over at once. On a
  // thread that does not own it this fails and changes nothing.
  ReleaseMutex(reinterpret_cast<HANDLE>(handle));
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace platform
