// What the phone needs from its user while an install waits for it, told as
// it happens: the window shows it in its status line, and it goes to
// standard error for a user who started the program from a terminal.
#pragma once

#include <string_view>

enum class PhoneNotice {
  None,            // the phone needs nothing from its user
  AllowDebugging,  // the phone does not trust this computer yet
  ConfirmInstall,  // the package is on the phone, which waits for its user
};

constexpr char16_t kAllowDebuggingText[] = u"请在手机上允许USB调试";
constexpr char16_t kConfirmInstallText[] = u"请在手机上确认安装";

// The notice's text; empty for None.
std::u16string_view PhoneNoticeText(PhoneNotice notice);

// Who shows the notices (the window); called on the thread that runs the
// tool, without any lock of the bridge. Set once before any install runs.
using PhoneNoticeListener = void (*)(PhoneNotice notice);
void SetPhoneNoticeListener(PhoneNoticeListener listener);

// Tells the listener; a notice that appears (not None, and not the one
// already shown) is written to standard error as one line as well.
void ShowPhoneNotice(PhoneNotice notice);
