// Installing a bundle as one app: the splits that fit the phone are
// streamed out of it into our temporary folder under names nobody can
// guess, its expansion files are pushed to the phone's shared storage, and
// `adb install-multiple -r` installs the splits in one session. Every file
// written is removed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bundle.h"
#include "bridge/install_outcome.h"
#include "bridge/transfer_tool.h"

// How a file handed over is to be installed, told from its content: a
// package of its own, a bundle, or a bundle that cannot be installed (then
// `outcome` says why).
enum class PackageRoute { Single, Bundle, Refused };
PackageRoute RouteOf(std::u16string_view path, InstallOutcome& outcome);

// Installs the bundle at `path` on the one device (the caller has counted
// it). The runs that move files (the expansion files' pushes, the install)
// are ended only when they stop making progress, as `limits` say.
InstallOutcome InstallBundle(std::u16string_view path, const TransferLimits& limits = TransferLimits{});

// Judges install-multiple's output: its own shapes ("adb: failed to
// finalize session", "adb: failed to write \"<file>\"", and the phone's
// refusal that follows them) besides those of a single install.
InstallOutcome JudgeBundleInstall(std::string_view output);

// The arguments and the Windows command line of install-multiple.
std::vector<std::u16string> InstallMultipleArguments(const std::vector<std::u16string>& files);
std::u16string InstallMultipleCommandLine(const std::vector<std::u16string>& files);

// Room the temporary folder must have, beyond the files themselves.
constexpr std::uint64_t kTemporaryReserveBytes = 16 * 1024 * 1024;
