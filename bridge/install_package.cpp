#include "bridge/install_package.h"

#include "bridge/install_command.h"
#include "bridge/temporary_file.h"
#include "deploy/checksum.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr std::u16string_view kUrlScheme = u"http://";

}  // namespace

bool PackageCopyPath(std::u16string_view package, std::u16string& copy) {
  return TemporaryFilePath(platform::DecimalText(FileChecksum(package)) + u".apk", copy);
}

int InstallPackageWith(std::u16string_view path, const InstallSettings& settings) {
  // The tool picks the one device itself, so with none or several it must not run.
  if (CountAttachedDevicesUnder(settings.usbDevicesFolder) != 1) return -1;
  std::u16string package(path);
  if (path.substr(0, kUrlScheme.size()) == kUrlScheme) {
    if (!DownloadPackage(path, settings.networkTimeLimit) || !DownloadTargetPath(package)) return -1;
  }
  std::u16string copy;
  if (!PackageCopyPath(package, copy)) return -1;
  if (!platform::CopyFileOverwrite(package, copy)) return -1;
  return RunInstallCommand(copy, settings.toolTimeLimit);
}

int InstallPackage(std::u16string_view path) { return InstallPackageWith(path, InstallSettings{}); }
