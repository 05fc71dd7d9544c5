#include "control/handoff_channel.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/write_log.h"
#include "platform/threads.h"

HandoffChannel handoffChannel;

namespace {

// Guards the at-most-once closes; the other fields are set once before the
// listener starts and read on the user-interface thread only.
std::mutex closeMutex;

constexpr char16_t kMutexName[] = u"Tarvan";

// In the port file: the instance that wrote it found no device. No listener
// is ever on port 0, so a launch of any build that reads it connects nowhere.
constexpr std::uint16_t kNoDevicePort = 0;

constexpr std::uint16_t kFirstPort = 0x4000;
constexpr unsigned kPortRange = 0x8000;
// Ports tried from the tick-derived one before the system is asked for one.
constexpr unsigned kPortAttempts = 64;

constexpr unsigned kConnectMilliseconds = 2000;
constexpr unsigned kRetryPauseMilliseconds = 100;
// A sender whose messages were dropped (the instance ended, say) starts its
// search again, but not for ever.
constexpr int kMostSearches = 5;

// Every first instance picks its first port anew from the tick counter.
std::uint16_t ChoosePort() { return static_cast<std::uint16_t>((platform::TickCount() & 0x7FFF) + 0x4000); }

unsigned ListenerThreadStart(void* argument) {
  return HandoffListenerThread(static_cast<platform::Socket>(reinterpret_cast<std::intptr_t>(argument)));
}

platform::Socket ListenOn(std::uint16_t port) {
  const platform::Socket s = platform::CreateTcpSocket();
  if (s == platform::kInvalidSocket) return s;
  if (platform::BindIPv4(s, platform::kLoopbackAddress, port) && platform::Listen(s)) return s;
  platform::CloseSocket(s);
  return platform::kInvalidSocket;
}

// The rest of a first instance's opening, once it holds the mutex.
bool OpenAsFirstInstance(platform::Socket& socket) {
  // Until this instance listens, nobody may follow an old port file.
  DeletePortFile();
  std::uint16_t port = 0;
  const platform::Socket listenSocket = ListenForHandoffs(ChoosePort(), port);
  if (listenSocket == platform::kInvalidSocket) return false;
  handoffChannel.listenSocket = listenSocket;
  handoffChannel.listenPort = port;
  // Bound before it connects, so the listener can tell this launch's own
  // connection from the first moment it could accept it.
  const platform::Socket client = platform::CreateTcpSocket();
  std::uint16_t ownPort = 0;
  if (client == platform::kInvalidSocket || !platform::BindIPv4(client, platform::kLoopbackAddress, 0) ||
      !platform::LocalPort(client, ownPort)) {
    platform::CloseSocket(client);
    return false;
  }
  handoffChannel.ownLaunchPort.store(ownPort);
  if (!platform::StartDetachedThread(ListenerThreadStart,
                                     reinterpret_cast<void*>(static_cast<std::intptr_t>(listenSocket)))) {
    platform::CloseSocket(client);
    return false;
  }
  if (!platform::ConnectIPv4(client, platform::kLoopbackAddress, port)) {
    platform::CloseSocket(client);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(closeMutex);
    handoffChannel.clientSocket = client;
  }
  socket = client;
  return true;
}

// Takes the mutex when its holder has let it go.
bool TakeFreedMutex() {
  std::lock_guard<std::mutex> guard(closeMutex);
  if (!platform::TakeNamedMutex(handoffChannel.instanceMutex, kMutexName)) return false;
  handoffChannel.isSecondInstance = false;
  return true;
}

bool PortFileSaysNoDevice() {
  std::uint16_t port = 0;
  return ReadPortFile(port) && port == kNoDevicePort;
}

unsigned CloseAfterPeerEnd(void* argument) {
  const auto socket = static_cast<platform::Socket>(reinterpret_cast<std::intptr_t>(argument));
  platform::WaitForPeerEnd(socket, kHandOverReadMilliseconds);
  platform::CloseSocket(socket);
  return 0;
}

}  // namespace

platform::Socket ListenForHandoffs(std::uint16_t firstChoice, std::uint16_t& port) {
  const unsigned start =
      firstChoice >= kFirstPort && firstChoice < kFirstPort + kPortRange ? firstChoice - kFirstPort : 0;
  for (unsigned i = 0; i < kPortAttempts; ++i) {
    const auto candidate = static_cast<std::uint16_t>(kFirstPort + (start + i) % kPortRange);
    const platform::Socket s = ListenOn(candidate);
    if (s != platform::kInvalidSocket) {
      port = candidate;
      return s;
    }
  }
  // A crowded range: any free port will do, the port file names it.
  const platform::Socket s = ListenOn(0);
  if (s != platform::kInvalidSocket && platform::LocalPort(s, port)) return s;
  platform::CloseSocket(s);
  return platform::kInvalidSocket;
}

bool OpenHandoffChannel(platform::Socket& socket, bool& isSecondInstance) {
  if (!ClaimInstance(socket, isSecondInstance)) return false;
  return isSecondInstance || OpenHandoffChannelAsFirstInstance(socket);
}

bool OpenHandoffChannelAsFirstInstance(platform::Socket& socket) { return OpenAsFirstInstance(socket); }

bool ClaimInstance(platform::Socket& socket, bool& isSecondInstance) {
  socket = platform::kInvalidSocket;
  isSecondInstance = false;
  if (!platform::SocketStartup()) return false;

  bool alreadyExisted = false;
  handoffChannel.instanceMutex = platform::CreateNamedMutex(kMutexName, alreadyExisted);
  // A mutex that could not be created at all counts as a first instance.
  handoffChannel.isSecondInstance = alreadyExisted;
  isSecondInstance = alreadyExisted;

  if (isSecondInstance) socket = ConnectToRunningInstance();
  return true;
}

bool PublishNoDevice() { return WritePortFile(kNoDevicePort); }

bool PublishHandoffPort() {
  if (handoffChannel.listenPort == 0) return false;
  if (WritePortFile(handoffChannel.listenPort)) return true;
  WriteLog("hand-off: the port file could not be written; later launches cannot hand over");
  return false;
}

platform::Socket ConnectToRunningInstance() {
  std::uint16_t port = 0;
  if (!ReadPortFile(port) || port == kNoDevicePort) return platform::kInvalidSocket;
  const platform::Socket socket = platform::CreateTcpSocket();
  if (socket == platform::kInvalidSocket) return socket;
  // A stale port may now belong to another user's program: never send it paths.
  if (platform::ConnectIPv4(socket, platform::kLoopbackAddress, port, kConnectMilliseconds) &&
      platform::IsPeerSameUser(socket)) {
    return socket;
  }
  platform::CloseSocket(socket);
  return platform::kInvalidSocket;
}

bool SendHandoffMessage(platform::Socket socket, std::u16string_view text) {
  // A length that does not fit its field would be cut and the receiver would
  // read the rest of the text as further messages.
  if (!FitsHandoffMessage(text)) return false;
  const std::vector<std::uint8_t> bytes = EncodeHandoffMessage(text);
  // The length field and the text as two sends, as every build sends them.
  return platform::SendAll(socket, bytes.data(), 2) && platform::SendAll(socket, bytes.data() + 2, bytes.size() - 2);
}

int SendHandoffMessages(platform::Socket socket, const std::vector<std::u16string>& texts) {
  int sent = 0;
  for (const std::u16string& text : texts) {
    if (!FitsHandoffMessage(text)) {
      // No file has such a name; the arguments after it still count.
      WriteLog("hand-off: an argument of %zu characters cannot travel as a message; skipped", text.size());
      continue;
    }
    if (!SendHandoffMessage(socket, text)) return -1;
    ++sent;
  }
  return sent;
}

platform::PeerEnd HandOverOnConnection(platform::Socket socket, const std::vector<std::u16string>& texts) {
  const bool sent = SendHandoffMessages(socket, texts) >= 0 && platform::ShutdownSending(socket);
  // Our socket must stay open until the listener has looked at it: it
  // only hears senders whose owner it can still see.
  const platform::PeerEnd end =
      sent ? platform::WaitForPeerEnd(socket, kHandOverReadMilliseconds) : platform::PeerEnd::Reset;
  platform::CloseSocket(socket);
  return end;
}

HandOverResult HandOverToRunningInstance(const std::vector<std::u16string>& texts, platform::Socket& socket) {
  std::uint32_t searchStart = platform::TickCount();
  int searches = 1;
  for (;;) {
    if (socket == platform::kInvalidSocket) {
      if (PortFileSaysNoDevice()) return HandOverResult::WaitedForANoDeviceRun;
      socket = ConnectToRunningInstance();
    }
    if (socket != platform::kInvalidSocket) {
      const platform::PeerEnd end = HandOverOnConnection(socket, texts);
      socket = platform::kInvalidSocket;
      if (end == platform::PeerEnd::Closed) return HandOverResult::Delivered;
      if (end == platform::PeerEnd::TimedOut) {
        WriteLog("hand-off: the running instance did not read the arguments in time");
        return HandOverResult::Failed;
      }
      // Dropped unread: the instance has ended or is ending. Look again.
      WriteLog("hand-off: the running instance dropped the connection; trying again");
      if (++searches > kMostSearches) return HandOverResult::Failed;
      searchStart = platform::TickCount();
    }
    if (TakeFreedMutex()) {
      // Read before a first instance would delete it: the launches waiting
      // behind this one need it too.
      if (PortFileSaysNoDevice()) return HandOverResult::WaitedForANoDeviceRun;
      return OpenAsFirstInstance(socket) ? HandOverResult::BecameFirstInstance : HandOverResult::Failed;
    }
    if (platform::TickCount() - searchStart >= kHandOverSearchMilliseconds) {
      WriteLog("hand-off: no running instance took the arguments");
      return HandOverResult::Failed;
    }
    platform::SleepMilliseconds(kRetryPauseMilliseconds);
  }
}

void CloseHandoffClientSocket() {
  std::lock_guard<std::mutex> guard(closeMutex);
  if (handoffChannel.clientSocket == platform::kInvalidSocket) return;
  platform::CloseSocket(handoffChannel.clientSocket);
  handoffChannel.clientSocket = platform::kInvalidSocket;
}

void CloseHandoffChannel() {
  // Whoever hands over from now on is reset and looks for the next instance.
  StopTakingHandoffsNow();
  CloseHandoffClientSocket();
  std::lock_guard<std::mutex> guard(closeMutex);
  if (handoffChannel.instanceMutex == platform::kNoMutex) return;
  // Closing the handle gives the name up: later launches are first again.
  platform::CloseNamedMutex(handoffChannel.instanceMutex);
  handoffChannel.instanceMutex = platform::kNoMutex;
}

bool SendHandoffToRunningInstance(std::u16string_view text) {
  const platform::Socket socket = ConnectToRunningInstance();
  if (socket == platform::kInvalidSocket) return false;
  const bool sent = SendHandoffMessage(socket, text) && platform::ShutdownSending(socket);
  if (sent &&
      platform::StartDetachedThread(CloseAfterPeerEnd, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)))) {
    return true;
  }
  platform::CloseSocket(socket);
  return sent;
}
