// The one Qt application object of the process, made on first use by the
// window or by a message box, whichever comes first.
#pragma once

class QApplication;

namespace platform::qt {

// Without any display the program still runs: Qt draws off-screen, nothing
// can be seen, and message boxes go to standard error and take their default
// answer, since nobody could give another. That is so when the environment
// names no display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), decided
// before Qt starts, and when the display it names cannot be reached, known
// once the application object exists (Qt then fell back to off-screen).
bool IsHeadless();

// Makes the application object with Chinese standard buttons (是/否/确定),
// once; later calls return the same object.
QApplication* EnsureApplication();

}  // namespace platform::qt
