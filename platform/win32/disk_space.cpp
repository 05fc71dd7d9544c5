#include <windows.h>

#include <string>

#include "platform/disk_space.h"

namespace platform {

bool FreeDiskSpace(std::u16string_view folder, std::uint64_t& bytes) {
  const std::wstring path(folder.begin(), folder.end());
  ULARGE_INTEGER available{};
  // The first count honours the user's quota, where one applies.
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

}  // namespace platform
