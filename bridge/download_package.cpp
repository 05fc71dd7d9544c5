#include "bridge/download_package.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/temporary_file.h"
#include "bridge/http_response.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::size_t kUrlBytes = 2048;
constexpr std::size_t kTransferBytes = 8192;
constexpr std::size_t kWriteBlockBytes = 65536;

class SocketGuard {
 public:
  explicit SocketGuard(platform::Socket s) : socket_(s) {}
  ~SocketGuard() { platform::CloseSocket(socket_); }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  platform::Socket get() const { return socket_; }

 private:
  platform::Socket socket_;
};

// Receives on the download's connection, each wait as long as its pace
// allows at that moment. The wait is set on the socket only when it changes:
// while the body flows well it stays the inactivity limit.
class PacedReceiver {
 public:
  PacedReceiver(platform::Socket s, DownloadPace& pace) : socket_(s), pace_(pace) {}

  // Bytes received, 0 when the peer closed, -1 on an error, a wait that ran
  // out, or a response that is already too slow.
  long Receive(char* buffer, std::size_t length) {
    const unsigned wait = pace_.NextWait(platform::TickCount());
    if (wait == 0) return -1;
    if (wait != waitSet_) {
      if (!platform::SetReceiveTimeout(socket_, wait)) return -1;
      waitSet_ = wait;
    }
    return platform::Receive(socket_, buffer, length);
  }

 private:
  platform::Socket socket_;
  DownloadPace& pace_;
  unsigned waitSet_ = 0;
};

// Receives into `buffer` until a final (not 1xx) head is complete. Interim
// heads and the final one must all fit in the one transfer buffer; `headEnd`
// is where the body's first bytes start.
bool ReceiveHead(PacedReceiver& receiver, char* buffer, std::size_t& received, ResponseHead& head,
                 std::size_t& headEnd) {
  received = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t length = 0;
    while ((length = ResponseHeadLength(std::string_view(buffer + start, received - start))) == 0) {
      if (received == kTransferBytes) return false;  // no blank line within the buffer
      const long n = receiver.Receive(buffer + received, kTransferBytes - received);
      if (n <= 0) return false;
      received += static_cast<std::size_t>(n);
    }
    if (!ParseResponseHead(std::string_view(buffer + start, length), head)) return false;
    start += length;
    if (!head.interim) {
      headEnd = start;
      return true;
    }
  }
}

bool Transfer(platform::File& file, const std::string& url, const DownloadLimits& limits) {
  if (url.size() >= kUrlBytes || url.compare(0, kScheme.size(), kScheme) != 0) return false;
  UrlParts parts;
  if (!SplitUrl(std::string_view(url).substr(kScheme.size()), parts)) return false;
  std::uint16_t port = 0;
  if (!PortNumber(parts.portText, port)) return false;
  std::uint32_t address = 0;
  if (!platform::ResolveIPv4(parts.host, address)) return false;

  SocketGuard connection(platform::CreateTcpSocket());
  const platform::Socket s = connection.get();
  if (s == platform::kInvalidSocket) return false;
  if (!platform::ConnectIPv4(s, address, port, limits.inactivity)) return false;
  if (!platform::SetSendTimeout(s, limits.inactivity)) return false;

  char buffer[kTransferBytes];
  const int requestLength =
      std::snprintf(buffer, sizeof buffer, "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nConnection: Close\r\n\r\n",
                    parts.path.c_str(), parts.host.c_str(), "Tarvan Installer");
  if (requestLength <= 0 || static_cast<std::size_t>(requestLength) >= sizeof buffer) return false;
  if (platform::Send(s, buffer, static_cast<std::size_t>(requestLength)) != requestLength) return false;

  DownloadPace pace(limits, platform::TickCount());
  PacedReceiver receiver(s, pace);
  std::size_t received = 0;
  std::size_t headEnd = 0;
  ResponseHead head;
  if (!ReceiveHead(receiver, buffer, received, head, headEnd)) return false;
  // No Content and Reset Content carry no body: no package either.
  if (head.status == 204 || head.status == 205) return false;
  pace.HeadComplete(platform::TickCount());
  pace.BodyReceived(received - headEnd);

  BodyDecoder body(head);
  std::size_t bodyBytes = 0;
  bool ok = body.Take(buffer + headEnd, received - headEnd, bodyBytes);
  if (!file.WriteAll(buffer + headEnd, bodyBytes)) return false;
  std::uint64_t saved = bodyBytes;
  // Chunks of the transfer size gather in a larger block before each write,
  // as a buffered stream would, so a large body costs half the system calls.
  static thread_local char pending[kWriteBlockBytes];
  std::size_t held = 0;
  while (ok && !body.Complete()) {
    const long n = receiver.Receive(pending + held, kTransferBytes);
    if (n <= 0) {
      ok = n == 0 && body.EndAtClose();
      break;
    }
    pace.BodyReceived(static_cast<std::size_t>(n));
    ok = body.Take(pending + held, static_cast<std::size_t>(n), bodyBytes);
    held += bodyBytes;
    saved += bodyBytes;
    if (held + kTransferBytes > sizeof pending) {
      if (!file.WriteAll(pending, held)) return false;
      held = 0;
    }
  }
  // What arrived before a failure stays in the file. An empty body, however
  // well framed, is no package: handed on, it would only make adb fail.
  return file.WriteAll(pending, held) && ok && saved > 0;
}

}  // namespace

bool DownloadTargetPath(std::u16string& path) { return TemporaryFilePath(u"Quorvex.apk", path); }

bool DownloadPackage(std::u16string_view url, const DownloadLimits& limits) {
  // The body goes into a new file of an unguessable name beside the target,
  // which then takes the target's name, whole or (after a failure) with what
  // arrived: whatever somebody planted at the predictable name (a link,
  // another file's second name) is replaced, never written through.
  std::u16string target;
  if (!DownloadTargetPath(target)) return false;
  platform::File file;
  std::u16string temporary;
  if (!platform::CreateTemporarySibling(target, file, temporary)) return false;
  const bool ok = Transfer(file, platform::ToUtf8(url), limits);
  const bool closed = file.Close();
  return platform::MoveIntoPlace(temporary, target) && closed && ok;
}
