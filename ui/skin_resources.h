// Skin images decoded from the program's embedded PNG resources.
#pragma once

#include <cstdint>

#include "ui/skin_image.h"

namespace platform {
class MemoryStream;
}

// A stream holding a copy of the raw resource with that id; null when the
// resource is missing or empty, or memory cannot be had. The caller releases it.
platform::MemoryStream* OpenResourceStream(std::uint16_t id);

// The decoded picture of a PNG resource. Null only when the resource cannot
// be had; a resource that does not decode still gives an image, without a
// picture and with a failed status. The caller owns the image.
SkinImage* LoadSkinImage(std::uint16_t id);
