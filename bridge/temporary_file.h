// Files the bridge keeps in the temporary folder: package copies and downloads.
#pragma once

#include <string>
#include <string_view>

// A file of that name in the temporary folder ("%TEMP%" and the separator);
// false when it does not fit a path buffer.
bool TemporaryFilePath(std::u16string_view name, std::u16string& path);
