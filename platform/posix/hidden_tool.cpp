#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/process.h"
#include "platform/posix/argument_vector.h"
#include "platform/text.h"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Used when the kernel offers no process descriptor to wait on.
constexpr int kExitPollMilliseconds = 10;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Appends what a read delivered, keeping at most `keep` bytes in all.
void Keep(std::string& output, const char* data, std::size_t length, std::size_t keep) {
  if (output.size() >= keep) return;
  const std::size_t room = keep - output.size();
  output.append(data, length < room ? length : room);
}

// One read of the pipe: >0 bytes kept or dropped, 0 end of file, -1 nothing
// now (or an error, which ends the reading just like the end of file).
enum class ReadResult { Data, End, Empty };

ReadResult ReadOnce(int fd, std::string& output, std::size_t keep, std::uint64_t* printed = nullptr) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      Keep(output, buffer, static_cast<std::size_t>(n), keep);
      if (printed != nullptr) *printed += static_cast<std::uint64_t>(n);
      return ReadResult::Data;
    }
    if (n == 0) return ReadResult::End;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? ReadResult::Empty : ReadResult::End;
  }
}

// Takes what the pipe holds now without waiting for a writer that is still
// alive (a daemon the tool left behind may keep the write end open), but
// never past the deadline when such a writer keeps it full.
void DrainWithoutWaiting(int fd, std::string& output, std::size_t keep, Clock::time_point deadline) {
  while (ReadOnce(fd, output, keep) == ReadResult::Data) {
    if (Clock::now() >= deadline) return;
  }
}

bool Reap(pid_t pid, bool block) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r == pid) return true;
    if (r == 0) return false;
    if (errno == EINTR) continue;
    return true;  // ECHILD: nothing left to wait for
  }
}

// This process's environment with `changes` applied, as "NAME=value" entries.
std::vector<std::string> ChildEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> names, added;
  for (const std::u16string& change : changes) {
    const std::string entry = ToUtf8(change);
    const std::size_t equals = entry.find('=');
    names.push_back(entry.substr(0, equals));
    if (equals != std::string::npos) added.push_back(entry);
  }
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const std::string& n : names) changed = changed || n == name;
    if (!changed) entries.push_back(entry);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return entries;
}

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

}  // namespace

ChildRun RunHiddenTool(const std::u16string& program, const std::vector<std::u16string>& arguments,
                       const std::u16string& /*commandLine*/, unsigned timeoutMilliseconds, std::size_t keepBytes,
                       const EnvironmentChanges& environment, const ChildWatch& watch) {
  ChildRun run;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);

  const posix::ArgumentVector command(program, arguments);

  // Both ends close on exec, so no other child started meanwhile inherits them;
  // the child gets the write end only through the dup2 below.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return run;
  Descriptor readEnd(ends[0]);
  Descriptor writeEnd(ends[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 2);
  // Descriptors that other code opened without close-on-exec stay with us too.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // In the tool's own folder, not ours: a file manager starts us in the
  // package's folder, and adb's server, which outlives us, would keep a
  // removable medium there busy.
  const std::string path = command.program();
  const std::size_t slash = path.rfind('/');
  if (!path.empty() && path[0] == '/' && slash != std::string::npos) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, slash == 0 ? "/" : path.substr(0, slash).c_str());
  }
  // We ignore SIGPIPE for our sockets; the tool gets the default behaviour back.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &noneBlocked);
  // A process group of its own, so that the limit ends what it started too
  // (a server that means to outlive it leaves the group with a session of its own).
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> entries;
  std::vector<char*> childEnvironment;
  if (!environment.empty()) {
    entries = ChildEnvironment(environment);
    for (std::string& entry : entries) childEnvironment.push_back(entry.data());
    childEnvironment.push_back(nullptr);
  }
  pid_t pid = 0;
  if (posix_spawn(&pid, command.program(), &setup.actions, &setup.attributes, command.argv(),
                  environment.empty() ? environ : childEnvironment.data()) != 0) {
    return run;
  }
  run.started = true;
  // Only the child holds the write end now, so its exit ends the file.
  writeEnd.Close();
  fcntl(readEnd.get(), F_SETFL, fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  // Readable once the child has ended; without it the loop polls for the exit.
  Descriptor exitSignal(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

  bool pipeOpen = true;
  bool exited = false;
  std::uint64_t printed = 0;
  Clock::time_point nextWatch = Clock::now() + std::chrono::milliseconds(kChildWatchPeriod);
  while (!exited) {
    int left = MillisecondsUntil(deadline);
    if (left == 0) break;
    if (watch) {
      if (Clock::now() >= nextWatch) {
        if (!watch(static_cast<ChildProcess>(pid), printed)) break;
        nextWatch = Clock::now() + std::chrono::milliseconds(kChildWatchPeriod);
      }
      const int untilWatch = MillisecondsUntil(nextWatch);
      if (untilWatch < left) left = untilWatch > 0 ? untilWatch : 1;
    }
    pollfd watched[2];
    nfds_t count = 0;
    if (pipeOpen) watched[count++] = pollfd{readEnd.get(), POLLIN, 0};
    if (exitSignal.get() >= 0) watched[count++] = pollfd{exitSignal.get(), POLLIN, 0};
    const int wait = exitSignal.get() >= 0 ? left : (left < kExitPollMilliseconds ? left : kExitPollMilliseconds);
    if (count == 0) {
      poll(nullptr, 0, wait);
    } else if (poll(watched, count, wait) < 0 && errno != EINTR) {
      break;
    }
    if (pipeOpen && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // Several reads per wake-up keep up with a tool that prints a lot.
      for (int i = 0; i < 16; ++i) {
        const ReadResult r = ReadOnce(readEnd.get(), run.output, keepBytes, &printed);
        if (r == ReadResult::End) pipeOpen = false;
        if (r != ReadResult::Data) break;
      }
    }
    exited = Reap(pid, false);
  }

  if (!exited) {
    run.timedOut = true;
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
    Reap(pid, true);
  }
  // What it printed before it ended is already in the pipe.
  if (pipeOpen) DrainWithoutWaiting(readEnd.get(), run.output, keepBytes, deadline + std::chrono::seconds(1));
  return run;
}

}  // namespace platform
