// Decoded pictures (GDI+ images on Windows, QImage on Linux). The system's
// SkinImage owns one of these; the frame composer draws them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Opaque: defined by each platform implementation.
struct Image;

// Status codes in the GDI+ sense: 0 is Ok, anything else a failure.
constexpr int kImageOk = 0;
constexpr int kImageGenericError = 1;
constexpr int kImageInvalidParameter = 2;
constexpr int kImageOutOfMemory = 3;
constexpr int kImageUnknownFormat = 13;

// Decodes an encoded picture (PNG) from memory. Sets `status`; returns null
// when it does not decode. The bytes need not outlive the call.
Image* DecodeImage(const std::uint8_t* data, std::size_t size, int& status);

// A new picture of exactly width x height holding a reduced copy.
Image* MakeThumbnail(const Image* image, int width, int height, int& status);
void DisposeImage(Image* image);

int ImageWidth(const Image* image);   // 0 for null
int ImageHeight(const Image* image);  // 0 for null

}  // namespace platform
