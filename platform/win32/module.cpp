#include <windows.h>

#include <string>

#include "platform/module.h"

namespace platform {

std::u16string OwnExecutablePath() {
  // Long paths exist beyond MAX_PATH; grow until the whole name fits.
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size());
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool FindRawResource(std::uint16_t id, const std::uint8_t*& data, std::uint32_t& size) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"RAW");
  if (found == nullptr) return false;
  const DWORD length = SizeofResource(nullptr, found);
  if (length == 0) return false;
  const HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return false;
  // Resources of the executable stay mapped for the life of the process.
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) return false;
  data = static_cast<const std::uint8_t*>(bytes);
  size = length;
  return true;
}

}  // namespace platform
