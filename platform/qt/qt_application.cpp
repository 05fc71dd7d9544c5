#include "platform/qt/qt_application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::qt {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool headless = false;
bool mayFallBack = false;
std::once_flag decided;

void Decide() {
  std::call_once(decided, [] {
    // A platform named by whoever started the program is theirs to answer
    // for (the tests answer their boxes in-process, off-screen).
    if (IsSet("QT_QPA_PLATFORM")) return;
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
      // Qt aborts when it finds no display; off-screen it runs all the same.
      headless = true;
      qputenv("QT_QPA_PLATFORM", "offscreen");
      return;
    }
    // A display that is named but cannot be reached (a stale DISPLAY in a
    // remote shell, a server that has gone) aborted Qt too: try the session's
    // own platform first, and fall back to drawing off-screen.
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool wayland =
        IsSet("WAYLAND_DISPLAY") && (!IsSet("DISPLAY") || (session != nullptr && std::strcmp(session, "wayland") == 0));
    qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb;offscreen" : "xcb;wayland;offscreen");
    mayFallBack = true;
  });
}

}  // namespace

bool IsHeadless() {
  Decide();
  if (headless) return true;
  // Only Qt knows whether the named display answered, once it has started.
  return mayFallBack && QCoreApplication::instance() != nullptr &&
         QGuiApplication::platformName() == QLatin1String("offscreen");
}

QApplication* EnsureApplication() {
  Decide();
  if (QCoreApplication::instance() == nullptr) {
    // Qt sees only the program's name: the real arguments are paths that it
    // must not take for options of its own.
    static int argc = 1;
    static char name[] = "tarvan";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  QCoreApplication* application = QCoreApplication::instance();
  // Every text of the program is Chinese; so are the standard buttons. Once
  // per application object, whoever made it.
  const QString translatorName = QStringLiteral("tarvan-qtbase-zh_CN");
  if (application->findChild<QTranslator*>(translatorName, Qt::FindDirectChildrenOnly) == nullptr) {
    auto* translator = new QTranslator(application);
    translator->setObjectName(translatorName);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator);
    }
  }
  return qobject_cast<QApplication*>(application);
}

}  // namespace platform::qt
