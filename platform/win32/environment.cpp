#include <windows.h>

#include <string>

#include "platform/environment.h"
#include "platform/text.h"

namespace platform {

namespace {

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::u16string Narrow(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// The names whose absence fails an expansion: left as written they would
// turn a path relative to wherever we happen to run.
bool IsRequiredName(std::u16string_view name) {
  return EqualsIgnoreAsciiCase(name, u"TEMP") || EqualsIgnoreAsciiCase(name, u"TMP") ||
         EqualsIgnoreAsciiCase(name, u"ProgramFiles");
}

// True when `text` names a required variable that has no value. Scans the
// way the expansion does: each "%" pairs with the next one.
bool NamesMissingRequired(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'%') {
      ++i;
      continue;
    }
    const std::size_t close = text.find(u'%', i + 1);
    if (close == std::u16string_view::npos) return false;
    const std::u16string_view name = text.substr(i + 1, close - i - 1);
    std::u16string value;
    if (!name.empty() && IsRequiredName(name) && (!ReadEnvironmentVariable(name, value) || value.empty())) {
      return true;
    }
    // A known or empty name is consumed with both signs; an unknown one
    // leaves its closing sign to start the next name.
    std::u16string ignored;
    i = (!name.empty() && ReadEnvironmentVariable(name, ignored)) ? close + 1 : close;
  }
  return false;
}

}  // namespace

const char16_t kPathSeparator = u'\\';

bool ReadEnvironmentVariable(std::u16string_view name, std::u16string& value) {
  const std::u16string key(name);
  std::wstring buffer(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(Wide(key), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      // A variable set to the empty text answers 0 too, without an error.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      value.clear();
      return true;
    }
    if (n < buffer.size()) {
      value = Narrow(buffer.data(), n);
      return true;
    }
    buffer.resize(n);  // n counts the terminator when the buffer was too small
  }
}

std::u16string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return {};
  std::u16string folder = Narrow(buffer, n);
  if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  return folder;
}

bool ExpandEnvironment(std::u16string_view text, std::size_t capacity, std::u16string& out) {
  out.clear();
  if (NamesMissingRequired(text)) return false;
  const std::u16string source(text);
  std::wstring buffer(source.size() + 1 > 1024 ? source.size() + 1 : 1024, L'\0');
  for (;;) {
    const DWORD n = ExpandEnvironmentStringsW(Wide(source), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return false;
    // n counts the terminator, both when it fitted and when it did not.
    if (n <= buffer.size()) {
      if (n > capacity) return false;
      out = Narrow(buffer.data(), n - 1);
      return true;
    }
    buffer.resize(n);
  }
}

}  // namespace platform
