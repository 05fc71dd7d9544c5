#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/write_log.h"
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

}  // namespace

bool ReceiveHandoffMessage(platform::Socket connection, std::u16string& text) {
  text.clear();
  std::uint8_t field[2];
  if (!platform::ReceiveAll(connection, field, sizeof field)) return false;
  const std::size_t length = static_cast<std::size_t>(field[0] | (field[1] << 8));
  if (length < kMinimumHandoffLength) return false;

  const std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
  if (!bytes) return false;
  if (!platform::ReceiveAll(connection, bytes.get(), length)) return false;

  // Whole code units only: an odd length leaves a stray byte that belongs to
  // no unit, and nothing past `length` is ever looked at.
  const std::size_t units = length / 2;
  text.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return true;
}

void QueueHandoffText(std::u16string_view text) {
  const std::uint32_t attributes = platform::GetFileAttributes(text);
  if (attributes != platform::kInvalidFileAttributes && (attributes & platform::kAttributeDirectory)) {
    std::u16string prefix(text);
    if (!EndsWithSeparator(prefix)) prefix += platform::kPathSeparator;
    // Searched without the lock; each entry then takes it on its own, so the
    // worker can go on between the packages of a big folder.
    std::vector<std::u16string> names;
    if (!platform::FindFilesWithExtension(text, u".apk", names)) return;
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
  std::u16string text;
  while (ReceiveHandoffMessage(connection, text)) {
    QueueHandoffText(text);
    // Only this thread changes queuedCount, so it may read it without the lock.
    if (installQueue.queuedCount.load(std::memory_order_relaxed) == 0) {
      // The first message named nothing to install: there is nothing to wait for.
      WriteLog("hand-off: first message names nothing to install; ending");
      platform::CloseSocket(listenSocket);
      platform::EndProcess(0);
    }
    NotifyProgress(EVT_ITEMS_ADDED);
  }
}

unsigned HandoffListenerThread(platform::Socket listenSocket) {
  for (;;) {
    const platform::Socket connection = platform::Accept(listenSocket);
    if (connection == platform::kInvalidSocket) return 0;
    ServeHandoffConnection(listenSocket, connection);
    platform::CloseSocket(connection);
  }
}
