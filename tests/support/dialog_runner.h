// Running dialogs from a test on either windowing system (Qt's offscreen
// platform, or Win32 under Wine): the modal run, bounded waits that keep the
// user-interface thread's messages going, what a user does to the window
// (keys, the pointer, the tray icon, the window's close, a message box's
// buttons), and a look at what the platform layer did with it (timers,
// frames, tray icons, cursor, placement). dialog_runner_qt.cpp and
// dialog_runner_win32.cpp fill it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/dialog.h"

namespace tests_support {

// The test program's own scratch folder, made before the first test and
// removed after the last; the program's temporary folder points at it.
const std::string& ProgramScratchFolder();

// Runs `dialog` modally; `body` runs inside its message loop. The dialog is
// ended with `fallbackResult` after `body` unless it ended itself. Returns
// DoModal's result.
int RunModal(platform::CDialog& dialog, const std::function<void()>& body, int fallbackResult = 99);

// Handles the user-interface thread's messages for `milliseconds`.
void Pump(int milliseconds);
// Handles messages until `done` holds or `milliseconds` have passed; its last answer.
bool WaitUntil(const std::function<bool()>& done, int milliseconds);

// --- What a user does (user-interface thread; each takes effect at once) ---
enum class Key { Return, KeypadEnter, Escape, Other };
void PressKey(const platform::CDialog& dialog, Key key);
// Pointer positions in the window's client coordinates.
void PressLeftButton(const platform::CDialog& dialog, int x, int y);
void ReleaseLeftButton(const platform::CDialog& dialog, int x, int y);
void MovePointer(const platform::CDialog& dialog, int x, int y);
enum class TrayClick { Left, Right, Double };
// A click on the dialog's (first) notification-area icon.
void ClickTrayIcon(const platform::CDialog& dialog, TrayClick click);
// The window's own close (its system menu, Alt+F4, the window manager).
void CloseWindow(const platform::CDialog& dialog);
// A click on the minimised window's task-bar button.
void RestoreFromTaskBar(const platform::CDialog& dialog);

// Answers the next message box that opens within `milliseconds` by pressing
// `press`; the text and caption it showed go to the out-parameters.
// `whileOpen` runs first, inside the box's own loop (a box's loop runs above
// whoever waits for it, so checks made while it is open must be made here).
void AnswerNextBox(platform::MessageBoxAnswer press, std::u16string* text = nullptr, std::u16string* caption = nullptr,
                   std::function<void()> whileOpen = nullptr, int milliseconds = 5000);
// A message box is open on the user-interface thread.
bool BoxOpen();
// The open message box is owned by `dialog`'s window.
bool OpenBoxOwnedBy(const platform::CDialog& dialog);

// --- What the platform layer did ------------------------------------------
bool TimerRunning(const platform::CDialog& dialog, std::uintptr_t id, int* interval = nullptr);
std::uint64_t FramesPushed(const platform::CDialog& dialog);
int TrayIconCount(const platform::CDialog& dialog);
// The last left-button press began a move of the window as a press on a
// caption does; and such a move still follows the pointer.
bool CaptionMoveStarted(const platform::CDialog& dialog);
bool CaptionMoveRunning(const platform::CDialog& dialog);
// EndDialog has been called.
bool Ended(const platform::CDialog& dialog);
// Shown without a frame and kept above other windows.
bool FramelessAndTopmost(const platform::CDialog& dialog);
platform::CursorShape CursorShapeOf(const platform::CDialog& dialog);
// The picture the window shows now: its size, one pixel (ARGB,
// premultiplied) and the constant alpha it is shown with.
platform::Size ShownPictureSize(const platform::CDialog& dialog);
std::uint32_t ShownPixel(const platform::CDialog& dialog, int x, int y);
int ShownConstantAlpha(const platform::CDialog& dialog);

}  // namespace tests_support
