/*
 * Opens the archive and reads the entry; bytes is cleared first, so a failed open leaves it empty.
 */
#include "base/package_archive.h"

#include "base/zip_archive.h"

bool ReadPackageEntry(std::u16string_view path, const char* entryName, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  ZipArchive archive;
  return archive.Open(path) && archive.ReadEntry(entryName, true, maxBytes, bytes);
}
