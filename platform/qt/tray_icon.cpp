// The notification-area icon over QSystemTrayIcon.
#include "platform/tray_icon.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <memory>

#include "platform/dialog.h"
#include "platform/qt/dialog_widget.h"
#include "platform/qt/native_dialog.h"

namespace platform {

namespace {

// The mouse message a click on the icon stands for.
unsigned MouseMessageFor(QSystemTrayIcon::ActivationReason reason) {
  // Reasons that are not listed map to 0, which the activation handler ignores.
  switch (reason) {
    case QSystemTrayIcon::Trigger: return kMessageLButtonDown;
    case QSystemTrayIcon::DoubleClick: return kMessageLButtonDoubleClick;
    case QSystemTrayIcon::Context: return kMessageRButtonDown;
    case QSystemTrayIcon::MiddleClick: return kMessageMButtonDown;
    default: return 0;
  }
}

}  // namespace

bool IsTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool NotifyTrayIcon(TrayAction action, const TrayIconData& data) {
  if (data.window == nullptr) return false;
  const std::shared_ptr<NativeDialog> state = data.window->native();
  // The tray icon is parented to the window's widget, so no icon can be made before the widget
  // exists.
  if (state->widget == nullptr) return false;
  auto found = state->trayIcons.find(data.id);
  // Deletion destroys the Qt icon and forgets its id; an id that was never added gives false.
  if (action == TrayAction::Delete) {
    if (found == state->trayIcons.end()) return false;
    delete found->second;
    state->trayIcons.erase(found);
    return true;
  }
  // Any other action adds a new icon, and an id already in use is refused.
  if (found != state->trayIcons.end()) return false;
  auto* tray = new QSystemTrayIcon(state->widget);
  if ((data.flags & kTrayIcon) != 0 && data.icon != nullptr) {
    tray->setIcon(QIcon(QPixmap::fromImage(data.icon->picture)));
  }
  if ((data.flags & kTrayMessage) != 0) {
    // The callback holds only a weak reference, so the icon never keeps the dialog state alive,
    // and a click after that state is gone does nothing.
    const std::weak_ptr<NativeDialog> weak = state;
    const unsigned message = data.callbackMessage;
    const std::uint32_t id = data.id;
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                     [weak, message, id](QSystemTrayIcon::ActivationReason why) {
                       const std::shared_ptr<NativeDialog> alive = weak.lock();
                       const unsigned mouse = MouseMessageFor(why);
                       if (!alive || !alive->ModalRunning() || mouse == 0) return;
                       // Forwarded as the registered callback message, with the icon's id as the
                       // first parameter and the mouse message as the second, and only while the
                       // modal loop runs.
                       alive->owner->SendDialogMessage(message, id, static_cast<LPARAM>(mouse));
                     });
  }
  state->trayIcons[data.id] = tray;
  tray->show();
  return true;
}

}  // namespace platform
