// The Qt side of platform::Image, for the rest of platform/qt (frames draw
// pictures and the window pushes them). Never included outside platform/qt.
#pragma once

#include <QImage>

#include "platform/image.h"

namespace platform {

// Always in QImage::Format_ARGB32_Premultiplied, the format QPainter blends
// fastest and the one a per-pixel-alpha window wants.
struct Image {
  QImage picture;
};

// The picture, or null for a null image or one without a picture.
inline const QImage* PictureOf(const Image* image) {
  return image != nullptr && !image->picture.isNull() ? &image->picture : nullptr;
}

}  // namespace platform
