// What the Win32 kernel tests share: a private folder of their own, removed
// afterwards, and the path of the child program built beside the tests.
#pragma once

#include <windows.h>

#include <string>

#include "platform/module.h"

namespace win32_tests {

inline const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Removes a folder with everything in it, links as names (never followed).
inline void RemoveTree(const std::u16string& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(W(folder + u"\\*"), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
      if (name == u"." || name == u"..") continue;
      const std::u16string path = folder + u'\\' + name;
      SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(path);
      } else if (!DeleteFileW(W(path))) {
        RemoveDirectoryW(W(path));
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(W(folder));
}

// A new folder of this test's own under the user's temporary folder.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    const std::u16string base(reinterpret_cast<const char16_t*>(temp), n);
    for (unsigned attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::u16string candidate =
          base + u"tarvan-win32-test-" + Number(GetCurrentProcessId()) + u"-" + Number(GetTickCount() + attempt);
      if (CreateDirectoryW(W(candidate), nullptr)) path_ = candidate;
    }
  }
  ~ScratchFolder() {
    if (!path_.empty()) RemoveTree(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::u16string& path() const { return path_; }

 private:
  static std::u16string Number(unsigned long value) {
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
  }
  std::u16string path_;
};

// The child program, built in the same folder as the test executable.
inline std::u16string ChildProgram() {
  std::u16string path = platform::OwnExecutablePath();
  path.erase(path.rfind(u'\\') + 1);
  return path + u"platform_tool_child.exe";
}

inline bool WriteBytes(const std::u16string& path, const std::string& bytes) {
  const HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(h);
  return ok;
}

inline std::string ReadBytes(const std::u16string& path) {
  const HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

}  // namespace win32_tests
