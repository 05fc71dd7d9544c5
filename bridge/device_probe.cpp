/*
 * Counts the devices the bridge tool could reach: the Android debug interfaces in a USB listing
 * plus each emulator console whose loopback port is held.
 */
#include "bridge/device_probe.h"

#include <string>
#include <vector>

#include "platform/device_interfaces.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace {

// The emulator consoles: even ports from 5554 below 5618.
constexpr int kFirstEmulatorPort = 5554;
constexpr int kPortsEnd = 5618;

}  // namespace

int IsLoopbackPortTaken(int port) {
  const platform::Socket s = platform::CreateTcpSocket();
  // Any failure counts as taken, including no socket or a port outside 0 to 65535.
  const bool bound = s != platform::kInvalidSocket && port >= 0 && port <= 0xFFFF &&
                     platform::BindIPv4(s, platform::kLoopbackAddress, static_cast<std::uint16_t>(port));
  platform::CloseSocket(s);
  return bound ? 0 : 1;
}

int CountAttachedDevicesUnder(std::u16string_view usbDevicesFolder) {
  int count = 0;
  // An unreadable listing returns 0 before any port is probed.
  if (!platform::CountAndroidDebugInterfaces(usbDevicesFolder, count)) return 0;
  for (int port = kFirstEmulatorPort; port < kPortsEnd; port += 2) count += IsLoopbackPortTaken(port);
  return count;
}

int CountAttachedDevices() { return CountAttachedDevicesUnder(platform::kSystemDeviceList); }
