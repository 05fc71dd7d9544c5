#include "tests/support/dialog_runner.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "platform/application.h"
#include "platform/qt/dialog_widget.h"
#include "tests/support/scratch_folder.h"

namespace tests_support {

namespace {

// Made on first use, ended by the environment's TearDown.
ScratchFolder* programScratch = nullptr;

class WindowEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // Before any thread exists: the program's temporary folder (port file,
    // instance lock) is private to this test program.
    setenv("TMPDIR", ProgramScratchFolder().c_str(), 1);
    // The desktop's URL opener: records the address it was given.
    const std::string bin = ProgramScratchFolder() + "/bin";
    mkdir(bin.c_str(), 0700);
    const std::string opener = bin + "/xdg-open";
    if (FILE* script = std::fopen(opener.c_str(), "w")) {
      std::fputs("#!/bin/sh\nprintf '%s' \"$1\" > \"$TMPDIR/opened-link.part\" && "
                 "mv \"$TMPDIR/opened-link.part\" \"$TMPDIR/opened-link\"\n",
                 script);
      std::fclose(script);
    }
    chmod(opener.c_str(), 0700);
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::StartUserInterface();
  }
  void TearDown() override {
    // Qt hands its font configuration back only when the application goes.
    delete QCoreApplication::instance();
    delete programScratch;
    programScratch = nullptr;
  }
};

const testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new WindowEnvironment);

}  // namespace

const std::string& ProgramScratchFolder() {
  if (programScratch == nullptr) programScratch = new ScratchFolder;
  return programScratch->path();
}

int RunModal(platform::CDialog& dialog, const std::function<void()>& body, int fallbackResult) {
  QTimer::singleShot(0, [&] {
    body();
    dialog.EndDialog(fallbackResult);
  });
  return dialog.DoModal();
}

void Pump(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return done();
    Pump(5);
  }
  return true;
}

QWidget* WidgetOf(const platform::CDialog& dialog) { return dialog.native()->widget; }

bool TimerRunning(const platform::CDialog& dialog, std::uintptr_t id, int* interval) {
  const auto& timers = dialog.native()->timers;
  const auto found = timers.find(id);
  if (found == timers.end() || found->second == nullptr || !found->second->isActive()) return false;
  if (interval != nullptr) *interval = found->second->interval();
  return true;
}

std::uint64_t FramesPushed(const platform::CDialog& dialog) {
  std::lock_guard<std::mutex> hold(dialog.native()->lock);
  return dialog.native()->pushedFrames;
}

int TrayIconCount(const platform::CDialog& dialog) { return static_cast<int>(dialog.native()->trayIcons.size()); }

void ClickTrayIcon(const platform::CDialog& dialog, int reason) {
  for (auto& [id, tray] : dialog.native()->trayIcons) {
    emit tray->activated(static_cast<QSystemTrayIcon::ActivationReason>(reason));
    return;
  }
}

bool MovingByHand(const platform::CDialog& dialog) { return dialog.native()->movingByHand; }

bool Ended(const platform::CDialog& dialog) {
  std::lock_guard<std::mutex> hold(dialog.native()->lock);
  return dialog.native()->ended;
}

void AnswerNextBox(int button, std::u16string* text, std::u16string* caption, std::function<void()> whileOpen,
                   int milliseconds) {
  auto* poll = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      if (started->elapsed() > milliseconds) poll->deleteLater();
      return;
    }
    poll->stop();
    if (whileOpen) whileOpen();
    if (text != nullptr) *text = box->text().toStdU16String();
    if (caption != nullptr) *caption = box->windowTitle().toStdU16String();
    if (QAbstractButton* choice = box->button(static_cast<QMessageBox::StandardButton>(button))) {
      choice->click();
    } else {
      ADD_FAILURE() << "the box has no such button";
      box->reject();
    }
    poll->deleteLater();
  });
  poll->start(10);
}

}  // namespace tests_support
