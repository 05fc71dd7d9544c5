// Which reparse points our file operations refuse. Never included outside
// platform/win32.
#pragma once

#include <cstdint>

namespace platform::win32 {

// True for the tags of links: symbolic links, junctions and mount points,
// and every other tag that the system marks as a name surrogate (the entry
// stands for another name, which opening it would reach). Cloud files
// (OneDrive and other sync clients mark even fully downloaded files),
// deduplicated or compressed files and the like are the file itself, its
// data served by a filter driver: those are read and written like any file.
constexpr bool IsLinkReparseTag(std::uint32_t tag) {
  constexpr std::uint32_t kNameSurrogate = 0x20000000;  // IsReparseTagNameSurrogate
  return (tag & kNameSurrogate) != 0;
}

}  // namespace platform::win32
