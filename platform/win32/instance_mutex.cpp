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

void CloseNamedMutex(MutexHandle handle) {
  // The last handle closed gives the name up; ownership is never handed on.
  if (handle != kNoMutex) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace platform
