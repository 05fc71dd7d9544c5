// CDialog over Qt: the window (qt::DialogWidget), the modal loop, and what
// only Qt can do for the shared bookkeeping (platform/dialog_core.cpp):
// post to the user-interface thread, run a QTimer, show a QMessageBox, show
// a picture, wake the loop. The dispatch of messages is portable
// (platform/dialog.cpp).
#include "platform/dialog.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "platform/application.h"
#include "platform/qt/dialog_widget.h"
#include "platform/qt/gui_thread.h"
#include "platform/qt/native_dialog.h"
#include "platform/qt/qt_application.h"
#include "platform/qt/qt_frame.h"
#include "platform/qt/qt_message_box.h"

namespace platform {

bool NativeDialog::OnUserInterfaceThread() const { return qt::OnGuiThread(); }

bool NativeDialog::Post(std::function<void()> task) {
  qt::PostToGuiThread(std::move(task));
  return true;
}

bool NativeDialog::PostNested(std::function<void()> task) {
  // Run from a timer of its own rather than inside the task queue, so the
  // queue keeps serving other tasks while the box waits for the user.
  std::weak_ptr<DialogCore> weak = weak_from_this();
  qt::PostToGuiThread([weak, task = std::move(task)] {
    const auto alive = std::static_pointer_cast<NativeDialog>(weak.lock());
    if (alive && alive->widget != nullptr) QTimer::singleShot(0, alive->widget, task);
  });
  return true;
}

void NativeDialog::ApplyNativeTimer(std::uintptr_t id, bool running, unsigned milliseconds) {
  if (widget == nullptr) return;
  QTimer*& timer = timers[id];
  if (timer == nullptr) {
    timer = new QTimer(widget);
    // Coarse timers may fire 5 % early; a window timer does not.
    timer->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<DialogCore> weak = weak_from_this();
    QObject::connect(timer, &QTimer::timeout, timer, [weak, id] {
      if (const std::shared_ptr<DialogCore> alive = weak.lock()) alive->DeliverTimerTick(id);
    });
  }
  timer->stop();
  if (running) timer->start(static_cast<int>(std::max(milliseconds, 1u)));
}

MessageBoxAnswer NativeDialog::RunNativeBox(std::u16string_view caption, std::u16string_view text,
                                            MessageBoxButtons buttons) {
  if (widget == nullptr) return MessageBoxAnswer::No;
  return qt::RunMessageBox(widget, caption, text, buttons);
}

std::shared_ptr<FrameSnapshot> NativeDialog::Snapshot(const Frame& frame) {
  // The picture is shared, not copied: the frame is not drawn on any more.
  return std::make_shared<FrameSnapshot>(FrameSnapshot{FramePicture(frame)});
}

void NativeDialog::ShowSnapshot(const std::shared_ptr<FrameSnapshot>& picture, std::uint8_t constantAlpha) {
  if (widget != nullptr) widget->ShowPicture(picture->picture, constantAlpha);
}

void NativeDialog::WakeModalLoop() {
  std::weak_ptr<DialogCore> weak = weak_from_this();
  auto quit = [weak] {
    const auto alive = std::static_pointer_cast<NativeDialog>(weak.lock());
    if (alive && alive->loop != nullptr) alive->loop->exit(0);
  };
  if (qt::OnGuiThread()) {
    quit();
  } else {
    qt::PostToGuiThread(quit);
  }
}

CDialog::CDialog(unsigned templateId, CDialog* parent)
    : templateId_(templateId), parent_(parent), core_(std::make_shared<NativeDialog>()) {}

std::shared_ptr<NativeDialog> CDialog::native() const { return std::static_pointer_cast<NativeDialog>(core_); }

int CDialog::DoModal() {
  const std::shared_ptr<NativeDialog> shared = native();
  NativeDialog& state = *shared;
  StartUserInterface();
  auto* widget = new qt::DialogWidget(shared);
  if (parent_ != nullptr && parent_->native()->widget != nullptr) {
    widget->setParent(parent_->native()->widget, widget->windowFlags());
  }
  widget->setProperty("dialogTemplate", templateId_);
  state.owner = this;
  state.widget = widget;
  state.MarkCreated();
  widget->winId();  // the native window exists before OnInitDialog, hidden
  state.modalRunning = true;
  OnInitDialog();

  QEventLoop loop;
  state.loop = &loop;
  if (!state.Ended()) loop.exec();
  state.loop = nullptr;

  const int result = state.FinishModal();
  for (auto& [id, tray] : state.trayIcons) delete tray;
  state.trayIcons.clear();
  state.timers.clear();  // children of the widget
  state.widget = nullptr;
  widget->hide();
  delete widget;
  return result;
}

void CDialog::SetIcon(Icon* icon, bool) {
  QWidget* widget = native()->widget;
  if (widget == nullptr || icon == nullptr) return;
  // One icon serves both sizes; the window manager scales it.
  widget->setWindowIcon(QIcon(QPixmap::fromImage(icon->picture)));
}

void CDialog::MakeLayered() {
  // The widget was made translucent when it was created: Qt needs that
  // before the native window exists.
}

void CDialog::MoveWindow(int x, int y, int width, int height, bool repaint) {
  qt::DialogWidget* widget = native()->widget;
  if (widget == nullptr) return;
  widget->setGeometry(x, y, width, height);
  if (repaint) widget->update();
}

void CDialog::SetTopmostAndShow(int x, int y, int width, int height) {
  qt::DialogWidget* widget = native()->widget;
  if (widget == nullptr) return;
  widget->setGeometry(x, y, width, height);
  widget->show();
  widget->raise();
}

void CDialog::ShowWindow(bool show) {
  if (QWidget* widget = native()->widget) widget->setVisible(show);
}

void CDialog::MinimizeWindow() {
  if (QWidget* widget = native()->widget) widget->showMinimized();
}

void CDialog::SetForegroundWindow() {
  QWidget* widget = native()->widget;
  if (widget == nullptr) return;
  widget->raise();
  widget->activateWindow();
}

void CDialog::SetCursor(CursorShape shape) {
  if (QWidget* widget = native()->widget) {
    widget->setCursor(shape == CursorShape::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
}

bool CDialog::IsIconic() const {
  const QWidget* widget = native()->widget;
  return widget != nullptr && widget->isMinimized();
}

bool CDialog::IsWindowVisible() const {
  const QWidget* widget = native()->widget;
  return widget != nullptr && widget->isVisible();
}

Size CDialog::GetClientSize() const {
  const QWidget* widget = native()->widget;
  if (widget == nullptr) return {};
  return {widget->width(), widget->height()};
}

void CDialog::DrawIcon(int x, int y, Icon* icon) {
  QPainter* painter = native()->painter;
  if (painter != nullptr && icon != nullptr) painter->drawImage(x, y, icon->picture);
}

void CDialog::StartCaptionMove() {
  NativeDialog& state = *native();
  qt::DialogWidget* widget = state.widget;
  if (widget == nullptr) return;
  QWindow* window = widget->windowHandle();
  if (window != nullptr && window->startSystemMove()) return;
  // Without a window manager that moves windows for us, follow the pointer
  // ourselves until the button is released.
  state.movingByHand = true;
  state.grabOffset = QCursor::pos() - widget->pos();
}

Rect CDialog::GetWindowRect() const {
  NativeDialog& state = *native();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.rect;
}

MessageBoxAnswer CDialog::ShowOwnedMessageBox(std::u16string_view text, std::u16string_view caption,
                                              MessageBoxButtons buttons) {
  // Off-screen with no display behind it, nobody could ever answer: the box
  // says what it asked on standard error and takes its default at once.
  if (qt::IsHeadless()) return ShowMessageBox(caption, text, buttons);
  return core_->ShowOwnedBox(text, caption, buttons);
}

}  // namespace platform
