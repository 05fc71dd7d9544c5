#include <windows.h>

#include <string>

#include "platform/files.h"

namespace platform {

namespace {

// The volume and the file's index on it; links are followed, as the system
// follows them when it opens either path.
bool FileIdentity(std::u16string_view path, BY_HANDLE_FILE_INFORMATION& info) {
  const std::wstring name(reinterpret_cast<const wchar_t*>(path.data()), path.size());
  const HANDLE h =
      CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != FALSE;
  CloseHandle(h);
  return ok;
}

}  // namespace

bool IsSameFile(std::u16string_view a, std::u16string_view b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  if (!FileIdentity(a, first) || !FileIdentity(b, second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace platform
