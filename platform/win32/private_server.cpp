// Windows Sockets must come before <windows.h>, which it includes itself.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <sddl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/private_server.h"
#include "platform/win32/process_user.h"

// The Windows bridge tool's server listens on a loopback TCP port only, and
// every local user can connect to such a port. The port is chosen from this
// user's identity, so that users of one machine keep to servers of their own,
// and it is taken only when nothing listens on it or a program of this user
// does: this user's installs never go through a server that another user
// started there.

namespace platform {

namespace {

// Below the hand-off channel's ports (16384 and up) and the system's
// ephemeral ones, above the bridge tool's own default and its emulators'.
constexpr std::uint16_t kFirstPort = 10240;
constexpr std::uint32_t kPortRange = 4096;
// Ports tried, in order, when the first ones are held by somebody else.
constexpr int kCandidates = 8;

// This process's user as a SID text ("S-1-5-21-..."); empty when unknown.
std::wstring OwnSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size > 0 ? size : 1);
  std::wstring text;
  wchar_t* sid = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

// FNV-1a over the UTF-16 units: the same text always gives the same ports.
std::uint32_t Hash(const std::wstring& text) {
  std::uint32_t hash = 2166136261u;
  for (const wchar_t unit : text) {
    hash = (hash ^ static_cast<std::uint16_t>(unit)) * 16777619u;
  }
  return hash;
}

enum class Holder { Nobody, ThisUser, SomebodyElse };

// The system's table of listening TCP sockets of one address family, or an
// empty one when the family has none. False when it cannot be read.
bool ReadListeners(ULONG family, std::vector<unsigned char>& table) {
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the size query and the read.
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    table.resize(size > 0 ? size + 4096 : 16384);
    size = static_cast<DWORD>(table.size());
    result = GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (result == NO_ERROR) return true;
  table.clear();
  return family == AF_INET6;  // a system without IPv6 listens on none
}

// Who listens on `port` on any address, IPv4 or IPv6, from the system's
// tables: no connection is tried, since a refused one takes Windows a second
// or more. A port that anybody else listens on is somebody else's, whatever
// else listens there too.
Holder WhoListensOn(std::uint16_t port) {
  std::vector<unsigned char> table;
  Holder holder = Holder::Nobody;
  const auto look = [&](DWORD owner) {
    if (!win32::IsProcessOfThisUser(owner)) {
      holder = Holder::SomebodyElse;
    } else if (holder == Holder::Nobody) {
      holder = Holder::ThisUser;
    }
  };
  if (!ReadListeners(AF_INET, table)) return Holder::SomebodyElse;  // cannot tell: not ours to use
  if (!table.empty()) {
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      // The port sits in the low 16 bits, in network byte order.
      if (ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port) look(rows->table[i].dwOwningPid);
    }
  }
  if (!ReadListeners(AF_INET6, table)) return Holder::SomebodyElse;
  if (!table.empty()) {
    const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      if (ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port) look(rows->table[i].dwOwningPid);
    }
  }
  return holder;
}

}  // namespace

bool FindPrivateServerPlace(std::u16string_view name, PrivateServerPlace& place) {
  place = {};
  const std::wstring sid = OwnSidText();
  if (sid.empty()) return false;
  const std::uint32_t hash = Hash(sid + L'|' + std::wstring(name.begin(), name.end()));
  std::uint16_t firstFree = 0;
  for (int i = 0; i < kCandidates; ++i) {
    const auto port =
        static_cast<std::uint16_t>(kFirstPort + (hash + static_cast<std::uint32_t>(i) * 613u) % kPortRange);
    const Holder holder = WhoListensOn(port);
    // A server of ours already runs here: every run must use that one.
    if (holder == Holder::ThisUser) {
      place.port = port;
      return true;
    }
    if (holder == Holder::Nobody && firstFree == 0) firstFree = port;
  }
  place.port = firstFree;
  return firstFree != 0;
}

}  // namespace platform
