// Pictures decoded and reduced by GDI+.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <climits>
#include <cstring>
#include <new>

#include "platform/image.h"
#include "platform/win32/ui/gdiplus_surface.h"

namespace platform {

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// GDI+ reads a picture from its stream lazily and for as long as the bitmap
// lives. Copying the pixels into a bitmap of its own (premultiplied, the
// format that blends fastest onto a frame) lets the stream go at once.
GpBitmap* OwnCopy(GpBitmap* source, int& status) {
  UINT width = 0;
  UINT height = 0;
  GdipGetImageWidth(source, &width);
  GdipGetImageHeight(source, &height);
  // Width is capped at INT_MAX / 4 so that a row of four-byte pixels still fits in an INT. A width
  // of 536,870,912 would need 2^31 bytes per row and is rejected.
  if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX) {
    status = kImageInvalidParameter;
    return nullptr;
  }
  GpBitmap* copy = nullptr;
  // With stride 0 and no buffer, GDI+ allocates and owns the copy's pixels.
  status = GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0, PixelFormat32bppPARGB,
                                     nullptr, &copy);
  if (status != Ok) return nullptr;
  const GpRect whole(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  BitmapData from = {};
  BitmapData to = {};
  // Locking the source as PARGB makes GDI+ convert whatever format it decoded into premultiplied
  // pixels, so rows can be copied as plain bytes.
  status = GdipBitmapLockBits(source, &whole, ImageLockModeRead, PixelFormat32bppPARGB, &from);
  if (status == Ok) {
    status = GdipBitmapLockBits(copy, &whole, ImageLockModeWrite, PixelFormat32bppPARGB, &to);
    if (status == Ok) {
      // Rows are copied one at a time because the two strides may differ. Only width * 4 bytes of
      // each row are pixels.
      for (UINT row = 0; row < height; ++row) {
        std::memcpy(static_cast<BYTE*>(to.Scan0) + static_cast<std::ptrdiff_t>(row) * to.Stride,
                    static_cast<const BYTE*>(from.Scan0) + static_cast<std::ptrdiff_t>(row) * from.Stride,
                    static_cast<std::size_t>(width) * 4);
      }
      GdipBitmapUnlockBits(copy, &to);
    }
    // The source is unlocked whether or not the copy could be locked.
    GdipBitmapUnlockBits(source, &from);
  }
  // Any failed step leaves its GDI+ status here, and the half-made copy is discarded.
  if (status != Ok) {
    GdipDisposeImage(copy);
    return nullptr;
  }
  return copy;
}

// Takes ownership of handle. If the allocation fails, the handle is disposed, so the caller never
// frees it after this call. On success status is left as the caller set it.
Image* Wrap(GpImage* handle, int& status) {
  auto* image = new (std::nothrow) Image{handle};
  if (image == nullptr) {
    GdipDisposeImage(handle);
    status = kImageOutOfMemory;
  }
  return image;
}

}  // namespace

Image* DecodeImage(const std::uint8_t* data, std::size_t size, int& status) {
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) {
    status = kImageInvalidParameter;
    return nullptr;
  }
  // An OLE stream over a movable global block holding a copy of the bytes;
  // the stream frees the block when it is released.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) {
    status = kImageOutOfMemory;
    return nullptr;
  }
  void* locked = GlobalLock(block);
  if (locked == nullptr) {
    GlobalFree(block);
    status = kImageOutOfMemory;
    return nullptr;
  }
  std::memcpy(locked, data, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  // Until the stream exists the block is still ours to free; after that the stream releases it.
  if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK || stream == nullptr) {
    GlobalFree(block);
    status = kImageOutOfMemory;
    return nullptr;
  }
  GpBitmap* decoded = nullptr;
  status = GdipCreateBitmapFromStream(stream, &decoded);
  GpBitmap* copy = nullptr;
  // Once the copy owns its pixels, the decoded bitmap and the stream are let go, on success and on
  // failure alike.
  if (status == Ok && decoded != nullptr) copy = OwnCopy(decoded, status);
  if (decoded != nullptr) GdipDisposeImage(decoded);
  stream->Release();
  if (copy == nullptr) {
    // A failure that still reported Ok, such as a null bitmap, is turned into a generic error.
    if (status == Ok) status = kImageGenericError;
    return nullptr;
  }
  status = kImageOk;
  return Wrap(copy, status);
}

Image* MakeThumbnail(const Image* image, int width, int height, int& status) {
  if (image == nullptr || image->handle == nullptr || width <= 0 || height <= 0) {
    status = kImageInvalidParameter;
    return nullptr;
  }
  GpImage* thumbnail = nullptr;
  status = GdipGetImageThumbnail(image->handle, static_cast<UINT>(width), static_cast<UINT>(height), &thumbnail,
                                 nullptr, nullptr);
  // Same rule as for decoding: a missing thumbnail with an Ok status becomes a generic error.
  if (status != Ok || thumbnail == nullptr) {
    if (status == Ok) status = kImageGenericError;
    return nullptr;
  }
  return Wrap(thumbnail, status);
}

// Accepts null, and also an Image whose handle is null.
void DisposeImage(Image* image) {
  if (image == nullptr) return;
  if (image->handle != nullptr) GdipDisposeImage(image->handle);
  delete image;
}

// A null image or handle gives 0, as does ImageHeight.
int ImageWidth(const Image* image) {
  UINT width = 0;
  if (image != nullptr && image->handle != nullptr) GdipGetImageWidth(image->handle, &width);
  return static_cast<int>(width);
}

int ImageHeight(const Image* image) {
  UINT height = 0;
  if (image != nullptr && image->handle != nullptr) GdipGetImageHeight(image->handle, &height);
  return static_cast<int>(height);
}

}  // namespace platform
