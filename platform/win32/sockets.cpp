// Windows Sockets must come before <windows.h>, which it includes itself.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <climits>

#include "platform/sockets.h"

namespace platform {

namespace {

// Every Socket passed in comes from CreateTcpSocket or Accept, which cast a SOCKET into it, so
// casting back recovers the handle.
SOCKET AsSocket(Socket s) { return static_cast<SOCKET>(s); }

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // Address and port arrive in host order and are stored in network order; for example, 0x7F000001
  // with port 8080 becomes bytes 7F 00 00 01 and port bytes 1F 90.
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// Winsock's send and recv take an int length, so a larger request is cut to INT_MAX and the caller
// sees a partial count.
int Clamp(std::size_t length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

// Sockets are inheritable handles by default; the bridge tool's server,
// which outlives us, would keep our listener's port and connections open.
void KeepFromChildren(SOCKET s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

// On Windows these options take a DWORD of milliseconds rather than a timeval; zero means no
// limit.
bool SetTimeout(Socket s, int option, unsigned milliseconds) {
  const DWORD value = milliseconds;
  return setsockopt(AsSocket(s), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

}  // namespace

bool SocketStartup() {
  WSADATA data{};
  // Counted by the system: every start-up may stay unmatched until the end.
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Socket CreateTcpSocket() {
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  // Windows 7 before its first service pack does not know the flag.
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
    s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  }
  if (s == INVALID_SOCKET) return kInvalidSocket;
  // This runs after either attempt: it is needed when the fallback made an inheritable socket and
  // does no harm otherwise.
  KeepFromChildren(s);
  return static_cast<Socket>(s);
}

void CloseSocket(Socket s) {
  // Closing kInvalidSocket does nothing, so callers may close without checking first.
  if (s != kInvalidSocket) closesocket(AsSocket(s));
}

bool BindIPv4(Socket s, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in a = MakeAddress(address, port);
  return bind(AsSocket(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool Listen(Socket s) { return listen(AsSocket(s), SOMAXCONN) == 0; }

Socket Accept(Socket listener) {
  for (;;) {
    // Blocks until a connection arrives; the peer's address is not kept here, and PeerPort can
    // read it later.
    const SOCKET c = accept(AsSocket(listener), nullptr, nullptr);
    if (c != INVALID_SOCKET) {
      KeepFromChildren(c);
      return static_cast<Socket>(c);
    }
    // A peer that gave up before we took it is no reason to stop listening.
    const int error = WSAGetLastError();
    // Any other error, such as a closed listener, ends accepting with kInvalidSocket.
    if (error != WSAEINTR && error != WSAECONNRESET) return kInvalidSocket;
  }
}

bool ConnectIPv4(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeoutMilliseconds) {
  const SOCKET fd = AsSocket(s);
  const sockaddr_in a = MakeAddress(address, port);
  // With no limit, a plain blocking connect waits as long as the system allows.
  if (timeoutMilliseconds == 0) return connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  u_long nonBlocking = 1;
  // Non-blocking mode makes connect return WSAEWOULDBLOCK at once, so select can bound the wait.
  if (ioctlsocket(fd, FIONBIO, &nonBlocking) != 0) return false;
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(fd, &writable);
    FD_SET(fd, &failed);
    timeval limit{};
    // For example, 2500 ms becomes 2 s and 500000 µs.
    limit.tv_sec = static_cast<long>(timeoutMilliseconds / 1000);
    limit.tv_usec = static_cast<long>((timeoutMilliseconds % 1000) * 1000);
    // SO_ERROR holds the outcome of the connect once select reports the socket writable.
    int error = 0;
    int length = sizeof error;
    // A refused connection shows in the failure set, not as writable.
    ok = select(0, nullptr, &writable, &failed, &limit) > 0 && FD_ISSET(fd, &writable) &&
         getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
  }
  // Blocking mode is restored whether or not the attempt succeeded, so Send and Receive block as
  // before; a failure of this restore is ignored.
  nonBlocking = 0;
  ioctlsocket(fd, FIONBIO, &nonBlocking);
  return ok;
}

long Send(Socket s, const void* data, std::size_t length) {
  const int n = send(AsSocket(s), static_cast<const char*>(data), Clamp(length), 0);
  // The count may be smaller than length; -1 leaves the cause in WSAGetLastError.
  return n == SOCKET_ERROR ? -1 : n;
}

long Receive(Socket s, void* buffer, std::size_t length) {
  // Zero means the peer has closed its sending side.
  const int n = recv(AsSocket(s), static_cast<char*>(buffer), Clamp(length), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool LocalPort(Socket s, std::uint16_t& port) {
  sockaddr_in a{};
  int size = sizeof a;
  if (getsockname(AsSocket(s), reinterpret_cast<sockaddr*>(&a), &size) != 0 || a.sin_family != AF_INET) return false;
  port = ntohs(a.sin_port);
  // Port 0 means the socket has no port yet, which counts as failure.
  return port != 0;
}

bool PeerPort(Socket s, std::uint16_t& port, std::uint32_t* address) {
  sockaddr_in a{};
  int size = sizeof a;
  if (getpeername(AsSocket(s), reinterpret_cast<sockaddr*>(&a), &size) != 0 || a.sin_family != AF_INET) return false;
  port = ntohs(a.sin_port);
  if (address != nullptr) *address = ntohl(a.sin_addr.s_addr);
  return true;
}

bool ShutdownSending(Socket s) { return shutdown(AsSocket(s), SD_SEND) == 0; }

PeerEnd WaitForPeerEnd(Socket s, unsigned milliseconds) {
  const SOCKET fd = AsSocket(s);
  // Time is measured from one start, so wake-ups that bring no end do not stretch the total wait.
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const ULONGLONG spent = GetTickCount64() - start;
    if (spent >= milliseconds) return PeerEnd::TimedOut;
    // Since spent is below milliseconds here, the cast cannot wrap: 1000 ms with 300 spent leaves
    // 700.
    const unsigned left = milliseconds - static_cast<unsigned>(spent);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval limit{};
    limit.tv_sec = static_cast<long>(left / 1000);
    limit.tv_usec = static_cast<long>((left % 1000) * 1000);
    const int ready = select(0, &readable, nullptr, nullptr, &limit);
    if (ready < 0) return PeerEnd::Reset;
    if (ready == 0) continue;
    // Data still arriving is read and dropped until recv reports an orderly close (0) or an error.
    char drop[256];
    const int n = recv(fd, drop, sizeof drop, 0);
    if (n == 0) return PeerEnd::Closed;
    if (n == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      // A receive time-out set on the socket is no end of the peer.
      if (error == WSAEINTR || error == WSAEWOULDBLOCK || error == WSAETIMEDOUT) continue;
      return PeerEnd::Reset;
    }
  }
}

bool SetAbortiveClose(Socket s, bool abortive) {
  LINGER value{};
  value.l_onoff = abortive ? 1 : 0;
  // Turned on with a zero linger, closesocket resets the connection and drops unsent data instead
  // of closing gracefully.
  value.l_linger = 0;
  return setsockopt(AsSocket(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

bool SetReceiveTimeout(Socket s, unsigned milliseconds) { return SetTimeout(s, SO_RCVTIMEO, milliseconds); }
bool SetSendTimeout(Socket s, unsigned milliseconds) { return SetTimeout(s, SO_SNDTIMEO, milliseconds); }

bool ResolveIPv4(const std::string& host, std::uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only the first result is used, and only if it is IPv4.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = false;
  if (found->ai_family == AF_INET) {
    // The address is returned in host order, as BindIPv4 and ConnectIPv4 expect.
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ok = true;
  }
  freeaddrinfo(found);
  return ok;
}

}  // namespace platform
