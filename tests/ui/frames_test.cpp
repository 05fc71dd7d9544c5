// Composed frames: exact geometry over a skin of solid colours, and the real
// skin's frames of the key states against committed reference pictures.
// TARVAN_UPDATE_REFERENCES=1 rewrites the references instead of comparing.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/qt_frame.h"
#include "platform/qt/qt_image.h"
#include "ui/frame_composer.h"
#include "ui/skin_image.h"
#include "ui/skin_resources.h"

inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

#ifndef TARVAN_UI_REFERENCE_DIR
#error "the build names the folder of the reference pictures"
#endif

namespace {

// ---------------------------------------------------------------------------
// Skins

SkinImage* Solid(int width, int height, QRgb colour) {
  auto* image = new SkinImage;
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  picture.fill(colour);
  image->handle = new platform::Image{picture};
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

QImage Compose(const WindowModel& model) {
  std::unique_ptr<platform::Frame> frame = MakeWindowFrame(model);
  ComposeFrame(model, *frame);
  return platform::FramePicture(*frame).copy();
}

// The bounding rectangle of the pixels of exactly that colour (empty if none).
QRect Extent(const QImage& picture, QRgb colour, QRect within = {}) {
  if (within.isNull()) within = picture.rect();
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  for (int y = within.top(); y <= within.bottom(); ++y) {
    for (int x = within.left(); x <= within.right(); ++x) {
      if (picture.pixel(x, y) != colour) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// ---------------------------------------------------------------------------
// Geometry over a solid skin

TEST(FrameGeometry, NewFrameIsTransparentAndTheBackgroundsSize) {
  Skin skin;
  MakeSolidSkin(skin);
  std::unique_ptr<platform::Frame> frame = MakeWindowFrame(skin.model);
  const QImage& picture = platform::FramePicture(*frame);
  ASSERT_EQ(picture.size(), QSize(402, 105));
  EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(Extent(picture, 0), picture.rect());  // every pixel 0: transparent
}

TEST(FrameGeometry, NothingButIconsAndButtonsBeforeAnyPackage) {
  Skin skin;
  MakeSolidSkin(skin);
  const QImage picture = Compose(skin.model);
  EXPECT_EQ(Extent(picture, kHide), QRect(340, 23, 24, 34));  // the close face covers its right part
  EXPECT_EQ(Extent(picture, kClose), QRect(364, 23, 38, 34));  // clipped at x = 402
  EXPECT_EQ(picture.pixel(370, 55), kIdle) << "the status is drawn over the close button's foot";
  EXPECT_EQ(Extent(picture, kUnknown), QRect(16, 52, 32, 32));
  EXPECT_EQ(Extent(picture, kIdle), QRect(364, 52, 32, 32));
  EXPECT_TRUE(Extent(picture, kInkOverBlack).isNull());
  for (QRgb dot : kDots) EXPECT_TRUE(Extent(picture, dot).isNull());
  EXPECT_TRUE(Extent(picture, kBanner).isNull());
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
  QImage picture = Compose(m);
  EXPECT_EQ(Extent(picture, kDots[4]), QRect(56 + 32 * 3, 63, 11, 12));
  EXPECT_EQ(Extent(picture, kDots[3]), QRect(56 + 32 * 2, 63, 11, 12));
  EXPECT_EQ(Extent(picture, kDots[0]), QRect(56, 63, 32 * 9 + 11, 12));
  EXPECT_EQ(Extent(picture, kHideHover), QRect(340, 23, 24, 34));
  EXPECT_EQ(Extent(picture, kCloseHover), QRect(364, 23, 38, 34));
  EXPECT_EQ(Extent(picture, kBusy), QRect(364, 52, 32, 32));
  // The text "正在安装……" starts at x = 180 on the text row.
  auto inkIn = [](const QImage& p, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) count += qRed(p.pixel(x, y)) > 0 && qBlue(p.pixel(x, y)) == 0;
    return count;
  };
  EXPECT_GT(inkIn(picture, QRect(180, 84, 80, 16)), 40);
  EXPECT_EQ(inkIn(picture, QRect(0, 78, 179, 27)), 0);

  // Finished: no text, unless the market check is still running.
  m.progressIndex = 1;
  picture = Compose(m);
  EXPECT_EQ(inkIn(picture, QRect(0, 78, 402, 27)), 0);
  m.marketCheckRunning = true;
  picture = Compose(m);
  EXPECT_GT(inkIn(picture, QRect(180, 84, 80, 16)), 40);
}

TEST(FrameGeometry, BarFillGrowsWithTheIndex) {
  Skin skin;
  MakeSolidSkin(skin);
  WindowModel& m = skin.model;
  m.progressTotal = 5;
  const QRect bar(60, 60, 297, 17);
  const struct {
    int index;
    int fill;
  } steps[] = {{0, 0}, {1, 59}, {2, 118}, {4, 237}, {5, 297}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.index);
    m.progressIndex = step.index;
    const QImage picture = Compose(m);
    const QRect fill = Extent(picture, kInkOverBlack, bar);
    if (step.fill == 0) {
      EXPECT_TRUE(fill.isNull());
    } else {
      EXPECT_EQ(fill, QRect(60, 60, step.fill, 17));
    }
    // The outline: one pixel wide, from (58, 58) to (358, 78), corners not blended twice.
    EXPECT_EQ(Extent(picture, kInkOverBlack, QRect(58, 58, 1, 21)), QRect(58, 58, 1, 21));
    EXPECT_EQ(Extent(picture, kInkOverBlack, QRect(358, 50, 10, 35)), QRect(358, 58, 1, 21));
    EXPECT_EQ(Extent(picture, kInkOverBlack, QRect(40, 58, 330, 1)), QRect(58, 58, 301, 1));
    EXPECT_EQ(Extent(picture, kInkOverBlack, QRect(40, 78, 330, 1)), QRect(58, 78, 301, 1));
    EXPECT_EQ(picture.pixel(59, 59), kBackground);
    EXPECT_EQ(picture.pixel(57, 57), kBackground);
    EXPECT_TRUE(Extent(picture, kDots[0]).isNull()) << "the bar view draws no dots";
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
    QRect place;
  } zooms[] = {{5, QRect(196, 63, 9, 2)}, {50, QRect(154, 53, 94, 22)}, {100, QRect(107, 42, 188, 44)}};
  for (const auto& step : zooms) {
    SCOPED_TRACE(step.zoom);
    m.bannerZoom = step.zoom;
    const BannerPlace place = BannerPlaceOf(m);
    EXPECT_EQ(QRect(place.x, place.y, place.width, place.height), step.place);
    const QImage picture = Compose(m);
    EXPECT_EQ(Extent(picture, kBanner), step.place);
    EXPECT_EQ(Extent(picture, kFailed), QRect(364, 52, 32, 32));
  }
  // While the market check runs there is no banner.
  m.marketCheckRunning = true;
  EXPECT_TRUE(Extent(Compose(m), kBanner).isNull());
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
  const QImage picture = Compose(m);
  ASSERT_EQ(picture.size(), QSize(402, 105));
  EXPECT_EQ(qAlpha(picture.pixel(200, 10)), 0);
  EXPECT_EQ(qAlpha(picture.pixel(30, 60)), 0);
  EXPECT_EQ(Extent(picture, kHide), QRect(340, 23, 24, 34));
  EXPECT_EQ(Extent(picture, kClose), QRect(364, 23, 38, 34));
  EXPECT_NE(qAlpha(picture.pixel(100, 68)), 0) << "the bar is still drawn";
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
int InkOf(QRgb pixel) { return std::max(0, (qRed(pixel) + qGreen(pixel)) / 2 - qBlue(pixel)); }

struct InkSummary {
  long long mass = 0;
  int left = -1;
};

InkSummary InkIn(const QImage& picture, QRect area) {
  InkSummary ink;
  for (int x = area.left(); x <= area.right(); ++x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const int amount = InkOf(picture.pixel(x, y));
      ink.mass += amount;
      if (amount > 40 && ink.left < 0) ink.left = x;
    }
  }
  return ink;
}

// Text is drawn by the machine's font rasteriser, whose hinting may differ
// slightly between machines: the text row is compared by the amount and
// start of its ink, everything else pixel by pixel.
void ExpectLikeReference(const QImage& picture, const QImage& reference, const StatusLine& line) {
  ASSERT_EQ(picture.size(), reference.size());
  const QRect textArea = line.text.empty() ? QRect() : QRect(line.x - 2, 80, 362 - (line.x - 2), 25);
  int differing = 0;
  QPoint first;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (textArea.contains(x, y)) continue;
      const QRgb a = picture.pixel(x, y), b = reference.pixel(x, y);
      const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
      if (diff > 3 && differing++ == 0) first = QPoint(x, y);
    }
  }
  EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y();
  if (textArea.isNull()) return;
  const InkSummary ink = InkIn(picture, textArea), expected = InkIn(reference, textArea);
  EXPECT_GT(expected.mass, 0);
  EXPECT_NEAR(static_cast<double>(ink.mass), static_cast<double>(expected.mass), expected.mass * 0.15);
  EXPECT_NEAR(ink.left, expected.left, 2);
}

TEST(FrameReference, KeyStatesLookAsReferenced) {
  Skin skin;
  LoadRealSkin(skin);
  SkinImage* icon = skin.Keep(LoadSkinImage(128));  // a big picture, scaled to 32 x 32
  const bool update = std::getenv("TARVAN_UPDATE_REFERENCES") != nullptr;
  for (const State& state : kStates) {
    SCOPED_TRACE(state.name);
    WindowModel m = skin.model;
    m.packageIcon = icon;
    state.set(m);
    const QImage picture = Compose(m);
    const std::string path = std::string(TARVAN_UI_REFERENCE_DIR) + "/" + state.name + ".png";
    if (update) {
      ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
      continue;
    }
    QImage reference;
    ASSERT_TRUE(reference.load(QString::fromStdString(path))) << path;
    ExpectLikeReference(picture, reference.convertToFormat(QImage::Format_ARGB32_Premultiplied), StatusLineOf(m));
  }
}

TEST(FrameReference, ComposingOffTheGuiThreadGivesTheSamePicture) {
  Skin skin;
  LoadRealSkin(skin);
  WindowModel& m = skin.model;
  m.progressTotal = 5;
  m.progressIndex = 3;
  const QImage here = Compose(m);
  QImage there;
  std::thread worker([&] { there = Compose(m); });
  worker.join();
  EXPECT_EQ(here, there);
}

}  // namespace
