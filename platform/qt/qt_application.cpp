#include "platform/qt/qt_application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "platform/qt/x_display_probe.h"

namespace platform::qt {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// How long the X server may take to answer a new connection. A local
// server answers within milliseconds, one behind an SSH tunnel within a
// round trip or two, and an X server that a Wayland desktop starts on the
// first connection within about a second.
constexpr unsigned kDisplayAnswerLimit = 5000;

bool headless = false;
bool mayFallBack = false;
std::once_flag decided;

// With no session bus named, the D-Bus library Qt uses looks for the user's
// bus ($XDG_RUNTIME_DIR/bus) and, failing that, starts one itself: it forks
// this process, whose other threads may hold locks that the child then
// waits on (a window hung so, in a session without a bus). Where no bus is
// named or found, Qt is left none to start.
void KeepDBusFromStartingABus() {
  if (IsSet("DBUS_SESSION_BUS_ADDRESS")) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat bus {};
  if (runtime != nullptr && runtime[0] == '/' && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 &&
      S_ISSOCK(bus.st_mode)) {
    return;
  }
  // Understood by libdbus as no bus at all (an address it cannot use), and
  // by GLib, should a theme plug-in bring it, as D-Bus turned off.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

void Decide() {
  std::call_once(decided, [] {
    KeepDBusFromStartingABus();
    // A platform named by whoever started the program is theirs to answer
    // for (the tests answer their boxes in-process, off-screen).
    if (IsSet("QT_QPA_PLATFORM")) return;
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
      // Qt aborts when it finds no display; off-screen it runs all the same.
      headless = true;
      qputenv("QT_QPA_PLATFORM", "offscreen");
      return;
    }
    // Qt waits for the X server's first answer for as long as it takes; a
    // server that accepts and never answers (a dead SSH tunnel, a hung
    // server) is left out, as one that cannot be reached would be.
    if (IsSet("DISPLAY") && ProbeXDisplay(std::getenv("DISPLAY"), kDisplayAnswerLimit) == XDisplayAnswer::Silent) {
      if (IsSet("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "Tarvan：X 显示服务器 %s 在 %u 秒内没有应答，改用 Wayland。\n", std::getenv("DISPLAY"),
                     kDisplayAnswerLimit / 1000);
        qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
        mayFallBack = true;
      } else {
        std::fprintf(stderr, "Tarvan：显示服务器 %s 在 %u 秒内没有应答，本次不显示窗口，安装照常进行。\n",
                     std::getenv("DISPLAY"), kDisplayAnswerLimit / 1000);
        headless = true;
        qputenv("QT_QPA_PLATFORM", "offscreen");
      }
      std::fflush(stderr);
      return;
    }
    // A Wayland window is placed by the compositor and cannot be kept above
    // the others, so where an X server runs too (XWayland in a GNOME or KDE
    // session) the window goes there. A display that is named but cannot be
    // reached (a stale DISPLAY in a remote shell, a server that has gone)
    // aborted Qt too: the other platform is tried next, then off-screen.
    const bool waylandOnly = IsSet("WAYLAND_DISPLAY") && !IsSet("DISPLAY");
    qputenv("QT_QPA_PLATFORM", waylandOnly ? "wayland;offscreen" : "xcb;wayland;offscreen");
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
