// The shell association: the program as the handler of Android packages
// (".apk", file type "Tarvan.apk") and as a verb on folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shell_association.h"

// The names under which the association is kept.
extern const platform::FileTypeNames kPackageFileType;

// The folder verb and its caption in the folder menu.
constexpr char16_t kFolderVerb[] = u"Tarvan";
constexpr char16_t kFolderVerbCaption[] = u"用Tarvan安装所有apk文件";

// The application icon (a PNG) among the raw resources, written beside the
// program where the desktop needs the icon as a file.
constexpr std::uint16_t kProgramIconResource = 128;

// The install folder, the separator and the program's file name, expanded
// into `capacity` units; false when the expansion fails or does not fit.
bool ProgramPath(std::u16string& path, std::size_t capacity);

// 1 when the three facts of the package association (file type, icon,
// command) were written; 0 at the first that could not be. The folder verb
// and the icon file are best effort.
int RegisterAssociation();

// 1 when the three facts read back with the expected texts, ASCII case ignored.
int CheckAssociation();
