#include "base/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include "platform/files.h"

namespace {

// unzLocateFile's modes: exact names, or ASCII letter case ignored.
constexpr int kExactCase = 1;
constexpr int kIgnoreCase = 2;

constexpr std::size_t kPiece = 32768;
// Longer names are no names an installer writes; refusing them keeps a
// hostile directory from costing more than this per entry.
constexpr std::size_t kMaxNameBytes = 1024;

}  // namespace

// The archive is read through our own file: the runtime's fopen would wait
// for ever on a pipe handed over as a package. minizip reads its headers a
// byte or two at a time, so reads go through a buffer of our own, as through
// the runtime's stream; a seek only moves the position.
struct ZipArchive::Source {
  platform::File file;
  std::u16string path;
  std::uint64_t origin = 0;  // where the archive starts in the file
  std::uint64_t size = 0;    // the archive's size, taken once: reads past the end cost no call
  std::int64_t position = 0;
  std::int64_t bufferStart = 0;  // the file offset of buffer[0]
  std::size_t bufferLength = 0;
  char buffer[16384];
};

namespace {

using Source = ZipArchive::Source;

Source& SourceOf(voidpf stream) { return *static_cast<Source*>(stream); }

// The "file name" minizip hands to the open function is the opened source.
voidpf ZCALLBACK OpenSource(voidpf, const void* source, int) { return const_cast<void*>(source); }

uLong ZCALLBACK ReadSource(voidpf, voidpf stream, void* buffer, uLong size) {
  Source& source = SourceOf(stream);
  char* out = static_cast<char*>(buffer);
  uLong done = 0;
  while (done < size) {
    const std::int64_t inBuffer = source.position - source.bufferStart;
    if (inBuffer >= 0 && inBuffer < static_cast<std::int64_t>(source.bufferLength)) {
      std::size_t n = source.bufferLength - static_cast<std::size_t>(inBuffer);
      if (n > size - done) n = size - done;
      std::memcpy(out + done, source.buffer + inBuffer, n);
      done += static_cast<uLong>(n);
      source.position += static_cast<std::int64_t>(n);
      continue;
    }
    if (static_cast<std::uint64_t>(source.position) >= source.size) break;
    if (source.file.Seek(static_cast<std::int64_t>(source.origin) + source.position, 0) < 0) break;
    // Never past the end of the archive: within a bundle the file goes on.
    const std::uint64_t left = source.size - static_cast<std::uint64_t>(source.position);
    // A large read goes straight into the caller's buffer: entries being
    // streamed out are read in whole pieces, not through our small one.
    if (size - done >= sizeof source.buffer) {
      const long n = source.file.Read(out + done, static_cast<std::size_t>(std::min<std::uint64_t>(size - done, left)));
      if (n <= 0) break;
      done += static_cast<uLong>(n);
      source.position += n;
      continue;
    }
    source.bufferStart = source.position;
    source.bufferLength = 0;
    const long n =
        source.file.Read(source.buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof source.buffer, left)));
    if (n <= 0) break;
    source.bufferLength = static_cast<std::size_t>(n);
  }
  return done;
}

uLong ZCALLBACK WriteSource(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellSource(voidpf, voidpf stream) { return static_cast<ZPOS64_T>(SourceOf(stream).position); }

long ZCALLBACK SeekSource(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  Source& source = SourceOf(stream);
  std::int64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = source.position;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = static_cast<std::int64_t>(source.size);
  // Offsets come unsigned: one "below" the base wraps round to a position
  // beyond any file, which is refused.
  const std::uint64_t position = static_cast<std::uint64_t>(base) + offset;
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  source.position = static_cast<std::int64_t>(position);
  return 0;
}

int ZCALLBACK CloseSource(voidpf, voidpf) { return 0; }  // the archive closes the file

int ZCALLBACK ErrorSource(voidpf, voidpf) { return 0; }

unzFile Archive(void* archive) { return static_cast<unzFile>(archive); }

}  // namespace

ZipArchive::ZipArchive() = default;

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) unzClose(Archive(archive_));
}

bool ZipArchive::OpenWindow(std::u16string_view path, std::uint64_t origin, std::uint64_t size, bool whole) {
  if (archive_ != nullptr) unzClose(Archive(archive_));
  archive_ = nullptr;
  source_ = std::make_unique<Source>();
  source_->path = std::u16string(path);
  std::uint64_t fileSize = 0;
  if (!source_->file.OpenRead(path) || !source_->file.Size(fileSize)) return false;
  if (whole) size = fileSize;
  if (origin > fileSize || size > fileSize - origin) return false;
  source_->origin = origin;
  source_->size = size;
  zlib_filefunc64_def functions{OpenSource, ReadSource,  WriteSource, TellSource,
                                SeekSource, CloseSource, ErrorSource, nullptr};
  archive_ = unzOpen2_64(source_.get(), &functions);
  return archive_ != nullptr;
}

bool ZipArchive::Open(std::u16string_view path) { return OpenWindow(path, 0, 0, true); }

bool ZipArchive::OpenStoredEntry(const ZipArchive& outer, std::string_view name) {
  std::uint64_t size = 0;
  if (!outer.Locate(name, false, size)) return false;
  unzFile archive = Archive(outer.archive_);
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  // Compressed or encrypted bytes are no archive where they lie.
  if (info.compression_method != 0 || (info.flag & 1) != 0 || info.compressed_size != size) return false;
  if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
  const ZPOS64_T start = unzGetCurrentFileZStreamPos64(archive);
  unzCloseCurrentFile(archive);
  return OpenWindow(outer.source_->path, outer.source_->origin + start, size, false);
}

bool ZipArchive::ListEntries(std::vector<ZipEntry>& entries, std::size_t maxEntries) const {
  entries.clear();
  if (archive_ == nullptr) return false;
  unzFile archive = Archive(archive_);
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK || global.number_entry > maxEntries) return false;
  int rc = unzGoToFirstFile(archive);
  while (rc == UNZ_OK) {
    if (entries.size() >= maxEntries) return false;
    unz_file_info64 info{};
    char name[kMaxNameBytes + 1];
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (info.size_filename > kMaxNameBytes) return false;
    entries.push_back(ZipEntry{std::string(name, info.size_filename), info.uncompressed_size});
    rc = unzGoToNextFile(archive);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) entries.clear();
  return rc == UNZ_END_OF_LIST_OF_FILE;
}

bool ZipArchive::Locate(std::string_view name, bool ignoreCase, std::uint64_t& size) const {
  if (archive_ == nullptr || name.empty() || name.size() > kMaxNameBytes) return false;
  const std::string wanted(name);
  // The first entry in the archive's order whose name matches wins.
  unzFile archive = Archive(archive_);
  if (unzLocateFile(archive, wanted.c_str(), ignoreCase ? kIgnoreCase : kExactCase) != UNZ_OK) return false;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  size = info.uncompressed_size;
  return true;
}

bool ZipArchive::HasEntry(std::string_view name) const {
  std::uint64_t size = 0;
  return Locate(name, false, size);
}

bool ZipArchive::ReadEntry(std::string_view name, bool ignoreCase, std::size_t maxBytes, std::string& bytes) const {
  bytes.clear();
  std::uint64_t declared = 0;
  if (!Locate(name, ignoreCase, declared)) return false;
  if (declared == 0 || declared > maxBytes) return false;
  // minizip reads at most an unsigned int's worth at once.
  if (declared > std::numeric_limits<unsigned>::max()) return false;
  const auto size = static_cast<unsigned>(declared);
  unzFile archive = Archive(archive_);
  bytes.resize(size);
  bool whole = false;
  if (unzOpenCurrentFile(archive) == UNZ_OK) {
    // Inflates at most `size` bytes, whatever the data would give.
    const int read = unzReadCurrentFile(archive, bytes.data(), size);
    // Closing the entry after reading all of it checks its CRC.
    const int closed = unzCloseCurrentFile(archive);
    whole = read >= 0 && static_cast<unsigned>(read) == size && closed == UNZ_OK;
  }
  if (!whole) bytes.clear();
  return whole;
}

bool ZipArchive::ExtractEntry(std::string_view name, platform::File& out, std::uint64_t maxBytes) const {
  std::uint64_t declared = 0;
  if (!Locate(name, false, declared) || declared > maxBytes) return false;
  unzFile archive = Archive(archive_);
  if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
  static thread_local char piece[kPiece];
  std::uint64_t written = 0;
  bool fine = true;
  for (;;) {
    const int n = unzReadCurrentFile(archive, piece, sizeof piece);
    if (n == 0) break;
    // More than declared is a lie about the size the free space was judged by.
    if (n < 0 || written + static_cast<unsigned>(n) > declared || !out.WriteAll(piece, static_cast<std::size_t>(n))) {
      fine = false;
      break;
    }
    written += static_cast<unsigned>(n);
  }
  // Closing the entry after reading all of it checks its CRC.
  const int closed = unzCloseCurrentFile(archive);
  return fine && written == declared && closed == UNZ_OK;
}
