// How many Android devices and emulators the bridge tool could talk to.
#pragma once

#include <string_view>

// USB debug interfaces present plus emulator console ports taken; 0 = none.
int CountAttachedDevices();

// The same count over another USB device listing (tests hand in a fake one).
// When the listing exists but cannot be read, the count is 0 and no port is
// probed; a machine with no USB bus at all still has its emulators counted.
int CountAttachedDevicesUnder(std::u16string_view usbDevicesFolder);

// 1 when 127.0.0.1:`port` cannot be bound (someone holds it), else 0.
int IsLoopbackPortTaken(int port);
