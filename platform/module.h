// The running program: its own path and the resources built into it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Full path of the running executable; empty when it cannot be had.
std::u16string OwnExecutablePath();

// The path of the file `name` in the folder that holds the file `path`;
// empty when `path` names no folder.
std::u16string SiblingPath(std::u16string_view path, std::u16string_view name);

// Its file name without the extension: the caption of the framework's own
// boxes. Empty when the path cannot be had.
std::u16string OwnExecutableName();

// The raw ("RAW" type) resource with that id, built into the executable.
// Its bytes are read-only and live as long as the process. False when missing.
bool FindRawResource(std::uint16_t id, const std::uint8_t*& data, std::uint32_t& size);

}  // namespace platform
