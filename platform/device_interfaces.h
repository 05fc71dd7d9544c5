// Present USB interfaces of the Android debug class (SetupAPI's interface
// enumeration on Windows; the kernel's sysfs listing on Linux).
#pragma once

#include <string_view>

namespace platform {

// Where the system lists its USB devices. Tests hand in a stand-in listing
// laid out the same way (on Linux a folder like /sys/bus/usb/devices).
extern const char16_t kSystemDeviceList[];

// Counts the present Android debug interfaces (class 0xff, subclass 0x42,
// protocol 0x01). False when the listing exists but cannot be read at all. A
// machine without any USB bus has an empty listing: true with a count of 0.
bool CountAndroidDebugInterfaces(std::u16string_view deviceList, int& count);

}  // namespace platform
