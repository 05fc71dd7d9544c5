// The compiled-manifest reader on arbitrary bytes. Besides the sanitizers'
// findings it checks what the reader promises: a name comes back only when
// it is a valid package name, and a failed read leaves none behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/android_manifest.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string name = "left over";
  const bool read = ReadManifestPackageName(std::string_view(reinterpret_cast<const char*>(data), size), name);
  Check(read ? IsValidPackageName(name) : name.empty());
  return 0;
}
