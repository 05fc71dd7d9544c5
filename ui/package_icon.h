// The 32 x 32 icon of a package, read out of its archive.
#pragma once

#include <string_view>

class SkinImage;

// Null when the path is not a package whose icon can be read. The caller owns it.
SkinImage* LoadPackageIcon(std::u16string_view path);
