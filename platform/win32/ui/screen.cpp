// Screen metrics, application icons and the full-window-drag setting.
#include <windows.h>

#include <new>

#include "platform/screen.h"
#include "platform/win32/ui/native_dialog.h"

namespace platform {

Icon* LoadIconResource(std::uint16_t groupId) {
  // The group's best fit for the large-icon size.
  HANDLE loaded = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(groupId), IMAGE_ICON,
                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
  if (loaded == nullptr) return nullptr;
  auto* icon = new (std::nothrow) Icon{static_cast<HICON>(loaded)};
  if (icon == nullptr) ::DestroyIcon(static_cast<HICON>(loaded));
  return icon;
}

void DestroyIcon(Icon* icon) {
  if (icon == nullptr) return;
  if (icon->handle != nullptr) ::DestroyIcon(icon->handle);
  delete icon;
}

Size ScreenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

Size IconSize() { return {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)}; }

void EnableFullWindowDrag() {
  // For this session only: no profile update, no broadcast.
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
}

}  // namespace platform
