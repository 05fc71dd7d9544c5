/*
 * Loads a package's icon in four steps: the icon entry's bytes are read from the archive or from a
 * bundle, the PNG header's size is checked before anything is decoded, the picture is decoded, and
 * it is reduced to 32 x 32. Every path out releases the stream it was given, and the full-size
 * picture is deleted once its thumbnail exists, so the caller owns only the icon that comes back.
 */
#include "ui/package_icon.h"

#include <cstring>
#include <string>

#include "base/package_archive.h"
#include "bridge/bundle.h"
#include "platform/memory_stream.h"
#include "platform/text.h"
#include "ui/skin_image.h"

namespace {

constexpr char kPackageIconEntry[] = "res/drawable/icon.png";
constexpr int kIconSize = 32;

std::uint32_t BigEndian32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

}  // namespace

bool IsIconPictureWithinBounds(const std::uint8_t* bytes, std::size_t size) {
  // The signature, then the IHDR chunk: its length (13), its type, the width
  // and the height.
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static const std::uint8_t kHeader[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // 24 bytes hold the 8-byte signature, the 8-byte chunk length and type, then 4 bytes each for
  // width and height.
  if (bytes == nullptr || size < 24) return false;
  if (std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 8, kHeader, 8) != 0) return false;
  // Held in 64 bits so the product cannot wrap: 65536 x 65536 is 2^32, which is 0 in 32 bits and
  // would pass the check.
  const std::uint64_t width = BigEndian32(bytes + 16);
  const std::uint64_t height = BigEndian32(bytes + 20);
  return width > 0 && height > 0 && width * height <= kMaxIconPixels;
}

platform::MemoryStream* ReadPackageIconEntry(std::u16string_view path) {
  // When the package has no icon entry, the bundle's lookup is tried next; only when both fail is
  // there no stream.
  std::string bytes;
  // A bundle shows its own icon, or its base package's.
  if (!ReadPackageEntry(path, kPackageIconEntry, kMaxIconEntryBytes, bytes) &&
      !ReadBundleIcon(path, kPackageIconEntry, kMaxIconEntryBytes, bytes)) {
    return nullptr;
  }
  // A copy, because `bytes` is gone when this returns.
  return platform::MemoryStream::CreateCopy(bytes.data(), bytes.size());
}

SkinImage* LoadPackageIcon(std::u16string_view path) {
  platform::MemoryStream* stream = ReadPackageIconEntry(path);
  if (stream == nullptr) return nullptr;
  if (!IsIconPictureWithinBounds(stream->Data(), stream->Size())) {
    stream->Release();
    return nullptr;
  }

  SkinImage* full = SkinImage::Load(stream);
  // Load returns an object even when decoding fails, so a failed status is refused as well as
  // null.
  if (full == nullptr || full->status != platform::kImageOk) {
    delete full;
    stream->Release();
    return nullptr;
  }
  SkinImage* icon = full->Thumbnail(kIconSize, kIconSize);
  delete full;
  stream->Release();
  // Thumbnail may give an object with no picture and a failed status, which is refused like null.
  if (icon == nullptr || icon->status != platform::kImageOk) {
    delete icon;
    return nullptr;
  }
  return icon;
}

IconHandle LoadQueueIcon(std::u16string_view path) { return ToIconHandle(LoadPackageIcon(path)); }
