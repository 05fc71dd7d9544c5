// Walking the fields of one protocol buffer message in wire format, without
// a schema or a generated class: the bundle's table of contents is read this
// way. Nested messages are walked by the caller with a reader of their own,
// so the depth is the caller's and never the input's.
#pragma once

#include <cstdint>
#include <string_view>

struct ProtoField {
  std::uint32_t number = 0;
  // 0 varint, 1 64-bit, 2 length-delimited, 5 32-bit.
  int wireType = 0;
  // A varint's or fixed number's value.
  std::uint64_t value = 0;
  // A length-delimited field's bytes (a string, a nested message, packed numbers).
  std::string_view bytes;
};

class ProtoReader {
 public:
  explicit ProtoReader(std::string_view message) : rest_(message) {}

  // The next field, moving past it. False at the end of the message, and
  // when the rest is damaged (then Damaged() is true): a truncated field, a
  // varint longer than ten bytes, field number 0, or the group wire types.
  bool Next(ProtoField& field);
  bool Damaged() const { return damaged_; }

 private:
  bool Varint(std::uint64_t& value);
  bool Fail() {
    damaged_ = true;
    rest_ = {};
    return false;
  }

  std::string_view rest_;
  bool damaged_ = false;
};

// Each varint of a packed repeated field (or of one unpacked value); false
// when one is damaged.
bool ReadPackedVarints(std::string_view bytes, void (*each)(void* context, std::uint64_t value), void* context);
