/*
 * Wraps POSIX IPv4 TCP sockets behind the platform's Socket handle, casting each descriptor to a
 * Socket and back, and reports failure as kInvalidSocket, false or a negative count. Accept, Send,
 * Receive and WaitForPeerEnd retry interrupted calls (EINTR) instead of passing them up.
 * SocketStartup ignores SIGPIPE for the whole process, and Send also passes MSG_NOSIGNAL, so a
 * closed peer shows up as an error from send. Connect timeouts use a temporary non-blocking mode
 * and poll; read and write timeouts use socket options.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <ctime>
#include <unistd.h>

namespace platform {

namespace {

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// Splits milliseconds into a timeval, so 2500 gives 2 s and 500000 µs; zero gives a zero timeval,
// which these options treat as no timeout.
bool SetTimeout(Socket s, int option, unsigned milliseconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
  tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  return setsockopt(static_cast<int>(s), SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

bool SocketStartup() {
  // A peer that closes must never end the process: writes report EPIPE instead.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

Socket CreateTcpSocket() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return s < 0 ? kInvalidSocket : static_cast<Socket>(s);
}

void CloseSocket(Socket s) {
  if (s != kInvalidSocket) close(static_cast<int>(s));
}

bool BindIPv4(Socket s, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in a = MakeAddress(address, port);
  return bind(static_cast<int>(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool Listen(Socket s) { return listen(static_cast<int>(s), SOMAXCONN) == 0; }

Socket Accept(Socket listener) {
  for (;;) {
    const int c = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return static_cast<Socket>(c);
    // A connection dropped before it was taken (ECONNABORTED) and an interrupted wait both retry;
    // any other error returns kInvalidSocket.
    if (errno != EINTR && errno != ECONNABORTED) return kInvalidSocket;
  }
}

bool ConnectIPv4(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeoutMilliseconds) {
  const int fd = static_cast<int>(s);
  const sockaddr_in a = MakeAddress(address, port);
  if (timeoutMilliseconds == 0) {
    return connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  // The descriptor's own flags are saved so they can be restored after the attempt, leaving a
  // blocking socket blocking whatever the outcome.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  // A non-blocking connect normally reports EINPROGRESS; the socket turns writable when the
  // attempt ends, and SO_ERROR then tells success (0) from failure, while a poll result of 0 is
  // the timeout and leaves ok false.
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    ok = poll(&p, 1, static_cast<int>(timeoutMilliseconds)) == 1 &&
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  fcntl(fd, F_SETFL, flags);
  return ok;
}

// Returns the count sent, which may be less than length, or -1 with errno set.
long Send(Socket s, const void* data, std::size_t length) {
  for (;;) {
    const ssize_t n = send(static_cast<int>(s), data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long Receive(Socket s, void* buffer, std::size_t length) {
  for (;;) {
    const ssize_t n = recv(static_cast<int>(s), buffer, length, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

// Reports the port the system chose, as after binding to port 0; a zero port means nothing is
// bound yet and counts as failure.
bool LocalPort(Socket s, std::uint16_t& port) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  if (getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &size) != 0 || a.sin_family != AF_INET) {
    return false;
  }
  port = ntohs(a.sin_port);
  return port != 0;
}

bool PeerPort(Socket s, std::uint16_t& port, std::uint32_t* address) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  if (getpeername(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &size) != 0 || a.sin_family != AF_INET) {
    return false;
  }
  port = ntohs(a.sin_port);
  if (address != nullptr) *address = ntohl(a.sin_addr.s_addr);
  return true;
}

bool ShutdownSending(Socket s) { return shutdown(static_cast<int>(s), SHUT_WR) == 0; }

// Waits on the monotonic clock until the peer closes, discarding whatever it still sends, and each
// round polls only for the time left: with 500 ms allowed and 120 spent, poll waits at most 380.
// Readable data is drained 256 bytes at a time without blocking and the wait goes on; a zero-byte
// read means Closed and a hard error means Reset.
PeerEnd WaitForPeerEnd(Socket s, unsigned milliseconds) {
  const int fd = static_cast<int>(s);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= static_cast<long long>(milliseconds)) return PeerEnd::TimedOut;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(milliseconds - spent));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return PeerEnd::Reset;
    if (ready == 0) continue;
    char drop[256];
    const ssize_t n = recv(fd, drop, sizeof drop, MSG_DONTWAIT);
    if (n == 0) return PeerEnd::Closed;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return PeerEnd::Reset;
  }
}

// With l_onoff set and a zero linger, closing discards unsent data and resets the connection
// instead of closing in order; false restores the default close.
bool SetAbortiveClose(Socket s, bool abortive) {
  linger value{};
  value.l_onoff = abortive ? 1 : 0;
  value.l_linger = 0;
  return setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value), sizeof value) ==
         0;
}

bool SetReceiveTimeout(Socket s, unsigned milliseconds) { return SetTimeout(s, SO_RCVTIMEO, milliseconds); }
bool SetSendTimeout(Socket s, unsigned milliseconds) { return SetTimeout(s, SO_SNDTIMEO, milliseconds); }

// Only the first result is used and it comes back in host order; failing to resolve, or a first
// entry that is not IPv4, returns false and leaves address untouched.
bool ResolveIPv4(const std::string& host, std::uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = false;
  if (found->ai_family == AF_INET) {
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ok = true;
  }
  freeaddrinfo(found);
  return ok;
}

}  // namespace platform
