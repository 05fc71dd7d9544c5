#include "ui/package_icon.h"

#include <cstdint>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <string>

#include "platform/files.h"
#include "platform/memory_stream.h"
#include "platform/text.h"
#include "ui/skin_image.h"

namespace {

constexpr char kPackageIconEntry[] = "res/drawable/icon.png";
constexpr int kIconSize = 32;
// unzLocateFile's mode that ignores the case of ASCII letters.
constexpr int kIgnoreCase = 2;

// The archive is read through our own file: the icon is read on the
// listener thread, under the queue lock, and the runtime's fopen would wait
// for ever on a pipe handed over as a package. The "file name" minizip hands
// to the open function is the already opened file.
platform::File& Source(voidpf stream) { return *static_cast<platform::File*>(stream); }

voidpf ZCALLBACK OpenSource(voidpf, const void* file, int) { return const_cast<void*>(file); }

uLong ZCALLBACK ReadSource(voidpf, voidpf stream, void* buffer, uLong size) {
  uLong done = 0;
  while (done < size) {
    const long n = Source(stream).Read(static_cast<char*>(buffer) + done, size - done);
    if (n <= 0) break;
    done += static_cast<uLong>(n);
  }
  return done;
}

uLong ZCALLBACK WriteSource(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellSource(voidpf, voidpf stream) {
  const std::int64_t at = Source(stream).Seek(0, 1);
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long ZCALLBACK SeekSource(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  if (offset > static_cast<ZPOS64_T>(INT64_MAX)) return -1;
  // minizip's origins are the same 0, 1, 2 as File::Seek's.
  return Source(stream).Seek(static_cast<std::int64_t>(offset), origin) < 0 ? -1 : 0;
}

int ZCALLBACK CloseSource(voidpf, voidpf) { return 0; }  // the caller closes the file

int ZCALLBACK ErrorSource(voidpf, voidpf) { return 0; }

// Unpacks the current entry whole into a new stream; null when it is empty,
// above the cap, or its data cannot be inflated or fails its checksum.
platform::MemoryStream* UnpackCurrentEntry(unzFile archive) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return nullptr;
  }
  if (info.uncompressed_size == 0 || info.uncompressed_size > kMaxIconEntryBytes) return nullptr;
  const auto size = static_cast<unsigned>(info.uncompressed_size);

  platform::MemoryStream* stream = platform::MemoryStream::Create(size);
  if (stream == nullptr) return nullptr;
  bool whole = false;
  if (unzOpenCurrentFile(archive) == UNZ_OK) {
    // Inflates at most `size` bytes, whatever the data would give.
    const int read = unzReadCurrentFile(archive, stream->Data(), size);
    // Closing the entry after reading all of it checks its CRC.
    const int closed = unzCloseCurrentFile(archive);
    whole = read >= 0 && static_cast<unsigned>(read) == size && closed == UNZ_OK;
  }
  if (!whole) {
    stream->Release();
    return nullptr;
  }
  return stream;
}

}  // namespace

platform::MemoryStream* ReadPackageIconEntry(std::u16string_view path) {
  platform::File file;
  if (!file.OpenRead(path)) return nullptr;
  zlib_filefunc64_def functions{OpenSource, ReadSource, WriteSource, TellSource,
                                SeekSource, CloseSource, ErrorSource, nullptr};
  unzFile archive = unzOpen2_64(&file, &functions);
  if (archive == nullptr) return nullptr;
  platform::MemoryStream* stream = nullptr;
  // The first entry in the archive's order whose name matches wins.
  if (unzLocateFile(archive, kPackageIconEntry, kIgnoreCase) == UNZ_OK) stream = UnpackCurrentEntry(archive);
  unzClose(archive);
  return stream;
}

SkinImage* LoadPackageIcon(std::u16string_view path) {
  platform::MemoryStream* stream = ReadPackageIconEntry(path);
  if (stream == nullptr) return nullptr;

  SkinImage* full = SkinImage::Load(stream, false);
  if (full == nullptr || full->status != platform::kImageOk) {
    delete full;
    stream->Release();
    return nullptr;
  }
  SkinImage* icon = full->Thumbnail(kIconSize, kIconSize);
  delete full;
  stream->Release();
  if (icon == nullptr || icon->status != platform::kImageOk) {
    delete icon;
    return nullptr;
  }
  return icon;
}
