#include "ui/package_icon.h"

#include <string>

#include "base/package_archive.h"
#include "platform/memory_stream.h"
#include "platform/text.h"
#include "ui/skin_image.h"

namespace {

constexpr char kPackageIconEntry[] = "res/drawable/icon.png";
constexpr int kIconSize = 32;

}  // namespace

platform::MemoryStream* ReadPackageIconEntry(std::u16string_view path) {
  std::string bytes;
  if (!ReadPackageEntry(path, kPackageIconEntry, kMaxIconEntryBytes, bytes)) return nullptr;
  return platform::MemoryStream::CreateCopy(bytes.data(), bytes.size());
}

SkinImage* LoadPackageIcon(std::u16string_view path) {
  platform::MemoryStream* stream = ReadPackageIconEntry(path);
  if (stream == nullptr) return nullptr;

  SkinImage* full = SkinImage::Load(stream);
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

IconHandle LoadQueueIcon(std::u16string_view path) { return ToIconHandle(LoadPackageIcon(path)); }
