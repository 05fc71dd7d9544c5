// Child processes over the real system: a program's exit code from any
// thread, a detached start, the search of PATH, the single-instance mutex
// between processes, and the owner of a loopback peer held by another
// process. The hidden tool runner's cases, the same on every system, are in
// tests/platform/hidden_tool_test.cpp.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/instance_mutex.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "tests/platform/win32/scratch.h"

namespace {

using win32_tests::ChildProgram;
using win32_tests::ScratchFolder;

// The default limit RunChild hands to RunHiddenTool; the tests that use it expect the child to
// finish well before it.
constexpr unsigned kGenerousLimit = 20000;

// Runs the child program with no further arguments and keeps up to 1 << 20 (1,048,576) bytes of
// its output by default; the mutex and connect tests compare that output.
platform::ChildRun RunChild(const std::u16string& commandLine, unsigned limit = kGenerousLimit,
                            std::size_t keep = 1 << 20, const std::u16string& program = ChildProgram()) {
  return platform::RunHiddenTool(program, {}, commandLine, limit, keep);
}

TEST(ProcessTest, EndingFromAnyThreadGivesItsCode) {
  // Each code gets its own child, and SCOPED_TRACE names the code whose run failed.
  for (const char16_t* code : {u"0", u"1", u"7"}) {
    SCOPED_TRACE(platform::ToUtf8(code));
    std::u16string line = u"child end " + std::u16string(code);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into its command-line buffer, so it gets the writable data of line
    // rather than a literal; char16_t and wchar_t share the UTF-16 layout on Windows.
    ASSERT_TRUE(CreateProcessW(win32_tests::W(ChildProgram()), reinterpret_cast<wchar_t*>(line.data()), nullptr,
                               nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
    // Only the process handle is waited on, so the thread handle is closed at once.
    CloseHandle(started.hThread);
    // The wait result is kept rather than asserted, so the handle is still closed and a hung child
    // killed before the test fails.
    const bool ended = WaitForSingleObject(started.hProcess, 10000) == WAIT_OBJECT_0;
    // STILL_ACTIVE stays when the call fails and is also what a running child reports, so a
    // timed-out child never matches the expected code.
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(started.hProcess, &exitCode);
    // A child still running after 10 s is ended with code 99 so it does not outlive the test.
    if (!ended) TerminateProcess(started.hProcess, 99);
    CloseHandle(started.hProcess);
    ASSERT_TRUE(ended);
    EXPECT_EQ(std::stoul(platform::ToUtf8(code)), exitCode);
  }
}

TEST(ProcessTest, ADetachedStartGetsItsArgumentsIntact) {
  ScratchFolder scratch;
  // Spaces, an ampersand and non-ASCII characters would each split or change the argument if
  // quoting or conversion went wrong; the file appears under this name only if the argument
  // arrives whole.
  const std::u16string proof = scratch.path() + u"\\安装 工具 & 完成";
  ASSERT_TRUE(platform::StartDetachedProgram(ChildProgram(), {u"touch", proof}));
  bool arrived = false;
  // The detached start does not wait for the child, so the test polls up to 200 times at 50 ms,
  // about 10 s, for the file the child creates.
  for (int i = 0; i < 200 && !arrived; ++i) {
    arrived = platform::ReadFileAttributes(proof) != platform::kInvalidFileAttributes;
    if (!arrived) Sleep(50);
  }
  EXPECT_TRUE(arrived);
  // A program that does not exist must make the start report failure.
  EXPECT_FALSE(platform::StartDetachedProgram(scratch.path() + u"\\missing.exe", {}));
}

TEST(ProcessTest, FindsAProgramOnlyInTheFoldersOfPath) {
  ScratchFolder scratch;
  const std::u16string folder = scratch.path() + u"\\工具 箱";
  ASSERT_TRUE(CreateDirectoryW(win32_tests::W(folder), nullptr));
  ASSERT_TRUE(CopyFileW(win32_tests::W(ChildProgram()), win32_tests::W(folder + u"\\tool.exe"), FALSE));
  // A folder whose name looks like a program must not be reported as one.
  ASSERT_TRUE(CreateDirectoryW(win32_tests::W(folder + u"\\folder.exe"), nullptr));
  // 32768 characters holds the largest environment value Windows allows, so the whole PATH is
  // saved.
  wchar_t saved[32768] = {};
  GetEnvironmentVariableW(L"PATH", saved, 32768);
  // The missing folder comes first, so the search must pass over a folder that does not exist.
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", win32_tests::W(scratch.path() + u"\\missing;" + folder)));
  const std::u16string tool = platform::FindProgramOnPath(u"tool");
  const std::u16string toolExe = platform::FindProgramOnPath(u"tool.exe");
  const std::u16string aFolder = platform::FindProgramOnPath(u"folder.exe");
  // The test program's own folder is not on PATH.
  const std::u16string child = platform::FindProgramOnPath(u"platform_tool_child.exe");
  // PATH is restored before any check runs, so no failure leaves later tests with the altered
  // PATH.
  SetEnvironmentVariableW(L"PATH", saved);
  // IsSameFile lets the found path differ in case or form from the path built here.
  EXPECT_TRUE(platform::IsSameFile(folder + u"\\tool.exe", tool)) << platform::ToUtf8(tool);
  EXPECT_TRUE(platform::IsSameFile(folder + u"\\tool.exe", toolExe)) << platform::ToUtf8(toolExe);
  EXPECT_EQ(u"", aFolder);
  EXPECT_EQ(u"", child);
}

TEST(InstanceMutexTest, AnotherProcessSeesItHeldUntilItsHandleCloses) {
  // A name of this run alone, so parallel runs never meet.
  const std::u16string name = u"TarvanTest-" + platform::DecimalText(GetCurrentProcessId());
  // Before this process holds the mutex, the child's probe prints first.
  EXPECT_EQ("first", RunChild(u" mutex " + name).output);
  bool existed = true;
  // existed starts as true so the check below proves CreateNamedMutex wrote false.
  const platform::MutexHandle held = platform::CreateNamedMutex(name, existed);
  ASSERT_NE(platform::kNoMutex, held);
  EXPECT_FALSE(existed);
  EXPECT_EQ("existed", RunChild(u" mutex " + name).output);
  platform::CloseNamedMutex(held);
  // Each earlier child's handle closed when that child ended, so after this close the name is free
  // again.
  EXPECT_EQ("first", RunChild(u" mutex " + name).output);
}

class PeerOwnerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::SocketStartup());
    listener_ = platform::CreateTcpSocket();
    ASSERT_NE(platform::kInvalidSocket, listener_);
    // Port 0 lets the system choose a free port, which LocalPort then reads into port_ for the
    // clients.
    ASSERT_TRUE(platform::BindIPv4(listener_, platform::kLoopbackAddress, 0));
    ASSERT_TRUE(platform::Listen(listener_));
    ASSERT_TRUE(platform::LocalPort(listener_, port_));
  }
  // Only the listener is closed here; each test closes the sockets it made.
  void TearDown() override { platform::CloseSocket(listener_); }

  // The next connection, waiting at most 10 s for it.
  platform::Socket AcceptBounded() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(listener_), &readable);
    timeval limit{10, 0};
    // Winsock ignores the first argument of select. Any result but exactly one ready socket, a
    // timeout (0) or an error, gives kInvalidSocket instead of letting Accept block.
    if (select(0, &readable, nullptr, nullptr, &limit) != 1) return platform::kInvalidSocket;
    return platform::Accept(listener_);
  }

  platform::Socket listener_ = platform::kInvalidSocket;
  std::uint16_t port_ = 0;
};

TEST_F(PeerOwnerTest, BothEndsOfAPairInThisProcessAreOurs) {
  const platform::Socket client = platform::CreateTcpSocket();
  // The connection completes against the listen backlog before any Accept, so the client can be
  // checked first.
  ASSERT_TRUE(platform::ConnectIPv4(client, platform::kLoopbackAddress, port_, 5000));
  // Before the listener has taken it, too: a launch checks that first.
  EXPECT_TRUE(platform::IsPeerSameUser(client));
  const platform::Socket accepted = AcceptBounded();
  ASSERT_NE(platform::kInvalidSocket, accepted);
  EXPECT_TRUE(platform::IsPeerSameUser(accepted));
  // The client is checked again, so the accept does not change its answer.
  EXPECT_TRUE(platform::IsPeerSameUser(client));
  platform::CloseSocket(client);
  platform::CloseSocket(accepted);
}

TEST_F(PeerOwnerTest, AnotherProcessOfThisUserIsOurs) {
  platform::ChildRun run;
  // RunChild waits for the child while this thread must accept its connection, so it runs on its
  // own thread; run is read only after join.
  std::thread child([&] { run = RunChild(u" connect " + platform::DecimalText(port_)); });
  const platform::Socket accepted = AcceptBounded();
  // same is false when no connection came and is taken before the close ends the child.
  const bool same = accepted != platform::kInvalidSocket && platform::IsPeerSameUser(accepted);
  // Closing lets the child end.
  platform::CloseSocket(accepted);
  child.join();
  // Checked after join so the thread is never left running; the child's output is shown when no
  // connection came.
  ASSERT_NE(platform::kInvalidSocket, accepted) << run.output;
  EXPECT_TRUE(same);
  EXPECT_EQ("connected\n", run.output);
}

// Its closing remains carry no owner: a sender keeps its socket until read.
TEST_F(PeerOwnerTest, ASenderThatHasClosedIsAStranger) {
  const platform::Socket client = platform::CreateTcpSocket();
  ASSERT_TRUE(platform::ConnectIPv4(client, platform::kLoopbackAddress, port_, 5000));
  // A byte left unread keeps the connection for the accept even though the client has closed.
  ASSERT_TRUE(platform::SendAll(client, "x", 1));
  platform::CloseSocket(client);
  const platform::Socket accepted = AcceptBounded();
  ASSERT_NE(platform::kInvalidSocket, accepted);
  // The close reaches the table at once on loopback; allow it a moment.
  bool same = true;
  // Polls up to 40 times at 50 ms, about 2 s, and stops at the first answer of not ours.
  for (int i = 0; i < 40 && same; ++i) {
    same = platform::IsPeerSameUser(accepted);
    if (same) Sleep(50);
  }
  EXPECT_FALSE(same);
  platform::CloseSocket(accepted);
}

TEST_F(PeerOwnerTest, ASocketWithoutAPeerHasNoOwner) {
  const platform::Socket lone = platform::CreateTcpSocket();
  // A socket that was never connected and a listening socket both have no peer, and both must
  // answer false.
  EXPECT_FALSE(platform::IsPeerSameUser(lone));
  EXPECT_FALSE(platform::IsPeerSameUser(listener_));
  platform::CloseSocket(lone);
}

}  // namespace
