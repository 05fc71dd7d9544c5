#include "base/package_archive.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include "platform/files.h"

namespace {

// unzLocateFile's mode that ignores the case of ASCII letters.
constexpr int kIgnoreCase = 2;

// The archive is read through our own file: the runtime's fopen would wait
// for ever on a pipe handed over as a package. minizip reads its headers a
// byte or two at a time, so reads go through a buffer of our own, as through
// the runtime's stream; a seek only moves the position.
struct ArchiveSource {
  platform::File file;
  std::uint64_t size = 0;  // taken once: reads past the end cost no call
  std::int64_t position = 0;
  std::int64_t bufferStart = 0;  // the file offset of buffer[0]
  std::size_t bufferLength = 0;
  char buffer[16384];
};

ArchiveSource& Source(voidpf stream) { return *static_cast<ArchiveSource*>(stream); }

// The "file name" minizip hands to the open function is the opened source.
voidpf ZCALLBACK OpenSource(voidpf, const void* source, int) { return const_cast<void*>(source); }

uLong ZCALLBACK ReadSource(voidpf, voidpf stream, void* buffer, uLong size) {
  ArchiveSource& source = Source(stream);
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
    if (static_cast<std::uint64_t>(source.position) >= source.size || source.file.Seek(source.position, 0) < 0) break;
    source.bufferStart = source.position;
    source.bufferLength = 0;
    const long n = source.file.Read(source.buffer, sizeof source.buffer);
    if (n <= 0) break;
    source.bufferLength = static_cast<std::size_t>(n);
  }
  return done;
}

uLong ZCALLBACK WriteSource(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellSource(voidpf, voidpf stream) { return static_cast<ZPOS64_T>(Source(stream).position); }

long ZCALLBACK SeekSource(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ArchiveSource& source = Source(stream);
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

int ZCALLBACK CloseSource(voidpf, voidpf) { return 0; }  // the caller closes the file

int ZCALLBACK ErrorSource(voidpf, voidpf) { return 0; }

// Unpacks the current entry whole into `bytes`; false when it is empty,
// above the cap, or its data cannot be inflated or fails its checksum.
bool UnpackCurrentEntry(unzFile archive, std::size_t maxBytes, std::string& bytes) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  if (info.uncompressed_size == 0 || info.uncompressed_size > maxBytes) return false;
  // minizip reads at most an unsigned int's worth at once.
  if (info.uncompressed_size > std::numeric_limits<unsigned>::max()) return false;
  const auto size = static_cast<unsigned>(info.uncompressed_size);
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

}  // namespace

bool ReadPackageEntry(std::u16string_view path, const char* entryName, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  auto source = std::make_unique<ArchiveSource>();
  if (!source->file.OpenRead(path) || !source->file.Size(source->size)) return false;
  zlib_filefunc64_def functions{OpenSource, ReadSource, WriteSource, TellSource,
                                SeekSource, CloseSource, ErrorSource, nullptr};
  unzFile archive = unzOpen2_64(source.get(), &functions);
  if (archive == nullptr) return false;
  bool found = false;
  // The first entry in the archive's order whose name matches wins.
  if (unzLocateFile(archive, entryName, kIgnoreCase) == UNZ_OK) found = UnpackCurrentEntry(archive, maxBytes, bytes);
  unzClose(archive);
  return found;
}
