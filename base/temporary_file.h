// Files the program keeps in the temporary folder: the port file, package
// copies and downloads.
#pragma once

#include <string>
#include <string_view>

// A file of that name in the temporary folder. False, with `path` empty, when
// there is no temporary folder or the path with its terminator would not fit
// a fixed path buffer (kMaxPath): a cut name is no name another build finds.
bool TemporaryFilePath(std::u16string_view name, std::u16string& path);
