// The bundle reader (the zip directory, the metadata files, the table of
// contents) on arbitrary archives, written to one private in-memory file as
// the package icon target does. Besides the sanitizers' findings it checks
// what the reader promises: a bundle read whole has its base first, and
// every expansion file stays under the phone's obb folder.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/bundle.h"
#include "platform/text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::u16string& ScratchPath(int& fd) {
  static const int descriptor = memfd_create("tarvan-fuzz-bundle", MFD_CLOEXEC);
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
  Bundle bundle;
  const BundleProblem problem = ReadBundleFile(path, static_cast<int>(size % 40), bundle);
  if (problem == BundleProblem::None) {
    Check(!bundle.splits.empty() || !bundle.standalones.empty());
    if (!bundle.splits.empty()) Check(bundle.splits[0].kind == SplitKind::Master && bundle.splits[0].module == "base");
    for (const BundleExpansion& expansion : bundle.expansions) {
      Check(expansion.devicePath.starts_with("/sdcard/Android/obb/"));
      Check(expansion.devicePath.find("/../") == std::string::npos);
    }
  }
  if (problem == BundleProblem::NotBundle) Check(bundle.splits.empty() && bundle.format == BundleFormat::None);
  return 0;
}
