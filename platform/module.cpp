/*
 * Derives names and paths from the running program's path by splitting at the last separator.
 */
#include "platform/module.h"

#include "platform/text.h"

namespace platform {

std::u16string SiblingPath(std::u16string_view path, std::u16string_view name) {
  const std::size_t separator = path.rfind(kPathSeparator);
  if (separator == std::u16string_view::npos) return {};
  // For "/a/b" and "c" this keeps "/a/" and returns "/a/c".
  return std::u16string(path.substr(0, separator + 1)).append(name);
}

std::u16string OwnExecutableName() {
  std::u16string name = OwnExecutablePath();
  const std::size_t slash = name.rfind(kPathSeparator);
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind(u'.');
  // The dot > 0 test keeps a name such as ".tool" whole instead of emptying it.
  if (dot != std::u16string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace platform
