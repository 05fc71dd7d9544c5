/*
 * Builds the report as the heading followed by one newline-prefixed line per failed package, its
 * file name and sentence, then writes it as UTF-8 to standard error before showing the same text
 * in a box.
 */
#include "app/failure_report.h"

#include <cstdio>

#include "platform/message_box.h"
#include "platform/text.h"

std::u16string FailureReportText(const std::vector<FailedInstall>& failed) {
  if (failed.empty()) return {};
  std::u16string text = kFailureReportHeading;
  for (const FailedInstall& entry : failed) text += u"\n" + entry.fileName + u"：" + entry.outcome.sentence;
  return text;
}

void ReportFailedInstalls() {
  const std::u16string text = FailureReportText(FailedInstalls());
  if (text.empty()) return;
  const std::string line = platform::ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  platform::ShowMessageBox(kFailureReportCaption, text, platform::MessageBoxButtons::Ok);
}
