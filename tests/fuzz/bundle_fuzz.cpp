// The bundle reader (the zip directory, the metadata files, the table of
// contents) on arbitrary archives, written to one private in-memory file as
// the package icon target does. Besides the sanitizers' findings it checks
// what the reader promises: a bundle read whole has its base first, and
// every expansion file stays under the phone's obb folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_scratch_file.h"
#include "bridge/bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string& path = FuzzScratchFileWith(data, size);
  Bundle bundle;
  const BundleProblem problem = ReadBundleFile(path, static_cast<int>(size % 40), bundle);
  if (problem == BundleProblem::None) {
    FuzzCheck(!bundle.splits.empty() || !bundle.standalones.empty());
    if (!bundle.splits.empty())
      FuzzCheck(bundle.splits[0].kind == SplitKind::Master && bundle.splits[0].module == "base");
    for (const BundleExpansion& expansion : bundle.expansions) {
      FuzzCheck(expansion.devicePath.starts_with("/sdcard/Android/obb/"));
      FuzzCheck(expansion.devicePath.find("/../") == std::string::npos);
    }
  }
  if (problem == BundleProblem::NotBundle) FuzzCheck(bundle.splits.empty() && bundle.format == BundleFormat::None);
  return 0;
}
