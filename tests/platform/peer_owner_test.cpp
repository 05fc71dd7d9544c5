// Who is at the other end of a loopback connection, through each of the
// kernel's socket tables: the listener hears only live senders of its own user.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/posix/peer_owner.h"
#include "platform/sockets.h"
#include "tests/support/other_user.h"
#include "tests/support/ports.h"
#include "tests/support/wait_for.h"

namespace {

using platform::posix::PeerTable;

struct Table {
  const char* name;
  PeerTable table;
};

class PeerOwnerTest : public testing::TestWithParam<Table> {
 protected:
  void SetUp() override {
    listener_ = tests_support::ListenOnFreePort(port_);
    ASSERT_NE(listener_, platform::kInvalidSocket);
  }
  void TearDown() override { platform::CloseSocket(listener_); }
  bool SameUser(platform::Socket s) const { return platform::posix::IsPeerSameUserFrom(s, GetParam().table); }

  std::uint16_t port_ = 0;
  platform::Socket listener_ = platform::kInvalidSocket;
};

TEST_P(PeerOwnerTest, ALiveSenderOfThisUserIsKnownFromBothEnds) {
  tests_support::Client client(port_);
  ASSERT_TRUE(client.connected());
  const platform::Socket accepted = platform::Accept(listener_);
  ASSERT_NE(accepted, platform::kInvalidSocket);
  EXPECT_TRUE(SameUser(accepted));
  platform::CloseSocket(accepted);
}

// What a launch checks before it sends: the listener's side of a
// connection it has not accepted yet carries the listener's owner.
TEST_P(PeerOwnerTest, AListenerOfThisUserIsKnownBeforeItAccepts) {
  const platform::Socket s = platform::CreateTcpSocket();
  ASSERT_TRUE(platform::ConnectIPv4(s, platform::kLoopbackAddress, port_, 5000));
  EXPECT_TRUE(SameUser(s));
  platform::CloseSocket(s);
}

// Its closing remains carry no owner (they would pass for root).
TEST_P(PeerOwnerTest, ASenderThatHasClosedIsAStranger) {
  {
    tests_support::Client client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send("x"));
  }
  const platform::Socket accepted = platform::Accept(listener_);
  ASSERT_NE(accepted, platform::kInvalidSocket);
  // The kernel finishes the close on loopback at once; let it settle.
  tests_support::WaitFor([&] { return !SameUser(accepted); }, std::chrono::milliseconds(2000));
  EXPECT_FALSE(SameUser(accepted));
  platform::CloseSocket(accepted);
}

TEST_P(PeerOwnerTest, ASenderOfAnotherUserIsAStranger) {
  if (geteuid() != 0) GTEST_SKIP() << "simulating another user needs root to drop to nobody";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::uint16_t port = port_;
  const pid_t stranger = tests_support::ForkAsNobody();
  ASSERT_GE(stranger, 0);
  if (stranger == 0) {
    // Only system calls from here on. Stays connected until we close (10 s at most).
    const int s = tests_support::ConnectToLoopback(port);
    if (s < 0) _exit(3);
    if (write(ready[1], "c", 1) != 1) _exit(3);
    pollfd p{s, POLLIN, 0};
    poll(&p, 1, 10000);
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool connected = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (connected) {
    const platform::Socket accepted = platform::Accept(listener_);
    EXPECT_FALSE(SameUser(accepted));
    platform::CloseSocket(accepted);
  }
  tests_support::ExitCodeOf(stranger);
  EXPECT_TRUE(connected) << "the stranger could not connect";
}

INSTANTIATE_TEST_SUITE_P(Tables, PeerOwnerTest,
                         testing::Values(Table{"SockDiag", PeerTable::SockDiag},
                                         Table{"ProcNetTcp", PeerTable::ProcNetTcp}),
                         [](const testing::TestParamInfo<Table>& info) { return std::string(info.param.name); });

}  // namespace
