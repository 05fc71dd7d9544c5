// SkinImage: owning wrapper of one decoded picture (a GDI+ image on Windows,
// a QImage on Linux) and the status of the last operation on it.
#pragma once

#include "platform/image.h"

namespace platform {
class MemoryStream;
}

class SkinImage {
 public:
  platform::Image* handle = nullptr;  // null when decoding failed
  int status = platform::kImageOk;    // status of the operation that made or used it

  ~SkinImage();

  // Decodes a picture from a stream, without colour management; null only
  // when the object cannot be made.
  static SkinImage* Load(platform::MemoryStream* stream);
  // A new object holding a width x height reduction of this picture.
  SkinImage* Thumbnail(int width, int height);
};
