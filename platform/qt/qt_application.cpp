#include "platform/qt/qt_application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>
#include <mutex>

namespace platform::qt {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool headless = false;
std::once_flag decided;

void Decide() {
  std::call_once(decided, [] {
    headless = !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM");
    // Qt aborts when it finds no display; off-screen it runs all the same.
    if (headless) qputenv("QT_QPA_PLATFORM", "offscreen");
  });
}

}  // namespace

bool IsHeadless() {
  Decide();
  return headless;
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
