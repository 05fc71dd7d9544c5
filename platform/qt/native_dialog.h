// The Qt side of a CDialog. Never included outside platform/qt (and the
// tests' dialog runner).
#pragma once

#include <QImage>
#include <QPoint>
#include <cstdint>
#include <map>

#include "platform/dialog.h"
#include "platform/dialog_core.h"
#include "platform/geometry.h"

class QEventLoop;
class QPainter;
class QSystemTrayIcon;
class QTimer;

namespace platform {

struct Icon {
  QImage picture;
};

// A frame's picture, shared with the frame (Qt copies on write).
struct FrameSnapshot {
  QImage picture;
};

namespace qt {
class DialogWidget;
}  // namespace qt

// The state behind a CDialog: the shared bookkeeping and Qt's window,
// shared with tasks queued for the user-interface thread, which may outlive
// the CDialog object.
struct NativeDialog : DialogCore {
  bool OnUserInterfaceThread() const override;
  bool Post(std::function<void()> task) override;
  bool PostNested(std::function<void()> task) override;
  void ApplyNativeTimer(std::uintptr_t id, bool running, unsigned milliseconds) override;
  MessageBoxAnswer RunNativeBox(std::u16string_view caption, std::u16string_view text,
                                MessageBoxButtons buttons) override;
  std::shared_ptr<FrameSnapshot> Snapshot(const Frame& frame) override;
  void ShowSnapshot(const std::shared_ptr<FrameSnapshot>& picture, std::uint8_t constantAlpha) override;
  void WakeModalLoop() override;

  // User-interface thread only.
  qt::DialogWidget* widget = nullptr;
  QEventLoop* loop = nullptr;
  std::map<std::uintptr_t, QTimer*> timers;
  std::map<std::uint32_t, QSystemTrayIcon*> trayIcons;
  QPainter* painter = nullptr;  // while kMessagePaint is dispatched
  bool movingByHand = false;
  QPoint grabOffset;

  // Under `lock`: where the window is, for GetWindowRect from any thread.
  Rect rect;
};

}  // namespace platform
