// The key-file reader and editor (mimeapps.list, desktop entries) on
// arbitrary text. The input is "group NUL key NUL value NUL text"; missing
// parts take the names self-install uses. Besides the sanitizers' findings it
// checks what self-install relies on: an escaped value comes back unchanged;
// a value that a line can carry is read back as set; and setting it again
// changes nothing, so running self-install repeatedly never makes the user's
// file grow or change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/key_file.h"

namespace {

using platform::posix::EscapeKeyFileValue;
using platform::posix::GetKeyFileValue;
using platform::posix::SetKeyFileValue;
using platform::posix::UnescapeKeyFileValue;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Takes the bytes up to the next NUL off the front of `input`; `fallback`
// when there is no NUL left.
std::string_view NextPart(std::string_view& input, std::string_view fallback) {
  const std::size_t end = input.find('\0');
  if (end == std::string_view::npos) return fallback;
  const std::string_view part = input.substr(0, end);
  input.remove_prefix(end + 1);
  return part;
}

// A group name a "[name]" line carries unchanged.
bool IsStorableGroup(std::string_view group) { return group.find('\n') == std::string_view::npos; }

// A key a "key=value" line carries unchanged: not blank-edged, no "=" or line
// end, and a line that is no comment and no group header.
bool IsStorableKey(std::string_view key) {
  return !key.empty() && !IsBlank(key.front()) && !IsBlank(key.back()) && key.front() != '#' && key.front() != '[' &&
         key.find_first_of("=\n") == std::string_view::npos;
}

// A raw value the line carries unchanged: readers drop blanks around it and
// a carriage return before the line end.
bool IsStorableValue(std::string_view value) {
  if (value.find('\n') != std::string_view::npos) return false;
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || value.back() == '\r')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string group(NextPart(input, "Default Applications"));
  const std::string key(NextPart(input, "application/vnd.android.package-archive"));
  const std::string value(NextPart(input, "Tarvan.apk.desktop;"));
  const std::string text(input);

  // Escaping: any bytes come back; the escaped form is one line.
  const std::string escaped = EscapeKeyFileValue(value);
  Check(UnescapeKeyFileValue(escaped) == value);
  Check(escaped.find_first_of("\n\r") == std::string::npos);
  UnescapeKeyFileValue(text);  // any text unescapes without harm

  // Reading alone: whatever is found is one line's value.
  std::string found;
  if (GetKeyFileValue(text, group, key, found)) Check(found.find('\n') == std::string::npos);

  const std::string once = SetKeyFileValue(text, group, key, value);
  if (!IsStorableGroup(group) || !IsStorableKey(key) || !IsStorableValue(value)) return 0;
  Check(GetKeyFileValue(once, group, key, found) && found == value);
  // Setting what is already set changes nothing.
  Check(SetKeyFileValue(once, group, key, value) == once);
  // An escaped value is always storable when it has no blank at its end.
  if (escaped.empty() || !IsBlank(escaped.back())) {
    const std::string withEscaped = SetKeyFileValue(text, group, key, escaped);
    Check(GetKeyFileValue(withEscaped, group, key, found) && UnescapeKeyFileValue(found) == value);
  }
  return 0;
}
