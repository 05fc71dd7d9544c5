// The notification-area icon over Shell_NotifyIconW.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <iterator>

#include "platform/dialog.h"
#include "platform/tray_icon.h"
#include "platform/win32/ui/native_dialog.h"

namespace platform {

namespace win32 {

namespace {

NOTIFYICONDATAW Describe(HWND window, std::uint32_t id) {
  NOTIFYICONDATAW data = {};
  // The first version's layout: every system since understands it, and its
  // callback carries the mouse message in lParam as the dialog expects.
  data.cbSize = NOTIFYICONDATAW_V1_SIZE;
  data.hWnd = window;
  data.uID = id;
  return data;
}

}  // namespace

void RemoveTrayIcons(NativeDialog& state) {
  const HWND window = state.window.load();
  for (const auto& [id, message] : state.trayIcons) {
    NOTIFYICONDATAW data = Describe(window, id);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  state.trayIcons.clear();
}

}  // namespace win32

// The notification area is part of the Windows shell; without Explorer the
// icon cannot be added, which the caller learns from NotifyTrayIcon.
bool IsTrayAvailable() { return true; }

bool NotifyTrayIcon(TrayAction action, const TrayIconData& data) {
  if (data.window == nullptr) return false;
  NativeDialog& state = *data.window->native();
  const HWND window = state.window.load();
  if (window == nullptr) return false;
  NOTIFYICONDATAW notify = win32::Describe(window, data.id);
  if (action == TrayAction::Delete) {
    if (state.trayIcons.erase(data.id) == 0) return false;
    return Shell_NotifyIconW(NIM_DELETE, &notify) != FALSE;
  }
  if (state.trayIcons.count(data.id) != 0) return false;
  notify.uFlags = NIF_TIP;
  if ((data.flags & kTrayMessage) != 0) {
    notify.uFlags |= NIF_MESSAGE;
    notify.uCallbackMessage = data.callbackMessage;
  }
  if ((data.flags & kTrayIcon) != 0 && data.icon != nullptr) {
    notify.uFlags |= NIF_ICON;
    notify.hIcon = data.icon->handle;
  }
  // The version-1 tip holds 64 units, terminator included, as ours does.
  std::copy(std::begin(data.tip), std::end(data.tip), notify.szTip);
  notify.szTip[63] = L'\0';
  if (Shell_NotifyIconW(NIM_ADD, &notify) == FALSE) return false;
  state.trayIcons[data.id] = (data.flags & kTrayMessage) != 0 ? data.callbackMessage : 0;
  return true;
}

}  // namespace platform
