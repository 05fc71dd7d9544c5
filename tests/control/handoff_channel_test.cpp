// The channel as a first instance opens it in this process: the named lock,
// the port file naming the listener, and closing each handle only once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "control/handoff_channel.h"
#include "platform/instance_mutex.h"
#include "tests/control/test_support.h"

namespace {

using testing_support::EnvironmentOverride;
using testing_support::ScratchFolder;

TEST(InstanceMutex, IsHeldUntilItsHandleIsClosed) {
  ScratchFolder scratch;
  EnvironmentOverride tmpdir("TMPDIR", scratch.path().c_str());
  bool existed = true;
  const platform::MutexHandle first = platform::CreateNamedMutex(u"Tarvan", existed);
  ASSERT_NE(first, platform::kNoMutex);
  EXPECT_FALSE(existed);
  const platform::MutexHandle second = platform::CreateNamedMutex(u"Tarvan", existed);
  EXPECT_NE(second, platform::kNoMutex);
  EXPECT_TRUE(existed);
  platform::CloseNamedMutex(second);
  platform::CloseNamedMutex(first);
  const platform::MutexHandle again = platform::CreateNamedMutex(u"Tarvan", existed);
  EXPECT_FALSE(existed);
  platform::CloseNamedMutex(again);
}

// Runs once per test program: the listener it starts stays for good.
TEST(HandoffChannel, AFirstInstanceListensOnThePortItWritesAndClosesEachHandleOnce) {
  ScratchFolder scratch;
  EnvironmentOverride tmpdir("TMPDIR", scratch.path().c_str());
  platform::Socket socket = platform::kInvalidSocket;
  bool isSecond = true;
  ASSERT_TRUE(OpenHandoffChannel(socket, isSecond));
  EXPECT_FALSE(isSecond);
  EXPECT_EQ(socket, handoffChannel.clientSocket);
  std::uint16_t port = 0;
  ASSERT_TRUE(ReadPortFile(port));
  EXPECT_GE(port, 0x4000);
  EXPECT_LE(port, 0xBFFF);
  testing_support::Client other(port);
  EXPECT_TRUE(other.connected());

  bool existed = false;
  platform::CloseNamedMutex(platform::CreateNamedMutex(u"Tarvan", existed));
  EXPECT_TRUE(existed) << "the first instance holds the name";

  CloseHandoffChannel();
  platform::CloseNamedMutex(platform::CreateNamedMutex(u"Tarvan", existed));
  EXPECT_FALSE(existed) << "closing the channel gives the name up";

  // The numbers of the closed handles come back for new files; a second
  // close must leave those alone.
  const int a = open((scratch / "a").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  const int b = open((scratch / "b").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  CloseHandoffClientSocket();
  CloseHandoffChannel();
  EXPECT_NE(fcntl(a, F_GETFD), -1);
  EXPECT_NE(fcntl(b, F_GETFD), -1);
  close(a);
  close(b);
}

}  // namespace
