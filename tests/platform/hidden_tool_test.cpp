// The hidden tool runner (platform/process.h) on every system, with the test
// child program (tool_child.cpp) as the tool: what the tool is given (its
// arguments, its current folder, no input, no other inherited handle, no
// console window), its output and error in one bounded block read while it
// runs, the time limit, and a server it leaves behind.
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_tool.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace {

using tests_support::ScratchFolder;

// Long enough never to be reached by a tool that ends by itself.
constexpr unsigned kGenerousLimit = 20000;

std::u16string U16(const std::string& text) { return platform::FromUtf8(text); }

// The child program, built in the same folder as this test program.
std::u16string ChildProgram() {
#ifdef _WIN32
  std::u16string path = platform::OwnExecutablePath();
  path.erase(path.find_last_of(u"\\/") + 1);
  return path + u"platform_tool_child.exe";
#else
  // Without the program's resources, which the module's own lookup needs.
  return U16(
      tests_support::Utf8Of(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "platform_tool_child"));
#endif
}

// A copy of the child under `folder`, named as the bridge's tool is.
std::u16string ChildIn(const std::string& folder) {
#ifdef _WIN32
  const std::u16string tool = U16(folder) + u"\\adb.exe";
#else
  const std::u16string tool = U16(folder) + u"/adb";
#endif
  tests_support::MakeFolder(folder);
  if (!platform::CopyFileReplace(ChildProgram(), tool)) return u"";
#ifndef _WIN32
  chmod(platform::ToUtf8(tool).c_str(), 0700);
#endif
  return tool;
}

// Runs the child with an argument vector, as the Linux build passes it and
// as the Windows build quotes it when no command line is given.
platform::ChildRun RunChild(const std::vector<std::u16string>& arguments, unsigned limit = kGenerousLimit,
                            std::size_t keep = 1 << 20, const std::u16string& program = ChildProgram()) {
  return platform::RunHiddenTool(program, arguments, u"", limit, keep);
}

std::string Expected(unsigned long total) {
  std::string bytes;
  for (unsigned long piece = 0; piece * 1000 < total; ++piece) {
    bytes.append(total - piece * 1000 < 1000 ? total - piece * 1000 : 1000, static_cast<char>('a' + piece % 26));
  }
  return bytes;
}

// True once the process with this id has ended (or never existed).
bool HasEnded(const std::string& pidLine) {
  const unsigned long pid = std::stoul(pidLine);
#ifdef _WIN32
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#else
  // The runner reaps its child: a pid that is gone is gone for good. A
  // grandchild is reaped by whoever adopts it, which may never happen here:
  // a zombie has ended too.
  for (int i = 0; i < 100; ++i) {
    if (kill(static_cast<pid_t>(pid), 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t state = line.rfind(") ");
    if (state != std::string::npos && line.compare(state + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
#endif
}

void EndProcessById(unsigned long pid) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  TerminateProcess(process, 0);
  CloseHandle(process);
#else
  kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

bool StillRunning(unsigned long pid) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  return kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

TEST(HiddenToolTest, AnArgumentVectorArrivesUnchanged) {
  const std::vector<std::u16string> arguments = {u"args",        u"two words", u"a \"quoted\" one", u"trailing\\",
                                                 u"安装 工具\\", u"",          u"back\\\\\"slash",  u"$HOME; `x` *"};
  const platform::ChildRun run = RunChild(arguments, kGenerousLimit, 4096);
  ASSERT_TRUE(run.started);
  std::string expected;
  for (std::size_t i = 1; i < arguments.size(); ++i) expected += platform::ToUtf8(arguments[i]) + "\n";
  EXPECT_EQ(expected, run.output);
}

TEST(HiddenToolTest, OutputLargerThanThePipeArrivesWholeFromAFolderWithAChineseName) {
  ScratchFolder scratch;
  const std::u16string tool = ChildIn(scratch / "安装工具");
  ASSERT_FALSE(tool.empty());
  struct Case {
    unsigned long printed;
    std::size_t keep;
  };
  // Both output and error, in order; what is past the kept bytes is read
  // and dropped, so the child is never stalled on a full pipe.
  for (const Case& c : {Case{200000, 1 << 20}, Case{200000, 1000}, Case{300000, 8}, Case{0, 4096}}) {
    SCOPED_TRACE(std::to_string(c.printed) + " bytes, keeping " + std::to_string(c.keep));
    const platform::ChildRun run = RunChild({u"print", platform::DecimalText(c.printed)}, kGenerousLimit, c.keep, tool);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(Expected(c.printed).substr(0, c.keep), run.output);
  }
}

TEST(HiddenToolTest, AMissingToolIsNotStarted) {
  ScratchFolder scratch;
  const platform::ChildRun run = RunChild({u"print", u"10"}, kGenerousLimit, 4096, U16(scratch / "missing"));
  EXPECT_FALSE(run.started);
  EXPECT_TRUE(run.output.empty());
}

TEST(HiddenToolTest, AChildStillRunningAtTheLimitIsKilledKeepingWhatItPrinted) {
  const platform::ChildRun run = RunChild({u"sleep", u"60000"}, 1500);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  // What it printed before the limit is kept; it never woke.
  ASSERT_NE(std::string::npos, run.output.find('\n')) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("woke"));
  EXPECT_TRUE(HasEnded(run.output.substr(0, run.output.find('\n'))));
}

// A tool killed at its limit takes what it started with it: left running, a
// child of a hung tool would keep a package or the device busy.
TEST(HiddenToolTest, WhatAToolStartedEndsWithItAtTheLimit) {
  const platform::ChildRun run = RunChild({u"spawn", u"60000"}, 1500);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(std::string::npos, run.output.find("woke"));
  const std::size_t at = run.output.find("spawned ");
  ASSERT_NE(std::string::npos, at) << run.output;
  const std::string child = run.output.substr(at + 8);
  const bool ended = HasEnded(child);
  if (!ended) EndProcessById(std::stoul(child));
  EXPECT_TRUE(ended);
}

TEST(HiddenToolTest, AChildThatEndsInTimeIsNotMarked) {
  const platform::ChildRun run = RunChild({u"sleep", u"200"}, 15000);
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(std::string::npos, run.output.find("woke"));
}

// A server the tool leaves behind holds the pipe's write end: the run ends
// with the tool, not with the server, and is not marked as timed out.
TEST(HiddenToolTest, AServerLeftBehindDoesNotHoldTheRunUntilTheLimit) {
  const platform::ChildRun run = RunChild({u"spawn"});
  const std::size_t at = run.output.find("spawned ");
  ASSERT_NE(std::string::npos, at) << run.output;
  const unsigned long server = std::stoul(run.output.substr(at + 8));
  const bool serverStillRan = StillRunning(server);
  EndProcessById(server);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  // Only meaningful while the server still held the pipe when the run ended.
  EXPECT_TRUE(serverStillRan);
}

// Started in the tool's own folder, whatever ours is: a file manager starts
// us in the package's folder, and adb's server, which outlives us, would
// keep a removable medium there busy.
TEST(HiddenToolTest, TheToolRunsInItsOwnFolder) {
  ScratchFolder scratch;
  const std::string toolFolder = scratch / "工具 folder";
  const std::u16string tool = ChildIn(toolFolder);
  ASSERT_FALSE(tool.empty());
  const std::string elsewhere = scratch / "packages";
  tests_support::MakeFolder(elsewhere);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(tests_support::PathOf(elsewhere));
  const platform::ChildRun run = RunChild({u"where"}, kGenerousLimit, 4096, tool);
  std::filesystem::current_path(before);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(platform::IsSameFile(U16(run.output), U16(toolFolder))) << run.output;
}

// The tool's input is empty (it never waits for one), and of our handles it
// gets only its output: not one that another part of the program made
// inheritable.
TEST(HiddenToolTest, TheToolGetsAnEmptyInputAndInheritsOnlyItsOutput) {
#ifdef _WIN32
  ScratchFolder scratch;
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  const HANDLE stray = CreateFileW(tests_support::WideOf(scratch / "stray-handle.txt").c_str(), GENERIC_WRITE, 0,
                                   &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(stray, INVALID_HANDLE_VALUE);
  const std::u16string number =
      platform::DecimalText(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(stray)));
#else
  // A descriptor opened without close-on-exec elsewhere in the program.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  ASSERT_EQ(77, dup2(stray, 77));
  const std::u16string number = u"77";
#endif
  const platform::ChildRun inherited = RunChild({u"inherited", number});
  const platform::ChildRun input = RunChild({u"input"});
#ifdef _WIN32
  CloseHandle(stray);
  EXPECT_EQ(std::string::npos, inherited.output.find("stray-handle")) << inherited.output;
#else
  close(77);
  close(stray);
  EXPECT_EQ("not inherited", inherited.output);
#endif
  EXPECT_FALSE(input.timedOut);
  EXPECT_EQ("empty", input.output);
}

#ifdef _WIN32
// Windows only: Linux passes the argument vector itself and ignores the line.
TEST(HiddenToolTest, TheToolGetsTheCommandLineExactlyAsGiven) {
  // The bridge's own lines: a leading space, no program name, the quotes
  // part of the text, a path with spaces and Chinese in it.
  const std::vector<std::u16string> lines = {
      u" line install -r -l \"C:\\Program Files\\安装 工具\\305419896.apk\"",
      u" line shell \"cat /data/system/packages.xml\"",
  };
  for (const std::u16string& line : lines) {
    SCOPED_TRACE(platform::ToUtf8(line));
    const platform::ChildRun run = platform::RunHiddenTool(ChildProgram(), {}, line, kGenerousLimit, 1 << 20);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(platform::ToUtf8(line), run.output);
  }
}

// Windows only (Linux has no console windows): a console tool gets a console
// of its own that has no window, never ours and never a window that Windows
// Terminal, as the default terminal, might show.
TEST(HiddenToolTest, AConsoleToolGetsNoConsoleWindow) {
  const platform::ChildRun run = RunChild({u"console"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ("attached 1 no window", run.output);
}
#endif

#ifdef _WIN32
// The bridge's own limit, once, where the Windows runner was written against
// it; it costs its 30 s, so the Linux run keeps to the short limit above.
TEST(HiddenToolTest, TheBridgeLimitEndsAToolThatHangs) {
  const platform::ChildRun run = RunChild({u"sleep", u"45000"}, kBridgeTimeLimit);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(std::string::npos, run.output.find("woke"));
  ASSERT_NE(std::string::npos, run.output.find('\n'));
  EXPECT_TRUE(HasEnded(run.output.substr(0, run.output.find('\n'))));
}
#endif

}  // namespace
