#include "ui/frame_composer.h"

#include <cstdint>
#include <string_view>

#include "bridge/phone_notice.h"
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

// Where the skin's pieces go, in client coordinates (the window names the
// buttons' click areas to match).
struct Place {
  int x;
  int y;
};
constexpr Place kHideButtonAt{340, 23};
constexpr Place kCloseButtonAt{364, 23};
constexpr Place kPackageIconAt{16, 52};
constexpr int kPackageIconSize = 32;
constexpr Place kStatusIconAt{364, 52};

// The single-package view: a row of dots.
constexpr int kDotCount = 10;
constexpr Place kFirstDotAt{56, 63};
constexpr int kDotPitch = 32;

// The progress-bar view: a one-pixel outline, and the fill inside it growing
// to kBarWidth when every package is done.
constexpr Place kBarOutlineAt{58, 58};
constexpr int kBarOutlineWidth = 300;
constexpr int kBarOutlineHeight = 20;
constexpr float kBarOutlinePen = 1.0f;
constexpr Place kBarFillAt{60, 60};
constexpr int kBarWidth = 297;
constexpr int kBarFillHeight = 17;

// The status line under the dots or the bar; each text starts where it looks
// centred in the skin.
constexpr int kStatusLineY = 84;
constexpr int kInstallingTextX = 180;
constexpr int kAllDoneTextX = 108;
constexpr int kProgressTextX = 128;
// The phone's notices, placed to look centred like the texts above.
constexpr int kAllowDebuggingTextX = 140;
constexpr int kConfirmInstallTextX = 153;

// The completion banner sits this far below the window's centre.
constexpr int kBannerDrop = 12;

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
  // While the phone waits for its user, that is what the user must know.
  if (model.phoneNotice != nullptr) {
    const std::u16string_view notice = model.phoneNotice;
    return {std::u16string(notice), notice == kAllowDebuggingText ? kAllowDebuggingTextX : kConfirmInstallTextX,
            kStatusLineY};
  }
  if (model.progressTotal == 1) {
    if (ShowsCompletion(model)) return {};
    return {u"正在安装……", kInstallingTextX, kStatusLineY};
  }
  if (model.progressTotal > 1) {
    if (ShowsCompletion(model)) {
      return {FormatCounts(u"安装全部完成，成功%d个，失败%d个。", model.successCount, model.failureCount),
              kAllDoneTextX, kStatusLineY};
    }
    // While the market check runs the last package is done: no "next" one.
    const long long current = model.marketCheckRunning ? model.progressIndex : model.progressIndex + 1LL;
    return {FormatCounts(u"正在安装第%d个，共%d个。", current, model.progressTotal), kProgressTextX, kStatusLineY};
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
  place.y = (windowHeight - place.height) / 2 + kBannerDrop;
  return place;
}

void ComposeFrame(const WindowModel& model, platform::Frame& frame) {
  frame.DrawImage(PictureOf(model.imgBackground), 0, 0);
  frame.DrawImage(PictureOf(model.hideButtonFace), kHideButtonAt.x, kHideButtonAt.y);
  frame.DrawImage(PictureOf(model.closeButtonFace), kCloseButtonAt.x, kCloseButtonAt.y);
  frame.DrawImageRect(PictureOf(model.packageIcon), kPackageIconAt.x, kPackageIconAt.y, kPackageIconSize,
                      kPackageIconSize);

  const StatusLine line = StatusLineOf(model);
  if (model.progressTotal == 1) {
    for (int i = 0; i < kDotCount; ++i) {
      frame.DrawImage(PictureOf(model.dotSlots[i]), kFirstDotAt.x + kDotPitch * i, kFirstDotAt.y);
    }
  } else if (model.progressTotal > 1) {
    frame.DrawRectangle(kInkColour, kBarOutlinePen, kBarOutlineAt.x, kBarOutlineAt.y, kBarOutlineWidth,
                        kBarOutlineHeight);
    // Product first, then division truncating toward zero.
    const long long fill = static_cast<long long>(model.progressIndex) * kBarWidth / model.progressTotal;
    frame.FillRectangle(kInkColour, kBarFillAt.x, kBarFillAt.y, static_cast<int>(fill), kBarFillHeight);
  }
  if (!line.text.empty()) frame.DrawString(line.text, kFontFamily, kFontPoints, kInkColour, line.x, line.y);
  if (model.progressTotal > 1 && ShowsCompletion(model)) {
    // Drawn over the completion text.
    const BannerPlace banner = BannerPlaceOf(model);
    frame.DrawImageRect(PictureOf(model.imgBanner), banner.x, banner.y, banner.width, banner.height);
  }

  frame.DrawImage(PictureOf(model.statusIcon), kStatusIconAt.x, kStatusIconAt.y);
  frame.Flush();
}
