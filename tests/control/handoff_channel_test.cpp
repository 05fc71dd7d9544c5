// The channel as a first instance opens it in this process: the named lock,
// the port file naming the listener, and closing each handle only once.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>  // before <windows.h>, as Windows Sockets require
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "control/handoff_channel.h"
#include "platform/instance_mutex.h"
#include "tests/control/test_support.h"

namespace {

using tests_support::ScratchFolder;
using tests_support::TemporaryFolderOverride;

// A file kept open for a while, to see whether a handle number that came back
// for it is closed behind its back.
#ifdef _WIN32
using OpenFile = HANDLE;
OpenFile OpenScratchFile(const std::string& path) {
  return CreateFileW(tests_support::WideOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
bool StillOpen(OpenFile f) {
  DWORD flags = 0;
  return GetHandleInformation(f, &flags) != 0;
}
void CloseScratchFile(OpenFile f) { CloseHandle(f); }
#else
using OpenFile = int;
OpenFile OpenScratchFile(const std::string& path) { return open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600); }
bool StillOpen(OpenFile f) { return fcntl(f, F_GETFD) != -1; }
void CloseScratchFile(OpenFile f) { close(f); }
#endif

// Runs once per test program: the listener it starts stays for good.
TEST(HandoffChannel, AFirstInstanceListensOnThePortItWritesAndClosesEachHandleOnce) {
  ScratchFolder scratch;
  TemporaryFolderOverride tmpdir(scratch.path());
  // An earlier instance's port, now perhaps another program's.
  tests_support::WriteFile(scratch / "Tarvan.dat", std::string("\x01\x40", 2));
  platform::Socket socket = platform::kInvalidSocket;
  bool isSecond = true;
  ASSERT_TRUE(OpenHandoffChannel(socket, isSecond));
  EXPECT_FALSE(isSecond);
  EXPECT_EQ(socket, handoffChannel.clientSocket);
  std::uint16_t port = 0;
  EXPECT_FALSE(ReadPortFile(port)) << "a stale port file outlived the start of a new first instance";
  // Written only once the launch publishes it, and naming the listener.
  ASSERT_TRUE(PublishHandoffPort());
  ASSERT_TRUE(ReadPortFile(port));
  EXPECT_EQ(port, handoffChannel.listenPort);
  EXPECT_GE(port, 0x4000);
  EXPECT_LE(port, 0xBFFF);
  tests_support::Client other(port);
  EXPECT_TRUE(other.connected());

  bool existed = false;
  platform::CloseNamedMutex(platform::CreateNamedMutex(u"Tarvan", existed));
  EXPECT_TRUE(existed) << "the first instance holds the name";

  CloseHandoffChannel();
  platform::CloseNamedMutex(platform::CreateNamedMutex(u"Tarvan", existed));
  EXPECT_FALSE(existed) << "closing the channel gives the name up";

  // The numbers of the closed handles come back for new files; a second
  // close must leave those alone.
  const OpenFile a = OpenScratchFile(scratch / "a");
  const OpenFile b = OpenScratchFile(scratch / "b");
  CloseHandoffClientSocket();
  CloseHandoffChannel();
  EXPECT_TRUE(StillOpen(a));
  EXPECT_TRUE(StillOpen(b));
  CloseScratchFile(a);
  CloseScratchFile(b);
}

// Listens on `port` when it is free; kInvalidSocket otherwise.
platform::Socket Hold(std::uint16_t port) {
  const platform::Socket s = platform::CreateTcpSocket();
  if (platform::BindIPv4(s, platform::kLoopbackAddress, port) && platform::Listen(s)) return s;
  platform::CloseSocket(s);
  return platform::kInvalidSocket;
}

// A taken port no longer ends the first instance: it listens on the next
// free one of the range, wrapping at its end.
TEST(HandoffChannel, ListensOnTheNextFreePortWhenItsFirstChoiceIsTaken) {
  struct Case {
    std::uint16_t from;  // the first free port at or after this one is held
    std::uint16_t lowest, highest;
  };
  for (const Case c : {Case{0x6000, 0x6000, 0x7000}, Case{0xBFFF, 0x4000, 0x4100}}) {
    std::uint16_t taken = c.from;
    platform::Socket holder = platform::kInvalidSocket;
    while ((holder = Hold(taken)) == platform::kInvalidSocket && taken < 0xBFFF) ++taken;
    if (holder == platform::kInvalidSocket) continue;  // the range's end is someone else's already
    std::uint16_t port = 0;
    const platform::Socket s = ListenForHandoffs(taken, port);
    ASSERT_NE(s, platform::kInvalidSocket) << taken;
    EXPECT_NE(port, taken);
    if (c.from == 0xBFFF) {
      EXPECT_GE(port, c.lowest) << "did not wrap to the start of the range";
      EXPECT_LT(port, c.highest) << "did not wrap to the start of the range";
    } else {
      EXPECT_GT(port, taken);
      EXPECT_LT(port, c.highest);
    }
    tests_support::Client client(port);
    EXPECT_TRUE(client.connected());
    platform::CloseSocket(s);
    platform::CloseSocket(holder);
  }
}

}  // namespace
