// The tool's install command for a package copy, and how its output is judged.
#pragma once

#include <cstdint>
#include <string_view>

#include "bridge/install_outcome.h"
#include "bridge/transfer_tool.h"

// 1 "Success" without "error:", -1 "error:", 0 neither.
int JudgeInstallOutput(std::string_view output);

// True when the device refused the forward-lock option itself (Android 8 and
// later), not the package.
bool RefusesForwardLock(std::string_view output);

// The first Android release that keeps out packages made for an old one
// unless the install asks it not to.
constexpr int kFirstSdkBlockingOldTargets = 34;
constexpr char16_t kBypassLowTargetOption[] = u"--bypass-low-target-sdk-block";

// Installs the copy (`bytes` long) with " install -r -l " under the transfer
// limits and judges the output:
//  - the device refused the forward-lock option: once more without it;
//  - a phone of SDK 34 or later refused the package for its old target SDK:
//    once more with kBypassLowTargetOption, and that attempt counts;
//  - the tool was ended for making no progress, or for no answer after the
//    last byte: a failure with its sentence, never run again.
// ToolNotStarted when the tool cannot be started. Each run's output is logged.
InstallOutcome RunInstallOutcome(std::u16string_view copyPath, std::uint64_t bytes,
                                 const TransferLimits& limits = TransferLimits{});

// RunInstallOutcome's result alone (1, 0 or -1).
int RunInstallCommand(std::u16string_view copyPath, std::uint64_t bytes,
                      const TransferLimits& limits = TransferLimits{});

// The phone's SDK level (ro.build.version.sdk) through the shell command;
// 0 when it cannot be read.
int ReadDeviceSdkLevel();
