// UTF-16 text: the system keeps paths and user-facing texts as UTF-16 code
// units, as the Windows build does; UTF-8 appears only at the OS boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Conversions never fail: unpaired surrogates and invalid UTF-8 become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Paths and registry-like texts compare ignoring the case of ASCII letters only.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);
bool EndsWithIgnoreAsciiCase(std::u16string_view text, std::u16string_view suffix);

// Decimal text of a number, as the "%d" / "%u" formats print it.
std::u16string DecimalText(long long value);

// The separator this platform's paths use ("/" on Linux, "\" on Windows).
extern const char16_t kPathSeparator;

}  // namespace platform
