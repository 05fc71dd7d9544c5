// Time of one Redraw of the real window (compose the whole frame and push it
// to the window) in the single-package and progress-bar views, and of a
// Redraw followed by the window painting the frame. Runs the window modally
// on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Medians
// are printed with the other aggregates of nine repetitions.
#include <benchmark/benchmark.h>

#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "control/install_queue.h"
#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/qt/dialog_widget.h"
#include "ui/package_icon.h"
#include "ui/skin_image.h"
#include "ui/skin_resources.h"
#include "ui/tarvan_dlg.h"

namespace {

CTarvanDlg* window = nullptr;
SkinImage* packageIcon = nullptr;

void SingleView() {
  window->OnQueueEvent(EVT_ITEM_START, 0, 1, u"a.apk", 0, packageIcon);
  for (int tick = 0; tick < 6; ++tick) window->SendDialogMessage(platform::kMessageTimer, TIMER_DOTS);
}

void ProgressView() { window->OnQueueEvent(EVT_ITEM_START, 2, 5, u"c.apk", 0, packageIcon); }

void BM_Redraw(benchmark::State& state, void (*view)()) {
  view();
  for (auto _ : state) window->Redraw();
}

void BM_RedrawAndPaint(benchmark::State& state, void (*view)()) {
  view();
  QWidget* widget = window->native()->widget;
  for (auto _ : state) {
    window->Redraw();
    widget->repaint();
  }
}

BENCHMARK_CAPTURE(BM_Redraw, single_package, SingleView)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Redraw, progress_bar, ProgressView)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_RedrawAndPaint, single_package, SingleView)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_RedrawAndPaint, progress_bar, ProgressView)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  platform::StartUserInterface();
  SkinImage* big = LoadSkinImage(IDR_MAINFRAME);
  packageIcon = big != nullptr ? big->Thumbnail(32, 32) : nullptr;
  delete big;
  CTarvanDlg dialog;
  window = &dialog;
  QTimer::singleShot(0, [&] {
    benchmark::RunSpecifiedBenchmarks();
    dialog.EndDialog(0);
  });
  dialog.DoModal();
  benchmark::Shutdown();
  delete packageIcon;
  return 0;
}
