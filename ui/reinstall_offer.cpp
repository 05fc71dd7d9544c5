#include "ui/reinstall_offer.h"

#include <mutex>
#include <string>
#include <vector>

#include "base/write_log.h"
#include "bridge/android_manifest.h"
#include "bridge/uninstall_app.h"
#include "control/handoff_channel.h"
#include "platform/text.h"
#include "ui/tarvan_dlg.h"

std::u16string ReinstallQuestionFor(const FailedInstall& failed) {
  return failed.fileName + u"：" + failed.outcome.sentence + u"\n\n" + kReinstallQuestion;
}

bool CTarvanDlg::RunReinstallOffers() {
  if (installQueue.processedCount <= reinstallAskedUpTo) return false;
  std::vector<FailedInstall> offers;
  for (FailedInstall& failed : FailedInstalls()) {
    // An address's download is gone by now; its name is read from the file.
    if (failed.index < reinstallAskedUpTo || !failed.outcome.MayReinstall() || failed.path.starts_with(u"http://")) {
      continue;
    }
    offers.push_back(std::move(failed));
  }
  reinstallAskedUpTo = installQueue.processedCount;
  bool queued = false;
  for (const FailedInstall& failed : offers) {
    // No is the default: Yes throws away the app's data on the phone.
    if (ShowOwnedMessageBox(ReinstallQuestionFor(failed), kReinstallCaption,
                            platform::MessageBoxButtons::YesNoDefaultNo) != platform::MessageBoxAnswer::Yes) {
      continue;
    }
    std::string name;
    if (!ReadPackageName(failed.path, name)) {
      WriteLog("reinstall: no package name in %s", platform::ToUtf8(failed.path).c_str());
      continue;
    }
    if (!UninstallApp(name)) {
      WriteLog("reinstall: %s could not be uninstalled", name.c_str());
      continue;
    }
    // Queued again like any later launch, so the window shows its install.
    queued = SendHandoffToRunningInstance(failed.path) || queued;
  }
  return queued;
}
