// Fetching an "http://" queue entry into the one download file.
#pragma once

#include <string>
#include <string_view>

#include "bridge/download_pace.h"
#include "bridge/http_url.h"

// Where every download goes: "Quorvex.apk" in the temporary folder.
bool DownloadTargetPath(std::u16string& path);

// One HTTP/1.1 GET; true when the file holds exactly the announced content
// length, and at least one byte (an empty body, a 204 or 205, is no package). A failed download leaves the file, empty
// or partly written. A server slower than `limits` allow fails it too.
bool DownloadPackage(std::u16string_view url, const DownloadLimits& limits = DownloadLimits{});
