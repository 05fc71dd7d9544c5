#include "bridge/bridge_tool.h"

#include <cstdint>

#include "bridge/bridge_tool_environment.h"
#include "bridge/device_wait.h"
#include "deploy/support_files.h"
#include "platform/environment.h"
#include "platform/file_names.h"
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

std::vector<std::u16string> ShellArguments(std::u16string_view command) {
  return {u"shell", std::u16string(command)};
}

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

bool RunBridgeTool(const std::vector<std::u16string>& arguments, const std::u16string& commandLine,
                   std::size_t keepBytes, unsigned timeLimit, std::string& output) {
  const std::uint32_t start = platform::TickCount();
  if (!RunBridgeToolOnce(arguments, commandLine, keepBytes, timeLimit, output)) return false;
  if (!ReportsDeviceNotReady(output)) return true;
  // adb complains about the device while it reads the device's features,
  // then goes on and may install all the same once the link is up: then
  // the command has done its work, and running it again would repeat it.
  std::string rest = WithoutNotReadyComplaints(output);
  if (rest.find(kSuccessMarker) != std::string::npos && rest.find(kErrorMarker) == std::string::npos) {
    output = std::move(rest);
    return true;
  }
  // Unsigned arithmetic keeps the elapsed time right across the tick's wrap.
  std::uint32_t elapsed = platform::TickCount() - start;
  if (elapsed >= timeLimit) return true;
  if (ReportsNoDevice(output)) {
    // Our server looks for emulators only as it starts, and an emulator
    // started since announces itself to adb's default server alone: a fresh
    // server of ours, which the wait below starts, finds it.
    StopBridgeServer(timeLimit - elapsed);
    elapsed = platform::TickCount() - start;
    if (elapsed >= timeLimit) return true;
  }
  // Still not online at the limit: the first output stands, as a failure.
  if (!WaitForDevice(timeLimit - elapsed)) return true;
  return RunBridgeToolOnce(arguments, commandLine, keepBytes, timeLimit, output);
}
