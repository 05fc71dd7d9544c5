// Real launches of the program (the launch host: the real launch sequence,
// channel and queue with stand-ins for the device, the install and the
// self-install), each with a private temporary folder and no display, so
// message boxes are written to standard error as "caption: text".
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/file.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_mutex.h"
#include "tests/support/launch.h"
#include "tests/control/test_support.h"

namespace {

using tests_support::Exists;
using tests_support::Launch;
using tests_support::ScratchFolder;
using tests_support::WaitFor;

std::string ProgramPath() { return tests_support::BuiltProgram("tests/control/tarvan_launch_host"); }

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

// The paths of the successful installs that standard error reports, in order.
std::vector<std::string> Installed(const std::string& errors) {
  std::istringstream lines(errors);
  std::vector<std::string> paths;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t path = line.find(" path=");
    if (line.rfind("event=8002 ", 0) == 0 && path != std::string::npos) paths.push_back(line.substr(path + 6));
  }
  return paths;
}

class LaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Exists(ProgramPath())) << ProgramPath();
    tests_support::MakeFolder(tmp_);
    for (const char* name : {"a.apk", "b.apk", "c.apk"}) tests_support::WriteFile(scratch_ / name, name);
    tests_support::MakeFolder(scratch_ / "empty");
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
  // The set-up is given the way to end our adb server before it rewrites
  // the tool's files, with a bounded wait.
  EXPECT_EQ("10000", tests_support::ReadFile(tmp_ + "/bridge-server-stopped"));
}

// A name typed in a terminal means the file in that terminal's folder, not
// one of the same name where the running instance happens to run.
TEST_F(LaunchTest, RelativeNamesReachTheRunningInstanceAsTheFilesMeantWhereTheyWereTyped) {
  const std::string firstFolder = scratch_ / "first-folder", typedFolder = scratch_ / "typed-folder";
  for (const std::string& folder : {firstFolder, typedFolder, typedFolder + "/sub"}) tests_support::MakeFolder(folder);
  tests_support::WriteFile(firstFolder + "/own.apk", "own");
  tests_support::WriteFile(firstFolder + "/app.apk", "another package of the same name");
  tests_support::WriteFile(typedFolder + "/app.apk", "the package meant");

  Launch first(ProgramPath(), tmp_, scratch_ / "first", {"own.apk"}, {}, firstFolder);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.Reports("event=9999 index=0 total=1")) << first.Errors();
  const std::vector<std::string> typed = {"http://host/x.apk", "app.apk", "./app.apk", "sub/../app.apk"};
  Launch second(ProgramPath(), tmp_, scratch_ / "second", typed, {}, typedFolder);
  EXPECT_EQ(second.Wait(), 0) << second.Errors();

  std::vector<std::string> expected{firstFolder + tests_support::kSeparator + "own.apk"};
  for (const std::string& name : typed) {
#ifdef _WIN32
    // Windows tidies every name this way before it opens it.
    expected.push_back(name.rfind("http://", 0) == 0 ? name : typedFolder + "\\app.apk");
#else
    expected.push_back(name.rfind("http://", 0) == 0 ? name : typedFolder + "/" + name);
#endif
  }
  ASSERT_TRUE(first.Reports(Finished(8002, 4, 5, expected.back()))) << first.Errors();
  EXPECT_EQ(Installed(first.Errors()), expected);
  ExpectClean(first.Errors());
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
  for (const std::string& a : GetParam().arguments)
    arguments.push_back(a[0] == '@' ? scratch_.path() + a.substr(1) : a);
  Launch launch(ProgramPath(), tmp_, scratch_ / "launch", arguments, GetParam().settings);
  EXPECT_EQ(launch.Wait(), 0) << launch.Errors();
  EXPECT_EQ(MessagesShown(launch.Errors()), GetParam().messages);
  EXPECT_EQ(Exists(selfInstallMarker_), GetParam().selfInstalled);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LaunchOutcomeTest,
    testing::Values(
        Outcome{"SetUpSucceeds", {}, {}, "Tarvan: 设置系统关联成功。\n", true},
        Outcome{"SetUpFails",
                {},
                {"TARVAN_FAKE_SELF_INSTALL=0"},
                "Tarvan: 设置系统关联失败，请右键“以管理员身份运行”。\n",
                true},
        // In place, but the user's own earlier choice opens packages: not a plain success.
        Outcome{"SetUpSucceedsButTheUserChoseAnotherProgram",
                {},
                {"TARVAN_FAKE_USER_CHOICE=1"},
                "Tarvan: 设置系统关联成功，但你以前为 .apk 文件选定了别的程序，双击时仍会打开它。"
                "要改用 Tarvan：右键点击一个 .apk 文件，选择“属性”，在“打开方式”处点“更改”，选中 Tarvan。\n",
                true},
        Outcome{"SetUpFailsWhateverTheUserChose",
                {},
                {"TARVAN_FAKE_SELF_INSTALL=0", "TARVAN_FAKE_USER_CHOICE=1"},
                "Tarvan: 设置系统关联失败，请右键“以管理员身份运行”。\n",
                true},
        Outcome{"NoDevice", {"@/a.apk"}, {"TARVAN_FAKE_DEVICES=0"}, "Tarvan: 没有发现设备或模拟器！\n", false},
        // The listener ends the process once this launch has been read to its
        // end and nothing at all was queued.
        Outcome{"NoArgumentNamesAnything", {"@/missing.apk", "@/empty"}, {}, "", false}),
    [](const testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

struct Installs {
  const char* name;
  std::vector<std::string> arguments;  // "@" stands for the scratch folder
  std::vector<std::string> installed;  // in order
};

class LaunchInstallsTest : public LaunchTest, public testing::WithParamInterface<Installs> {};

// Nothing that a launch names is lost to a bad argument beside it.
TEST_P(LaunchInstallsTest, InstallsEveryPackageItNames) {
#ifdef _WIN32
  const std::string name = GetParam().name;
  if (name == "OverLongArgumentBeforeAPackage") GTEST_SKIP() << "a Windows command line holds at most 32767 units";
  if (name == "NameThatIsNotUtf8") GTEST_SKIP() << "Windows names are UTF-16: there are no byte names to carry";
#endif
  std::vector<std::string> arguments;
  for (const std::string& a : GetParam().arguments) {
    arguments.push_back(!a.empty() && a[0] == '@' ? scratch_.path() + a.substr(1) : a);
  }
#ifndef _WIN32
  tests_support::WriteFile(scratch_ / "caf\xE9.apk", "latin-1 name");
#endif
  Launch launch(ProgramPath(), tmp_, scratch_ / "launch", arguments);
  std::vector<std::string> expected;
  for (const std::string& p : GetParam().installed) expected.push_back(scratch_.path() + p.substr(1));
  const std::string idle = "event=6001 index=" + std::to_string(expected.size());
  ASSERT_TRUE(launch.Reports(idle)) << launch.Errors();
  std::vector<std::string> installed = Installed(launch.Errors());
#ifdef _WIN32
  // Made absolute by the system, a Windows path spells its separators "\":
  // the same file as the "/" the test wrote.
  for (std::vector<std::string>* paths : {&installed, &expected}) {
    for (std::string& path : *paths) std::replace(path.begin(), path.end(), '/', '\\');
  }
#endif
  EXPECT_EQ(installed, expected);
  EXPECT_TRUE(launch.Running());
  ExpectClean(launch.Errors());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LaunchInstallsTest,
    testing::Values(Installs{"MissingFileBeforeAPackage", {"@/missing.apk", "@/a.apk"}, {"@/a.apk"}},
                    Installs{"EmptyFolderBetweenPackages", {"@/a.apk", "@/empty", "@/b.apk"}, {"@/a.apk", "@/b.apk"}},
                    // Longer than a message can carry: skipped, and the rest goes on.
                    Installs{
                        "OverLongArgumentBeforeAPackage", {"@/" + std::string(40000, 'x'), "@/b.apk"}, {"@/b.apk"}},
                    // An empty one would announce a length the listener refuses.
                    Installs{"EmptyArgumentBeforeAPackage", {"", "@/b.apk"}, {"@/b.apk"}},
                    Installs{"NameThatIsNotUtf8", {"@/caf\xE9.apk", "@/c.apk"}, {"@/caf\xE9.apk", "@/c.apk"}}),
    [](const testing::TestParamInfo<Installs>& info) { return std::string(info.param.name); });

// Holds the instance lock as a running instance would.
#ifdef _WIN32
// Windows names the mutex for the whole session, not per temporary folder:
// one held here is held for every launch.
class HeldLock {
 public:
  explicit HeldLock(const std::string&) {
    bool existed = false;
    mutex_ = platform::CreateNamedMutex(u"Tarvan", existed);
    if (existed) Release();
  }
  ~HeldLock() { Release(); }
  bool held() const { return mutex_ != platform::kNoMutex; }
  void Release() {
    if (mutex_ != platform::kNoMutex) platform::CloseNamedMutex(mutex_);
    mutex_ = platform::kNoMutex;
  }

 private:
  platform::MutexHandle mutex_ = platform::kNoMutex;
};
#else
class HeldLock {
 public:
  // Close-on-exec: a launch that inherited it would hold the lock itself.
  explicit HeldLock(const std::string& tmp)
      : fd_(open((tmp + "/Tarvan.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) Release();
  }
  ~HeldLock() { Release(); }
  bool held() const { return fd_ >= 0; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};
#endif

// The instance that holds the lock may still be starting (no port file yet)
// or be about to end: a later launch waits for it, and takes its place once
// the lock is free, instead of dropping its arguments.
TEST_F(LaunchTest, ALaunchThatCannotHandOverYetBecomesTheFirstOnceTheLockIsFree) {
  HeldLock lock(tmp_);
  ASSERT_TRUE(lock.held());
  const std::string b = scratch_ / "b.apk";
  Launch launch(ProgramPath(), tmp_, scratch_ / "launch", {b});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(launch.Running()) << "gave up at once: " << launch.Errors();
  lock.Release();
  EXPECT_TRUE(launch.Reports(Finished(8002, 0, 1, b))) << launch.Errors();
  ExpectClean(launch.Errors());
}

// Explorer starts one launch per selected file, all at the same moment.
class LaunchesTogether {
 public:
  LaunchesTogether(const ScratchFolder& scratch, const std::string& tmp, int count,
                   const std::vector<std::string>& settings = {}) {
    for (int i = 0; i < count; ++i) {
      const std::string package = scratch / ("together-" + std::to_string(i) + ".apk");
      tests_support::WriteFile(package, "package " + std::to_string(i));
      packages.push_back(package);
    }
    for (int i = 0; i < count; ++i) {
      launches.push_back(std::make_unique<Launch>(ProgramPath(), tmp,
                                                  scratch / ("together-launch-" + std::to_string(i)),
                                                  std::vector<std::string>{packages[i]}, settings));
    }
  }
  // Every launch's messages (standard error less event lines), one after another.
  std::string AllMessages() const {
    std::string all;
    for (const auto& launch : launches) all += MessagesShown(launch->Errors());
    return all;
  }

  std::vector<std::string> packages;
  std::vector<std::unique_ptr<Launch>> launches;
};

TEST_F(LaunchTest, LaunchesStartedTogetherInstallEveryPackageInOneInstance) {
  LaunchesTogether together(scratch_, tmp_, 5);
  // The instance is the launch that reports installs; the others hand over.
  Launch* instance = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& launch : together.launches) {
          if (CountOf(launch->Errors(), "event=8002 ") == 5) instance = launch.get();
        }
        return instance != nullptr;
      },
      std::chrono::seconds(40)))
      << together.AllMessages();
  std::vector<std::string> installed = Installed(instance->Errors());
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(installed, together.packages);
  for (const auto& launch : together.launches) {
    if (launch.get() == instance) continue;
    EXPECT_EQ(launch->Wait(), 0);
    EXPECT_EQ(launch->Errors(), "");
  }
  EXPECT_TRUE(instance->Running());
  ExpectClean(instance->Errors());
}

// With no device the first of them says so once; the others, which wait
// while it looks for a device (here for 3 s), learn that there is none and
// end without a box of their own.
TEST_F(LaunchTest, LaunchesStartedTogetherWithNoDeviceShowOneBoxAtMost) {
  LaunchesTogether together(scratch_, tmp_, 5, {"TARVAN_FAKE_DEVICES=0", "TARVAN_FAKE_PROBE_MS=3000"});
  for (const auto& launch : together.launches) EXPECT_EQ(launch->Wait(std::chrono::seconds(40)), 0);
  EXPECT_EQ(together.AllMessages(), "Tarvan: 没有发现设备或模拟器！\n");
  for (const auto& launch : together.launches) ExpectClean(launch->Errors());

  // The next launch on its own is a first instance again, with a device now.
  const std::string a = scratch_ / "a.apk";
  Launch later(ProgramPath(), tmp_, scratch_ / "later", {a});
  EXPECT_TRUE(later.Reports(Finished(8002, 0, 1, a))) << later.Errors();
}

// Several launches wait for an instance that holds the lock: each keeps a
// handle on it, and still one of them takes it once it is free and the
// others hand their packages over to that one.
TEST_F(LaunchTest, LaunchesWaitingBehindAHeldLockTakeItOverTogether) {
  HeldLock lock(tmp_);
  ASSERT_TRUE(lock.held());
  LaunchesTogether together(scratch_, tmp_, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const auto& launch : together.launches) ASSERT_TRUE(launch->Running()) << launch->Errors();
  lock.Release();
  Launch* instance = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& launch : together.launches) {
          if (CountOf(launch->Errors(), "event=8002 ") == 3) instance = launch.get();
        }
        return instance != nullptr;
      },
      std::chrono::seconds(40)))
      << together.AllMessages();
  for (const auto& launch : together.launches) {
    if (launch.get() != instance) {
      EXPECT_EQ(launch->Wait(), 0) << launch->Errors();
    }
  }
  EXPECT_EQ(together.AllMessages(), "");
}

// While an instance holds the lock but nobody can be reached (no port file,
// a short one, a closed port), a launch tries for a bounded time and then
// says so instead of ending quietly.
TEST_F(LaunchTest, ALaunchNobodyTakesSaysSoInABoxAfterABoundedTime) {
  struct Case {
    const char* name;
    std::string portFile;  // "-": none
  };
  const int closedPort = tests_support::FreeLoopbackPort();
  const Case cases[] = {
      {"NoPortFile", "-"},
      {"ShortPortFile", "\x40"},
      {"ClosedPort", std::string{static_cast<char>(closedPort & 0xFF), static_cast<char>(closedPort >> 8)}}};
  std::vector<std::unique_ptr<HeldLock>> locks;
  std::vector<std::unique_ptr<Launch>> launches;
  for (const Case& c : cases) {
    const std::string tmp = scratch_ / (std::string("tmp-") + c.name);
    tests_support::MakeFolder(tmp);
#ifndef _WIN32
    chmod(tmp.c_str(), 0700);
#endif
    if (c.portFile != "-") tests_support::WriteFile(tmp + "/Tarvan.dat", c.portFile);
#ifdef _WIN32
    // One mutex for the session: the first case's holds it for all.
    if (locks.empty()) locks.push_back(std::make_unique<HeldLock>(tmp));
#else
    locks.push_back(std::make_unique<HeldLock>(tmp));
#endif
    ASSERT_TRUE(locks.back()->held());
    launches.push_back(
        std::make_unique<Launch>(ProgramPath(), tmp, scratch_ / c.name, std::vector<std::string>{scratch_ / "a.apk"}));
  }
  for (std::size_t i = 0; i < launches.size(); ++i) {
    EXPECT_EQ(launches[i]->Wait(std::chrono::seconds(40)), 1) << cases[i].name;
    EXPECT_EQ(MessagesShown(launches[i]->Errors()), "Tarvan: 无法接收这次打开的文件，请稍后重试。\n") << cases[i].name;
  }
}

// Without a usable port file the first instance still installs its own
// arguments; a later launch cannot reach it and says so.
TEST_F(LaunchTest, WithoutAPortFileLaterLaunchesCannotHandOverButTheFirstWorks) {
  tests_support::MakeFolder(tmp_ + "/Tarvan.dat");  // can be neither written nor read
  const std::string a = scratch_ / "a.apk", b = scratch_ / "b.apk";
  Launch first(ProgramPath(), tmp_, scratch_ / "first", {a});
  ASSERT_TRUE(first.Reports(Finished(8002, 0, 1, a))) << first.Errors();
  Launch second(ProgramPath(), tmp_, scratch_ / "second", {b});
  EXPECT_EQ(second.Wait(std::chrono::seconds(40)), 1);
  EXPECT_EQ(MessagesShown(second.Errors()), "Tarvan: 无法接收这次打开的文件，请稍后重试。\n");
  EXPECT_EQ(first.Errors().find(b), std::string::npos);
  EXPECT_TRUE(first.Running());
  ExpectClean(first.Errors());
}

}  // namespace
