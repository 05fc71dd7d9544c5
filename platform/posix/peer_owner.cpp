// Who is at the other end of a loopback TCP connection. The kernel keeps an
// owner (the user that created the socket, or for a connection a listener has
// not accepted yet, the listener's) for every full socket; we look up the
// peer's socket by its exact address pair. Once a process has closed its end
// and the kernel keeps only the closing remains (TIME_WAIT), the owner is
// gone (shown as 0, which would pass for root), so such a peer is refused.
#include "platform/sockets.h"
#include "platform/posix/peer_owner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

struct SocketOwner {
  unsigned uid = 0;
  unsigned long inode = 0;  // 0: no process holds the socket (yet, or any more)
  unsigned state = 0;       // TCP state as the kernel numbers it
};

constexpr unsigned kFinWait2 = 5;
constexpr unsigned kTimeWait = 6;

// Closing remains carry no owner; a full socket that no process holds in
// these states may be one, so it is not trusted either.
bool HasKnownOwner(const SocketOwner& owner) {
  return owner.inode != 0 || (owner.state != kFinWait2 && owner.state != kTimeWait);
}

enum class Lookup { Found, NotFound, Unavailable };

// The one TCP socket whose own end is `end` and whose other end is `other`.
Lookup AskSockDiag(const sockaddr_in& end, const sockaddr_in& other, SocketOwner& owner) {
  const int netlink = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (netlink < 0) return Lookup::Unavailable;
  // The kernel answers at once; the limit only guards against a lost answer.
  timeval limit{1, 0};
  setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // no dump: the exact socket
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = end.sin_port;
  message.request.id.idiag_dport = other.sin_port;
  message.request.id.idiag_src[0] = end.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = other.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Lookup result = Lookup::Unavailable;
  if (sendto(netlink, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t n = recv(netlink, buffer, sizeof buffer, 0);
    const std::size_t total = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Walked by hand with every length checked against what arrived.
    std::size_t offset = 0;
    while (total - offset >= sizeof(nlmsghdr)) {
      nlmsghdr header;
      std::memcpy(&header, buffer + offset, sizeof header);
      if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > total - offset) break;
      const char* payload = buffer + offset + NLMSG_HDRLEN;
      const std::size_t payloadSize = header.nlmsg_len - NLMSG_HDRLEN;
      if (header.nlmsg_type == NLMSG_ERROR) {
        nlmsgerr error;
        if (payloadSize >= sizeof error) {
          std::memcpy(&error, payload, sizeof error);
          if (error.error == -ENOENT) result = Lookup::NotFound;
        }
        break;
      }
      if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && payloadSize >= sizeof(inet_diag_msg)) {
        inet_diag_msg found;
        std::memcpy(&found, payload, sizeof found);
        owner.uid = found.idiag_uid;
        owner.inode = found.idiag_inode;
        owner.state = found.idiag_state;
        result = Lookup::Found;
        break;
      }
      offset += NLMSG_ALIGN(header.nlmsg_len);
      if (offset > total) break;
    }
  }
  close(netlink);
  return result;
}

// The same from the text table, for kernels without sock_diag.
Lookup ReadProcNetTcp(const sockaddr_in& end, const sockaddr_in& other, SocketOwner& owner) {
  FILE* table = std::fopen("/proc/net/tcp", "re");
  if (table == nullptr) return Lookup::Unavailable;
  Lookup result = Lookup::NotFound;
  char line[512];
  // Addresses are printed as the 32-bit value in memory order, ports in host order.
  while (std::fgets(line, sizeof line, table) != nullptr) {
    unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0, uid = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %X %*X:%*X %*X:%*X %*X %u %*d %lu", &localAddress, &localPort,
                    &remoteAddress, &remotePort, &state, &uid, &inode) != 7) {
      continue;
    }
    if (localAddress == end.sin_addr.s_addr && localPort == ntohs(end.sin_port) &&
        remoteAddress == other.sin_addr.s_addr && remotePort == ntohs(other.sin_port)) {
      owner.uid = uid;
      owner.inode = inode;
      owner.state = state;
      result = Lookup::Found;
      break;
    }
  }
  std::fclose(table);
  return result;
}

}  // namespace

namespace posix {

bool IsPeerSameUserFrom(Socket s, PeerTable table) {
  sockaddr_in us{}, peer{};
  socklen_t size = sizeof us;
  if (getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&us), &size) != 0 || us.sin_family != AF_INET) {
    return false;
  }
  size = sizeof peer;
  if (getpeername(static_cast<int>(s), reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET) {
    return false;
  }
  // Only a connection inside this machine has a peer in this kernel's table.
  if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127) return false;
  SocketOwner owner;
  Lookup lookup = Lookup::Unavailable;
  if (table != PeerTable::ProcNetTcp) lookup = AskSockDiag(peer, us, owner);
  if (lookup == Lookup::Unavailable && table != PeerTable::SockDiag) lookup = ReadProcNetTcp(peer, us, owner);
  return lookup == Lookup::Found && HasKnownOwner(owner) && owner.uid == static_cast<unsigned>(geteuid());
}

}  // namespace posix

bool IsPeerSameUser(Socket s) { return posix::IsPeerSameUserFrom(s, posix::PeerTable::Either); }

}  // namespace platform
