// The names this platform gives the program's own files.
#pragma once

namespace platform {

// The program in the install folder ("Tarvan.exe" on Windows).
extern const char16_t kProgramFileName[];
// The bridge tool beside it ("adb.exe" on Windows).
extern const char16_t kBridgeToolFileName[];

}  // namespace platform
