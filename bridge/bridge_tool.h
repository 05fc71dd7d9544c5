// The Android Debug Bridge tool: where it lies, how it is run and which parts
// of its output the system relies on.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Longest a run of the tool may take before it is killed, in milliseconds.
constexpr unsigned kBridgeTimeLimit = 30000;

// Output kept from one run; the rest is read and dropped.
constexpr std::size_t kInstallOutputBytes = 8191;
constexpr std::size_t kShellOutputBytes = 4194303;

// Case-sensitive substrings of the tool's output.
constexpr std::string_view kErrorMarker = "error:";
constexpr std::string_view kSuccessMarker = "Success";
constexpr std::string_view kMarketPackageMarker = "cn.tarvan.market";

// The tool's full path in the install folder, where deployment writes it;
// false when it does not fit a path buffer.
bool BridgeToolPath(std::u16string& path);

// The argument text the Windows build hands the tool (it begins with a space
// and names no program), and the same arguments as a vector.
std::u16string InstallCommandLine(std::u16string_view copyPath, bool forwardLock);
std::vector<std::u16string> InstallArguments(std::u16string_view copyPath, bool forwardLock);
std::u16string ShellCommandLine(std::u16string_view command);
std::vector<std::u16string> ShellArguments(std::u16string_view command);

// Runs the tool hidden and collects at most `keepBytes` of what it prints,
// killing it after `timeLimit` ms (then `*timedOut`, when given, is set).
// False when it could not be started.
bool RunBridgeToolOnce(const std::vector<std::u16string>& arguments, const std::u16string& commandLine,
                       std::size_t keepBytes, unsigned timeLimit, std::string& output, bool* timedOut = nullptr);

// One run of the tool as its caller makes it (a plain run under the time
// limit, or a transfer that is watched for progress).
struct ToolRun {
  bool started = false;       // false: the tool could not be started
  bool endedByItself = true;  // false: it was ended (time limit, no progress)
  std::string output;
};
using ToolRunner =
    std::function<ToolRun(const std::vector<std::u16string>& arguments, const std::u16string& commandLine)>;

// How long a phone that does not trust this computer yet is waited for
// while its user finds the question and taps "allow".
constexpr unsigned kAuthorizationWait = 60000;

// Runs `runOnce` with the arguments and, when the tool ended by itself
// saying so, once more:
//  - with "-s <serial>" of the device the probe found, when adb had more
//    than one to choose from (a phone's wireless twin, an extra transport);
//  - after the phone's user allowed debugging, when the device was
//    unauthorized: the notice AllowDebugging shows meanwhile, for at most
//    kAuthorizationWait;
//  - after waiting for the device within what is left of `timeLimit`, when
//    it was not ready yet (a new server still linking to it).
// A tool that was ended is never run again.
ToolRun RunBridgeToolWith(const ToolRunner& runOnce, std::vector<std::u16string> arguments, std::u16string commandLine,
                          unsigned timeLimit);

// RunBridgeToolWith over plain runs of at most `timeLimit` each; false when
// the tool could not be started.
bool RunBridgeTool(const std::vector<std::u16string>& arguments, const std::u16string& commandLine,
                   std::size_t keepBytes, unsigned timeLimit, std::string& output);

// True when the tool says that the device does not let this computer debug it.
bool ReportsUnauthorized(std::string_view output);
