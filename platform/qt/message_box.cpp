// Message boxes over Qt 6 widgets. Without a display (see qt::IsHeadless) a
// box cannot be seen and goes to standard error instead.
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "platform/qt/qt_application.h"
#include "platform/qt/qt_message_box.h"

namespace platform {

namespace qt {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

MessageBoxAnswer RunMessageBox(QWidget* owner, std::u16string_view caption, std::u16string_view text,
                               MessageBoxButtons buttons) {
  const bool yesNo = IsQuestion(buttons);
  QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text),
                  yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, owner);
  if (buttons == MessageBoxButtons::YesNoDefaultNo) box.setDefaultButton(QMessageBox::No);
  // The only owner is the always-on-top window: its box must stay above it.
  if (owner != nullptr) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  const int answer = box.exec();
  if (!yesNo) return MessageBoxAnswer::Ok;
  return answer == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

}  // namespace qt

MessageBoxAnswer ShowMessageBox(std::u16string_view caption, std::u16string_view text, MessageBoxButtons buttons) {
  if (qt::IsHeadless()) return WriteMessageBoxToStandardError(caption, text, buttons);
  // The program may show a box before any window exists.
  QApplication* application = qt::EnsureApplication();
  if (application == nullptr || qt::IsHeadless()) return WriteMessageBoxToStandardError(caption, text, buttons);
  if (QThread::currentThread() == application->thread()) return qt::RunMessageBox(nullptr, caption, text, buttons);
  // Widgets live on the application's thread. A box asked for on another
  // thread (the market offer runs on the worker) is shown there, and this
  // thread waits for the answer; that thread must be running its event loop.
  MessageBoxAnswer answer = IsQuestion(buttons) ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
  QMetaObject::invokeMethod(
      application, [&] { answer = qt::RunMessageBox(nullptr, caption, text, buttons); }, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace platform
