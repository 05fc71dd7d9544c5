// The package name that a package's compiled AndroidManifest.xml declares.
// A package carries its manifest not as text but in Android's binary XML: a
// chunk holding a string pool, then one chunk per element start and end.
// Uninstalling an app takes its package name, and the file name says nothing
// about it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The manifest's entry in a package archive.
constexpr char kManifestEntry[] = "AndroidManifest.xml";

// Real manifests are a few KiB, those of the largest apps about a MiB; a
// larger entry is not read.
constexpr std::size_t kMaxManifestBytes = 8 * 1024 * 1024;

// The "package" attribute of the root element "manifest" in `manifest` (the
// compiled file's bytes). False, with `name` empty, when the bytes are no
// binary XML document, their chunks or strings run outside them, the root is
// not "manifest", or the value is not a valid package name: dot-separated
// parts of ASCII letters, digits and underscores, each starting with a
// letter, at least two parts, at most kMaxPackageNameLength characters. The
// name is handed to the tool as an argument, so nothing else gets through.
bool ReadManifestPackageName(std::string_view manifest, std::string& name);

constexpr std::size_t kMaxPackageNameLength = 255;

// True for a valid package name as above.
bool IsValidPackageName(std::string_view name);

// The package name of the package file at `path`: its manifest entry read
// (within kMaxManifestBytes) and parsed. False when either fails.
bool ReadPackageName(std::u16string_view path, std::string& name);
