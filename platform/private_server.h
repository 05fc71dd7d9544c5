// Where a helper program's server (the bridge tool's) can listen so that,
// as far as the system allows, only this user reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct PrivateServerPlace {
  // Linux: the path of a Unix socket named `name` in a folder of this user's
  // that no other user may enter, so the kernel keeps everybody else out.
  std::u16string socketPath;
  // Windows, whose helpers listen on TCP only: a loopback port chosen for
  // this user (and `name`) on which either nothing listens yet or a program
  // of this user does. Other users can still connect to it; what the choice
  // keeps off is handing this user's work to a server of somebody else's.
  std::uint16_t port = 0;
};

// False when there is no such place: no private folder whose socket path
// fits (Linux), or every port chosen for this user is held by a program of
// another user (Windows).
bool FindPrivateServerPlace(std::u16string_view name, PrivateServerPlace& place);

}  // namespace platform
