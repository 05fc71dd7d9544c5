// The peer owner lookup of IsPeerSameUser with its source chosen, so both
// of the kernel's tables can be checked on a kernel that has both.
#pragma once

#include "platform/sockets.h"

namespace platform::posix {

enum class PeerTable { Either, SockDiag, ProcNetTcp };

// IsPeerSameUser asking only `table` (Either: sock_diag, else /proc/net/tcp).
bool IsPeerSameUserFrom(Socket s, PeerTable table);

}  // namespace platform::posix
