// TCP sockets over IPv4, blocking, as the system uses them: the loopback
// hand-off channel, the emulator port probe and the HTTP download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using Socket = std::intptr_t;
constexpr Socket kInvalidSocket = -1;

// Starts socket support for the process. On Linux it also makes a send to a
// peer that has gone away an error instead of a SIGPIPE that ends the process.
bool SocketStartup();

// A TCP stream socket (AF_INET, SOCK_STREAM, protocol 0), or kInvalidSocket.
Socket CreateTcpSocket();
void CloseSocket(Socket s);

// 127.0.0.1 in host byte order.
constexpr std::uint32_t kLoopbackAddress = 0x7F000001u;

// Binds with no socket options set (so a port held by anyone fails).
bool BindIPv4(Socket s, std::uint32_t address, std::uint16_t port);
bool Listen(Socket s);  // backlog SOMAXCONN
Socket Accept(Socket listener);
// Connects; a `timeoutMilliseconds` of 0 waits as long as the system does.
bool ConnectIPv4(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeoutMilliseconds = 0);

// Both as one send/recv call: bytes moved, 0 when the peer closed (Receive),
// or -1 on error (a receive time-out is an error).
long Send(Socket s, const void* data, std::size_t length);
long Receive(Socket s, void* buffer, std::size_t length);

// Every byte, over as many calls as the connection needs (TCP may split or
// merge what the peer wrote); false when the peer closes first or on error.
bool SendAll(Socket s, const void* data, std::size_t length);
bool ReceiveAll(Socket s, void* buffer, std::size_t length);

// The port this socket is bound to, and the port of the peer it is
// connected to (host byte order; with the peer's IPv4 address when
// `address` is given); false when there is none.
bool LocalPort(Socket s, std::uint16_t& port);
bool PeerPort(Socket s, std::uint16_t& port, std::uint32_t* address = nullptr);

// Ends our sending: the peer reads the end of the stream, and we can still
// read what it does.
bool ShutdownSending(Socket s);

enum class PeerEnd { Closed, Reset, TimedOut };

// Waits, dropping whatever arrives, until the peer ends the connection:
// Closed when it closed in order (it read everything we sent), Reset when it
// dropped the connection (with our data unread) or on an error, TimedOut
// after `milliseconds` in all.
PeerEnd WaitForPeerEnd(Socket s, unsigned milliseconds);

// True when the other end of this loopback connection belongs to a process
// of the user this process runs as. Linux asks the kernel's socket table
// for the peer's socket (sock_diag, else /proc/net/tcp); a peer that has
// already closed its socket may have no owner any more and then counts as a
// stranger, so a sender keeps its socket until the listener has read it.
bool IsPeerSameUser(Socket s);

// Whether a later close of this connection, or the end of this process
// while it is open, resets it (abortive, SO_LINGER with no time) instead of
// ending it in order, so the peer learns that what it sent was not taken.
bool SetAbortiveClose(Socket s, bool abortive);

// Later receives fail after this long without data (0: no limit).
bool SetReceiveTimeout(Socket s, unsigned milliseconds);
bool SetSendTimeout(Socket s, unsigned milliseconds);

// First IPv4 address of a host name or dotted address, host byte order.
bool ResolveIPv4(const std::string& host, std::uint32_t& address);

}  // namespace platform
