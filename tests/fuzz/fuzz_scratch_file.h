// What the fuzz targets that read a file share: one private in-memory file
// (no disk, nothing left behind) holding the input, read back through its
// /proc/self/fd name as the readers read any package, and an abort that
// libFuzzer reports as a finding.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text.h"

inline void FuzzCheck(bool condition) {
  if (!condition) std::abort();
}

// Writes the input to the scratch file (made once) and returns its name.
inline const std::u16string& FuzzScratchFileWith(const std::uint8_t* data, std::size_t size) {
  static const int descriptor = memfd_create("tarvan-fuzz-input", MFD_CLOEXEC);
  static const std::u16string path = platform::FromUtf8("/proc/self/fd/" + std::to_string(descriptor));
  FuzzCheck(descriptor >= 0);
  FuzzCheck(ftruncate(descriptor, 0) == 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pwrite(descriptor, data + done, size - done, static_cast<off_t>(done));
    FuzzCheck(n > 0);
    done += static_cast<std::size_t>(n);
  }
  return path;
}
