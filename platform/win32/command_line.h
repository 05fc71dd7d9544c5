// Argument vectors as the one command-line text that CreateProcessW takes.
#pragma once

#include <string>
#include <vector>

namespace platform::win32 {

// One argument quoted by the rules the C runtime's parser (and
// CommandLineToArgvW) undoes: quotes only when needed, backslashes doubled
// only before a quote.
std::u16string QuoteArgument(const std::u16string& argument);

// The program and its arguments, each quoted, separated by spaces.
std::u16string BuildCommandLine(const std::u16string& program, const std::vector<std::u16string>& arguments);

}  // namespace platform::win32
