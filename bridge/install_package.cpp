#include "bridge/install_package.h"

#include "base/temporary_file.h"
#include "bridge/install_command.h"
#include "deploy/checksum.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr std::u16string_view kUrlScheme = u"http://";

}  // namespace

bool PackageCopyPath(std::u16string_view package, std::u16string& copy) {
  return TemporaryFilePath(platform::DecimalText(FileChecksum(package)) + u".apk", copy);
}

namespace {

// Copies the package under its checksum name and installs the copy, which
// is removed once the tool has ended: the temporary folder often lives in
// memory, and every package ever installed used to stay there.
int InstallCopyOf(std::u16string_view package, unsigned toolTimeLimit) {
  std::u16string copy;
  if (!PackageCopyPath(package, copy)) return -1;
  // Handed over from the temporary folder under its copy's own name (a copy
  // an older build left there): it is the user's file, installed as it is.
  if (platform::IsSameFile(package, copy)) return RunInstallCommand(copy, toolTimeLimit);
  // A new file renamed into place: a link or a second name planted at the
  // predictable copy name is replaced, never written through.
  if (!platform::CopyFileReplace(package, copy)) return -1;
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
