// Bundles made on the spot for the tests: zip archives written with
// minizip's writer, and the split set's table of contents encoded by hand
// (field numbers as the bundle tool writes them).
#pragma once

#include <minizip/zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bundle_fixtures {

struct Entry {
  std::string name;
  std::string data;
  bool stored = false;
};

// False when any step of writing fails.
inline bool WriteZip(const std::string& path, const std::vector<Entry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool fine = true;
  for (const Entry& entry : entries) {
    fine = fine && zipOpenNewFileInZip64(zip, entry.name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                         entry.stored ? 0 : Z_DEFLATED, entry.stored ? 0 : 6, 1) == ZIP_OK;
    fine = fine && zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) == ZIP_OK;
    fine = fine && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && fine;
}

// Protocol buffer wire format.
inline std::string Varint(std::uint64_t value) {
  std::string out;
  do {
    unsigned char byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (value != 0);
  return out;
}
inline std::string Bytes(std::uint32_t number, const std::string& bytes) {
  return Varint(static_cast<std::uint64_t>(number) << 3 | 2) + Varint(bytes.size()) + bytes;
}
inline std::string Number(std::uint32_t number, std::uint64_t value) {
  return Varint(static_cast<std::uint64_t>(number) << 3) + Varint(value);
}

// Targeting of one package: CPU alias (3 arm64-v8a, 2 armeabi-v7a, 4 x86,
// 5 x86_64), density alias (3 mdpi ... 7 xxhdpi) or a language.
inline std::string AbiTargeting(int alias) { return Bytes(1, Bytes(1, Number(1, alias))); }
inline std::string DensityTargeting(int alias) { return Bytes(4, Bytes(1, Number(1, alias))); }
inline std::string LanguageTargeting(const std::string& language) { return Bytes(3, Bytes(1, language)); }

inline std::string SplitPackage(const std::string& path, const std::string& targeting, bool master) {
  std::string split = Bytes(1, path);  // its id; the reader goes by targeting
  if (master) split += Number(2, 1);
  return Bytes(1, targeting) + Bytes(2, path) + Bytes(3, split);
}
inline std::string StandalonePackage(const std::string& path, const std::string& targeting) {
  return Bytes(1, targeting) + Bytes(2, path) + Bytes(4, "");
}
// A module's package set; `delivery` 2 is on demand.
inline std::string PackageSet(const std::string& module, const std::vector<std::string>& packages, int delivery = 1) {
  std::string set = Bytes(1, Bytes(1, module) + Number(6, delivery));
  for (const std::string& package : packages) set += Bytes(2, package);
  return set;
}
inline std::string Variant(int lowestLevel, const std::vector<std::string>& sets) {
  std::string variant = Bytes(1, Bytes(1, Bytes(1, Bytes(1, Number(1, lowestLevel)))));
  for (const std::string& set : sets) variant += Bytes(2, set);
  return variant;
}
inline std::string Toc(const std::string& package, const std::vector<std::string>& variants) {
  std::string toc;
  for (const std::string& variant : variants) toc += Bytes(1, variant);
  return toc + Bytes(4, package);
}

}  // namespace bundle_fixtures
