/*
 * Reads protocol buffer wire format field by field: ProtoReader keeps the unread rest of one
 * message, and Next cuts one key and its value off its front, while ReadPackedVarints splits a
 * packed run by the same varint rules. A failure empties the rest and marks the reader damaged, so
 * every later call returns false at once.
 */
#include "base/protobuf_fields.h"

// Seven bits per byte, low bits first: 0xAC 0x02 gives 44 + (2 << 7) = 300; the tenth byte may
// only hold the 64th bit.
bool ProtoReader::Varint(std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (rest_.empty()) return false;
    const auto byte = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    if (shift == 63 && byte > 1) return false;  // beyond 64 bits
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

bool ProtoReader::Next(ProtoField& field) {
  if (rest_.empty()) return false;
  std::uint64_t key = 0;
  if (!Varint(key)) return Fail();
  field = ProtoField();
  if ((key >> 3) == 0 || (key >> 3) > 0x1FFFFFFF) return Fail();
  field.number = static_cast<std::uint32_t>(key >> 3);
  field.wireType = static_cast<int>(key & 7);
  switch (field.wireType) {
    case 0:
      if (!Varint(field.value)) return Fail();
      return true;
    case 1:
    case 5: {
      const std::size_t width = field.wireType == 1 ? 8 : 4;
      if (rest_.size() < width) return Fail();
      // Fixed-width values are little-endian, so the last byte is shifted in first: 01 00 00 00
      // reads as 1.
      for (std::size_t i = width; i-- > 0;) field.value = (field.value << 8) | static_cast<unsigned char>(rest_[i]);
      rest_.remove_prefix(width);
      return true;
    }
    case 2: {
      std::uint64_t length = 0;
      if (!Varint(length) || length > rest_.size()) return Fail();
      field.bytes = rest_.substr(0, static_cast<std::size_t>(length));
      rest_.remove_prefix(static_cast<std::size_t>(length));
      return true;
    }
    default: return Fail();
  }
}

bool ReadPackedVarints(std::string_view bytes, void (*each)(void* context, std::uint64_t value), void* context) {
  // A packed field is a run of varints with no keys between them.
  while (!bytes.empty()) {
    std::uint64_t value = 0;
    int shift = 0;
    for (;;) {
      if (bytes.empty() || shift >= 70) return false;
      const auto byte = static_cast<unsigned char>(bytes.front());
      bytes.remove_prefix(1);
      if (shift == 63 && byte > 1) return false;
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      shift += 7;
      if ((byte & 0x80) == 0) break;
    }
    each(context, value);
  }
  return true;
}
