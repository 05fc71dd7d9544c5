/*
 * Records what the window passes to the launch sequence and to the device shell, and answers shell
 * commands from strings each test sets. A test calls ResetWindowFakes first, then sets hooks or
 * outputs, runs the window and reads back the counters and the last command. The hooks run inside
 * RunLaunchSequence and RunBridgeShell, on whatever thread called them.
 */
#include "window_fakes.h"

#include <cstdlib>
#include <cstring>

#include "app/launch_sequence.h"
#include "bridge/bridge_shell.h"
#include "bridge/install_package.h"

namespace fakes {

ProgressCallback launchCallback = nullptr;
IconLoader launchIconLoader = nullptr;
std::atomic<int> launchRuns{0};
std::function<void()> launchHook;
std::optional<std::string> shellOutput;
std::optional<std::string> packageManagerOutput;
std::atomic<int> shellRuns{0};
std::u16string lastShellCommand;
std::function<void()> shellHook;

void ResetWindowFakes() {
  launchCallback = nullptr;
  launchIconLoader = nullptr;
  launchRuns = 0;
  launchHook = nullptr;
  // The default answer contains the market package name, so a case that sets no output of its own
  // expects no market offer.
  shellOutput = "package name=\"cn.tarvan.market\"";
  packageManagerOutput = "";
  shellRuns = 0;
  lastShellCommand.clear();
  shellHook = nullptr;
}

}  // namespace fakes

// The window's tests run the dialog with no launch to decide: the
// application's early decision does nothing here.
void DecideLaunch() {}

void RunLaunchSequence(ProgressCallback progressCallback, IconLoader iconLoader) {
  fakes::launchCallback = progressCallback;
  fakes::launchIconLoader = iconLoader;
  ++fakes::launchRuns;
  if (fakes::launchHook) fakes::launchHook();
}

char* RunBridgeShell(std::u16string_view command) {
  ++fakes::shellRuns;
  fakes::lastShellCommand = command;
  if (fakes::shellHook) fakes::shellHook();
  // Commands beginning with "pm " get the package manager's answer. Any other command gets
  // shellOutput, such as the cat of the package list.
  const std::optional<std::string>& output =
      command.starts_with(u"pm ") ? fakes::packageManagerOutput : fakes::shellOutput;
  // nullopt yields null, which the caller sees as a tool that did not run.
  if (!output) return nullptr;
  // The copy is malloc'd and holds size()+1 bytes, so the caller gets the terminator with the
  // text.
  char* block = static_cast<char*>(std::malloc(output->size() + 1));
  std::memcpy(block, output->c_str(), output->size() + 1);
  return block;
}

int InstallPackage(std::u16string_view) { return -1; }
InstallOutcome InstallPackageOutcome(std::u16string_view) { return InstallOutcome{}; }
