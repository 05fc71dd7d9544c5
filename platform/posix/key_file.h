// The "key file" text of freedesktop.org desktop entries and of mimeapps.list:
// "[Group]" lines, "Key=Value" lines, comments. Edits keep every other line
// byte for byte, so a user's file is changed only where we mean to.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

// The raw value of the first line for `key` in the groups named `group`;
// false when there is none.
bool GetKeyFileValue(std::string_view text, std::string_view group, std::string_view key, std::string& value);

// `text` with `key` set to the raw `value` in the first group named `group`:
// its first line for the key is replaced (later lines for it in groups of that
// name are dropped, so every reader sees the one value), or a line is added at
// the end of the group; a missing group is added at the end of the text.
std::string SetKeyFileValue(std::string_view text, std::string_view group, std::string_view key,
                            std::string_view value);

// The string escapes of desktop entries: "\\", "\n", "\t", "\r", and "\s" for
// a leading space.
std::string EscapeKeyFileValue(std::string_view value);
std::string UnescapeKeyFileValue(std::string_view value);

}  // namespace platform::posix
