// GDI+ frames and pictures: what lands in the frame's premultiplied pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/frame.h"
#include "platform/image.h"
#include "platform/win32/ui/gdiplus_surface.h"

namespace {

// A 3 x 2 PNG: opaque red, green, blue; then white at alpha 128, fully
// transparent, yellow at alpha 64.
constexpr std::uint8_t kPicture[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                     0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00,
                                     0x00, 0x9d, 0x74, 0x66, 0x1a, 0x00, 0x00, 0x00, 0x1a, 0x49, 0x44, 0x41, 0x54, 0x78,
                                     0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x0c, 0x19, 0xfe, 0x03, 0xc9, 0xff, 0xff,
                                     0x1b, 0x18, 0x18, 0xc0, 0x4c, 0x07, 0x00, 0x9e, 0x40, 0x0b, 0xb6, 0xa5, 0x12, 0xe7,
                                     0xbb, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// Its pixels, premultiplied ARGB.
constexpr std::uint32_t kPixels[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, {0x80808080, 0x00000000, 0x40404000}};

// Lets std::unique_ptr hand decoded images back through platform::DisposeImage instead of delete,
// so every image a test decodes is disposed even when an ASSERT leaves the test early.
struct ImageDeleter {
  void operator()(platform::Image* image) const { platform::DisposeImage(image); }
};
using ImagePointer = std::unique_ptr<platform::Image, ImageDeleter>;

// Indexes the finished surface row by row, with rows of `width` pixels: x 4, y 5 in a 10-wide
// frame reads bits[54]. Nothing checks the bounds, so callers keep x and y inside the frame.
std::uint32_t Pixel(const platform::Frame& frame, int x, int y) {
  const platform::FrameSurface* surface = platform::FinishedSurface(frame);
  return surface->bits[y * surface->width + x];
}

// The bounding rectangle {left, top, right, bottom} of the pixels not 0, or all -1.
RECT Extent(const platform::Frame& frame) {
  // -1 means nothing found yet. Rows are scanned top to bottom, so the first inked row sets top
  // and the last sets bottom, while left and right take the least and greatest x over all rows. A
  // premultiplied pixel is 0 only when it is fully transparent.
  RECT extent = {-1, -1, -1, -1};
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width(); ++x) {
      if (Pixel(frame, x, y) == 0) continue;
      if (extent.left < 0 || x < extent.left) extent.left = x;
      if (extent.top < 0) extent.top = y;
      if (x > extent.right) extent.right = x;
      extent.bottom = y;
    }
  }
  return extent;
}

// Each edge is compared on its own, so a failure names the edge that differs.
void ExpectExtent(const platform::Frame& frame, RECT expected) {
  const RECT extent = Extent(frame);
  EXPECT_EQ(extent.left, expected.left);
  EXPECT_EQ(extent.top, expected.top);
  EXPECT_EQ(extent.right, expected.right);
  EXPECT_EQ(extent.bottom, expected.bottom);
}

TEST(GdiplusFrame, StartsTransparent) {
  platform::Frame frame(40, 30);
  ASSERT_TRUE(frame.IsValid());
  EXPECT_EQ(frame.Width(), 40);
  EXPECT_EQ(frame.Height(), 30);
  ExpectExtent(frame, {-1, -1, -1, -1});
  EXPECT_FALSE(platform::Frame(0, 10).IsValid());
}

TEST(GdiplusFrame, FillCoversExactlyItsRectanglePremultiplied) {
  platform::Frame frame(40, 30);
  // Alpha 0x80 yellow, with x, y, width and height 2, 3, 4, 5, covers x 2..5 and y 3..7.
  // Premultiplying scales each colour channel by 0x80/0xFF: 0xFF becomes 0x80, giving 0x80808000.
  frame.FillRectangle(0x80FFFF00, 2, 3, 4, 5);
  // A zero width draws nothing, so the extent stays that of the first fill.
  frame.FillRectangle(0x80FFFF00, 20, 20, 0, 5);  // empty: nothing
  ExpectExtent(frame, {2, 3, 5, 7});
  EXPECT_EQ(Pixel(frame, 2, 3), 0x80808000u);
  EXPECT_EQ(Pixel(frame, 5, 7), 0x80808000u);
}

TEST(GdiplusFrame, OutlineCoversBothEdgesInclusively) {
  platform::Frame frame(40, 30);
  // A 1-pixel pen at x 10 with width 20 inks both x 10 and x 30, one pixel beyond where a fill of
  // the same rectangle ends.
  frame.DrawRectangle(0xFFFFFF00, 1.0f, 10, 10, 20, 8);
  ExpectExtent(frame, {10, 10, 30, 18});
  EXPECT_EQ(Pixel(frame, 10, 14), 0xFFFFFF00u);
  EXPECT_EQ(Pixel(frame, 30, 18), 0xFFFFFF00u);
  EXPECT_EQ(Pixel(frame, 11, 11), 0u) << "only the outline";
}

TEST(GdiplusImage, DecodesAndDrawsPixelForPixel) {
  int status = -1;
  // DecodeImage returns an image the caller owns and reports through `status`; starting it at -1
  // shows that the call wrote it.
  ImagePointer image(platform::DecodeImage(kPicture, sizeof kPicture, status));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(status, platform::kImageOk);
  EXPECT_EQ(platform::ImageWidth(image.get()), 3);
  EXPECT_EQ(platform::ImageHeight(image.get()), 2);
  platform::Frame frame(10, 10);
  // Drawn unscaled, picture pixel (x, y) lands at (4 + x, 5 + y). The bottom row's middle pixel is
  // transparent, but its yellow pixel at x 6 still makes 6 the right edge.
  frame.DrawImage(image.get(), 4, 5);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(frame, 4 + x, 5 + y), kPixels[y][x]) << x << "," << y;
  }
  ExpectExtent(frame, {4, 5, 6, 6});
}

TEST(GdiplusImage, ScaledPictureFillsItsRectangleWithItsColours) {
  int status = -1;
  ImagePointer image(platform::DecodeImage(kPicture, sizeof kPicture, status));
  ASSERT_NE(image, nullptr);
  platform::Frame frame(40, 30);
  // The rectangle 5, 5, 30 by 20 ends before x 35 and y 25, so its last inked column and row
  // should be 34 and 24, give or take the one pixel of filtering allowed below.
  frame.DrawImageRect(image.get(), 5, 5, 30, 20);
  // GDI+ implementations place a filtered edge within a pixel of the
  // rectangle's own; near its corners the picture keeps its colours.
  const RECT ink = Extent(frame);
  EXPECT_GE(ink.left, 5);
  EXPECT_LE(ink.left, 6);
  EXPECT_GE(ink.top, 5);
  EXPECT_LE(ink.top, 6);
  EXPECT_GE(ink.right, 33);
  EXPECT_LE(ink.right, 34);
  EXPECT_GE(ink.bottom, 23);
  EXPECT_LE(ink.bottom, 24);
  // (6, 6) lies one pixel inside the top-left corner. Red is in bits 16 to 23, green in bits 8 to
  // 15 and blue in bits 0 to 7.
  const std::uint32_t topLeft = Pixel(frame, 6, 6);
  EXPECT_GT((topLeft >> 16) & 0xFF, 0xC0u) << std::hex << topLeft;  // red
  EXPECT_LT((topLeft >> 8) & 0xFF, 0x40u) << std::hex << topLeft;
  const std::uint32_t topRight = Pixel(frame, 33, 6);
  EXPECT_GT(topRight & 0xFF, 0xC0u) << std::hex << topRight;  // blue
  EXPECT_LT((topRight >> 16) & 0xFF, 0x40u) << std::hex << topRight;
}

TEST(GdiplusImage, ThumbnailHasTheAskedSize) {
  int status = -1;
  ImagePointer image(platform::DecodeImage(kPicture, sizeof kPicture, status));
  ASSERT_NE(image, nullptr);
  // A 32 by 32 thumbnail of a 3 by 2 picture: the asked size is kept exactly, not the picture's
  // proportions.
  ImagePointer thumbnail(platform::MakeThumbnail(image.get(), 32, 32, status));
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(status, platform::kImageOk);
  EXPECT_EQ(platform::ImageWidth(thumbnail.get()), 32);
  EXPECT_EQ(platform::ImageHeight(thumbnail.get()), 32);
  EXPECT_EQ(platform::MakeThumbnail(image.get(), 0, 32, status), nullptr);
  EXPECT_EQ(status, platform::kImageInvalidParameter);
}

TEST(GdiplusImage, BytesThatAreNoPictureGiveAFailure) {
  const std::uint8_t garbage[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  // Starting at kImageOk means a failure has to overwrite it.
  int status = platform::kImageOk;
  EXPECT_EQ(platform::DecodeImage(garbage, sizeof garbage, status), nullptr);
  EXPECT_NE(status, platform::kImageOk);
  status = platform::kImageOk;
  // A zero length is refused as a bad parameter before the bytes are looked at.
  EXPECT_EQ(platform::DecodeImage(kPicture, 0, status), nullptr);
  EXPECT_EQ(status, platform::kImageInvalidParameter);
  EXPECT_EQ(platform::ImageWidth(nullptr), 0);
}

TEST(GdiplusFrame, TextStartsAtItsPointAndNeedsAFont) {
  platform::Frame frame(200, 40);
  // DrawString returns true when the text was drawn.
  ASSERT_TRUE(frame.DrawString(u"正在安装第1个", u"Arial", 8.0f, 0xFFFFFF00, 20, 10));
  const RECT ink = Extent(frame);
  // The line box starts at (20, 10); the glyphs sit a little inside it.
  EXPECT_GE(ink.left, 20);
  EXPECT_LE(ink.left, 24);
  EXPECT_GE(ink.top, 10);
  EXPECT_LE(ink.bottom, 10 + 16);
  // Seven characters reaching more than 50 pixels to the right show that the CJK characters were
  // drawn, not dropped.
  EXPECT_GT(ink.right, 20 + 50) << "the Chinese glyphs came from a fallback font";
  platform::Frame other(200, 40);
  // An unknown family returns false and leaves the frame untouched.
  EXPECT_FALSE(other.DrawString(u"x", u"No Such Family Anywhere", 8.0f, 0xFFFFFF00, 0, 0));
  ExpectExtent(other, {-1, -1, -1, -1});
}

}  // namespace
