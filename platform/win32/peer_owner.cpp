// Windows Sockets must come before <windows.h>, which it includes itself.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "platform/win32/process_user.h"

// The owner of a loopback peer: its row in the system's TCP table names the
// process holding that end, and the process's token names its user.

namespace platform {

namespace {

// A connection's row: the process holding it (0 when the system names
// none) and its state.
struct Row {
  bool found = false;
  DWORD pid = 0;
  DWORD state = 0;
};

// The rows of both ends of one loopback connection: `ours` has our end as
// its local end, `theirs` the peer's.
bool ReadRows(const sockaddr_in& end, const sockaddr_in& peer, Row& ours, Row& theirs) {
  std::vector<unsigned char> table;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the size query and the read.
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    table.resize(size > 0 ? size + 4096 : 16384);
    size = static_cast<DWORD>(table.size());
    result = GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
  }
  if (result != NO_ERROR) return false;
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  const auto matches = [](const MIB_TCPROW_OWNER_PID& row, const sockaddr_in& local, const sockaddr_in& remote) {
    // Ports sit in the low 16 bits, in network byte order like the addresses.
    return row.dwLocalAddr == local.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == local.sin_port &&
           row.dwRemoteAddr == remote.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == remote.sin_port;
  };
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    Row* which = matches(row, end, peer) ? &ours : matches(row, peer, end) ? &theirs : nullptr;
    if (which != nullptr) *which = Row{true, row.dwOwningPid, row.dwState};
  }
  return true;
}

// Wine names the owning process of only some connections (not those its
// server made on accept), so there the kernel's own table decides, as on
// Linux: the user that holds the peer's socket against the one that holds ours.
bool RunsOnWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct KernelRow {
  bool found = false;
  unsigned uid = 0;
  unsigned long inode = 0;  // 0: no process holds the socket (yet, or any more)
  unsigned state = 0;
};

// The host kernel's table, read through Wine's path to the Unix file system.
bool ReadKernelTable(std::string& text) {
  const HANDLE file = CreateFileW(L"\\\\?\\unix\\proc\\net\\tcp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[16384];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return !text.empty();
}

bool IsSameUnixUser(const sockaddr_in& ours, const sockaddr_in& peer) {
  std::string text;
  if (!ReadKernelTable(text)) return false;
  KernelRow mine, theirs;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0, uid = 0;
    unsigned long inode = 0;
    // Addresses are the 32-bit value in memory order, ports in host order.
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %X %*X:%*X %*X:%*X %*X %u %*d %lu", &localAddress, &localPort,
                    &remoteAddress, &remotePort, &state, &uid, &inode) != 7) {
      continue;
    }
    const auto is = [&](const sockaddr_in& local, const sockaddr_in& remote) {
      return localAddress == local.sin_addr.s_addr && localPort == ntohs(local.sin_port) &&
             remoteAddress == remote.sin_addr.s_addr && remotePort == ntohs(remote.sin_port);
    };
    if (is(ours, peer)) mine = KernelRow{true, uid, inode, state};
    if (is(peer, ours)) theirs = KernelRow{true, uid, inode, state};
  }
  // Closing remains (FIN_WAIT2, TIME_WAIT) no process holds carry no owner.
  constexpr unsigned kFinWait2 = 5, kTimeWait = 6;
  const bool theirsHeld = theirs.inode != 0 || (theirs.state != kFinWait2 && theirs.state != kTimeWait);
  return mine.found && theirs.found && mine.inode != 0 && theirsHeld && mine.uid == theirs.uid;
}

}  // namespace

bool IsPeerSameUser(Socket s) {
  sockaddr_in ours{}, peer{};
  int size = sizeof ours;
  if (getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&ours), &size) != 0 ||
      ours.sin_family != AF_INET) {
    return false;
  }
  size = sizeof peer;
  if (getpeername(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
      peer.sin_family != AF_INET) {
    return false;
  }
  // Only a connection inside this machine has its peer in this table.
  if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127) return false;
  if (RunsOnWine()) return IsSameUnixUser(ours, peer);
  Row mine, theirs;
  if (!ReadRows(ours, peer, mine, theirs) || !theirs.found) return false;
  // A peer that has closed its end is nobody's any more.
  if (theirs.state != MIB_TCP_STATE_ESTAB) return false;
  return win32::IsProcessOfThisUser(theirs.pid);
}

}  // namespace platform
