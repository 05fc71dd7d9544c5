// One launch of a program as a real process with a private temporary folder
// and no display (message boxes then go to standard error), stopped by its
// process id at the end. Shared by the launch and end-to-end tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/control/test_support.h"

extern char** environ;

namespace testing_support {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One launch of the program, stopped by its process id at the end.
class Launch {
 public:
  Launch(const std::string& program, const std::string& tmpdir, const std::string& outputs, const std::vector<std::string>& arguments,
         const std::vector<std::string>& settings = {})
      : errPath_(outputs + ".err"), outPath_(outputs + ".out") {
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

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers, envPointers;
    for (std::string& a : argv) argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    for (std::string& e : environment) envPointers.push_back(e.data());
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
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
  std::string Errors() const { return ReadText(errPath_); }
  std::string Output() const { return ReadText(outPath_); }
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

}  // namespace testing_support
