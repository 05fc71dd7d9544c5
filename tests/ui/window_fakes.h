// Stand-ins for what the window reaches in other subsystems: the launch
// sequence, the device's shell command and the install (never reached here).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "control/install_queue.h"

namespace fakes {

// What RunLaunchSequence received, and what it does when called.
extern ProgressCallback launchCallback;
extern IconLoader launchIconLoader;
extern std::atomic<int> launchRuns;
extern std::function<void()> launchHook;

// RunBridgeShell's answer: nullopt gives null (the tool did not run).
extern std::optional<std::string> shellOutput;
// The package manager's answer to the market query, when asked.
extern std::optional<std::string> packageManagerOutput;
extern std::atomic<int> shellRuns;
extern std::u16string lastShellCommand;
// Called inside RunBridgeShell, on the caller's thread.
extern std::function<void()> shellHook;

void ResetWindowFakes();

}  // namespace fakes
