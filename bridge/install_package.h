// Installing one queue entry through the bridge tool.
#pragma once

#include <string>
#include <string_view>

#include "platform/device_interfaces.h"

#include "bridge/bridge_tool.h"
#include "bridge/device_probe.h"
#include "bridge/download_package.h"

// 1 installed, 0 the tool reported neither success nor error, -1 a step
// failed or the tool reported an error. Entries starting "http://" are
// downloaded first.
int InstallPackage(std::u16string_view path);

// What InstallPackage uses; tests hand in a fake USB listing and short limits.
struct InstallSettings {
  std::u16string usbDevicesFolder = platform::kSystemDeviceList;
  unsigned toolTimeLimit = kBridgeTimeLimit;
  DownloadLimits download;
};
int InstallPackageWith(std::u16string_view path, const InstallSettings& settings);

// Where a package is copied before the tool installs it: its checksum with
// ".apk" in the temporary folder. False when that does not fit a path buffer.
bool PackageCopyPath(std::u16string_view package, std::u16string& copy);
