// The hidden tool runner, the install command and the shell command, driven
// through the fake bridge tool.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bridge/bridge_shell.h"
#include "bridge/bridge_tool.h"
#include "bridge/bridge_tool_environment.h"
#include "bridge/device_choice.h"
#include "bridge/install_command.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/files.h"

using bridge_test::FakeToolSetup;
using tests_support::kSeparator;
using tests_support::PathOf;

namespace {

// Long enough never to be reached by a tool that ends by itself.
constexpr unsigned kGenerousLimit = 20000;

// These tools read none of the package (it does not even exist), so each is
// ended once it has neither read nor printed anything for `ms`.
constexpr std::uint64_t kNeverSent = std::uint64_t{1} << 40;
int RunInstallCommand(std::u16string_view copy, unsigned ms) {
  return RunInstallCommand(copy, kNeverSent, TransferLimits{ms, ms, ms});
}

class BridgeToolTest : public ::testing::Test {
 protected:
  std::u16string CopyPath() const { return platform::FromUtf8(tool.temp() + kSeparator + "305419896.apk"); }
  std::string CopyArgument() const { return "[" + tool.temp() + kSeparator + "305419896.apk]"; }

  FakeToolSetup tool;
};

struct OutputCase {
  const char* name;
  const char* behaviour;  // in the fake tool's line language
  unsigned limit;
  int expected;
  int runs;  // 2 when the forward-lock refusal makes it install once more
};

const OutputCase kOutputCases[] = {
    {"success", "out Performing Push Install\\nSuccess\\n", kGenerousLimit, 1, 1},
    {"failure", "out Failure [INSTALL_FAILED_INVALID_APK]\\n", kGenerousLimit, 0, 1},
    {"error", "out adb: error: failed to read copy response\\n", kGenerousLimit, -1, 1},
    {"error_and_success", "out Success\\nerror: closed\\n", kGenerousLimit, -1, 1},
    {"success_inside_word", "out InstallSuccessful\\n", kGenerousLimit, 1, 1},
    {"lower_case_only", "out success\\nERROR: x\\n", kGenerousLimit, 0, 1},
    {"nothing", "", kGenerousLimit, 0, 1},
    {"stderr_counts", "err error: no devices\\n", kGenerousLimit, -1, 1},
    // Output past the kept 8191 bytes is read and dropped, so neither stalls.
    {"marker_after_8k", "repeat 20000 x\nout Success\\n", kGenerousLimit, 0, 1},
    {"marker_before_8k", "out Success\\n\nrepeat 200000 x", kGenerousLimit, 1, 1},
    // Ended for making no progress: a failure, whatever came before, unless
    // the phone had already answered.
    {"sleeps_past_limit", "sleep 30000", 300, -1, 1},
    {"failure_then_hangs", "out Failure [INSTALL_FAILED_INVALID_APK]\\n\nsleep 30000", 300, -1, 1},
    {"success_then_hangs", "out Success\\n\nsleep 30000", 300, 1, 1},
    // Android 10 and later, and Android 8-9, refuse the forward-lock option.
    {"option_refused_then_success",
     "arg3=-l out adb: failed to install: Exception occurred while executing:\\n"
     "java.lang.IllegalArgumentException: Unknown option -l\\n\n"
     "arg3!=-l out Success\\n",
     kGenerousLimit, 1, 2},
    {"asec_refused_then_failure",
     "arg3=-l out Failure [INSTALL_FAILED_INTERNAL_ERROR: New installs into ASEC "
     "containers no longer supported]\\n\n"
     "arg3!=-l out Failure [INSTALL_FAILED_OLDER_SDK]\\n",
     kGenerousLimit, 0, 2},
    {"refused_twice_is_not_retried_again", "out Unknown option -l\\n", kGenerousLimit, 0, 2},
    {"other_refusal_not_retried", "out Failure [INSTALL_FAILED_UNKNOWN_OPTION]\\n", kGenerousLimit, 0, 1},
};

class InstallOutputTest : public BridgeToolTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(InstallOutputTest, JudgesTheOutput) {
  const OutputCase& c = GetParam();
  tool.SetBehaviour(c.behaviour);
  EXPECT_EQ(c.expected, RunInstallCommand(CopyPath(), c.limit));
  const auto calls = tool.Calls();
  ASSERT_EQ(static_cast<std::size_t>(c.runs), calls.size());
  EXPECT_EQ("[install][-r][-l]" + CopyArgument(), calls[0]);
  if (c.runs == 2) {
    EXPECT_EQ("[install][-r]" + CopyArgument(), calls[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, InstallOutputTest, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// A fresh server meets the device before its handshake has finished: the
// tool waits for the device (its own wait-for-device) and runs once more.
struct NotReadyCase {
  const char* name;
  const char* firstOutput;    // what the first install run prints
  const char* waitBehaviour;  // what wait-for-device does (the fake tool's language)
  int expected;
  const char* calls;  // the runs, in order: i(nstall), w(ait), k(ill-server)
};

const NotReadyCase kNotReadyCases[] = {
    {"offline", "adb: error: failed to get feature set: device offline", "exit 0", 1, "iwi"},
    {"still_connecting", "error: device still connecting", "exit 0", 1, "iwi"},
    {"still_authorizing", "error: device still authorizing", "exit 0", 1, "iwi"},
    // No device at all: our server may predate an emulator started since, so
    // it is ended and the wait starts a fresh one, which looks for emulators.
    {"not_found_yet", "adb: error: failed to get feature set: no devices/emulators found", "exit 0", 1, "ikwi"},
    // The phone's user allows this computer: waited for, then once more.
    {"unauthorized", "adb: error: failed to get feature set: device unauthorized.", "exit 0", 1, "iwi"},
    // Still not online when the limit is reached: the first answer stands.
    {"never_online", "error: device offline", "sleep 30000", -1, "iw"},
    {"wait_complains", "error: device offline", "out error: protocol fault\\n", -1, "iw"},
    // Complained, then went on once the link was up: installed, not repeated.
    {"installed_after_complaint", "error: device offline\\nPerforming Push Install\\nSuccess", "exit 0", 1, "i"},
    // Complained, then the phone refused: its answer stands, not repeated.
    {"refused_after_complaint",
     "error: device offline\\nPerforming Push Install\\nFailure [INSTALL_FAILED_UPDATE_INCOMPATIBLE]", "exit 0", 0,
     "i"},
    {"complaint_and_other_error", "error: device offline\\nadb: error: closed\\nSuccess", "exit 0", 1, "iwi"},
    // The words alone, without the tool's complaint, are the device's own text.
    {"device_text_only", "Failure [INSTALL_FAILED_ABORTED: device offline]", "exit 0", 0, "i"},
};

class NotReadyTest : public BridgeToolTest, public ::testing::WithParamInterface<NotReadyCase> {};

TEST_P(NotReadyTest, WaitsForTheDeviceAndRunsOnceMore) {
  const NotReadyCase& c = GetParam();
  // The first run (an install) prints the complaint, a later one succeeds.
  tool.SetBehaviour(std::string("arg1=wait-for-device ") + c.waitBehaviour +
                    "\n"
                    "arg1=wait-for-device exit 0\n"
                    "run=1 out " +
                    c.firstOutput +
                    "\\n\n"
                    "run!=1 out Success\\n");
  EXPECT_EQ(c.expected, RunInstallCommand(CopyPath(), 2000));
  std::string runs;
  for (const std::string& call : tool.Calls()) {
    runs += call.starts_with("[wait-for-device]") ? 'w' : call.starts_with("[kill-server]") ? 'k' : 'i';
  }
  EXPECT_EQ(c.calls, runs);
}

INSTANTIATE_TEST_SUITE_P(States, NotReadyTest, ::testing::ValuesIn(kNotReadyCases),
                         [](const ::testing::TestParamInfo<NotReadyCase>& info) { return info.param.name; });

TEST_F(BridgeToolTest, ShellWaitsForADeviceThatWasNotReady) {
  tool.SetBehaviour(
      "arg1=wait-for-device exit 0\n"
      "run=1 out error: device offline\\n\n"
      "run!=1 out package:cn.tarvan.market\\n");
  char* block = RunBridgeShellWithin(u"pm list packages cn.tarvan.market", kGenerousLimit);
  ASSERT_NE(nullptr, block);
  EXPECT_STREQ("package:cn.tarvan.market\n", block);
  std::free(block);
  ASSERT_EQ(3u, tool.Calls().size());
  EXPECT_EQ("[wait-for-device]", tool.Calls()[1]);
}

// adb starts its server on first use and leaves it running: every run of
// the tool, whatever it is for, must find ours at a place only this user
// reaches, whatever server the user's environment names.
TEST_F(BridgeToolTest, EveryRunNamesOurPrivateServerAndNoOther) {
  tests_support::EnvironmentOverride socket("ADB_SERVER_SOCKET", "tcp:localhost:5037");
  tests_support::EnvironmentOverride port("ANDROID_ADB_SERVER_PORT", "5037");
  tests_support::EnvironmentOverride address("ANDROID_ADB_SERVER_ADDRESS", "127.0.0.1");
  // Any other variable of ours (not ProgramFiles: Wine sets that afresh in
  // every process it starts).
  tests_support::EnvironmentOverride kept("TARVAN_TEST_KEPT", "kept");
  tool.SetBehaviour(
      "env ADB_SERVER_SOCKET\nenv ANDROID_ADB_SERVER_PORT\nenv ANDROID_ADB_SERVER_ADDRESS\nenv TARVAN_TEST_KEPT");
  std::string output;
  ASSERT_TRUE(RunBridgeToolOnce({u"install", CopyPath()}, u"", kInstallOutputBytes, kGenerousLimit, output));
  const std::string given = "ADB_SERVER_SOCKET=";
  ASSERT_EQ(output.rfind(given, 0), 0u) << output;
  const std::string server = output.substr(given.size(), output.find('\n') - given.size());
#ifdef _WIN32
  // Windows' tool listens on TCP only: a port of this user's, away from the default.
  ASSERT_EQ(server.rfind("tcp:localhost:", 0), 0u) << server;
  const int serverPort = std::atoi(server.c_str() + 14);
  EXPECT_GE(serverPort, 10240);
  EXPECT_LT(serverPort, 10240 + 4096);
#else
  // A socket in our temporary folder, which nobody else may enter.
  EXPECT_EQ(server, "localfilesystem:" + tool.temp() + "/adb-server");
#endif
  // The other ways of naming a server are gone; the rest of our environment stays.
  EXPECT_NE(output.find("\nANDROID_ADB_SERVER_PORT unset\nANDROID_ADB_SERVER_ADDRESS unset\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("\nTARVAN_TEST_KEPT=kept"), std::string::npos) << output;

  // The same server for the shell, the wait for the device and its end.
  char* block = RunBridgeShellWithin(u"cat /data/system/packages.xml", kGenerousLimit);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(output, block);
  std::free(block);
  tool.SetBehaviour("exit 0");
  EXPECT_TRUE(StopBridgeServer(kGenerousLimit));
  EXPECT_EQ(tool.Calls(), (std::vector<std::string>{"[kill-server]"}));
}

// Which line of `adb devices -l` is the device the probe counted.
TEST(DeviceChoiceTest, ChoosesTheProbedDeviceAmongTwinsAndExtraTransports) {
  const std::string usb = "0123456789ABCDEF       device usb:1-1 product:raven model:Pixel_6 transport_id:1\n";
  const std::string twin =
      "adb-0123456789ABCDEF-Ab1cD2._adb-tls-connect._tcp device product:raven model:Pixel_6 transport_id:2\n";
  const std::string emulator = "emulator-5554          device product:sdk model:Sim transport_id:3\n";
  const std::string network = "127.0.0.1:5600         device product:sdk model:Sim transport_id:4\n";
  const std::string heading = "List of devices attached\n";
  const struct {
    std::string listing;
    std::vector<int> ports;
    std::string chosen;
  } cases[] = {
      {heading + usb + twin, {}, "0123456789ABCDEF"},
      {heading + twin + usb, {5556}, "0123456789ABCDEF"},
      {heading + network + emulator, {5554}, "emulator-5554"},
      // Its console port not taken (any more): not the probe's device.
      {heading + network + emulator, {5556}, ""},
      // Two counted devices, or none: no choice to make.
      {heading + usb + emulator, {5554}, ""},
      {heading + twin + network, {}, ""},
      // Not ready, or unauthorized: not chosen.
      {heading + "0123456789ABCDEF       unauthorized usb:1-1 transport_id:1\n" + twin, {}, ""},
      // A serial that could pass for more than one argument is refused.
      {heading + "a;b  device usb:1-1\n", {}, ""},
      {"", {5554}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.chosen, ChooseProbedDevice(c.listing, c.ports)) << c.listing;
}

TEST_F(BridgeToolTest, CommandLineTextsAreTheWindowsArgumentStrings) {
  EXPECT_EQ(u" install -r -l \"C:\\t\\1.apk\"", InstallCommandLine(u"C:\\t\\1.apk", true));
  EXPECT_EQ(u" install -r \"C:\\t\\1.apk\"", InstallCommandLine(u"C:\\t\\1.apk", false));
  EXPECT_EQ(u" shell \"cat /data/system/packages.xml\"", ShellCommandLine(u"cat /data/system/packages.xml"));
  std::u16string path;
  ASSERT_TRUE(BridgeToolPath(path));
  EXPECT_EQ(platform::FromUtf8(tool.toolPath()), path);
}

TEST_F(BridgeToolTest, PathReachesTheToolAsOneUntouchedArgument) {
  // Quotes, spaces and a command substitution in the folder name stay text.
  // Windows names cannot hold a double quote; the rest still must not split.
#ifdef _WIN32
  const std::string odd = tool.temp() + kSeparator + "a b'c$(touch pwned)";
#else
  const std::string odd = tool.temp() + "/a b\"c'$(touch pwned)";
#endif
  std::filesystem::create_directories(PathOf(odd));
  tool.SetBehaviour("out Success\\n");
  EXPECT_EQ(1, RunInstallCommand(platform::FromUtf8(odd + kSeparator + "1.apk"), kGenerousLimit));
  ASSERT_EQ(1u, tool.Calls().size());
  EXPECT_EQ("[install][-r][-l][" + odd + kSeparator + "1.apk]", tool.Calls()[0]);
  EXPECT_FALSE(tests_support::Exists(tool.toolFolder() + "/pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(BridgeToolTest, MissingToolFailsBothCommands) {
  tool.RemoveTool();
  EXPECT_EQ(-1, RunInstallCommand(CopyPath(), kGenerousLimit));
  EXPECT_EQ(nullptr, RunBridgeShellWithin(u"cat /data/system/packages.xml", kGenerousLimit));
}

TEST_F(BridgeToolTest, ToolThatCannotBeExecutedFails) {
#ifndef _WIN32
  std::filesystem::permissions(tool.toolPath(), std::filesystem::perms::owner_read);
#endif
  // As root the missing execute bit would not stop anyone; a broken
  // interpreter does. On Windows the text is no executable at all.
  tests_support::WriteFile(tool.toolPath(), "#!/nonexistent/interpreter\n");
  EXPECT_EQ(-1, RunInstallCommand(CopyPath(), kGenerousLimit));
}

TEST_F(BridgeToolTest, ShellReturnsTheOutputUnchangedInAZeroEndedBlock) {
  tool.SetBehaviour("out error: closed\\n<package name=\"cn.tarvan.market\" />\\n");
  char* block = RunBridgeShellWithin(u"cat /data/system/packages.xml", kGenerousLimit);
  ASSERT_NE(nullptr, block);
  EXPECT_STREQ("error: closed\n<package name=\"cn.tarvan.market\" />\n", block);
  EXPECT_EQ(0, block[kShellOutputBytes]);
  std::free(block);
  ASSERT_EQ(1u, tool.Calls().size());
  EXPECT_EQ("[shell][cat /data/system/packages.xml]", tool.Calls()[0]);
}

TEST_F(BridgeToolTest, ShellKeepsAtMostTheBlockLessItsTerminator) {
  tool.SetBehaviour("repeat 5000000 y");
  char* block = RunBridgeShellWithin(u"cat big", kGenerousLimit);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(kShellOutputBytes, std::strlen(block));
  std::free(block);
}

TEST_F(BridgeToolTest, ShellWithNoOutputGivesAnEmptyText) {
  tool.SetBehaviour("");
  char* block = RunBridgeShellWithin(u"true", kGenerousLimit);
  ASSERT_NE(nullptr, block);
  EXPECT_STREQ("", block);
  std::free(block);
}

}  // namespace
