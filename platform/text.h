// UTF-16 text: the system keeps paths and user-facing texts as UTF-16 code
// units, as the Windows build does; UTF-8 appears only at the OS boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Conversions never fail, and 8-bit text (a Linux file name is any bytes)
// survives the trip through UTF-16 unchanged: each byte that is not part of
// valid UTF-8 becomes the lone low surrogate U+DC80..U+DCFF and turns back
// into that byte. Any other unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// True when `text` comes back unchanged from the 8-bit form, so it names
// exactly one file: well-formed UTF-16, whose U+DC80..U+DCFF units, if any,
// stand for bytes that are not UTF-8 where they are (as FromUtf8 makes them).
// A received text that fails this is refused rather than guessed at.
bool IsExactlyConvertible(std::u16string_view text);

// Paths and registry-like texts compare ignoring the case of ASCII letters only.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);
bool EndsWithIgnoreAsciiCase(std::u16string_view text, std::u16string_view suffix);

// Decimal text of a number, as the "%d" / "%u" formats print it.
std::u16string DecimalText(long long value);

// The separator this platform's paths use ("/" on Linux, "\" on Windows).
extern const char16_t kPathSeparator;

}  // namespace platform
