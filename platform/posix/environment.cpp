#include "platform/environment.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/temp_folder.h"
#include "platform/text.h"

namespace platform {

namespace posix {

namespace {

std::string OwnUid() { return std::to_string(getuid()); }

}  // namespace

// Nobody else can have planted anything in it, or reach what lies in it.
bool IsClosedFolderOfOurs(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

// The default when TMPDIR is unset. /tmp is shared and our file names are
// predictable, so the folder must be private, ours, and never a link.
std::string PrivateTempFolderIn(const std::string& parent) {
  const std::string path = parent + "/tarvan-" + OwnUid();
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  // Others could write into it: what they left there stays even if we close
  // it now, so it is not ours to use.
  if ((st.st_mode & 0022) != 0) return {};
  if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) return {};
  return path + "/";
}

std::string FallbackTempFolderIn(const std::string& parent) {
  const std::string prefix = "tarvan-" + OwnUid() + "-";
  std::string chosen;
  if (DIR* dir = opendir(parent.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
      if ((chosen.empty() || name < chosen) && IsClosedFolderOfOurs(parent + "/" + name)) chosen = name;
    }
    closedir(dir);
  }
  if (!chosen.empty()) return parent + "/" + chosen + "/";
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern + "/";
}

std::string TempFolderIn(const std::string& parent) {
  std::string folder = PrivateTempFolderIn(parent);
  if (!folder.empty()) return folder;
  // The fallback is looked for once per process and kept while it stays ours.
  static std::mutex mutex;
  static std::map<std::string, std::string> fallbacks;
  static bool told = false;
  std::lock_guard<std::mutex> guard(mutex);
  std::string& known = fallbacks[parent];
  if (known.empty() || !IsClosedFolderOfOurs(known.substr(0, known.size() - 1))) known = FallbackTempFolderIn(parent);
  if (!told) {
    told = true;
    const std::string refused = parent + "/tarvan-" + OwnUid();
    if (known.empty()) {
      std::fprintf(stderr,
                   "Tarvan：临时文件夹 %s 不是当前用户的私有文件夹（属于他人或他人可写入），已拒绝使用；"
                   "也无法另建私有临时文件夹，无法安装。\n",
                   refused.c_str());
    } else {
      std::fprintf(stderr,
                   "Tarvan：临时文件夹 %s 不是当前用户的私有文件夹（属于他人或他人可写入），已拒绝使用；"
                   "改用 %s\n",
                   refused.c_str(), known.c_str());
    }
  }
  return known;
}

namespace {

std::mutex fallbackParentMutex;
std::string fallbackParent = "/tmp";

// What our files need of the folder: it is one, we may make files in it, and
// its path leaves room for the longest of their names within a path buffer.
bool IsUsableTemporaryFolder(const std::string& folder) {
  if (folder.empty() || FromUtf8(folder).size() + kTemporaryNameRoom + 1 > kMaxPath) return false;
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string FallbackTemporaryParent() {
  std::lock_guard<std::mutex> guard(fallbackParentMutex);
  return fallbackParent;
}

void SetFallbackTemporaryParent(const std::string& parent) {
  std::lock_guard<std::mutex> guard(fallbackParentMutex);
  fallbackParent = parent;
}

std::string TemporaryFolderFor(const char* tmpdir, const std::string& fallback) {
  std::string folder = tmpdir != nullptr ? tmpdir : "";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A relative TMPDIR would put our files wherever we happen to run.
  if (folder.empty() || folder[0] != '/') return TempFolderIn(fallback);
  std::string chosen;
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0) {
    // A shared folder (as /tmp itself) gets a private folder of ours inside.
    const bool shared = st.st_uid != getuid() || (st.st_mode & 0022) != 0;
    if (!shared) {
      chosen = folder == "/" ? folder : folder + "/";
    } else {
      chosen = TempFolderIn(folder == "/" ? std::string() : folder);
      // Refused with no folder beside it: that was told; what is left is elsewhere.
      if (chosen.empty()) return TempFolderIn(fallback);
    }
  }
  if (IsUsableTemporaryFolder(chosen)) return chosen;
  // Missing, read-only or too long: every install and the single instance
  // would fail without a word. Elsewhere, as without TMPDIR, and say so once.
  const std::string instead = TempFolderIn(fallback);
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    if (instead.empty()) {
      std::fprintf(stderr,
                   "Tarvan：临时文件夹 %s 不存在、不可写入或路径过长，无法使用；"
                   "也无法另建私有临时文件夹，无法安装。\n",
                   folder.c_str());
    } else {
      std::fprintf(stderr, "Tarvan：临时文件夹 %s 不存在、不可写入或路径过长，无法使用；改用 %s\n", folder.c_str(),
                   instead.c_str());
    }
  }
  return instead;
}

}  // namespace posix

namespace {

bool HomeFolder(std::string& home) {
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == '\0') return false;
  home = h;
  return true;
}

enum class LookUpResult { Unknown, Failed, Found };

// Value of one %NAME%. A name we know that has no value (no temporary folder,
// no home) fails the whole expansion: left as written it would turn the path
// into one relative to the working folder.
LookUpResult LookUp(const std::u16string& name, std::u16string& value) {
  if (EqualsIgnoreAsciiCase(name, u"TEMP") || EqualsIgnoreAsciiCase(name, u"TMP")) {
    std::u16string folder = TemporaryFolder();
    if (folder.empty()) return LookUpResult::Failed;
    folder.pop_back();  // %TEMP% has no trailing separator; callers add one
    value = folder;
    return LookUpResult::Found;
  }
  if (ReadEnvironmentVariable(name, value)) return LookUpResult::Found;
  if (name == u"ProgramFiles") {
    // No Program Files on Linux: per-user applications live in XDG_DATA_HOME.
    std::u16string data;
    if (ReadEnvironmentVariable(u"XDG_DATA_HOME", data) && !data.empty() && data[0] == u'/') {
      value = data;
      return LookUpResult::Found;
    }
    std::string home;
    if (!HomeFolder(home) || home[0] != '/') return LookUpResult::Failed;
    value = FromUtf8(home + "/.local/share");
    return LookUpResult::Found;
  }
  return LookUpResult::Unknown;
}

}  // namespace

const char16_t kPathSeparator = u'/';

bool ReadEnvironmentVariable(std::u16string_view name, std::u16string& value) {
  const char* v = std::getenv(ToUtf8(name).c_str());
  if (v == nullptr) return false;
  value = FromUtf8(v);
  return true;
}

std::u16string TemporaryFolder() {
  return FromUtf8(posix::TemporaryFolderFor(std::getenv("TMPDIR"), posix::FallbackTemporaryParent()));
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
        const LookUpResult found = LookUp(std::u16string(text.substr(i + 1, close - i - 1)), value);
        if (found == LookUpResult::Failed) return false;
        if (found == LookUpResult::Found) {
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
