// The names this platform gives the program's own files.
#pragma once

namespace platform {

// The program in the install folder ("Tarvan.exe" on Windows).
extern const char16_t kProgramFileName[];
// Where the program is two files (Linux): the window program beside it,
// which the program the user starts becomes for every launch that does
// more than hand its arguments to the running instance. Empty on Windows.
extern const char16_t kWindowProgramFileName[];
// The bridge tool beside it ("adb.exe" on Windows).
extern const char16_t kBridgeToolFileName[];
// Whether a program that has the bridge tool beside it, wherever it runs
// from, uses that one before the install folder's: on Linux, where a
// packaged program (/usr/bin/tarvan) gets its tool from the package it
// depends on (/usr/bin/adb). Windows always runs the install folder's.
extern const bool kBridgeToolBesideProgramFirst;

}  // namespace platform
