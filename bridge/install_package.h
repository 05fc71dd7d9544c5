// Installing one queue entry through the bridge tool.
#pragma once

#include <string>
#include <string_view>

#include "platform/device_interfaces.h"

#include "bridge/bridge_tool.h"
#include "bridge/device_probe.h"
#include "bridge/download_package.h"
#include "bridge/install_outcome.h"
#include "bridge/transfer_tool.h"

// What became of one queue entry, with the sentence for the user. Entries
// starting "http://" are downloaded first.
InstallOutcome InstallPackageOutcome(std::u16string_view path);

// Its result alone: 1 installed, 0 the tool reported neither success nor
// error, -1 a step failed or the tool reported an error.
int InstallPackage(std::u16string_view path);

// What InstallPackage uses; tests hand in a fake USB listing and short limits.
struct InstallSettings {
  std::u16string usbDevicesFolder = platform::kSystemDeviceList;
  TransferLimits transfer;
  DownloadLimits download;
};
InstallOutcome InstallPackageOutcomeWith(std::u16string_view path, const InstallSettings& settings);
int InstallPackageWith(std::u16string_view path, const InstallSettings& settings);

// Where a package is copied before the tool installs it: its checksum with
// ".apk" in the temporary folder. False when that does not fit a path buffer.
bool PackageCopyPath(std::u16string_view package, std::u16string& copy);
