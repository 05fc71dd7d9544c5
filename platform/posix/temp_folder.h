// The private per-user temporary folder, exposed for tests of its checks.
#pragma once

#include <string>

namespace platform::posix {

// "<parent>/tarvan-<uid>/", made with mode 0700; empty when it cannot be made
// or is a link, not a folder, or owned by another user.
std::string PrivateTempFolderIn(const std::string& parent);

}  // namespace platform::posix
