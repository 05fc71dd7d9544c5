// The notification-area icon of a dialog.
#pragma once

#include <cstdint>

namespace platform {

class CDialog;
struct Icon;

enum TrayIconFlags : std::uint32_t {
  kTrayMessage = 0x1,  // callbackMessage is valid
  kTrayIcon = 0x2,     // icon is valid
};

enum class TrayAction { Add, Delete };

// One icon in the notification area. A click on it reaches `window` as
// `callbackMessage` with wParam = id and lParam = the mouse message
// (kMessageLButtonDown for a left click).
struct TrayIconData {
  CDialog* window = nullptr;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t callbackMessage = 0;
  Icon* icon = nullptr;
  char16_t tip[64] = {};
};

// Adds or deletes the icon named by (window, id). User-interface thread.
// Deleting one that is not there does nothing and reports false.
bool NotifyTrayIcon(TrayAction action, const TrayIconData& data);

// Whether the desktop shows notification-area icons at all (GNOME, for one,
// does not without an extension): an icon added there could never be
// clicked. User-interface thread, once the user interface has started.
bool IsTrayAvailable();

}  // namespace platform
