/*
 * Reports a box as one UTF-8 line on standard error, flushed at once, and answers without waiting:
 * No for either yes-no form, Ok otherwise.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <string>

#include "platform/text.h"

namespace platform {

MessageBoxAnswer WriteMessageBoxToStandardError(std::u16string_view caption, std::u16string_view text,
                                                MessageBoxButtons buttons) {
  const std::string line = ToUtf8(caption) + ": " + ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return IsQuestion(buttons) ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
}

}  // namespace platform
