// The package icon reader (minizip through our own file functions, the size
// cap, the inflate) on arbitrary archives. Each input is written to one
// private in-memory file (no disk, nothing left behind) and read back through
// its /proc/self/fd name, as the reader reads any package. Besides the
// sanitizers' findings it checks the cap: no entry above it is ever returned,
// so none was allocated or inflated.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_scratch_file.h"
#include "platform/memory_stream.h"
#include "ui/package_icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string& path = FuzzScratchFileWith(data, size);
  platform::MemoryStream* entry = ReadPackageIconEntry(path);
  if (entry != nullptr) {
    FuzzCheck(entry->Size() > 0 && entry->Size() <= kMaxIconEntryBytes);
    entry->Release();
  }
  return 0;
}
