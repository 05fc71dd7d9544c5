#include "platform/shell_association.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/posix/key_file.h"
#include "platform/process.h"
#include "platform/text.h"

// The freedesktop.org mapping of the association: the file type is a desktop
// entry "<fileType>.desktop" in $XDG_DATA_HOME/applications, made the default
// application of the MIME type in $XDG_CONFIG_HOME/mimeapps.list; its Icon and
// Exec keys hold the icon and the open command. A folder verb is the entry
// "<verb>.folder.desktop" for inode/directory, listed under Added Associations.

namespace platform {

const char16_t kProgramIconFileName[] = u"tarvan.png";

namespace {

using posix::EscapeKeyFileValue;
using posix::GetKeyFileValue;
using posix::SetKeyFileValue;
using posix::UnescapeKeyFileValue;

constexpr char kEntryGroup[] = "Desktop Entry";
constexpr char kDefaultGroup[] = "Default Applications";
constexpr char kAddedGroup[] = "Added Associations";
constexpr char kFolderMimeType[] = "inode/directory";
constexpr unsigned kRefreshTimeLimitMilliseconds = 10000;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An XDG base folder: the variable when it holds an absolute path, else its
// default under $HOME; empty when neither can be had.
std::string BaseFolder(const char* variable, const char* underHome) {
  const std::string value = Variable(variable);
  if (!value.empty() && value[0] == '/') return value;
  const std::string home = Variable("HOME");
  return home.empty() ? std::string() : home + "/" + underHome;
}

std::string ApplicationsFolder() {
  const std::string data = BaseFolder("XDG_DATA_HOME", ".local/share");
  return data.empty() ? data : data + "/applications";
}

std::string MimeAppsList() {
  const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
  return config.empty() ? config : config + "/mimeapps.list";
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A list of absolute folders from a variable, or its default.
std::vector<std::string> FolderList(const char* variable, const char* fallback) {
  std::string value = Variable(variable);
  if (value.empty()) value = fallback;
  std::vector<std::string> folders;
  for (const std::string& folder : Split(value, ':')) {
    if (folder[0] == '/') folders.push_back(folder);
  }
  return folders;
}

// "gnome-", "kde-"... for each desktop in $XDG_CURRENT_DESKTOP, then "".
std::vector<std::string> DesktopPrefixes() {
  std::vector<std::string> prefixes;
  for (std::string desktop : Split(Variable("XDG_CURRENT_DESKTOP"), ':')) {
    for (char& c : desktop) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    prefixes.push_back(desktop + "-");
  }
  prefixes.push_back("");
  return prefixes;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes a folder and its missing parents; new ones are private, as the XDG
// base directory rules ask.
bool MakeFolders(const std::string& folder) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      const std::string part = folder.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return IsFolder(folder);
}

// The file that a write to `path` replaces: a link's target, so that a file
// kept as a link (by a dot-file manager) stays one.
std::string WriteTarget(const std::string& path) {
  struct stat st {};
  char resolved[PATH_MAX];
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved) != nullptr) {
    return resolved;
  }
  return path;
}

bool ReadText(const std::string& path, std::string& text) { return ReadWholeFile(FromUtf8(path), text); }

// Reads the key file at `path` (a missing one is empty), applies `edit` and
// writes it back through a temporary file renamed into place. A file that
// exists but cannot be read is left alone rather than replaced by our lines.
template <typename Edit>
bool EditKeyFile(const std::string& path, Edit edit) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0 || !MakeFolders(path.substr(0, slash))) return false;
  const std::string target = WriteTarget(path);
  std::string text;
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && !ReadText(target, text)) return false;
  text = edit(std::move(text));
  return WriteFileAtomically(FromUtf8(target), text);
}

using Keys = std::initializer_list<std::pair<const char*, std::string>>;

std::string SetKeys(std::string text, Keys keys) {
  for (const auto& [key, value] : keys) text = SetKeyFileValue(text, kEntryGroup, key, value);
  return text;
}

std::string EntryPath(const std::string& id) {
  const std::string folder = ApplicationsFolder();
  return folder.empty() ? folder : folder + "/" + id;
}

std::string FileTypeEntryId(const FileTypeNames& names) { return ToUtf8(names.fileType) + ".desktop"; }
std::string FolderVerbEntryId(std::u16string_view verb) { return ToUtf8(verb) + ".folder.desktop"; }

// The keys every entry for the file type carries, then `key`.
bool SetFileTypeEntryKey(const FileTypeNames& names, const char* key, std::u16string_view value) {
  const std::string path = EntryPath(FileTypeEntryId(names));
  if (path.empty()) return false;
  return EditKeyFile(path, [&](std::string text) {
    return SetKeys(std::move(text), {{"Type", "Application"},
                                     {"Name", EscapeKeyFileValue(ToUtf8(names.displayName))},
                                     {"MimeType", ToUtf8(names.mimeType) + ";"},
                                     {"NoDisplay", "true"},
                                     {key, EscapeKeyFileValue(ToUtf8(value))}});
  });
}

bool ReadEntryKey(const std::string& id, const char* key, std::u16string& value) {
  const std::string path = EntryPath(id);
  std::string text, raw;
  if (path.empty() || !ReadText(path, text) || !GetKeyFileValue(text, kEntryGroup, key, raw)) return false;
  value = FromUtf8(UnescapeKeyFileValue(raw));
  return true;
}

// A desktop entry id names applications/<id>, or with a "-" standing for a
// subfolder (vendor-app.desktop in applications/vendor/).
bool IsInstalled(const std::string& id) {
  std::vector<std::string> folders{BaseFolder("XDG_DATA_HOME", ".local/share")};
  for (const std::string& f : FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) folders.push_back(f);
  for (const std::string& folder : folders) {
    const std::string applications = folder + "/applications/";
    if (IsFile(applications + id)) return true;
    for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
      std::string nested = id;
      nested[dash] = '/';
      if (IsFile(applications + nested)) return true;
    }
  }
  return false;
}

// Whether the desktop names an installed default folder handler other than
// `ourId` in any MIME applications list it reads. Only then can a folder verb
// be added as an association without the risk of becoming the default:
// desktops fall back to associated entries when no default is named.
bool FolderHasOtherDefault(const std::string& ourId) {
  std::vector<std::string> lists;
  const std::vector<std::string> prefixes = DesktopPrefixes();
  std::vector<std::string> configFolders{BaseFolder("XDG_CONFIG_HOME", ".config")};
  for (const std::string& f : FolderList("XDG_CONFIG_DIRS", "/etc/xdg")) configFolders.push_back(f);
  std::vector<std::string> dataFolders{BaseFolder("XDG_DATA_HOME", ".local/share")};
  for (const std::string& f : FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dataFolders.push_back(f);
  for (const std::string& folder : configFolders) {
    for (const std::string& prefix : prefixes) lists.push_back(folder + "/" + prefix + "mimeapps.list");
  }
  for (const std::string& folder : dataFolders) {
    for (const std::string& prefix : prefixes) lists.push_back(folder + "/applications/" + prefix + "mimeapps.list");
    lists.push_back(folder + "/applications/defaults.list");
  }
  for (const std::string& list : lists) {
    std::string text, value;
    if (!ReadText(list, text) || !GetKeyFileValue(text, kDefaultGroup, kFolderMimeType, value)) continue;
    for (const std::string& id : Split(value, ';')) {
      if (id != ourId && IsInstalled(id)) return true;
    }
  }
  return false;
}

// A program path as one Exec argument: quoted (with ", `, $ and \ escaped)
// when it holds a character the desktop-entry rules reserve; "%" doubled, as
// it would otherwise start a field code.
std::u16string ExecArgument(std::u16string_view argument) {
  constexpr std::u16string_view kReserved = u" \t\n\"'\\><~|&;$*?#()`";
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::u16string_view::npos;
  std::u16string out;
  if (quote) out += u'"';
  for (const char16_t c : argument) {
    if (c == u'%') {
      out += u"%%";
      continue;
    }
    if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
    out += c;
  }
  if (quote) out += u'"';
  return out;
}

}  // namespace

std::u16string ProgramIconText(std::u16string_view programPath) {
  const std::size_t slash = programPath.rfind(u'/');
  std::u16string icon(slash == std::u16string_view::npos ? std::u16string_view() : programPath.substr(0, slash + 1));
  return icon + kProgramIconFileName;
}

std::u16string OpenCommandText(std::u16string_view programPath) { return ExecArgument(programPath) + u" %f"; }

bool SetExtensionFileType(const FileTypeNames& names) {
  const std::string list = MimeAppsList();
  if (list.empty()) return false;
  return EditKeyFile(list, [&](std::string text) {
    return SetKeyFileValue(text, kDefaultGroup, ToUtf8(names.mimeType), FileTypeEntryId(names) + ";");
  });
}

bool SetFileTypeIcon(const FileTypeNames& names, std::u16string_view iconText) {
  return SetFileTypeEntryKey(names, "Icon", iconText);
}

bool SetFileTypeOpenCommand(const FileTypeNames& names, std::u16string_view commandText) {
  return SetFileTypeEntryKey(names, "Exec", commandText);
}

bool SetFolderVerbCaption(std::u16string_view verb, std::u16string_view caption) {
  const std::string id = FolderVerbEntryId(verb);
  const std::string path = EntryPath(id);
  if (path.empty() || !FolderHasOtherDefault(id)) return false;
  return EditKeyFile(path, [&](std::string text) {
    return SetKeys(std::move(text),
                   {{"Type", "Application"}, {"Name", EscapeKeyFileValue(ToUtf8(caption))}, {"NoDisplay", "true"}});
  });
}

bool SetFolderVerbCommand(std::u16string_view verb, std::u16string_view commandText) {
  const std::string id = FolderVerbEntryId(verb);
  const std::string path = EntryPath(id);
  const std::string list = MimeAppsList();
  if (path.empty() || list.empty() || !FolderHasOtherDefault(id)) return false;
  const bool entry = EditKeyFile(path, [&](std::string text) {
    std::string name;
    // An entry needs a name; the caption's step may have failed.
    if (!GetKeyFileValue(text, kEntryGroup, "Name", name)) name = EscapeKeyFileValue(ToUtf8(verb));
    return SetKeys(std::move(text), {{"Type", "Application"},
                                     {"Name", name},
                                     {"NoDisplay", "true"},
                                     {"MimeType", std::string(kFolderMimeType) + ";"},
                                     {"Exec", EscapeKeyFileValue(ToUtf8(commandText))}});
  });
  if (!entry) return false;
  return EditKeyFile(list, [&](std::string text) {
    std::string value;
    GetKeyFileValue(text, kAddedGroup, kFolderMimeType, value);
    for (const std::string& listed : Split(value, ';')) {
      if (listed == id) return text;
    }
    if (!value.empty() && value.back() != ';') value += ';';
    return SetKeyFileValue(text, kAddedGroup, kFolderMimeType, value + id + ";");
  });
}

bool ReadExtensionFileType(const FileTypeNames& names, std::u16string& fileType) {
  const std::string list = MimeAppsList();
  std::string text, value;
  if (list.empty() || !ReadText(list, text) || !GetKeyFileValue(text, kDefaultGroup, ToUtf8(names.mimeType), value)) {
    return false;
  }
  const std::vector<std::string> ids = Split(value, ';');
  if (ids.empty()) return false;
  fileType = FromUtf8(ids.front());
  if (EndsWithIgnoreAsciiCase(fileType, u".desktop")) fileType.resize(fileType.size() - 8);
  return true;
}

bool ReadFileTypeIcon(const FileTypeNames& names, std::u16string& iconText) {
  return ReadEntryKey(FileTypeEntryId(names), "Icon", iconText);
}

bool ReadFileTypeOpenCommand(const FileTypeNames& names, std::u16string& commandText) {
  return ReadEntryKey(FileTypeEntryId(names), "Exec", commandText);
}

bool ReadUserChosenFileType(const FileTypeNames& names, std::u16string& fileType) {
  const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
  if (config.empty()) return false;
  // The desktops' own lists come before mimeapps.list, where the
  // association is kept; an entry that is not installed is passed over, as
  // the desktop passes over it.
  for (const std::string& prefix : DesktopPrefixes()) {
    if (prefix.empty()) break;
    std::string text, value;
    if (!ReadText(config + "/" + prefix + "mimeapps.list", text) ||
        !GetKeyFileValue(text, kDefaultGroup, ToUtf8(names.mimeType), value)) {
      continue;
    }
    for (const std::string& id : Split(value, ';')) {
      if (!IsInstalled(id)) continue;
      fileType = FromUtf8(id);
      if (EndsWithIgnoreAsciiCase(fileType, u".desktop")) fileType.resize(fileType.size() - 8);
      return true;
    }
  }
  return false;
}

namespace {

// XML text with the five characters that must be escaped escaped.
std::string XmlText(std::u16string_view text) {
  std::string out;
  for (const char c : ToUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

bool DeclareFileTypes(const FileTypeNames* types, std::size_t count, const std::u16string_view* patterns) {
  const std::string data = BaseFolder("XDG_DATA_HOME", ".local/share");
  if (data.empty()) return false;
  const std::string folder = data + "/mime";
  if (!MakeFolders(folder + "/packages")) return false;
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (std::size_t i = 0; i < count; ++i) {
    xml += "  <mime-type type=\"" + XmlText(types[i].mimeType) + "\">\n    <glob pattern=\"" + XmlText(patterns[i]) +
           "\"/>\n  </mime-type>\n";
  }
  xml += "</mime-info>\n";
  if (!WriteFileAtomically(FromUtf8(WriteTarget(folder + "/packages/Tarvan.xml")), xml)) return false;
  const std::u16string tool = FindProgramOnPath(u"update-mime-database");
  if (!tool.empty()) RunHiddenTool(tool, {FromUtf8(folder)}, u"", kRefreshTimeLimitMilliseconds, 4096);
  return true;
}

void NotifyAssociationsChanged() {
  const std::u16string tool = FindProgramOnPath(u"update-desktop-database");
  const std::string folder = ApplicationsFolder();
  if (tool.empty() || folder.empty()) return;
  RunHiddenTool(tool, {u"-q", FromUtf8(folder)}, u"", kRefreshTimeLimitMilliseconds, 4096);
}

}  // namespace platform
