// Pieces every test area shares: a private scratch folder and an environment
// variable set for the life of an object.
#pragma once

#ifdef _WIN32
#include <winsock2.h>  // before <windows.h>, as Windows Sockets require
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tests_support {

// What the system puts between a folder and a name in the paths it makes,
// so a test can spell a path as the program will report it.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// A path given as UTF-8, the form every test string holds, whatever the
// system's own narrow encoding.
inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A path as UTF-8.
inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A private folder made under $TMPDIR or /tmp (on Windows, the user's
// temporary folder), removed with everything in it, also what a test made
// read-only, when the object ends.
class ScratchFolder {
 public:
  ScratchFolder() {
#ifdef _WIN32
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return;
    // Made with no other name on it: a fresh name for each try.
    const unsigned long seed = GetCurrentProcessId() * 7919ul + GetTickCount();
    for (unsigned long attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate = base / ("tarvan-test-" + std::to_string(seed + attempt * 104729ul));
      if (CreateDirectoryW(candidate.c_str(), nullptr)) {
        path_ = Utf8Of(candidate);
        return;
      }
    }
#else
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarvan-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    const std::filesystem::path root = PathOf(path_);
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
#ifdef _WIN32
      // A read-only file or folder cannot be removed on Windows.
      SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
#endif
    }
#ifndef _WIN32
    chmod(path_.c_str(), 0700);
#endif
    std::filesystem::remove_all(root, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + kSeparator + name; }

 private:
  std::string path_;
};

#ifdef _WIN32
inline std::wstring WideOf(const std::string& utf8) { return PathOf(utf8).wstring(); }
#endif

// Sets (or, given null, unsets) a variable and restores it at the end. On
// Windows both the C runtime's copy and the process's own block change, as
// the program reads the latter.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const char* value) : name_(name) {
#ifdef _WIN32
    if (const wchar_t* old = _wgetenv(WideOf(name_).c_str())) {
      had_ = true;
      old_ = Utf8Of(std::filesystem::path(old));
    }
#else
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
#endif
    Set(value);
  }
  EnvironmentOverride(const char* name, const std::string& value) : EnvironmentOverride(name, value.c_str()) {}
  ~EnvironmentOverride() { Set(had_ ? old_.c_str() : nullptr); }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  void Set(const char* value) {
#ifdef _WIN32
    const std::wstring name = WideOf(name_);
    const std::wstring text = value != nullptr ? WideOf(value) : std::wstring();
    // The runtime cannot hold an empty value: an empty one unsets it there.
    _wputenv_s(name.c_str(), text.c_str());
    SetEnvironmentVariableW(name.c_str(), value != nullptr ? text.c_str() : nullptr);
#else
    if (value != nullptr)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
#endif
  }

  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Points the system's temporary folder at `folder` for the life of the
// object: TMPDIR on Linux; TMP and TEMP on Windows, which GetTempPathW reads
// in that order.
class TemporaryFolderOverride {
 public:
  explicit TemporaryFolderOverride(const std::string& folder)
#ifdef _WIN32
      : tmp_("TMP", folder),
        temp_("TEMP", folder){}
#else
      : tmpdir_("TMPDIR", folder) {
  }
#endif

        private :
#ifdef _WIN32
      EnvironmentOverride tmp_;
  EnvironmentOverride temp_;
#else
  EnvironmentOverride tmpdir_;
#endif
};

}  // namespace tests_support
