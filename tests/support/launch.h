// The built programs started as real processes: where the build put them,
// the environment a launch gets (a private temporary folder and no display,
// so message boxes go to standard error) and one launch stopped by its
// process id at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/wait_for.h"

extern char** environ;

namespace tests_support {

// A program the build made, by its path inside the build folder
// ($TARVAN_BUILD_DIR, which ctest sets; else the working folder).
inline std::string BuiltProgram(const std::string& relativePath) {
  const char* build = std::getenv("TARVAN_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/" + relativePath;
}

// Ours less any display, temporary folder and stand-in switch, with TMPDIR
// set to `tmpdir` and `settings` ("NAME=value") added over the rest.
inline std::vector<std::string> LaunchEnvironment(const std::string& tmpdir,
                                                  const std::vector<std::string>& settings = {}) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const std::string& s : settings) overridden = overridden || s.rfind(name + "=", 0) == 0;
    if (overridden || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
        name == "TMPDIR" || name.rfind("TARVAN_FAKE_", 0) == 0) {
      continue;
    }
    environment.push_back(entry);
  }
  environment.push_back("TMPDIR=" + tmpdir);
  for (const std::string& s : settings) environment.push_back(s);
  return environment;
}

// Starts arguments[0] with input from /dev/null and output and error into
// the files named (error appended when `appendErrors`); the process id, or
// -1 when it could not start.
inline pid_t SpawnProgram(std::vector<std::string> arguments, std::vector<std::string> environment,
                          const std::string& outputPath, const std::string& errorPath, bool appendErrors = false) {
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
  pid_t pid = -1;
  if (posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// One launch of a program, stopped by its process id at the end. Its output
// and error go to `outputs`.out and `outputs`.err.
class Launch {
 public:
  Launch(const std::string& program, const std::string& tmpdir, const std::string& outputs,
         const std::vector<std::string>& arguments, const std::vector<std::string>& settings = {})
      : errPath_(outputs + ".err"), outPath_(outputs + ".out") {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = SpawnProgram(argv, LaunchEnvironment(tmpdir, settings), outPath_, errPath_);
  }
  ~Launch() { Stop(); }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  bool started() const { return pid_ > 0; }

  // The exit code, or -1 when it did not end normally within `limit`.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if (pid_ <= 0) return exitCode_;
    WaitFor([this] { return Reaped(); }, limit);
    if (pid_ > 0) Stop();
    return exitCode_;
  }
  bool Running() { return !Reaped(); }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::string Errors() const { return ReadFile(errPath_); }
  std::string Output() const { return ReadFile(outPath_); }
  // Waits until standard error holds `text`.
  bool Reports(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, limit);
  }

 private:
  bool Reaped() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return true;
  }

  std::string errPath_;
  std::string outPath_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

}  // namespace tests_support
