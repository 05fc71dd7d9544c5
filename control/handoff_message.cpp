// The hand-off message on the wire, apart from any socket, so the decoding
// the listener relies on can be driven byte by byte (the fuzz target does).
#include <cstdint>
#include <string>
#include <vector>

#include "control/handoff_channel.h"

HandoffFrame DecodeHandoffMessage(const std::uint8_t* bytes, std::size_t size, std::u16string& text,
                                  std::size_t& used) {
  text.clear();
  used = 0;
  if (size < 2) return HandoffFrame::NeedMore;
  const std::size_t length = static_cast<std::size_t>(bytes[0] | (bytes[1] << 8));
  if (length < kMinimumHandoffLength) return HandoffFrame::Invalid;
  if (size - 2 < length) {
    used = 2 + length;  // what the whole message needs
    return HandoffFrame::NeedMore;
  }
  // Whole code units only: an odd length leaves a stray byte that belongs to
  // no unit, and nothing past `length` is ever looked at.
  const std::uint8_t* payload = bytes + 2;
  const std::size_t units = length / 2;
  text.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = static_cast<char16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  used = 2 + length;
  return HandoffFrame::Complete;
}

std::vector<std::uint8_t> EncodeHandoffMessage(std::u16string_view text) {
  const std::size_t length = (text.size() + 1) * 2;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 + length);
  bytes.push_back(static_cast<std::uint8_t>(length & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

bool FitsHandoffMessage(std::u16string_view text) {
  const std::size_t length = (text.size() + 1) * 2;
  return length >= kMinimumHandoffLength && length <= 0xFFFF;
}
