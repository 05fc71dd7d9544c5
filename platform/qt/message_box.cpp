// Message boxes over Qt 6 widgets.
//
// Without a display (see qt::IsHeadless) a box cannot be seen: it then writes
// "caption: text" to standard error and answers as if closed at once (Ok, or
// No for a yes/no question), so a headless run neither hangs nor aborts.
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <cstdio>
#include <string>

#include "platform/qt/qt_application.h"
#include "platform/text.h"

namespace platform {

namespace {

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

MessageBoxAnswer RunBox(const QString& caption, const QString& text, MessageBoxButtons buttons) {
  QMessageBox box(QMessageBox::NoIcon, caption, text,
                  buttons == MessageBoxButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
  const int answer = box.exec();
  if (buttons == MessageBoxButtons::Ok) return MessageBoxAnswer::Ok;
  return answer == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

}  // namespace

MessageBoxAnswer ShowMessageBox(std::u16string_view caption, std::u16string_view text, MessageBoxButtons buttons) {
  if (qt::IsHeadless()) return WriteToStandardError(caption, text, buttons);
  // The program may show a box before any window exists.
  QApplication* application = qt::EnsureApplication();
  if (application == nullptr || qt::IsHeadless()) return WriteToStandardError(caption, text, buttons);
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
