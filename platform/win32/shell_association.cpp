#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/file_names.h"
#include "platform/shell_association.h"
#include "platform/text.h"

// The association lives in the registry under HKEY_CLASSES_ROOT: the
// extension's key names the file type, whose keys hold the icon and the
// open command; a folder verb is a key under Directory\shell.

namespace platform {

// Explorer takes the icon from the program file itself.
const char16_t kProgramIconFileName[] = u"";

namespace {

// Values are read up to this many bytes, terminator included.
constexpr DWORD kValueBytes = 4096;

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Creates or opens the key, sets its default value, closes the key.
bool WriteDefaultValue(const std::u16string& key, std::u16string_view value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, Wide(key), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::u16string text(value);
  // The whole text with its terminating NUL.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  const bool ok =
      RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return ok;
}

// Reads a text value (the default one when `name` is null) of a key.
bool ReadTextValue(HKEY root, const std::u16string& key, const wchar_t* name, std::u16string& value) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, Wide(key), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  wchar_t buffer[kValueBytes / sizeof(wchar_t)] = {};
  DWORD type = 0;
  DWORD bytes = kValueBytes;
  const LSTATUS status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // A stored value need not end with its terminator; it is cut at the first.
  std::size_t length = bytes / sizeof(wchar_t);
  for (std::size_t i = 0; i < length; ++i) {
    if (buffer[i] == L'\0') {
      length = i;
      break;
    }
  }
  // Without a terminator a value that fills the whole buffer may be cut short.
  if (length == kValueBytes / sizeof(wchar_t)) return false;
  value.assign(reinterpret_cast<const char16_t*>(buffer), length);
  return true;
}

bool ReadDefaultValue(const std::u16string& key, std::u16string& value) {
  return ReadTextValue(HKEY_CLASSES_ROOT, key, nullptr, value);
}

std::u16string FileTypeKey(const FileTypeNames& names, std::u16string_view below) {
  return std::u16string(names.fileType) + std::u16string(below);
}

std::u16string FolderVerbKey(std::u16string_view verb) { return u"Directory\\shell\\" + std::u16string(verb); }

}  // namespace

std::u16string ProgramIconText(std::u16string_view programPath) {
  return u"\"" + std::u16string(programPath) + u"\",0";
}

std::u16string OpenCommandText(std::u16string_view programPath) {
  return u"\"" + std::u16string(programPath) + u"\" \"%1\"";
}

bool SetExtensionFileType(const FileTypeNames& names) {
  return WriteDefaultValue(std::u16string(names.extension), names.fileType);
}

bool SetFileTypeIcon(const FileTypeNames& names, std::u16string_view iconText) {
  return WriteDefaultValue(FileTypeKey(names, u"\\DefaultIcon"), iconText);
}

bool SetFileTypeOpenCommand(const FileTypeNames& names, std::u16string_view commandText) {
  return WriteDefaultValue(FileTypeKey(names, u"\\shell\\open\\command"), commandText);
}

bool SetFolderVerbCaption(std::u16string_view verb, std::u16string_view caption) {
  return WriteDefaultValue(FolderVerbKey(verb), caption);
}

bool SetFolderVerbCommand(std::u16string_view verb, std::u16string_view commandText) {
  return WriteDefaultValue(FolderVerbKey(verb) + u"\\command", commandText);
}

bool ReadExtensionFileType(const FileTypeNames& names, std::u16string& fileType) {
  return ReadDefaultValue(std::u16string(names.extension), fileType);
}

bool ReadFileTypeIcon(const FileTypeNames& names, std::u16string& iconText) {
  return ReadDefaultValue(FileTypeKey(names, u"\\DefaultIcon"), iconText);
}

bool ReadFileTypeOpenCommand(const FileTypeNames& names, std::u16string& commandText) {
  return ReadDefaultValue(FileTypeKey(names, u"\\shell\\open\\command"), commandText);
}

bool ReadUserChosenFileType(const FileTypeNames& names, std::u16string& fileType) {
  // Where Explorer keeps the user's own choice since Windows 8 (Vista and 7
  // keep it there too, under the same value name).
  const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" +
                             std::u16string(names.extension) + u"\\UserChoice";
  std::u16string chosen;
  if (!ReadTextValue(HKEY_CURRENT_USER, key, L"ProgId", chosen) || chosen.empty()) return false;
  // The user browsed to this very program's file in "Open with".
  if (EqualsIgnoreAsciiCase(chosen, u"Applications\\" + std::u16string(kProgramFileName))) {
    chosen = names.fileType;
  }
  fileType = chosen;
  return true;
}

bool DeclareFileTypes(const FileTypeNames*, std::size_t, const std::u16string_view*) { return true; }

void NotifyAssociationsChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST | SHCNF_FLUSH, nullptr, nullptr); }

}  // namespace platform
