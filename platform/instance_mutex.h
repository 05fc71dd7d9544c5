// The named single-instance mutex. On Linux an exclusive advisory lock
// (flock) on a file in the temporary folder: the kernel drops it when the
// handle is closed or the process ends, so a later launch becomes first again.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

using MutexHandle = std::intptr_t;
constexpr MutexHandle kNoMutex = -1;

// Creates the named mutex owned by this process, or opens the existing one.
// `alreadyExisted` is true exactly when another process holds it. A failed
// creation returns kNoMutex with `alreadyExisted` false.
MutexHandle CreateNamedMutex(std::u16string_view name, bool& alreadyExisted);
void CloseNamedMutex(MutexHandle handle);

}  // namespace platform
