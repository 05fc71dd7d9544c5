#include "bridge/download_package.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bridge/temporary_file.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::size_t kUrlBytes = 2048;
constexpr std::size_t kHostBytes = 256;
constexpr std::size_t kPortBytes = 8;
constexpr std::size_t kPathBytes = 256;
constexpr std::size_t kTransferBytes = 8192;
constexpr std::size_t kWriteBlockBytes = 65536;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLengthField = "Content-Length: ";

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

// The port as atoi reads the text (leading blanks, a sign, the leading
// digits); 0, negative or past 65535 cannot be connected to.
bool PortNumber(const std::string& text, std::uint16_t& port) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (negative || value <= 0 || value > 0xFFFF) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// The decimal number after the field name, up to the end of its line.
bool ContentLength(std::string_view header, std::uint64_t& length) {
  const std::size_t at = header.find(kLengthField);
  if (at == std::string_view::npos) return false;
  std::size_t i = at + kLengthField.size();
  const std::size_t start = i;
  length = 0;
  for (; i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i) {
    if (length > (UINT64_MAX - 9) / 10) return false;
    length = length * 10 + static_cast<std::uint64_t>(header[i] - '0');
  }
  if (i == start) return false;
  while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
  return header.substr(i, 2) == "\r\n";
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
  std::size_t headerLength = 0;
  while (headerLength == 0) {
    if (received == sizeof buffer) return false;  // no blank line within the buffer
    const long n = platform::Receive(s, buffer + received, sizeof buffer - received);
    if (n <= 0) return false;
    // The blank line may straddle the previous piece.
    const std::size_t from = received < 3 ? 0 : received - 3;
    received += static_cast<std::size_t>(n);
    const std::size_t end = std::string_view(buffer, received).find(kHeaderEnd, from);
    if (end != std::string_view::npos) headerLength = end + kHeaderEnd.size();
  }

  std::uint64_t contentLength = 0;
  if (!ContentLength(std::string_view(buffer, headerLength), contentLength)) return false;

  std::uint64_t written = received - headerLength;
  if (!file.WriteAll(buffer + headerLength, received - headerLength)) return false;
  // Chunks of the transfer size gather in a larger block before each write,
  // as a buffered stream would, so a large body costs half the system calls.
  static thread_local char pending[kWriteBlockBytes];
  std::size_t held = 0;
  while (written < contentLength) {
    const long n = platform::Receive(s, pending + held, kTransferBytes);
    if (n <= 0) break;
    held += static_cast<std::size_t>(n);
    written += static_cast<std::uint64_t>(n);
    if (held + kTransferBytes > sizeof pending) {
      if (!file.WriteAll(pending, held)) return false;
      held = 0;
    }
  }
  if (!file.WriteAll(pending, held)) return false;
  return written == contentLength;
}

}  // namespace

bool SplitUrl(std::string_view afterScheme, UrlParts& parts) {
  const std::size_t slash = afterScheme.find('/');
  const std::size_t hostEnd = slash == std::string_view::npos ? afterScheme.size() : slash;
  const std::size_t colon = afterScheme.substr(0, hostEnd).find(':');
  if (colon == std::string_view::npos) {
    parts.host = afterScheme.substr(0, hostEnd);
    parts.portText = "80";
  } else {
    parts.host = afterScheme.substr(0, colon);
    parts.portText = afterScheme.substr(colon + 1, hostEnd - colon - 1);
  }
  parts.path = slash == std::string_view::npos ? std::string("/") : std::string(afterScheme.substr(slash));
  return parts.host.size() < kHostBytes && parts.portText.size() < kPortBytes && parts.path.size() < kPathBytes;
}

bool DownloadTargetPath(std::u16string& path) { return TemporaryFilePath(u"Quorvex.apk", path); }

bool DownloadPackage(std::u16string_view url, unsigned inactivityLimit) {
  // The file is emptied before the address is looked at, whatever follows.
  std::u16string target;
  if (!DownloadTargetPath(target)) return false;
  platform::File file;
  if (!file.CreateWrite(target)) return false;
  const bool ok = Transfer(file, platform::ToUtf8(url), inactivityLimit);
  return file.Close() && ok;
}
