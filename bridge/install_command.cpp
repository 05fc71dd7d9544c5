#include "bridge/install_command.h"

#include <string>

#include "base/write_log.h"
#include "bridge/bridge_tool.h"

namespace {

// Android 8-9 and Android 10 and later, respectively.
constexpr std::string_view kForwardLockRefusals[] = {
    "New installs into ASEC containers no longer supported",
    "Unknown option -l",
};

bool RunInstall(std::u16string_view copyPath, bool forwardLock, unsigned timeLimit, std::string& output) {
  if (!RunBridgeTool(InstallArguments(copyPath, forwardLock), InstallCommandLine(copyPath, forwardLock),
                     kInstallOutputBytes, timeLimit, output)) {
    return false;
  }
  // WriteLog cuts a record that would not fit; a NUL in the output ends the text.
  WriteLog("%s", output.c_str());
  return true;
}

}  // namespace

int JudgeInstallOutput(std::string_view output) {
  if (output.find(kErrorMarker) != std::string_view::npos) return -1;
  return output.find(kSuccessMarker) != std::string_view::npos ? 1 : 0;
}

bool RefusesForwardLock(std::string_view output) {
  for (const std::string_view refusal : kForwardLockRefusals) {
    if (output.find(refusal) != std::string_view::npos) return true;
  }
  return false;
}

int RunInstallCommand(std::u16string_view copyPath, unsigned timeLimit) {
  std::string output;
  if (!RunInstall(copyPath, true, timeLimit, output)) return -1;
  if (RefusesForwardLock(output) && !RunInstall(copyPath, false, timeLimit, output)) return -1;
  return JudgeInstallOutput(output);
}
