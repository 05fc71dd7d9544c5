/*
 * Names the program's and the bridge tool's files as they are on Windows.
 */
#include <windows.h>

#include "platform/file_names.h"

namespace platform {

const char16_t kProgramFileName[] = u"Tarvan.exe";
const char16_t kWindowProgramFileName[] = u"";
const char16_t kBridgeToolFileName[] = u"adb.exe";
const bool kBridgeToolBesideProgramFirst = false;

}  // namespace platform
