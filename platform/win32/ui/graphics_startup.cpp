// GDI+ start and shut-down, through the flat interface of gdiplus.dll.
#include <windows.h>

#include <gdiplus.h>

#include "platform/graphics_startup.h"

namespace platform {

bool StartGraphics(std::uintptr_t& token) {
  // Version 1, no debug callback, GDI+'s own background thread, external
  // codecs allowed, no output block.
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR started = 0;
  if (Gdiplus::GdiplusStartup(&started, &input, nullptr) != Gdiplus::Ok) return false;
  token = static_cast<std::uintptr_t>(started);
  return true;
}

void StopGraphics(std::uintptr_t token) { Gdiplus::GdiplusShutdown(static_cast<ULONG_PTR>(token)); }

}  // namespace platform
