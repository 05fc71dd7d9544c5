/*
 * Splits the text after the scheme into host, port text and path, refusing spaces, control bytes
 * and over-long parts, and reads port text the way atoi would, accepting only 1 to 65535.
 */
#include "bridge/http_url.h"

namespace {

constexpr std::size_t kHostBytes = 256;
constexpr std::size_t kPortBytes = 8;
constexpr std::size_t kPathBytes = 256;

}  // namespace

bool SplitUrl(std::string_view afterScheme, UrlParts& parts) {
  for (const char c : afterScheme) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  const std::size_t slash = afterScheme.find('/');
  // Without a slash the whole text is host and port: "host:8080" gives host "host", port text
  // "8080" and path "/"; without a colon the port text is "80".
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

bool PortNumber(std::string_view text, std::uint16_t& port) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  // The loop stops at the first non-digit or once the value passes 65535, so a long digit string
  // cannot overflow: "70000" ends at 70000 and fails, as does "999999" at 99999.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= 0xFFFF; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  if (negative || value <= 0 || value > 0xFFFF) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}
