// The system's checksum: the CRC-32 table update with an arithmetic (signed)
// shift and no final inversion. It names the temporary copy of every package
// and proves the tool files intact, so its exact value matters.
#pragma once

#include <cstdint>
#include <string_view>

// Every checksum starts from this running value and is used as the last
// update leaves it.
constexpr std::uint32_t kChecksumStart = 0xFFFFFFFFu;

// Folds `length` bytes into `running`; a length of zero or less returns it
// unchanged. "abc" from kChecksumStart gives 0x3524413D.
std::uint32_t ChecksumUpdate(std::uint32_t running, const void* data, std::int32_t length);

// Checksum of a file's whole contents, read in 32768-byte pieces; kChecksumStart
// for an empty file. 0 when the file cannot be opened or read, when it is a
// folder, and when it ends before the size it had when opened (it shrank while
// being read). Sizes are 64-bit: a file of 4 GiB or more is checksummed whole.
std::uint32_t FileChecksum(std::u16string_view path);
