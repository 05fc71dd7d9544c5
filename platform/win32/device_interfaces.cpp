#include <windows.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "platform/device_interfaces.h"
#include "platform/files.h"

namespace platform {

// Empty: the system's own interface list, through SetupAPI.
const char16_t kSystemDeviceList[] = u"";

namespace {

// The device interface class of the Android USB debug interface.
constexpr GUID kAndroidDebugInterface = {0xF72FE0D4, 0xCBCB, 0x407D, {0x88, 0x14, 0x9E, 0xD6, 0x73, 0xD0, 0xDD, 0x6B}};

bool CountSystemInterfaces(int& count) {
  const HDEVINFO set =
      SetupDiGetClassDevsW(&kAndroidDebugInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kAndroidDebugInterface, index, &data)) {
      // The end of the list, or a failure that would repeat at every
      // later index; the data the call did not fill is never used.
      break;
    }
    // An interface counts once its details can be read.
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
    if (required == 0) break;
    std::vector<unsigned char> block(required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, &device)) ++count;
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

bool AttributeIs(const std::u16string& entry, std::u16string_view name, std::string_view expected) {
  std::string value;
  if (!ReadWholeFile(entry + u'\\' + std::u16string(name), value)) return false;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\r')) value.pop_back();
  return value == expected;
}

// A stand-in listing laid out as Linux's sysfs folder, which tests hand in:
// one folder per interface holding its class, subclass and protocol.
bool CountListedInterfaces(std::u16string_view deviceList, int& count) {
  std::vector<std::u16string> names;
  if (!ListFolder(deviceList, names)) return ReadFileAttributes(deviceList) == kInvalidFileAttributes;
  for (const auto& name : names) {
    const std::u16string entry = std::u16string(deviceList) + u'\\' + name;
    if (AttributeIs(entry, u"bInterfaceClass", "ff") && AttributeIs(entry, u"bInterfaceSubClass", "42") &&
        AttributeIs(entry, u"bInterfaceProtocol", "01")) {
      ++count;
    }
  }
  return true;
}

}  // namespace

bool CountAndroidDebugInterfaces(std::u16string_view deviceList, int& count) {
  count = 0;
  if (deviceList.empty()) return CountSystemInterfaces(count);
  return CountListedInterfaces(deviceList, count);
}

}  // namespace platform
