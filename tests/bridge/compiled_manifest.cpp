/*
 * Builds test inputs as raw bytes: compiled Android manifests in the chunked XML format, and zip
 * files whose entries are stored uncompressed. Compile interns every name and raw value into one
 * string pool, then emits namespace start, root element start with its attributes, element end and
 * namespace end. The pool and these nodes all go inside one XML chunk. It returns the bytes
 * together with the offsets of the pool, the root element and its first attribute, so tests can
 * locate those parts of the bytes directly. StoredZip writes local headers with the data, then a
 * central directory and an end record whose counts and offsets point back into them.
 */
#include "tests/bridge/compiled_manifest.h"

#include <algorithm>
#include <map>
#include <zlib.h>

namespace bridge_test {

namespace {

// Little-endian, as every integer in both formats is.
void Put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// Low half first, which keeps the 32-bit value little-endian.
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// A chunk: type, header size, whole size, the rest of its header, its body.
std::string Chunk(std::uint16_t type, const std::string& header, const std::string& body) {
  std::string out;
  Put16(out, type);
  // Header size counts the 8 common bytes. A string pool's 20 extra header bytes give 28, and the
  // whole size adds the body.
  Put16(out, static_cast<std::uint16_t>(8 + header.size()));
  Put32(out, static_cast<std::uint32_t>(8 + header.size() + body.size()));
  return out + header + body;
}

// Offsets are relative to the start of the string data. The UTF-8 form stores the length twice, as
// characters and as bytes, in one byte each. The UTF-16 form writes a 16-bit length, widens each
// byte to 16 bits and ends with a 16-bit zero.
std::string StringPool(const std::vector<std::string>& strings, bool utf8) {
  std::string offsets;
  std::string data;
  for (const std::string& text : strings) {
    Put32(offsets, static_cast<std::uint32_t>(data.size()));
    if (utf8) {
      // Characters, then bytes: the same for ASCII; short strings only.
      data.push_back(static_cast<char>(text.size()));
      data.push_back(static_cast<char>(text.size()));
      data += text;
      data.push_back('\0');
    } else {
      Put16(data, static_cast<std::uint16_t>(text.size()));
      for (const char c : text) Put16(data, static_cast<std::uint8_t>(c));
      Put16(data, 0);
    }
  }
  while (data.size() % 4 != 0) data.push_back('\0');
  std::string header;
  // Header fields: the string count, a style count of 0, the flags (0x100 marks UTF-8), where the
  // strings start and a styles start of 0. Strings start after the 28-byte header and the offsets,
  // so three strings start at 28 + 12 = 40.
  Put32(header, static_cast<std::uint32_t>(strings.size()));
  Put32(header, 0);
  Put32(header, utf8 ? 0x100 : 0);
  Put32(header, static_cast<std::uint32_t>(28 + offsets.size()));
  Put32(header, 0);
  return Chunk(0x0001, header, offsets + data);
}

}  // namespace

// versionCode sits in the android namespace as decimal 7 with no raw text. package has no
// namespace and carries the package as both raw text and string data.
ManifestSpec UsualManifest(const std::string& package, bool utf8) {
  ManifestSpec spec;
  spec.utf8 = utf8;
  spec.attributes.push_back({true, "versionCode", false, "", kTypeIntDec, 7});
  spec.attributes.push_back({false, "package", true, package, kTypeString, 0});
  return spec;
}

CompiledManifest Compile(const ManifestSpec& spec) {
  // The pool opens with the prefix, the namespace URI and the root name, so these take indices 0,
  // 1 and 2.
  std::vector<std::string> strings = {"android", "http://schemas.android.com/apk/res/android", spec.root};
  std::map<std::string, std::uint32_t> index;
  // Returns a cached index when there is one. Otherwise it appends only text not already in the
  // list and takes its first position, so a repeated string (such as a root name equal to an
  // attribute's raw text) gets one index.
  auto intern = [&](const std::string& text) {
    auto found = index.find(text);
    if (found != index.end()) return found->second;
    if (std::find(strings.begin(), strings.end(), text) == strings.end()) strings.push_back(text);
    const auto at = static_cast<std::uint32_t>(std::find(strings.begin(), strings.end(), text) - strings.begin());
    index[text] = at;
    return at;
  };
  const std::uint32_t ns = intern("http://schemas.android.com/apk/res/android");
  const std::uint32_t prefix = intern("android");
  const std::uint32_t root = intern(spec.root);
  std::string attributes;
  for (const ManifestAttribute& a : spec.attributes) {
    // Each attribute is 20 bytes: namespace, name, raw text, then a typed value (size 8, a zero
    // byte, the type, the data).
    Put32(attributes, a.androidNamespace ? ns : kNoIndex);
    Put32(attributes, intern(a.name));
    Put32(attributes, a.hasRaw ? intern(a.raw) : kNoIndex);
    Put16(attributes, 8);
    attributes.push_back('\0');
    attributes.push_back(static_cast<char>(a.type));
    // A string attribute with raw text takes that text's pool index as its data; other types keep
    // a.data.
    Put32(attributes, a.type == kTypeString && !a.raw.empty() ? intern(a.raw) : a.data);
  }

  // The node header holds the line number and a comment index of kNoIndex. With the common 8 bytes
  // that makes a 16-byte header.
  auto node = [](std::uint16_t type, std::uint32_t line, const std::string& body) {
    std::string header;
    Put32(header, line);
    Put32(header, kNoIndex);
    return Chunk(type, header, body);
  };
  std::string namespaceBody;
  Put32(namespaceBody, prefix);
  Put32(namespaceBody, ns);
  std::string element;
  Put32(element, kNoIndex);
  Put32(element, root);
  // Attributes start 20 bytes into this part and are 20 bytes each, followed by the count and
  // three zero indices.
  Put16(element, 20);
  Put16(element, 20);
  Put16(element, static_cast<std::uint16_t>(spec.attributes.size()));
  Put16(element, 0);
  Put16(element, 0);
  Put16(element, 0);
  std::string end;
  Put32(end, kNoIndex);
  Put32(end, root);

  const std::string pool = StringPool(strings, spec.utf8);
  const std::string start = node(0x0100, 1, namespaceBody);
  CompiledManifest compiled;
  compiled.stringPool = 8;
  // The pool sits right after the outer chunk's 8-byte header. The root element follows the pool
  // and the namespace start node, and the first attribute follows the element's 16-byte node
  // header and its 20 bytes.
  compiled.rootElement = 8 + pool.size() + start.size();
  compiled.firstAttribute = compiled.rootElement + 16 + 20;
  compiled.bytes = Chunk(
      0x0003, "",
      pool + start + node(0x0102, 1, element + attributes) + node(0x0103, 2, end) + node(0x0101, 2, namespaceBody));
  return compiled;
}

// Only sizes and offsets that fit 16 and 32 bits are written. Nothing is compressed, so the
// compressed and plain sizes written are the same.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  std::string directory;
  for (const auto& [name, data] : entries) {
    // zlib's CRC-32, starting from 0, over the uncompressed data.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const auto offset = static_cast<std::uint32_t>(out.size());
    auto common = [&](std::string& header) {
      Put16(header, 10);  // version needed
      Put16(header, 0);   // flags
      Put16(header, 0);   // stored
      Put32(header, 0);   // time and date
      Put32(header, crc);
      Put32(header, static_cast<std::uint32_t>(data.size()));
      Put32(header, static_cast<std::uint32_t>(data.size()));
      Put16(header, static_cast<std::uint16_t>(name.size()));
      Put16(header, 0);  // extra
    };
    Put32(out, 0x04034B50);
    common(out);
    out += name + data;
    Put32(directory, 0x02014B50);
    Put16(directory, 20);  // made by
    common(directory);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += name;
  }
  // The directory's offset and byte length go into the end record.
  const auto start = static_cast<std::uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054B50);
  // Disk numbers are zero, and the entry count is written twice, for this disk and in total.
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint16_t>(entries.size()));
  Put16(out, static_cast<std::uint16_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, start);
  // The end record's comment length is zero.
  Put16(out, 0);
  return out;
}

}  // namespace bridge_test
