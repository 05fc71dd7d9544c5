// Message boxes without an owner window, over MessageBoxW.
#include <windows.h>

#include <string>

#include "platform/message_box.h"
#include "platform/win32/ui/native_dialog.h"

namespace platform {

namespace win32 {

UINT BoxStyle(MessageBoxButtons buttons) {
  if (buttons == MessageBoxButtons::YesNoDefaultNo) return MB_YESNO | MB_DEFBUTTON2;
  return buttons == MessageBoxButtons::YesNo ? MB_YESNO : MB_OK;
}

MessageBoxAnswer BoxAnswer(int pressed, MessageBoxButtons buttons) {
  if (!IsQuestion(buttons)) return MessageBoxAnswer::Ok;
  // A box that could not be shown (0) or was closed otherwise counts as No.
  return pressed == IDYES ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

}  // namespace win32

MessageBoxAnswer ShowMessageBox(std::u16string_view caption, std::u16string_view text, MessageBoxButtons buttons) {
  // MessageBoxW runs its own loop on the calling thread: any thread may ask.
  const std::u16string captionText(caption);
  const std::u16string bodyText(text);
  const int pressed = MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(bodyText.c_str()),
                                  reinterpret_cast<const wchar_t*>(captionText.c_str()), win32::BoxStyle(buttons));
  return win32::BoxAnswer(pressed, buttons);
}

}  // namespace platform
