#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

std::u16string AbsolutePath(std::u16string_view path) {
  if (path.empty()) return {};
  if (path.front() == u'/') return std::u16string(path);
  // The kernel's own path of the current folder, so "a/../b" from there
  // resolves as the relative name did: nothing is tidied away here.
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) return {};
  std::string folder = current;
  std::free(current);
  // A folder outside our root has no path that leads to it.
  if (folder.empty() || folder.front() != '/') return {};
  if (folder.back() != '/') folder += '/';
  return FromUtf8(folder) + std::u16string(path);
}

}  // namespace platform
