// Skin images decoded from the program's embedded PNG resources.
#pragma once

#include <cstdint>

#include "ui/skin_image.h"

struct WindowModel;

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

// The sixteen skin images into the model, in the order the window loads them
// (2004, 2005, 2007, 2006, 2008, 2009, the dots, the banner, the buttons).
void LoadSkinImages(WindowModel& model);
