/*
 * Turns embedded resources into skin images: each resource's bytes are copied into a memory
 * stream, decoded, and the stream is released at once. LoadSkinImages fills each image slot of the
 * model from a fixed resource id, and any slot is null when its resource cannot be had.
 */
#include "ui/skin_resources.h"

#include "ui/window_model.h"

#include "platform/memory_stream.h"
#include "platform/module.h"

platform::MemoryStream* OpenResourceStream(std::uint16_t id) {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  // A zero-size resource counts as missing, so no empty stream is decoded.
  if (!platform::FindRawResource(id, data, size) || size == 0) return nullptr;
  return platform::MemoryStream::CreateCopy(data, size);
}

SkinImage* LoadSkinImage(std::uint16_t id) {
  platform::MemoryStream* stream = OpenResourceStream(id);
  if (stream == nullptr) return nullptr;
  // The decoded picture keeps no reference to the bytes it came from.
  SkinImage* image = SkinImage::Load(stream);
  stream->Release();
  return image;
}

void LoadSkinImages(WindowModel& model) {
  model.imgBackground = LoadSkinImage(2004);
  model.imgUnknownPackage = LoadSkinImage(2005);
  model.imgDeviceIdle = LoadSkinImage(2007);
  // The idle picture comes from 2007 and the busy one from 2006, against the order of the ids.
  model.imgDeviceBusy = LoadSkinImage(2006);
  model.imgAllSucceeded = LoadSkinImage(2008);
  model.imgSomeFailed = LoadSkinImage(2009);
  // Five dot levels from consecutive ids: level 0 is 2010 and level 4 is 2014.
  for (int level = 0; level < 5; ++level) model.imgDot[level] = LoadSkinImage(static_cast<std::uint16_t>(2010 + level));
  model.imgBanner = LoadSkinImage(2015);
  model.imgHideButton = LoadSkinImage(2016);
  model.imgHideButtonHover = LoadSkinImage(2017);
  model.imgCloseButton = LoadSkinImage(2018);
  model.imgCloseButtonHover = LoadSkinImage(2019);
}
