#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/write_log.h"
#include "control/handoff_channel.h"
#include "control/install_queue.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

bool EndsWithSeparator(std::u16string_view text) {
  return !text.empty() && (text.back() == platform::kPathSeparator || text.back() == u'/');
}

bool StartsWithHttp(std::u16string_view text) {
  // Case-sensitive, like every marker the program compares.
  return text.substr(0, 7) == u"http://";
}

// This instance's own launch: the one connection from the socket it bound
// for it (no other socket can hold that address while it exists, and no
// stranger learns the port before it is connected, so it is first in the
// backlog). Known once: a later connection from that port is anybody's.
bool IsOwnLaunch(platform::Socket connection) {
  const std::uint16_t ownPort = handoffChannel.ownLaunchPort.load();
  std::uint16_t peerPort = 0;
  std::uint32_t peerAddress = 0;
  if (ownPort == 0 || !platform::PeerPort(connection, peerPort, &peerAddress) || peerPort != ownPort ||
      peerAddress != platform::kLoopbackAddress) {
    return false;
  }
  std::uint16_t expected = ownPort;
  return handoffChannel.ownLaunchPort.compare_exchange_strong(expected, 0);
}

}  // namespace

bool ReceiveHandoffMessage(platform::Socket connection, std::u16string& text) {
  text.clear();
  std::uint8_t field[2];
  if (!platform::ReceiveAll(connection, field, sizeof field)) return false;
  // The length field alone tells whether the message is acceptable and how
  // much of it to read; the decoding itself is DecodeHandoffMessage's.
  std::size_t needed = 0;
  if (DecodeHandoffMessage(field, sizeof field, text, needed) != HandoffFrame::NeedMore) return false;

  const std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[needed]);
  if (!bytes) return false;
  bytes[0] = field[0];
  bytes[1] = field[1];
  if (!platform::ReceiveAll(connection, bytes.get() + 2, needed - 2)) return false;
  std::size_t used = 0;
  return DecodeHandoffMessage(bytes.get(), needed, text, used) == HandoffFrame::Complete;
}

void QueueHandoffText(std::u16string_view text) {
  // A text that would reach the file system as some other name (a lone
  // surrogate turned into U+FFFD, say) could open a file nobody named.
  if (!platform::IsExactlyConvertible(text)) {
    WriteLog("hand-off: a text that is not well-formed UTF-16 was refused");
    return;
  }
  const std::uint32_t attributes = platform::ReadFileAttributes(text);
  if (attributes != platform::kInvalidFileAttributes && (attributes & platform::kAttributeDirectory)) {
    std::u16string prefix(text);
    if (!EndsWithSeparator(prefix)) prefix += platform::kPathSeparator;
    // Searched without the lock; each entry then takes it on its own, so the
    // worker can go on between the packages of a big folder.
    std::vector<std::u16string> names;
    if (!FindFolderPackages(text, names)) return;
    for (const std::u16string& name : names) EnqueuePath(prefix + name);
    return;
  }
  if (attributes != platform::kInvalidFileAttributes) {
    EnqueuePath(text);
    return;
  }
  if (StartsWithHttp(text)) EnqueuePath(text);
}

void ServeHandoffConnection(platform::Socket listenSocket, platform::Socket connection) {
  // Until the launch is taken in, every end of this connection, the end of
  // this process included, resets it: its sender then tries again rather
  // than taking the end for a hearing.
  platform::SetAbortiveClose(connection, true);
  const bool ownLaunch = IsOwnLaunch(connection);
  // Before a byte is read: another user must not put packages on this
  // user's phone. The caller's close then drops what the peer sent. This
  // instance's own launch is known by its address and does not wait to be
  // heard (its socket may be gone by now, and with it its owner), so it is
  // not asked.
  if (!ownLaunch && !platform::IsPeerSameUser(connection)) {
    WriteLog("hand-off: a connection from another user, or from a sender that has gone, was closed unread");
    platform::CloseSocket(connection);
    return;
  }
  platform::SetReceiveTimeout(connection, kHandoffReceiveLimitMilliseconds);

  // The whole launch is read before anything waits for the queue lock, which
  // the worker holds while the market offer waits for its answer: the sender
  // waits for this close, and is let go at once.
  std::vector<std::u16string> texts;
  std::u16string text;
  std::size_t kept = 0;
  std::size_t dropped = 0;
  while (ReceiveHandoffMessage(connection, text)) {
    // Read to the end all the same: closing early would reset the sender,
    // which would take that for a launch not taken and try again.
    const std::size_t bytes = text.size() * sizeof(char16_t);
    if (dropped > 0 || bytes > kHandoffLaunchTextLimit - kept) {
      ++dropped;
      continue;
    }
    kept += bytes;
    texts.push_back(std::move(text));
  }
  if (dropped > 0) {
    WriteLog("hand-off: a launch held more than %zu bytes of text; its last %zu messages were dropped",
             kHandoffLaunchTextLimit, dropped);
  }
  if (!BeginTakingHandoff()) {
    WriteLog("hand-off: this instance is ending; a launch was reset so that its sender finds the next one");
    platform::CloseSocket(connection);
    return;
  }
  // Taken in: the window does not end itself until the queue holds it, so
  // the sender may go.
  platform::SetAbortiveClose(connection, false);
  platform::CloseSocket(connection);

  const int messages = static_cast<int>(texts.size());
  for (const std::u16string& received : texts) {
    QueueHandoffText(received);
    // Only this thread changes queuedCount, so it may read it without the lock.
    if (installQueue.queuedCount.load(std::memory_order_relaxed) != 0) NotifyProgress(EVT_ITEMS_ADDED);
  }
  EndTakingHandoff();
  // Only this instance's own launch, read to its end, decides that there is
  // nothing to wait for: a stranger's empty message, or one bad argument
  // before good ones, must not end it. Connections still waiting are reset
  // when the process ends, so their senders know to try again.
  if (ownLaunch && messages > 0 && installQueue.queuedCount.load(std::memory_order_relaxed) == 0) {
    WriteLog("hand-off: this launch names nothing to install; ending");
    platform::CloseSocket(listenSocket);
    platform::EndProcess(0);
  }
}

unsigned HandoffListenerThread(platform::Socket listenSocket) {
  for (;;) {
    const platform::Socket connection = platform::Accept(listenSocket);
    if (connection == platform::kInvalidSocket) return 0;
    if (HandoffsStopped()) {
      // The instance is ending: this connection and the ones waiting behind
      // it are reset, and later ones refused, so each sender looks for the
      // next instance.
      platform::SetAbortiveClose(connection, true);
      platform::CloseSocket(connection);
      platform::CloseSocket(listenSocket);
      return 0;
    }
    // Closes the connection itself, as soon as it has read it.
    ServeHandoffConnection(listenSocket, connection);
  }
}
