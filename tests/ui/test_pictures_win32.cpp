// The window tests' pictures over GDI+, which the test program starts
// before the first test.
#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/graphics_startup.h"
#include "platform/win32/ui/gdiplus_surface.h"
#include "tests/ui/test_pictures.h"

namespace test_pictures {

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// Starts graphics before the first test and stops it after the last; token_ carries what
// StartGraphics hands back to StopGraphics.
class GraphicsEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(platform::StartGraphics(token_)); }
  void TearDown() override { platform::StopGraphics(token_); }

 private:
  std::uintptr_t token_ = 0;
};

// Registered during static initialisation, so it runs without any call from main; Google Test
// takes ownership of the environment.
const testing::Environment* const kGraphics = testing::AddGlobalTestEnvironment(new GraphicsEnvironment);

// As QImage::pixel reports a premultiplied pixel.
std::uint32_t Unpremultiply(std::uint32_t pixel) {
  const std::uint32_t alpha = pixel >> 24;
  // Fully clear pixels become 0 in every channel, and opaque ones need no division.
  if (alpha == 0) return 0;
  if (alpha == 255) return pixel;
  auto channel = [&](int shift) {
    // Each channel is scaled by 255 / alpha, rounded and capped at 255. For example, 0x80404040
    // has alpha 128, and (64 * 255 + 64) / 128 = 128 gives 0x80808080.
    return std::min<std::uint32_t>(255, (((pixel >> shift) & 0xFF) * 255 + alpha / 2) / alpha);
  };
  return alpha << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

}  // namespace

Picture PictureOf(const platform::Frame& frame) {
  Picture picture;
  const platform::FrameSurface* surface = platform::FinishedSurface(frame);
  // A frame with no finished surface gives the null picture.
  if (surface == nullptr) return picture;
  picture.width = surface->width;
  picture.height = surface->height;
  // The pixel count is multiplied in size_t, so large surfaces cannot overflow int.
  const std::size_t count = static_cast<std::size_t>(surface->width) * surface->height;
  picture.pixels.reserve(count);
  for (std::size_t i = 0; i < count; ++i) picture.pixels.push_back(Unpremultiply(surface->bits[i]));
  return picture;
}

bool IsPremultipliedArgb(const platform::Frame& frame) {
  const platform::FrameSurface* surface = platform::FinishedSurface(frame);
  // A null surface gives false before GDI+ is asked for its format.
  PixelFormat format = 0;
  return surface != nullptr && GdipGetImagePixelFormat(surface->bitmap, &format) == Ok &&
         format == PixelFormat32bppPARGB;
}

bool LoadPng(const std::string& path, Picture& picture) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A stream that never opened sets failbit without eof, so a missing file gives false.
  if (!file.good() && !file.eof()) return false;
  int status = platform::kImageOk;
  platform::Image* image =
      platform::DecodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), status);
  // The decoder's status is not reported; only a null image counts as failure.
  if (image == nullptr) return false;
  // Through a premultiplied frame, as the Linux side converts before reading.
  platform::Frame frame(platform::ImageWidth(image), platform::ImageHeight(image));
  frame.DrawImage(image, 0, 0);
  platform::DisposeImage(image);
  picture = PictureOf(frame);
  return !picture.IsNull();
}

bool SavePng(const std::string&, const Picture&) {
  // The references are drawn by the Linux build; this side only compares.
  return false;
}

platform::Image* SolidImage(int width, int height, std::uint32_t argb) {
  GpBitmap* bitmap = nullptr;
  // A stride of 0 with no buffer lets GDI+ allocate the bitmap's memory itself.
  if (GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &bitmap) != Ok) return nullptr;
  const GpRect whole(0, 0, width, height);
  BitmapData data = {};
  // If the lock fails, the bitmap is still returned, just unfilled.
  if (GdipBitmapLockBits(bitmap, &whole, ImageLockModeWrite, PixelFormat32bppPARGB, &data) == Ok) {
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(data.Scan0) +
                                                   static_cast<std::ptrdiff_t>(y) * data.Stride);
      std::fill(row, row + width, argb);
    }
    GdipBitmapUnlockBits(bitmap, &data);
  }
  // The caller owns the image and frees it with DisposeImage.
  return new platform::Image{bitmap};
}

std::uint32_t ImagePixel(const platform::Image* image, int x, int y) {
  // Decoded pictures and thumbnails are bitmaps; GDI+ reports their pixels
  // non-premultiplied.
  ARGB pixel = 0;
  // The status is ignored, so a failed read returns 0.
  GdipBitmapGetPixel(static_cast<GpBitmap*>(image->handle), x, y, &pixel);
  return pixel;
}

}  // namespace test_pictures
