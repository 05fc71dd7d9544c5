// Reading an HTTP/1.1 response: where its head ends, what the head says, and
// which of the bytes after it are the body. Pure functions over bytes, so the
// download and the fuzz target share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
// head the download cannot take.
bool ParseResponseHead(std::string_view head, ResponseHead& parsed);

// Takes the bytes that follow the head, piece by piece, and keeps the body.
class BodyDecoder {
 public:
  explicit BodyDecoder(const ResponseHead& head);

  // Decodes `size` received bytes at `data` in place: the body bytes among
  // them move to the front and their number is returned in `bodyBytes`, also
  // when the result is false (the framing broke, or bytes came after the end).
  bool Take(char* data, std::size_t size, std::size_t& bodyBytes);
  // The whole body has arrived; nothing more need be read.
  bool Complete() const { return complete_; }
  // The connection has closed: true when that ends the body properly.
  bool EndAtClose();

 private:
  BodyFraming framing_;
  std::uint64_t remaining_ = 0;
  bool complete_ = false;
};
