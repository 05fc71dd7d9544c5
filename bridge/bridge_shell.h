// Running one shell command on the device through the bridge tool.
#pragma once

#include <string_view>

// The tool's output as a zero-terminated byte text in a 4 MiB block that the
// caller frees with free(); null when the tool was not run or not read.
char* RunBridgeShell(std::u16string_view command);

// The same with another time limit for the tool, in milliseconds (tests).
char* RunBridgeShellWithin(std::u16string_view command, unsigned timeLimit);
