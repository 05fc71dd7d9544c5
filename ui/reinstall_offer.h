// The way out of a package that the phone keeps out because the app is on
// it already, signed by someone else or in a newer version: once the queue
// is finished, the window asks whether to uninstall that app and install
// the package again; the user's data of that app goes with it.
#pragma once

#include <string>

#include "control/install_queue.h"

constexpr char16_t kReinstallQuestion[] = u"卸载手机上的旧版本后重新安装？手机上该应用的数据将被清除。";
constexpr char16_t kReinstallCaption[] = u"Tarvan";

// The question for one entry: its file name and why it failed, then
// kReinstallQuestion.
std::u16string ReinstallQuestionFor(const FailedInstall& failed);
