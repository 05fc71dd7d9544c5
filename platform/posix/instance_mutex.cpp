#include "platform/instance_mutex.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/text.h"

namespace platform {

namespace {

// The lock file, open; -1 when the name holds anything but a plain file of
// ours with one name. Read-only is enough for flock. Close-on-exec keeps the
// lock out of child processes (the bridge tool's server outlives us and would
// hold it). Opened without waiting: a pipe planted there would block the open.
int OpenLockFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

MutexHandle CreateNamedMutex(std::u16string_view name, bool& alreadyExisted) {
  alreadyExisted = false;
  const std::u16string folder = TemporaryFolder();
  if (folder.empty()) return kNoMutex;
  const std::string path = ToUtf8(folder + std::u16string(name) + u".lock");
  int fd = OpenLockFile(path);
  // Something planted under the name (a link, a pipe, another file's second
  // name, another user's file) is not our lock: put our own in its place.
  // Removing a name never touches the file behind it.
  if (fd < 0 && (errno == ELOOP || errno == EINVAL) && unlink(path.c_str()) == 0) fd = OpenLockFile(path);
  if (fd < 0) return kNoMutex;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return static_cast<MutexHandle>(fd);
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      // Another process holds it: keep the handle like an opened mutex.
      alreadyExisted = true;
      return static_cast<MutexHandle>(fd);
    }
    close(fd);
    return kNoMutex;
  }
}

bool TakeNamedMutex(MutexHandle& handle, std::u16string_view name) {
  // Locked anew through a fresh open: the file under the name may have been
  // replaced (something planted there is), and a lock on the old one would
  // exclude nobody.
  if (handle != kNoMutex) CloseNamedMutex(handle);
  bool existed = true;
  handle = CreateNamedMutex(name, existed);
  return handle != kNoMutex && !existed;
}

void CloseNamedMutex(MutexHandle handle) {
  // Closing the only descriptor drops the lock; the file itself stays.
  if (handle != kNoMutex) close(static_cast<int>(handle));
}

}  // namespace platform
