// The X display probe against stand-in servers: a loopback TCP port as
// display N (port 6000 + N) and an abstract local socket as the server's
// own, each silent, closing or answering.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xauth.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/qt/x_display_probe.h"
#include "tests/support/ports.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::qt::ProbeXDisplay;
using platform::qt::XDisplayAnswer;
using tests_support::EnvironmentOverride;
using tests_support::ScratchFolder;

constexpr unsigned kLimit = 300;

enum class Behaviour { Silent, Closes, Answers };

// A listening socket that plays one X server; what its first client sent is
// kept. Silent never accepts: the kernel completes the connection all the
// same, as behind a dead tunnel.
class StandInServer {
 public:
  StandInServer(int listener, Behaviour behaviour) : listener_(listener) {
    if (behaviour != Behaviour::Silent) thread_ = std::thread([this, behaviour] { Serve(behaviour); });
  }
  ~StandInServer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  const std::string& received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve(Behaviour behaviour) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    if (behaviour == Behaviour::Answers) {
      // The fixed part of the set-up, then the two fields it announces.
      char buffer[512];
      pollfd c{client, POLLIN, 0};
      while (received_.size() < 12 || received_.size() < Announced()) {
        if (poll(&c, 1, 5000) != 1) break;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received_.append(buffer, static_cast<std::size_t>(n));
      }
      // "Failed", as a server that refuses us says it: still an answer.
      const char failed[8] = {0, 4, 11, 0, 0, 0, 1, 0};
      send(client, failed, sizeof failed, MSG_NOSIGNAL);
    }
    close(client);
  }
  std::size_t Announced() const {
    auto field = [this](std::size_t at) {
      const std::size_t n = static_cast<unsigned char>(received_[at]) | static_cast<unsigned char>(received_[at + 1])
                                                                            << 8;
      return (n + 3) / 4 * 4;
    };
    return 12 + field(6) + field(8);
  }

  int listener_;
  std::thread thread_;
  std::string received_;
};

// A TCP display on loopback: the display number whose port the listener holds.
int ListenTcp(int& number) {
  std::uint16_t port = 0;
  const platform::Socket s = tests_support::ListenOnFreePort(port);
  number = port - 6000;  // the system hands out ports far above 6000
  return static_cast<int>(s);
}

// A local display that nobody on this machine serves: its abstract socket,
// which the probe tries first, held by the test.
int ListenLocal(int& number) {
  for (number = 700; number < 800; ++number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    if (access(path.c_str(), F_OK) == 0) continue;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 4) == 0) return fd;
    close(fd);
  }
  return -1;
}

TEST(XDisplayProbeTest, TellsASilentServerFromOneThatAnswersOrIsNotThere) {
  struct Case {
    const char* name;
    bool local;
    const char* prefix;  // before the display number
    Behaviour behaviour;
    XDisplayAnswer answer;
  };
  const Case cases[] = {
      {"tcp_silent", false, "127.0.0.1:", Behaviour::Silent, XDisplayAnswer::Silent},
      {"tcp_closes", false, "127.0.0.1:", Behaviour::Closes, XDisplayAnswer::Unreachable},
      {"tcp_answers", false, "127.0.0.1:", Behaviour::Answers, XDisplayAnswer::Answered},
      {"local_silent", true, ":", Behaviour::Silent, XDisplayAnswer::Silent},
      {"local_by_name_silent", true, "unix:", Behaviour::Silent, XDisplayAnswer::Silent},
      {"local_answers", true, ":", Behaviour::Answers, XDisplayAnswer::Answered},
  };
  for (const Case& c : cases) {
    int number = 0;
    const int listener = c.local ? ListenLocal(number) : ListenTcp(number);
    ASSERT_GE(listener, 0) << c.name;
    StandInServer server(listener, c.behaviour);
    // With a screen number, as DISPLAY usually has one.
    EXPECT_EQ(c.answer, ProbeXDisplay(c.prefix + std::to_string(number) + ".0", kLimit)) << c.name;
  }
}

TEST(XDisplayProbeTest, NamesItCannotReachOrReadAreSaidSo) {
  EXPECT_EQ(XDisplayAnswer::Unreachable,
            ProbeXDisplay("127.0.0.1:" + std::to_string(tests_support::FreeLoopbackPort() - 6000), kLimit));
  for (const char* name : {"", "nonsense", "127.0.0.1"}) {
    EXPECT_EQ(XDisplayAnswer::NotUnderstood, ProbeXDisplay(name, kLimit)) << name;
  }
}

// A forwarding SSH client checks the cookie of every connection and tells
// its user about each one without it: the probe sends the user's cookie for
// the display, found as X clients find it (this machine's name for a
// connection to it).
TEST(XDisplayProbeTest, SendsTheUsersCookieForTheDisplay) {
  int number = 0;
  const int listener = ListenTcp(number);
  ASSERT_GE(listener, 0);
  ScratchFolder folder;
  const std::string authority = folder.path() + "/Xauthority";
  char host[256] = {};
  ASSERT_EQ(0, gethostname(host, sizeof host - 1));
  const std::string display = std::to_string(number);
  const std::string cookie = "0123456789abcdef";
  std::string name = "MIT-MAGIC-COOKIE-1";
  {
    FILE* file = std::fopen(authority.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    // Another display's cookie first, which must not be taken.
    const std::string other = std::to_string(number + 1);
    const std::string otherCookie = "fedcba9876543210";
    for (const auto& [number_, data] : {std::pair{other, otherCookie}, std::pair{display, cookie}}) {
      Xauth entry{};
      entry.family = FamilyLocal;
      entry.address = host;
      entry.address_length = static_cast<unsigned short>(std::strlen(host));
      entry.number = const_cast<char*>(number_.data());
      entry.number_length = static_cast<unsigned short>(number_.size());
      entry.name = name.data();
      entry.name_length = static_cast<unsigned short>(name.size());
      entry.data = const_cast<char*>(data.data());
      entry.data_length = static_cast<unsigned short>(data.size());
      ASSERT_EQ(1, XauWriteAuth(file, &entry));
    }
    std::fclose(file);
  }
  EnvironmentOverride xauthority("XAUTHORITY", authority);
  StandInServer server(listener, Behaviour::Answers);
  ASSERT_EQ(XDisplayAnswer::Answered, ProbeXDisplay("127.0.0.1:" + display, kLimit));
  const std::string expected = std::string("l\0\x0b\0\0\0\x12\0\x10\0\0\0", 12) + name + std::string(2, '\0') + cookie;
  EXPECT_EQ(expected, server.received());
}

}  // namespace
