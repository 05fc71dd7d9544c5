// The private per-user temporary folder, exposed for tests of its checks.
#pragma once

#include <cstddef>
#include <string>

namespace platform::posix {

// "<parent>/tarvan-<uid>/", made with mode 0700; empty when it cannot be made
// or is refused: a link, not a folder, owned by another user, or writable by
// others (who may have planted files in it). One that others may only read is
// made 0700.
std::string PrivateTempFolderIn(const std::string& parent);

// When that is refused: a private folder "<parent>/tarvan-<uid>-XXXXXX/" of
// ours, the first (by name) that an earlier launch made and that is still
// ours and closed to others, else a new one (mkdtemp), so launches meet in
// one folder again. Empty when none can be had.
std::string FallbackTempFolderIn(const std::string& parent);

// The temporary folder chosen under `parent`: the private one, else the
// fallback, telling the user once per process on standard error which folder
// was refused and what is used instead (or that there is none).
std::string TempFolderIn(const std::string& parent);

// The temporary folder for a TMPDIR of `tmpdir` (null when unset): see
// platform::TemporaryFolder, with `fallbackParent` in place of /tmp.
std::string TemporaryFolderFor(const char* tmpdir, const std::string& fallbackParent);

// Where TemporaryFolder falls back to: "/tmp", unless a test has pointed it
// at a folder of its own, so that its folders stay out of the shared one.
std::string FallbackTemporaryParent();
void SetFallbackTemporaryParent(const std::string& parent);

// A folder of ours that nobody else can enter.
bool IsClosedFolderOfOurs(const std::string& path);

// The folder for a private Unix socket whose name is `nameBytes` long: the
// temporary folder (with its trailing "/") when no other user may enter it
// and the socket's path fits a socket address; else our private folder in
// `fallbackParent` (as TempFolderIn makes it: short, and closed to others).
// Empty when neither will do.
std::string PrivateSocketFolder(const std::string& temporaryFolder, const std::string& fallbackParent,
                                std::size_t nameBytes);

}  // namespace platform::posix
