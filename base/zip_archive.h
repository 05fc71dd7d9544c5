// A zip archive read through our own file layer: its entry list, small
// entries whole into memory, and large ones streamed into files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class File;
}

struct ZipEntry {
  std::string name;
  std::uint64_t size = 0;  // uncompressed, as the archive declares it
};

class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // False when the path is no plain file or no zip archive.
  bool Open(std::u16string_view path);

  // Opens the entry `name` of `outer` as an archive of its own (a package
  // inside a bundle), reading its bytes where they lie: only an entry stored
  // without compression can be, so false for any other, or when it is no zip.
  bool OpenStoredEntry(const ZipArchive& outer, std::string_view name);
  bool IsOpen() const { return archive_ != nullptr; }

  // True when an entry has exactly that name.
  bool HasEntry(std::string_view name) const;

  // Every entry in the archive's order. False when the directory is damaged
  // or holds more than `maxEntries` entries.
  bool ListEntries(std::vector<ZipEntry>& entries, std::size_t maxEntries) const;

  // The first entry named `name` (ASCII letter case ignored when asked),
  // unpacked whole into `bytes`. False, with `bytes` empty, when it is
  // missing, empty, declared larger than `maxBytes`, or damaged. Never
  // inflates more than the cap, whatever the archive claims.
  bool ReadEntry(std::string_view name, bool ignoreCase, std::size_t maxBytes, std::string& bytes) const;

  // Streams the entry named `name` into `out` in pieces of 32768 bytes,
  // never holding it whole. False when it is missing, declared larger than
  // `maxBytes`, gives more or fewer bytes than it declares, fails its
  // checksum, or a write fails; `out` may then hold part of it.
  bool ExtractEntry(std::string_view name, platform::File& out, std::uint64_t maxBytes) const;

  // The file minizip reads through; its functions live beside it.
  struct Source;

 private:
  // The archive that takes `size` bytes of the file from `origin` on, or the
  // whole file.
  bool OpenWindow(std::u16string_view path, std::uint64_t origin, std::uint64_t size, bool whole);
  bool Locate(std::string_view name, bool ignoreCase, std::uint64_t& size) const;

  std::unique_ptr<Source> source_;
  void* archive_ = nullptr;
};
