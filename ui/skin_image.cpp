/*
 * Owns one decoded picture handle and disposes of it on destruction. Load returns an object
 * whenever memory allows and records a decoding failure in its status; Thumbnail builds a new
 * object from a reduction of this picture.
 */
#include "ui/skin_image.h"

#include <new>

#include "platform/memory_stream.h"

SkinImage::~SkinImage() { platform::DisposeImage(handle); }

SkinImage* SkinImage::Load(platform::MemoryStream* stream) {
  auto* image = new (std::nothrow) SkinImage;
  if (image == nullptr) return nullptr;
  if (stream == nullptr) {
    image->status = platform::kImageInvalidParameter;
    return image;
  }
  image->handle = platform::DecodeImage(stream->Data(), stream->Size(), image->status);
  return image;
}

SkinImage* SkinImage::Thumbnail(int width, int height) {
  int made = platform::kImageOk;
  platform::Image* reduced = platform::MakeThumbnail(handle, width, height, made);
  // A failed reduction is recorded on this image too, and the thumbnail then inherits that failed
  // status.
  if (made != platform::kImageOk) status = made;
  auto* thumbnail = new (std::nothrow) SkinImage;
  if (thumbnail == nullptr) {
    platform::DisposeImage(reduced);
    return nullptr;
  }
  thumbnail->handle = reduced;
  thumbnail->status = status;
  return thumbnail;
}
