// Message boxes: shown by Qt with the caption, the text, no icon and Chinese
// buttons, from the application's thread or from another one; without a
// display, written to standard error and answered at once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/message_box.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::MessageBoxAnswer;
using platform::MessageBoxButtons;
using tests_support::EnvironmentOverride;

struct Seen {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::Information;
  QStringList buttons;
  QString defaultButton;
  QStringList buttonTexts;  // with their mnemonics
};

// A button's text without its keyboard mnemonic: "是(&Y)" is "是".
QString Plain(QString text) {
  return text.remove(QRegularExpression(QStringLiteral("\\(&.\\)"))).remove(QLatin1Char('&'));
}

// Once the box is up, notes what it shows and presses the button whose text
// is `press`.
void AnswerNextBox(Seen& seen, const QString& press) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, &seen, press] {
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* b = qobject_cast<QMessageBox*>(w); b != nullptr && b->isVisible()) box = b;
    }
    if (box == nullptr) return;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* b : box->buttons()) {
      seen.buttons << Plain(b->text());
      seen.buttonTexts << b->text();
    }
    if (box->defaultButton() != nullptr) seen.defaultButton = Plain(box->defaultButton()->text());
    for (QAbstractButton* b : box->buttons()) {
      if (Plain(b->text()) == press) b->click();
    }
    timer->deleteLater();
  });
  timer->start(20);
}

// The window makes the application object before any box is shown; the
// boxes use it.
class MessageBoxTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  static void TearDownTestSuite() { application_.reset(); }

 private:
  static inline int argc_ = 1;
  static inline char name_[] = "platform_message_box_test";
  static inline char* argv_[] = {name_, nullptr};
  static inline std::unique_ptr<QApplication> application_;
};

TEST_F(MessageBoxTest, AYesNoQuestionShowsCaptionTextNoIconAndChineseButtons) {
  Seen seen;
  AnswerNextBox(seen, QStringLiteral("是"));
  EXPECT_EQ(platform::ShowMessageBox(u"Tarvan", u"安装吗？", MessageBoxButtons::YesNo), MessageBoxAnswer::Yes);
  EXPECT_EQ(seen.caption, QStringLiteral("Tarvan"));
  EXPECT_EQ(seen.text, QStringLiteral("安装吗？"));
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  seen.buttons.sort();
  EXPECT_EQ(seen.buttons, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));

  AnswerNextBox(seen, QStringLiteral("否"));
  EXPECT_EQ(platform::ShowMessageBox(u"Tarvan", u"安装吗？", MessageBoxButtons::YesNo), MessageBoxAnswer::No);
}

// A question whose Yes cannot be undone: No is the default (Enter answers
// it), and Yes keeps its Y key.
TEST_F(MessageBoxTest, AQuestionWithNoAsDefaultKeepsYesOnItsKey) {
  Seen seen;
  AnswerNextBox(seen, QStringLiteral("是"));
  EXPECT_EQ(platform::ShowMessageBox(u"Tarvan", u"卸载吗？", MessageBoxButtons::YesNoDefaultNo), MessageBoxAnswer::Yes);
  EXPECT_EQ(seen.defaultButton, QStringLiteral("否"));
  EXPECT_TRUE(seen.buttonTexts.filter(QStringLiteral("&Y")).size() == 1) << seen.buttonTexts.join(u' ').toStdString();
}

TEST_F(MessageBoxTest, ABoxAskedForOnAnotherThreadIsShownOnTheApplicationsThread) {
  Seen seen;
  std::atomic<int> answer{-1};
  AnswerNextBox(seen, QStringLiteral("是"));
  std::thread asker([&] {
    answer = static_cast<int>(platform::ShowMessageBox(u"Tarvan", u"二", MessageBoxButtons::YesNo));
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  asker.join();
  EXPECT_EQ(answer.load(), static_cast<int>(MessageBoxAnswer::Yes));
  EXPECT_EQ(seen.text, QStringLiteral("二"));
}

}  // namespace
