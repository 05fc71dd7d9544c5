// The Win32 side of a CDialog, its icons and the user-interface thread.
// Never included outside platform/win32/ui.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace platform {

struct Icon {
  HICON handle = nullptr;
};

namespace win32 {

// Posted to a dialog's window when other threads queued work for it. In the
// application's own range, so it never collides with a message of the map
// (those stay below WM_APP).
constexpr UINT kMessageRunTasks = WM_APP + 0x0100;

// The thread that started the user interface (0 before).
bool OnUserInterfaceThread();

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

// What callers last asked of one timer id; the user-interface thread makes
// the window's timer follow it.
struct TimerWish {
  bool running = false;
  unsigned milliseconds = 0;
  std::uint64_t generation = 0;  // one more for every SetTimer or KillTimer
};

// The box buttons and the answer in Win32 terms.
UINT BoxStyle(MessageBoxButtons buttons);
MessageBoxAnswer BoxAnswer(int pressed, MessageBoxButtons buttons);

}  // namespace win32

// The state behind a CDialog, shared with work queued for the
// user-interface thread.
struct NativeDialog {
  // Read from any thread (window rectangle, posting); written by the
  // user-interface thread while the window is made and destroyed.
  std::atomic<HWND> window{nullptr};

  // User-interface thread only.
  CDialog* owner = nullptr;
  bool modalRunning = false;
  HDC paintContext = nullptr;  // while kMessagePaint is dispatched
  CursorShape cursor = CursorShape::Arrow;
  std::map<std::uintptr_t, std::uint64_t> appliedGeneration;
  std::set<std::uint32_t> trayIcons;
  std::uint64_t shownFrame = 0;

  // Shared between threads, under `lock`.
  std::mutex lock;
  bool created = false;
  bool ended = false;
  int result = 0;
  std::map<std::uintptr_t, win32::TimerWish> timerWishes;
  std::vector<std::shared_ptr<win32::BoxRequest>> waitingBoxes;
  std::deque<std::function<void()>> tasks;
  std::uint64_t pushedFrames = 0;
  // The latest frame pushed by another thread and not shown yet; a newer
  // one replaces it, so a busy user-interface thread never piles frames up.
  std::vector<std::uint32_t> pendingPixels;
  int pendingWidth = 0;
  int pendingHeight = 0;
  std::uint8_t pendingAlpha = 255;
  std::uint64_t pendingFrame = 0;
  bool pendingTaskQueued = false;
};

namespace win32 {

inline bool ModalRunning(const NativeDialog& state) { return state.owner != nullptr && state.modalRunning; }

// Queues `task` for the user-interface thread and wakes the dialog's window;
// false when the window has gone (the task is dropped).
bool PostToDialog(const std::shared_ptr<NativeDialog>& state, std::function<void()> task);

// Removes the dialog's notification-area icons (at its end).
void RemoveTrayIcons(NativeDialog& state);

}  // namespace win32
}  // namespace platform
