#include <windows.h>

#include <string>

#include "platform/files.h"

namespace platform {

std::u16string AbsolutePath(std::u16string_view path) {
  if (path.empty()) return {};
  const std::wstring name(reinterpret_cast<const wchar_t*>(path.data()), path.size());
  // The system makes every name absolute this way before it opens it, so the
  // result leads to the file the relative name did.
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return std::u16string(reinterpret_cast<const char16_t*>(full.data()), full.size());
    }
    full.resize(n);  // n counts the terminator when the buffer was too small
  }
}

}  // namespace platform
