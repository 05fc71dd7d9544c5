// Loopback ports for the tests: one held as a running emulator's console
// holds it, one that was free a moment ago, a listener on a free one, and a
// raw client connection.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/sockets.h"

namespace tests_support {

#ifdef _WIN32
// Windows Sockets are started once per process before any socket call of
// the tests' own; the program's start-up does the same for its part.
inline bool StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
#ifndef WSA_FLAG_NO_HANDLE_INHERIT
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif
using socklen_t = int;
inline int close(SOCKET s) { return closesocket(s); }
// Winsock sockets are handles that a started program would inherit, and a
// held port would then outlive the test in the child.
inline SOCKET NewSocket() {
  StartSockets();
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}
using RawSocket = SOCKET;
constexpr RawSocket kNoRawSocket = INVALID_SOCKET;
#else
inline int NewSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
using RawSocket = int;
constexpr RawSocket kNoRawSocket = -1;
inline bool StartSockets() { return true; }
#endif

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
inline RawSocket ConnectToLoopback(std::uint16_t port) {
#ifdef _WIN32
  const RawSocket s = NewSocket();
#else
  const RawSocket s = socket(AF_INET, SOCK_STREAM, 0);
#endif
  sockaddr_in address = LoopbackAddress(port);
  if (s != kNoRawSocket && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
  if (s != kNoRawSocket) close(s);
  return kNoRawSocket;
}

// Binds 127.0.0.1:port (no options, no listen) for the life of the object;
// the device probe then finds the port taken.
class PortHolder {
 public:
  explicit PortHolder(int port) : fd_(NewSocket()) {
    sockaddr_in a = LoopbackAddress(static_cast<std::uint16_t>(port));
    if (fd_ != kNoRawSocket && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = kNoRawSocket;
    }
  }
  ~PortHolder() {
    if (fd_ != kNoRawSocket) close(fd_);
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool held() const { return fd_ != kNoRawSocket; }

 private:
  RawSocket fd_ = kNoRawSocket;
};

// A loopback port that was free a moment ago (nobody listens on it now).
inline int FreeLoopbackPort() {
  const RawSocket fd = NewSocket();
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
  StartSockets();
  const platform::Socket s = platform::CreateTcpSocket();
  if (s == platform::kInvalidSocket) return s;
  if (!platform::BindIPv4(s, platform::kLoopbackAddress, 0) || !platform::Listen(s)) {
    platform::CloseSocket(s);
    return platform::kInvalidSocket;
  }
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(static_cast<RawSocket>(s), reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return s;
}

// Makes a thread blocked in accept on `listener` return. Linux shuts the
// socket down and leaves closing it to the caller; Windows wakes accept only
// by closing it, so the socket is closed here and `listener` is cleared.
inline void StopAccepting(platform::Socket& listener) {
#ifdef _WIN32
  platform::CloseSocket(listener);
  listener = platform::kInvalidSocket;
#else
  shutdown(static_cast<int>(listener), SHUT_RDWR);
#endif
}

// A raw client connection, closed at the end.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_((StartSockets(), platform::CreateTcpSocket())) {
    connected_ = platform::ConnectIPv4(socket_, platform::kLoopbackAddress, port, 5000);
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return platform::Send(socket_, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  }
  // No more data from us; the connection stays readable. False when the
  // connection has already gone (a reset that arrived first is told here).
  bool EndSending() { return platform::ShutdownSending(socket_); }
  // True when the other side closes the connection within `milliseconds`
  // (a reset, when it closed with our bytes unread, counts).
  bool ClosedByPeer(unsigned milliseconds = 5000) {
    platform::SetReceiveTimeout(socket_, milliseconds);
    char byte;
    const long n = platform::Receive(socket_, &byte, 1);
#ifdef _WIN32
    return n == 0 || (n < 0 && WSAGetLastError() == WSAECONNRESET);
#else
    return n == 0 || (n < 0 && errno == ECONNRESET);
#endif
  }
  // How the other side ended the connection: in order (Closed: it took what
  // we sent), by a reset (Reset: it did not), or not within `milliseconds`.
  platform::PeerEnd End(unsigned milliseconds = 5000) { return platform::WaitForPeerEnd(socket_, milliseconds); }
  void Close() {
    platform::CloseSocket(socket_);
    socket_ = platform::kInvalidSocket;
  }

 private:
  platform::Socket socket_;
  bool connected_ = false;
};

}  // namespace tests_support
