/*
 * Picks the serial of the one device the probe counts from the `adb devices -l` listing.
 * FindProbedDeviceSerial runs the tool and collects the emulator console ports now held on
 * loopback. It hands both to ChooseProbedDevice, which keeps each "device" line that shows a
 * "usb:" word or names "emulator-<port>" for a held port. ReportsSeveralDevices spots the tool's
 * refusal by its text alone.
 */
#include "bridge/device_choice.h"

#include "bridge/bridge_tool.h"
#include "bridge/device_probe.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kSeveralDevices = "more than one device";

// Emulator console ports that the probe looks at.
constexpr int kFirstEmulatorPort = 5554;
// Even ports 5554 to 5616 (32 of them), the same range the probe in device_probe.cpp counts.
constexpr int kPortsEnd = 5618;

bool IsSerialCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
         c == '_' || c == '-';
}

// Splits on space, tab and CR; runs of blanks yield no empty words, and a blank line yields none.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

}  // namespace

bool ReportsSeveralDevices(std::string_view output) { return output.find(kSeveralDevices) != std::string_view::npos; }

std::string ChooseProbedDevice(std::string_view listing, const std::vector<int>& emulatorPorts) {
  std::string chosen;
  int found = 0;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    const std::string_view line = listing.substr(0, end);
    // A last line without '\n' consumes the rest, which ends the loop.
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    const std::vector<std::string_view> words = Words(line);
    // "<serial> <state> [usb:<port>] [product:...] ..."; the heading and
    // daemon messages have other second words.
    if (words.size() < 2 || words[1] != "device") continue;
    bool counted = false;
    for (std::size_t i = 2; i < words.size(); ++i) counted = counted || words[i].starts_with("usb:");
    for (const int port : emulatorPorts) counted = counted || words[0] == "emulator-" + std::to_string(port);
    if (!counted) continue;
    ++found;
    chosen = std::string(words[0]);
  }
  // Zero or several counted lines give an empty result, and a serial listed twice counts twice.
  if (found != 1) return {};
  for (const char c : chosen) {
    if (!IsSerialCharacter(c)) return {};
  }
  return chosen;
}

bool FindProbedDeviceSerial(unsigned timeLimit, std::u16string& serial) {
  std::string listing;
  if (!RunBridgeToolOnce({u"devices", u"-l"}, u" devices -l", kInstallOutputBytes, timeLimit, listing)) return false;
  std::vector<int> ports;
  for (int port = kFirstEmulatorPort; port < kPortsEnd; port += 2) {
    if (IsLoopbackPortTaken(port) != 0) ports.push_back(port);
  }
  const std::string chosen = ChooseProbedDevice(listing, ports);
  // `serial` is overwritten even when nothing was chosen.
  serial = platform::FromUtf8(chosen);
  return !chosen.empty();
}
