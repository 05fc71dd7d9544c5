// The drawing library's start and shut-down for the process (GDI+ on
// Windows). Frames and pictures are drawn only between the two.
#pragma once

#include <cstdint>

namespace platform {

// False when drawing is not available; `token` is for StopGraphics.
bool StartGraphics(std::uintptr_t& token);
// Only once no thread can draw any more. The program itself never stops
// drawing: its queue's threads outlive the window until the process ends.
void StopGraphics(std::uintptr_t token);

}  // namespace platform
