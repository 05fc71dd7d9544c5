/*
 * Two paths are one file when stat, which follows links, gives both the same device and inode;
 * false if either fails.
 */
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

bool IsSameFile(std::u16string_view a, std::u16string_view b) {
  struct stat first {
  }, second{};
  if (stat(ToUtf8(a).c_str(), &first) != 0 || stat(ToUtf8(b).c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace platform
