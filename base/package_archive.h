// Reading one entry of a package archive (a zip file, as every Android
// package is) whole, within a cap, through our own file layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of the first entry whose name matches `entryName` (ASCII letter
// case ignored), unpacked whole into `bytes`. False, with `bytes` empty, when
// the path is no plain file or no zip archive, the entry is missing, empty or
// declared larger than `maxBytes`, or its data is damaged. Never inflates
// more than the cap, whatever the archive claims.
bool ReadPackageEntry(std::u16string_view path, const char* entryName, std::size_t maxBytes, std::string& bytes);
