/*
 * Fixed file names used on POSIX for the program, its window variant and the bridge tool.
 */
#include "platform/file_names.h"

namespace platform {

const char16_t kProgramFileName[] = u"tarvan";
const char16_t kWindowProgramFileName[] = u"tarvan-window";
const char16_t kBridgeToolFileName[] = u"adb";
const bool kBridgeToolBesideProgramFirst = true;

}  // namespace platform
