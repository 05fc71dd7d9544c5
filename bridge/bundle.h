// Package bundles: an app shipped as a base package plus split packages
// (per CPU, screen density and language) in one zip, in the three shapes
// people receive them in. What a bundle holds is told from its content (its
// table of contents, manifest or info file, and a base package), never from
// its name alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ZipArchive;

enum class BundleFormat {
  None,
  SplitSet,  // .apks from the bundle tool: toc.pb, splits/ or standalones/
  FlatApks,  // .apks of a split installer app: meta.sai_v1.json or meta.sai_v2.json
  Xapk,      // manifest.json, with expansion files
  Apkm,      // info.json and base.apk
};

// What a split package is for, as its metadata or its name tells.
enum class SplitKind {
  Master,    // a module's own code and resources: always installed
  Abi,       // native code for one CPU
  Density,   // pictures for one screen density
  Language,  // texts for one language
  Other,     // anything else, or nothing known: installed
};

struct BundleSplit {
  std::string entry;  // its name in the archive
  std::uint64_t size = 0;
  std::string module;  // "base" for the app itself
  SplitKind kind = SplitKind::Other;
  std::string abi;       // Abi: as the phone names it ("arm64-v8a")
  int density = 0;       // Density: dots per inch
  std::string language;  // Language: the language subtag, lower case ("zh")
};

// A file the app reads from shared storage, put there before the install.
struct BundleExpansion {
  std::string entry;
  std::uint64_t size = 0;
  std::string devicePath;  // where on the phone: "/sdcard/Android/obb/<package>/<file>"
};

struct Bundle {
  BundleFormat format = BundleFormat::None;
  std::string packageName;  // as the metadata says; may be empty
  // Split packages; at least one is the base module's master.
  std::vector<BundleSplit> splits;
  // Whole-app packages of which exactly one is installed (a split set made
  // for phones that take no splits); `splits` is then empty.
  std::vector<BundleSplit> standalones;
  std::vector<BundleExpansion> expansions;
  std::string iconEntry;  // "icon.png" when the bundle carries one
};

enum class BundleProblem {
  None,
  NotBundle,  // a zip without bundle metadata (a plain package, say)
  Damaged,    // not a zip, or metadata that cannot be read or names missing entries
  NoBase,     // readable, but no base package in it
};

// Caps that keep a hostile bundle from costing memory or time.
constexpr std::size_t kMaxBundleEntries = 4096;
constexpr std::size_t kMaxBundleMetadataBytes = 1024 * 1024;
constexpr std::size_t kMaxBundleTocBytes = 8 * 1024 * 1024;

// Reads what the open archive holds. `sdk` is the phone's API level (0 when
// unknown): a split set may hold variants for different levels.
BundleProblem ReadBundle(const ZipArchive& archive, int sdk, Bundle& bundle);

// Opens the file and reads it; Damaged when it is no zip archive.
BundleProblem ReadBundleFile(std::u16string_view path, int sdk, Bundle& bundle);

// Bundles go by these names; a file of another name is judged by its
// content alone.
bool HasBundleExtension(std::u16string_view path);

// What a split's file name (or an installer's split id) says it is for:
// "config.arm64_v8a", "split_config.xxhdpi.apk", "splits/base-zh.apk",
// "base-master.apk". Fills kind, abi, density and language.
void ClassifySplitName(std::string_view name, BundleSplit& split);

// The table of contents of a split set (toc.pb), read into `bundle` (splits
// of the variant that fits `sdk`, the phone's API level, or 0 when unknown;
// or its standalones). False when it cannot be read.
bool ReadSplitSetToc(std::string_view toc, int sdk, Bundle& bundle);

// The bundle's icon: its own `icon.png`, or else the entry `iconEntry`
// (letter case ignored) of its base package, read where it lies in the
// bundle (a base stored without compression, as bundles store it). At most
// `maxBytes`; false when there is none or it is not a bundle.
bool ReadBundleIcon(std::u16string_view path, const char* iconEntry, std::size_t maxBytes, std::string& bytes);
