// Small helpers shared by the control tests: private folders, environment
// overrides, bounded waiting and raw loopback sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "tests/support/scratch_folder.h"
#include "platform/text.h"

namespace testing_support {

using tests_support::EnvironmentOverride;
using tests_support::ScratchFolder;

inline void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) < 0) {}
  close(fd);
}

inline void MakeFolder(const std::string& path) { mkdir(path.c_str(), 0755); }

// Polls `condition` until it holds or `limit` passes.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A listening socket on 127.0.0.1 at a port the system picks.
inline platform::Socket ListenOnFreePort(std::uint16_t& port) {
  const platform::Socket s = platform::CreateTcpSocket();
  if (s == platform::kInvalidSocket) return s;
  if (!platform::BindIPv4(s, platform::kLoopbackAddress, 0) || !platform::Listen(s)) {
    platform::CloseSocket(s);
    return platform::kInvalidSocket;
  }
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return s;
}

// The bytes of one hand-off message; `length` overrides the length field.
inline std::string MessageBytes(std::u16string_view text, int length = -1, bool withNul = true) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  if (withNul) bytes += std::string(2, '\0');
  const int field = length >= 0 ? length : static_cast<int>(bytes.size());
  return std::string{static_cast<char>(field & 0xFF), static_cast<char>((field >> 8) & 0xFF)} + bytes;
}

// A raw client connection, closed at the end.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(platform::CreateTcpSocket()) {
    connected_ = platform::ConnectIPv4(socket_, platform::kLoopbackAddress, port, 5000);
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return platform::Send(socket_, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  }
  // No more data from us; the connection stays readable.
  void EndSending() { shutdown(static_cast<int>(socket_), SHUT_WR); }
  // True when the other side closes the connection within `milliseconds`
  // (a reset, when it closed with our bytes unread, counts).
  bool ClosedByPeer(unsigned milliseconds = 5000) {
    platform::SetReceiveTimeout(socket_, milliseconds);
    char byte;
    const long n = platform::Receive(socket_, &byte, 1);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  void Close() {
    platform::CloseSocket(socket_);
    socket_ = platform::kInvalidSocket;
  }

 private:
  platform::Socket socket_;
  bool connected_ = false;
};

// Another local user, simulated: a child process that drops to nobody,
// connects to 127.0.0.1:`port`, sends `bytes`, ends its sending and waits
// (at most 10 s) for the other side to end the connection. Its exit code:
// 0 closed in order, 1 reset (dropped unread), 2 no answer, 3 could not
// become nobody or connect. Needs root to drop to another user.
enum StrangerEnd { kStrangerClosed = 0, kStrangerReset = 1, kStrangerNoAnswer = 2, kStrangerFailed = 3 };

inline int SendAsNobody(std::uint16_t port, const std::string& bytes) {
  const pid_t child = fork();
  if (child < 0) return kStrangerFailed;
  if (child == 0) {
    // Only system calls from here on: the parent has other threads.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(kStrangerFailed);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(kStrangerFailed);
    if (!bytes.empty() && send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) _exit(kStrangerReset);
    shutdown(s, SHUT_WR);
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) _exit(kStrangerNoAnswer);
    char byte;
    const ssize_t n = recv(s, &byte, 1, 0);
    _exit(n == 0 ? kStrangerClosed : kStrangerReset);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kStrangerFailed;
}

}  // namespace testing_support
