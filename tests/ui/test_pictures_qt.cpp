// The window tests' pictures over Qt.
#include <QImage>
#include <QString>

#include "platform/qt/qt_frame.h"
#include "platform/qt/qt_image.h"
#include "tests/ui/test_pictures.h"

namespace test_pictures {

namespace {

// Copies the pixels row by row in the order Picture::Pixel indexes them (y * width + x).
// QImage::pixel reports each one as non-premultiplied 0xAARRGGBB, even from a premultiplied image.
Picture FromImage(const QImage& image) {
  Picture picture;
  picture.width = image.width();
  picture.height = image.height();
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(image.pixel(x, y));
  }
  return picture;
}

}  // namespace

Picture PictureOf(const platform::Frame& frame) { return FromImage(platform::FramePicture(frame)); }

bool IsPremultipliedArgb(const platform::Frame& frame) {
  return platform::FramePicture(frame).format() == QImage::Format_ARGB32_Premultiplied;
}

bool LoadPng(const std::string& path, Picture& picture) {
  QImage image;
  if (!image.load(QString::fromStdString(path))) return false;
  // Converting to premultiplied first puts a PNG's pixels through the same premultiplied rounding
  // as a drawn frame, so references and frames compare alike.
  picture = FromImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  return true;
}

bool SavePng(const std::string& path, const Picture& picture) {
  // Format_ARGB32 is not premultiplied, so each 0xAARRGGBB value is stored just as the picture
  // holds it.
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) image.setPixel(x, y, picture.Pixel(x, y));
  }
  return image.save(QString::fromStdString(path), "PNG");
}

platform::Image* SolidImage(int width, int height, std::uint32_t argb) {
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  // For an opaque colour the premultiplied and plain values are the same, so the colour can be
  // filled in as given.
  picture.fill(argb);
  return new platform::Image{picture};
}

// The image must not be null, and x and y must lie inside its picture.
std::uint32_t ImagePixel(const platform::Image* image, int x, int y) { return image->picture.pixel(x, y); }

}  // namespace test_pictures
