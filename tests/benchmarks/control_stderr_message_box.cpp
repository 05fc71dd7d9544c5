// For the control benchmark's launch host without Qt: message boxes only on
// standard error, as the real ones do without a display. Lets the benchmark
// show what loading Qt adds to every launch.
#include "platform/message_box.h"

namespace platform {

MessageBoxAnswer ShowMessageBox(std::u16string_view caption, std::u16string_view text, MessageBoxButtons buttons) {
  return WriteMessageBoxToStandardError(caption, text, buttons);
}

}  // namespace platform
