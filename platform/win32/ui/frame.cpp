// Frames over GDI+: a premultiplied DIB section drawn on through a GDI+
// graphics object, ready to be handed to UpdateLayeredWindow as it is.
#include <windows.h>

#include <gdiplus.h>

#include <new>
#include <string>

#include "platform/frame.h"
#include "platform/win32/ui/gdiplus_surface.h"

namespace platform {

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// Texts are measured at 96 dots per inch whatever the screen says, so a
// point size gives the same pixel size on every machine (8 pt = 10.67 px).
constexpr REAL kDotsPerInch = 96.0f;

GpGraphics* GraphicsOf(FrameSurface* surface) { return surface != nullptr ? surface->graphics : nullptr; }

void Release(FrameSurface* surface) {
  if (surface->graphics != nullptr) GdipDeleteGraphics(surface->graphics);
  if (surface->bitmap != nullptr) GdipDisposeImage(surface->bitmap);
  if (surface->section != nullptr) DeleteObject(surface->section);
  surface->graphics = nullptr;
  surface->bitmap = nullptr;
  surface->section = nullptr;
  surface->bits = nullptr;
}

bool Make(FrameSurface& surface, int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down, as GDI+ lays rows out
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  surface.section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (surface.section == nullptr || bits == nullptr) return false;
  // A fresh section is zeroed: fully transparent.
  surface.bits = static_cast<std::uint32_t*>(bits);
  surface.width = width;
  surface.height = height;
  if (GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits),
                                &surface.bitmap) != Ok) {
    return false;
  }
  GdipBitmapSetResolution(surface.bitmap, kDotsPerInch, kDotsPerInch);
  if (GdipGetImageGraphicsContext(surface.bitmap, &surface.graphics) != Ok) return false;
  // Crisp edges, bilinear scaling with pixel centres where the picture's
  // pixels are, and grey anti-aliased text: the layered window blends it
  // over whatever lies below, where coloured fringes would show.
  GdipSetSmoothingMode(surface.graphics, SmoothingModeNone);
  GdipSetInterpolationMode(surface.graphics, InterpolationModeBilinear);
  GdipSetPixelOffsetMode(surface.graphics, PixelOffsetModeHalf);
  GdipSetTextRenderingHint(surface.graphics, TextRenderingHintAntiAliasGridFit);
  GdipSetCompositingMode(surface.graphics, CompositingModeSourceOver);
  return true;
}

}  // namespace

Frame::Frame(int width, int height) : surface_(new (std::nothrow) FrameSurface) {
  if (surface_ == nullptr || width <= 0 || height <= 0) return;
  if (!Make(*surface_, width, height)) Release(surface_);
}

Frame::~Frame() {
  if (surface_ == nullptr) return;
  Release(surface_);
  delete surface_;
}

bool Frame::IsValid() const { return surface_ != nullptr && surface_->graphics != nullptr; }

int Frame::Width() const { return IsValid() ? surface_->width : 0; }

int Frame::Height() const { return IsValid() ? surface_->height : 0; }

void Frame::DrawImage(const Image* image, int x, int y) {
  if (image == nullptr || image->handle == nullptr) return;
  UINT width = 0;
  UINT height = 0;
  GdipGetImageWidth(image->handle, &width);
  GdipGetImageHeight(image->handle, &height);
  // Pixel for pixel: drawing at a point alone would scale by the picture's
  // own resolution.
  DrawImageRect(image, x, y, static_cast<int>(width), static_cast<int>(height));
}

void Frame::DrawImageRect(const Image* image, int x, int y, int width, int height) {
  GpGraphics* graphics = GraphicsOf(surface_);
  if (graphics == nullptr || image == nullptr || image->handle == nullptr || width <= 0 || height <= 0) return;
  UINT sourceWidth = 0;
  UINT sourceHeight = 0;
  GdipGetImageWidth(image->handle, &sourceWidth);
  GdipGetImageHeight(image->handle, &sourceHeight);
  if (sourceWidth == 0 || sourceHeight == 0) return;
  // Edge pixels are filtered against copies of themselves rather than
  // against transparency, so a scaled picture keeps its full border.
  GpImageAttributes* attributes = nullptr;
  if (GdipCreateImageAttributes(&attributes) == Ok) {
    GdipSetImageAttributesWrapMode(attributes, WrapModeTileFlipXY, 0, FALSE);
  }
  GdipDrawImageRectRectI(graphics, image->handle, x, y, width, height, 0, 0, static_cast<INT>(sourceWidth),
                         static_cast<INT>(sourceHeight), UnitPixel, attributes, nullptr, nullptr);
  if (attributes != nullptr) GdipDisposeImageAttributes(attributes);
}

void Frame::DrawRectangle(std::uint32_t argb, float penWidth, int x, int y, int width, int height) {
  GpGraphics* graphics = GraphicsOf(surface_);
  if (graphics == nullptr) return;
  GpPen* pen = nullptr;
  if (GdipCreatePen1(static_cast<ARGB>(argb), penWidth, UnitWorld, &pen) != Ok) return;
  // Pen centred on the edges with pixel centres on whole coordinates, as
  // GDI+ draws outlines by default.
  GdipSetPixelOffsetMode(graphics, PixelOffsetModeNone);
  GdipDrawRectangleI(graphics, pen, x, y, width, height);
  GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
  GdipDeletePen(pen);
}

void Frame::FillRectangle(std::uint32_t argb, int x, int y, int width, int height) {
  GpGraphics* graphics = GraphicsOf(surface_);
  if (graphics == nullptr || width <= 0 || height <= 0) return;
  GpSolidFill* brush = nullptr;
  if (GdipCreateSolidFill(static_cast<ARGB>(argb), &brush) != Ok) return;
  GdipFillRectangleI(graphics, brush, x, y, width, height);
  GdipDeleteBrush(brush);
}

bool Frame::DrawString(std::u16string_view text, std::u16string_view fontFamily, float points, std::uint32_t argb,
                       int x, int y) {
  GpGraphics* graphics = GraphicsOf(surface_);
  if (graphics == nullptr || points <= 0) return false;
  const std::wstring family(reinterpret_cast<const wchar_t*>(fontFamily.data()), fontFamily.size());
  GpFontFamily* fontFamilyHandle = nullptr;
  if (GdipCreateFontFamilyFromName(family.c_str(), nullptr, &fontFamilyHandle) != Ok) return false;
  GpFont* font = nullptr;
  const GpStatus madeFont = GdipCreateFont(fontFamilyHandle, points, FontStyleRegular, UnitPoint, &font);
  GdipDeleteFontFamily(fontFamilyHandle);
  if (madeFont != Ok) return false;
  GpSolidFill* brush = nullptr;
  GpStringFormat* format = nullptr;
  bool drawn = false;
  if (GdipCreateSolidFill(static_cast<ARGB>(argb), &brush) == Ok &&
      GdipCreateStringFormat(0, LANG_NEUTRAL, &format) == Ok) {
    // A layout rectangle without size: left-aligned, unbounded, one line.
    const RectF layout(static_cast<REAL>(x), static_cast<REAL>(y), 0.0f, 0.0f);
    drawn = GdipDrawString(graphics, reinterpret_cast<const WCHAR*>(text.data()), static_cast<INT>(text.size()), font,
                           &layout, format, brush) == Ok;
  }
  if (format != nullptr) GdipDeleteStringFormat(format);
  if (brush != nullptr) GdipDeleteBrush(brush);
  GdipDeleteFont(font);
  return drawn;
}

void Frame::Flush() {
  GpGraphics* graphics = GraphicsOf(surface_);
  if (graphics != nullptr) GdipFlush(graphics, FlushIntentionSync);
}

const FrameSurface* FinishedSurface(const Frame& frame) {
  FrameSurface* surface = frame.surface();
  if (surface == nullptr || surface->graphics == nullptr) return nullptr;
  GdipFlush(surface->graphics, FlushIntentionSync);
  // GDI touched nothing meanwhile, but the section's bits must be current
  // before GDI reads them.
  GdiFlush();
  return surface;
}

}  // namespace platform
