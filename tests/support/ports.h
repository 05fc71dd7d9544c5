// Loopback ports for the tests: one held as a running emulator's console
// holds it, one that was free a moment ago, a listener on a free one, and a
// raw client connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/sockets.h"

namespace tests_support {

// 127.0.0.1:port as the socket calls take it.
inline sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A plain blocking connection to 127.0.0.1:port, or -1. Makes only system
// calls, so a forked child of a threaded test may use it.
inline int ConnectToLoopback(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(port);
  if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
  if (s >= 0) close(s);
  return -1;
}

// Binds 127.0.0.1:port (no options, no listen) for the life of the object;
// the device probe then finds the port taken.
class PortHolder {
 public:
  explicit PortHolder(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a = LoopbackAddress(static_cast<std::uint16_t>(port));
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~PortHolder() {
    if (fd_ >= 0) close(fd_);
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A loopback port that was free a moment ago (nobody listens on it now).
inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = LoopbackAddress(0);
  socklen_t length = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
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

}  // namespace tests_support
