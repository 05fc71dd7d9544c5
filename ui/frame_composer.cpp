#include "ui/frame_composer.h"

#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "ui/skin_image.h"

namespace {

// The skin's design size, for a background without a picture.
constexpr int kDesignWidth = 402;
constexpr int kDesignHeight = 105;

// Texts, the bar's outline and its fill: yellow, about half opaque.
constexpr std::uint32_t kInkColour = 0x80FFFF00;
constexpr char16_t kFontFamily[] = u"Arial";
constexpr float kFontPoints = 8.0f;

// Texts are formatted into a buffer of this many UTF-16 units, terminator included.
constexpr std::size_t kTextBuffer = 256;

constexpr int kDotCount = 10;
constexpr int kBarWidth = 297;

const platform::Image* PictureOf(const SkinImage* image) { return image != nullptr ? image->handle : nullptr; }

// Replaces each "%d" of `pattern` in turn with the next number, cut to what
// the text buffer holds.
std::u16string FormatCounts(std::u16string_view pattern, long long first, long long second) {
  std::u16string text;
  const long long numbers[] = {first, second};
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u'd' && next < 2) {
      text += platform::DecimalText(numbers[next++]);
      ++i;
    } else {
      text += pattern[i];
    }
  }
  if (text.size() > kTextBuffer - 1) text.resize(kTextBuffer - 1);
  return text;
}

// The queue is done and the market check is not holding the tally back.
bool ShowsCompletion(const WindowModel& model) { return model.IsFinished() && !model.marketCheckRunning; }

}  // namespace

void WindowSize(const WindowModel& model, int& width, int& height) {
  const platform::Image* background = PictureOf(model.imgBackground);
  width = platform::ImageWidth(background);
  height = platform::ImageHeight(background);
  if (width <= 0 || height <= 0) {
    width = kDesignWidth;
    height = kDesignHeight;
  }
}

std::unique_ptr<platform::Frame> MakeWindowFrame(const WindowModel& model) {
  int width = 0;
  int height = 0;
  WindowSize(model, width, height);
  return std::make_unique<platform::Frame>(width, height);
}

StatusLine StatusLineOf(const WindowModel& model) {
  if (model.progressTotal == 1) {
    if (ShowsCompletion(model)) return {};
    return {u"正在安装……", 180, 84};
  }
  if (model.progressTotal > 1) {
    if (ShowsCompletion(model)) {
      return {FormatCounts(u"安装全部完成，成功%d个，失败%d个。", model.successCount, model.failureCount), 108, 84};
    }
    // While the market check runs the last package is done: no "next" one.
    const long long current = model.marketCheckRunning ? model.progressIndex : model.progressIndex + 1LL;
    return {FormatCounts(u"正在安装第%d个，共%d个。", current, model.progressTotal), 128, 84};
  }
  return {};
}

BannerPlace BannerPlaceOf(const WindowModel& model) {
  int windowWidth = 0;
  int windowHeight = 0;
  WindowSize(model, windowWidth, windowHeight);
  const platform::Image* banner = PictureOf(model.imgBanner);
  const long long zoom = model.bannerZoom;
  BannerPlace place;
  place.width = static_cast<int>(zoom * platform::ImageWidth(banner) / 100);
  place.height = static_cast<int>(zoom * platform::ImageHeight(banner) / 100);
  place.x = (windowWidth - place.width) / 2;
  place.y = (windowHeight - place.height) / 2 + 12;
  return place;
}

void ComposeFrame(const WindowModel& model, platform::Frame& frame) {
  frame.DrawImage(PictureOf(model.imgBackground), 0, 0);
  frame.DrawImage(PictureOf(model.hideButtonFace), 340, 23);
  frame.DrawImage(PictureOf(model.closeButtonFace), 364, 23);
  frame.DrawImageRect(PictureOf(model.packageIcon), 16, 52, 32, 32);

  const StatusLine line = StatusLineOf(model);
  if (model.progressTotal == 1) {
    for (int i = 0; i < kDotCount; ++i) frame.DrawImage(PictureOf(model.dotSlots[i]), 56 + 32 * i, 63);
  } else if (model.progressTotal > 1) {
    frame.DrawRectangle(kInkColour, 1.0f, 58, 58, 300, 20);
    // Product first, then division truncating toward zero.
    const long long fill = static_cast<long long>(model.progressIndex) * kBarWidth / model.progressTotal;
    frame.FillRectangle(kInkColour, 60, 60, static_cast<int>(fill), 17);
  }
  if (!line.text.empty()) frame.DrawString(line.text, kFontFamily, kFontPoints, kInkColour, line.x, line.y);
  if (model.progressTotal > 1 && ShowsCompletion(model)) {
    // Drawn over the completion text.
    const BannerPlace banner = BannerPlaceOf(model);
    frame.DrawImageRect(PictureOf(model.imgBanner), banner.x, banner.y, banner.width, banner.height);
  }

  frame.DrawImage(PictureOf(model.statusIcon), 364, 52);
  frame.Flush();
}
