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

  virtual ~SkinImage();
  // An independent copy; nothing in the program calls it.
  virtual SkinImage* Clone();

  // Decodes a picture from a stream; null only when the object cannot be made.
  static SkinImage* Load(platform::MemoryStream* stream, bool useEmbeddedColorManagement);
  // A new object holding a width x height reduction of this picture.
  SkinImage* Thumbnail(int width, int height);
};
