/*
 * Keeps the command line main was given, and acts on processes. It can replace this process by
 * exec with that same argument vector, end it, find a program on PATH, and start a program
 * detached, which is how xdg-open opens an address. SetCommandLineArguments must run first, or
 * CommandLineArguments is empty and ReplaceProcessWith fails.
 */
#include "platform/process.h"
#include "platform/posix/argument_vector.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/text.h"

extern char** environ;

namespace platform {

namespace {

// The arguments after the program name, decoded as UTF-8. Empty until SetCommandLineArguments
// runs.
std::vector<std::u16string>& Arguments() {
  static std::vector<std::u16string> arguments;
  return arguments;
}

// The vector main was given, kept for ReplaceProcessWith: the program it
// starts gets the very bytes this one got, whatever their encoding.
char**& OriginalArgv() {
  static char** argv = nullptr;
  return argv;
}

}  // namespace

std::vector<std::u16string> CommandLineArguments() { return Arguments(); }

void SetCommandLineArguments(int argc, char** argv) {
  Arguments().clear();
  for (int i = 1; i < argc; ++i) Arguments().push_back(FromUtf8(argv[i]));
  OriginalArgv() = argv;
}

bool ReplaceProcessWith(const std::u16string& program) {
  char** argv = OriginalArgv();
  if (argv == nullptr || argv[0] == nullptr) return false;
  // Flushed first, as a successful execv replaces the process without writing out stdio buffers.
  std::fflush(nullptr);
  execv(ToUtf8(program).c_str(), argv);
  // execv returns only when it fails.
  return false;
}

void EndProcess(int code) {
  std::fflush(nullptr);
  // _exit: no static destructors run while other threads still use the objects.
  _exit(code);
}

std::u16string FindProgramOnPath(const std::u16string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string file = ToUtf8(name);
  std::string all = path;
  std::size_t start = 0;
  // The <= bound lets the part after a trailing colon be seen. Empty parts are skipped, not taken
  // as the current folder: "/bin::/usr/bin" tries /bin, then /usr/bin.
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string folder = all.substr(start, end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + file;
      struct stat st {};
      // Only an executable regular file counts, so a folder of that name is passed over.
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        return FromUtf8(candidate);
      }
    }
    start = end + 1;
  }
  return {};
}

bool StartDetachedProgram(const std::u16string& program, const std::vector<std::u16string>& arguments) {
  const posix::ArgumentVector command(program, arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads /dev/null as standard input rather than this program's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, command.program(), &actions, nullptr, command.argv(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reap it on a helper so it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

bool OpenWithDesktop(const std::u16string& address) {
  const std::u16string opener = FindProgramOnPath(u"xdg-open");
  if (opener.empty()) return false;
  return StartDetachedProgram(opener, {address});
}

}  // namespace platform
