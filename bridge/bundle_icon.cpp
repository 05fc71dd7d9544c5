/*
 * Finds a bundle's icon: the bundle's own top-level icon when it has one, otherwise an entry
 * inside its first package, opened where it lies.
 */
#include <string>

#include "base/zip_archive.h"
#include "bridge/bundle.h"

bool ReadBundleIcon(std::u16string_view path, const char* iconEntry, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  ZipArchive archive;
  Bundle bundle;
  if (!archive.Open(path) || ReadBundle(archive, 0, bundle) != BundleProblem::None) return false;
  if (!bundle.iconEntry.empty() && archive.ReadEntry(bundle.iconEntry, false, maxBytes, bytes)) return true;
  // After ReadBundle, the first split is the base master.
  const std::vector<BundleSplit>& packages = bundle.splits.empty() ? bundle.standalones : bundle.splits;
  if (packages.empty()) return false;
  ZipArchive base;
  return base.OpenStoredEntry(archive, packages.front().entry) && base.ReadEntry(iconEntry, true, maxBytes, bytes);
}
