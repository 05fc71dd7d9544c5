// Message boxes without an owner window (the launch's outcomes).
#pragma once

#include <string_view>

namespace platform {

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxAnswer { Ok, Yes, No };

// Shows a modal box with no icon and waits for the answer.
MessageBoxAnswer ShowMessageBox(std::u16string_view caption, std::u16string_view text,
                                MessageBoxButtons buttons);

}  // namespace platform
