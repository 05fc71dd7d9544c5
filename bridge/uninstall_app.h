// Taking an app off the device, by its package name.
#pragma once

#include <string_view>

// Runs the tool's "uninstall <packageName>" (a valid package name only:
// see IsValidPackageName); true when the device says the app is gone.
bool UninstallApp(std::string_view packageName);
