/*
 * Quotes each argument so the C runtime's parser recovers it exactly, and joins a program and its
 * arguments into one command line.
 */
#include <windows.h>

#include "platform/win32/command_line.h"

namespace platform::win32 {

std::u16string QuoteArgument(const std::u16string& argument) {
  // An empty argument still gets quotes, so it is not dropped.
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) return argument;
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  // Before the closing quote, too.
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

std::u16string BuildCommandLine(const std::u16string& program, const std::vector<std::u16string>& arguments) {
  std::u16string line = QuoteArgument(program);
  for (const auto& argument : arguments) line += u' ' + QuoteArgument(argument);
  return line;
}

}  // namespace platform::win32
