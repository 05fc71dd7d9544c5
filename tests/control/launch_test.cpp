// Real launches of the program (the launch host: the real launch sequence,
// channel and queue with stand-ins for the device, the install and the
// self-install), each with a private temporary folder and no display, so
// message boxes are written to standard error as "caption: text".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/control/launch_process.h"
#include "tests/control/test_support.h"

namespace {

using testing_support::Exists;
using testing_support::Launch;
using testing_support::ScratchFolder;
using testing_support::WaitFor;

std::string ProgramPath() {
  const char* build = std::getenv("TARVAN_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/tests/control/tarvan_launch_host";
}

std::string Finished(int event, int index, int total, const std::string& path) {
  return "event=" + std::to_string(event) + " index=" + std::to_string(index) + " total=" + std::to_string(total) +
         " result=1 icon=1 path=" + path + "\n";
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Standard error without the event lines: what message boxes said.
std::string MessagesShown(const std::string& errors) {
  std::istringstream lines(errors);
  std::string shown;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("event=", 0) != 0) shown += line + "\n";
  }
  return shown;
}

class LaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Exists(ProgramPath())) << ProgramPath();
    testing_support::MakeFolder(tmp_);
    for (const char* name : {"a.apk", "b.apk", "c.apk"}) testing_support::WriteFile(scratch_ / name, name);
  }

  // No sanitizer complained in the process whose standard error this is.
  static void ExpectClean(const std::string& errors) {
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
  }

  ScratchFolder scratch_;
  const std::string tmp_ = scratch_ / "tmp";
  const std::string selfInstallMarker_ = tmp_ + "/self-install-ran";
};

TEST_F(LaunchTest, ASecondLaunchHandsItsArgumentsToTheFirstAndEndsAtOnce) {
  const std::string a = scratch_ / "a.apk", b = scratch_ / "b.apk", c = scratch_ / "c.apk";
  Launch first(ProgramPath(), tmp_, scratch_ / "first", {a});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.Reports("event=9999 index=0 total=1")) << first.Errors();

  Launch second(ProgramPath(), tmp_, scratch_ / "second", {b, c});
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(second.Errors(), "");
  EXPECT_EQ(second.Output(), "");

  // Queued behind the first's own package, in the order given, and installed.
  ASSERT_TRUE(first.Reports(Finished(8002, 2, 3, c))) << first.Errors();
  const std::string errors = first.Errors();
  EXPECT_NE(errors.find(" result=1 icon=1 path=" + a + "\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find(Finished(8002, 1, 3, b)), std::string::npos) << errors;
  EXPECT_TRUE(first.Reports("event=6001 index=3 total=3 result=0 icon=1 path=\n")) << first.Errors();

  // A second launch without arguments sends nothing and does not self-install.
  const int reportsBefore = CountOf(first.Errors(), "event=9999");
  Launch bare(ProgramPath(), tmp_, scratch_ / "bare", {});
  EXPECT_EQ(bare.Wait(), 0);
  EXPECT_EQ(bare.Errors(), "");
  EXPECT_FALSE(Exists(selfInstallMarker_));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(CountOf(first.Errors(), "event=9999"), reportsBefore);
  EXPECT_TRUE(first.Running());
  ExpectClean(first.Errors());

  // Once the first instance has gone, the lock is free: the next launch is
  // first again (here: set-up, as it has no arguments).
  first.Stop();
  Launch next(ProgramPath(), tmp_, scratch_ / "next", {});
  EXPECT_EQ(next.Wait(), 0);
  EXPECT_EQ(next.Errors(), "Tarvan: 设置系统关联成功。\n");
  EXPECT_TRUE(Exists(selfInstallMarker_));
}

struct Outcome {
  const char* name;
  std::vector<std::string> arguments;  // "@" stands for the scratch folder
  std::vector<std::string> settings;
  std::string messages;  // the message boxes shown (standard error less event lines)
  bool selfInstalled;
};

class LaunchOutcomeTest : public LaunchTest, public testing::WithParamInterface<Outcome> {};

TEST_P(LaunchOutcomeTest, EndsWithZeroShowingOnlyItsMessage) {
  std::vector<std::string> arguments;
  for (const std::string& a : GetParam().arguments) arguments.push_back(a[0] == '@' ? scratch_.path() + a.substr(1) : a);
  Launch launch(ProgramPath(), tmp_, scratch_ / "launch", arguments, GetParam().settings);
  EXPECT_EQ(launch.Wait(), 0) << launch.Errors();
  EXPECT_EQ(MessagesShown(launch.Errors()), GetParam().messages);
  EXPECT_EQ(Exists(selfInstallMarker_), GetParam().selfInstalled);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LaunchOutcomeTest,
    testing::Values(
        Outcome{"SetUpSucceeds", {}, {}, "Tarvan: 设置系统关联成功。\n", true},
        Outcome{"SetUpFails", {}, {"TARVAN_FAKE_SELF_INSTALL=0"}, "Tarvan: 设置系统关联失败，请右键“以管理员身份运行”。\n", true},
        Outcome{"NoDevice", {"@/a.apk"}, {"TARVAN_FAKE_DEVICES=0"}, "Tarvan: 没有发现设备或模拟器！\n", false},
        // The listener ends the process: the first argument names nothing,
        // even though the second names a package.
        Outcome{"FirstArgumentNamesNothing", {"@/missing.apk", "@/a.apk"}, {}, "", false}),
    [](const testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

// Without a usable port file the first instance still installs its own
// arguments; a later launch cannot reach it and ends quietly.
TEST_F(LaunchTest, WithoutAPortFileLaterLaunchesCannotHandOverButTheFirstWorks) {
  testing_support::MakeFolder(tmp_ + "/Tarvan.dat");  // can be neither written nor read
  const std::string a = scratch_ / "a.apk", b = scratch_ / "b.apk";
  Launch first(ProgramPath(), tmp_, scratch_ / "first", {a});
  ASSERT_TRUE(first.Reports(Finished(8002, 0, 1, a))) << first.Errors();
  Launch second(ProgramPath(), tmp_, scratch_ / "second", {b});
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(second.Errors(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(first.Errors().find(b), std::string::npos);
  EXPECT_TRUE(first.Running());
  ExpectClean(first.Errors());
}

}  // namespace
