// The tool's install command for a package copy, and how its output is judged.
#pragma once

#include <string_view>

// 1 "Success" without "error:", -1 "error:", 0 neither.
int JudgeInstallOutput(std::string_view output);

// True when the device refused the forward-lock option itself (Android 8 and
// later), not the package.
bool RefusesForwardLock(std::string_view output);

// Installs the copy with " install -r -l " and judges the output; when the
// device refuses the forward-lock option, installs once more without it.
// -1 when the tool cannot be started. Each run's output is logged.
int RunInstallCommand(std::u16string_view copyPath, unsigned timeLimit);
