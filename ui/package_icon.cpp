#include "ui/package_icon.h"

#include <climits>
#include <minizip/unzip.h>
#include <string>

#include "platform/memory_stream.h"
#include "platform/text.h"
#include "ui/skin_image.h"

namespace {

constexpr char kPackageIconEntry[] = "res/drawable/icon.png";
constexpr int kIconSize = 32;
// unzLocateFile's mode that ignores the case of ASCII letters.
constexpr int kIgnoreCase = 2;

// Unpacks the current entry whole into a new stream; null when it is empty,
// too big for memory, or its data cannot be inflated or fails its checksum.
platform::MemoryStream* UnpackCurrentEntry(unzFile archive) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return nullptr;
  }
  if (info.uncompressed_size == 0 || info.uncompressed_size > UINT_MAX) return nullptr;
  const auto size = static_cast<unsigned>(info.uncompressed_size);

  platform::MemoryStream* stream = platform::MemoryStream::Create(size);
  if (stream == nullptr) return nullptr;
  bool whole = false;
  if (unzOpenCurrentFile(archive) == UNZ_OK) {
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

SkinImage* LoadPackageIcon(std::u16string_view path) {
  const std::string name = platform::ToUtf8(path);
  unzFile archive = unzOpen64(name.c_str());
  if (archive == nullptr) return nullptr;

  platform::MemoryStream* stream = nullptr;
  // The first entry in the archive's order whose name matches wins.
  if (unzLocateFile(archive, kPackageIconEntry, kIgnoreCase) == UNZ_OK) {
    stream = UnpackCurrentEntry(archive);
  }
  unzClose(archive);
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
