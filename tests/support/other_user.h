// Another local user, simulated by a forked child that drops to nobody.
// Needs root; callers skip without it.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tests_support {

constexpr int kNobody = 65534;
// The child's exit code when it could not become nobody.
constexpr int kCouldNotBecomeNobody = 3;

// As fork(): 0 in the child, which already runs as nobody (it ends with
// kCouldNotBecomeNobody when it cannot), the child's id in the parent, -1 on
// failure. The parent may have other threads, so the child should make only
// system calls and end with _exit.
inline pid_t ForkAsNobody() {
  const pid_t child = fork();
  if (child == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    _exit(kCouldNotBecomeNobody);
  }
  return child;
}

// Reaps `child`: its exit code, or -1 when it did not end normally.
inline int ExitCodeOf(pid_t child) {
  int status = 0;
  if (child <= 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tests_support
