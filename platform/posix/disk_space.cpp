#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/text.h"

namespace platform {

bool FreeDiskSpace(std::u16string_view folder, std::uint64_t& bytes) {
  struct statvfs info {};
  const std::string path = ToUtf8(folder);
  int rc;
  do {
    rc = statvfs(path.c_str(), &info);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  // f_bavail: the blocks an unprivileged writer may still take.
  bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return true;
}

}  // namespace platform
