// The application object and the start of the user interface over Qt.
#include <QApplication>

#include "platform/application.h"
#include "platform/graphics_startup.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/qt/gui_thread.h"
#include "platform/qt/qt_application.h"
#include "platform/text.h"

namespace platform {

void StartUserInterface() {
  qt::EnsureApplication();
  static bool started = false;
  if (started) return;
  started = true;
  // The toolkit would quit whenever the last visible window closes (a
  // message box while the window waits in the notification area); the
  // dialogs decide instead.
  QApplication::setQuitOnLastWindowClosed(false);
  qt::StartGuiThread();
}

bool StartGraphics(std::uintptr_t& token) {
  // Qt draws as soon as the application object exists.
  StartUserInterface();
  token = 1;
  return true;
}

void StopGraphics(std::uintptr_t) {}

void RunApplicationObject(CWinApp& app) {
  // Started by the application (StartGraphics) or by a box, when needed: a
  // launch that hands over to the running instance never starts it.
  if (app.InitInstance()) {
    StartUserInterface();
    QApplication::exec();
  }
  const int code = app.ExitInstance();
  // The queue's threads still run and are never joined: end here, before
  // static objects they use could be destroyed under them.
  EndProcess(code);
}

}  // namespace platform
