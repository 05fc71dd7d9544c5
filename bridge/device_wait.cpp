#include "bridge/device_wait.h"

#include <iterator>
#include <string>
#include <vector>

#include "bridge/bridge_tool.h"

namespace {

// What the tool prints while its server has the device but has not finished
// the handshake, or has not found it yet; all case-sensitive like the markers.
constexpr std::string_view kNotReadyTexts[] = {
    "device offline",   "device still connecting", "device still authorizing", "no devices/emulators found",
    "no devices found", "no emulators found",
};
// The last three: the server knows of no device at all.
constexpr std::size_t kFirstNoDeviceText = 3;

// The tool says these itself, always as an error; a device's own output
// that merely mentions the words is not a complaint of the tool.
bool IsComplaintLine(std::string_view line, std::size_t firstText = 0) {
  if (line.find(kErrorMarker) == std::string_view::npos) return false;
  for (std::size_t i = firstText; i < std::size(kNotReadyTexts); ++i) {
    if (line.find(kNotReadyTexts[i]) != std::string_view::npos) return true;
  }
  return false;
}

template <typename Visit>
void ForEachLine(std::string_view output, Visit visit) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::size_t length = end == std::string_view::npos ? output.size() : end + 1;
    visit(output.substr(0, length));
    output.remove_prefix(length);
  }
}

}  // namespace

bool ReportsDeviceNotReady(std::string_view output) {
  bool found = false;
  ForEachLine(output, [&](std::string_view line) { found = found || IsComplaintLine(line); });
  return found;
}

bool ReportsNoDevice(std::string_view output) {
  bool found = false;
  ForEachLine(output, [&](std::string_view line) { found = found || IsComplaintLine(line, kFirstNoDeviceText); });
  return found;
}

std::string WithoutNotReadyComplaints(std::string_view output) {
  std::string rest;
  ForEachLine(output, [&](std::string_view line) {
    if (!IsComplaintLine(line)) rest.append(line);
  });
  return rest;
}

bool WaitForDevice(unsigned timeLimit, const std::vector<std::u16string>& selection) {
  std::string output;
  bool timedOut = false;
  std::vector<std::u16string> arguments = selection;
  std::u16string commandLine;
  for (const std::u16string& word : selection) commandLine += u" " + word;
  arguments.push_back(u"wait-for-device");
  commandLine += u" wait-for-device";
  if (!RunBridgeToolOnce(arguments, commandLine, kInstallOutputBytes, timeLimit, output, &timedOut)) {
    return false;
  }
  // The tool ends on its own only once the device is online; killed at the
  // limit, or ended with its own complaint, it is not.
  return !timedOut && output.find(kErrorMarker) == std::string::npos;
}
