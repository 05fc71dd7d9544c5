// Installing bundles through the fake tool: what is asked of the phone, in
// which order, which files reach install-multiple, what is left behind, and
// how install-multiple's own failures read.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/install_bundle.h"
#include "bridge/install_package.h"
#include "platform/text.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/bridge/bundle_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/ports.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::FakeToolSetup;
using bundle_fixtures::Entry;
using tests_support::ReadFile;

// A behaviour line for the fake tool: every call whose first argument is shell prints getprop
// output for a phone with x86_64 first in its ABI list, density 420, SDK 30 and locale en-US. The
// escaped \n sequences stay as text for the tool's out escapes, and a real newline ends the line,
// so tests can append more lines.
constexpr char kPhone[] =
    "arg1=shell out [ro.product.cpu.abilist]: [x86_64,x86,arm64-v8a]\\n[ro.sf.lcd_density]: [420]\\n"
    "[ro.build.version.sdk]: [30]\\n[persist.sys.locale]: [en-US]\\n\n";

// An XAPK manifest naming a base, two ABI splits, two density splits, two language splits and one
// expansion whose install path is relative to shared storage.
const std::string kManifest = R"({"xapk_version": 2, "package_name": "com.example.big",
  "split_apks": [{"file": "com.example.big.apk", "id": "base"},
                 {"file": "config.arm64_v8a.apk", "id": "config.arm64_v8a"},
                 {"file": "config.x86_64.apk", "id": "config.x86_64"},
                 {"file": "config.xxhdpi.apk", "id": "config.xxhdpi"},
                 {"file": "config.mdpi.apk", "id": "config.mdpi"},
                 {"file": "config.zh.apk", "id": "config.zh"},
                 {"file": "config.fr.apk", "id": "config.fr"}],
  "expansions": [{"file": "Android/obb/com.example.big/main.7.com.example.big.obb",
                  "install_location": "EXTERNAL_STORAGE",
                  "install_path": "Android/obb/com.example.big/main.7.com.example.big.obb"}]})";

// Every file the manifest names, each with contents distinct enough that a kept copy shows which
// split it came from. The base is 70000 bytes and the expansion 100000 bytes.
std::vector<Entry> XapkEntries() {
  return {{"manifest.json", kManifest},
          {"com.example.big.apk", std::string(70000, 'B')},
          {"config.arm64_v8a.apk", "arm"},
          {"config.x86_64.apk", "x86_64 code"},
          {"config.xxhdpi.apk", "xxhdpi pictures"},
          {"config.mdpi.apk", "mdpi pictures"},
          {"config.zh.apk", "zh texts"},
          {"config.fr.apk", "fr texts"},
          {"Android/obb/com.example.big/main.7.com.example.big.obb", std::string(100000, 'O'), true}};
}

// The arguments of one recorded call.
std::vector<std::string> Arguments(const std::string& call) {
  // Undoes the fake tool's bracket wrapping, e.g. "[shell][getprop]" gives shell and getprop.
  std::vector<std::string> arguments;
  for (std::size_t at = 0; (at = call.find('[', at)) != std::string::npos;) {
    const std::size_t end = call.find(']', at);
    arguments.push_back(call.substr(at + 1, end - at - 1));
    at = end;
  }
  return arguments;
}

class InstallBundleTest : public testing::Test {
 protected:
  void SetUp() override {
    // On Windows the setting names the system device list; elsewhere it names an empty folder
    // under the tool root.
    fs::create_directories(tool.root() + "/usb");
#ifdef _WIN32
    settings.usbDevicesFolder = platform::kSystemDeviceList;
#else
    settings.usbDevicesFolder = platform::FromUtf8(tool.root() + "/usb");
#endif
    // The test fails at once when port 5554 cannot be held.
    emulator = std::make_unique<tests_support::PortHolder>(5554);
    ASSERT_TRUE(emulator->held()) << "another program holds port 5554";
  }

  // Writes the entries as a zip named `name` in the tool root and installs it with the test's
  // settings. A failed write is reported but the install is still attempted. The result is 1 on
  // success, and 0 or -1 otherwise, as the cases below show.
  int Install(const std::string& name, const std::vector<Entry>& entries) {
    const std::string path = tool.root() + "/" + name;
    EXPECT_TRUE(bundle_fixtures::WriteZip(path, entries));
    return InstallPackageWith(platform::FromUtf8(path), settings);
  }

  // What the install left in the temporary folder.
  std::vector<std::string> LeftInTemp() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tool.temp())) names.push_back(entry.path().filename().string());
    return names;
  }

  // Reads a file the fake tool copied beside itself with keep or keepall.
  std::string Kept(const std::string& name) const { return ReadFile(tool.toolFolder() + "/" + name); }

  FakeToolSetup tool;
  InstallSettings settings;
  std::unique_ptr<tests_support::PortHolder> emulator;
};

TEST_F(InstallBundleTest, PushesTheExpansionThenInstallsTheFittingSplitsInOneSession) {
  // keepall copies each argument that names a file to the prefix plus its position from 1. So
  // pushed2 is push's local file, and split3 onward are the files after install-multiple and -r.
  tool.SetBehaviour(std::string(kPhone) +
                    "arg1=push keepall pushed\n"
                    "arg1=push out 1 file pushed, 0 skipped.\\n\n"
                    "arg1=install-multiple keepall split\n"
                    "arg1=install-multiple out Success\\n\n");
  EXPECT_EQ(Install("Big Game.xapk", XapkEntries()), 1);
  const std::vector<std::string> calls = tool.Calls();
  // Exactly one getprop, one push and one install-multiple reach the phone, in that order.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(Arguments(calls[0]), (std::vector<std::string>{"shell", "getprop"}));
  const std::vector<std::string> push = Arguments(calls[1]);
  ASSERT_EQ(push.size(), 3u);
  EXPECT_EQ(push[0], "push");
  EXPECT_EQ(push[2], "/sdcard/Android/obb/com.example.big/main.7.com.example.big.obb");
  // The pushed file holds all 100000 bytes of the expansion, so it was extracted whole.
  EXPECT_EQ(Kept("pushed2"), std::string(100000, 'O'));

  const std::vector<std::string> install = Arguments(calls[2]);
  // install-multiple, -r and four files: base, x86_64, xxhdpi and zh.
  ASSERT_EQ(install.size(), 6u);
  EXPECT_EQ(install[0], "install-multiple");
  EXPECT_EQ(install[1], "-r");
  // The base first; the x86_64 code, the density nearest above 420 and the
  // two languages the user reads; nothing for ARM, mdpi or French.
  EXPECT_EQ(Kept("split3"), std::string(70000, 'B'));
  EXPECT_EQ(Kept("split4"), "x86_64 code");
  EXPECT_EQ(Kept("split5"), "xxhdpi pictures");
  EXPECT_EQ(Kept("split6"), "zh texts");
  for (std::size_t i = 2; i < install.size(); ++i) {
    // In our temporary folder, under a name nobody could guess, ending as
    // install-multiple wants.
    EXPECT_EQ(install[i].rfind(tool.temp(), 0), 0u) << install[i];
    EXPECT_TRUE(install[i].ends_with(".apk")) << install[i];
    EXPECT_NE(install[i].find(".tarvan-"), std::string::npos) << install[i];
  }
  // Nothing extracted stays behind once the install returns.
  EXPECT_TRUE(LeftInTemp().empty()) << testing::PrintToString(LeftInTemp());
}

TEST_F(InstallBundleTest, ReadsASplitSetByContentWhateverItsName) {
  using namespace bundle_fixtures;
  // The split set is described only by toc.pb, so detection cannot lean on the .zip name. The two
  // ABI splits carry different targeting values, and only the x86_64 one is expected to be chosen
  // for this phone.
  const std::string toc =
      Toc("p", {Variant(21, {PackageSet("base", {SplitPackage("splits/base-master.apk", "", true),
                                                 SplitPackage("splits/base-arm64_v8a.apk", AbiTargeting(3), false),
                                                 SplitPackage("splits/base-x86_64.apk", AbiTargeting(5), false)})})});
  tool.SetBehaviour(std::string(kPhone) +
                    "arg1=install-multiple keepall split\narg1=install-multiple out Success\\n\n");
  EXPECT_EQ(Install("downloaded.zip", {{"toc.pb", toc},
                                       {"splits/base-master.apk", "master"},
                                       {"splits/base-arm64_v8a.apk", "arm"},
                                       {"splits/base-x86_64.apk", "x86_64"}}),
            1);
  ASSERT_EQ(tool.Calls().size(), 2u);
  // install-multiple, -r, the master and the x86_64 split; the arm64 split is left out.
  EXPECT_EQ(Arguments(tool.Calls()[1]).size(), 4u);
  EXPECT_EQ(Kept("split3"), "master");
  EXPECT_EQ(Kept("split4"), "x86_64");
}

TEST_F(InstallBundleTest, StopsBeforeTheInstallWhenABundleCannotGoOn) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<Entry> entries;
    std::string behaviour;
    int result;
    std::size_t calls;  // runs of the tool
  };
  const std::vector<Entry> all = XapkEntries();
  // calls counts tool runs before the stop. It is 0 when reading the bundle fails before the phone
  // is asked, including the manifest that names files the first three entries lack. It is 1 when
  // getprop lists only mips ABIs. It is 2 when pushing the expansion fails, so install-multiple
  // never runs.
  const Case cases[] = {
      {"a damaged bundle", "broken.xapk", {{"manifest.json", "{\"package_name\": "}}, kPhone, -1, 0},
      {"a zip that is neither bundle nor package", "odd.apkm", {{"readme.txt", "hi"}}, kPhone, -1, 0},
      {"a bundle without a base",
       "nobase.apkm",
       {{"info.json", R"({"pname": "p"})"}, {"split_config.x86.apk", "x"}},
       kPhone,
       -1,
       0},
      {"native code only for other CPUs", "big.xapk", XapkEntries(),
       "arg1=shell out [ro.product.cpu.abilist]: [mips64,mips]\\n\n", -1, 1},
      {"a manifest naming a package it lacks", "short.xapk", {all.begin(), all.begin() + 3}, kPhone, -1, 0},
      {"an expansion file the phone does not take", "big.xapk", XapkEntries(),
       std::string(kPhone) + "arg1=push err adb: error: failed to copy 'x' to '/sdcard/y': remote No space\\n\n", -1,
       2},
  };
  for (const Case& c : cases) {
    tool.SetBehaviour(c.behaviour);
    EXPECT_EQ(Install(c.name, c.entries), c.result) << c.what;
    EXPECT_EQ(tool.Calls().size(), c.calls) << c.what;
    // The temporary folder must be empty after every failure as well, including the failed push.
    EXPECT_TRUE(LeftInTemp().empty()) << c.what;
  }
}

TEST_F(InstallBundleTest, InstallsAPlainPackageUnderABundleNameAsAPackage) {
  // A zip with AndroidManifest.xml and classes.dex but no bundle index goes through a plain
  // install despite its .apks name.
  tool.SetBehaviour("arg1=install keep single.apk\narg1=install out Success\\n\n");
  EXPECT_EQ(Install("really.apks", {{"AndroidManifest.xml", "manifest"}, {"classes.dex", "dex"}}), 1);
  ASSERT_EQ(tool.Calls().size(), 1u);
  EXPECT_EQ(Arguments(tool.Calls()[0])[0], "install");
}

TEST(JudgeBundleInstallTest, ReadsInstallMultiplesOwnShapes) {
  struct Case {
    const char* output;
    int result;
    InstallProblem problem;
    const char* code;
    const char16_t* sentencePart;
  };
  // Success gives 1. A bracketed Failure code gives 0 with Refused, and the code is taken without
  // the message after its colon. An adb error line with no Failure gives -1 with ToolError and
  // ends up in the sentence. Empty output gives 0 with Unknown. A Failure line wins over a
  // preceding "failed to finalize session" line. The storage refusal's sentence is written in
  // words, while the missing-split sentence shows its code.
  const Case cases[] = {
      {"Success\n", 1, InstallProblem::None, "", u""},
      {"adb: failed to finalize session\nFailure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n", 0, InstallProblem::Refused,
       "INSTALL_FAILED_INSUFFICIENT_STORAGE", u"存储空间不足"},
      {"adb: failed to finalize session\nFailure [INSTALL_FAILED_MISSING_SPLIT: Missing split for com.x]\n", 0,
       InstallProblem::Refused, "INSTALL_FAILED_MISSING_SPLIT", u"INSTALL_FAILED_MISSING_SPLIT"},
      {"adb: failed to write \"/tmp/a b.apk\"\n", -1, InstallProblem::ToolError, "",
       u"adb: failed to write \"/tmp/a b.apk\""},
      {"adb: failed to finalize session\n", -1, InstallProblem::ToolError, "", u"failed to finalize session"},
      {"adb: failed to create session\nError: java.lang.IllegalStateException\n", -1, InstallProblem::ToolError, "",
       u"failed to create session"},
      {"", 0, InstallProblem::Unknown, "", u""},
  };
  for (const Case& c : cases) {
    const InstallOutcome outcome = JudgeBundleInstall(c.output);
    EXPECT_EQ(outcome.result, c.result) << c.output;
    EXPECT_EQ(outcome.problem, c.problem) << c.output;
    EXPECT_EQ(outcome.refusal.code, c.code) << c.output;
    EXPECT_NE(outcome.sentence.find(c.sentencePart), std::u16string::npos) << c.output;
    // Since the empty output has result 0, even the Unknown outcome must carry a sentence.
    EXPECT_EQ(outcome.sentence.empty(), c.result == 1) << c.output;
  }
}

TEST(InstallMultipleTest, NamesEveryFileQuoted) {
  // The argument vector keeps paths exactly as given, unquoted, after install-multiple and -r.
  const std::vector<std::u16string> files{u"/t/a b.apk", u"/t/c.apk"};
  EXPECT_EQ(InstallMultipleArguments(files),
            (std::vector<std::u16string>{u"install-multiple", u"-r", u"/t/a b.apk", u"/t/c.apk"}));
  // The command-line form quotes every path, even one without spaces, and begins with a space
  // before install-multiple.
  EXPECT_EQ(InstallMultipleCommandLine(files), u" install-multiple -r \"/t/a b.apk\" \"/t/c.apk\"");
}

}  // namespace
