#include <climits>
#include <QImage>
#include <new>

#include "platform/image.h"
#include "platform/qt/qt_image.h"

namespace platform {

namespace {

Image* Wrap(QImage picture, int& status) {
  if (picture.isNull()) {
    status = kImageOutOfMemory;
    return nullptr;
  }
  auto* image = new (std::nothrow) Image{std::move(picture)};
  status = image != nullptr ? kImageOk : kImageOutOfMemory;
  return image;
}

}  // namespace

Image* DecodeImage(const std::uint8_t* data, std::size_t size, int& status) {
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) {
    status = kImageInvalidParameter;
    return nullptr;
  }
  QImage picture;
  // Any format Qt reads (the skin and package icons are PNG); Qt's own
  // allocation limit turns an absurdly large picture into a failure.
  if (!picture.loadFromData(data, static_cast<int>(size))) {
    status = kImageUnknownFormat;
    return nullptr;
  }
  return Wrap(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), status);
}

Image* MakeThumbnail(const Image* image, int width, int height, int& status) {
  if (image == nullptr || image->picture.isNull() || width <= 0 || height <= 0) {
    status = kImageInvalidParameter;
    return nullptr;
  }
  // Stretched to exactly width x height, as a thumbnail of any shape is.
  return Wrap(image->picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied),
              status);
}

void DisposeImage(Image* image) { delete image; }

int ImageWidth(const Image* image) { return image != nullptr ? image->picture.width() : 0; }

int ImageHeight(const Image* image) { return image != nullptr ? image->picture.height() : 0; }

}  // namespace platform
