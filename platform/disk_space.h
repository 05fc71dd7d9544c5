// Room left on the file system that holds a folder.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Bytes this user may still write on the file system holding `folder`;
// false when it cannot be asked.
bool FreeDiskSpace(std::u16string_view folder, std::uint64_t& bytes);

}  // namespace platform
