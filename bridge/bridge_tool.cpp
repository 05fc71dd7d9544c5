#include "bridge/bridge_tool.h"

#include <cstdint>

#include "bridge/bridge_tool_environment.h"
#include "bridge/device_choice.h"
#include "bridge/device_wait.h"
#include "bridge/install_outcome.h"
#include "bridge/phone_notice.h"
#include "deploy/support_files.h"
#include "platform/environment.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace {

std::u16string Quoted(std::u16string_view text) {
  // Embedded quotes stay as they are: the Windows tool receives this text as is,
  // and on Linux the argument vector carries the path untouched.
  std::u16string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back(u'"');
  quoted.append(text);
  quoted.push_back(u'"');
  return quoted;
}

}  // namespace

bool BridgeToolPath(std::u16string& path) {
  if (platform::kBridgeToolBesideProgramFirst) {
    // The Debian package's program finds Debian's adb beside it, as the
    // self-installed one finds its own copy beside it in the install folder.
    const std::u16string beside = platform::SiblingPath(platform::OwnExecutablePath(), platform::kBridgeToolFileName);
    if (!beside.empty()) {
      const std::uint32_t attributes = platform::ReadFileAttributes(beside);
      if (attributes != platform::kInvalidFileAttributes && (attributes & platform::kAttributeDirectory) == 0) {
        path = beside;
        return path.size() < platform::kMaxPath;
      }
    }
  }
  std::u16string folder;
  if (!InstallFolder(folder)) return false;
  path = folder + platform::kPathSeparator + platform::kBridgeToolFileName;
  return path.size() < platform::kMaxPath;
}

std::u16string InstallCommandLine(std::u16string_view copyPath, bool forwardLock) {
  return (forwardLock ? u" install -r -l " : u" install -r ") + Quoted(copyPath);
}

std::vector<std::u16string> InstallArguments(std::u16string_view copyPath, bool forwardLock) {
  std::vector<std::u16string> arguments = {u"install", u"-r"};
  if (forwardLock) arguments.push_back(u"-l");
  arguments.emplace_back(copyPath);
  return arguments;
}

std::u16string ShellCommandLine(std::u16string_view command) { return u" shell " + Quoted(command); }

std::vector<std::u16string> ShellArguments(std::u16string_view command) { return {u"shell", std::u16string(command)}; }

bool RunBridgeToolOnce(const std::vector<std::u16string>& arguments, const std::u16string& commandLine,
                       std::size_t keepBytes, unsigned timeLimit, std::string& output, bool* timedOut) {
  output.clear();
  std::u16string tool;
  std::vector<std::u16string> environment;
  if (!BridgeToolPath(tool) || !BridgeToolEnvironment(environment)) return false;
  platform::ChildRun run = platform::RunHiddenTool(tool, arguments, commandLine, timeLimit, keepBytes, environment);
  if (!run.started) return false;
  output = std::move(run.output);
  if (timedOut != nullptr) *timedOut = run.timedOut;
  return true;
}

bool ReportsUnauthorized(std::string_view output) {
  return output.find("device unauthorized") != std::string_view::npos;
}

namespace {

// A slice of the wait for a device that is not ready, and what a slice may
// fall short of its length by and still count as waited out.
constexpr std::uint32_t kWaitSlice = 2000;
constexpr std::uint32_t kWaitSliceSlack = 200;
constexpr unsigned kStateQueryLimit = 5000;

// How the device stands now, as "adb get-state" says: true when it waits
// for its user to allow this computer.
bool DeviceIsUnauthorized(const std::vector<std::u16string>& selection) {
  std::vector<std::u16string> arguments = selection;
  std::u16string commandLine;
  for (const std::u16string& word : selection) commandLine += u" " + word;
  arguments.push_back(u"get-state");
  commandLine += u" get-state";
  std::string output;
  return RunBridgeToolOnce(arguments, commandLine, kInstallOutputBytes, kStateQueryLimit, output) &&
         ReportsUnauthorized(output);
}

// The tool's wait-for-device in slices, asking between them how the device
// stands: a fresh server meets a phone that does not trust this computer
// yet as not ready, and its wait would say nothing while the phone's user
// has to tap. Once it is unauthorized, the notice shows and the wait is
// kAuthorizationWait from then.
bool WaitWatchingAuthorization(unsigned timeLimit, const std::vector<std::u16string>& selection) {
  const std::uint32_t start = platform::TickCount();
  std::uint32_t limit = timeLimit;
  bool asked = false;
  bool online = false;
  for (;;) {
    const std::uint32_t elapsed = platform::TickCount() - start;
    if (elapsed >= limit) break;
    const std::uint32_t left = limit - elapsed;
    const std::uint32_t slice = left < kWaitSlice ? left : kWaitSlice;
    const std::uint32_t sliceStart = platform::TickCount();
    if (WaitForDevice(slice, selection)) {
      online = true;
      break;
    }
    // Ended early with a complaint of its own: waiting more will not help.
    if (platform::TickCount() - sliceStart + kWaitSliceSlack < slice || left <= kWaitSlice) break;
    if (!asked && DeviceIsUnauthorized(selection)) {
      asked = true;
      ShowPhoneNotice(PhoneNotice::AllowDebugging);
      limit = (platform::TickCount() - start) + kAuthorizationWait;
    }
  }
  if (asked) ShowPhoneNotice(PhoneNotice::None);
  return online;
}

// Whether the tool's output holds the phone's answer to the command: a
// success without an error, or a refusal in any of its shapes.
bool PhoneAnswered(const std::string& output) {
  const bool installed =
      output.find(kSuccessMarker) != std::string::npos && output.find(kErrorMarker) == std::string::npos;
  return installed || RecognizeRefusal(output).shape != RefusalShape::None;
}

// The not-ready case: true when the command is to run once more.
bool WaitUntilReady(ToolRun& run, std::uint32_t start, unsigned timeLimit,
                    const std::vector<std::u16string>& selection) {
  // adb complains about the device while it reads the device's features,
  // then goes on and may install all the same once the link is up. When the
  // phone answered after all (installed it, or refused it), the command has
  // done its work: running it again would repeat the install, or send the
  // package only to be refused again.
  std::string rest = WithoutNotReadyComplaints(run.output);
  if (PhoneAnswered(rest)) {
    run.output = std::move(rest);
    return false;
  }
  // Unsigned arithmetic keeps the elapsed time right across the tick's wrap.
  std::uint32_t elapsed = platform::TickCount() - start;
  if (elapsed >= timeLimit) return false;
  if (ReportsNoDevice(run.output)) {
    // Our server looks for emulators only as it starts, and an emulator
    // started since announces itself to adb's default server alone: a fresh
    // server of ours, which the wait below starts, finds it.
    StopBridgeServer(timeLimit - elapsed);
    elapsed = platform::TickCount() - start;
    if (elapsed >= timeLimit) return false;
  }
  // Still not online at the limit: the first output stands, as a failure.
  return WaitWatchingAuthorization(timeLimit - elapsed, selection);
}

bool WaitForAuthorization(const std::vector<std::u16string>& selection) {
  ShowPhoneNotice(PhoneNotice::AllowDebugging);
  const bool allowed = WaitForDevice(kAuthorizationWait, selection);
  ShowPhoneNotice(PhoneNotice::None);
  return allowed;
}

}  // namespace

ToolRun RunBridgeToolWith(const ToolRunner& runOnce, std::vector<std::u16string> arguments, std::u16string commandLine,
                          unsigned timeLimit) {
  const std::uint32_t start = platform::TickCount();
  std::vector<std::u16string> selection;  // "-s <serial>" once chosen
  bool chose = false;
  bool authorized = false;
  bool readied = false;
  ToolRun run = runOnce(arguments, commandLine);
  while (run.started && run.endedByItself) {
    if (!chose && ReportsSeveralDevices(run.output)) {
      chose = true;
      std::u16string serial;
      if (!FindProbedDeviceSerial(timeLimit, serial)) break;
      selection = {u"-s", serial};
      arguments.insert(arguments.begin(), selection.begin(), selection.end());
      commandLine = u" -s " + serial + commandLine;
    } else if (!authorized && ReportsUnauthorized(run.output)) {
      authorized = true;
      if (!WaitForAuthorization(selection)) break;
    } else if (!readied && ReportsDeviceNotReady(run.output)) {
      readied = true;
      if (!WaitUntilReady(run, start, timeLimit, selection)) break;
    } else {
      break;
    }
    run = runOnce(arguments, commandLine);
  }
  return run;
}

bool RunBridgeTool(const std::vector<std::u16string>& arguments, const std::u16string& commandLine,
                   std::size_t keepBytes, unsigned timeLimit, std::string& output) {
  const ToolRunner plain = [&](const std::vector<std::u16string>& args, const std::u16string& line) {
    ToolRun run;
    bool timedOut = false;
    run.started = RunBridgeToolOnce(args, line, keepBytes, timeLimit, run.output, &timedOut);
    run.endedByItself = !timedOut;
    return run;
  };
  ToolRun run = RunBridgeToolWith(plain, arguments, commandLine, timeLimit);
  output = std::move(run.output);
  return run.started;
}
