// The address split and the response reader on arbitrary bytes. Besides the
// sanitizers' findings, it checks what the download relies on: the split
// keeps the parts within their buffers and free of control characters and
// loses no byte, and the body comes out the same whether the bytes after the
// head arrive in one piece or in many.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/http_response.h"
#include "bridge/http_url.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckSplit(std::string_view text) {
  UrlParts parts;
  if (!SplitUrl(text, parts)) return;
  Check(parts.host.size() < 256 && parts.portText.size() < 8 && parts.path.size() < 256);
  for (const std::string* part : {&parts.host, &parts.portText, &parts.path}) {
    for (const char c : *part) Check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
  }
  Check(parts.host.find('/') == std::string::npos && parts.host.find(':') == std::string::npos);
  Check(!parts.path.empty() && parts.path[0] == '/');
  // Put back together, the parts give the text (the defaults aside).
  const bool hasPort = text.substr(0, text.find('/')).find(':') != std::string_view::npos;
  const bool hasPath = text.find('/') != std::string_view::npos;
  const std::string joined = parts.host + (hasPort ? ":" + parts.portText : "") + (hasPath ? parts.path : "");
  Check(joined == text);
  std::uint16_t port = 0;
  if (PortNumber(parts.portText, port)) Check(port > 0);
}

struct Decoded {
  bool ok = true;
  bool complete = false;
  bool endsAtClose = false;
  std::string body;
};

// Feeds `bytes` to a fresh decoder in pieces whose sizes cycle through `cuts`.
Decoded Decode(const ResponseHead& head, std::uint64_t limit, std::string bytes, std::string_view cuts) {
  BodyDecoder decoder(head, limit);
  Decoded out;
  std::size_t at = 0;
  for (std::size_t k = 0; out.ok && at < bytes.size(); ++k) {
    std::size_t size = cuts.empty() ? bytes.size() : static_cast<unsigned char>(cuts[k % cuts.size()]) % 17 + 1;
    if (size > bytes.size() - at) size = bytes.size() - at;
    std::size_t kept = 0;
    out.ok = decoder.Take(bytes.data() + at, size, kept);
    Check(kept <= size);
    out.body.append(bytes.data() + at, kept);
    at += size;
  }
  out.complete = decoder.Complete();
  out.endsAtClose = out.ok && decoder.EndAtClose();
  Check(out.body.size() <= limit);
  if (head.framing == BodyFraming::Length) Check(out.body.size() <= head.contentLength);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The first line is the text after "http://", the rest a response.
  const std::size_t lineEnd = input.find('\n');
  CheckSplit(input.substr(0, lineEnd));
  if (lineEnd == std::string_view::npos) return 0;
  const std::string_view response = input.substr(lineEnd + 1);

  const std::size_t headLength = ResponseHeadLength(response);
  if (headLength == 0) return 0;
  Check(headLength >= 4 && response.substr(headLength - 4, 4) == "\r\n\r\n");
  ResponseHead head;
  if (!ParseResponseHead(response.substr(0, headLength), head)) return 0;
  Check((head.status >= 200 && head.status < 300) || (head.interim && head.status >= 100 && head.status < 200));
  if (head.interim) return 0;
  if (head.framing == BodyFraming::Length) Check(head.contentLength <= kMaxPackageBytes);

  // A small limit, from the input, so the cap is reached too.
  const std::string_view rest = response.substr(headLength);
  const std::uint64_t limit = rest.empty() ? kMaxPackageBytes : static_cast<unsigned char>(rest.back()) * 4u;
  const Decoded whole = Decode(head, limit, std::string(rest), {});
  const Decoded pieces = Decode(head, limit, std::string(rest), input.substr(0, 64));
  Check(whole.ok == pieces.ok && whole.body == pieces.body && whole.complete == pieces.complete &&
        whole.endsAtClose == pieces.endsAtClose);
  return 0;
}
