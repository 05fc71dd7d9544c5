// The single-instance hand-off channel: a named mutex, a loopback listener
// whose port lies in the port file, and length-prefixed UTF-16 messages.
//
// Wire formats, shared with launches of other builds, so byte-exact:
// - port file "<temporary folder>Tarvan.dat": exactly two bytes, the port,
//   little-endian;
// - message: a 2-byte little-endian length (bytes of the text, terminating NUL
//   included), then the text as UTF-16LE code units and one NUL code unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/instance_mutex.h"
#include "platform/sockets.h"

struct HandoffChannel {
  // The named mutex "Tarvan": held by the first instance; in a second
  // instance a handle that does not hold it.
  platform::MutexHandle instanceMutex = platform::kNoMutex;
  bool isSecondInstance = false;
  // First instance only: its own connection to its listener.
  platform::Socket clientSocket = platform::kInvalidSocket;
  // First instance only: owned by the listener thread.
  platform::Socket listenSocket = platform::kInvalidSocket;
};

extern HandoffChannel handoffChannel;

// Smallest length field the listener accepts: one character and the NUL.
constexpr std::uint16_t kMinimumHandoffLength = 4;

// Decides first or second instance and connects `socket` to the first
// instance's listener (the first instance starts that listener here and keeps
// its own connection as clientSocket). In a second instance the connection
// may have failed: the sends then fail. False when the channel could not be
// opened; the caller then ends the process.
bool OpenHandoffChannel(platform::Socket& socket, bool& isSecondInstance);

// Sends one message; true when the length field and the whole text went out.
// A text too long for the 16-bit length field is not sent at all.
bool SendHandoffMessage(platform::Socket socket, std::u16string_view text);

// Closes the first instance's own connection, so its listener moves on to
// the next one. At most once; later calls do nothing.
void CloseHandoffClientSocket();

// Closes clientSocket and the mutex handle, each at most once over the life
// of the process; the listener is left alone. Any number of calls.
void CloseHandoffChannel();

// The listener thread's body: serves one connection at a time until
// accepting fails, then returns 0. Ends the process with exit code 0 when a
// message leaves the queue without any entry.
unsigned HandoffListenerThread(platform::Socket listenSocket);

// Reads the messages of one connection and queues what each one names, until
// the peer closes or sends something unreadable; the caller then closes it.
// When a message leaves the queue empty, closes `listenSocket` and ends the
// process with exit code 0.
void ServeHandoffConnection(platform::Socket listenSocket, platform::Socket connection);

// Reads one message. False when the connection is to be closed: error, peer
// closed, a length below kMinimumHandoffLength or a text cut short. The text
// stops at its first NUL; without one it is every whole code unit received,
// and never more than the announced length.
bool ReceiveHandoffMessage(platform::Socket connection, std::u16string& text);

// Queues what a received text names: a folder's "*.apk" entries (not
// recursive), an existing file as it is, or an "http://" address. Anything
// else is ignored.
void QueueHandoffText(std::u16string_view text);

// "<temporary folder>Tarvan.dat"; false when there is no temporary folder or
// the name does not fit the 260-unit path buffer.
bool PortFilePath(std::u16string& path);

// Replaces the port file (never leaving it half written); false on failure.
bool WritePortFile(std::uint16_t port);

// The port from the port file's first two bytes; false when it cannot be
// opened or holds fewer than two bytes.
bool ReadPortFile(std::uint16_t& port);

// What the market offer needs: reads the port file, connects to the running
// instance, sends one message and closes. True when the message went out whole.
bool SendHandoffToRunningInstance(std::u16string_view text);
