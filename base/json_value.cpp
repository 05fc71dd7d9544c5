/*
 * Parses a whole JSON document into a JsonValue tree with a recursive-descent Parser that moves
 * one cursor, at_, over the text. Document reads one value and then insists that only white space
 * remains. Each object or array raises the depth by one, and the check comes before anything
 * inside is read. ParseJson wraps the parser so that a failure leaves an empty Null value, and the
 * JsonValue accessors then read the finished tree.
 */
#include "base/json_value.h"

#include <charconv>

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool Document(JsonValue& value) {
    SkipSpace();
    if (!Value(value, 0)) return false;
    SkipSpace();
    return at_ == text_.size();
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Compares the text at the cursor with the whole word, so "tru" or "nul" at the end of input
  // fails.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // The first character picks the kind; "null" needs only its word, since kind starts as Null, and
  // anything unexpected falls to Number, which refuses it. Example: "[[1]]" enters the outer array
  // at depth 1 and the inner at 2, so 33 opening brackets in a row are refused.
  bool Value(JsonValue& value, int depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{': return Object(value, depth + 1);
      case '[': return Array(value, depth + 1);
      case '"': value.kind = JsonValue::Kind::String; return String(value.text);
      case 't':
        value.kind = JsonValue::Kind::Boolean;
        value.boolean = true;
        return Word("true");
      case 'f': value.kind = JsonValue::Kind::Boolean; return Word("false");
      case 'n': return Word("null");
      default: return Number(value);
    }
  }

  // Members stay in the order written, duplicates included, so Member finds the first of a
  // repeated name; a partly filled object left by a failure is cleared by ParseJson.
  bool Object(JsonValue& value, int depth) {
    if (depth > kMaxJsonDepth) return false;
    value.kind = JsonValue::Kind::Object;
    ++at_;
    SkipSpace();
    if (Take('}')) return true;
    for (;;) {
      SkipSpace();
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"' || !String(key)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      value.keys.push_back(std::move(key));
      value.values.emplace_back();
      if (!Value(value.values.back(), depth)) return false;
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return false;
    }
  }

  bool Array(JsonValue& value, int depth) {
    if (depth > kMaxJsonDepth) return false;
    value.kind = JsonValue::Kind::Array;
    ++at_;
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      SkipSpace();
      value.values.emplace_back();
      if (!Value(value.values.back(), depth)) return false;
      SkipSpace();
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }

  // Needs four characters left; each shifts the unit by four bits, so "00e9" gives 0xE9.
  bool Hex4(unsigned& unit) {
    if (text_.size() - at_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // One code point in one to four bytes: for example 0xE9 becomes 0xC3 0xA9.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool Escape(std::string& out) {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_++];
    switch (c) {
      case '"':
      case '\\':
      case '/': out += c; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    unsigned unit = 0;
    if (!Hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a lone low surrogate
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, unit);
    return true;
  }

  bool String(std::string& out) {
    ++at_;  // the opening quotation mark
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Raw control characters must be escaped, so one inside quotes fails the string; other bytes
      // are copied as they are, unchecked as UTF-8.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (!Escape(out)) return false;
      } else {
        out += c;
      }
    }
    return false;
  }

  bool Digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool Number(JsonValue& value) {
    const std::size_t start = at_;
    Take('-');
    // A leading zero takes no more digits: "012" stops after the 0, leaving "12" for the caller to
    // refuse; "-" alone, "1." and "1e" fail here.
    if (Take('0')) {
    } else if (!Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) return false;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    value.kind = JsonValue::Kind::Number;
    value.text = std::string(text_.substr(start, at_ - start));
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

const JsonValue* JsonValue::Member(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return &values[i];
  }
  return nullptr;
}

std::string_view JsonValue::String() const {
  return kind == Kind::String ? std::string_view(text) : std::string_view();
}

// Converts the stored literal whole: "42" as number or string gives 42, while "4.2", "42x", empty
// text or a value beyond 64 bits fails.
bool JsonValue::Integer(std::int64_t& value) const {
  if (kind != Kind::Number && kind != Kind::String) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && first != last;
}

// The value is reset before parsing and again after a failure, so the caller never sees a partial
// tree.
bool ParseJson(std::string_view text, JsonValue& value) {
  value = JsonValue();
  Parser parser(text);
  if (parser.Document(value)) return true;
  value = JsonValue();
  return false;
}
