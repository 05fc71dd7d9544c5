#include <string>

#include "control/handoff_channel.h"
#include "platform/files.h"

std::u16string HandoffTextForArgument(std::u16string_view argument) {
  // The listener takes a text for an address only when no file has that
  // name; the same test here keeps an address from becoming a path.
  if (argument.substr(0, 7) == u"http://" &&
      platform::ReadFileAttributes(argument) == platform::kInvalidFileAttributes) {
    return std::u16string(argument);
  }
  return platform::AbsolutePath(argument);
}
