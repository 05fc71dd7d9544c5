/*
 * Appends the name to the temporary folder, refusing an empty folder or a path too long for
 * kMaxPath.
 */
#include "base/temporary_file.h"

#include "platform/environment.h"

bool TemporaryFilePath(std::u16string_view name, std::u16string& path) {
  path = platform::TemporaryFolder();
  if (!path.empty()) {
    path += name;
    if (path.size() + 1 <= platform::kMaxPath) return true;
  }
  path.clear();
  return false;
}
