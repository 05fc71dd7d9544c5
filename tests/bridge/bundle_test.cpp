// Reading bundles: the zip layer's streaming, the JSON and protocol buffer
// readers, recognising each format by its content, and refusing damaged ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/protobuf_fields.h"
#include "base/zip_archive.h"
#include "bridge/bundle.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tests/bridge/bundle_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace {

using bundle_fixtures::Entry;
using tests_support::ScratchFolder;

// Turns the UTF-8 scratch paths into UTF-16, the form that ZipArchive::Open, ReadBundleFile,
// ReadBundleIcon and File::CreateNew are given here.
std::u16string Wide(const std::string& path) { return platform::FromUtf8(path); }

// A case marked well-formed must parse, and a refused one must also leave the value's kind as
// Null. Refused inputs include a leading zero ("01"), a point with no digits after it ("1."), lone
// surrogate escapes and trailing content after a complete value ("[] []").
TEST(JsonValueTest, ReadsWellFormedDocumentsAndRefusesOthers) {
  struct Case {
    const char* text;
    bool wellFormed;
  };
  const Case cases[] = {
      {R"({"a": [1, -2.5e3, true, false, null, "x"], "b": {}})", true},
      {" [] ", true},
      {R"("\u4e2d\u6587 \ud83d\ude00 \n\"")", true},
      {"", false},
      {"{", false},
      {R"({"a" 1})", false},
      {R"({"a": 1,})", false},
      {"[1 2]", false},
      {"01", false},
      {"1.", false},
      {"tru", false},
      {R"("\ud800")", false},  // a high surrogate alone
      {R"("\udc00")", false},  // a low surrogate alone
      {"\"a\nb\"", false},     // a raw control character
      {R"("\x")", false},
      {"[] []", false},
  };
  for (const Case& c : cases) {
    // A fresh value for each case, so what is left after a failure comes from this parse alone.
    JsonValue value;
    EXPECT_EQ(ParseJson(c.text, value), c.wellFormed) << c.text;
    if (!c.wellFormed) {
      EXPECT_EQ(value.kind, JsonValue::Kind::Null) << c.text;
    }
  }
}

// Integer accepts a JSON number or a string of digits ("456" gives 456) and refuses a fraction
// such as 1.5. String on a number gives an empty string, and a missing member gives nullptr, not a
// Null value.
TEST(JsonValueTest, GivesMembersTextAndWholeNumbers) {
  JsonValue value;
  ASSERT_TRUE(
      ParseJson(R"({"name": "\u4e2d", "code": 123, "text_code": "456", "real": 1.5, "name": "second"})", value));
  ASSERT_NE(value.Member("name"), nullptr);
  EXPECT_EQ(value.Member("name")->String(), "\xE4\xB8\xAD");  // the first of two wins
  std::int64_t number = 0;
  EXPECT_TRUE(value.Member("code")->Integer(number));
  EXPECT_EQ(number, 123);
  EXPECT_TRUE(value.Member("text_code")->Integer(number));
  EXPECT_EQ(number, 456);
  EXPECT_FALSE(value.Member("real")->Integer(number));
  EXPECT_EQ(value.Member("missing"), nullptr);
  EXPECT_EQ(value.Member("code")->String(), "");
}

TEST(JsonValueTest, RefusesNestingBeyondItsDepthWithoutExhaustingTheStack) {
  // Exactly kMaxJsonDepth arrays nested inside each other is accepted; one more level around them
  // is refused.
  const std::string fits = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  JsonValue value;
  EXPECT_TRUE(ParseJson(fits, value));
  const std::string deeper = "[" + fits + "]";
  EXPECT_FALSE(ParseJson(deeper, value));
  // Far deeper than any stack would survive by recursion.
  EXPECT_FALSE(ParseJson(std::string(1000000, '['), value));
}

TEST(ProtoReaderTest, WalksFieldsOfEveryWireTypeAndStopsAtDamage) {
  using namespace bundle_fixtures;
  // Keys are field number << 3 | wire type. Number(1, 300) is key 0x08 and then the varint AC 02.
  // "\x1D" is 3 << 3 | 5, a field whose next 4 bytes are read little-endian as 0x04030201. "\x21"
  // is 4 << 3 | 1, whose 8 bytes 01 00 … 80 give 0x8000000000000001.
  const std::string message = Number(1, 300) + Bytes(2, "abc") + std::string("\x1D\x01\x02\x03\x04", 5) +
                              std::string("\x21\x01\0\0\0\0\0\0\x80", 9);
  ProtoReader reader(message);
  ProtoField field;
  ASSERT_TRUE(reader.Next(field));
  EXPECT_EQ(field.number, 1u);
  EXPECT_EQ(field.value, 300u);
  ASSERT_TRUE(reader.Next(field));
  EXPECT_EQ(field.bytes, "abc");
  ASSERT_TRUE(reader.Next(field));
  EXPECT_EQ(field.wireType, 5);
  EXPECT_EQ(field.value, 0x04030201u);
  ASSERT_TRUE(reader.Next(field));
  EXPECT_EQ(field.value, 0x8000000000000001u);
  // Reaching the end of the input also returns false, but without marking damage; Damaged is how
  // the two cases are told apart.
  EXPECT_FALSE(reader.Next(field));
  EXPECT_FALSE(reader.Damaged());

  // Bytes(2, "abc") is 12 03 'a' 'b' 'c', so its first four bytes promise three bytes and hold
  // two. In the 64-bit case the tenth varint byte, 0x02, would set bit 64. Key 0x0B is 1 << 3 | 3.
  const std::string damaged[] = {
      Bytes(2, "abc").substr(0, 4),                                         // shorter than its length
      std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12),  // a varint of eleven bytes
      std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x02", 11),      // beyond 64 bits
      std::string("\x00\x01", 2),                                           // field number 0
      std::string("\x0B", 1),                                               // a group
      std::string("\x0D\x01\x02", 3),                                       // a cut 32-bit value
      std::string("\x08", 1),                                               // a key without its value
  };
  // Next is drained until it returns false, and only then is Damaged checked, so damage found on
  // any field counts, not only on the first.
  for (const std::string& bytes : damaged) {
    ProtoReader broken(bytes);
    while (broken.Next(field)) {
    }
    EXPECT_TRUE(broken.Damaged()) << testing::PrintToString(bytes);
  }
}

TEST(ZipArchiveTest, ListsEntriesAndStreamsOneIntoAFileCheckingItsSum) {
  ScratchFolder scratch;
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  const std::string path = scratch / "a.zip";
  ASSERT_TRUE(bundle_fixtures::WriteZip(path, {{"small.txt", "hello"}, {"dir/big.bin", big, true}}));
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(Wide(path)));
  std::vector<ZipEntry> entries;
  // The second argument bounds the number of entries. The archive holds two, so a bound of 16
  // passes and a bound of 1 makes the listing fail.
  ASSERT_TRUE(archive.ListEntries(entries, 16));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "dir/big.bin");
  EXPECT_EQ(entries[1].size, big.size());
  EXPECT_FALSE(archive.ListEntries(entries, 1));

  const std::string out = scratch / "out.bin";
  {
    platform::File file;
    ASSERT_TRUE(file.CreateNew(Wide(out)));
    EXPECT_TRUE(archive.ExtractEntry("dir/big.bin", file, big.size()));
  }
  EXPECT_EQ(tests_support::ReadFile(out), big);
  platform::File refused;
  ASSERT_TRUE(refused.CreateNew(Wide(scratch / "refused.bin")));
  // The third argument caps the entry's size, so a cap one byte below its 300000 bytes fails the
  // extraction.
  EXPECT_FALSE(archive.ExtractEntry("dir/big.bin", refused, big.size() - 1));  // above the cap
  EXPECT_FALSE(archive.ExtractEntry("DIR/BIG.BIN", refused, big.size()));      // names are exact
  std::string bytes;
  // With its flag set, ReadEntry finds "small.txt" under an upper-case name, unlike ExtractEntry's
  // exact match just above.
  EXPECT_TRUE(archive.ReadEntry("SMALL.TXT", true, 16, bytes));
  EXPECT_EQ(bytes, "hello");

  // One byte of the stored data changed: the entry fails its checksum.
  std::string damaged = tests_support::ReadFile(path);
  const std::size_t at = damaged.find(big.substr(1000, 64));
  ASSERT_NE(at, std::string::npos);
  damaged[at] = static_cast<char>(damaged[at] ^ 1);
  ASSERT_TRUE(tests_support::WriteFile(scratch / "damaged.zip", damaged));
  ZipArchive broken;
  ASSERT_TRUE(broken.Open(Wide(scratch / "damaged.zip")));
  platform::File sink;
  ASSERT_TRUE(sink.CreateNew(Wide(scratch / "sink.bin")));
  EXPECT_FALSE(broken.ExtractEntry("dir/big.bin", sink, big.size()));
}

TEST(BundleNameTest, ClassifiesSplitNames) {
  struct Case {
    const char* name;
    SplitKind kind;
    const char* module;
    const char* abi;
    int density;
    const char* language;
  };
  // The names come in three forms: "config." or "split_config." prefixes, the bundle tool's
  // "splits/<module>-" folder, and "split_<module>." for a module's config. ABI underscores become
  // dashes. Density names become dpi numbers (xxhdpi 480, tvdpi 213), and nodpi falls to Other
  // with 0. Languages keep only their first part ("zh_CN" and "b+zh+Hant" give "zh"). "base.apk"
  // and "-master" are Master.
  const Case cases[] = {
      {"config.arm64_v8a", SplitKind::Abi, "base", "arm64-v8a", 0, ""},
      {"split_config.armeabi_v7a.apk", SplitKind::Abi, "base", "armeabi-v7a", 0, ""},
      {"config.x86_64.apk", SplitKind::Abi, "base", "x86_64", 0, ""},
      {"splits/base-arm64_v8a.apk", SplitKind::Abi, "base", "arm64-v8a", 0, ""},
      {"splits/base-xxhdpi.apk", SplitKind::Density, "base", "", 480, ""},
      {"config.tvdpi.apk", SplitKind::Density, "base", "", 213, ""},
      {"splits/base-zh.apk", SplitKind::Language, "base", "", 0, "zh"},
      {"config.zh_CN.apk", SplitKind::Language, "base", "", 0, "zh"},
      {"config.b+zh+Hant.apk", SplitKind::Language, "base", "", 0, "zh"},
      {"split_config.en.apk", SplitKind::Language, "base", "", 0, "en"},
      {"splits/base-master.apk", SplitKind::Master, "base", "", 0, ""},
      {"splits/camera-master.apk", SplitKind::Master, "camera", "", 0, ""},
      {"split_camera.config.x86.apk", SplitKind::Abi, "camera", "x86", 0, ""},
      {"base.apk", SplitKind::Master, "base", "", 0, ""},
      {"config.nodpi.apk", SplitKind::Other, "base", "", 0, ""},
      {"split_feature.apk", SplitKind::Other, "feature", "", 0, ""},
      // A dash outside the bundle tool's folder is part of a name.
      {"my-app.apk", SplitKind::Other, "my-app", "", 0, ""},
  };
  for (const Case& c : cases) {
    // A fresh split for each name, so fields a case leaves unset show the classifier's defaults
    // rather than the previous case's values.
    BundleSplit split;
    ClassifySplitName(c.name, split);
    EXPECT_EQ(split.kind, c.kind) << c.name;
    EXPECT_EQ(split.module, c.module) << c.name;
    EXPECT_EQ(split.abi, c.abi) << c.name;
    EXPECT_EQ(split.density, c.density) << c.name;
    EXPECT_EQ(split.language, c.language) << c.name;
  }
}

// The fixture gives each Read its own numbered zip by incrementing count_, so no file is
// rewritten. It reads every zip into the one bundle_, so assertions look at the latest Read. An
// sdk of 0 is passed unless a test gives a level.
class BundleReadTest : public testing::Test {
 protected:
  BundleProblem Read(const std::vector<Entry>& entries, int sdk = 0) {
    const std::string path = scratch_ / ("bundle" + std::to_string(++count_) + ".zip");
    EXPECT_TRUE(bundle_fixtures::WriteZip(path, entries));
    return ReadBundleFile(Wide(path), sdk, bundle_);
  }
  // Reduces splits to their entry names, so a whole order can be compared in one assertion.
  std::vector<std::string> Entries(const std::vector<BundleSplit>& splits) const {
    std::vector<std::string> names;
    for (const BundleSplit& split : splits) names.push_back(split.entry);
    return names;
  }

  ScratchFolder scratch_;
  int count_ = 0;
  Bundle bundle_;
};

TEST_F(BundleReadTest, ReadsASplitSetByItsTableOfContents) {
  using namespace bundle_fixtures;
  // One variant at level 21 holds the "base" set: a master, ABI alias 3, density alias 7 and
  // language "zh". It also holds an "extra" set with delivery 2.
  const std::string toc =
      Toc("com.example.game",
          {Variant(21, {PackageSet("base", {SplitPackage("splits/base-master.apk", "", true),
                                            SplitPackage("splits/base-arm64_v8a.apk", AbiTargeting(3), false),
                                            SplitPackage("splits/base-xxhdpi.apk", DensityTargeting(7), false),
                                            SplitPackage("splits/base-zh.apk", LanguageTargeting("zh"), false)}),
                        PackageSet("extra", {SplitPackage("splits/extra-master.apk", "", true)}, 2)})});
  ASSERT_EQ(Read({{"toc.pb", toc},
                  {"splits/base-master.apk", "B"},
                  {"splits/base-arm64_v8a.apk", "A"},
                  {"splits/base-xxhdpi.apk", "D"},
                  {"splits/base-zh.apk", "Z"},
                  {"splits/extra-master.apk", "E"}}),
            BundleProblem::None);
  EXPECT_EQ(bundle_.format, BundleFormat::SplitSet);
  EXPECT_EQ(bundle_.packageName, "com.example.game");
  // The module fetched on demand is left out.
  ASSERT_EQ(Entries(bundle_.splits), (std::vector<std::string>{"splits/base-master.apk", "splits/base-arm64_v8a.apk",
                                                               "splits/base-xxhdpi.apk", "splits/base-zh.apk"}));
  EXPECT_EQ(bundle_.splits[0].kind, SplitKind::Master);
  // The size is the entry's byte count: the one byte "B".
  EXPECT_EQ(bundle_.splits[0].size, 1u);
  EXPECT_EQ(bundle_.splits[1].abi, "arm64-v8a");
  // Density alias 7 is read as 480.
  EXPECT_EQ(bundle_.splits[2].density, 480);
  EXPECT_EQ(bundle_.splits[3].language, "zh");
}

TEST_F(BundleReadTest, TakesTheSplitVariantForThePhonesLevel) {
  using namespace bundle_fixtures;
  const std::string toc =
      Toc("p", {Variant(21, {PackageSet("base", {SplitPackage("splits/base-master.apk", "", true)})}),
                Variant(23, {PackageSet("base", {SplitPackage("splits/base-master_2.apk", "", true)})})});
  const std::vector<Entry> entries = {
      {"toc.pb", toc}, {"splits/base-master.apk", "1"}, {"splits/base-master_2.apk", "2"}};
  struct Case {
    int sdk;
    const char* entry;
  };
  // With variants at 21 and 23, level 22 takes 21 and 23 takes 23. Level 0 takes 23, the highest.
  // Level 19, below both, still takes 21, the lowest.
  for (const Case c : {Case{22, "splits/base-master.apk"}, Case{23, "splits/base-master_2.apk"},
                       Case{0, "splits/base-master_2.apk"}, Case{19, "splits/base-master.apk"}}) {
    // Each pass writes the same entries to a new zip and reads them at that case's level.
    ASSERT_EQ(Read(entries, c.sdk), BundleProblem::None);
    ASSERT_EQ(bundle_.splits.size(), 1u);
    EXPECT_EQ(bundle_.splits[0].entry, c.entry) << c.sdk;
  }
}

TEST_F(BundleReadTest, ReadsStandalonePackagesWhenTheSetHasNoSplits) {
  using namespace bundle_fixtures;
  const std::string toc =
      Toc("p",
          {Variant(
              15, {PackageSet("base", {StandalonePackage("standalones/standalone-x86.apk", AbiTargeting(4)),
                                       StandalonePackage("standalones/standalone-arm64_v8a.apk", AbiTargeting(3))})})});
  // These packages are standalone (field 4) instead of split (field 3), so they fill standalones
  // and leave splits empty.
  ASSERT_EQ(
      Read({{"toc.pb", toc}, {"standalones/standalone-x86.apk", "x"}, {"standalones/standalone-arm64_v8a.apk", "a"}}),
      BundleProblem::None);
  EXPECT_TRUE(bundle_.splits.empty());
  ASSERT_EQ(bundle_.standalones.size(), 2u);
  // The second standalone, ABI alias 3, is read as "arm64-v8a", with the order of the table kept.
  EXPECT_EQ(bundle_.standalones[1].abi, "arm64-v8a");
}

TEST_F(BundleReadTest, ReadsAnXapkWithItsSplitsAndExpansionFile) {
  const std::string manifest = R"({"xapk_version": 2, "package_name": "com.example.big", "name": "Big",
    "version_code": "12", "split_configs": ["config.arm64_v8a", "config.xhdpi"],
    "split_apks": [{"file": "com.example.big.apk", "id": "base"},
                   {"file": "config.arm64_v8a.apk", "id": "config.arm64_v8a"},
                   {"file": "config.xhdpi.apk", "id": "config.xhdpi"}],
    "expansions": [{"file": "Android/obb/com.example.big/main.12.com.example.big.obb",
                    "install_location": "EXTERNAL_STORAGE",
                    "install_path": "Android/obb/com.example.big/main.12.com.example.big.obb"}]})";
  ASSERT_EQ(Read({{"manifest.json", manifest},
                  {"icon.png", "png"},
                  {"config.arm64_v8a.apk", "a"},
                  {"com.example.big.apk", "base"},
                  {"config.xhdpi.apk", "d"},
                  {"Android/obb/com.example.big/main.12.com.example.big.obb", "obb data"}}),
            BundleProblem::None);
  EXPECT_EQ(bundle_.format, BundleFormat::Xapk);
  EXPECT_EQ(bundle_.packageName, "com.example.big");
  // The bundle's own icon.png becomes iconEntry.
  EXPECT_EQ(bundle_.iconEntry, "icon.png");
  ASSERT_EQ(Entries(bundle_.splits),
            (std::vector<std::string>{"com.example.big.apk", "config.arm64_v8a.apk", "config.xhdpi.apk"}));
  ASSERT_EQ(bundle_.expansions.size(), 1u);
  // install_path is put under "/sdcard/". The size, 8, is the length of "obb data".
  EXPECT_EQ(bundle_.expansions[0].devicePath, "/sdcard/Android/obb/com.example.big/main.12.com.example.big.obb");
  EXPECT_EQ(bundle_.expansions[0].size, 8u);
}

TEST_F(BundleReadTest, ReadsAnOldXapkThatListsNoSplits) {
  // Version 1 has no split_apks, so the single package com.old.apk is taken as the master.
  ASSERT_EQ(Read({{"manifest.json", R"({"xapk_version": 1, "package_name": "com.old"})"}, {"com.old.apk", "base"}}),
            BundleProblem::None);
  ASSERT_EQ(bundle_.splits.size(), 1u);
  EXPECT_EQ(bundle_.splits[0].kind, SplitKind::Master);
}

TEST_F(BundleReadTest, ReadsApkmAndSplitInstallerBundles) {
  // An info.json with "pname" marks Apkm. base.apk comes first in splits even though the zip puts
  // it second.
  ASSERT_EQ(Read({{"info.json", R"({"apkm_version": 5, "pname": "com.m", "app_name": "M", "versioncode": "3"})"},
                  {"split_config.arm64_v8a.apk", "a"},
                  {"base.apk", "b"},
                  {"split_config.zh.apk", "z"}}),
            BundleProblem::None);
  EXPECT_EQ(bundle_.format, BundleFormat::Apkm);
  EXPECT_EQ(bundle_.packageName, "com.m");
  ASSERT_EQ(Entries(bundle_.splits)[0], "base.apk");
  EXPECT_EQ(bundle_.splits.size(), 3u);

  // Either metadata name gives FlatApks, with the package name taken from "package".
  for (const char* meta : {"meta.sai_v1.json", "meta.sai_v2.json"}) {
    ASSERT_EQ(Read({{meta, R"({"package": "com.s", "label": "S"})"},
                    {"icon.png", "p"},
                    {"com.s.apk", "b"},
                    {"split_config.xxhdpi.apk", "d"}}),
              BundleProblem::None)
        << meta;
    EXPECT_EQ(bundle_.format, BundleFormat::FlatApks);
    EXPECT_EQ(bundle_.packageName, "com.s");
    ASSERT_EQ(bundle_.splits.size(), 2u);
    EXPECT_EQ(bundle_.splits[0].entry, "com.s.apk");  // the one package with no split name is the app
    EXPECT_EQ(bundle_.splits[0].kind, SplitKind::Master);
  }
}

TEST_F(BundleReadTest, TellsPlainPackagesDamagedBundlesAndBundlesWithoutABase) {
  using namespace bundle_fixtures;
  const std::string toc =
      Toc("p", {Variant(21, {PackageSet("base", {SplitPackage("splits/base-master.apk", "", true)})})});
  const std::string xapk =
      R"({"xapk_version": 2, "package_name": "p", "split_apks": [{"file": "b.apk", "id": "base"}]})";
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    BundleProblem problem;
  };
  // Each case's entries are written to their own zip and must give exactly that problem. A zip
  // without a recognised metadata file, or with JSON lacking the expected keys, is NotBundle. A
  // table whose first byte 0x0B opens a group is Damaged. A table with no variants is NoBase. An
  // expansion whose install_path climbs out with ".." or lies outside Android/obb is Damaged.
  const Case cases[] = {
      {"a plain package", {{"AndroidManifest.xml", "m"}, {"classes.dex", "d"}}, BundleProblem::NotBundle},
      {"some other zip with json", {{"manifest.json", R"({"other": 1})"}, {"a.apk", "x"}}, BundleProblem::NotBundle},
      {"a table of contents that is no protocol buffer", {{"toc.pb", "\x0B\x01"}}, BundleProblem::Damaged},
      {"a table naming a missing package", {{"toc.pb", toc}}, BundleProblem::Damaged},
      {"a table without the base", {{"toc.pb", Toc("p", {})}}, BundleProblem::NoBase},
      {"a manifest that is no JSON",
       {{"manifest.json", "{\"xapk_version\": 2,"}, {"b.apk", "b"}},
       BundleProblem::Damaged},
      {"a manifest naming a missing package", {{"manifest.json", xapk}}, BundleProblem::Damaged},
      {"an expansion path leaving obb",
       {{"manifest.json", R"({"package_name": "p", "split_apks": [{"file": "b.apk", "id": "base"}],
                             "expansions": [{"file": "o", "install_path": "Android/obb/../../x"}]})"},
        {"b.apk", "b"},
        {"o", "o"}},
       BundleProblem::Damaged},
      {"an expansion path elsewhere",
       {{"manifest.json", R"({"package_name": "p", "split_apks": [{"file": "b.apk", "id": "base"}],
                             "expansions": [{"file": "o", "install_path": "/data/local/x"}]})"},
        {"b.apk", "b"},
        {"o", "o"}},
       BundleProblem::Damaged},
      {"splits without a base",
       {{"manifest.json", R"({"package_name": "p", "split_apks": [{"file": "c.apk", "id": "config.x86"}]})"},
        {"c.apk", "c"}},
       BundleProblem::NoBase},
      {"an apkm without base.apk",
       {{"info.json", R"({"pname": "p"})"}, {"split_config.x86.apk", "x"}},
       BundleProblem::NoBase},
      {"info that is no object", {{"info.json", "[]"}, {"base.apk", "b"}}, BundleProblem::Damaged},
      {"split installer metadata that is no JSON",
       {{"meta.sai_v2.json", "{"}, {"base.apk", "b"}},
       BundleProblem::Damaged},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.entries), c.problem) << c.what;

  // The file starts like a zip but has nothing after that, and like a missing file it gives
  // Damaged, not NotBundle.
  ASSERT_TRUE(tests_support::WriteFile(scratch_ / "not.zip", "PK\x03\x04 but nothing more"));
  EXPECT_EQ(ReadBundleFile(Wide(scratch_ / "not.zip"), 0, bundle_), BundleProblem::Damaged);
  EXPECT_EQ(ReadBundleFile(Wide(scratch_ / "missing.xapk"), 0, bundle_), BundleProblem::Damaged);
}

TEST_F(BundleReadTest, FindsTheIconInTheBundleOrInItsBasePackage) {
  const std::string info = R"({"pname": "p"})";
  const std::string icon = "\x89PNG bundle icon";
  const std::string baseIcon = "\x89PNG base icon";
  const std::string basePath = scratch_ / "base.zip";
  ASSERT_TRUE(bundle_fixtures::WriteZip(basePath, {{"AndroidManifest.xml", "m"}, {"RES/drawable/ICON.png", baseIcon}}));
  // The base zip's bytes are nested as base.apk in the bundles below.
  const std::string base = tests_support::ReadFile(basePath);
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool found;
    std::string bytes;
  };
  // The order is: the bundle's icon.png, else the stored base package's icon. A compressed
  // base.apk or a base that is no zip gives nothing. A plain package with an icon.png is no
  // bundle, so its icon is not read.
  const Case cases[] = {
      {"its own icon.png", {{"info.json", info}, {"base.apk", base, true}, {"icon.png", icon}}, true, icon},
      {"the stored base package's", {{"info.json", info}, {"base.apk", base, true}}, true, baseIcon},
      {"a compressed base is not read", {{"info.json", info}, {"base.apk", base, false}}, false, ""},
      {"a base without an icon", {{"info.json", info}, {"base.apk", "not a zip", true}}, false, ""},
      {"no bundle", {{"AndroidManifest.xml", "m"}, {"icon.png", icon}}, false, ""},
  };
  for (const Case& c : cases) {
    const std::string path = scratch_ / ("icon" + std::to_string(++count_) + ".apkm");
    ASSERT_TRUE(bundle_fixtures::WriteZip(path, c.entries));
    std::string bytes = "left over";
    EXPECT_EQ(ReadBundleIcon(Wide(path), "res/drawable/icon.png", 1024, bytes), c.found) << c.what;
    EXPECT_EQ(bytes, c.bytes) << c.what;
  }
  // Within the cap only: an icon.png above it gives way to the base's.
  const std::string path = scratch_ / "capped.apkm";
  ASSERT_TRUE(bundle_fixtures::WriteZip(path, {{"info.json", info}, {"base.apk", base, true}, {"icon.png", icon}}));
  std::string bytes;
  EXPECT_TRUE(ReadBundleIcon(Wide(path), "res/drawable/icon.png", baseIcon.size(), bytes));
  EXPECT_EQ(bytes, baseIcon);
  EXPECT_FALSE(ReadBundleIcon(Wide(path), "res/drawable/icon.png", baseIcon.size() - 1, bytes));
}

// Only the last extension counts, matched in any case: ".APKS" passes, "b.xapk.zip" fails.
TEST(BundleNameTest, KnowsTheBundleExtensionsInAnyCase) {
  EXPECT_TRUE(HasBundleExtension(u"/a/b.xapk"));
  EXPECT_TRUE(HasBundleExtension(u"/a/b.APKS"));
  EXPECT_TRUE(HasBundleExtension(u"b.apkm"));
  EXPECT_FALSE(HasBundleExtension(u"b.apk"));
  EXPECT_FALSE(HasBundleExtension(u"b.xapk.zip"));
}

}  // namespace
