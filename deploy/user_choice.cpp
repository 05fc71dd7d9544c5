/*
 * Reports whether the desktop's recorded choice for packages names another program, logging that
 * choice; an unreadable choice counts as none.
 */
#include "deploy/user_choice.h"

#include <string>

#include "base/write_log.h"
#include "deploy/association.h"
#include "platform/text.h"

bool AnotherProgramChosenByUser() {
  std::u16string chosen;
  if (!platform::ReadUserChosenFileType(kPackageFileType, chosen)) return false;
  // A choice naming our own type, in any ASCII case, means ours.
  if (platform::EqualsIgnoreAsciiCase(chosen, kPackageFileType.fileType)) return false;
  WriteLog("self-install: the user chose %s to open packages", platform::ToUtf8(chosen).c_str());
  return true;
}
