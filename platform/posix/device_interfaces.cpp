#include "platform/device_interfaces.h"

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

const char16_t kSystemDeviceList[] = u"/sys/bus/usb/devices";

namespace {

bool AttributeIs(const std::u16string& entry, std::u16string_view name, std::string_view expected) {
  std::string value;
  if (!ReadWholeFile(entry + u'/' + std::u16string(name), value)) return false;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\r')) {
    value.pop_back();
  }
  return value == expected;
}

// Devices carry only bDeviceClass; interfaces carry the three attributes.
bool IsDebugInterface(const std::u16string& entry) {
  return AttributeIs(entry, u"bInterfaceClass", "ff") && AttributeIs(entry, u"bInterfaceSubClass", "42") &&
         AttributeIs(entry, u"bInterfaceProtocol", "01");
}

}  // namespace

bool CountAndroidDebugInterfaces(std::u16string_view deviceList, int& count) {
  count = 0;
  std::vector<std::u16string> names;
  if (!ListFolder(deviceList, names)) {
    // No listing at all means the kernel has no USB bus (containers, some
    // virtual machines): like an empty interface set on Windows, not a failure.
    return ReadFileAttributes(deviceList) == kInvalidFileAttributes;
  }
  for (const auto& name : names) {
    if (IsDebugInterface(std::u16string(deviceList) + u'/' + name)) ++count;
  }
  return true;
}

}  // namespace platform
