#include "bridge/download_package.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/temporary_file.h"
#include "bridge/http_response.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "platform/text.h"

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

// Receives into `buffer` until a final (not 1xx) head is complete. Interim
// heads and the final one must all fit in the one transfer buffer; `headEnd`
// is where the body's first bytes start.
bool ReceiveHead(platform::Socket s, char* buffer, std::size_t& received, ResponseHead& head,
                 std::size_t& headEnd) {
  received = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t length = 0;
    while ((length = ResponseHeadLength(std::string_view(buffer + start, received - start))) == 0) {
      if (received == kTransferBytes) return false;  // no blank line within the buffer
      const long n = platform::Receive(s, buffer + received, kTransferBytes - received);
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

bool Transfer(platform::File& file, const std::string& url, unsigned inactivityLimit) {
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
  if (!platform::ConnectIPv4(s, address, port, inactivityLimit)) return false;
  if (!platform::SetReceiveTimeout(s, inactivityLimit) || !platform::SetSendTimeout(s, inactivityLimit)) {
    return false;
  }

  char buffer[kTransferBytes];
  const int requestLength =
      std::snprintf(buffer, sizeof buffer, "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nConnection: Close\r\n\r\n",
                    parts.path.c_str(), parts.host.c_str(), "Tarvan Installer");
  if (requestLength <= 0 || static_cast<std::size_t>(requestLength) >= sizeof buffer) return false;
  if (platform::Send(s, buffer, static_cast<std::size_t>(requestLength)) != requestLength) return false;

  std::size_t received = 0;
  std::size_t headEnd = 0;
  ResponseHead head;
  if (!ReceiveHead(s, buffer, received, head, headEnd)) return false;

  BodyDecoder body(head);
  std::size_t bodyBytes = 0;
  bool ok = body.Take(buffer + headEnd, received - headEnd, bodyBytes);
  if (!file.WriteAll(buffer + headEnd, bodyBytes)) return false;
  // Chunks of the transfer size gather in a larger block before each write,
  // as a buffered stream would, so a large body costs half the system calls.
  static thread_local char pending[kWriteBlockBytes];
  std::size_t held = 0;
  while (ok && !body.Complete()) {
    const long n = platform::Receive(s, pending + held, kTransferBytes);
    if (n <= 0) {
      ok = n == 0 && body.EndAtClose();
      break;
    }
    ok = body.Take(pending + held, static_cast<std::size_t>(n), bodyBytes);
    held += bodyBytes;
    if (held + kTransferBytes > sizeof pending) {
      if (!file.WriteAll(pending, held)) return false;
      held = 0;
    }
  }
  // What arrived before a failure stays in the file.
  return file.WriteAll(pending, held) && ok;
}

}  // namespace

bool DownloadTargetPath(std::u16string& path) { return TemporaryFilePath(u"Quorvex.apk", path); }

bool DownloadPackage(std::u16string_view url, unsigned inactivityLimit) {
  // The body goes into a new file of an unguessable name beside the target,
  // which then takes the target's name, whole or (after a failure) with what
  // arrived: whatever somebody planted at the predictable name (a link,
  // another file's second name) is replaced, never written through.
  std::u16string target;
  if (!DownloadTargetPath(target)) return false;
  platform::File file;
  std::u16string temporary;
  if (!platform::CreateTemporarySibling(target, file, temporary)) return false;
  const bool ok = Transfer(file, platform::ToUtf8(url), inactivityLimit);
  const bool closed = file.Close();
  return platform::MoveIntoPlace(temporary, target) && closed && ok;
}
