// The single-instance hand-off channel: a named mutex, a loopback listener
// whose port lies in the port file, and length-prefixed UTF-16 messages.
//
// Wire formats, shared with launches of other builds, so byte-exact:
// - port file "<temporary folder>Tarvan.dat": exactly two bytes, the port,
//   little-endian;
// - message: a 2-byte little-endian length (bytes of the text, terminating NUL
//   included), then the text as UTF-16LE code units and one NUL code unit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // First instance only: the port it listens on, written to the port file
  // once the launch knows it will install (PublishHandoffPort).
  std::uint16_t listenPort = 0;
  // First instance only: the local port of clientSocket, so the listener
  // knows which connection carries this instance's own launch. Set before
  // that connection exists.
  std::atomic<std::uint16_t> ownLaunchPort{0};
};

extern HandoffChannel handoffChannel;

// Smallest length field the listener accepts: one character and the NUL.
constexpr std::uint16_t kMinimumHandoffLength = 4;

// Longest pause between two bytes of a connection before the listener drops
// it: a sender that stalls holds every later hand-off up for at most this.
constexpr unsigned kHandoffReceiveLimitMilliseconds = 3000;

// Most text one launch (one connection) may hand over, in bytes of UTF-16:
// a real command line holds a few MiB at most. The listener keeps a launch
// whole until the sender has finished, so this bounds its memory whatever a
// connection sends; what comes after is read, dropped and logged.
constexpr std::size_t kHandoffLaunchTextLimit = std::size_t{64} << 20;

// How long a second launch looks for a running instance that will take its
// arguments (it may still be starting, or about to end and free the mutex),
// and how long it then waits for the listener to read them.
constexpr unsigned kHandOverSearchMilliseconds = 10000;
constexpr unsigned kHandOverReadMilliseconds = 60000;

// Decides first or second instance and connects `socket` to the first
// instance's listener (the first instance starts that listener here, on the
// first free port from a tick-derived one, and keeps its own connection as
// clientSocket). The first instance's port file is written later, by
// PublishHandoffPort. In a second instance the connection may have failed
// (`socket` is then kInvalidSocket): HandOverToRunningInstance tries again. False
// when the channel could not be opened.
bool OpenHandoffChannel(platform::Socket& socket, bool& isSecondInstance);

// OpenHandoffChannel in two steps, so a launch learns whether it is the first
// instance before it starts anything that takes time (the window system): a
// first instance's own connection must not sit unread past the listener's
// time limit. ClaimInstance takes or finds the mutex and, in a second
// instance, connects; false when sockets cannot be used.
// OpenHandoffChannelAsFirstInstance then starts the listener and connects to it.
bool ClaimInstance(platform::Socket& socket, bool& isSecondInstance);
bool OpenHandoffChannelAsFirstInstance(platform::Socket& socket);

// First instance: writes the port file, so later launches find the listener.
// Called once the launch knows it will install what it is handed.
bool PublishHandoffPort();

// First instance that found no device and is about to say so, holding the
// mutex until it ends: the port file holds port 0 ("no device here") until
// the next first instance starts. Launches started with it (Explorer starts
// one per selected file), or while its box is open, then end quietly
// instead of each finding no device and showing the same box again.
bool PublishNoDevice();

// A listening socket on 127.0.0.1 at `firstChoice` or, when that is taken,
// the next free port of 16384..49151 (wrapping), else one the system picks.
platform::Socket ListenForHandoffs(std::uint16_t firstChoice, std::uint16_t& port);

// Sends one message; true when the length field and the whole text went out.
// A text that does not fit a message is not sent at all.
bool SendHandoffMessage(platform::Socket socket, std::u16string_view text);

// Whether `text` can travel as one message: at least one character (the
// receiver drops the connection at a shorter length) and no more than the
// 16-bit length field carries.
bool FitsHandoffMessage(std::u16string_view text);

// The text a launch hands over for one of its command-line arguments. A
// path is made absolute here, where it was given: the running instance would
// look a relative one up in its own current folder and install some other
// file of that name. An "http://" address that names nothing here stays as
// it is. Empty (so not sent) when a relative path cannot be made absolute.
std::u16string HandoffTextForArgument(std::u16string_view argument);

// Sends each text as one message, in order. A text that does not fit a
// message (empty, or too long to be a name) is skipped, and logged, and the
// rest go on. Returns the number of messages sent, or -1 when the
// connection failed.
int SendHandoffMessages(platform::Socket socket, const std::vector<std::u16string>& texts);

enum class HandOverResult { Delivered, BecameFirstInstance, Failed, WaitedForANoDeviceRun };

// A second instance's road: sends `texts` on `socket` (or a new connection)
// to the running instance, ends its sending and waits until the listener has
// read everything and closed the connection. When nobody takes them, it tries
// again within kHandOverSearchMilliseconds, and takes the mutex itself as
// soon as it is free: then it has opened the channel as a first instance and
// `socket` is its own connection (BecameFirstInstance). When the instance it
// found, or took over from, found no device (PublishNoDevice), it hands
// nothing over and opens nothing (WaitedForANoDeviceRun). Failed when nobody
// took them in time; the texts may then be lost.
HandOverResult HandOverToRunningInstance(const std::vector<std::u16string>& texts, platform::Socket& socket);

// One hand-over on a connection to the running instance: sends `texts`, ends
// the sending and waits for the listener, then closes `socket`. Closed: the
// listener read them all and took them; Reset: dropped unread (the instance
// is ending, or sending failed); TimedOut: not read within
// kHandOverReadMilliseconds.
platform::PeerEnd HandOverOnConnection(platform::Socket socket, const std::vector<std::u16string>& texts);

// Taking launches in and ending the instance exclude each other, so that a
// launch whose sender has been let go always reaches the queue, and a launch
// that arrives while the instance ends is reset (its sender then looks for
// the next instance instead of taking the end for a hearing).
//
// The listener, once it has read a launch: true when it may take it in (it
// lets the sender go, queues what the launch names, posts its reports and
// then calls EndTakingHandoff); false once the instance is ending.
bool BeginTakingHandoff();
void EndTakingHandoff();

// The window, before it ends itself: false while a launch is being taken in
// (its EVT_ITEMS_ADDED is on its way and brings new work); otherwise no
// launch is taken in from now on, and true.
bool StopTakingHandoffs();

// The same without waiting, for an end the user or the system asked for: a
// launch being taken in right now is lost with the instance.
void StopTakingHandoffsNow();

// Whether launches are no longer taken in.
bool HandoffsStopped();

// Test support: launches are taken in again.
void ResumeTakingHandoffsForTesting();

// Closes the first instance's own connection, so its listener moves on to
// the next one. At most once; later calls do nothing.
void CloseHandoffClientSocket();

// Stops taking launches in (StopTakingHandoffsNow), then closes clientSocket
// and the mutex handle, each at most once over the life of the process; the
// listener thread is left alone. Any number of calls.
void CloseHandoffChannel();

// The listener thread's body: serves one connection at a time until
// accepting fails, or until launches are no longer taken in (it then resets
// what waits, stops listening and returns 0). Ends the process with exit code 0 when
// this instance's own launch has been read to its end, named something, and
// the queue is still empty.
unsigned HandoffListenerThread(platform::Socket listenSocket);

// Serves one connection: a peer of another user (or one that has gone) is
// closed unread; otherwise reads its messages, each with at most
// kHandoffReceiveLimitMilliseconds between bytes, until the peer closes or
// sends something unreadable, keeping the messages up to
// kHandoffLaunchTextLimit and dropping the rest. Then takes the launch in (BeginTakingHandoff):
// closes the connection in order, before queueing anything, so a sender
// waiting for that close is never held by the queue lock, and queues what
// each message names. Every other end of the connection, the end of the
// process included, resets it. Ends the process as HandoffListenerThread says.
void ServeHandoffConnection(platform::Socket listenSocket, platform::Socket connection);

// Reads one message. False when the connection is to be closed: error, time
// limit, peer closed, a length below kMinimumHandoffLength or a text cut
// short. The text is as DecodeHandoffMessage makes it.
bool ReceiveHandoffMessage(platform::Socket connection, std::u16string& text);

enum class HandoffFrame { NeedMore, Invalid, Complete };

// The wire decoding, free of sockets: looks at the bytes at the start of a
// stream. Complete: `text` is the first message's text and `used` its bytes,
// length field included. The text stops at its first NUL; without one it is
// every whole code unit of the payload, never more than the announced length.
// Invalid: a length below kMinimumHandoffLength (the connection is closed).
// NeedMore: the message is not all there yet; once its length field is,
// `used` is the number of bytes the whole message needs (0 before).
HandoffFrame DecodeHandoffMessage(const std::uint8_t* bytes, std::size_t size, std::u16string& text, std::size_t& used);

// The bytes of one message for `text` (which must fit one message).
std::vector<std::uint8_t> EncodeHandoffMessage(std::u16string_view text);

// Queues what a received text names: a folder's packages (FindFolderPackages,
// not recursive), an existing file as it is, or an "http://" address. A text
// that does not name exactly one file name (malformed UTF-16) and anything
// else are ignored.
void QueueHandoffText(std::u16string_view text);

// Names (not paths) of the packages and bundles directly in `folder`
// ("*.apk", "*.apks", "*.apkm", "*.xapk", ASCII case ignored, a subfolder of
// such a name included), in name order on every
// system: the order a Windows folder lists them in, not the file system's
// own order (hash order on Linux), so a folder installs the same way
// everywhere. False when the folder cannot be listed.
bool FindFolderPackages(std::u16string_view folder, std::vector<std::u16string>& names);

// Name order: UTF-16 code units compared with ASCII letters upper-cased, as
// Windows' file systems order a folder ("10.apk" before "2.apk", "Z.apk"
// before "_.apk"); names equal that way, which only differ in the case of
// their letters, by their code units.
bool ComesBeforeInNameOrder(std::u16string_view a, std::u16string_view b);

// "<temporary folder>Tarvan.dat"; false when there is no temporary folder or
// the name does not fit the 260-unit path buffer.
bool PortFilePath(std::u16string& path);

// Replaces the port file (never leaving it half written); false on failure.
bool WritePortFile(std::uint16_t port);

// The port from the port file's first two bytes; false when it cannot be
// opened or holds fewer than two bytes.
bool ReadPortFile(std::uint16_t& port);

// Removes a port file left by an earlier instance, so that no launch follows
// it to whatever listens on that port now. Only the mutex holder calls it.
void DeletePortFile();

// A connection to the running instance named by the port file, whose
// listener belongs to this user; kInvalidSocket when there is none.
platform::Socket ConnectToRunningInstance();

// What the market offer needs: reads the port file, connects to the running
// instance and sends one message. True when the message went out whole. It
// does not wait for the listener (the caller may hold the queue lock that
// the listener needs): a helper thread keeps the connection until the
// listener has read it, as the listener needs a live sender.
bool SendHandoffToRunningInstance(std::u16string_view text);
