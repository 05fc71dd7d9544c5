// CDialog over Qt: the window (qt::DialogWidget), the modal loop, and the
// timers, frames and boxes that other threads hand to the user-interface
// thread. The dispatch of messages is portable (platform/dialog.cpp).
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

namespace qt {

namespace {

void Complete(BoxRequest& request, MessageBoxAnswer answer) {
  {
    std::lock_guard<std::mutex> hold(request.lock);
    if (request.done) return;
    request.done = true;
    request.answer = answer;
  }
  request.answered.notify_all();
}

// Makes the QTimer of `id` follow what callers last asked. User-interface thread.
void ApplyTimer(const std::shared_ptr<NativeDialog>& state, std::uintptr_t id) {
  if (state->widget == nullptr) return;
  TimerWish wish;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    if (state->ended) return;
    wish = state->timerWishes[id];
  }
  auto& applied = state->appliedGeneration[id];
  if (applied == wish.generation) return;
  applied = wish.generation;
  QTimer*& timer = state->timers[id];
  if (timer == nullptr) {
    timer = new QTimer(state->widget);
    // Coarse timers may fire 5 % early; a window timer does not.
    timer->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<NativeDialog> weak = state;
    QObject::connect(timer, &QTimer::timeout, timer, [weak, id] {
      const std::shared_ptr<NativeDialog> alive = weak.lock();
      if (!alive || !ModalRunning(*alive)) return;
      {
        // A tick of a run that a later SetTimer or KillTimer replaced is dropped.
        std::lock_guard<std::mutex> hold(alive->lock);
        const TimerWish& now = alive->timerWishes[id];
        if (alive->ended || !now.running || now.generation != alive->appliedGeneration[id]) return;
      }
      alive->owner->SendDialogMessage(kMessageTimer, id, 0);
    });
  }
  timer->stop();
  if (wish.running) timer->start(static_cast<int>(std::max(wish.milliseconds, 1u)));
}

bool RecordTimer(const std::shared_ptr<NativeDialog>& state, std::uintptr_t id, bool running, unsigned milliseconds) {
  {
    std::lock_guard<std::mutex> hold(state->lock);
    if (!state->created || state->ended) return false;
    TimerWish& wish = state->timerWishes[id];
    if (!running && !wish.running) return false;
    wish.running = running;
    wish.milliseconds = milliseconds;
    ++wish.generation;
  }
  if (OnGuiThread()) {
    ApplyTimer(state, id);
  } else {
    PostToGuiThread([state, id] { ApplyTimer(state, id); });
  }
  return true;
}

}  // namespace

void ShowFrame(NativeDialog& state, const QImage& picture, std::uint8_t constantAlpha, std::uint64_t sequence) {
  if (state.widget == nullptr || sequence <= state.shownFrame) return;
  state.shownFrame = sequence;
  state.widget->ShowPicture(picture, constantAlpha);
}

void PushPicture(const CDialog& dialog, const QImage& picture, std::uint8_t constantAlpha) {
  const std::shared_ptr<NativeDialog>& state = dialog.native();
  if (OnGuiThread()) {
    std::uint64_t sequence = 0;
    {
      std::lock_guard<std::mutex> hold(state->lock);
      if (!state->created || state->ended) return;
      sequence = ++state->pushedFrames;
    }
    ShowFrame(*state, picture, constantAlpha, sequence);
    return;
  }
  bool postTask = false;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    if (!state->created || state->ended) return;
    state->pendingPicture = picture;
    state->pendingAlpha = constantAlpha;
    state->pendingFrame = ++state->pushedFrames;
    postTask = !state->pendingTaskQueued;
    state->pendingTaskQueued = true;
  }
  if (!postTask) return;
  const std::shared_ptr<NativeDialog> shared = state;
  PostToGuiThread([shared] {
    QImage latest;
    std::uint8_t alpha = 255;
    std::uint64_t sequence = 0;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      latest.swap(shared->pendingPicture);
      alpha = shared->pendingAlpha;
      sequence = shared->pendingFrame;
      shared->pendingTaskQueued = false;
    }
    ShowFrame(*shared, latest, alpha, sequence);
  });
}

}  // namespace qt

CDialog::CDialog(unsigned templateId, CDialog* parent)
    : templateId_(templateId), parent_(parent), native_(std::make_shared<NativeDialog>()) {}

CDialog::~CDialog() {
  // Queued tasks may still hold the state; they find no owner.
  native_->owner = nullptr;
}

int CDialog::DoModal() {
  NativeDialog& state = *native_;
  StartUserInterface();
  auto* widget = new qt::DialogWidget(native_);
  if (parent_ != nullptr && parent_->native_->widget != nullptr) {
    widget->setParent(parent_->native_->widget, widget->windowFlags());
  }
  widget->setProperty("dialogTemplate", templateId_);
  state.owner = this;
  state.widget = widget;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.created = true;
  }
  widget->winId();  // the native window exists before OnInitDialog, hidden
  state.modalRunning = true;
  OnInitDialog();

  QEventLoop loop;
  state.loop = &loop;
  bool endedEarly = false;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    endedEarly = state.ended;
  }
  if (!endedEarly) loop.exec();
  state.loop = nullptr;
  state.modalRunning = false;

  std::vector<std::shared_ptr<qt::BoxRequest>> waiting;
  int result = 0;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.ended = true;
    result = state.result;
    waiting.swap(state.waitingBoxes);
  }
  // Boxes asked for on other threads and not shown yet will never be.
  for (auto& request : waiting) qt::Complete(*request, MessageBoxAnswer::No);
  for (auto& [id, tray] : state.trayIcons) delete tray;
  state.trayIcons.clear();
  state.timers.clear();  // children of the widget
  state.widget = nullptr;
  widget->hide();
  delete widget;
  return result;
}

void CDialog::EndDialog(int result) {
  const std::shared_ptr<NativeDialog> state = native_;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    if (!state->created || state->ended) return;
    state->ended = true;
    state->result = result;
  }
  auto quit = [state] {
    if (state->loop != nullptr) state->loop->exit(0);
  };
  if (qt::OnGuiThread()) {
    quit();
  } else {
    qt::PostToGuiThread(quit);
  }
}

bool CDialog::SetTimer(std::uintptr_t id, unsigned milliseconds) {
  return qt::RecordTimer(native_, id, true, milliseconds);
}

bool CDialog::KillTimer(std::uintptr_t id) { return qt::RecordTimer(native_, id, false, 0); }

void CDialog::SetIcon(Icon* icon, bool) {
  if (native_->widget == nullptr || icon == nullptr) return;
  // One icon serves both sizes; the window manager scales it.
  native_->widget->setWindowIcon(QIcon(QPixmap::fromImage(icon->picture)));
}

void CDialog::MakeLayered() {
  // The widget was made translucent when it was created: Qt needs that
  // before the native window exists.
}

void CDialog::MoveWindow(int x, int y, int width, int height, bool repaint) {
  qt::DialogWidget* widget = native_->widget;
  if (widget == nullptr) return;
  widget->setGeometry(x, y, width, height);
  if (repaint) widget->update();
}

void CDialog::SetTopmostAndShow(int x, int y, int width, int height) {
  qt::DialogWidget* widget = native_->widget;
  if (widget == nullptr) return;
  widget->setGeometry(x, y, width, height);
  widget->show();
  widget->raise();
}

void CDialog::ShowWindow(bool show) {
  if (native_->widget != nullptr) native_->widget->setVisible(show);
}

void CDialog::MinimizeWindow() {
  if (native_->widget != nullptr) native_->widget->showMinimized();
}

void CDialog::SetForegroundWindow() {
  if (native_->widget == nullptr) return;
  native_->widget->raise();
  native_->widget->activateWindow();
}

void CDialog::SetCursor(CursorShape shape) {
  if (native_->widget != nullptr) {
    native_->widget->setCursor(shape == CursorShape::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
}

bool CDialog::IsIconic() const { return native_->widget != nullptr && native_->widget->isMinimized(); }

bool CDialog::IsWindowVisible() const { return native_->widget != nullptr && native_->widget->isVisible(); }

Size CDialog::GetClientSize() const {
  if (native_->widget == nullptr) return {};
  return {native_->widget->width(), native_->widget->height()};
}

void CDialog::DrawIcon(int x, int y, Icon* icon) {
  if (native_->painter != nullptr && icon != nullptr) native_->painter->drawImage(x, y, icon->picture);
}

void CDialog::StartCaptionMove() {
  qt::DialogWidget* widget = native_->widget;
  if (widget == nullptr) return;
  QWindow* window = widget->windowHandle();
  if (window != nullptr && window->startSystemMove()) return;
  // Without a window manager that moves windows for us, follow the pointer
  // ourselves until the button is released.
  native_->movingByHand = true;
  native_->grabOffset = QCursor::pos() - widget->pos();
}

Rect CDialog::GetWindowRect() const {
  std::lock_guard<std::mutex> hold(native_->lock);
  return native_->rect;
}

void CDialog::UpdateLayeredWindow(const Frame& frame, std::uint8_t constantAlpha) {
  // The picture is shared, not copied: the frame is not drawn on any more.
  qt::PushPicture(*this, FramePicture(frame), constantAlpha);
}

MessageBoxAnswer CDialog::ShowOwnedMessageBox(std::u16string_view text, std::u16string_view caption,
                                               MessageBoxButtons buttons) {
  // Off-screen with no display behind it, nobody could ever answer: the box
  // says what it asked on standard error and takes its default at once.
  if (qt::IsHeadless()) return ShowMessageBox(caption, text, buttons);
  const std::shared_ptr<NativeDialog> state = native_;
  if (qt::OnGuiThread()) {
    if (state->widget == nullptr) return MessageBoxAnswer::No;
    return qt::RunMessageBox(state->widget, caption, text, buttons);
  }
  auto request = std::make_shared<qt::BoxRequest>();
  request->text = text;
  request->caption = caption;
  request->buttons = buttons;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    // A window that has ended can show nothing any more.
    if (!state->created || state->ended) return MessageBoxAnswer::No;
    state->waitingBoxes.push_back(request);
  }
  qt::PostToGuiThread([state, request] {
    {
      std::lock_guard<std::mutex> hold(request->lock);
      if (request->done) return;
    }
    // Shown from a timer of its own rather than inside the task queue, so the
    // queue keeps serving other tasks while the box waits for the user.
    QTimer::singleShot(0, state->widget, [state, request] {
      {
        std::lock_guard<std::mutex> hold(request->lock);
        if (request->done || state->widget == nullptr) return;
      }
      qt::Complete(*request, qt::RunMessageBox(state->widget, request->caption, request->text, request->buttons));
    });
  });
  MessageBoxAnswer answer = MessageBoxAnswer::No;
  {
    std::unique_lock<std::mutex> wait(request->lock);
    request->answered.wait(wait, [&] { return request->done; });
    answer = request->answer;
  }
  std::lock_guard<std::mutex> hold(state->lock);
  auto& waiting = state->waitingBoxes;
  waiting.erase(std::remove(waiting.begin(), waiting.end(), request), waiting.end());
  return answer;
}

}  // namespace platform
