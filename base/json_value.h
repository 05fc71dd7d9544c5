// A small JSON reader for the metadata files inside package bundles: the
// whole document into a tree, bounded in depth so that no input can exhaust
// the stack, and in size by the caller (who reads the entry within a cap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // A string's text in UTF-8, or a number's literal as written.
  std::string text;
  // An array's items, or an object's member values in order, with their
  // names in `keys` at the same index.
  std::vector<JsonValue> values;
  std::vector<std::string> keys;

  // The first member of that name; null when this is no object or has none.
  const JsonValue* Member(std::string_view key) const;
  // A string's text; empty for anything else.
  std::string_view String() const;
  // A whole number, written as a number or as a string of digits (bundles
  // write version codes both ways); false for anything else or out of range.
  bool Integer(std::int64_t& value) const;
};

// Nesting deeper than this is refused.
constexpr int kMaxJsonDepth = 32;

// True when `text` is one well-formed JSON value (surrounded by white space
// at most) no deeper than kMaxJsonDepth; `value` then holds it.
bool ParseJson(std::string_view text, JsonValue& value);
