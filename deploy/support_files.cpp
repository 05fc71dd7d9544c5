#include "deploy/support_files.h"

#include "deploy/checksum.h"
#include "deploy/raw_resource.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace {

// The install folder with a separator, ready for a file name; false when the
// folder does not expand into a path buffer.
bool FolderForFiles(std::u16string& folder) {
  if (!InstallFolder(folder, platform::kMaxPath)) return false;
  folder += platform::kPathSeparator;
  return true;
}

}  // namespace

bool InstallFolder(std::u16string& folder, std::size_t capacity) {
  std::u16string text = u"%ProgramFiles%";
  text += platform::kPathSeparator;
  text += u"Tarvan";
  return platform::ExpandEnvironment(text, capacity, folder);
}

int VerifySupportFiles(SupportFileTable table) {
  std::u16string folder;
  if (!FolderForFiles(folder)) return 0;
  for (const SupportFile& file : table) {
    const std::u16string path = folder + file.fileName;
    if (platform::ReadFileAttributes(path) == platform::kInvalidFileAttributes) return 0;
    // Against the stored bytes, not the expected value: the two agree unless
    // the build went wrong, and then deployment refuses anyway.
    const std::uint32_t onDisk = FileChecksum(path);
    const std::uint32_t stored = ResourceChecksum(file.resourceId);
    if (onDisk == 0 || stored == 0 || onDisk != stored) return 0;
  }
  return 1;
}

int VerifySupportFiles() { return VerifySupportFiles(kSupportFileTable); }

int DeploySupportFiles(SupportFileTable table) {
  std::u16string folder;
  if (!FolderForFiles(folder)) return 0;
  for (const SupportFile& file : table) {
    if (ResourceChecksum(file.resourceId) != file.expectedChecksum) return 0;
    const std::u16string path = folder + file.fileName;
    if (WriteResourceToFile(file.resourceId, path) == 0) return 0;
    // The tool is run (or loaded) by the bridge, so it must be runnable.
    if (!platform::MakeExecutable(path)) return 0;
  }
  return 1;
}

int DeploySupportFiles() { return DeploySupportFiles(kSupportFileTable); }

int UpdateSupportFiles(SupportFileTable table, ToolServerStop stopServer) {
  if (VerifySupportFiles(table) > 0) return 1;
  if (stopServer != nullptr) stopServer();
  const std::uint32_t start = platform::TickCount();
  while (DeploySupportFiles(table) == 0) {
    if (stopServer == nullptr || platform::TickCount() - start >= kToolReleaseMilliseconds) return 0;
    platform::SleepMilliseconds(100);
  }
  return 1;
}
