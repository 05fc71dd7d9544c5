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

// Takes the mutex `name` that `handle` was opened on (kNoMutex: none yet) as
// soon as its holder has let it go, without waiting; true when this process
// holds it now, through `handle`. Every launch that waits holds a handle of
// its own, which keeps a Windows mutex and its name alive: Windows takes it
// by waiting on that handle (a holder that ended without letting go counts
// as gone), Linux by locking the file again.
bool TakeNamedMutex(MutexHandle& handle, std::u16string_view name);

// Lets the mutex go, if held, and closes the handle. Call it on the thread
// that created or took it: Windows hands a mutex on only from there.
void CloseNamedMutex(MutexHandle handle);

}  // namespace platform
