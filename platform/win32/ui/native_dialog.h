// The Win32 side of a CDialog, its icons and the user-interface thread.
// Never included outside platform/win32/ui (and the tests' dialog runner).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_core.h"

namespace platform {

struct Icon {
  HICON handle = nullptr;
};

// A frame's pixels (premultiplied, top-down), copied: the frame dies with
// its caller.
struct FrameSnapshot {
  std::vector<std::uint32_t> pixels;
  int width = 0;
  int height = 0;
};

namespace win32 {

// Posted to a dialog's window when other threads queued work for it. In the
// application's own range, so it never collides with a message of the map
// (those stay below WM_APP).
constexpr UINT kMessageRunTasks = WM_APP + 0x0100;

// The thread that started the user interface (0 before).
bool OnUserInterfaceThread();

// The box buttons and the answer in Win32 terms.
UINT BoxStyle(MessageBoxButtons buttons);
MessageBoxAnswer BoxAnswer(int pressed, MessageBoxButtons buttons);

// What a modal loop does with one message it took for a dialog's thread:
// keys for the dialog `window` go to the dialog's pre-translation and
// dispatch, as in any modal loop; the rest is dispatched.
void DispatchForDialog(CDialog& dialog, HWND window, MSG& message);

}  // namespace win32

// The state behind a CDialog: the shared bookkeeping and the Win32 window,
// shared with work queued for the user-interface thread.
struct NativeDialog : DialogCore {
  bool OnUserInterfaceThread() const override;
  bool Post(std::function<void()> task) override;
  void ApplyNativeTimer(std::uintptr_t id, bool running, unsigned milliseconds) override;
  MessageBoxAnswer RunNativeBox(std::u16string_view caption, std::u16string_view text,
                                MessageBoxButtons buttons) override;
  std::shared_ptr<FrameSnapshot> Snapshot(const Frame& frame) override;
  void ShowSnapshot(const std::shared_ptr<FrameSnapshot>& picture, std::uint8_t constantAlpha) override;
  void WakeModalLoop() override;

  // Runs the tasks other threads queued. User-interface thread.
  void RunTasks();

  // Read from any thread (window rectangle, posting); written by the
  // user-interface thread while the window is made and destroyed.
  std::atomic<HWND> window{nullptr};

  // User-interface thread only.
  HDC paintContext = nullptr;  // while kMessagePaint is dispatched
  CursorShape cursor = CursorShape::Arrow;
  // The notification-area icons by id, with their callback message.
  std::map<std::uint32_t, unsigned> trayIcons;
  // The native timers as last applied: id and period.
  std::map<std::uintptr_t, unsigned> nativeTimers;
  // The picture the layered window shows, and its constant alpha.
  std::shared_ptr<FrameSnapshot> shownPicture;
  std::uint8_t shownAlpha = 255;

  // Under `lock`: work queued for the user-interface thread.
  std::deque<std::function<void()>> tasks;
};

namespace win32 {

// Removes the dialog's notification-area icons (at its end).
void RemoveTrayIcons(NativeDialog& state);

}  // namespace win32
}  // namespace platform
