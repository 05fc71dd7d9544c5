// The package icon reader (minizip through our own file functions, the size
// cap, the inflate) on arbitrary archives. Each input is written to one
// private in-memory file (no disk, nothing left behind) and read back through
// its /proc/self/fd name, as the reader reads any package. Besides the
// sanitizers' findings it checks the cap: no entry above it is ever returned,
// so none was allocated or inflated.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/memory_stream.h"
#include "platform/text.h"
#include "ui/package_icon.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The scratch file's name for the reader; made once.
const std::u16string& ScratchPath(int& fd) {
  static const int descriptor = memfd_create("tarvan-fuzz-package", MFD_CLOEXEC);
  static const std::u16string path = platform::FromUtf8("/proc/self/fd/" + std::to_string(descriptor));
  Check(descriptor >= 0);
  fd = descriptor;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = -1;
  const std::u16string& path = ScratchPath(fd);
  Check(ftruncate(fd, 0) == 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    Check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  platform::MemoryStream* entry = ReadPackageIconEntry(path);
  if (entry != nullptr) {
    Check(entry->Size() > 0 && entry->Size() <= kMaxIconEntryBytes);
    entry->Release();
  }
  return 0;
}
