// One device means one device. A phone with wireless debugging on is listed
// by adb twice (its USB serial and a network twin), and an emulator may be
// reached over a network connection too; adb then refuses every command
// with "more than one device/emulator" although the probe found one device.
// The command goes to the device the probe found, named by its serial.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when the tool refused because it had several devices to choose from.
bool ReportsSeveralDevices(std::string_view output);

// From the listing of `adb devices -l`, the serial of the one device that
// the probe counts: a USB device (the listing names its "usb:" port) or the
// emulator whose console port is in `emulatorPorts`. Network transports are
// not counted by the probe and are left out. Empty unless exactly one is
// listed, or when the serial holds more than letters, digits and ".:_-".
std::string ChooseProbedDevice(std::string_view listing, const std::vector<int>& emulatorPorts);

// Runs `adb devices -l` (within `timeLimit` ms) and chooses as above from
// the emulator ports taken now. False when none can be chosen.
bool FindProbedDeviceSerial(unsigned timeLimit, std::u16string& serial);
