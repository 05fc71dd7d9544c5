#include "bridge/install_package.h"

#include <cstddef>
#include <cstdint>

#include "base/temporary_file.h"
#include "bridge/install_bundle.h"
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
InstallOutcome InstallCopyOf(std::u16string_view package, const TransferLimits& limits) {
  std::u16string beside;
  if (!TemporaryFilePath(u"package.apk", beside)) return Failed(InstallProblem::PackageUnreadable);
  std::uint32_t checksum = kChecksumStart;
  std::u16string temporary;
  if (!platform::CopyToTemporarySibling(package, beside, temporary, FoldIntoChecksum, &checksum)) {
    return Failed(InstallProblem::PackageUnreadable);
  }
  std::u16string copy;
  if (!ChecksumCopyPath(checksum, copy)) {
    platform::RemoveFile(temporary);
    return Failed(InstallProblem::PackageUnreadable);
  }
  std::uint64_t bytes = 0;
  {
    platform::File written;
    if (written.OpenRead(temporary)) written.Size(bytes);
  }
  // Handed over from the temporary folder under its copy's own name (a copy
  // an older build left there): it is the user's file, installed as it is.
  if (platform::IsSameFile(package, copy)) {
    platform::RemoveFile(temporary);
    return RunInstallOutcome(copy, bytes, limits);
  }
  // Renamed into place: a link or a second name planted at the predictable
  // copy name is replaced, never written through.
  if (!platform::MoveIntoPlace(temporary, copy)) return Failed(InstallProblem::PackageUnreadable);
  InstallOutcome outcome = RunInstallOutcome(copy, bytes, limits);
  platform::RemoveFile(copy);
  return outcome;
}

// A bundle goes onto the phone as one app in one session; anything else is
// copied and installed as a package of its own.
InstallOutcome InstallFileOf(std::u16string_view path, const TransferLimits& limits) {
  InstallOutcome refused;
  switch (RouteOf(path, refused)) {
    case PackageRoute::Bundle: return InstallBundle(path, limits);
    case PackageRoute::Refused: return refused;
    case PackageRoute::Single: break;
  }
  return InstallCopyOf(path, limits);
}

}  // namespace

InstallOutcome InstallPackageOutcomeWith(std::u16string_view path, const InstallSettings& settings) {
  // The tool picks the one device itself, so with none or several it must not run.
  const int devices = CountAttachedDevicesUnder(settings.usbDevicesFolder);
  if (devices == 0) return Failed(InstallProblem::NoDevice);
  if (devices > 1) return Failed(InstallProblem::SeveralDevices);
  if (path.substr(0, kUrlScheme.size()) != kUrlScheme) return InstallFileOf(path, settings.transfer);
  std::u16string downloaded;
  if (!DownloadTargetPath(downloaded)) return Failed(InstallProblem::DownloadFailed);
  const InstallOutcome outcome = DownloadPackage(path, settings.download) ? InstallFileOf(downloaded, settings.transfer)
                                                                          : Failed(InstallProblem::DownloadFailed);
  // The download is ours alone and, installed or not, of no further use.
  platform::RemoveFile(downloaded);
  return outcome;
}

int InstallPackageWith(std::u16string_view path, const InstallSettings& settings) {
  return InstallPackageOutcomeWith(path, settings).result;
}

InstallOutcome InstallPackageOutcome(std::u16string_view path) {
  return InstallPackageOutcomeWith(path, InstallSettings{});
}

int InstallPackage(std::u16string_view path) { return InstallPackageOutcome(path).result; }
