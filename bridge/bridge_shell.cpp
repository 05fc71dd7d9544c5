#include "bridge/bridge_shell.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/bridge_tool.h"

char* RunBridgeShellWithin(std::u16string_view command, unsigned timeLimit) {
  std::string output;
  if (!RunBridgeTool(ShellArguments(command), ShellCommandLine(command), kShellOutputBytes, timeLimit, output)) {
    return nullptr;
  }
  // Zero-filled, and one byte larger than the output can be, so it always ends in 0.
  char* block = static_cast<char*>(std::calloc(kShellOutputBytes + 1, 1));
  if (block == nullptr) return nullptr;
  std::memcpy(block, output.data(), output.size());
  return block;
}

char* RunBridgeShell(std::u16string_view command) { return RunBridgeShellWithin(command, kBridgeTimeLimit); }
