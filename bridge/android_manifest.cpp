#include "bridge/android_manifest.h"

#include <cstdint>

#include "base/package_archive.h"

namespace {

// Chunk types of Android's binary XML (ResourceTypes.h in the platform).
constexpr std::uint16_t kStringPoolChunk = 0x0001;
constexpr std::uint16_t kXmlChunk = 0x0003;
constexpr std::uint16_t kStartElementChunk = 0x0102;

constexpr std::uint32_t kUtf8Pool = 0x100;
constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;
constexpr std::uint8_t kStringValue = 0x03;

// Sizes of the fixed parts: a chunk's header, a string pool's header, an
// element node's header and its element description, one attribute.
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kStringPoolHeader = 28;
constexpr std::size_t kNodeHeader = 16;
constexpr std::size_t kElementPart = 20;
constexpr std::size_t kAttributeSize = 20;

// Little-endian reads that fail instead of reading past the end.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  std::size_t size() const { return data_.size(); }
  bool U8(std::size_t at, std::uint8_t& value) const {
    if (at >= data_.size()) return false;
    value = static_cast<std::uint8_t>(data_[at]);
    return true;
  }
  bool U16(std::size_t at, std::uint16_t& value) const {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    if (at > data_.size() - 1 || !U8(at, low) || !U8(at + 1, high)) return false;
    value = static_cast<std::uint16_t>(low | (high << 8));
    return true;
  }
  bool U32(std::size_t at, std::uint32_t& value) const {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    if (at > data_.size() - 2 || !U16(at, low) || !U16(at + 2, high)) return false;
    value = low | (static_cast<std::uint32_t>(high) << 16);
    return true;
  }
  // A range of `length` bytes at `at` inside the data, without overflow.
  bool Holds(std::size_t at, std::size_t length) const { return at <= data_.size() && length <= data_.size() - at; }

 private:
  std::string_view data_;
};

struct Chunk {
  std::uint16_t type = 0;
  std::uint16_t headerSize = 0;
  std::uint32_t size = 0;
};

// The chunk header at `at`: false when it is malformed or the chunk does not
// fit in the data.
bool ChunkAt(const Bytes& bytes, std::size_t at, Chunk& chunk) {
  if (!bytes.U16(at, chunk.type) || !bytes.U16(at + 2, chunk.headerSize) || !bytes.U32(at + 4, chunk.size)) {
    return false;
  }
  return chunk.headerSize >= kChunkHeader && chunk.size >= chunk.headerSize && bytes.Holds(at, chunk.size);
}

// The strings of one pool, read on demand, never past the pool's chunk.
class StringPool {
 public:
  StringPool(std::string_view chunk, std::uint16_t headerSize) : bytes_(chunk), headerSize_(headerSize) {
    valid_ = headerSize >= kStringPoolHeader && bytes_.U32(8, count_) && bytes_.U32(16, flags_) &&
             bytes_.U32(20, stringsStart_) && count_ <= (chunk.size() - headerSize) / 4;
  }

  // String `index` as bytes when every character is ASCII (all this reader
  // compares or returns); false otherwise, or when it runs outside the pool.
  bool Ascii(std::uint32_t index, std::string& text) const {
    text.clear();
    std::uint32_t offset = 0;
    if (!valid_ || index >= count_ || !bytes_.U32(headerSize_ + std::size_t{4} * index, offset)) return false;
    std::size_t at = std::size_t{stringsStart_} + offset;
    if (at < stringsStart_) return false;
    return (flags_ & kUtf8Pool) != 0 ? Utf8At(at, text) : Utf16At(at, text);
  }

 private:
  // A length of one unit, or two when the first has its top bit set.
  bool Length8(std::size_t& at, std::size_t& length) const {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    if (!bytes_.U8(at++, first)) return false;
    length = first;
    if ((first & 0x80) == 0) return true;
    if (!bytes_.U8(at++, second)) return false;
    length = (static_cast<std::size_t>(first & 0x7F) << 8) | second;
    return true;
  }
  bool Utf8At(std::size_t at, std::string& text) const {
    std::size_t characters = 0;
    std::size_t length = 0;
    if (!Length8(at, characters) || !Length8(at, length) || !bytes_.Holds(at, length)) return false;
    for (std::size_t i = 0; i < length; ++i) {
      std::uint8_t c = 0;
      if (!bytes_.U8(at + i, c) || c >= 0x80) return false;
      text.push_back(static_cast<char>(c));
    }
    return true;
  }
  bool Utf16At(std::size_t at, std::string& text) const {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    if (!bytes_.U16(at, first)) return false;
    at += 2;
    std::size_t length = first;
    if ((first & 0x8000) != 0) {
      if (!bytes_.U16(at, second)) return false;
      at += 2;
      length = (static_cast<std::size_t>(first & 0x7FFF) << 16) | second;
    }
    if (length > bytes_.size() / 2 || !bytes_.Holds(at, 2 * length)) return false;
    for (std::size_t i = 0; i < length; ++i) {
      std::uint16_t c = 0;
      if (!bytes_.U16(at + 2 * i, c) || c >= 0x80) return false;
      text.push_back(static_cast<char>(c));
    }
    return true;
  }

  Bytes bytes_;
  std::uint16_t headerSize_;
  std::uint32_t count_ = 0;
  std::uint32_t flags_ = 0;
  std::uint32_t stringsStart_ = 0;
  bool valid_ = false;
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The package attribute of the root element at `at` (a start node).
bool PackageOfRoot(const Bytes& bytes, std::size_t at, const Chunk& node, const StringPool& strings,
                   std::string& name) {
  if (node.headerSize < kNodeHeader || node.size < std::size_t{node.headerSize} + kElementPart) return false;
  const std::size_t element = at + node.headerSize;
  std::uint32_t elementName = 0;
  std::uint16_t attributeStart = 0;
  std::uint16_t attributeSize = 0;
  std::uint16_t attributeCount = 0;
  if (!bytes.U32(element + 4, elementName) || !bytes.U16(element + 8, attributeStart) ||
      !bytes.U16(element + 10, attributeSize) || !bytes.U16(element + 12, attributeCount)) {
    return false;
  }
  std::string text;
  if (!strings.Ascii(elementName, text) || text != "manifest" || attributeSize < kAttributeSize) return false;
  const std::size_t end = at + node.size;
  for (std::size_t i = 0; i < attributeCount; ++i) {
    const std::size_t attribute = element + attributeStart + i * attributeSize;
    if (attribute + kAttributeSize > end) return false;
    std::uint32_t ns = 0;
    std::uint32_t attributeName = 0;
    std::uint32_t raw = 0;
    std::uint8_t type = 0;
    std::uint32_t data = 0;
    if (!bytes.U32(attribute, ns) || !bytes.U32(attribute + 4, attributeName) || !bytes.U32(attribute + 8, raw) ||
        !bytes.U8(attribute + 15, type) || !bytes.U32(attribute + 16, data)) {
      return false;
    }
    // The package attribute is the one without a namespace.
    if (ns != kNoIndex || !strings.Ascii(attributeName, text) || text != "package") continue;
    const std::uint32_t value = raw != kNoIndex ? raw : (type == kStringValue ? data : kNoIndex);
    return strings.Ascii(value, name) && IsValidPackageName(name);
  }
  return false;
}

}  // namespace

bool IsValidPackageName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPackageNameLength) return false;
  std::size_t parts = 0;
  bool partStart = true;
  for (const char c : name) {
    if (c == '.') {
      if (partStart) return false;
      partStart = true;
      continue;
    }
    if (partStart) {
      if (!IsAsciiLetter(c)) return false;
      ++parts;
      partStart = false;
    } else if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') {
      return false;
    }
  }
  return !partStart && parts >= 2;
}

bool ReadManifestPackageName(std::string_view manifest, std::string& name) {
  name.clear();
  const Bytes bytes(manifest);
  Chunk document;
  if (!ChunkAt(bytes, 0, document) || document.type != kXmlChunk) return false;
  // The pool comes before the elements; only the first one counts.
  std::string_view pool;
  std::uint16_t poolHeader = 0;
  for (std::size_t at = document.headerSize; at + kChunkHeader <= document.size;) {
    Chunk chunk;
    if (!ChunkAt(bytes, at, chunk) || chunk.size > document.size - at) return false;
    if (chunk.type == kStringPoolChunk && pool.empty()) {
      pool = manifest.substr(at, chunk.size);
      poolHeader = chunk.headerSize;
    } else if (chunk.type == kStartElementChunk) {
      // The first element is the root: it says, or nothing does.
      const bool found = !pool.empty() && PackageOfRoot(bytes, at, chunk, StringPool(pool, poolHeader), name);
      if (!found) name.clear();
      return found;
    }
    at += chunk.size;
  }
  return false;
}

bool ReadPackageName(std::u16string_view path, std::string& name) {
  name.clear();
  std::string manifest;
  return ReadPackageEntry(path, kManifestEntry, kMaxManifestBytes, manifest) && ReadManifestPackageName(manifest, name);
}
