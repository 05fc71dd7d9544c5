// Screen metrics, application icons and the full-window-drag setting.
#pragma once

#include <cstdint>

#include "platform/geometry.h"

namespace platform {

// An application icon at the system's large-icon size. Icons live as long as
// the process.
struct Icon;
// The icon group with that id among the program's resources; null when missing.
Icon* LoadIconResource(std::uint16_t groupId);
void DestroyIcon(Icon* icon);

// Screen and icon metrics, in pixels. User-interface thread.
Size ScreenSize();
Size IconSize();

// Windows shows a window's contents while it is dragged only when a
// system-wide setting says so, and the program turns it on. Other systems
// decide this in their window manager: there the call does nothing.
void EnableFullWindowDrag();

}  // namespace platform
