// Time of one composed frame in the window's two views and of reading one
// package's icon. Run: build/tests/benchmarks/benchmark_ui (Qt's offscreen
// platform unless QT_QPA_PLATFORM says otherwise). Medians are printed with
// the other aggregates of ten repetitions.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <minizip/zip.h>
#include <string>
#include <vector>

#include "platform/qt/qt_frame.h"
#include "platform/text.h"
#include "ui/frame_composer.h"
#include "ui/package_icon.h"
#include "ui/skin_image.h"
#include "ui/skin_resources.h"

namespace {

// A WindowModel filled with the skin's real images, shared by the compose benchmarks. Each
// benchmark copies the model and sets only the fields its view needs.
struct RealSkin {
  WindowModel model;
  SkinImage* icon = nullptr;

  RealSkin() {
    WindowModel& m = model;
    // Must come first: the lines below copy image pointers that LoadSkinImages fills in.
    LoadSkinImages(m);
    // A package icon as the queue keeps it: already 32 x 32.
    SkinImage* big = LoadSkinImage(128);
    // Only the 32 x 32 thumbnail is kept; the full-size source is freed right after.
    icon = big->Thumbnail(32, 32);
    delete big;
    m.packageIcon = icon;
    m.statusIcon = m.imgDeviceBusy;
    for (SkinImage*& slot : m.dotSlots) slot = m.imgDot[0];
    m.hideButtonFace = m.imgHideButton;
    m.closeButtonFace = m.imgCloseButton;
  }
};

// Built on first call from inside a benchmark, so after main has created the QGuiApplication.
RealSkin& Skin() {
  static RealSkin skin;  // lives as long as the process, like the window's
  return skin;
}

// Each call makes a new frame from the model and composes into it, so frame creation is part of
// the timed work. DoNotOptimize on the picture's bits keeps the result from being discarded.
void ComposeOnce(const WindowModel& model) {
  std::unique_ptr<platform::Frame> frame = MakeWindowFrame(model);
  ComposeFrame(model, *frame);
  benchmark::DoNotOptimize(platform::FramePicture(*frame).constBits());
}

void BM_ComposeSinglePackage(benchmark::State& state) {
  WindowModel model = Skin().model;
  model.progressTotal = 1;
  // An index into imgDot for each of the ten dot slots: slots 2 to 5 get faces 1 to 4, and all
  // others get face 0.
  const int faces[10] = {0, 0, 1, 2, 3, 4, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) model.dotSlots[i] = model.imgDot[faces[i]];
  for (auto _ : state) ComposeOnce(model);
}
BENCHMARK(BM_ComposeSinglePackage)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ComposeProgressBar(benchmark::State& state) {
  WindowModel model = Skin().model;
  // The third of five packages.
  model.progressTotal = 5;
  model.progressIndex = 2;
  for (auto _ : state) ComposeOnce(model);
}
BENCHMARK(BM_ComposeProgressBar)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ComposeCompletionWithBanner(benchmark::State& state) {
  WindowModel model = Skin().model;
  // Index equal to total with all five succeeded; bannerZoom is set so the banner is drawn too.
  model.progressTotal = model.progressIndex = 5;
  model.successCount = 5;
  model.bannerZoom = 50;
  model.statusIcon = model.imgAllSucceeded;
  for (auto _ : state) ComposeOnce(model);
}
BENCHMARK(BM_ComposeCompletionWithBanner)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// A typical package: a manifest, a few hundred resources and classes, and a
// 72 x 72 launcher icon with real detail.
std::string scratchFolder;  // removed when the run ends

// Creates a temporary folder, kept in scratchFolder for main to remove, and writes a zip there.
// Every entry is deflated: a 4096-byte manifest, 300 layout files, the PNG icon, a 1 MiB
// classes.dex and resources.arsc.
std::string MakeTypicalPackage() {
  char pattern[] = "/tmp/tarvan-bench-XXXXXX";
  scratchFolder = mkdtemp(pattern);
  const std::string path = scratchFolder + "/typical.apk";
  QImage icon(72, 72, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  {
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 72);
    gradient.setColorAt(0, QColor(120, 200, 80));
    gradient.setColorAt(1, QColor(30, 120, 50));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 64, 64), 14, 14);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(36, 36), 18, 18);
  }
  QByteArray png;
  QBuffer buffer(&png);
  // The icon is encoded as PNG into memory, then stored as a zip entry.
  buffer.open(QIODevice::WriteOnly);
  icon.save(&buffer, "PNG");

  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  auto add = [&](const std::string& name, const std::string& data) {
    zipOpenNewFileInZip64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 0);
    zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zip);
  };
  add("AndroidManifest.xml", std::string(4096, 'm'));
  std::string filler;
  for (int i = 0; i < 300; ++i) {
    // Sizes run from 2000 to 4093 bytes (2000 + 7 x 299), with letters cycling through a to z.
    filler.assign(2000 + i * 7, static_cast<char>('a' + i % 26));
    add("res/layout/view_" + std::to_string(i) + ".xml", filler);
  }
  add("res/drawable/icon.png", png.toStdString());
  add("classes.dex", std::string(1 << 20, 'd'));
  add("resources.arsc", std::string(200000, 'r'));
  zipClose(zip, nullptr);
  return path;
}

void BM_LoadPackageIcon(benchmark::State& state) {
  // Static, so the package is built once on the first call and reused by every repetition.
  static const std::string path = MakeTypicalPackage();
  const std::u16string path16 = platform::FromUtf8(path);
  for (auto _ : state) {
    // Each iteration reads the icon and frees it; a null result stops the benchmark with an error.
    SkinImage* icon = LoadPackageIcon(path16);
    if (icon == nullptr) {
      state.SkipWithError("the package's icon was not read");
      break;
    }
    delete icon;
  }
}
BENCHMARK(BM_LoadPackageIcon)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // An overwrite flag of 0 keeps any platform the user already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt sees only the program name, which leaves the benchmark flags for benchmark::Initialize.
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Empty when the icon benchmark never ran, for example when a filter left it out.
  if (!scratchFolder.empty()) std::filesystem::remove_all(scratchFolder);
  return 0;
}
