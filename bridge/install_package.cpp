#include "bridge/install_package.h"

#include <cstddef>
#include <cstdint>

#include "base/temporary_file.h"
#include "bridge/install_command.h"
#include "deploy/checksum.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr std::u16string_view kUrlScheme = u"http://";

bool ChecksumCopyPath(std::uint32_t checksum, std::u16string& copy) {
  return TemporaryFilePath(platform::DecimalText(checksum) + u".apk", copy);
}

void FoldIntoChecksum(void* running, const void* bytes, std::size_t length) {
  // Pieces are at most 32768 bytes.
  auto* value = static_cast<std::uint32_t*>(running);
  *value = ChecksumUpdate(*value, bytes, static_cast<std::int32_t>(length));
}

}  // namespace

bool PackageCopyPath(std::u16string_view package, std::u16string& copy) {
  return ChecksumCopyPath(FileChecksum(package), copy);
}

namespace {

// Copies the package under its checksum name and installs the copy, which
// is removed once the tool has ended: the temporary folder often lives in
// memory, and every package ever installed used to stay there. The package
// is read once: the copy is written under a random name while its checksum
// is computed, then renamed, so the name always matches the bytes.
int InstallCopyOf(std::u16string_view package, unsigned toolTimeLimit) {
  std::u16string beside;
  if (!TemporaryFilePath(u"package.apk", beside)) return -1;
  std::uint32_t checksum = kChecksumStart;
  std::u16string temporary;
  if (!platform::CopyToTemporarySibling(package, beside, temporary, FoldIntoChecksum, &checksum)) return -1;
  std::u16string copy;
  if (!ChecksumCopyPath(checksum, copy)) {
    platform::RemoveFile(temporary);
    return -1;
  }
  // Handed over from the temporary folder under its copy's own name (a copy
  // an older build left there): it is the user's file, installed as it is.
  if (platform::IsSameFile(package, copy)) {
    platform::RemoveFile(temporary);
    return RunInstallCommand(copy, toolTimeLimit);
  }
  // Renamed into place: a link or a second name planted at the predictable
  // copy name is replaced, never written through.
  if (!platform::MoveIntoPlace(temporary, copy)) return -1;
  const int rc = RunInstallCommand(copy, toolTimeLimit);
  platform::RemoveFile(copy);
  return rc;
}

}  // namespace

int InstallPackageWith(std::u16string_view path, const InstallSettings& settings) {
  // The tool picks the one device itself, so with none or several it must not run.
  if (CountAttachedDevicesUnder(settings.usbDevicesFolder) != 1) return -1;
  if (path.substr(0, kUrlScheme.size()) != kUrlScheme) return InstallCopyOf(path, settings.toolTimeLimit);
  std::u16string downloaded;
  if (!DownloadTargetPath(downloaded)) return -1;
  const int rc = DownloadPackage(path, settings.download) ? InstallCopyOf(downloaded, settings.toolTimeLimit)
                                                                    : -1;
  // The download is ours alone and, installed or not, of no further use.
  platform::RemoveFile(downloaded);
  return rc;
}

int InstallPackage(std::u16string_view path) { return InstallPackageWith(path, InstallSettings{}); }
