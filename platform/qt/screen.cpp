// Screen metrics, application icons and the full-window-drag setting.
#include "platform/screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStyle>
#include <new>

#include "platform/module.h"
#include "platform/qt/native_dialog.h"
#include "platform/qt/qt_image.h"

namespace platform {

Size ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  return {screen->geometry().width(), screen->geometry().height()};
}

Size IconSize() {
  const int side = QApplication::style() != nullptr ? QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize) : 32;
  return {side, side};
}

void EnableFullWindowDrag() {
  // Whether a window's contents follow a drag is the window manager's
  // choice here; there is no setting for a program to turn on.
}

Icon* LoadIconResource(std::uint16_t groupId) {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  if (!FindRawResource(groupId, data, size) || size == 0) return nullptr;
  int status = kImageOk;
  Image* decoded = DecodeImage(data, size, status);
  if (decoded == nullptr) return nullptr;
  QImage picture = decoded->picture;
  DisposeImage(decoded);
  // The large-icon size, as the icon group's best fit would be on Windows.
  const Size side = IconSize();
  if (picture.width() != side.width || picture.height() != side.height) {
    picture = picture.scaled(side.width, side.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return new (std::nothrow) Icon{picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)};
}

}  // namespace platform

namespace platform {

void DestroyIcon(Icon* icon) { delete icon; }

}  // namespace platform
