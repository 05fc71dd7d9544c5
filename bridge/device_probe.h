// How many Android devices and emulators the bridge tool could talk to.
#pragma once

// USB debug interfaces present plus emulator console ports taken; 0 = none.
int CountAttachedDevices();
