/*
 * Converts text between UTF-16 and UTF-8 without ever failing, and compares text ignoring ASCII
 * case. FromUtf8 decodes each well-formed sequence and turns any byte it cannot decode into the
 * lone low surrogate U+DC00 plus that byte. ToUtf8 rebuilds surrogate pairs, turns those escapes
 * back into their bytes and replaces every other unpaired surrogate with U+FFFD. Because of this
 * pairing, arbitrary bytes survive a round trip. IsExactlyConvertible checks that the round trip
 * holds.
 */
#include "platform/text.h"

namespace platform {

namespace {

// A byte that is not part of any UTF-8 sequence travels as the lone low
// surrogate U+DC00 + byte (only 0x80..0xFF occur: ASCII is always valid), so a
// Linux file name of any bytes survives the trip through UTF-16 and back.
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;

// Only A to Z are folded, so non-ASCII letters compare exactly as they are.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example, U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and 0xE9 & 0x3F is 0x29.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // For example, U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The pair test comes before the escape test, so a high surrogate followed by U+DC80..U+DCFF
    // is read as one character, not as an escaped byte.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= kEscapeFirst && c <= kEscapeLast) {
      // For example, U+DC80 gives back the byte 0x80.
      out += static_cast<char>(c - 0xDC00);
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate that is neither paired nor an escape is written as U+FFFD, so it cannot come
      // back unchanged.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
      minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
      minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
      minimum = 0x10000;
    } else {
      // This covers stray continuation bytes (0x80..0xBF) and 0xF8..0xFF, which never start a
      // sequence.
      out += static_cast<char16_t>(0xDC00 + b);
      ++i;
      continue;
    }
    // The last continuation byte sits at i + extra, so that index must be inside the text.
    bool valid = i + static_cast<std::size_t>(extra) < text.size() || extra == 0;
    for (int k = 1; valid && k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80)
        valid = false;
      else
        cp = (cp << 6) | (c & 0x3F);
    }
    // This rejects overlong forms (C0 80 decodes to 0, which is below 0x80), encoded surrogates
    // and values above U+10FFFF, so each text has one encoding.
    if (!valid || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // Only the first byte is escaped: the next one may start a valid sequence.
      out += static_cast<char16_t>(0xDC00 + b);
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += 1 + extra;
  }
  return out;
}

bool IsExactlyConvertible(std::u16string_view text) { return FromUtf8(ToUtf8(text)) == text; }

bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool EndsWithIgnoreAsciiCase(std::u16string_view text, std::u16string_view suffix) {
  // The size test comes first so the substr start cannot wrap below zero.
  return text.size() >= suffix.size() && EqualsIgnoreAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

std::u16string DecimalText(long long value) {
  const std::string s = std::to_string(value);
  // The digits and '-' are ASCII, so widening each char unit by unit is exact.
  return std::u16string(s.begin(), s.end());
}

}  // namespace platform
