/*
 * Tells whether a zip is an app bundle and, if it is, which packages it installs. ReadBundle first
 * probes for any known metadata entry, then lists the entries once and picks one format by which
 * metadata is present, in a fixed order: split-set table of contents, flat installer metadata,
 * xapk manifest, apkm info. Each format's reader fills the Bundle's splits, and ClassifySplitName
 * gives each split a kind from its file name or id. Once a format is recognised, the base module's
 * master split is moved to the front.
 */
#include "bridge/bundle.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/json_value.h"
#include "base/zip_archive.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kToc = "toc.pb";
// v2 comes first, so it is preferred when both files are present.
constexpr std::string_view kSaiMetadata[] = {"meta.sai_v2.json", "meta.sai_v1.json"};
constexpr std::string_view kXapkManifest = "manifest.json";
constexpr std::string_view kApkmInfo = "info.json";
constexpr std::string_view kIcon = "icon.png";
// Only these names are probed before the archive is listed; an archive without any of them is
// never listed at all.
constexpr std::string_view kMarkers[] = {kToc, kSaiMetadata[0], kSaiMetadata[1], kXapkManifest, kApkmInfo};
constexpr std::string_view kBaseModule = "base";

// Maps a qualifier as split names write it, with either underscore or dash, to the phone's own ABI
// name, e.g. both "arm64_v8a" and "arm64-v8a" give "arm64-v8a".
struct AbiName {
  std::string_view written;  // in a split's name, lower case
  std::string_view phone;    // as the phone names it
};

constexpr AbiName kAbis[] = {
    {"armeabi", "armeabi"},     {"armeabi_v7a", "armeabi-v7a"}, {"armeabi-v7a", "armeabi-v7a"},
    {"arm64_v8a", "arm64-v8a"}, {"arm64-v8a", "arm64-v8a"},     {"x86", "x86"},
    {"x86_64", "x86_64"},       {"x86-64", "x86_64"},           {"mips", "mips"},
    {"mips64", "mips64"},       {"riscv64", "riscv64"},
};

struct DensityName {
  std::string_view written;
  int dpi;
};

// Density qualifiers and their dots per inch; "xxhdpi" gives 480.
constexpr DensityName kDensities[] = {
    {"ldpi", 120}, {"mdpi", 160}, {"tvdpi", 213}, {"hdpi", 240}, {"xhdpi", 320}, {"xxhdpi", 480}, {"xxxhdpi", 640},
};

// Lowers ASCII letters only; every other byte passes unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// "zh", "zh_cn", "zh-rcn", "b+zh+hans": the language subtag, or empty.
std::string LanguageOf(std::string_view qualifier) {
  // After the "b+" form's prefix the same rule applies, so "b+zh+hans" gives "zh".
  if (qualifier.starts_with("b+")) qualifier.remove_prefix(2);
  std::size_t letters = 0;
  while (letters < qualifier.size() && IsLower(qualifier[letters])) ++letters;
  // Two or three letters only: "zh_cn" gives "zh", while "abcd" and "x" give nothing.
  if (letters < 2 || letters > 3) return {};
  // The letters must end the qualifier or be followed by a separator, so "de1" gives nothing.
  if (letters < qualifier.size()) {
    const char next = qualifier[letters];
    if (next != '_' && next != '-' && next != '+') return {};
  }
  return std::string(qualifier.substr(0, letters));
}

// Tries exact names in the order master, ABI, density, then the language rule; anything left is
// Other. Only kind and the matching field are set here; ClassifySplitName clears the rest first.
void ClassifyQualifier(std::string_view qualifier, BundleSplit& split) {
  const std::string q = Lower(qualifier);
  if (q == "master") {
    split.kind = SplitKind::Master;
    return;
  }
  for (const AbiName& abi : kAbis) {
    if (q == abi.written) {
      split.kind = SplitKind::Abi;
      split.abi = std::string(abi.phone);
      return;
    }
  }
  for (const DensityName& density : kDensities) {
    if (q == density.written) {
      split.kind = SplitKind::Density;
      split.density = density.dpi;
      return;
    }
  }
  const std::string language = LanguageOf(q);
  if (!language.empty()) {
    split.kind = SplitKind::Language;
    split.language = language;
    return;
  }
  split.kind = SplitKind::Other;
}

// Needs a stem before the suffix, so ".apk" alone is not a package; the suffix is matched in any
// letter case.
bool EndsWithApk(std::string_view name) { return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".apk"; }

// Only top-level packages count in the flat formats; a folder inside holds
// something else.
bool IsTopLevelApk(std::string_view name) { return name.find('/') == std::string_view::npos && EndsWithApk(name); }

// Exact, case-sensitive linear search; the pointer points into `entries` and stays valid only
// while that vector is unchanged.
const ZipEntry* FindEntry(const std::vector<ZipEntry>& entries, std::string_view name) {
  for (const ZipEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Reads at most kMaxBundleMetadataBytes; a failed read and a failed parse both give false, which
// callers report as Damaged.
bool ReadJson(const ZipArchive& archive, std::string_view name, JsonValue& value) {
  std::string bytes;
  return archive.ReadEntry(name, false, kMaxBundleMetadataBytes, bytes) && ParseJson(bytes, value);
}

// A missing key gives an empty string.
std::string Text(const JsonValue& object, std::string_view key) {
  const JsonValue* member = object.Member(key);
  return member == nullptr ? std::string() : std::string(member->String());
}

// The name used for classifying may differ from the entry name: the xapk reader passes a split's
// id.
BundleSplit SplitFor(const ZipEntry& entry, std::string_view describedAs) {
  BundleSplit split;
  split.entry = entry.name;
  split.size = entry.size;
  ClassifySplitName(describedAs, split);
  return split;
}

// Every format's verdict rests on this: a bundle with splits is installable only when one of them
// is the base module's master.
bool HasBaseMaster(const std::vector<BundleSplit>& splits) {
  return std::any_of(splits.begin(), splits.end(), [](const BundleSplit& split) {
    return split.kind == SplitKind::Master && split.module == kBaseModule;
  });
}

// Every top-level package; base.apk is the app, or failing that the one
// package whose name says it is no split.
BundleProblem ReadFlatSplits(const std::vector<ZipEntry>& entries, Bundle& bundle) {
  for (const ZipEntry& entry : entries) {
    if (IsTopLevelApk(entry.name)) bundle.splits.push_back(SplitFor(entry, entry.name));
  }
  // Without a base.apk, a single top-level package classified as Other is taken as the base, e.g.
  // "app.apk" next to "split_config.en.apk"; two such packages leave the choice open and give
  // NoBase.
  if (!HasBaseMaster(bundle.splits)) {
    const auto unnamed = [](const BundleSplit& split) { return split.kind == SplitKind::Other; };
    if (std::count_if(bundle.splits.begin(), bundle.splits.end(), unnamed) == 1) {
      BundleSplit& base = *std::find_if(bundle.splits.begin(), bundle.splits.end(), unnamed);
      base.kind = SplitKind::Master;
      base.module = std::string(kBaseModule);
    }
  }
  return HasBaseMaster(bundle.splits) ? BundleProblem::None : BundleProblem::NoBase;
}

// A path under the phone's shared storage where expansion files go; nothing
// that climbs out of it or needs quoting anywhere.
bool IsSafeExpansionPath(std::string_view path) {
  // Must lie under Android/obb/, stay within 512 bytes and name a file, not a folder.
  if (!path.starts_with("Android/obb/") || path.size() > 512 || path.back() == '/') return false;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes, backslash, quotes, backtick and dollar are refused outright, so the path
    // never needs quoting.
    if (u < 0x20 || c == '\\' || c == '"' || c == '\'' || c == '`' || c == '$' || u == 0x7F) return false;
  }
  std::size_t start = 0;
  // Walks every slash-separated part; the <= lets the last part be checked too. Empty parts (from
  // "//"), "." and ".." are refused, e.g. "Android/obb/../x" fails at "..".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Each listed split is found by its "file" entry and classified by its "id" when there is one; an
// id of "base" makes it the master whatever its name says. A listed file missing from the archive
// makes the whole bundle Damaged.
BundleProblem ReadXapk(const std::vector<ZipEntry>& entries, const JsonValue& manifest, Bundle& bundle) {
  bundle.format = BundleFormat::Xapk;
  bundle.packageName = Text(manifest, "package_name");
  const JsonValue* splitList = manifest.Member("split_apks");
  // An empty list, or one that is not an array, is treated as no list.
  if (splitList != nullptr && splitList->kind == JsonValue::Kind::Array && !splitList->values.empty()) {
    for (const JsonValue& item : splitList->values) {
      const std::string file = Text(item, "file");
      const std::string id = Text(item, "id");
      const ZipEntry* entry = FindEntry(entries, file);
      if (entry == nullptr) return BundleProblem::Damaged;
      BundleSplit split = SplitFor(*entry, id.empty() ? file : id);
      if (id == kBaseModule) {
        split.kind = SplitKind::Master;
        split.module = std::string(kBaseModule);
      }
      bundle.splits.push_back(split);
    }
  } else {
    // An older manifest lists no splits: the one package is the app.
    const ZipEntry* single = FindEntry(entries, bundle.packageName + ".apk");
    if (single == nullptr) {
      for (const ZipEntry& entry : entries) {
        if (IsTopLevelApk(entry.name)) {
          if (single != nullptr) return BundleProblem::NoBase;
          single = &entry;
        }
      }
    }
    if (single == nullptr) return BundleProblem::NoBase;
    BundleSplit base = SplitFor(*single, "base");
    base.kind = SplitKind::Master;
    base.module = std::string(kBaseModule);
    bundle.splits.push_back(base);
  }
  // Even with a split list, one of the splits must be the base.
  if (!HasBaseMaster(bundle.splits)) return BundleProblem::NoBase;
  // Expansion files are optional, but each listed one must exist and pass the path check, or the
  // whole bundle is Damaged; "Android/obb/com.x/main.1.obb" becomes
  // "/sdcard/Android/obb/com.x/main.1.obb".
  const JsonValue* expansions = manifest.Member("expansions");
  if (expansions != nullptr) {
    if (expansions->kind != JsonValue::Kind::Array) return BundleProblem::Damaged;
    for (const JsonValue& item : expansions->values) {
      const std::string file = Text(item, "file");
      const std::string where = Text(item, "install_path");
      const ZipEntry* entry = FindEntry(entries, file);
      if (entry == nullptr || !IsSafeExpansionPath(where)) return BundleProblem::Damaged;
      bundle.expansions.push_back(BundleExpansion{entry->name, entry->size, "/sdcard/" + where});
    }
  }
  return BundleProblem::None;
}

// Fills in the sizes of the packages the table of contents names, and
// refuses one it names but the archive lacks.
bool SizeFromArchive(const std::vector<ZipEntry>& entries, std::vector<BundleSplit>& splits) {
  for (BundleSplit& split : splits) {
    const ZipEntry* entry = FindEntry(entries, split.entry);
    if (entry == nullptr) return false;
    split.size = entry->size;
  }
  return true;
}

}  // namespace

// Resets every classification field first and defaults the module to base, so a split can be
// classified again. Only the part after the last slash is parsed, less ".apk" and a "split_"
// prefix: "split_config.xxhdpi.apk" becomes "config.xxhdpi", a base Density split of 480;
// "feature.config.en" is module "feature", Language "en".
void ClassifySplitName(std::string_view name, BundleSplit& split) {
  const std::size_t slash = name.rfind('/');
  std::string_view stem = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (EndsWithApk(stem)) stem.remove_suffix(4);
  split.kind = SplitKind::Other;
  split.abi.clear();
  split.density = 0;
  split.language.clear();
  split.module = std::string(kBaseModule);
  if (stem.starts_with("split_")) stem.remove_prefix(6);
  // "config.<q>" belongs to the base, "<module>.config.<q>" to a feature.
  std::size_t config = stem.starts_with("config.") ? 0 : stem.find(".config.");
  if (config != std::string_view::npos) {
    if (config > 0) split.module = std::string(stem.substr(0, config));
    // 7 skips "config.", and config + 8 skips ".config.".
    const std::size_t qualifier = config == 0 ? 7 : config + 8;
    ClassifyQualifier(stem.substr(qualifier), split);
    return;
  }
  // The bundle tool's "splits/<module>-<qualifier>"; elsewhere a dash is
  // just part of a name.
  const std::size_t dash = stem.find('-');
  // Tested on the full name, not the stem: "splits/base-zh.apk" gives module "base", Language
  // "zh", and "splits/base-master.apk" gives the base master.
  if (name.starts_with("splits/") && dash != std::string_view::npos && dash > 0) {
    split.module = std::string(stem.substr(0, dash));
    ClassifyQualifier(stem.substr(dash + 1), split);
    return;
  }
  // Any letter case: "Base.apk" is the master too.
  if (Lower(stem) == kBaseModule) {
    split.kind = SplitKind::Master;
    return;
  }
  // A feature's own package, or a name that says nothing: installed.
  split.module = std::string(stem);
}

bool HasBundleExtension(std::u16string_view path) {
  return platform::EndsWithIgnoreAsciiCase(path, u".xapk") || platform::EndsWithIgnoreAsciiCase(path, u".apks") ||
         platform::EndsWithIgnoreAsciiCase(path, u".apkm");
}

// Always starts from an empty Bundle; Damaged and NoBase results keep whatever the reader filled
// in.
BundleProblem ReadBundle(const ZipArchive& archive, int sdk, Bundle& bundle) {
  bundle = Bundle();
  // A package of its own may hold far more entries than a bundle: look for
  // the metadata before listing anything.
  const bool marked = std::any_of(std::begin(kMarkers), std::end(kMarkers),
                                  [&](std::string_view name) { return archive.HasEntry(name); });
  if (!marked) return BundleProblem::NotBundle;
  std::vector<ZipEntry> entries;
  // A listing that fails counts as Damaged.
  if (!archive.ListEntries(entries, kMaxBundleEntries)) return BundleProblem::Damaged;
  BundleProblem problem = BundleProblem::NotBundle;
  // The formats are tried in this order, so an archive holding both toc.pb and manifest.json is
  // read as a split set.
  if (FindEntry(entries, kToc) != nullptr) {
    bundle.format = BundleFormat::SplitSet;
    std::string toc;
    // Splits and standalones alike must name entries that exist, because their sizes come from the
    // listing.
    if (!archive.ReadEntry(kToc, false, kMaxBundleTocBytes, toc) || !ReadSplitSetToc(toc, sdk, bundle) ||
        !SizeFromArchive(entries, bundle.splits) || !SizeFromArchive(entries, bundle.standalones)) {
      problem = BundleProblem::Damaged;
    } else if (bundle.splits.empty() ? bundle.standalones.empty() : !HasBaseMaster(bundle.splits)) {
      problem = BundleProblem::NoBase;
    } else {
      problem = BundleProblem::None;
    }
  } else if (FindEntry(entries, kSaiMetadata[0]) != nullptr || FindEntry(entries, kSaiMetadata[1]) != nullptr) {
    bundle.format = BundleFormat::FlatApks;
    JsonValue meta;
    // Only the metadata's "package" field is used; the splits come from the top-level file names.
    const std::string_view name = FindEntry(entries, kSaiMetadata[0]) != nullptr ? kSaiMetadata[0] : kSaiMetadata[1];
    if (!ReadJson(archive, name, meta) || meta.kind != JsonValue::Kind::Object) {
      problem = BundleProblem::Damaged;
    } else {
      bundle.packageName = Text(meta, "package");
      problem = ReadFlatSplits(entries, bundle);
    }
  } else if (FindEntry(entries, kXapkManifest) != nullptr) {
    JsonValue manifest;
    if (!ReadJson(archive, kXapkManifest, manifest) || manifest.kind != JsonValue::Kind::Object) {
      problem = BundleProblem::Damaged;
    } else if (manifest.Member("xapk_version") != nullptr || manifest.Member("package_name") != nullptr) {
      problem = ReadXapk(entries, manifest, bundle);
    }
  } else if (FindEntry(entries, kApkmInfo) != nullptr) {
    JsonValue info;
    if (!ReadJson(archive, kApkmInfo, info) || info.kind != JsonValue::Kind::Object) {
      problem = BundleProblem::Damaged;
    } else if (info.Member("apkm_version") != nullptr || info.Member("pname") != nullptr) {
      bundle.format = BundleFormat::Apkm;
      bundle.packageName = Text(info, "pname");
      // An apkm must carry base.apk itself; past that it is read like the flat format.
      problem = FindEntry(entries, "base.apk") == nullptr ? BundleProblem::NoBase : ReadFlatSplits(entries, bundle);
    }
  }
  // An unrecognised archive is reset, so the caller gets an empty Bundle.
  if (problem == BundleProblem::NotBundle) {
    bundle = Bundle();
    return problem;
  }
  // Only a top-level entry of exactly that name counts.
  if (FindEntry(entries, kIcon) != nullptr) bundle.iconEntry = std::string(kIcon);
  // The base goes first: the phone's session takes it as the app.
  std::stable_partition(bundle.splits.begin(), bundle.splits.end(), [](const BundleSplit& split) {
    return split.kind == SplitKind::Master && split.module == kBaseModule;
  });
  return problem;
}

// A file that cannot be opened as a zip is Damaged, not NotBundle.
BundleProblem ReadBundleFile(std::u16string_view path, int sdk, Bundle& bundle) {
  bundle = Bundle();
  ZipArchive archive;
  if (!archive.Open(path)) return BundleProblem::Damaged;
  return ReadBundle(archive, sdk, bundle);
}
