// Message boxes over Qt 6 widgets.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, and no
// QT_QPA_PLATFORM chosen) a box cannot be shown: it then writes
// "caption: text" to standard error and answers as if closed at once (Ok, or
// No for a yes/no question), so a headless run neither hangs nor aborts.
#include "platform/message_box.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace platform {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool DisplayAvailable() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM"); }

MessageBoxAnswer Unanswered(MessageBoxButtons buttons) {
  return buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
}

MessageBoxAnswer WriteToStandardError(std::u16string_view caption, std::u16string_view text,
                                      MessageBoxButtons buttons) {
  const std::string line = ToUtf8(caption) + ": " + ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return Unanswered(buttons);
}

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The program may show a box before any window exists: the application
// object is made on first use and lives until the process ends.
QApplication* Application() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "tarvan";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// All text is Chinese, so the standard buttons are too (是 / 否 / 确定).
// Once per application object, whoever made it.
void LoadChineseButtonTexts() {
  const QString name = QStringLiteral("tarvan-qtbase-zh_CN");
  QCoreApplication* application = QCoreApplication::instance();
  if (application->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly) != nullptr) return;
  auto* translator = new QTranslator(application);
  translator->setObjectName(name);
  if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  }
}

MessageBoxAnswer RunBox(const QString& caption, const QString& text, MessageBoxButtons buttons) {
  LoadChineseButtonTexts();
  QMessageBox box(QMessageBox::NoIcon, caption, text,
                  buttons == MessageBoxButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
  const int answer = box.exec();
  if (buttons == MessageBoxButtons::Ok) return MessageBoxAnswer::Ok;
  return answer == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

}  // namespace

MessageBoxAnswer ShowMessageBox(std::u16string_view caption, std::u16string_view text, MessageBoxButtons buttons) {
  if (!DisplayAvailable()) return WriteToStandardError(caption, text, buttons);
  QApplication* application = Application();
  if (application == nullptr) return WriteToStandardError(caption, text, buttons);
  const QString qCaption = ToQString(caption);
  const QString qText = ToQString(text);
  if (QThread::currentThread() == application->thread()) return RunBox(qCaption, qText, buttons);
  // Widgets live on the application's thread. A box asked for on another
  // thread (the market offer runs on the worker) is shown there, and this
  // thread waits for the answer; that thread must be running its event loop.
  MessageBoxAnswer answer = Unanswered(buttons);
  QMetaObject::invokeMethod(
      application, [&] { answer = RunBox(qCaption, qText, buttons); }, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace platform
