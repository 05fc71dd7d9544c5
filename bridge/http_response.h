// Reading an HTTP/1.1 response: where its head ends, what the head says, and
// which of the bytes after it are the body. Pure functions over bytes, so the
// download and the fuzz target share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// No package comes near this: an APK is a plain zip with 32-bit offsets, and
// the stores cap packages at a few hundred MiB. A longer body is a server
// that sends for ever, not a package.
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 32;

// The length of the head at the start of `received`, up to and including
// the first blank line ("\r\n\r\n"); 0 while it is incomplete.
std::size_t ResponseHeadLength(std::string_view received);

// How the body's end is known.
enum class BodyFraming { Length, Chunked, Close };

struct ResponseHead {
  int status = 0;
  // An informational (1xx) response; the real one follows it.
  bool interim = false;
  BodyFraming framing = BodyFraming::Close;
  std::uint64_t contentLength = 0;
};

// Parses a complete head (as ResponseHeadLength measured it). False for a
// malformed head, a status other than 2xx or an interim 1xx (101 included:
// nothing was asked to switch), a transfer coding other than chunked, or a
// content length past kMaxPackageBytes. Field names are matched ignoring
// case; a chunked coding wins over a content length.
bool ParseResponseHead(std::string_view head, ResponseHead& parsed);

// Takes the bytes that follow the head, piece by piece, and keeps the body.
class BodyDecoder {
 public:
  explicit BodyDecoder(const ResponseHead& head, std::uint64_t limit = kMaxPackageBytes);

  // Decodes `size` received bytes at `data` in place: the body bytes among
  // them move to the front and their number is returned in `bodyBytes`, also
  // when the result is false (the framing broke, the body passed the limit,
  // or bytes came after its end).
  bool Take(char* data, std::size_t size, std::size_t& bodyBytes);
  // The whole body has arrived; nothing more need be read.
  bool Complete() const { return complete_; }
  // The connection has closed: true when that ends the body properly (a body
  // without length or chunks, or one already complete).
  bool EndAtClose();

 private:
  enum class Chunk { Size, Extension, SizeLf, Data, DataCr, DataLf, TrailerStart, Trailer, TrailerLf, FinalLf };
  bool TakeChunked(char* data, std::size_t size, std::size_t& bodyBytes);
  bool Fail() {
    failed_ = true;
    return false;
  }

  BodyFraming framing_;
  std::uint64_t limit_;
  std::uint64_t body_ = 0;       // body bytes announced or passed on so far
  std::uint64_t remaining_ = 0;  // of the content length, or of the chunk
  bool complete_ = false;
  bool failed_ = false;
  Chunk chunk_ = Chunk::Size;
  std::uint64_t chunkSize_ = 0;
  bool sizeDigits_ = false;
  std::size_t lineBytes_ = 0;
};
