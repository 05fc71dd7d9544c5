#include <windows.h>

#include <string>

#include "platform/files.h"

namespace platform {

bool MakeExecutable(std::u16string_view path) {
  // Windows runs any file whose name ends in .exe: nothing to change, as
  // long as the name holds a file.
  const std::wstring name(reinterpret_cast<const wchar_t*>(path.data()), path.size());
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace platform
