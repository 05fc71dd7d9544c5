// What only the control tests need: hand-off messages as bytes and a sender
// of another user. The helpers every area shares
// come in with it from tests/support.
#pragma once

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "platform/text.h"
#include "tests/support/files.h"
#ifndef _WIN32
#include "tests/support/other_user.h"
#endif
#include "tests/support/ports.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wait_for.h"

namespace control_test {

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

// Another local user, simulated: a child process that drops to nobody,
// connects to 127.0.0.1:`port`, sends `bytes`, ends its sending and waits
// (at most 10 s) for the other side to end the connection. Its exit code:
// 0 closed in order, 1 reset (dropped unread), 2 no answer, 3 could not
// become nobody or connect. Needs root to drop to another user.
enum StrangerEnd { kStrangerClosed = 0, kStrangerReset = 1, kStrangerNoAnswer = 2, kStrangerFailed = 3 };

// Linux only: another user is made by fork and setuid.
#ifndef _WIN32

inline int SendAsNobody(std::uint16_t port, const std::string& bytes) {
  const pid_t child = tests_support::ForkAsNobody();
  if (child < 0) return kStrangerFailed;
  if (child == 0) {
    // Only system calls from here on: the parent has other threads.
    const int s = tests_support::ConnectToLoopback(port);
    if (s < 0) _exit(kStrangerFailed);
    if (!bytes.empty() && send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) _exit(kStrangerReset);
    shutdown(s, SHUT_WR);
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) _exit(kStrangerNoAnswer);
    char byte;
    const ssize_t n = recv(s, &byte, 1, 0);
    _exit(n == 0 ? kStrangerClosed : kStrangerReset);
  }
  const int end = tests_support::ExitCodeOf(child);
  return end >= 0 ? end : kStrangerFailed;
}
#endif

}  // namespace control_test
