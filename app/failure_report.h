// After the window has closed: the packages that were not installed, each
// by its file name with the sentence that says why and what to do, in one
// box and on standard error, where a user who started the program from a
// terminal reads it. Nothing at all when every install succeeded.
#pragma once

#include <string>
#include <vector>

#include "control/install_queue.h"

constexpr char16_t kFailureReportCaption[] = u"Tarvan";
constexpr char16_t kFailureReportHeading[] = u"以下安装包没有装上：";

// The report's text: the heading, then one line per package; empty when
// the list is.
std::u16string FailureReportText(const std::vector<FailedInstall>& failed);

// Writes the report to standard error and shows it in a box (caption
// "Tarvan", OK); does nothing when nothing failed.
void ReportFailedInstalls();
