// Running dialogs under Qt's offscreen platform from a test: the modal run,
// bounded waits that keep the event loop going, and a look at what the
// platform layer did with the window (timers, frames, tray icons).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dialog.h"

namespace tests_support {

// The test program's own scratch folder, made before the first test and
// removed after the last; TMPDIR points at it.
const std::string& ProgramScratchFolder();

// Runs `dialog` modally; `body` runs inside its message loop. The dialog is
// ended with `fallbackResult` after `body` unless it ended itself. Returns
// DoModal's result.
int RunModal(platform::CDialog& dialog, const std::function<void()>& body, int fallbackResult = 99);

// Handles events for `milliseconds`.
void Pump(int milliseconds);
// Handles events until `done` holds or `milliseconds` have passed; its last answer.
bool WaitUntil(const std::function<bool()>& done, int milliseconds);

QWidget* WidgetOf(const platform::CDialog& dialog);
bool TimerRunning(const platform::CDialog& dialog, std::uintptr_t id, int* interval = nullptr);
std::uint64_t FramesPushed(const platform::CDialog& dialog);
int TrayIconCount(const platform::CDialog& dialog);
// Acts as a click of `reason` (a QSystemTrayIcon::ActivationReason) on the tray icon.
void ClickTrayIcon(const platform::CDialog& dialog, int reason);
bool MovingByHand(const platform::CDialog& dialog);
// EndDialog has been called.
bool Ended(const platform::CDialog& dialog);

// Answers the next message box that opens within `milliseconds` by pressing
// the button with standard id `button` (QMessageBox::StandardButton); the
// text and caption it showed go to the out-parameters. `whileOpen` runs
// first, inside the box's own event loop (a box's loop runs above whoever
// waits for it, so checks made while it is open must be made here).
void AnswerNextBox(int button, std::u16string* text = nullptr, std::u16string* caption = nullptr,
                   std::function<void()> whileOpen = nullptr, int milliseconds = 5000);

}  // namespace tests_support
