/*
 * Builds the environment changes that point every run of the tool at a private server found by
 * name, and ends that server with the tool's kill-server.
 */
#include "bridge/bridge_tool_environment.h"

#include <string>

#include "bridge/bridge_tool.h"
#include "platform/private_server.h"
#include "platform/text.h"

bool BridgeToolEnvironment(std::vector<std::u16string>& changes) {
  changes.clear();
  platform::PrivateServerPlace place;
  if (!platform::FindPrivateServerPlace(kBridgeServerName, place)) return false;
  // A non-empty socket path wins; only otherwise does the port give a loopback address, e.g. port
  // 5100 gives "tcp:localhost:5100".
  const std::u16string socket = !place.socketPath.empty()
                                    ? u"localfilesystem:" + place.socketPath
                                    : u"tcp:localhost:" + platform::FromUtf8(std::to_string(place.port));
  // Ours wins over whatever server the user's environment names: a server
  // there may be open to everyone.
  changes = {u"ADB_SERVER_SOCKET=" + socket, u"ANDROID_ADB_SERVER_PORT", u"ANDROID_ADB_SERVER_ADDRESS"};
  return true;
}

bool StopBridgeServer(unsigned timeLimit) {
  std::string output;
  // True only means the tool started, not that a server was running to end.
  return RunBridgeToolOnce({u"kill-server"}, u" kill-server", kInstallOutputBytes, timeLimit, output);
}
