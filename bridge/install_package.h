// Installing one queue entry through the bridge tool.
#pragma once

#include <string_view>

// 1 installed, 0 the tool reported neither success nor error, -1 a step
// failed or the tool reported an error. Entries starting "http://" are
// downloaded first.
int InstallPackage(std::u16string_view path);
