// The Qt side of a CDialog. Never included outside platform/qt.
#pragma once

#include <QImage>
#include <QPoint>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialog.h"

class QEventLoop;
class QPainter;
class QSystemTrayIcon;
class QTimer;

namespace platform {

struct Icon {
  QImage picture;
};

namespace qt {
class DialogWidget;

// A message box asked for on another thread, waiting for its answer.
struct BoxRequest {
  std::u16string text;
  std::u16string caption;
  MessageBoxButtons buttons = MessageBoxButtons::Ok;
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  MessageBoxAnswer answer = MessageBoxAnswer::No;
};

// What a caller asked of one timer id; the user-interface thread makes its
// QTimer follow it.
struct TimerWish {
  bool running = false;
  unsigned milliseconds = 0;
  std::uint64_t generation = 0;  // one more for every SetTimer or KillTimer
};

}  // namespace qt

// The state behind a CDialog, shared with tasks queued for the
// user-interface thread, which may outlive the CDialog object.
struct NativeDialog {
  // User-interface thread only.
  CDialog* owner = nullptr;
  qt::DialogWidget* widget = nullptr;
  QEventLoop* loop = nullptr;
  bool modalRunning = false;
  std::map<std::uintptr_t, QTimer*> timers;
  std::map<std::uintptr_t, std::uint64_t> appliedGeneration;
  std::map<std::uint32_t, QSystemTrayIcon*> trayIcons;
  QPainter* painter = nullptr;  // while kMessagePaint is dispatched
  bool movingByHand = false;
  QPoint grabOffset;
  std::uint64_t shownFrame = 0;

  // Shared between threads, under `lock`.
  std::mutex lock;
  bool created = false;
  bool ended = false;
  int result = 0;
  Rect rect;
  std::map<std::uintptr_t, qt::TimerWish> timerWishes;
  std::vector<std::shared_ptr<qt::BoxRequest>> waitingBoxes;
  std::uint64_t pushedFrames = 0;
  // The latest frame pushed by another thread and not shown yet; a newer
  // one replaces it, so a busy user-interface thread never piles frames up.
  QImage pendingPicture;
  std::uint8_t pendingAlpha = 255;
  std::uint64_t pendingFrame = 0;
  bool pendingTaskQueued = false;
};

namespace qt {

// True while the dialog is in DoModal and its handlers may run.
inline bool ModalRunning(const NativeDialog& state) { return state.owner != nullptr && state.modalRunning; }

// Shows `picture` as frame number `sequence` unless a later one is already
// shown. User-interface thread.
void ShowFrame(NativeDialog& state, const QImage& picture, std::uint8_t constantAlpha, std::uint64_t sequence);

// Hands `picture` to the dialog's window from any thread, in push order;
// of frames pushed faster than the user-interface thread shows them, only
// the latest is shown.
void PushPicture(const CDialog& dialog, const QImage& picture, std::uint8_t constantAlpha);

}  // namespace qt
}  // namespace platform
