// The 32 x 32 icon of a package, read out of its archive.
#pragma once

#include <cstddef>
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

// The icon entry's bytes, unpacked whole into a new stream for the caller to
// release; null when the path is no plain file or no zip archive, the entry is
// missing, empty, declared larger than kMaxIconEntryBytes, or its data is
// damaged. Never inflates more than the cap.
platform::MemoryStream* ReadPackageIconEntry(std::u16string_view path);
