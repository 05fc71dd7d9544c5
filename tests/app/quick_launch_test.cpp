// The Linux launcher, build/tarvan, as a user starts it: a launch that the
// running instance takes ends in the launcher; every other one becomes the
// window program beside it, in the same process, with the same arguments.
// The running instance here is the control tests' launch host, the real
// hand-off channel behind stand-ins; the window program beside a copy of the
// launcher is a script that says how it was started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/scratch_folder.h"

namespace {

using tests_support::Exists;
using tests_support::Launch;
using tests_support::ReadFile;
using tests_support::ScratchFolder;

std::string Launcher() { return tests_support::BuiltProgram("tarvan"); }
std::string LaunchHost() { return tests_support::BuiltProgram("tests/control/tarvan_launch_host"); }

// What a command prints, or "" when it cannot run.
std::string CommandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

class QuickLaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Exists(Launcher())) << Launcher();
    tests_support::MakeFolder(tmp_);
    tests_support::MakeFolder(bin_);
    for (const char* name : {"a.apk", "b.apk"}) tests_support::WriteFile(scratch_ / name, name);
    std::filesystem::copy_file(Launcher(), launcher_);
  }

  // A window program that records its process id, its arguments and whether
  // the instance lock (wherever in the temporary folder the platform keeps
  // it) was free when it started, then ends with 7. A script cannot see the
  // name it was started under: the system passes it its own path.
  void PlaceRecordingWindowProgram() {
    tests_support::WriteFile(
        bin_ + "/tarvan-window",
        "#!/bin/sh\n"
        "lock=free\n"
        "for f in $(find \"$TMPDIR\" -name Tarvan.lock); do flock -n \"$f\" true || lock=held; done\n"
        "{ echo \"pid=$$\"; for a in \"$@\"; do echo \"arg=$a\"; done; echo \"lock=$lock\"; } > '" +
            record_ + "'\nexit 7\n");
    chmod((bin_ + "/tarvan-window").c_str(), 0755);
  }

  // A port file (wherever in the temporary folder the platform keeps it)
  // naming a listener's port.
  bool PortPublished() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp_, error)) {
      if (entry.path().filename() != "Tarvan.dat") continue;
      const std::string port = ReadFile(entry.path().string());
      if (port.size() == 2 && port != std::string(2, '\0')) return true;
    }
    return false;
  }

  ScratchFolder scratch_;
  const std::string tmp_ = scratch_ / "tmp";
  const std::string bin_ = scratch_ / "bin";
  const std::string launcher_ = bin_ + "/tarvan";
  const std::string record_ = scratch_ / "window-program-started";
};

TEST_F(QuickLaunchTest, TheLauncherLoadsNoWindowSystem) {
  const std::string needed = CommandOutput("readelf -d '" + Launcher() + "' 2>&1");
  ASSERT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("Qt"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libX"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libxcb"), std::string::npos) << needed;
}

TEST_F(QuickLaunchTest, ALaunchTheRunningInstanceTakesEndsInTheLauncher) {
  PlaceRecordingWindowProgram();
  const std::string a = scratch_ / "a.apk";
  Launch first(LaunchHost(), tmp_, scratch_ / "first", {a});
  ASSERT_TRUE(first.Reports("event=9999 index=0 total=1")) << first.Errors();
  // The instance is found once it has published its port, a moment after it
  // queued its own package: a launch before that is the window program's.
  ASSERT_TRUE(tests_support::WaitFor([this] { return PortPublished(); })) << first.Errors();

  // Given relative to its own folder, as a file manager may start it.
  Launch second(launcher_, tmp_, scratch_ / "second", {"b.apk"}, {}, scratch_.path());
  EXPECT_EQ(second.Wait(), 0) << second.Errors();
  EXPECT_EQ(second.Errors(), "");
  EXPECT_FALSE(Exists(record_)) << ReadFile(record_);
  EXPECT_TRUE(first.Reports(" path=" + (scratch_ / "b.apk") + "\n")) << first.Errors();
}

TEST_F(QuickLaunchTest, EveryOtherLaunchBecomesTheWindowProgram) {
  PlaceRecordingWindowProgram();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  // No running instance: the launcher found itself first and let the lock
  // go for the window program. No arguments: set-up, the window program's.
  const Case cases[] = {{"first instance", {"b.apk", "the other.apk"}}, {"no arguments", {}}};
  for (const Case& c : cases) {
    std::remove(record_.c_str());
    Launch launch(launcher_, tmp_, scratch_ / "launch", c.arguments, {}, scratch_.path());
    const pid_t pid = launch.ProcessId();
    EXPECT_EQ(launch.Wait(), 7) << c.name << "\n" << launch.Errors();
    std::string expected = "pid=" + std::to_string(pid) + "\n";
    // Exactly as given: the window program decides again from the start.
    for (const std::string& argument : c.arguments) expected += "arg=" + argument + "\n";
    EXPECT_EQ(ReadFile(record_), expected + "lock=free\n") << c.name;
  }
}

TEST_F(QuickLaunchTest, WithoutItsWindowProgramTheLauncherSaysSo) {
  Launch launch(launcher_, tmp_, scratch_ / "alone", {scratch_ / "a.apk"});
  EXPECT_EQ(launch.Wait(), 1);
  EXPECT_NE(launch.Errors().find("无法启动窗口程序 " + bin_ + "/tarvan-window"), std::string::npos) << launch.Errors();
}

}  // namespace
