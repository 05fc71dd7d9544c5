/*
 * Runs the tool's install command on a package copy and judges what it printed. RunInstallOutcome
 * first asks for forward lock and repeats the run without it if the device rejects the option
 * itself. If the phone then refuses the package for an old target SDK on a new enough release, it
 * runs once more with the bypass option. Judged turns each attempt into an outcome, putting a
 * failed start or a stalled transfer before the phone's answer.
 */
#include "bridge/install_command.h"

#include <string>
#include <vector>

#include "base/write_log.h"
#include "bridge/bridge_tool.h"

namespace {

// Android 8-9 and Android 10 and later, respectively.
constexpr std::string_view kForwardLockRefusals[] = {
    "New installs into ASEC containers no longer supported",
    "Unknown option -l",
};

// One run: whether the tool started, how the transfer ended, and everything it printed.
struct Attempt {
  bool started = false;
  TransferEnd end = TransferEnd::Ended;
  std::string output;
};

Attempt RunInstall(std::u16string_view copyPath, std::vector<std::u16string> options, std::uint64_t bytes,
                   const TransferLimits& limits) {
  std::vector<std::u16string> arguments = {u"install"};
  std::u16string commandLine = u" install";
  for (const std::u16string& option : options) {
    arguments.push_back(option);
    commandLine += u" " + option;
  }
  arguments.emplace_back(copyPath);
  commandLine += u" \"" + std::u16string(copyPath) + u"\"";
  TransferEnd end = TransferEnd::Ended;
  // ToolRun carries only whether the transfer ended normally, so the runner also writes the exact
  // end into `end`; the end from its last call is what the Attempt receives.
  const ToolRunner transfer = [&](const std::vector<std::u16string>& args, const std::u16string& line) {
    TransferRun run = RunTransferTool(args, line, bytes, kInstallOutputBytes, limits);
    end = run.end;
    return ToolRun{run.started, run.end == TransferEnd::Ended, std::move(run.output)};
  };
  ToolRun run = RunBridgeToolWith(transfer, std::move(arguments), std::move(commandLine), limits.noProgress);
  Attempt attempt{run.started, end, std::move(run.output)};
  // WriteLog cuts a record that would not fit; a NUL in the output ends the text.
  if (attempt.started) WriteLog("%s", attempt.output.c_str());
  return attempt;
}

InstallOutcome Judged(const Attempt& attempt) {
  if (!attempt.started) return Failed(InstallProblem::ToolNotStarted);
  // Ended after the phone had answered: the answer stands.
  if (attempt.end != TransferEnd::Ended && JudgeInstallOutput(attempt.output) != 1) {
    return Failed(attempt.end == TransferEnd::NoProgress ? InstallProblem::NoProgress : InstallProblem::NoAnswer);
  }
  InstallOutcome outcome = JudgeInstallOutcome(attempt.output);
  // Device complaints are looked for only when the tool neither succeeded nor passed on a refusal,
  // so a refusal whose text mentions devices is not relabelled.
  if (outcome.result != 1 && outcome.problem != InstallProblem::Refused) {
    // The tool's own complaints that name a cause of ours.
    if (ReportsUnauthorized(attempt.output)) return Failed(InstallProblem::Unauthorized);
    if (attempt.output.find("more than one device") != std::string::npos) {
      return Failed(InstallProblem::SeveralDevices);
    }
    if (attempt.output.find("no devices/emulators found") != std::string::npos) {
      return Failed(InstallProblem::NoDevice);
    }
  }
  return outcome;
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

int ReadDeviceSdkLevel() {
  std::string output;
  const std::u16string command = u"getprop ro.build.version.sdk";
  if (!RunBridgeTool(ShellArguments(command), ShellCommandLine(command), kInstallOutputBytes, kBridgeTimeLimit,
                     output)) {
    return 0;
  }
  std::size_t at = output.find_first_not_of(" \t\r\n");
  int level = 0;
  // Leading whitespace is skipped and digits are read until a non-digit or until the level reaches
  // 10000, so the int cannot overflow; "34\r\n" gives 34, and blank output gives 0.
  for (; at < output.size() && output[at] >= '0' && output[at] <= '9' && level < 10000; ++at) {
    level = level * 10 + (output[at] - '0');
  }
  return level;
}

InstallOutcome RunInstallOutcome(std::u16string_view copyPath, std::uint64_t bytes, const TransferLimits& limits) {
  Attempt attempt = RunInstall(copyPath, {u"-r", u"-l"}, bytes, limits);
  bool forwardLock = true;
  // The run without -l happens only after a first run that started and ended normally; a stalled
  // or unstarted first run is judged as it stands.
  if (attempt.started && attempt.end == TransferEnd::Ended && RefusesForwardLock(attempt.output)) {
    forwardLock = false;
    attempt = RunInstall(copyPath, {u"-r"}, bytes, limits);
  }
  InstallOutcome outcome = Judged(attempt);
  // Reading the SDK level costs one more shell run, so it is done only for this refusal code; an
  // unreadable level of 0 never reaches the bypass.
  if (outcome.problem == InstallProblem::Refused && outcome.refusal.code == kDeprecatedSdkVersion &&
      ReadDeviceSdkLevel() >= kFirstSdkBlockingOldTargets) {
    std::vector<std::u16string> options = {u"-r"};
    // -l is kept only if the first run accepted it, so this last attempt differs from the refused
    // one only by the bypass option.
    if (forwardLock) options.push_back(u"-l");
    options.push_back(kBypassLowTargetOption);
    outcome = Judged(RunInstall(copyPath, options, bytes, limits));
  }
  return outcome;
}

int RunInstallCommand(std::u16string_view copyPath, std::uint64_t bytes, const TransferLimits& limits) {
  return RunInstallOutcome(copyPath, bytes, limits).result;
}
