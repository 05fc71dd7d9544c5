// The GDI+ side of platform::Frame and platform::Image, for the rest of
// platform/win32/ui (the window pushes frames). Never included outside it.
#pragma once

#include <windows.h>

#include <gdiplus.h>

#include <cstdint>

#include "platform/frame.h"
#include "platform/image.h"

namespace platform {

// A 32-bit premultiplied top-down DIB section with a GDI+ bitmap over the
// same bits, so what GDI+ draws is what UpdateLayeredWindow shows.
struct FrameSurface {
  HBITMAP section = nullptr;
  std::uint32_t* bits = nullptr;  // width * height pixels, rows top first
  int width = 0;
  int height = 0;
  Gdiplus::GpBitmap* bitmap = nullptr;
  Gdiplus::GpGraphics* graphics = nullptr;
};

// A decoded picture owned by GDI+, independent of the bytes it came from.
struct Image {
  Gdiplus::GpImage* handle = nullptr;
};

// The frame's pixels with every pending drawing finished; null for a frame
// that could not be made.
const FrameSurface* FinishedSurface(const Frame& frame);

}  // namespace platform
