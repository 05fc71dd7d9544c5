#include "platform/environment.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/temp_folder.h"
#include "platform/text.h"

namespace platform {

namespace posix {

// The default when TMPDIR is unset. /tmp is shared and our file names are
// predictable, so the folder must be private, ours, and never a link.
std::string PrivateTempFolderIn(const std::string& parent) {
  const std::string path = parent + "/tarvan-" + std::to_string(getuid());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) return {};
  return path + "/";
}

}  // namespace posix

namespace {

bool HomeFolder(std::string& home) {
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == '\0') return false;
  home = h;
  return true;
}

// Value of one %NAME%; false when the name is unknown.
bool LookUp(const std::u16string& name, std::u16string& value) {
  if (EqualsIgnoreAsciiCase(name, u"TEMP") || EqualsIgnoreAsciiCase(name, u"TMP")) {
    std::u16string folder = TemporaryFolder();
    if (folder.empty()) return false;
    folder.pop_back();  // %TEMP% has no trailing separator; callers add one
    value = folder;
    return true;
  }
  if (GetEnvironmentVariable(name, value)) return true;
  if (name == u"ProgramFiles") {
    // No Program Files on Linux: per-user applications live in XDG_DATA_HOME.
    std::u16string data;
    if (GetEnvironmentVariable(u"XDG_DATA_HOME", data) && !data.empty() && data[0] == u'/') {
      value = data;
      return true;
    }
    std::string home;
    if (!HomeFolder(home)) return false;
    value = FromUtf8(home + "/.local/share");
    return true;
  }
  return false;
}

}  // namespace

const char16_t kPathSeparator = u'/';

bool GetEnvironmentVariable(std::u16string_view name, std::u16string& value) {
  const char* v = std::getenv(ToUtf8(name).c_str());
  if (v == nullptr) return false;
  value = FromUtf8(v);
  return true;
}

std::u16string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder;
  if (tmpdir != nullptr && *tmpdir != '\0') {
    folder = tmpdir;
    if (folder.back() != '/') folder += '/';
  } else {
    folder = posix::PrivateTempFolderIn("/tmp");
  }
  return FromUtf8(folder);
}

bool ExpandEnvironment(std::u16string_view text, std::size_t capacity, std::u16string& out) {
  out.clear();
  std::u16string result;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'%') {
      const std::size_t close = text.find(u'%', i + 1);
      if (close != std::u16string_view::npos && close > i + 1) {
        std::u16string value;
        if (LookUp(std::u16string(text.substr(i + 1, close - i - 1)), value)) {
          result += value;
          i = close + 1;
          continue;
        }
      }
    }
    result += text[i];
    ++i;
  }
  if (result.size() + 1 > capacity) return false;
  out = std::move(result);
  return true;
}

}  // namespace platform
