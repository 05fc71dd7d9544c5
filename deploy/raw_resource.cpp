#include "deploy/raw_resource.h"

#include <cstddef>

#include "deploy/checksum.h"
#include "platform/files.h"
#include "platform/module.h"

namespace {
constexpr std::uint32_t kPieceBytes = 32768;
// ChecksumUpdate takes a signed 32-bit length; larger resources go in parts.
constexpr std::uint32_t kChecksumPart = 1u << 30;
}  // namespace

const std::uint8_t* LoadRawResource(std::uint16_t id, std::uint32_t* size) {
  const std::uint8_t* data = nullptr;
  std::uint32_t found = 0;
  if (!platform::FindRawResource(id, data, found) || data == nullptr || found == 0) return nullptr;
  if (size != nullptr) *size = found;
  return data;
}

std::uint32_t ResourceChecksum(std::uint16_t id) {
  std::uint32_t size = 0;
  const std::uint8_t* data = LoadRawResource(id, &size);
  if (data == nullptr) return 0;
  std::uint32_t running = kChecksumStart;
  for (std::uint32_t done = 0; done < size;) {
    const std::uint32_t part = size - done < kChecksumPart ? size - done : kChecksumPart;
    running = ChecksumUpdate(running, data + done, static_cast<std::int32_t>(part));
    done += part;
  }
  return running;
}

int WriteResourceToFile(std::uint16_t id, std::u16string_view path) {
  std::uint32_t size = 0;
  const std::uint8_t* data = LoadRawResource(id, &size);
  if (data == nullptr) return 0;
  // Written beside the file and renamed over it: the installed tool may be
  // running (adb's server lives on after every call), and a running program
  // cannot be written in place (ETXTBSY) but can be replaced.
  platform::File file;
  std::u16string temporary;
  if (!platform::CreateTemporarySibling(path, file, temporary, 0644)) return 0;
  bool ok = true;
  for (std::uint32_t written = 0; ok && written < size;) {
    const std::uint32_t left = size - written;
    const long n = file.Write(data + written, left < kPieceBytes ? left : kPieceBytes);
    ok = n > 0;
    if (ok) written += static_cast<std::uint32_t>(n);
  }
  // A late write error (a full disk, a network file system) surfaces here.
  if (!file.Close()) ok = false;
  if (!ok) {
    platform::RemoveFile(temporary);
    return 0;
  }
  return platform::MoveIntoPlace(temporary, path) ? 1 : 0;
}
