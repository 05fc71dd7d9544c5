#include "bridge/http_response.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
// A chunk's size line, or the trailer section, longer than this is refused:
// framing that never reaches the data must not keep the download reading.
constexpr std::size_t kFramingLineBytes = 8192;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Control bytes other than a tab never belong in a head or framing line.
bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7F;
}

// The characters of a field name (a "token").
bool IsTokenChar(char c) {
  if (IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// "HTTP/1.x SSS reason"; the reason may be empty or absent.
bool ParseStatusLine(std::string_view line, int& status) {
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !IsDigit(line[7]) || line[8] != ' ') return false;
  if (!IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11])) return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  return status >= 100;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (!IsDigit(c) || value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::size_t ResponseHeadLength(std::string_view received) {
  const std::size_t end = received.find(kHeadEnd);
  return end == std::string_view::npos ? 0 : end + kHeadEnd.size();
}

bool ParseResponseHead(std::string_view head, ResponseHead& parsed) {
  parsed = ResponseHead{};
  if (head.size() < kHeadEnd.size() || head.substr(head.size() - kHeadEnd.size()) != kHeadEnd) return false;
  head.remove_suffix(kLineEnd.size());  // every line, the status line included, now ends in CRLF

  std::size_t lineEnd = head.find(kLineEnd);
  std::string_view line = head.substr(0, lineEnd);
  if (std::any_of(line.begin(), line.end(), IsControl) || !ParseStatusLine(line, parsed.status)) return false;

  bool haveLength = false;
  bool chunked = false;
  bool haveCoding = false;
  for (std::size_t at = lineEnd + kLineEnd.size(); at < head.size(); at = lineEnd + kLineEnd.size()) {
    lineEnd = head.find(kLineEnd, at);
    line = head.substr(at, lineEnd - at);
    if (std::any_of(line.begin(), line.end(), IsControl)) return false;
    // A name of token characters, the colon right after it (a line folded
    // onto the previous one starts with a blank and is refused here).
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (EqualsIgnoringCase(name, "Content-Length")) {
      std::uint64_t length = 0;
      // Repeated lengths that disagree leave the body's end unknown.
      if (!ParseDecimal(value, length) || (haveLength && length != parsed.contentLength)) return false;
      parsed.contentLength = length;
      haveLength = true;
    } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
      // Only the chunked coding alone: anything else (gzip, say) would
      // save coded bytes as the package.
      if (haveCoding || !EqualsIgnoringCase(value, "chunked")) return false;
      haveCoding = chunked = true;
    }
  }

  if (parsed.status / 100 == 1) {
    parsed.interim = parsed.status != 101;
    return parsed.interim;
  }
  if (parsed.status / 100 != 2) return false;
  if (chunked) {
    parsed.framing = BodyFraming::Chunked;
    parsed.contentLength = 0;
  } else if (haveLength) {
    parsed.framing = BodyFraming::Length;
  } else {
    parsed.framing = BodyFraming::Close;
  }
  return parsed.framing != BodyFraming::Length || parsed.contentLength <= kMaxPackageBytes;
}

BodyDecoder::BodyDecoder(const ResponseHead& head, std::uint64_t limit) : framing_(head.framing), limit_(limit) {
  if (framing_ == BodyFraming::Length) {
    remaining_ = head.contentLength;
    body_ = head.contentLength;
    failed_ = body_ > limit_;
    complete_ = !failed_ && remaining_ == 0;
  }
}

bool BodyDecoder::Take(char* data, std::size_t size, std::size_t& bodyBytes) {
  bodyBytes = 0;
  if (failed_) return false;
  if (size == 0) return true;
  switch (framing_) {
    case BodyFraming::Length:
      bodyBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
      remaining_ -= bodyBytes;
      complete_ = remaining_ == 0;
      return bodyBytes == size || Fail();  // more bytes than announced
    case BodyFraming::Close:
      bodyBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - body_));
      body_ += bodyBytes;
      return bodyBytes == size || Fail();
    case BodyFraming::Chunked: return TakeChunked(data, size, bodyBytes) || Fail();
  }
  return Fail();
}

bool BodyDecoder::TakeChunked(char* data, std::size_t size, std::size_t& bodyBytes) {
  for (std::size_t i = 0; i < size;) {
    if (complete_) return false;  // bytes after the last chunk
    if (chunk_ == Chunk::Data) {
      const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(size - i, remaining_));
      std::memmove(data + bodyBytes, data + i, run);
      bodyBytes += run;
      i += run;
      remaining_ -= run;
      if (remaining_ == 0) chunk_ = Chunk::DataCr;
      continue;
    }
    const char c = data[i++];
    if (++lineBytes_ > kFramingLineBytes) return false;
    switch (chunk_) {
      case Chunk::Size:
        if (const int digit = HexValue(c); digit >= 0) {
          // Leading zeros are fine; a size past what is left of the limit is
          // not (checked before the shift too, so it cannot overflow).
          const std::uint64_t left = limit_ - body_;
          if (chunkSize_ > left >> 4) return false;
          chunkSize_ = chunkSize_ * 16 + static_cast<std::uint64_t>(digit);
          if (chunkSize_ > left) return false;
          sizeDigits_ = true;
        } else if (!sizeDigits_) {
          return false;
        } else if (c == '\r') {
          chunk_ = Chunk::SizeLf;
        } else if (c == ';' || c == ' ' || c == '\t') {
          chunk_ = Chunk::Extension;  // extensions are allowed and ignored
        } else {
          return false;
        }
        break;
      case Chunk::Extension:
        if (c == '\r') {
          chunk_ = Chunk::SizeLf;
        } else if (IsControl(c)) {
          return false;
        }
        break;
      case Chunk::SizeLf:
        if (c != '\n') return false;
        lineBytes_ = 0;
        if (chunkSize_ == 0) {
          chunk_ = Chunk::TrailerStart;  // the last chunk; trailers may follow
        } else {
          body_ += chunkSize_;
          remaining_ = chunkSize_;
          chunk_ = Chunk::Data;
        }
        chunkSize_ = 0;
        sizeDigits_ = false;
        break;
      case Chunk::DataCr:
        if (c != '\r') return false;
        chunk_ = Chunk::DataLf;
        break;
      case Chunk::DataLf:
        if (c != '\n') return false;
        lineBytes_ = 0;
        chunk_ = Chunk::Size;
        break;
      case Chunk::TrailerStart:
        if (c == '\r') {
          chunk_ = Chunk::FinalLf;
        } else if (IsControl(c)) {
          return false;
        } else {
          chunk_ = Chunk::Trailer;
        }
        break;
      case Chunk::Trailer:
        if (c == '\r') {
          chunk_ = Chunk::TrailerLf;
        } else if (IsControl(c)) {
          return false;
        }
        break;
      case Chunk::TrailerLf:
        // Trailer fields are ignored; together they count as one framing line.
        if (c != '\n') return false;
        chunk_ = Chunk::TrailerStart;
        break;
      case Chunk::FinalLf:
        if (c != '\n') return false;
        complete_ = true;
        break;
      case Chunk::Data: break;
    }
  }
  return true;
}

bool BodyDecoder::EndAtClose() {
  if (failed_) return false;
  if (framing_ == BodyFraming::Close) complete_ = true;
  return complete_;
}
