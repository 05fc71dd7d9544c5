// Installing the program into the install folder and registering it as the
// handler of Android packages and as a folder action.
#pragma once

#include <string_view>

#include "deploy/support_files.h"

// 1 when the program, the tool files and the association are all in place.
// Tool files that must be written again are written once `stopServer` (when
// given) has ended the server the installed tool left running.
int SelfInstall(ToolServerStop stopServer = nullptr);

// SelfInstall for a program running from `runningPath` (SelfInstall passes
// its own executable's path).
int SelfInstallFrom(std::u16string_view runningPath, ToolServerStop stopServer = nullptr);

// 1 when every folder along `path` exists afterwards; each level is created
// in turn, a level that exists already passes. 0 for a path shorter than 4
// units, or when a level past the first three units cannot be created
// (levels created before stay).
int CreateDirectoryChain(std::u16string_view path);
