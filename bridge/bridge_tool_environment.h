// How every run of the bridge tool is started: with its server at a place
// only this user can reach. The tool starts that server on first use and
// leaves it running for the runs after it; on its default loopback port any
// local user could then install packages onto this user's phone through it.
#pragma once

#include <string>
#include <vector>

// The name of our server's socket in its private folder (Linux); on Windows
// it picks the server's port.
constexpr char16_t kBridgeServerName[] = u"adb-server";

// The changes to our environment for a run of the tool (as RunHiddenTool
// takes them): ADB_SERVER_SOCKET naming our private server
// ("localfilesystem:<path>" on Linux, "tcp:localhost:<port>" on Windows,
// whose tool takes nothing else), and the tool's other ways of naming a
// server removed. False when there is no private place: then the tool is not
// run at all, rather than on a server that others can reach.
bool BridgeToolEnvironment(std::vector<std::u16string>& changes);

// How long ending our server before an upgrade may take, in milliseconds.
constexpr unsigned kBridgeServerStopLimit = 10000;

// Ends our server (the tool's kill-server, through the same environment),
// within `timeLimit` ms; the next run starts a fresh one. True when the tool ran.
bool StopBridgeServer(unsigned timeLimit);
