// An off-screen picture of the whole window, composed element by element and
// then pushed to the screen with per-pixel alpha (a 32-bit bitmap with a GDI+
// graphics object on Windows, a QImage with a QPainter on Linux).
//
// Every operation blends over what is there (source over). Coordinates are
// pixels from the top-left corner; nothing is anti-aliased except text and
// scaled pictures (bilinear). A frame may be composed on any thread, one
// thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct Image;
// Opaque: defined by each platform implementation.
struct FrameSurface;

class Frame {
 public:
  // A width x height, 32-bit per-pixel-alpha surface, fully transparent.
  Frame(int width, int height);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // False when the surface could not be made; drawing on it then does nothing.
  bool IsValid() const;
  int Width() const;
  int Height() const;

  // A picture at its natural size with its top-left corner at (x, y); a null
  // image or one without a picture draws nothing.
  void DrawImage(const Image* image, int x, int y);
  // A picture scaled into the rectangle.
  void DrawImageRect(const Image* image, int x, int y, int width, int height);
  // The outline of a rectangle, its pen centred on the rectangle's edges:
  // with width 1.0 it covers x to x + width and y to y + height inclusive.
  void DrawRectangle(std::uint32_t argb, float penWidth, int x, int y, int width, int height);
  // Fills x to x + width - 1, y to y + height - 1; empty or negative sizes
  // fill nothing.
  void FillRectangle(std::uint32_t argb, int x, int y, int width, int height);
  // One line of text, left-aligned and unbounded, its line box starting at
  // (x, y), in the regular style of `fontFamily` at `points` (1/72 inch at
  // 96 pixels per inch). Glyphs the family lacks (Chinese ones, for Arial)
  // come from a fallback font. False, with nothing drawn, when no font can
  // be had.
  bool DrawString(std::u16string_view text, std::u16string_view fontFamily, float points, std::uint32_t argb, int x,
                  int y);
  // Finishes pending drawing; later drawing may follow.
  void Flush();

  // The platform's side of the surface (see the platform's frame header).
  FrameSurface* surface() const { return surface_; }

 private:
  FrameSurface* surface_;
};

}  // namespace platform
