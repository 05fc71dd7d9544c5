#include "control/handoff_channel.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/threads.h"

HandoffChannel handoffChannel;

namespace {

// Guards the at-most-once closes; the other fields are set once before the
// listener starts and read on the user-interface thread only.
std::mutex closeMutex;

constexpr char16_t kMutexName[] = u"Tarvan";

// Every first instance picks its port anew from the tick counter.
std::uint16_t ChoosePort() { return static_cast<std::uint16_t>((platform::TickCount() & 0x7FFF) + 0x4000); }

unsigned ListenerThreadStart(void* argument) {
  return HandoffListenerThread(static_cast<platform::Socket>(reinterpret_cast<std::intptr_t>(argument)));
}

}  // namespace

bool OpenHandoffChannel(platform::Socket& socket, bool& isSecondInstance) {
  socket = platform::kInvalidSocket;
  isSecondInstance = false;
  if (!platform::SocketStartup()) return false;
  const platform::Socket channelSocket = platform::CreateTcpSocket();
  if (channelSocket == platform::kInvalidSocket) return false;

  bool alreadyExisted = false;
  handoffChannel.instanceMutex = platform::CreateNamedMutex(kMutexName, alreadyExisted);
  // A mutex that could not be created at all counts as a first instance.
  handoffChannel.isSecondInstance = alreadyExisted;
  isSecondInstance = alreadyExisted;

  if (isSecondInstance) {
    // Without a readable port file nobody can be reached: the sends fail.
    std::uint16_t port = 0;
    if (ReadPortFile(port)) platform::ConnectIPv4(channelSocket, platform::kLoopbackAddress, port);
    socket = channelSocket;
    return true;
  }

  const std::uint16_t port = ChoosePort();
  // Without a port file later launches cannot hand over, but this instance's
  // own arguments still reach its listener: go on.
  WritePortFile(port);
  if (!platform::BindIPv4(channelSocket, platform::kLoopbackAddress, port)) return false;
  if (!platform::Listen(channelSocket)) return false;
  handoffChannel.listenSocket = channelSocket;
  if (!platform::StartDetachedThread(ListenerThreadStart,
                                     reinterpret_cast<void*>(static_cast<std::intptr_t>(channelSocket)))) {
    return false;
  }
  const platform::Socket client = platform::CreateTcpSocket();
  if (client == platform::kInvalidSocket) return false;
  if (!platform::ConnectIPv4(client, platform::kLoopbackAddress, port)) return false;
  {
    std::lock_guard<std::mutex> guard(closeMutex);
    handoffChannel.clientSocket = client;
  }
  socket = client;
  return true;
}

bool SendHandoffMessage(platform::Socket socket, std::u16string_view text) {
  const std::size_t length = (text.size() + 1) * 2;
  // A length that does not fit its field would be cut and the receiver would
  // read the rest of the text as further messages.
  if (length > 0xFFFF) return false;
  const std::uint8_t field[2] = {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
  if (!platform::SendAll(socket, field, sizeof field)) return false;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(length);
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return platform::SendAll(socket, bytes.data(), bytes.size());
}

void CloseHandoffClientSocket() {
  std::lock_guard<std::mutex> guard(closeMutex);
  if (handoffChannel.clientSocket == platform::kInvalidSocket) return;
  platform::CloseSocket(handoffChannel.clientSocket);
  handoffChannel.clientSocket = platform::kInvalidSocket;
}

void CloseHandoffChannel() {
  CloseHandoffClientSocket();
  std::lock_guard<std::mutex> guard(closeMutex);
  if (handoffChannel.instanceMutex == platform::kNoMutex) return;
  // Closing the handle gives the name up: later launches are first again.
  platform::CloseNamedMutex(handoffChannel.instanceMutex);
  handoffChannel.instanceMutex = platform::kNoMutex;
}

bool SendHandoffToRunningInstance(std::u16string_view text) {
  std::uint16_t port = 0;
  if (!ReadPortFile(port)) return false;
  const platform::Socket socket = platform::CreateTcpSocket();
  if (socket == platform::kInvalidSocket) return false;
  const bool sent = platform::ConnectIPv4(socket, platform::kLoopbackAddress, port) && SendHandoffMessage(socket, text);
  platform::CloseSocket(socket);
  return sent;
}
