#include "platform/instance_mutex.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/text.h"

namespace platform {

MutexHandle CreateNamedMutex(std::u16string_view name, bool& alreadyExisted) {
  alreadyExisted = false;
  const std::u16string folder = TemporaryFolder();
  if (folder.empty()) return kNoMutex;
  const std::string path = ToUtf8(folder + std::u16string(name) + u".lock");
  // Read-only is enough for flock. Close-on-exec keeps the lock out of child
  // processes (the bridge tool's server outlives us and would hold it).
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

void CloseNamedMutex(MutexHandle handle) {
  // Closing the only descriptor drops the lock; the file itself stays.
  if (handle != kNoMutex) close(static_cast<int>(handle));
}

}  // namespace platform
