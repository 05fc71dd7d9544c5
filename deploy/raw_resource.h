// The program's raw resources (type "RAW", integer ids): looked up in place,
// checksummed, written out.
#pragma once

#include <cstdint>
#include <string_view>

// The resource's read-only bytes, valid for the life of the process; null
// when there is none or it is empty. `size` is stored only when it is given
// and the resource was found.
const std::uint8_t* LoadRawResource(std::uint16_t id, std::uint32_t* size = nullptr);

// Checksum of the resource's bytes; 0 when the resource is missing.
std::uint32_t ResourceChecksum(std::uint16_t id);

// Writes the resource's bytes in 32768-byte pieces into a new file beside
// `path`, then renames it over `path` (a running program there is replaced).
// 1 on success; 0 when the resource is missing, the file cannot be created,
// a write fails or the rename does: `path` is then left as it was.
int WriteResourceToFile(std::uint16_t id, std::u16string_view path);
