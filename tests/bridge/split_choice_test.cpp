// Which packages of a bundle go onto a given phone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/split_choice.h"

namespace {

// Builds a split from its entry name alone and lets ClassifySplitName fill in its kind and fields,
// so every split in these tests is classified by name only.
BundleSplit Named(const std::string& entry) {
  BundleSplit split;
  split.entry = entry;
  ClassifySplitName(entry, split);
  return split;
}

// Keeps the entries in the given order, and the expected lists below follow that same order.
Bundle BundleOf(const std::vector<std::string>& entries) {
  Bundle bundle;
  for (const std::string& entry : entries) bundle.splits.push_back(Named(entry));
  return bundle;
}

// Checks ChooseSplits' result against `expected` and returns only the entry names of what it
// chose, in its order; a wrong result code is reported, but the names are still returned.
std::vector<std::string> Chosen(const Bundle& bundle, const DeviceTraits& phone,
                                SplitChoice expected = SplitChoice::Chosen) {
  std::vector<BundleSplit> chosen;
  EXPECT_EQ(ChooseSplits(bundle, phone, chosen), expected);
  std::vector<std::string> names;
  for (const BundleSplit& split : chosen) names.push_back(split.entry);
  return names;
}

// Languages default to {"zh"}, the list ReadDeviceTraits gives a phone that names no locale, so a
// phone built here looks like one read from its properties.
DeviceTraits Phone(std::vector<std::string> abis, int density, std::vector<std::string> languages = {"zh"}) {
  DeviceTraits phone;
  phone.abis = std::move(abis);
  phone.density = density;
  phone.languages = std::move(languages);
  return phone;
}

// The dump mixes in unrelated properties and the look-alike key "xro.sf.lcd_density", which must
// not replace 440. The ABI list comes from abilist alone, with the separate abi not added again,
// and the locale "en-US" adds only "en", after "zh".
TEST(DeviceTraitsTest, ReadsThePropertiesThatChooseSplits) {
  const std::string getprop =
      "[dalvik.vm.heapsize]: [512m]\n"
      "[ro.product.cpu.abilist]: [arm64-v8a,armeabi-v7a,armeabi]\n"
      "[ro.product.cpu.abi]: [arm64-v8a]\n"
      "[ro.sf.lcd_density]: [440]\n"
      "[ro.build.version.sdk]: [30]\n"
      "[persist.sys.locale]: [en-US]\n"
      "[xro.sf.lcd_density]: [9]\n";
  const DeviceTraits phone = ReadDeviceTraits(getprop);
  EXPECT_EQ(phone.abis, (std::vector<std::string>{"arm64-v8a", "armeabi-v7a", "armeabi"}));
  EXPECT_EQ(phone.density, 440);
  EXPECT_EQ(phone.sdk, 30);
  EXPECT_EQ(phone.languages, (std::vector<std::string>{"zh", "en"}));

  // An old phone names its CPUs one by one; nothing else known.
  const DeviceTraits old = ReadDeviceTraits(
      "[ro.product.cpu.abi]: [armeabi-v7a]\r\n[ro.product.cpu.abi2]: [armeabi]\r\n"
      "[ro.sf.lcd_density]: [high]\r\n");
  // Without abilist, abi and abi2 are taken in that order, and lines ending in CRLF still parse.
  EXPECT_EQ(old.abis, (std::vector<std::string>{"armeabi-v7a", "armeabi"}));
  // A density that is not a number ("high") reads as 0, the value that later takes every density
  // split.
  EXPECT_EQ(old.density, 0);
  EXPECT_EQ(old.sdk, 0);
  EXPECT_EQ(old.languages, (std::vector<std::string>{"zh"}));
  EXPECT_TRUE(ReadDeviceTraits("").abis.empty());
}

TEST(SplitChoiceTest, ChoosesTheSplitsThatFitEachPhone) {
  const Bundle bundle = BundleOf({"base.apk", "split_config.arm64_v8a.apk", "split_config.armeabi_v7a.apk",
                                  "split_config.x86_64.apk", "split_config.mdpi.apk", "split_config.xhdpi.apk",
                                  "split_config.xxhdpi.apk", "split_config.xxxhdpi.apk", "split_config.zh.apk",
                                  "split_config.en.apk", "split_config.fr.apk", "split_feature.apk"});
  struct Case {
    const char* phone;
    DeviceTraits traits;
    std::vector<std::string> chosen;
  };
  // Density traced through the standard buckets: 440 lies between xhdpi (320) and xxhdpi (480), so
  // the next one up, xxhdpi, is taken. 320 takes xhdpi itself. 800 is above xxxhdpi (640), so the
  // highest is taken. 120 is below mdpi (160), so mdpi. For the CPU, the phone's first listed ABI
  // that has a split wins, so the emulator gets x86_64 and not arm64. Each listed language gets
  // its split, and fr is never taken.
  const Case cases[] = {
      {"a 64-bit ARM phone at 440 dpi reading English",
       Phone({"arm64-v8a", "armeabi-v7a", "armeabi"}, 440, {"zh", "en"}),
       {"base.apk", "split_config.arm64_v8a.apk", "split_config.xxhdpi.apk", "split_config.zh.apk",
        "split_config.en.apk", "split_feature.apk"}},
      {"a 32-bit ARM phone at exactly xhdpi",
       Phone({"armeabi-v7a", "armeabi"}, 320),
       {"base.apk", "split_config.armeabi_v7a.apk", "split_config.xhdpi.apk", "split_config.zh.apk",
        "split_feature.apk"}},
      {"an emulator above every density takes the highest",
       Phone({"x86_64", "x86", "arm64-v8a"}, 800),
       {"base.apk", "split_config.x86_64.apk", "split_config.xxxhdpi.apk", "split_config.zh.apk", "split_feature.apk"}},
      {"a low-density phone takes the lowest above it",
       Phone({"arm64-v8a"}, 120),
       {"base.apk", "split_config.arm64_v8a.apk", "split_config.mdpi.apk", "split_config.zh.apk", "split_feature.apk"}},
      {"an unknown density takes every density split",
       Phone({"arm64-v8a"}, 0),
       {"base.apk", "split_config.arm64_v8a.apk", "split_config.mdpi.apk", "split_config.xhdpi.apk",
        "split_config.xxhdpi.apk", "split_config.xxxhdpi.apk", "split_config.zh.apk", "split_feature.apk"}},
  };
  // Streams the phone's description into each failure, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(Chosen(bundle, c.traits), c.chosen) << c.phone;
}

TEST(SplitChoiceTest, NeverInstallsCodeForAnotherCpu) {
  const Bundle bundle = BundleOf({"base.apk", "config.arm64_v8a.apk", "config.armeabi_v7a.apk"});
  // With native splits present, a phone with no matching ABI, or with no ABIs at all, gets
  // nothing, not even base.
  EXPECT_TRUE(Chosen(bundle, Phone({"x86_64", "x86"}, 320), SplitChoice::NoFittingCpu).empty());
  EXPECT_TRUE(Chosen(bundle, Phone({}, 320), SplitChoice::NoFittingCpu).empty());
  // Without native code the app runs anywhere.
  EXPECT_EQ(Chosen(BundleOf({"base.apk", "config.xhdpi.apk"}), Phone({"x86"}, 320)),
            (std::vector<std::string>{"base.apk", "config.xhdpi.apk"}));
}

TEST(SplitChoiceTest, ChoosesPerModule) {
  const Bundle bundle = BundleOf({"splits/base-master.apk", "splits/base-arm64_v8a.apk", "splits/base-x86.apk",
                                  "splits/camera-master.apk", "splits/camera-x86.apk", "splits/camera-arm64_v8a.apk",
                                  "splits/camera-hdpi.apk", "splits/camera-xhdpi.apk"});
  // Each module gets its own master, its own ABI split and its own density split. x86 comes first
  // in the phone's list, so it wins for both modules. 240 dpi is exactly hdpi, so camera-hdpi is
  // taken. Base has no density splits, so none is added for it.
  EXPECT_EQ(Chosen(bundle, Phone({"x86", "armeabi-v7a"}, 240)),
            (std::vector<std::string>{"splits/base-master.apk", "splits/base-x86.apk", "splits/camera-master.apk",
                                      "splits/camera-x86.apk", "splits/camera-hdpi.apk"}));
}

// Kind and abi are set by hand, not through ClassifySplitName. universal.apk keeps the default
// kind, which makes it the package for no CPU in particular.
TEST(SplitChoiceTest, TakesTheOneWholeAppPackageThatFitsBest) {
  Bundle bundle;
  for (const char* entry : {"standalones/standalone-x86.apk", "standalones/standalone-arm64_v8a_hdpi.apk",
                            "standalones/standalone-arm64_v8a_xxhdpi.apk", "universal.apk"}) {
    BundleSplit split;
    split.entry = entry;
    bundle.standalones.push_back(split);
  }
  bundle.standalones[0].kind = SplitKind::Abi;
  bundle.standalones[0].abi = "x86";
  bundle.standalones[1].kind = SplitKind::Abi;
  bundle.standalones[1].abi = "arm64-v8a";
  bundle.standalones[2].kind = SplitKind::Abi;
  bundle.standalones[2].abi = "arm64-v8a";
  // Only the ABI is set, so the density in the names plays no part. Of the two arm64 packages, the
  // first listed is the one expected, and a single whole-app package is returned.
  EXPECT_EQ(Chosen(bundle, Phone({"arm64-v8a"}, 480)),
            (std::vector<std::string>{"standalones/standalone-arm64_v8a_hdpi.apk"}));
  // No standalone exists for x86_64, so the phone's second ABI, x86, selects one.
  EXPECT_EQ(Chosen(bundle, Phone({"x86_64", "x86"}, 480)),
            (std::vector<std::string>{"standalones/standalone-x86.apk"}));
  // Only the package for no CPU in particular is left for a MIPS phone.
  EXPECT_EQ(Chosen(bundle, Phone({"mips"}, 480)), (std::vector<std::string>{"universal.apk"}));
  // Dropping universal.apk leaves nothing for mips, so the result is NoFittingCpu with an empty
  // choice.
  bundle.standalones.pop_back();
  EXPECT_TRUE(Chosen(bundle, Phone({"mips"}, 480), SplitChoice::NoFittingCpu).empty());
}

}  // namespace
