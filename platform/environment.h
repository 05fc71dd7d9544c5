// Environment expansion and well-known folders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Fixed path buffers hold 260 UTF-16 units, terminator included.
constexpr std::size_t kMaxPath = 260;

// The units the temporary folder's path leaves free in such a buffer for the
// names of our files there; the longest is a package copy, "4294967295.apk".
constexpr std::size_t kTemporaryNameRoom = 32;

// Expands every %NAME% in `text` into `out`, as if into a buffer of `capacity`
// units (terminator included). Returns false, leaving `out` empty, when a
// named variable cannot be expanded or the result with its terminator would not
// fit. A "%" without a closing one, or naming an unknown variable, stays as it is.
// Known names: every environment variable, plus TEMP/TMP (the temporary
// folder without its trailing separator) and ProgramFiles (see docs).
bool ExpandEnvironment(std::u16string_view text, std::size_t capacity, std::u16string& out);

// The per-user temporary folder, ending with the path separator; empty on
// failure, and every path built on it must then fail too. On Linux: $TMPDIR
// when it is absolute, ours and closed to others' writes; else a private
// tarvan-<uid>/ (mode 0700) in it, or in /tmp when TMPDIR is unset; a
// tarvan-<uid> that others own or could write into is refused for a fresh
// private folder beside it, and the user is told once on standard error.
// A TMPDIR that is missing, that we cannot write into, or whose path leaves
// less than kTemporaryNameRoom units, is replaced the same way by the private
// folder in /tmp, and the user told once.
std::u16string TemporaryFolder();

// Value of an environment variable; false when unset.
bool ReadEnvironmentVariable(std::u16string_view name, std::u16string& value);

}  // namespace platform
