/*
 * Implements Frame over Qt as a premultiplied ARGB QImage held in a FrameSurface, drawn on by one
 * QPainter that each drawing call opens on first use. The painter stays open between calls and is
 * closed by Flush, by FramePicture before it hands out the picture, and by the destructor; the
 * next drawing call opens it again. A frame whose surface or picture could not be made is invalid,
 * reports zero size and ignores drawing.
 */
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>
#include <new>

#include "platform/frame.h"
#include "platform/qt/qt_frame.h"
#include "platform/qt/qt_image.h"

namespace platform {

namespace {

// 96 dots per inch, so that a point size gives the pixel size Windows uses
// (8 pt = 10.67 px) whatever the screen says.
constexpr int kDotsPerMeter = 3780;

// Windows' default string format leaves a sixth of the em before the first
// glyph; keeping it puts the texts where the Windows build puts them.
constexpr qreal kLeadingPaddingEm = 1.0 / 6.0;

// Returns null when there is no picture or the painter cannot begin, and every caller then skips
// its drawing.
QPainter* Painter(FrameSurface* surface) {
  if (surface == nullptr || surface->picture.isNull()) return nullptr;
  QPainter& painter = surface->painter;
  if (!painter.isActive()) {
    if (!painter.begin(&surface->picture)) return nullptr;
    // Edges stay crisp (no anti-aliasing) while scaled pictures are
    // filtered bilinearly, as GDI+ does by default.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
  }
  return &painter;
}

}  // namespace

// nothrow new leaves surface_ null when allocation fails, and a zero or negative size leaves the
// picture null; either way IsValid is false.
Frame::Frame(int width, int height) : surface_(new (std::nothrow) FrameSurface) {
  if (surface_ == nullptr || width <= 0 || height <= 0) return;
  surface_->picture = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  if (surface_->picture.isNull()) return;
  // Starts fully transparent so that pixels never drawn stay see-through, and 3780 dots per meter
  // make logicalDpiY report 96.
  surface_->picture.fill(Qt::transparent);
  surface_->picture.setDotsPerMeterX(kDotsPerMeter);
  surface_->picture.setDotsPerMeterY(kDotsPerMeter);
}

Frame::~Frame() {
  if (surface_ == nullptr) return;
  if (surface_->painter.isActive()) surface_->painter.end();
  delete surface_;
}

bool Frame::IsValid() const { return surface_ != nullptr && !surface_->picture.isNull(); }

int Frame::Width() const { return IsValid() ? surface_->picture.width() : 0; }

int Frame::Height() const { return IsValid() ? surface_->picture.height() : 0; }

void Frame::DrawImage(const Image* image, int x, int y) {
  const QImage* picture = PictureOf(image);
  QPainter* painter = Painter(surface_);
  if (picture == nullptr || painter == nullptr) return;
  painter->drawImage(QPoint(x, y), *picture);
}

void Frame::DrawImageRect(const Image* image, int x, int y, int width, int height) {
  const QImage* picture = PictureOf(image);
  QPainter* painter = Painter(surface_);
  if (picture == nullptr || painter == nullptr || width <= 0 || height <= 0) return;
  painter->drawImage(QRect(x, y, width, height), *picture);
}

void Frame::DrawRectangle(std::uint32_t argb, float penWidth, int x, int y, int width, int height) {
  QPainter* painter = Painter(surface_);
  if (painter == nullptr) return;
  QPen pen(QColor::fromRgba(argb));
  pen.setWidthF(penWidth);
  // Miter joins keep the rectangle's corners square.
  pen.setJoinStyle(Qt::MiterJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRect(x, y, width, height));
}

void Frame::FillRectangle(std::uint32_t argb, int x, int y, int width, int height) {
  QPainter* painter = Painter(surface_);
  if (painter == nullptr || width <= 0 || height <= 0) return;
  painter->fillRect(QRect(x, y, width, height), QColor::fromRgba(argb));
}

bool Frame::DrawString(std::u16string_view text, std::u16string_view fontFamily, float points, std::uint32_t argb,
                       int x, int y) {
  // Fonts need Qt's font database, which only a running QGuiApplication has.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  QPainter* painter = Painter(surface_);
  if (painter == nullptr || points <= 0) return false;
  QFont font(QString::fromUtf16(fontFamily.data(), static_cast<qsizetype>(fontFamily.size())));
  font.setPointSizeF(points);
  font.setWeight(QFont::Normal);
  font.setStyle(QFont::StyleNormal);
  const QFontMetricsF metrics(font, &surface_->picture);
  // em is the font size in pixels at the picture's 96 dpi: 8 pt gives 8 × 96 / 72 = 10.67 px, so
  // the text starts 1.78 px right of x.
  const qreal em = points * surface_->picture.logicalDpiY() / 72.0;
  painter->setFont(font);
  painter->setPen(QColor::fromRgba(argb));
  // y is the top of the line, so the baseline is placed one ascent below it.
  painter->drawText(QPointF(x + em * kLeadingPaddingEm, y + metrics.ascent()),
                    QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  return true;
}

void Frame::Flush() {
  if (surface_ != nullptr && surface_->painter.isActive()) surface_->painter.end();
}

const QImage& FramePicture(const Frame& frame) {
  // A static null image stands in for a frame without a surface, so the reference returned is
  // never dangling.
  static const QImage kNoPicture;
  FrameSurface* surface = frame.surface();
  if (surface == nullptr) return kNoPicture;
  // Ending the painter finishes pending drawing before the picture is read; the next drawing call
  // begins it again.
  if (surface->painter.isActive()) surface->painter.end();
  return surface->picture;
}

}  // namespace platform
