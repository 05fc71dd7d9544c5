// The desktop's file associations: which program opens a file type, with
// what icon and command, and actions offered on folders. On Windows these are
// registry keys under HKEY_CLASSES_ROOT; on Linux freedesktop.org desktop
// entries in $XDG_DATA_HOME/applications and the MIME applications list
// $XDG_CONFIG_HOME/mimeapps.list, the places file managers read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// File name of the program's icon when the desktop needs it as a picture file
// of its own beside the program (Linux: a PNG); empty when the program file
// carries its icon (Windows).
extern const char16_t kProgramIconFileName[];

// A file type and the program's own name for it. Windows keys the
// association by extension and file type ("Tarvan.apk"); Linux by MIME type,
// with the desktop entry "<fileType>.desktop".
struct FileTypeNames {
  std::u16string_view extension;    // ".apk"
  std::u16string_view mimeType;     // "application/vnd.android.package-archive"
  std::u16string_view fileType;     // "Tarvan.apk"
  std::u16string_view displayName;  // what the desktop shows for the handler
};

// The icon reference and the open command that register the program at
// `programPath`, as they are stored and read back. Windows: "\"P\",0" and
// "\"P\" \"%1\"". Linux: the icon file beside the program, and the path quoted
// by the desktop-entry rules followed by " %f".
std::u16string ProgramIconText(std::u16string_view programPath);
std::u16string OpenCommandText(std::u16string_view programPath);

// Each writes one fact of the association, creating what holds it; false
// when it could not be written. Linux writes every file through a temporary
// file renamed into place and keeps the other lines of a file as they are.
// The extension's file type; on Linux the default application of the MIME type.
bool SetExtensionFileType(const FileTypeNames& names);
bool SetFileTypeIcon(const FileTypeNames& names, std::u16string_view iconText);
bool SetFileTypeOpenCommand(const FileTypeNames& names, std::u16string_view commandText);

// The folder verb `verb` with its caption and command. On Linux a desktop
// entry for inode/directory, added as an association and never as the
// default: it is written only when the desktop names a default folder handler
// of its own, which then stays the default; false otherwise.
bool SetFolderVerbCaption(std::u16string_view verb, std::u16string_view caption);
bool SetFolderVerbCommand(std::u16string_view verb, std::u16string_view commandText);

// Read back what the setters store; false when it is missing or unreadable.
// On Linux the file type is the first desktop entry that mimeapps.list names
// as the MIME type's default, without its ".desktop".
bool ReadExtensionFileType(const FileTypeNames& names, std::u16string& fileType);
bool ReadFileTypeIcon(const FileTypeNames& names, std::u16string& iconText);
bool ReadFileTypeOpenCommand(const FileTypeNames& names, std::u16string& commandText);

// The file type that opens the extension's files because the user chose it
// in the desktop's own dialog ("Open with", the file's properties), which
// the desktop honours before the association above; false when the user
// chose none there. Windows: Explorer's per-user UserChoice of the
// extension (a choice of this program's own file, "Applications\Tarvan.exe",
// counts as `names.fileType`); Linux: the first installed default of the
// MIME type in a desktop's own list $XDG_CONFIG_HOME/<desktop>-mimeapps.list
// (for each desktop in $XDG_CURRENT_DESKTOP), read before mimeapps.list.
// The program never writes that choice: it is the user's, and Windows
// guards it against programs.
bool ReadUserChosenFileType(const FileTypeNames& names, std::u16string& fileType);

// Makes the desktop know each file type by its name pattern ("*.xapk"),
// where it does not by itself. Linux: a shared-mime-info package of ours,
// $XDG_DATA_HOME/mime/packages/Tarvan.xml (replaced whole), and the user's
// MIME database rebuilt from it when update-mime-database is present;
// false when the file cannot be written. Windows: the extension keys are
// the declaration, so nothing is written and the result is true.
bool DeclareFileTypes(const FileTypeNames* types, std::size_t count, const std::u16string_view* patterns);

// Tells the desktop that associations changed; best effort. On Linux it
// refreshes the desktop database of $XDG_DATA_HOME/applications when
// update-desktop-database is present.
void NotifyAssociationsChanged();

}  // namespace platform
