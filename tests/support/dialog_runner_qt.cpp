// The dialog runner on Qt's offscreen platform: Qt events sent straight to
// the dialog's widget, boxes found as the active modal widget.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "platform/application.h"
#include "platform/qt/dialog_widget.h"
#include "platform/qt/native_dialog.h"
#include "tests/support/dialog_runner.h"
#include "tests/support/scratch_folder.h"

namespace tests_support {

namespace {

// Made on first use, ended by the environment's TearDown.
ScratchFolder* programScratch = nullptr;

// Registered globally, so SetUp runs before the first test and TearDown after the last.
class WindowEnvironment : public testing::Environment {
 public:
  // The variables are set before StartUserInterface, so Qt and whatever it starts see the scratch
  // TMPDIR, the extended PATH and the platform.
  void SetUp() override {
    // Before any thread exists: the program's temporary folder (port file,
    // instance lock) is private to this test program.
    setenv("TMPDIR", ProgramScratchFolder().c_str(), 1);
    // The desktop's URL opener: records the address it was given.
    const std::string bin = ProgramScratchFolder() + "/bin";
    mkdir(bin.c_str(), 0700);
    const std::string opener = bin + "/xdg-open";
    // The script writes to a .part file and then renames it, so a test polling for opened-link
    // never reads a half-written address.
    if (FILE* script = std::fopen(opener.c_str(), "w")) {
      std::fputs(
          "#!/bin/sh\nprintf '%s' \"$1\" > \"$TMPDIR/opened-link.part\" && "
          "mv \"$TMPDIR/opened-link.part\" \"$TMPDIR/opened-link\"\n",
          script);
      std::fclose(script);
    }
    // Makes the script executable so it can run as a command.
    chmod(opener.c_str(), 0700);
    const char* path = std::getenv("PATH");
    // Putting bin first makes this xdg-open the one found. If PATH is unset, /usr/bin:/bin is used
    // after it.
    setenv("PATH", (bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    // The last argument 0 keeps a QT_QPA_PLATFORM that is already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::StartUserInterface();
  }
  void TearDown() override {
    // Qt hands its font configuration back only when the application goes.
    delete QCoreApplication::instance();
    // Deleting the ScratchFolder removes the folder. The pointer is cleared so that a later
    // ProgramScratchFolder call makes a new one.
    delete programScratch;
    programScratch = nullptr;
  }
};

const testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new WindowEnvironment);

QWidget* WidgetOf(const platform::CDialog& dialog) { return dialog.native()->widget; }

// Both positions of the event get the same point. sendEvent delivers it at once, bypassing the
// event queue.
void SendMouse(const platform::CDialog& dialog, QEvent::Type type, int x, int y, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(x, y), QPointF(x, y), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(WidgetOf(dialog), &event);
}

// Any answer other than Yes or No presses Ok.
QMessageBox::StandardButton ButtonFor(platform::MessageBoxAnswer press) {
  switch (press) {
    case platform::MessageBoxAnswer::Yes: return QMessageBox::Yes;
    case platform::MessageBoxAnswer::No: return QMessageBox::No;
    default: return QMessageBox::Ok;
  }
}

}  // namespace

const std::string& ProgramScratchFolder() {
  if (programScratch == nullptr) programScratch = new ScratchFolder;
  return programScratch->path();
}

// The zero-delay timer fires only once DoModal's loop runs, so `body` runs inside the modal loop.
// The EndDialog after it is the fallback for a dialog that `body` left open.
int RunModal(platform::CDialog& dialog, const std::function<void()>& body, int fallbackResult) {
  QTimer::singleShot(0, [&] {
    body();
    dialog.EndDialog(fallbackResult);
  });
  return dialog.DoModal();
}

// A nested event loop that quits itself after `milliseconds`, handling queued events and timers
// meanwhile.
void Pump(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Pumps 5 ms between checks. After the deadline, `done` is asked once more, so a success that came
// during the last pump still counts.
bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return done();
    Pump(5);
  }
  return true;
}

void PressKey(const platform::CDialog& dialog, Key key) {
  // Key::Other becomes the letter A, an ordinary key.
  const int code = key == Key::Return        ? Qt::Key_Return
                   : key == Key::KeypadEnter ? Qt::Key_Enter
                   : key == Key::Escape      ? Qt::Key_Escape
                                             : Qt::Key_A;
  // Keypad Enter is Key_Enter carrying KeypadModifier, as Qt reports it.
  QKeyEvent press(QEvent::KeyPress, code, key == Key::KeypadEnter ? Qt::KeypadModifier : Qt::NoModifier);
  QApplication::sendEvent(WidgetOf(dialog), &press);
}

void PressLeftButton(const platform::CDialog& dialog, int x, int y) {
  SendMouse(dialog, QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
}

void ReleaseLeftButton(const platform::CDialog& dialog, int x, int y) {
  SendMouse(dialog, QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
}

void MovePointer(const platform::CDialog& dialog, int x, int y) {
  SendMouse(dialog, QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton);
}

void ClickTrayIcon(const platform::CDialog& dialog, TrayClick click) {
  const QSystemTrayIcon::ActivationReason reason = click == TrayClick::Left    ? QSystemTrayIcon::Trigger
                                                   : click == TrayClick::Right ? QSystemTrayIcon::Context
                                                                               : QSystemTrayIcon::DoubleClick;
  // Only the first icon in the map's order is activated; with no icons, nothing happens.
  for (auto& [id, tray] : dialog.native()->trayIcons) {
    emit tray->activated(reason);
    return;
  }
}

void CloseWindow(const platform::CDialog& dialog) { WidgetOf(dialog)->close(); }

void RestoreFromTaskBar(const platform::CDialog& dialog) { WidgetOf(dialog)->showNormal(); }

void AnswerNextBox(platform::MessageBoxAnswer press, std::u16string* text, std::u16string* caption,
                   std::function<void()> whileOpen, int milliseconds) {
  // The poll lives on the heap and frees itself with deleteLater, either after answering or after
  // the wait has passed. It only fires while some event loop runs on this thread, such as the
  // box's own.
  auto* poll = new QTimer;
  // Shared, because the lambda is captured by value and copied.
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  const QMessageBox::StandardButton button = ButtonFor(press);
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      // With no box in time, the poll just goes away without reporting a failure itself.
      if (started->elapsed() > milliseconds) poll->deleteLater();
      return;
    }
    // Stopped before `whileOpen`, which may pump events, so this handler cannot fire again for the
    // same box.
    poll->stop();
    if (whileOpen) whileOpen();
    if (text != nullptr) *text = box->text().toStdU16String();
    if (caption != nullptr) *caption = box->windowTitle().toStdU16String();
    // button() gives null when the box lacks that standard button. Rejecting the box then still
    // closes it, so the code waiting for it returns.
    if (QAbstractButton* choice = box->button(button)) {
      choice->click();
    } else {
      ADD_FAILURE() << "the box has no such button";
      box->reject();
    }
    poll->deleteLater();
  });
  poll->start(10);
}

bool BoxOpen() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }

// Any modal widget counts here, not only a QMessageBox, if its parent is the dialog's widget.
bool OpenBoxOwnedBy(const platform::CDialog& dialog) {
  QWidget* box = QApplication::activeModalWidget();
  return box != nullptr && box->parentWidget() == WidgetOf(dialog);
}

bool TimerRunning(const platform::CDialog& dialog, std::uintptr_t id, int* interval) {
  const auto& timers = dialog.native()->timers;
  const auto found = timers.find(id);
  // A missing, null or stopped timer counts as not running. `interval` is written only for a
  // running one.
  if (found == timers.end() || found->second == nullptr || !found->second->isActive()) return false;
  if (interval != nullptr) *interval = found->second->interval();
  return true;
}

std::uint64_t FramesPushed(const platform::CDialog& dialog) {
  // The count is read under the core's lock, the same lock the core's other fields are read under.
  std::lock_guard<std::mutex> hold(dialog.core()->lock);
  return dialog.core()->pushedFrames;
}

int TrayIconCount(const platform::CDialog& dialog) { return static_cast<int>(dialog.native()->trayIcons.size()); }

// Off-screen there is no window manager to move the window: the platform
// layer follows the pointer itself from the press on.
bool CaptionMoveStarted(const platform::CDialog& dialog) { return dialog.native()->movingByHand; }
bool CaptionMoveRunning(const platform::CDialog& dialog) { return dialog.native()->movingByHand; }

bool Ended(const platform::CDialog& dialog) { return dialog.core()->Ended(); }

bool FramelessAndTopmost(const platform::CDialog& dialog) {
  // With no widget, this gives false. Both hints must be set.
  const QWidget* widget = WidgetOf(dialog);
  return widget != nullptr && (widget->windowFlags() & Qt::WindowStaysOnTopHint) &&
         (widget->windowFlags() & Qt::FramelessWindowHint);
}

platform::CursorShape CursorShapeOf(const platform::CDialog& dialog) {
  // Any shape other than the pointing hand is reported as Arrow.
  return WidgetOf(dialog)->cursor().shape() == Qt::PointingHandCursor ? platform::CursorShape::Hand
                                                                      : platform::CursorShape::Arrow;
}

platform::Size ShownPictureSize(const platform::CDialog& dialog) {
  // The widget is taken to be a DialogWidget. With none, the size is empty.
  const auto* widget = static_cast<const platform::qt::DialogWidget*>(WidgetOf(dialog));
  if (widget == nullptr) return {};
  return {widget->picture().width(), widget->picture().height()};
}

std::uint32_t ShownPixel(const platform::CDialog& dialog, int x, int y) {
  const auto* widget = static_cast<const platform::qt::DialogWidget*>(WidgetOf(dialog));
  // pixel() returns the picture's ARGB value at (x, y).
  return widget->picture().pixel(x, y);
}

int ShownConstantAlpha(const platform::CDialog& dialog) {
  return static_cast<const platform::qt::DialogWidget*>(WidgetOf(dialog))->constantAlpha();
}

}  // namespace tests_support
