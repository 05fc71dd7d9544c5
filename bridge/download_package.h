// Fetching an "http://" queue entry into the one download file.
#pragma once

#include <string>
#include <string_view>

#include "bridge/http_url.h"

// A connection attempt, or a wait for the next bytes, that takes longer than
// this (ms) fails the download, so a stalled server cannot hold the worker.
constexpr unsigned kNetworkTimeLimit = 30000;

// Where every download goes: "Quorvex.apk" in the temporary folder.
bool DownloadTargetPath(std::u16string& path);

// One HTTP/1.1 GET; true when the file holds exactly the announced content
// length. A failed download leaves the file, empty or partly written.
bool DownloadPackage(std::u16string_view url, unsigned inactivityLimit = kNetworkTimeLimit);
