// Message boxes without an owner window (the launch's outcomes).
#pragma once

#include <string_view>

namespace platform {

// YesNoDefaultNo: Yes and No with No as the default button, for a question
// whose Yes cannot be undone (Enter then answers No; Yes keeps its Y key).
enum class MessageBoxButtons { Ok, YesNo, YesNoDefaultNo };
enum class MessageBoxAnswer { Ok, Yes, No };

constexpr bool IsQuestion(MessageBoxButtons buttons) { return buttons != MessageBoxButtons::Ok; }

// Shows a modal box with no icon and waits for the answer.
MessageBoxAnswer ShowMessageBox(std::u16string_view caption, std::u16string_view text, MessageBoxButtons buttons);

// A box where none can be seen (no display): "caption: text" on standard
// error, answered as if closed at once (Ok, or No to a question), so a run
// without a desktop neither hangs nor aborts.
MessageBoxAnswer WriteMessageBoxToStandardError(std::u16string_view caption, std::u16string_view text,
                                                MessageBoxButtons buttons);

}  // namespace platform
