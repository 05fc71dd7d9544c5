#include "window_fakes.h"

#include <cstdlib>
#include <cstring>

#include "app/launch_sequence.h"
#include "bridge/bridge_shell.h"
#include "bridge/install_package.h"

namespace fakes {

ProgressCallback launchCallback = nullptr;
std::atomic<int> launchRuns{0};
std::function<void()> launchHook;
std::optional<std::string> shellOutput;
std::atomic<int> shellRuns{0};
std::u16string lastShellCommand;
std::function<void()> shellHook;

void ResetWindowFakes() {
  launchCallback = nullptr;
  launchRuns = 0;
  launchHook = nullptr;
  shellOutput = "package name=\"cn.tarvan.market\"";
  shellRuns = 0;
  lastShellCommand.clear();
  shellHook = nullptr;
}

}  // namespace fakes

void RunLaunchSequence(ProgressCallback progressCallback) {
  fakes::launchCallback = progressCallback;
  ++fakes::launchRuns;
  if (fakes::launchHook) fakes::launchHook();
}

char* RunBridgeShell(std::u16string_view command) {
  ++fakes::shellRuns;
  fakes::lastShellCommand = command;
  if (fakes::shellHook) fakes::shellHook();
  if (!fakes::shellOutput) return nullptr;
  char* block = static_cast<char*>(std::malloc(fakes::shellOutput->size() + 1));
  std::memcpy(block, fakes::shellOutput->c_str(), fakes::shellOutput->size() + 1);
  return block;
}

int InstallPackage(std::u16string_view) { return -1; }
