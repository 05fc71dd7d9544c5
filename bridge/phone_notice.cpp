#include "bridge/phone_notice.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/text.h"

namespace {

std::atomic<PhoneNoticeListener> listener{nullptr};
// What was last shown: the tool runs on the worker thread alone, but the
// market check's shell command may run there inside a window event.
std::atomic<PhoneNotice> shown{PhoneNotice::None};

}  // namespace

std::u16string_view PhoneNoticeText(PhoneNotice notice) {
  switch (notice) {
    case PhoneNotice::AllowDebugging: return kAllowDebuggingText;
    case PhoneNotice::ConfirmInstall: return kConfirmInstallText;
    case PhoneNotice::None: break;
  }
  return {};
}

void SetPhoneNoticeListener(PhoneNoticeListener newListener) { listener.store(newListener); }

void ShowPhoneNotice(PhoneNotice notice) {
  const PhoneNotice before = shown.exchange(notice);
  if (notice != PhoneNotice::None && notice != before) {
    const std::string line = platform::ToUtf8(PhoneNoticeText(notice)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  if (const PhoneNoticeListener call = listener.load(); call != nullptr) call(notice);
}
