// The 32 x 32 icon of a package, read out of its archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/install_queue.h"

class SkinImage;

namespace platform {
class MemoryStream;
}

// Null when the path is not a package whose icon can be read. The caller owns it.
SkinImage* LoadPackageIcon(std::u16string_view path);

// The install queue carries the window's icons as opaque handles: these two
// are the only places that know a handle is a SkinImage.
inline IconHandle ToIconHandle(SkinImage* icon) { return reinterpret_cast<IconHandle>(icon); }
inline SkinImage* FromIconHandle(IconHandle icon) { return reinterpret_cast<SkinImage*>(icon); }

// The queue's icon loader: LoadPackageIcon as a handle.
IconHandle LoadQueueIcon(std::u16string_view path);

// No launcher icon comes near this; a larger entry is a bomb (a few MiB of
// archive that inflate to gigabytes) and is skipped unread.
constexpr std::size_t kMaxIconEntryBytes = 4 * 1024 * 1024;

// Launcher icons are at most 192 x 192 (store artwork 512 x 512); decoding
// takes 4 bytes a pixel, and Qt holds a converted copy besides. A picture of
// more than 2048 x 2048 pixels (16 MiB decoded) is no icon but a bomb: a
// 5600 x 5600 PNG of one colour packs into 135 KB and decodes into 262 MB.
constexpr std::uint64_t kMaxIconPixels = 2048ull * 2048ull;

// Whether `bytes` is a PNG whose header (IHDR, which a PNG must begin with)
// gives a width and height of at least 1 and at most kMaxIconPixels pixels
// in all. Read before anything is decoded; any other format, whose size only
// its decoder knows, is refused.
bool IsIconPictureWithinBounds(const std::uint8_t* bytes, std::size_t size);

// The icon entry's bytes (a bundle's icon.png, or its base package's icon
// entry), unpacked whole into a new stream for the caller to
// release; null when the path is no plain file or no zip archive, the entry is
// missing, empty, declared larger than kMaxIconEntryBytes, or its data is
// damaged. Never inflates more than the cap.
platform::MemoryStream* ReadPackageIconEntry(std::u16string_view path);
