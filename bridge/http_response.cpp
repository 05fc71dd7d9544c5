#include "bridge/http_response.h"

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLengthField = "Content-Length: ";

// The decimal number after the field name, up to the end of its line.
bool ContentLength(std::string_view head, std::uint64_t& length) {
  const std::size_t at = head.find(kLengthField);
  if (at == std::string_view::npos) return false;
  std::size_t i = at + kLengthField.size();
  const std::size_t start = i;
  length = 0;
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) {
    if (length > (UINT64_MAX - 9) / 10) return false;
    length = length * 10 + static_cast<std::uint64_t>(head[i] - '0');
  }
  if (i == start) return false;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
  return head.substr(i, 2) == "\r\n";
}

}  // namespace

std::size_t ResponseHeadLength(std::string_view received) {
  const std::size_t end = received.find(kHeadEnd);
  return end == std::string_view::npos ? 0 : end + kHeadEnd.size();
}

bool ParseResponseHead(std::string_view head, ResponseHead& parsed) {
  parsed = ResponseHead{};
  parsed.status = 200;
  parsed.framing = BodyFraming::Length;
  return ContentLength(head, parsed.contentLength);
}

BodyDecoder::BodyDecoder(const ResponseHead& head)
    : framing_(head.framing), remaining_(head.contentLength), complete_(remaining_ == 0) {}

bool BodyDecoder::Take(char*, std::size_t size, std::size_t& bodyBytes) {
  bodyBytes = size;
  if (size > remaining_) {
    complete_ = false;
    return false;
  }
  remaining_ -= size;
  complete_ = remaining_ == 0;
  return true;
}

bool BodyDecoder::EndAtClose() { return complete_; }
