// The dialog's Qt window. Never included outside platform/qt.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/qt/native_dialog.h"

namespace platform::qt {

// The frameless, translucent, always-on-top window; its Qt events become
// the dialog's messages.
class DialogWidget : public QWidget {
 public:
  explicit DialogWidget(std::shared_ptr<NativeDialog> state);

  void ShowPicture(const QImage& picture, std::uint8_t constantAlpha);
  const QImage& picture() const { return picture_; }
  std::uint8_t constantAlpha() const { return constantAlpha_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RecordGeometry();
  std::shared_ptr<NativeDialog> state_;
  QImage picture_;
  std::uint8_t constantAlpha_ = 255;
};

}  // namespace platform::qt
