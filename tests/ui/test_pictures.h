// Pictures as the window's tests look at them, whatever draws them (Qt on
// Linux, GDI+ on Windows): pixels as non-premultiplied 0xAARRGGBB, the
// way QImage::pixel reports them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/frame.h"
#include "platform/image.h"

namespace test_pictures {

inline int Alpha(std::uint32_t pixel) { return static_cast<int>(pixel >> 24); }
inline int Red(std::uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }
inline int Green(std::uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }
inline int Blue(std::uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }

// A rectangle as QRect has it: a width or height of 0 is the null rectangle.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  // From two inclusive corners.
  static Rect Spanning(int left, int top, int right, int bottom) {
    return {left, top, right - left + 1, bottom - top + 1};
  }
  bool IsNull() const { return width == 0 || height == 0; }
  int Right() const { return x + width - 1; }
  int Bottom() const { return y + height - 1; }
  bool Contains(int px, int py) const { return !IsNull() && px >= x && px <= Right() && py >= y && py <= Bottom(); }
  bool operator==(const Rect&) const = default;
};

inline void PrintTo(const Rect& r, std::ostream* out) {
  *out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  bool IsNull() const { return width == 0 || height == 0; }
  Rect Bounds() const { return {0, 0, width, height}; }
  std::uint32_t Pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const Picture&) const = default;
};

// What is drawn on the frame so far.
Picture PictureOf(const platform::Frame& frame);
// True when the frame's surface is 32-bit premultiplied ARGB, the format a
// per-pixel-alpha window takes.
bool IsPremultipliedArgb(const platform::Frame& frame);
// A PNG file; false when it cannot be read.
bool LoadPng(const std::string& path, Picture& picture);
// Writes a PNG; false where the platform's tests keep no encoder.
bool SavePng(const std::string& path, const Picture& picture);
// A picture of one opaque colour, owned by the caller (DisposeImage).
platform::Image* SolidImage(int width, int height, std::uint32_t argb);
// One pixel of a decoded picture.
std::uint32_t ImagePixel(const platform::Image* image, int x, int y);

}  // namespace test_pictures
