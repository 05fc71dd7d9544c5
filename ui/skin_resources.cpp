#include "ui/skin_resources.h"

#include "platform/memory_stream.h"
#include "platform/module.h"

platform::MemoryStream* OpenResourceStream(std::uint16_t id) {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  if (!platform::FindRawResource(id, data, size) || size == 0) return nullptr;
  return platform::MemoryStream::CreateCopy(data, size);
}

SkinImage* LoadSkinImage(std::uint16_t id) {
  platform::MemoryStream* stream = OpenResourceStream(id);
  if (stream == nullptr) return nullptr;
  // The decoded picture keeps no reference to the bytes it came from.
  SkinImage* image = SkinImage::Load(stream, false);
  stream->Release();
  return image;
}
