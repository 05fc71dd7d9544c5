// A freshly started bridge server links to the device a moment after it
// answers its first client, so a command can meet the device not yet ready.
// Those commands wait for the device and run once more instead of failing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when the tool's output says the device is offline, still connecting
// or authorizing, or not (yet) found: states a new server passes through.
// A device that is unauthorized waits for its user, not for us: not here.
bool ReportsDeviceNotReady(std::string_view output);

// True when among those complaints the tool found no device at all (rather
// than one not ready yet).
bool ReportsNoDevice(std::string_view output);

// The output without the lines in which the tool complained that the device
// was not ready: what the command itself printed once it did run.
std::string WithoutNotReadyComplaints(std::string_view output);

// Runs the tool's own wait-for-device for at most `timeLimit` ms, for the
// device `selection` names ("-s <serial>", or none); true when it came
// online within it. It waits through an unauthorized device too.
bool WaitForDevice(unsigned timeLimit, const std::vector<std::u16string>& selection = {});
