/*
 * Asks an X display by hand whether it answers, all against one deadline fixed at the start.
 * ProbeXDisplay parses the name with xcb, then connects without blocking, over the local socket
 * (abstract name first, then the file) or over TCP to each resolved address. It then looks up the
 * user's MIT-MAGIC-COOKIE-1, sends the protocol's set-up request and waits for a single byte.
 * WaitFor and ConnectBy share the deadline, so running out of time at any stage gives Silent,
 * while a refusal, a close or a failed call gives Unreachable.
 */
#include "platform/qt/x_display_probe.h"

#include <X11/X.h>
#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <memory>
#include <vector>

namespace platform::qt {

namespace {

// Display number N listens on TCP port 6000 + N, so "host:2" is reached on port 6002.
constexpr int kFirstTcpPort = 6000;
constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";

// The monotonic clock keeps the deadline from moving when the wall clock is set.
long long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Owns one descriptor and closes it once, on destruction; a negative value (a failed socket call)
// is never closed, and copying is forbidden so no second close can happen.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits for `events` on `fd` until `deadline`; false when it passed.
bool WaitFor(int fd, short events, long long deadline) {
  // The remaining time is recomputed on each pass, so a poll interrupted by a signal resumes
  // without going past the deadline.
  for (;;) {
    const long long left = deadline - NowMilliseconds();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready > 0) return true;
    // A poll error other than EINTR counts as ready, leaving the getsockopt or recv that follows
    // to report it.
    if (ready == 0 || errno != EINTR) return ready != 0;
  }
}

enum class Connected { Yes, TimedOut, Failed };

// A non-blocking connect that gives up at `deadline`.
Connected ConnectBy(int fd, const sockaddr* address, socklen_t length, long long deadline) {
  // The socket is non-blocking, so connect either succeeds at once or reports EINPROGRESS while
  // the connection is still under way.
  if (connect(fd, address, length) == 0) return Connected::Yes;
  if (errno != EINPROGRESS) return Connected::Failed;
  if (!WaitFor(fd, POLLOUT, deadline)) return Connected::TimedOut;
  int error = 0;
  socklen_t size = sizeof error;
  // Once the socket is writable, SO_ERROR holds the connection's result: zero means it was made.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return Connected::Failed;
  return Connected::Yes;
}

// Non-blocking is what ConnectBy's EINPROGRESS path and the probe's EAGAIN retry rely on.
int NewSocket(int family) { return socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// The server's local socket: Linux servers listen in the abstract namespace
// and on the file; clients try them in that order.
std::unique_ptr<Descriptor> ConnectLocal(int number, long long deadline, Connected& outcome) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  outcome = Connected::Failed;
  // The outcome reported is that of the last attempt, so a refused abstract name falls through to
  // the file.
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name carries no terminator, a file path does: for "/tmp/.X11-unix/X0" (17
    // bytes), with sun_path at offset 2 on Linux, both lengths come to 2 + 1 + 17 = 20.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    auto fd = std::make_unique<Descriptor>(NewSocket(AF_UNIX));
    if (fd->get() < 0) return nullptr;
    outcome = ConnectBy(fd->get(), reinterpret_cast<const sockaddr*>(&address), length, deadline);
    if (outcome == Connected::Yes) return fd;
    // A timeout ends the search, since the deadline is already spent.
    if (outcome == Connected::TimedOut) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<Descriptor> ConnectTcp(const std::string& host, int number, long long deadline, Connected& outcome,
                                       std::vector<char>& peer, int& peerFamily) {
  outcome = Connected::Failed;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(kFirstTcpPort + number);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return nullptr;
  std::unique_ptr<Descriptor> connected;
  // Addresses are tried in resolver order; a failed one moves on to the next, while a timeout
  // stops the loop.
  for (const addrinfo* a = found; a != nullptr && connected == nullptr; a = a->ai_next) {
    auto fd = std::make_unique<Descriptor>(NewSocket(a->ai_family));
    if (fd->get() < 0) continue;
    outcome = ConnectBy(fd->get(), a->ai_addr, a->ai_addrlen, deadline);
    if (outcome == Connected::TimedOut) break;
    if (outcome != Connected::Yes) continue;
    // The raw address (4 bytes for IPv4, 16 for IPv6) is kept for the loopback test and the cookie
    // lookup.
    peerFamily = a->ai_family;
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      peer.assign(reinterpret_cast<const char*>(&in->sin_addr), reinterpret_cast<const char*>(&in->sin_addr) + 4);
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      peer.assign(reinterpret_cast<const char*>(&in6->sin6_addr), reinterpret_cast<const char*>(&in6->sin6_addr) + 16);
    }
    connected = std::move(fd);
  }
  freeaddrinfo(found);
  return connected;
}

bool IsLoopback(int family, const std::vector<char>& address) {
  // Any 127.x.x.x counts as loopback for IPv4; for IPv6 only ::1 does.
  if (family == AF_INET) return address.size() == 4 && static_cast<unsigned char>(address[0]) == 127;
  static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return family == AF_INET6 && address.size() == 16 && std::memcmp(address.data(), kLoopback6, 16) == 0;
}

// The user's cookie for this display, as X clients look it up: a local
// connection (a socket, or TCP to this machine) by the machine's name, any
// other by the server's address. Empty when there is none.
void FindCookie(bool local, int family, const std::vector<char>& peer, int number, std::string& name,
                std::string& data) {
  unsigned short authFamily = FamilyLocal;
  std::string address;
  if (local) {
    char host[256] = {};
    // Passing one byte less than the buffer keeps a terminating zero even when the name is cut
    // short.
    if (gethostname(host, sizeof host - 1) != 0) return;
    address = host;
  } else {
    authFamily = family == AF_INET6 ? FamilyInternet6 : FamilyInternet;
    address.assign(peer.begin(), peer.end());
  }
  const std::string display = std::to_string(number);
  char* types[] = {const_cast<char*>(kCookieName)};
  const int typeLengths[] = {static_cast<int>(sizeof kCookieName - 1)};
  Xauth* entry =
      XauGetBestAuthByAddr(authFamily, static_cast<unsigned short>(address.size()), address.data(),
                           static_cast<unsigned short>(display.size()), display.data(), 1, types, typeLengths);
  // With no entry, name and data stay empty and the set-up goes out without authorization.
  if (entry == nullptr) return;
  name.assign(entry->name, entry->name_length);
  data.assign(entry->data, entry->data_length);
  // The entry belongs to the Xau library and is freed only after its fields are copied.
  XauDisposeAuth(entry);
}

void AppendPadded(std::string& out, const std::string& field) {
  out += field;
  // Pads to a multiple of four: the 18-byte cookie name gets 2 zero bytes, and a 16-byte cookie
  // gets none.
  out.append((4 - field.size() % 4) % 4, '\0');
}

void AppendUint16(std::string& out, std::size_t value) {
  // The set-up says which byte order follows: 'l', least significant first.
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// The connection set-up request of the X protocol, version 11.0.
std::string SetupRequest(const std::string& authName, const std::string& authData) {
  // Layout: byte order, one unused byte, version 11.0, name length, data length, two unused bytes,
  // then the padded name and data; with an 18-byte name and a 16-byte cookie that is 12 + 20 + 16
  // = 48 bytes.
  std::string request;
  request += 'l';
  request += '\0';
  AppendUint16(request, 11);
  AppendUint16(request, 0);
  AppendUint16(request, authName.size());
  AppendUint16(request, authData.size());
  AppendUint16(request, 0);
  AppendPadded(request, authName);
  AppendPadded(request, authData);
  return request;
}

}  // namespace

XDisplayAnswer ProbeXDisplay(const std::string& display, unsigned milliseconds) {
  const long long deadline = NowMilliseconds() + milliseconds;
  char* parsedHost = nullptr;
  int number = 0;
  // An empty name would make the parser read DISPLAY itself.
  if (display.empty() || xcb_parse_display(display.c_str(), &parsedHost, &number, nullptr) == 0) {
    return XDisplayAnswer::NotUnderstood;
  }
  // xcb allocates the host with malloc, so it is copied before being freed.
  const std::string host = parsedHost;
  std::free(parsedHost);
  if (!host.empty() && host[0] == '/') return XDisplayAnswer::NotUnderstood;  // a socket path: not ours to guess

  Connected outcome = Connected::Failed;
  std::unique_ptr<Descriptor> fd;
  std::vector<char> peer;
  int family = AF_UNIX;
  const bool viaSocket = host.empty() || host == "unix";
  if (viaSocket) {
    fd = ConnectLocal(number, deadline, outcome);
  } else {
    fd = ConnectTcp(host, number, deadline, outcome, peer, family);
  }
  if (outcome == Connected::TimedOut) return XDisplayAnswer::Silent;
  if (fd == nullptr) return XDisplayAnswer::Unreachable;

  std::string authName;
  std::string authData;
  // A socket connection or TCP to a loopback address is local, and its cookie is looked up by
  // machine name.
  FindCookie(viaSocket || IsLoopback(family, peer), family, peer, number, authName, authData);
  const std::string request = SetupRequest(authName, authData);
  // A dozen bytes and a cookie fit any socket's buffer: one send.
  if (send(fd->get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return XDisplayAnswer::Unreachable;
  }
  for (;;) {
    if (!WaitFor(fd->get(), POLLIN, deadline)) return XDisplayAnswer::Silent;
    char first = 0;
    const ssize_t n = recv(fd->get(), &first, 1, 0);
    // Success, failure or a request to authenticate: any answer will do.
    if (n == 1) return XDisplayAnswer::Answered;
    // An interrupted or empty read waits again within the deadline, while end-of-file means the
    // server closed the connection.
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) return XDisplayAnswer::Unreachable;
  }
}

}  // namespace platform::qt
