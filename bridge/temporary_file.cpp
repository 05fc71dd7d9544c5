/*
 * Builds a name's path under the expanded %TEMP% folder, refusing any path that reaches kMaxPath.
 */
#include "bridge/temporary_file.h"

#include "platform/environment.h"
#include "platform/text.h"

bool TemporaryFilePath(std::u16string_view name, std::u16string& path) {
  std::u16string temp;
  if (!platform::ExpandEnvironment(u"%TEMP%", platform::kMaxPath, temp)) return false;
  path = temp + platform::kPathSeparator + std::u16string(name);
  return path.size() < platform::kMaxPath;
}
