// Whether the X display named in DISPLAY answers, asked with a time limit
// before the window system starts: Qt waits for the server's first answer
// without one, so a server that accepts the connection and never replies
// (a dead SSH tunnel, a hung server) would hold the launch for ever.
#pragma once

#include <string>

namespace platform::qt {

enum class XDisplayAnswer {
  Answered,       // the server replied to the connection set-up
  Silent,         // no reply (or no connection) within the limit
  Unreachable,    // refused, or closed without a word: Qt finds that out at once
  NotUnderstood,  // not a display name this probe knows how to reach
};

// Connects to `display` (a DISPLAY value: [host]:number[.screen], a local
// socket when the host is empty or "unix", TCP port 6000 + number
// otherwise), sends the connection set-up with the user's cookie for that
// display (from XAUTHORITY or ~/.Xauthority, so a forwarding SSH client
// finds nothing to complain about), and waits at most `milliseconds` in all
// for the first byte of the reply. Plain system calls only: it may run
// before Qt, and on any thread.
XDisplayAnswer ProbeXDisplay(const std::string& display, unsigned milliseconds);

}  // namespace platform::qt
