// The split set's table of contents: the bundle tool's build result, a
// protocol buffer. Only the fields that say which package is for which phone
// are read; every message is walked with its own reader, to a fixed depth.
//
//   result:     1 variant (repeated), 4 package name
//   variant:    1 targeting, 2 package set (repeated)
//   targeting:  1 API levels: 1 level (repeated): 1 lowest: 1 value
//   set:        1 module: 1 name, 2 on demand (old), 6 delivery (2 on demand)
//               2 package (repeated)
//   package:    1 targeting, 2 path, 3 split (1 id, 2 master), 4 standalone,
//               5 instant
//   targeting:  1 CPUs: 1 CPU (repeated): 1 alias
//               3 languages: 1 language (repeated string)
//               4 densities: 1 density (repeated): 1 alias, 2 dots per inch
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "base/protobuf_fields.h"
#include "bridge/bundle.h"

namespace {

constexpr int kDeliveryOnDemand = 2;

// The CPU aliases in their order of number, from 1.
constexpr std::string_view kAbiAliases[] = {"armeabi", "armeabi-v7a", "arm64-v8a", "x86",
                                            "x86_64",  "mips",        "mips64",    "riscv64"};
// The density aliases from 2 (1 is "no density", fit for every phone).
constexpr int kDensityAliases[] = {120, 160, 213, 240, 320, 480, 640};

// Reads every field numbered `number` of a message as a nested message.
template <typename Each>
bool ForEach(std::string_view message, std::uint32_t number, Each each) {
  ProtoReader reader(message);
  ProtoField field;
  while (reader.Next(field)) {
    if (field.number == number && field.wireType == 2 && !each(field.bytes)) return false;
  }
  return !reader.Damaged();
}

// The first field numbered `number`: its bytes or its value.
bool Find(std::string_view message, std::uint32_t number, ProtoField& found) {
  ProtoReader reader(message);
  ProtoField field;
  while (reader.Next(field)) {
    if (field.number == number) {
      found = field;
      return true;
    }
  }
  return false;
}

std::string_view Bytes(std::string_view message, std::uint32_t number) {
  ProtoField field;
  return Find(message, number, field) && field.wireType == 2 ? field.bytes : std::string_view();
}

std::uint64_t Value(std::string_view message, std::uint32_t number) {
  ProtoField field;
  return Find(message, number, field) && field.wireType == 0 ? field.value : 0;
}

// The lowest API level a variant is for (0 when it says none).
int LowestLevel(std::string_view variant) {
  const std::string_view levels = Bytes(Bytes(variant, 1), 1);
  const std::string_view level = Bytes(levels, 1);
  const std::uint64_t lowest = Value(Bytes(level, 1), 1);
  return lowest > INT_MAX ? INT_MAX : static_cast<int>(lowest);
}

// What a package's targeting says it is for; false when it is damaged.
bool ReadTargeting(std::string_view targeting, BundleSplit& split) {
  if (!ForEach(targeting, 1, [&](std::string_view abis) {
        return ForEach(abis, 1, [&](std::string_view abi) {
          const std::uint64_t alias = Value(abi, 1);
          if (split.kind == SplitKind::Other && alias >= 1 && alias <= std::size(kAbiAliases)) {
            split.kind = SplitKind::Abi;
            split.abi = std::string(kAbiAliases[alias - 1]);
          }
          return true;
        });
      })) {
    return false;
  }
  if (!ForEach(targeting, 4, [&](std::string_view densities) {
        return ForEach(densities, 1, [&](std::string_view density) {
          const std::uint64_t alias = Value(density, 1);
          const std::uint64_t dpi = Value(density, 2);
          int value = 0;
          if (alias >= 2 && alias - 2 < std::size(kDensityAliases)) value = kDensityAliases[alias - 2];
          if (alias == 0 && dpi > 0 && dpi < 10000) value = static_cast<int>(dpi);
          if (split.kind == SplitKind::Other && value > 0) {
            split.kind = SplitKind::Density;
            split.density = value;
          }
          return true;
        });
      })) {
    return false;
  }
  return ForEach(targeting, 3, [&](std::string_view languages) {
    ProtoReader reader(languages);
    ProtoField field;
    while (reader.Next(field)) {
      if (field.number == 1 && field.wireType == 2 && split.kind == SplitKind::Other) {
        BundleSplit named;
        ClassifySplitName("config." + std::string(field.bytes), named);
        if (named.kind == SplitKind::Language) {
          split.kind = SplitKind::Language;
          split.language = named.language;
        }
      }
    }
    return !reader.Damaged();
  });
}

struct Candidate {
  int lowestLevel = 0;
  std::vector<BundleSplit> splits;
  std::vector<BundleSplit> standalones;
};

bool ReadVariant(std::string_view variant, Candidate& candidate) {
  candidate.lowestLevel = LowestLevel(variant);
  return ForEach(variant, 2, [&](std::string_view set) {
    const std::string_view module = Bytes(set, 1);
    // Modules fetched later by the app itself are not part of the install.
    if (Value(module, 6) == kDeliveryOnDemand || Value(module, 2) != 0) return true;
    const std::string name(Bytes(module, 1));
    return ForEach(set, 2, [&](std::string_view package) {
      BundleSplit split;
      split.entry = std::string(Bytes(package, 2));
      split.module = name.empty() ? "base" : name;
      if (split.entry.empty() || !ReadTargeting(Bytes(package, 1), split)) return false;
      const std::string_view splitInfo = Bytes(package, 3);
      ProtoField field;
      if (Find(package, 3, field)) {
        if (Value(splitInfo, 2) != 0) {
          split.kind = SplitKind::Master;
          split.abi.clear();
          split.density = 0;
          split.language.clear();
        }
        candidate.splits.push_back(split);
      } else if (Find(package, 4, field)) {
        candidate.standalones.push_back(split);
      }
      // Instant and other packages are for other ways of installing.
      return true;
    });
  });
}

}  // namespace

bool ReadSplitSetToc(std::string_view toc, int sdk, Bundle& bundle) {
  std::vector<Candidate> candidates;
  bool readable = ForEach(toc, 1, [&](std::string_view variant) {
    candidates.emplace_back();
    return ReadVariant(variant, candidates.back());
  });
  if (!readable) return false;
  bundle.packageName = std::string(Bytes(toc, 4));
  const int level = sdk > 0 ? sdk : INT_MAX;
  // The split variant for the highest level the phone reaches; failing
  // that, the lowest (the phone then says it is too old).
  const Candidate* best = nullptr;
  for (const Candidate& candidate : candidates) {
    if (candidate.splits.empty()) continue;
    const bool fits = candidate.lowestLevel <= level;
    if (best == nullptr) {
      best = &candidate;
    } else if (fits && (best->lowestLevel > level || candidate.lowestLevel > best->lowestLevel)) {
      best = &candidate;
    } else if (!fits && best->lowestLevel > level && candidate.lowestLevel < best->lowestLevel) {
      best = &candidate;
    }
  }
  if (best != nullptr) {
    bundle.splits = best->splits;
    return true;
  }
  // No splits: whole-app packages of every variant the phone reaches.
  for (const Candidate& candidate : candidates) {
    if (candidate.lowestLevel > level) continue;
    bundle.standalones.insert(bundle.standalones.end(), candidate.standalones.begin(), candidate.standalones.end());
  }
  return true;
}
