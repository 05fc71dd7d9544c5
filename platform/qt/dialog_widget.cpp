// The dialog's Qt window: its Qt events become the dialog's messages.
#include "platform/qt/dialog_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <mutex>
#include <utility>

namespace platform::qt {

// An ordinary top-level window, as the Windows dialog with its task-bar
// button is (a tool window has none): minimised, it waits there for the
// user, on desktops that have no notification area to hide it in.
DialogWidget::DialogWidget(std::shared_ptr<NativeDialog> state)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), state_(std::move(state)) {
  // A per-pixel-alpha surface must be asked for before the native window exists.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setObjectName(QStringLiteral("CDialog"));
}

void DialogWidget::ShowPicture(const QImage& picture, std::uint8_t constantAlpha) {
  picture_ = picture;
  constantAlpha_ = constantAlpha;
  update();
}

void DialogWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!picture_.isNull()) {
    painter.setOpacity(constantAlpha_ / 255.0);
    painter.drawImage(0, 0, picture_);
    painter.setOpacity(1.0);
  }
  if (state_->ModalRunning()) {
    state_->painter = &painter;
    state_->owner->SendDialogMessage(kMessagePaint);
    state_->painter = nullptr;
  }
}

void DialogWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !state_->ModalRunning()) return;
  const QPoint at = event->position().toPoint();
  state_->owner->SendDialogMessage(kMessageLButtonDown, kMouseLeftButton, PointToLParam({at.x(), at.y()}));
}

void DialogWidget::mouseMoveEvent(QMouseEvent* event) {
  if (state_->movingByHand) {
    if (event->buttons() & Qt::LeftButton) {
      move(event->globalPosition().toPoint() - state_->grabOffset);
    } else {
      state_->movingByHand = false;
    }
    // Windows sends the window no pointer moves while it is being dragged.
    return;
  }
  if (!state_->ModalRunning()) return;
  const QPoint at = event->position().toPoint();
  const unsigned flags = (event->buttons() & Qt::LeftButton) ? kMouseLeftButton : 0;
  state_->owner->SendDialogMessage(kMessageMouseMove, flags, PointToLParam({at.x(), at.y()}));
}

void DialogWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) state_->movingByHand = false;
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
  if (!state_->ModalRunning()) return;
  unsigned key = kKeyOther;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = kKeyReturn;
  if (event->key() == Qt::Key_Escape) key = kKeyEscape;
  state_->owner->TranslateAndDispatch({kMessageKeyDown, key, 0});
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  // The dialog decides: its close message ends it or not.
  event->ignore();
  if (state_->ModalRunning()) state_->owner->SendDialogMessage(kMessageClose);
}

void DialogWidget::moveEvent(QMoveEvent*) { RecordGeometry(); }

void DialogWidget::resizeEvent(QResizeEvent*) { RecordGeometry(); }

void DialogWidget::RecordGeometry() {
  const QRect frame = geometry();
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->rect = {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

}  // namespace platform::qt
