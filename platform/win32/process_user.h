// Whether a process runs as the user this process runs as.
#pragma once

#include <cstdint>

namespace platform::win32 {

// True for this process, and for another whose token names our user. Pid 0
// and 4 (the system's: a connection whose owner has gone) and a process we
// may not look into are not ours.
bool IsProcessOfThisUser(std::uint32_t pid);

}  // namespace platform::win32
