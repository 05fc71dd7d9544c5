// Compiled AndroidManifest.xml documents (Android's binary XML) for the
// manifest reader's tests: a string pool and a root element with its
// attributes, laid out as the platform's build tools lay them out, with the
// offsets of the fields the tests damage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bridge_test {

constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;
constexpr std::uint8_t kTypeString = 0x03;
constexpr std::uint8_t kTypeIntDec = 0x10;

struct ManifestAttribute {
  bool androidNamespace = false;
  std::string name;
  // The raw text (a string of the pool), or none: then the typed value says.
  bool hasRaw = true;
  std::string raw;
  std::uint8_t type = kTypeString;
  // For a typed string, the pool index of `raw` is used; otherwise this.
  std::uint32_t data = 0;
};

struct ManifestSpec {
  bool utf8 = false;
  std::string root = "manifest";
  std::vector<ManifestAttribute> attributes;
};

struct CompiledManifest {
  std::string bytes;
  std::size_t stringPool = 0;   // offset of the string pool chunk
  std::size_t rootElement = 0;  // offset of the root's start node
  std::size_t firstAttribute = 0;
};

// The usual manifest of a package called `package`: versionCode in the
// android namespace, then the plain package attribute.
ManifestSpec UsualManifest(const std::string& package, bool utf8 = false);

CompiledManifest Compile(const ManifestSpec& spec);

// A zip archive (stored, no compression) holding these entries.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace bridge_test
