/*
 * Adds execute permission to a plain file for each class that can already read it.
 */
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

bool MakeExecutable(std::u16string_view path) {
  const std::string file = ToUtf8(path);
  struct stat st {};
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Each read bit shifted two places becomes the matching execute bit: 0640 gives 0640 | 0110 =
  // 0750.
  const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
  return mode == (st.st_mode & 07777) || chmod(file.c_str(), mode) == 0;
}

}  // namespace platform
