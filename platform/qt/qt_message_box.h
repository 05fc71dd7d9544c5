// The one way a Qt message box is made, owned by the window or not.
#pragma once

#include <QString>
#include <string_view>

#include "platform/message_box.h"

class QWidget;

namespace platform::qt {

QString ToQString(std::u16string_view text);

// A modal box with no icon over `owner` (null for none), run to its answer.
// User-interface thread.
MessageBoxAnswer RunMessageBox(QWidget* owner, std::u16string_view caption, std::u16string_view text,
                               MessageBoxButtons buttons);

}  // namespace platform::qt
