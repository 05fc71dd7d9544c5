// The Qt side of platform::Frame, for the rest of platform/qt (the window
// pushes frames). Never included outside platform/qt.
#pragma once

#include <QImage>
#include <QPainter>

#include "platform/frame.h"

namespace platform {

struct FrameSurface {
  QImage picture;    // Format_ARGB32_Premultiplied, 96 dots per inch
  QPainter painter;  // active while drawing, ended by Flush
};

// The picture as composed so far (pending drawing finished). Copying the
// QImage is cheap and safe to hand to another thread once the frame is no
// longer drawn on.
const QImage& FramePicture(const Frame& frame);

}  // namespace platform
