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
bool ConnectIPv4(Socket s, std::uint32_t address, std::uint16_t port,
                 unsigned timeoutMilliseconds = 0);

// Both as one send/recv call: bytes moved, 0 when the peer closed (Receive),
// or -1 on error (a receive time-out is an error).
long Send(Socket s, const void* data, std::size_t length);
long Receive(Socket s, void* buffer, std::size_t length);

// Every byte, over as many calls as the connection needs (TCP may split or
// merge what the peer wrote); false when the peer closes first or on error.
bool SendAll(Socket s, const void* data, std::size_t length);
bool ReceiveAll(Socket s, void* buffer, std::size_t length);

// Later receives fail after this long without data (0: no limit).
bool SetReceiveTimeout(Socket s, unsigned milliseconds);
bool SetSendTimeout(Socket s, unsigned milliseconds);

// First IPv4 address of a host name or dotted address, host byte order.
bool ResolveIPv4(const std::string& host, std::uint32_t& address);

}  // namespace platform
