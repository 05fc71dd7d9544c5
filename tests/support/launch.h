// The built programs started as real processes: where the build put them,
// the environment a launch gets (a private temporary folder and no display,
// so message boxes go to standard error) and one launch stopped by its
// process id at the end.
#pragma once

#ifdef _WIN32
#include <winsock2.h>  // before <windows.h>, as Windows Sockets require
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/wait_for.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace tests_support {

// A program the build made, by its path inside the build folder
// ($TARVAN_BUILD_DIR, which ctest sets; else the working folder). Windows
// names executables with ".exe" and finds names without regard to case.
inline std::string BuiltProgram(const std::string& relativePath) {
  const char* build = std::getenv("TARVAN_BUILD_DIR");
  const std::string path = std::string(build != nullptr ? build : ".") + "/" + relativePath;
#ifdef _WIN32
  return path + ".exe";
#else
  return path;
#endif
}

#ifdef _WIN32
// The temporary folder: GetTempPathW reads TMP, then TEMP.
inline bool IsTemporaryFolderVariable(const std::string& name) {
  return _stricmp(name.c_str(), "TMP") == 0 || _stricmp(name.c_str(), "TEMP") == 0;
}
inline bool SameVariable(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }
inline bool IsTestSwitch(const std::string& name) { return _strnicmp(name.c_str(), "TARVAN_FAKE_", 12) == 0; }

// Our environment as UTF-8 "NAME=value" entries.
inline std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* e = block; e != nullptr && *e != 0; e += std::wcslen(e) + 1) {
    // Entries for the drives' working folders ("=C:=C:\...") are not variables.
    if (*e != L'=') entries.push_back(Utf8Of(std::filesystem::path(e)));
  }
  if (block != nullptr) FreeEnvironmentStringsW(block);
  return entries;
}
#else
inline bool IsTemporaryFolderVariable(const std::string& name) { return name == "TMPDIR"; }
inline bool SameVariable(const std::string& a, const std::string& b) { return a == b; }
inline bool IsTestSwitch(const std::string& name) { return name.rfind("TARVAN_FAKE_", 0) == 0; }

inline std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.push_back(*e);
  return entries;
}
#endif

// Ours less any display, temporary folder and stand-in switch, with the
// temporary folder (TMPDIR; TMP and TEMP on Windows) set to `tmpdir` and
// `settings` ("NAME=value") added over the rest. Windows keeps its display
// variables: there they name nothing of the program's, but Wine's own.
inline std::vector<std::string> LaunchEnvironment(const std::string& tmpdir,
                                                  const std::vector<std::string>& settings = {}) {
  std::vector<std::string> environment;
  for (const std::string& entry : CurrentEnvironment()) {
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const std::string& s : settings) overridden = overridden || SameVariable(s.substr(0, s.find('=')), name);
#ifdef _WIN32
    const bool display = false;
#else
    const bool display = name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM";
#endif
    if (overridden || display || IsTemporaryFolderVariable(name) || IsTestSwitch(name)) continue;
    environment.push_back(entry);
  }
#ifdef _WIN32
  environment.push_back("TMP=" + tmpdir);
  environment.push_back("TEMP=" + tmpdir);
#else
  environment.push_back("TMPDIR=" + tmpdir);
#endif
  for (const std::string& s : settings) environment.push_back(s);
  return environment;
}

#ifdef _WIN32
// One argument as the C runtime's parser reads it back (backslashes double
// only before a quote).
inline std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// A file handle the child inherits as one of its standard streams.
inline HANDLE InheritedFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(WideOf(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts arguments[0] with input from NUL and output and error into the
// files named (error appended when `appendErrors`), in `workingFolder` (ours
// when empty); the process handle, or null when it could not start.
inline HANDLE SpawnProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::string& outputPath, const std::string& errorPath, bool appendErrors = false,
                           const std::string& workingFolder = "") {
  std::wstring commandLine;
  for (const std::string& a : arguments) commandLine += (commandLine.empty() ? L"" : L" ") + QuotedArgument(WideOf(a));
  std::wstring block;
  for (const std::string& e : environment) block += WideOf(e) + L'\0';
  block += L'\0';
  const HANDLE input = InheritedFile("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE output = InheritedFile(outputPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE error = appendErrors ? InheritedFile(errorPath, FILE_APPEND_DATA, OPEN_ALWAYS)
                                    : InheritedFile(errorPath, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  // Only these three are inherited: a test's own pipes (ctest's) or sockets
  // passed on would keep whoever waits on them waiting after the test.
  HANDLE inherited[] = {input, output, error};
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> list(listSize);
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  const bool initialized = InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &listSize);
  const bool listed =
      initialized && UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                               sizeof inherited, nullptr, nullptr);
  PROCESS_INFORMATION process{};
  const bool started =
      listed && input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE && error != INVALID_HANDLE_VALUE &&
      CreateProcessW(WideOf(arguments[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, block.data(),
                     workingFolder.empty() ? nullptr : WideOf(workingFolder).c_str(), &startup.StartupInfo, &process);
  if (initialized) DeleteProcThreadAttributeList(startup.lpAttributeList);
  for (const HANDLE h : {input, output, error}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (!started) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}
#else
// Starts arguments[0] with input from /dev/null and output and error into
// the files named (error appended when `appendErrors`), in `workingFolder`
// (ours when empty); the process id, or -1 when it could not start.
inline pid_t SpawnProgram(std::vector<std::string> arguments, std::vector<std::string> environment,
                          const std::string& outputPath, const std::string& errorPath, bool appendErrors = false,
                          const std::string& workingFolder = "") {
  std::vector<char*> argvPointers, envPointers;
  for (std::string& a : arguments) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  for (std::string& e : environment) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(),
                                   O_WRONLY | O_CREAT | (appendErrors ? O_APPEND : O_TRUNC), 0644);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}
#endif

// One launch of a program, stopped by its process id at the end. Its output
// and error go to `outputs`.out and `outputs`.err; it runs in `workingFolder`
// (ours when empty).
class Launch {
 public:
  Launch(const std::string& program, const std::string& tmpdir, const std::string& outputs,
         const std::vector<std::string>& arguments, const std::vector<std::string>& settings = {},
         const std::string& workingFolder = "")
      : errPath_(outputs + ".err"), outPath_(outputs + ".out") {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = SpawnProgram(argv, LaunchEnvironment(tmpdir, settings), outPath_, errPath_, false, workingFolder);
  }
  ~Launch() { Stop(); }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

#ifdef _WIN32
  bool started() const { return pid_ != nullptr; }
#else
  bool started() const { return pid_ > 0; }
#endif

  // The exit code, or -1 when it did not end normally within `limit`.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if (!started()) return exitCode_;
    WaitFor([this] { return Reaped(); }, limit);
    if (started()) Stop();
    return exitCode_;
  }
  bool Running() { return !Reaped(); }
#ifndef _WIN32
  pid_t ProcessId() const { return pid_; }
#endif
  void Stop() {
    if (!started()) return;
#ifdef _WIN32
    TerminateProcess(pid_, 1);
    WaitForSingleObject(pid_, 10000);
    CloseHandle(pid_);
    pid_ = nullptr;
#else
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
#endif
  }
  std::string Errors() const { return ReadFile(errPath_); }
  std::string Output() const { return ReadFile(outPath_); }
  // Waits until standard error holds `text`.
  bool Reports(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, limit);
  }

 private:
  bool Reaped() {
    if (!started()) return true;
#ifdef _WIN32
    DWORD code = 0;
    if (WaitForSingleObject(pid_, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(pid_, &code)) return false;
    exitCode_ = static_cast<int>(code);
    CloseHandle(pid_);
    pid_ = nullptr;
#else
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
#endif
    return true;
  }

  std::string errPath_;
  std::string outPath_;
#ifdef _WIN32
  HANDLE pid_ = nullptr;  // the process handle: Windows waits and ends by it
#else
  pid_t pid_ = -1;
#endif
  int exitCode_ = -1;
};

}  // namespace tests_support
