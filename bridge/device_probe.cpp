#include "bridge/device_probe.h"

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace {

// The emulator consoles: even ports from 5554 below 5618.
constexpr int kFirstEmulatorPort = 5554;
constexpr int kPortsEnd = 5618;

// The Android debug interface: vendor-specific class, subclass 0x42, protocol 1.
constexpr std::string_view kDebugClass = "ff";
constexpr std::string_view kDebugSubClass = "42";
constexpr std::string_view kDebugProtocol = "01";

bool AttributeIs(const std::u16string& entry, std::u16string_view name, std::string_view expected) {
  std::string value;
  if (!platform::ReadWholeFile(entry + platform::kPathSeparator + std::u16string(name), value)) return false;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\r')) {
    value.pop_back();
  }
  return value == expected;
}

// Devices list only bDeviceClass; interfaces carry the three attributes.
bool IsDebugInterface(const std::u16string& entry) {
  return AttributeIs(entry, u"bInterfaceClass", kDebugClass) &&
         AttributeIs(entry, u"bInterfaceSubClass", kDebugSubClass) &&
         AttributeIs(entry, u"bInterfaceProtocol", kDebugProtocol);
}

}  // namespace

int IsLoopbackPortTaken(int port) {
  const platform::Socket s = platform::CreateTcpSocket();
  const bool bound = s != platform::kInvalidSocket && port >= 0 && port <= 0xFFFF &&
                     platform::BindIPv4(s, platform::kLoopbackAddress, static_cast<std::uint16_t>(port));
  platform::CloseSocket(s);
  return bound ? 0 : 1;
}

int CountAttachedDevicesUnder(std::u16string_view usbDevicesFolder) {
  std::vector<std::u16string> names;
  if (!platform::ListFolder(usbDevicesFolder, names)) return 0;
  int count = 0;
  for (const auto& name : names) {
    if (IsDebugInterface(std::u16string(usbDevicesFolder) + platform::kPathSeparator + name)) ++count;
  }
  for (int port = kFirstEmulatorPort; port < kPortsEnd; port += 2) count += IsLoopbackPortTaken(port);
  return count;
}

int CountAttachedDevices() { return CountAttachedDevicesUnder(kUsbDevicesFolder); }
