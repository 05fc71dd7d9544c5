// Composed frames: exact geometry over a skin of solid colours, and the real
// skin's frames of the key states against committed reference pictures.
// TARVAN_UPDATE_REFERENCES=1 rewrites the references instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/phone_notice.h"
#include "platform/memory_stream.h"
#include "tests/ui/test_pictures.h"
#include "ui/frame_composer.h"
#include "ui/skin_image.h"
#include "ui/skin_resources.h"

#ifndef TARVAN_UI_REFERENCE_DIR
#error "the build names the folder of the reference pictures"
#endif

namespace {

using test_pictures::Picture;
using test_pictures::Rect;
using QRgb = std::uint32_t;
using test_pictures::Alpha;
using test_pictures::Blue;
using test_pictures::Green;
using test_pictures::Red;

// ---------------------------------------------------------------------------
// Skins

SkinImage* Solid(int width, int height, QRgb colour) {
  auto* image = new SkinImage;
  image->handle = test_pictures::SolidImage(width, height, colour);
  return image;
}

// Owns the sixteen skin images and fills the model's faces with their
// initial values, as the window's constructor does.
struct Skin {
  std::vector<SkinImage*> owned;
  WindowModel model;

  SkinImage* Keep(SkinImage* image) {
    owned.push_back(image);
    return image;
  }
  ~Skin() {
    for (SkinImage* image : owned) delete image;
  }
  void ResetFaces() {
    model.packageIcon = model.imgUnknownPackage;
    model.statusIcon = model.imgDeviceIdle;
    for (SkinImage*& slot : model.dotSlots) slot = model.imgDot[0];
    model.hideButtonFace = model.imgHideButton;
    model.closeButtonFace = model.imgCloseButton;
  }
};

constexpr QRgb kBackground = 0xFF000000;
constexpr QRgb kUnknown = 0xFF404040;
constexpr QRgb kBusy = 0xFF0000C0;
constexpr QRgb kIdle = 0xFF606060;
constexpr QRgb kSucceeded = 0xFF00C000;
constexpr QRgb kFailed = 0xFFC00000;
constexpr QRgb kDots[5] = {0xFF101010, 0xFF202020, 0xFF303030, 0xFF505050, 0xFF707070};
constexpr QRgb kBanner = 0xFF00FF00;
constexpr QRgb kHide = 0xFF0000FF, kHideHover = 0xFF0080FF, kClose = 0xFFFF0000, kCloseHover = 0xFFFF8000;
// The ink (0x80FFFF00) over the opaque black background.
constexpr QRgb kInkOverBlack = 0xFF808000;

void MakeSolidSkin(Skin& skin) {
  WindowModel& m = skin.model;
  m.imgBackground = skin.Keep(Solid(402, 105, kBackground));
  m.imgUnknownPackage = skin.Keep(Solid(32, 32, kUnknown));
  m.imgDeviceBusy = skin.Keep(Solid(32, 32, kBusy));
  m.imgDeviceIdle = skin.Keep(Solid(32, 32, kIdle));
  m.imgAllSucceeded = skin.Keep(Solid(32, 32, kSucceeded));
  m.imgSomeFailed = skin.Keep(Solid(32, 32, kFailed));
  for (int i = 0; i < 5; ++i) m.imgDot[i] = skin.Keep(Solid(11, 12, kDots[i]));
  m.imgBanner = skin.Keep(Solid(188, 44, kBanner));
  m.imgHideButton = skin.Keep(Solid(40, 34, kHide));
  m.imgHideButtonHover = skin.Keep(Solid(40, 34, kHideHover));
  m.imgCloseButton = skin.Keep(Solid(40, 34, kClose));
  m.imgCloseButtonHover = skin.Keep(Solid(40, 34, kCloseHover));
  skin.ResetFaces();
}

void LoadRealSkin(Skin& skin) {
  WindowModel& m = skin.model;
  m.imgBackground = skin.Keep(LoadSkinImage(2004));
  m.imgUnknownPackage = skin.Keep(LoadSkinImage(2005));
  m.imgDeviceBusy = skin.Keep(LoadSkinImage(2006));
  m.imgDeviceIdle = skin.Keep(LoadSkinImage(2007));
  m.imgAllSucceeded = skin.Keep(LoadSkinImage(2008));
  m.imgSomeFailed = skin.Keep(LoadSkinImage(2009));
  for (int i = 0; i < 5; ++i) m.imgDot[i] = skin.Keep(LoadSkinImage(static_cast<std::uint16_t>(2010 + i)));
  m.imgBanner = skin.Keep(LoadSkinImage(2015));
  m.imgHideButton = skin.Keep(LoadSkinImage(2016));
  m.imgHideButtonHover = skin.Keep(LoadSkinImage(2017));
  m.imgCloseButton = skin.Keep(LoadSkinImage(2018));
  m.imgCloseButtonHover = skin.Keep(LoadSkinImage(2019));
  skin.ResetFaces();
}

Picture Compose(const WindowModel& model) {
  std::unique_ptr<platform::Frame> frame = MakeWindowFrame(model);
  ComposeFrame(model, *frame);
  return test_pictures::PictureOf(*frame);
}

// The bounding rectangle of the pixels of exactly that colour (empty if none).
Rect Extent(const Picture& picture, QRgb colour, Rect within = {}) {
  if (within.IsNull()) within = picture.Bounds();
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  for (int y = within.y; y <= within.Bottom(); ++y) {
    for (int x = within.x; x <= within.Right(); ++x) {
      if (picture.Pixel(x, y) != colour) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? Rect() : Rect::Spanning(left, top, right, bottom);
}

// ---------------------------------------------------------------------------
// Geometry over a solid skin

TEST(FrameGeometry, NewFrameIsTransparentAndTheBackgroundsSize) {
  Skin skin;
  MakeSolidSkin(skin);
  std::unique_ptr<platform::Frame> frame = MakeWindowFrame(skin.model);
  const Picture picture = test_pictures::PictureOf(*frame);
  ASSERT_EQ(picture.Bounds(), Rect(0, 0, 402, 105));
  EXPECT_TRUE(test_pictures::IsPremultipliedArgb(*frame));
  EXPECT_EQ(Extent(picture, 0), picture.Bounds());  // every pixel 0: transparent
}

TEST(FrameGeometry, NothingButIconsAndButtonsBeforeAnyPackage) {
  Skin skin;
  MakeSolidSkin(skin);
  const Picture picture = Compose(skin.model);
  EXPECT_EQ(Extent(picture, kHide), Rect(340, 23, 24, 34));   // the close face covers its right part
  EXPECT_EQ(Extent(picture, kClose), Rect(364, 23, 38, 34));  // clipped at x = 402
  EXPECT_EQ(picture.Pixel(370, 55), kIdle) << "the status is drawn over the close button's foot";
  EXPECT_EQ(Extent(picture, kUnknown), Rect(16, 52, 32, 32));
  EXPECT_EQ(Extent(picture, kIdle), Rect(364, 52, 32, 32));
  EXPECT_TRUE(Extent(picture, kInkOverBlack).IsNull());
  for (QRgb dot : kDots) EXPECT_TRUE(Extent(picture, dot).IsNull());
  EXPECT_TRUE(Extent(picture, kBanner).IsNull());
}

TEST(FrameGeometry, SinglePackageShowsTheTenDotsAndTheTextUntilFinished) {
  Skin skin;
  MakeSolidSkin(skin);
  WindowModel& m = skin.model;
  m.progressTotal = 1;
  m.hideButtonFace = m.imgHideButtonHover;
  m.closeButtonFace = m.imgCloseButtonHover;
  m.dotSlots[3] = m.imgDot[4];
  m.dotSlots[2] = m.imgDot[3];
  m.statusIcon = m.imgDeviceBusy;
  Picture picture = Compose(m);
  EXPECT_EQ(Extent(picture, kDots[4]), Rect(56 + 32 * 3, 63, 11, 12));
  EXPECT_EQ(Extent(picture, kDots[3]), Rect(56 + 32 * 2, 63, 11, 12));
  EXPECT_EQ(Extent(picture, kDots[0]), Rect(56, 63, 32 * 9 + 11, 12));
  EXPECT_EQ(Extent(picture, kHideHover), Rect(340, 23, 24, 34));
  EXPECT_EQ(Extent(picture, kCloseHover), Rect(364, 23, 38, 34));
  EXPECT_EQ(Extent(picture, kBusy), Rect(364, 52, 32, 32));
  // The text "正在安装……" starts at x = 180 on the text row.
  auto inkIn = [](const Picture& p, Rect area) {
    int count = 0;
    for (int y = area.y; y <= area.Bottom(); ++y)
      for (int x = area.x; x <= area.Right(); ++x) count += Red(p.Pixel(x, y)) > 0 && Blue(p.Pixel(x, y)) == 0;
    return count;
  };
  EXPECT_GT(inkIn(picture, Rect(180, 84, 80, 16)), 40);
  EXPECT_EQ(inkIn(picture, Rect(0, 78, 179, 27)), 0);

  // Finished: no text, unless the market check is still running.
  m.progressIndex = 1;
  picture = Compose(m);
  EXPECT_EQ(inkIn(picture, Rect(0, 78, 402, 27)), 0);
  m.marketCheckRunning = true;
  picture = Compose(m);
  EXPECT_GT(inkIn(picture, Rect(180, 84, 80, 16)), 40);
}

TEST(FrameGeometry, BarFillGrowsWithTheIndex) {
  Skin skin;
  MakeSolidSkin(skin);
  WindowModel& m = skin.model;
  m.progressTotal = 5;
  const Rect bar(60, 60, 297, 17);
  const struct {
    int index;
    int fill;
  } steps[] = {{0, 0}, {1, 59}, {2, 118}, {4, 237}, {5, 297}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.index);
    m.progressIndex = step.index;
    const Picture picture = Compose(m);
    const Rect fill = Extent(picture, kInkOverBlack, bar);
    if (step.fill == 0) {
      EXPECT_TRUE(fill.IsNull());
    } else {
      EXPECT_EQ(fill, Rect(60, 60, step.fill, 17));
    }
    // The outline: one pixel wide, from (58, 58) to (358, 78), corners not blended twice.
    EXPECT_EQ(Extent(picture, kInkOverBlack, Rect(58, 58, 1, 21)), Rect(58, 58, 1, 21));
    EXPECT_EQ(Extent(picture, kInkOverBlack, Rect(358, 50, 10, 35)), Rect(358, 58, 1, 21));
    EXPECT_EQ(Extent(picture, kInkOverBlack, Rect(40, 58, 330, 1)), Rect(58, 58, 301, 1));
    EXPECT_EQ(Extent(picture, kInkOverBlack, Rect(40, 78, 330, 1)), Rect(58, 78, 301, 1));
    EXPECT_EQ(picture.Pixel(59, 59), kBackground);
    EXPECT_EQ(picture.Pixel(57, 57), kBackground);
    EXPECT_TRUE(Extent(picture, kDots[0]).IsNull()) << "the bar view draws no dots";
  }
}

TEST(FrameGeometry, BannerGrowsAboutTheCentreOverTheCompletionText) {
  Skin skin;
  MakeSolidSkin(skin);
  WindowModel& m = skin.model;
  m.progressTotal = m.progressIndex = 5;
  m.successCount = 4;
  m.failureCount = 1;
  m.statusIcon = m.imgSomeFailed;
  const struct {
    int zoom;
    Rect place;
  } zooms[] = {{5, Rect(196, 63, 9, 2)}, {50, Rect(154, 53, 94, 22)}, {100, Rect(107, 42, 188, 44)}};
  for (const auto& step : zooms) {
    SCOPED_TRACE(step.zoom);
    m.bannerZoom = step.zoom;
    const BannerPlace place = BannerPlaceOf(m);
    EXPECT_EQ(Rect(place.x, place.y, place.width, place.height), step.place);
    const Picture picture = Compose(m);
    EXPECT_EQ(Extent(picture, kBanner), step.place);
    EXPECT_EQ(Extent(picture, kFailed), Rect(364, 52, 32, 32));
  }
  // While the market check runs there is no banner.
  m.marketCheckRunning = true;
  EXPECT_TRUE(Extent(Compose(m), kBanner).IsNull());
}

TEST(FrameGeometry, MissingPicturesDrawNothingAndKeepTheDesignSize) {
  Skin skin;
  MakeSolidSkin(skin);
  WindowModel& m = skin.model;
  SkinImage empty;  // a picture that did not decode
  empty.status = platform::kImageUnknownFormat;
  m.imgBackground = &empty;
  m.imgBanner = nullptr;
  m.packageIcon = nullptr;
  m.statusIcon = &empty;
  m.progressTotal = m.progressIndex = 3;
  m.bannerZoom = 100;
  const Picture picture = Compose(m);
  ASSERT_EQ(picture.Bounds(), Rect(0, 0, 402, 105));
  EXPECT_EQ(Alpha(picture.Pixel(200, 10)), 0);
  EXPECT_EQ(Alpha(picture.Pixel(30, 60)), 0);
  EXPECT_EQ(Extent(picture, kHide), Rect(340, 23, 24, 34));
  EXPECT_EQ(Extent(picture, kClose), Rect(364, 23, 38, 34));
  EXPECT_NE(Alpha(picture.Pixel(100, 68)), 0) << "the bar is still drawn";
}

// ---------------------------------------------------------------------------
// Texts

TEST(StatusLineTest, TextsAndTheirPlaces) {
  WindowModel m;
  const struct {
    int index, total, successes, failures;
    bool marketCheck;
    std::u16string text;
    int x;
  } cases[] = {
      {0, 0, 0, 0, false, u"", 0},
      {0, 1, 0, 0, false, u"正在安装……", 180},
      {1, 1, 1, 0, false, u"", 0},
      {1, 1, 1, 0, true, u"正在安装……", 180},
      {0, 5, 0, 0, false, u"正在安装第1个，共5个。", 128},
      {2, 5, 1, 1, false, u"正在安装第3个，共5个。", 128},
      {5, 5, 4, 1, true, u"正在安装第5个，共5个。", 128},
      {5, 5, 4, 1, false, u"安装全部完成，成功4个，失败1个。", 108},
      {12, 12, 0, 12, false, u"安装全部完成，成功0个，失败12个。", 108},
      {0, -1, 0, 0, false, u"", 0},
  };
  for (const auto& c : cases) {
    m.progressIndex = c.index;
    m.progressTotal = c.total;
    m.successCount = c.successes;
    m.failureCount = c.failures;
    m.marketCheckRunning = c.marketCheck;
    const StatusLine line = StatusLineOf(m);
    EXPECT_EQ(line.text, c.text) << c.index << "/" << c.total;
    if (!c.text.empty()) {
      EXPECT_EQ(line.x, c.x);
      EXPECT_EQ(line.y, 84);
    }
  }
}

// While the phone waits for its user, its notice takes the status line's
// place in either view, and the line comes back once it is taken back.
TEST(StatusLineTest, APhoneNoticeTakesTheStatusLinesPlace) {
  WindowModel m;
  for (const int total : {1, 5}) {
    m.progressIndex = 0;
    m.progressTotal = total;
    const std::u16string before = StatusLineOf(m).text;
    for (const char16_t* notice : {kAllowDebuggingText, kConfirmInstallText}) {
      m.phoneNotice = notice;
      const StatusLine line = StatusLineOf(m);
      EXPECT_EQ(line.text, notice);
      EXPECT_EQ(line.y, 84);
      EXPECT_GT(line.x, 100);
      EXPECT_LT(line.x, 180);
    }
    m.phoneNotice = nullptr;
    EXPECT_EQ(StatusLineOf(m).text, before);
  }
}

// ---------------------------------------------------------------------------
// The real skin against reference pictures

struct State {
  const char* name;
  void (*set)(WindowModel& m);
};

const State kStates[] = {
    {"nothing_queued", [](WindowModel& m) { m.packageIcon = m.imgUnknownPackage; }},
    {"single_running",
     [](WindowModel& m) {
       m.progressTotal = 1;
       m.statusIcon = m.imgDeviceBusy;
       const int faces[10] = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0};
       for (int i = 0; i < 10; ++i) m.dotSlots[i] = m.imgDot[faces[i]];
       m.hideButtonFace = m.imgHideButtonHover;
     }},
    {"single_finished",
     [](WindowModel& m) {
       m.progressTotal = m.progressIndex = 1;
       m.successCount = 1;
       m.statusIcon = m.imgAllSucceeded;
     }},
    {"five_at_0",
     [](WindowModel& m) {
       m.progressTotal = 5;
       m.statusIcon = m.imgDeviceBusy;
     }},
    {"five_at_2",
     [](WindowModel& m) {
       m.progressTotal = 5;
       m.progressIndex = 2;
       m.successCount = 2;
       m.statusIcon = m.imgDeviceBusy;
       m.closeButtonFace = m.imgCloseButtonHover;
     }},
    {"five_market_check",
     [](WindowModel& m) {
       m.progressTotal = m.progressIndex = 5;
       m.successCount = 5;
       m.marketCheckRunning = true;
       m.statusIcon = m.imgDeviceBusy;
     }},
    {"five_banner_5",
     [](WindowModel& m) {
       m.progressTotal = m.progressIndex = 5;
       m.successCount = 4;
       m.failureCount = 1;
       m.bannerZoom = 5;
       m.statusIcon = m.imgSomeFailed;
     }},
    {"five_banner_50",
     [](WindowModel& m) {
       m.progressTotal = m.progressIndex = 5;
       m.successCount = 4;
       m.failureCount = 1;
       m.bannerZoom = 50;
       m.statusIcon = m.imgSomeFailed;
     }},
    {"five_banner_100",
     [](WindowModel& m) {
       m.progressTotal = m.progressIndex = 5;
       m.successCount = 5;
       m.bannerZoom = 100;
       m.statusIcon = m.imgAllSucceeded;
     }},
};

// Yellow ink over the grey panel: how far red and green stand above blue.
int InkOf(QRgb pixel) { return std::max(0, (Red(pixel) + Green(pixel)) / 2 - Blue(pixel)); }

struct InkSummary {
  long long mass = 0;
  int left = -1;
};

InkSummary InkIn(const Picture& picture, Rect area) {
  InkSummary ink;
  for (int x = area.x; x <= area.Right(); ++x) {
    for (int y = area.y; y <= area.Bottom(); ++y) {
      const int amount = InkOf(picture.Pixel(x, y));
      ink.mass += amount;
      if (amount > 40 && ink.left < 0) ink.left = x;
    }
  }
  return ink;
}

SkinImage* LoadPictureFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  platform::MemoryStream* stream = platform::MemoryStream::CreateCopy(bytes.data(), bytes.size());
  if (stream == nullptr) return nullptr;
  // The picture is decoded from a copy: the stream may go at once.
  SkinImage* image = SkinImage::Load(stream);
  stream->Release();
  return image;
}

// How far a composed frame stands from its reference in an area, per
// premultiplied channel (alpha, red, green, blue) the largest and the mean absolute
// difference, and how many pixels differ by more than the tolerance in any.
struct Difference {
  int largest[4] = {};
  double mean[4] = {};
  int beyondTolerance = 0;
  int firstX = -1;
  int firstY = -1;
};

// A pixel as the window shows it, its colour weighted by its alpha: the
// colour of a nearly transparent pixel is invisible and rounds freely.
QRgb Premultiplied(QRgb pixel) {
  const int alpha = Alpha(pixel);
  auto weigh = [&](int channel) { return static_cast<QRgb>((channel * alpha + 127) / 255); };
  return static_cast<QRgb>(alpha) << 24 | weigh(Red(pixel)) << 16 | weigh(Green(pixel)) << 8 | weigh(Blue(pixel));
}

// Compares the pixels inside `within` (the whole picture when null) and
// outside every rectangle of `skipped`.
Difference Measure(const Picture& picture, const Picture& reference, Rect within, const std::vector<Rect>& skipped,
                   int tolerance) {
  if (within.IsNull()) within = picture.Bounds();
  Difference difference;
  long long sums[4] = {};
  long long counted = 0;
  for (int y = within.y; y <= within.Bottom(); ++y) {
    for (int x = within.x; x <= within.Right(); ++x) {
      if (std::any_of(skipped.begin(), skipped.end(), [&](const Rect& r) { return r.Contains(x, y); })) continue;
      const QRgb a = Premultiplied(picture.Pixel(x, y)), b = Premultiplied(reference.Pixel(x, y));
      const int channels[4] = {std::abs(Alpha(a) - Alpha(b)), std::abs(Red(a) - Red(b)), std::abs(Green(a) - Green(b)),
                               std::abs(Blue(a) - Blue(b))};
      int worst = 0;
      for (int c = 0; c < 4; ++c) {
        difference.largest[c] = std::max(difference.largest[c], channels[c]);
        sums[c] += channels[c];
        worst = std::max(worst, channels[c]);
      }
      ++counted;
      if (worst > tolerance && difference.beyondTolerance++ == 0) {
        difference.firstX = x;
        difference.firstY = y;
      }
    }
  }
  for (int c = 0; c < 4; ++c) difference.mean[c] = counted > 0 ? static_cast<double>(sums[c]) / counted : 0.0;
  return difference;
}

void Print(const char* name, const char* area, const Difference& d, int tolerance) {
  std::printf("%-18s %-8s largest ARGB %3d %3d %3d %3d  mean %6.3f %6.3f %6.3f %6.3f  beyond %d: %d pixels\n", name,
              area, d.largest[0], d.largest[1], d.largest[2], d.largest[3], d.mean[0], d.mean[1], d.mean[2], d.mean[3],
              tolerance, d.beyondTolerance);
}

constexpr int kTolerance = 3;
// Qt draws the references. GDI+ scales pictures (the package icon, the
// growing banner) with filters and a pixel grid of its own, and renders text
// with its own rasteriser: on Windows those areas are held to their average
// difference and the amount of ink, everything else to the tolerance.
#ifdef _WIN32
constexpr bool kScaledPicturesExact = false;
constexpr double kScaledMeanAllowed = 24.0;
constexpr double kInkShareAllowed = 0.30;
#else
constexpr bool kScaledPicturesExact = true;
constexpr double kScaledMeanAllowed = 0.0;
constexpr double kInkShareAllowed = 0.15;
#endif

// Where the frame holds a scaled picture, one pixel of filtering around it included.
std::vector<Rect> ScaledPictureAreas(const WindowModel& m) {
  std::vector<Rect> areas = {Rect(16 - 1, 52 - 1, 32 + 2, 32 + 2)};
  if (m.progressTotal > 1 && m.IsFinished() && !m.marketCheckRunning) {
    const BannerPlace banner = BannerPlaceOf(m);
    areas.push_back(Rect(banner.x - 1, banner.y - 1, banner.width + 2, banner.height + 2));
  }
  return areas;
}

// Text is drawn by the machine's font rasteriser, whose hinting may differ
// slightly between machines: the text row is compared by the amount and
// start of its ink, everything else pixel by pixel.
void ExpectLikeReference(const char* name, const Picture& picture, const Picture& reference, const WindowModel& m) {
  ASSERT_EQ(picture.Bounds(), reference.Bounds());
  const StatusLine line = StatusLineOf(m);
  const Rect textArea = line.text.empty() ? Rect() : Rect(line.x - 2, 80, 362 - (line.x - 2), 25);
  std::vector<Rect> skipped = {textArea};
  const std::vector<Rect> scaled = ScaledPictureAreas(m);
  if (!kScaledPicturesExact) skipped.insert(skipped.end(), scaled.begin(), scaled.end());
  const Difference rest = Measure(picture, reference, Rect(), skipped, kTolerance);
  Print(name, "exact", rest, kTolerance);
  EXPECT_EQ(rest.beyondTolerance, 0) << "first at " << rest.firstX << "," << rest.firstY;
  if (!kScaledPicturesExact) {
    for (const Rect& area : scaled) {
      const Difference d = Measure(picture, reference, area, {textArea}, kTolerance);
      Print(name, "scaled", d, kTolerance);
      for (double mean : d.mean) EXPECT_LE(mean, kScaledMeanAllowed);
    }
  }
  if (textArea.IsNull()) return;
  const InkSummary ink = InkIn(picture, textArea), expected = InkIn(reference, textArea);
  std::printf("%-18s text     ink %lld (reference %lld), starting at x = %d (reference %d)\n", name, ink.mass,
              expected.mass, ink.left, expected.left);
  EXPECT_GT(expected.mass, 0);
  EXPECT_NEAR(static_cast<double>(ink.mass), static_cast<double>(expected.mass), expected.mass * kInkShareAllowed);
  EXPECT_NEAR(ink.left, expected.left, 2);
}

TEST(FrameReference, KeyStatesLookAsReferenced) {
  Skin skin;
  LoadRealSkin(skin);
  // The application icon's picture: big, so it is scaled to 32 x 32. Read
  // from the source tree, as a Windows program keeps it as an icon group.
  SkinImage* icon =
      skin.Keep(LoadPictureFile(std::string(TARVAN_UI_REFERENCE_DIR) + "/../../../res/skin/app_icon.png"));
  ASSERT_NE(icon, nullptr);
  ASSERT_GT(platform::ImageWidth(icon->handle), 32);
  const bool update = std::getenv("TARVAN_UPDATE_REFERENCES") != nullptr;
  for (const State& state : kStates) {
    SCOPED_TRACE(state.name);
    WindowModel m = skin.model;
    m.packageIcon = icon;
    state.set(m);
    const Picture picture = Compose(m);
    const std::string path = std::string(TARVAN_UI_REFERENCE_DIR) + "/" + state.name + ".png";
    if (update) {
      ASSERT_TRUE(test_pictures::SavePng(path, picture));
      continue;
    }
    Picture reference;
    ASSERT_TRUE(test_pictures::LoadPng(path, reference)) << path;
    ExpectLikeReference(state.name, picture, reference, m);
  }
}

TEST(FrameReference, ComposingOffTheGuiThreadGivesTheSamePicture) {
  Skin skin;
  LoadRealSkin(skin);
  WindowModel& m = skin.model;
  m.progressTotal = 5;
  m.progressIndex = 3;
  const Picture here = Compose(m);
  Picture there;
  std::thread worker([&] { there = Compose(m); });
  worker.join();
  EXPECT_EQ(here, there);
}

}  // namespace
