/*
 * Turns the text of the phone's getprop into DeviceTraits and uses those traits to pick the
 * packages of a bundle to install. ReadDeviceTraits fills in the CPUs, density, API level and one
 * language through Property, CommaList, Number and LanguageSubtag. ChooseSplits first finds, per
 * module, the best CPU split by AbiRank and the best density split by DensityMiss. It then walks
 * the splits again to keep masters, other splits, the picked ones and the language splits the
 * phone reads. A bundle with no splits falls to ChooseStandalone, which scores each whole-app
 * package and keeps the lowest.
 */
#include "bridge/split_choice.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <set>

namespace {

// The key matches only at the start of the text or of a line, and the value runs to the next ']':
// "[ro.sf.lcd_density]: [440]" gives "440". A missing key or an unclosed value gives an empty
// view.
std::string_view Property(std::string_view properties, std::string_view name) {
  const std::string key = "[" + std::string(name) + "]: [";
  std::size_t at = 0;
  while ((at = properties.find(key, at)) != std::string_view::npos) {
    if (at == 0 || properties[at - 1] == '\n') {
      const std::size_t start = at + key.size();
      const std::size_t end = properties.find(']', start);
      if (end == std::string_view::npos) return {};
      return properties.substr(start, end - start);
    }
    // A match inside a line is passed over, and the search goes on after it.
    at += key.size();
  }
  return {};
}

// Only a whole, positive decimal counts: "440" gives 440, while "", "440dpi", "0" and "-1" give 0,
// the value for unknown.
int Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

// Empty items are dropped: "arm64-v8a,,armeabi-v7a," gives two entries, and empty text gives none.
std::vector<std::string> CommaList(std::string_view text) {
  std::vector<std::string> items;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// "en-US", "zh-Hans-CN", "en_us": the language subtag, lower case.
std::string LanguageSubtag(std::string_view locale) {
  std::string language;
  for (const char c : locale) {
    if (c >= 'a' && c <= 'z')
      language += c;
    else if (c >= 'A' && c <= 'Z')
      language += static_cast<char>(c - 'A' + 'a');
    else
      break;
  }
  // Letters are taken up to the first other character, and only two or three of them make a
  // subtag: "zh-Hans-CN" gives "zh", "english" gives nothing.
  return language.size() >= 2 && language.size() <= 3 ? language : std::string();
}

// The phone's rank of a CPU, best 0; -1 for another CPU.
int AbiRank(const DeviceTraits& phone, const std::string& abi) {
  const auto found = std::find(phone.abis.begin(), phone.abis.end(), abi);
  return found == phone.abis.end() ? -1 : static_cast<int>(found - phone.abis.begin());
}

// How well a density fits: the nearest at or above the phone's wins, then
// the nearest below it. Lower is better.
long DensityMiss(int phoneDensity, int density) {
  if (density >= phoneDensity) return density - phoneDensity;
  // The 100000 offset puts every lower density after every higher one: for a phone at 440, a 480
  // split scores 40 and a 420 split scores 100020.
  return 100000L + (phoneDensity - density);
}

bool ReadsLanguage(const DeviceTraits& phone, const std::string& language) {
  return std::find(phone.languages.begin(), phone.languages.end(), language) != phone.languages.end();
}

SplitChoice ChooseStandalone(const Bundle& bundle, const DeviceTraits& phone, std::vector<BundleSplit>& chosen) {
  const BundleSplit* best = nullptr;
  long bestScore = LONG_MAX;
  for (const BundleSplit& candidate : bundle.standalones) {
    // A package with no CPU of its own runs anywhere, after those made for this one.
    int rank = static_cast<int>(phone.abis.size());
    if (candidate.kind == SplitKind::Abi) {
      rank = AbiRank(phone, candidate.abi);
      if (rank < 0) continue;
    }
    // The rank times 1000000 outweighs any smaller density miss: with CPUs {arm64-v8a,
    // armeabi-v7a} at density 440, an arm64-v8a package scores 0, an armeabi-v7a one 1000000 and a
    // 480 density package 2000040. On equal scores the first package stays.
    long score = static_cast<long>(rank) * 1000000L;
    if (candidate.kind == SplitKind::Density && phone.density > 0)
      score += DensityMiss(phone.density, candidate.density);
    if (score < bestScore) {
      bestScore = score;
      best = &candidate;
    }
  }
  // Reached with no packages at all, or with only ones for other CPUs.
  if (best == nullptr) return SplitChoice::NoFittingCpu;
  chosen.push_back(*best);
  return SplitChoice::Chosen;
}

}  // namespace

DeviceTraits ReadDeviceTraits(std::string_view properties) {
  DeviceTraits phone;
  phone.abis = CommaList(Property(properties, "ro.product.cpu.abilist"));
  if (phone.abis.empty()) {
    // Phones before Android 5 name one or two CPUs.
    for (const std::string_view name : {"ro.product.cpu.abi", "ro.product.cpu.abi2"}) {
      const std::string_view abi = Property(properties, name);
      if (!abi.empty()) phone.abis.emplace_back(abi);
    }
  }
  phone.density = Number(Property(properties, "ro.sf.lcd_density"));
  phone.sdk = Number(Property(properties, "ro.build.version.sdk"));
  // The first property that yields a subtag decides, and the rest are not read; "zh" is never
  // added a second time.
  for (const std::string_view name : {"persist.sys.locale", "ro.product.locale", "ro.product.locale.language"}) {
    const std::string language = LanguageSubtag(Property(properties, name));
    if (!language.empty()) {
      if (!ReadsLanguage(phone, language)) phone.languages.push_back(language);
      break;
    }
  }
  return phone;
}

SplitChoice ChooseSplits(const Bundle& bundle, const DeviceTraits& phone, std::vector<BundleSplit>& chosen) {
  // Whatever chosen held before is dropped.
  chosen.clear();
  if (bundle.splits.empty()) return ChooseStandalone(bundle, phone, chosen);
  std::set<std::string> modules;
  for (const BundleSplit& split : bundle.splits) modules.insert(split.module);
  // Per module, the one CPU split and the one density split that fit best.
  std::set<const BundleSplit*> picked;
  // picked holds addresses inside bundle.splits, so the second pass tells apart splits that look
  // alike by their identity.
  for (const std::string& module : modules) {
    const BundleSplit* bestAbi = nullptr;
    bool hasAbiSplits = false;
    const BundleSplit* bestDensity = nullptr;
    for (const BundleSplit& split : bundle.splits) {
      if (split.module != module) continue;
      if (split.kind == SplitKind::Abi) {
        hasAbiSplits = true;
        const int rank = AbiRank(phone, split.abi);
        // A lower rank wins and an equal one keeps the first seen; a split for a CPU the phone
        // lacks is never picked.
        if (rank >= 0 && (bestAbi == nullptr || rank < AbiRank(phone, bestAbi->abi))) bestAbi = &split;
      } else if (split.kind == SplitKind::Density && phone.density > 0) {
        // With the density unknown no density split is picked here; the second pass then takes all
        // of them.
        if (bestDensity == nullptr ||
            DensityMiss(phone.density, split.density) < DensityMiss(phone.density, bestDensity->density)) {
          bestDensity = &split;
        }
      }
    }
    // Without its native code the app would not start on this phone.
    if (hasAbiSplits && bestAbi == nullptr) return SplitChoice::NoFittingCpu;
    if (bestAbi != nullptr) picked.insert(bestAbi);
    if (bestDensity != nullptr) picked.insert(bestDensity);
  }
  // This pass keeps the bundle's own order in chosen.
  for (const BundleSplit& split : bundle.splits) {
    bool take = false;
    switch (split.kind) {
      case SplitKind::Master:
      case SplitKind::Other: take = true; break;
      case SplitKind::Abi: take = picked.count(&split) != 0; break;
      case SplitKind::Density: take = phone.density <= 0 || picked.count(&split) != 0; break;
      // Since languages always holds "zh", Chinese splits are always taken; others only for the
      // phone's own language.
      case SplitKind::Language: take = ReadsLanguage(phone, split.language); break;
    }
    if (take) chosen.push_back(split);
  }
  return SplitChoice::Chosen;
}
