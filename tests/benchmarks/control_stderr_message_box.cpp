// For the control benchmark's launch host without Qt: message boxes only on
// standard error, as the real ones do without a display. Lets the benchmark
// show what loading Qt adds to every launch.
#include <cstdio>
#include <string>

#include "platform/message_box.h"
#include "platform/text.h"

namespace platform {

MessageBoxAnswer ShowMessageBox(std::u16string_view caption, std::u16string_view text, MessageBoxButtons buttons) {
  const std::string line = ToUtf8(caption) + ": " + ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
}

}  // namespace platform
