// The tool files that the program keeps among its resources and writes into
// the install folder, and the install folder itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/environment.h"

struct SupportFile {
  std::uint16_t resourceId;
  const char16_t* fileName;  // in the install folder
  // Checksum of the bytes stored under resourceId, computed by the build.
  std::uint32_t expectedChecksum;
};

// Entries are always processed in table order.
using SupportFileTable = std::span<const SupportFile>;

// This platform's tool files (generated at build time from the embedded bytes).
extern const SupportFileTable kSupportFileTable;

// "%ProgramFiles%", the separator and "Tarvan", expanded into `capacity`
// units (terminator included); false when the expansion fails or does not fit.
bool InstallFolder(std::u16string& folder, std::size_t capacity = platform::kMaxPath);

// 1 when every file of the table lies in the install folder with the same
// checksum as its resource; 0 at the first one missing, unreadable or differing.
int VerifySupportFiles(SupportFileTable table);
int VerifySupportFiles();

// Writes every file of the table into the (existing) install folder, in order.
// 0 at the first failure: a resource whose checksum is not its expected one
// (neither it nor any later file is written) or a failed write; files written
// before stay. 1 when all were written.
int DeploySupportFiles(SupportFileTable table);
int DeploySupportFiles();

// Ends the tool's running server (handed down from above: the bridge runs
// the installed tool's kill-server with our server's environment).
using ToolServerStop = void (*)();

// How long a file of the tool may stay held once its server was told to
// stop: the server answers before its process, and its hold on the files, ends.
constexpr unsigned kToolReleaseMilliseconds = 5000;

// 1 when the files of the table are intact, or were all written again. Before
// writing, `stopServer` (when given) ends the server that the installed tool
// left running: on Windows a running adb.exe or a loaded AdbWinApi.dll cannot
// be replaced. A write that fails is tried again for kToolReleaseMilliseconds.
int UpdateSupportFiles(SupportFileTable table, ToolServerStop stopServer);
