#include <algorithm>
#include <string>
#include <vector>

#include "control/handoff_channel.h"
#include "platform/files.h"

namespace {

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

bool ComesBeforeInNameOrder(std::u16string_view a, std::u16string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char16_t x = UpperAscii(a[i]);
    const char16_t y = UpperAscii(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Names that differ only in case (possible on Linux) keep a fixed order too.
  return a < b;
}

bool FindFolderPackages(std::u16string_view folder, std::vector<std::u16string>& names) {
  if (!platform::FindFilesWithExtension(folder, u".apk", names)) return false;
  // Bundles too: none of these names also ends in ".apk".
  for (const std::u16string_view bundle : {u".apks", u".apkm", u".xapk"}) {
    std::vector<std::u16string> more;
    if (!platform::FindFilesWithExtension(folder, bundle, more)) return false;
    names.insert(names.end(), more.begin(), more.end());
  }
  std::sort(names.begin(), names.end(),
            [](const std::u16string& a, const std::u16string& b) { return ComesBeforeInNameOrder(a, b); });
  return true;
}
