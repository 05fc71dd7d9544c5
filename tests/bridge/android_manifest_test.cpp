// The package name out of a compiled AndroidManifest.xml: what the build
// tools write, and what damaged or hostile bytes make of the reader.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bridge/android_manifest.h"
#include "platform/text.h"
#include "tests/bridge/compiled_manifest.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

using bridge_test::Compile;
using bridge_test::CompiledManifest;
using bridge_test::ManifestSpec;
using bridge_test::UsualManifest;

namespace {

void Put32At(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Writes little-endian: at offset 0, 0x00080001 becomes the bytes 01 00 08 00. The caller keeps
  // at+3 inside bytes.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t Get32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Folds the bytes from the highest one down, so 01 00 08 00 reads back as 0x00080001.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Where string `index` of the pool starts (its length's first unit).
std::size_t StringAt(const CompiledManifest& compiled, std::uint32_t index) {
  const std::size_t pool = compiled.stringPool;
  // The word at pool+20 is where the string data starts within the pool, and the offsets table
  // follows the 28-byte pool header. String 2's offset is therefore read at pool+36 and added to
  // both.
  return pool + Get32At(compiled.bytes, pool + 20) + Get32At(compiled.bytes, pool + 28 + 4 * index);
}

// The root element's name is string 2 of the pool (see compiled_manifest.cpp).
constexpr std::uint32_t kRootNameString = 2;

std::string NameOf(const std::string& bytes) {
  // Seeding a non-empty name makes the EXPECT catch a failed read that leaves it unchanged;
  // mapping failure to "(none)" lets each case compare a single string.
  std::string name = "left over";
  const bool read = ReadManifestPackageName(bytes, name);
  EXPECT_EQ(read, !name.empty()) << "a failed read leaves the name empty";
  return read ? name : "(none)";
}

TEST(AndroidManifest, ReadsThePackageNameAsTheBuildToolsWriteIt) {
  struct Case {
    const char* what;
    ManifestSpec spec;
    std::string name;
  };
  ManifestSpec typed = UsualManifest("cn.tarvan.typed");
  typed.attributes[1].hasRaw = false;  // only the typed value names the string
  ManifestSpec namespacedOnly = UsualManifest("cn.tarvan.elsewhere");
  namespacedOnly.attributes[1].androidNamespace = true;
  ManifestSpec otherRoot = UsualManifest("cn.tarvan.app");
  otherRoot.root = "application";
  ManifestSpec noPackage = UsualManifest("cn.tarvan.app");
  // Dropping the last attribute removes the package attribute, so nothing else in the spec
  // changes.
  noPackage.attributes.pop_back();
  const Case cases[] = {
      {"strings in UTF-16", UsualManifest("com.example.game"), "com.example.game"},
      {"strings in UTF-8", UsualManifest("com.example.game", true), "com.example.game"},
      {"digits and underscores", UsualManifest("cn.tarvan.app_2.x9"), "cn.tarvan.app_2.x9"},
      {"the value only as a typed string", typed, "cn.tarvan.typed"},
      {"a package attribute in the android namespace is another one", namespacedOnly, "(none)"},
      {"a root that is not the manifest", otherRoot, "(none)"},
      {"no package attribute", noPackage, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NameOf(Compile(c.spec).bytes), c.name);
  }
}

TEST(AndroidManifest, OnlyValidPackageNamesGetThrough) {
  // The name becomes an argument of the tool: nothing that a shell or the
  // Windows command line would read as more than a name.
  const std::pair<std::string, bool> cases[] = {
      {"com.example.app", true},
      {"a.b", true},
      {"Com.Example.App_1", true},
      {"com", false},
      {"", false},
      {".com.app", false},
      {"com.app.", false},
      {"com..app", false},
      {"com.1app", false},
      {"com._app", false},
      {"com.app;reboot", false},
      {"com.app name", false},
      {"com.app\"x", false},
      {"com.app'x", false},
      {"com.app-x", false},
      {"com/app", false},
      {"a." + std::string(253, 'b'), true},
      {"a." + std::string(254, 'b'), false},
  };
  for (const auto& [name, valid] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(IsValidPackageName(name), valid);
    // The same name must also survive or fail the full read out of a compiled manifest, not just
    // the direct check.
    EXPECT_EQ(NameOf(Compile(UsualManifest(name)).bytes), valid ? name : "(none)");
  }
}

TEST(AndroidManifest, NonAsciiNamesAreRefused) {
  ManifestSpec spec = UsualManifest("cn.tarvan.app");
  std::string bytes = Compile(spec).bytes;
  // "app" -> "äpp" in the pool's UTF-16: still the same length.
  const std::string needle("a\0p\0p\0", 6);
  const std::size_t at = bytes.find(needle);
  ASSERT_NE(at, std::string::npos);
  bytes[at] = static_cast<char>(0xE4);
  EXPECT_EQ(NameOf(bytes), "(none)");
}

TEST(AndroidManifest, DamagedDocumentsAreRefusedWithoutReadingOutsideThem) {
  const CompiledManifest good = Compile(UsualManifest("cn.tarvan.app"));
  ASSERT_EQ(NameOf(good.bytes), "cn.tarvan.app");
  // Every cut of the document: too short for some chunk, never read beyond.
  for (std::size_t length = 0; length < good.bytes.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(NameOf(good.bytes.substr(0, length)), "(none)");
  }
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  const std::size_t pool = good.stringPool;
  const std::size_t root = good.rootElement;
  // Each attribute takes 20 bytes, so the second starts 20 bytes in; its name index lies at +4 and
  // its raw value at +8.
  const std::size_t package = good.firstAttribute + 20;  // the second attribute
  // The root node's name sits at +20, its attribute start and size at +24 and its count at +28.
  // For example, 0x00140400 at +24 sets the start to 0x0400 and the size to 0x14, and 0x7FFF7FFF
  // gives a one-unit length of 0x7FFF while 0xFFFFFFFF sets the high bit that selects the two-unit
  // form.
  const Damage damages[] = {
      {"not a binary XML document", 0, 0x00080001},
      {"the document claims more than there is", 4, 0x7FFFFFFF},
      {"a chunk header size below its minimum", pool, 0x00040001},
      {"the pool claims more than the document", pool + 4, 0x7FFFFFFF},
      {"the pool counts more strings than it holds", pool + 8, 0x10000000},
      {"the pool's strings start beyond it", pool + 20, 0x7FFFFFF0},
      {"the root name's offset beyond the pool", pool + 28 + 4 * kRootNameString, 0x7FFFFFF0},
      {"the root name claims more characters than the pool holds", StringAt(good, kRootNameString), 0x7FFF7FFF},
      {"the same in the two-unit form", StringAt(good, kRootNameString), 0xFFFFFFFF},
      {"the root element's name beyond the pool", root + 20, 4000},
      {"attributes start beyond the node", root + 24, 0x00140400},
      {"attributes smaller than an attribute", root + 24, 0x00040014},
      {"the package value beyond the pool", package + 8, 4000},
      {"the package name beyond the pool", package + 4, 0xFFFFFFF0},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bytes = good.bytes;
    Put32At(bytes, d.at, d.value);
    EXPECT_EQ(NameOf(bytes), "(none)");
  }

  // An attribute count far beyond the node, with no package attribute to
  // stop the search early.
  ManifestSpec spec = UsualManifest("cn.tarvan.app");
  spec.attributes.pop_back();
  CompiledManifest counted = Compile(spec);
  // Writes 0xFFFF into the attribute count; the two bytes after it are set to zero.
  Put32At(counted.bytes, counted.rootElement + 28, 0xFFFF);
  EXPECT_EQ(NameOf(counted.bytes), "(none)");

  // The same damage to a UTF-8 pool's lengths.
  CompiledManifest utf8 = Compile(UsualManifest("cn.tarvan.app", true));
  ASSERT_EQ(NameOf(utf8.bytes), "cn.tarvan.app");
  std::string longName = utf8.bytes;
  // Overwrites the two bytes after the first length byte of the root name with 0xFF, so the length
  // read from them claims far more than the pool holds.
  longName[StringAt(utf8, kRootNameString) + 1] = static_cast<char>(0xFF);
  longName[StringAt(utf8, kRootNameString) + 2] = static_cast<char>(0xFF);
  EXPECT_EQ(NameOf(longName), "(none)");
}

TEST(AndroidManifest, ReadsTheNameOutOfAPackageFile) {
  tests_support::ScratchFolder folder;
  const std::string manifest = Compile(UsualManifest("cn.tarvan.inside")).bytes;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string name;
  };
  // Entry names are matched without regard to letter case, and a manifest that is not compiled, or
  // is empty, yields no name.
  const Case cases[] = {
      {"a package", {{"classes.dex", "dex\n035"}, {"AndroidManifest.xml", manifest}}, "cn.tarvan.inside"},
      {"the entry's name in other letter case", {{"androidmanifest.XML", manifest}}, "cn.tarvan.inside"},
      {"no manifest", {{"classes.dex", "dex\n035"}}, ""},
      {"a text manifest", {{"AndroidManifest.xml", "<manifest package=\"cn.tarvan.text\"/>"}}, ""},
      {"an empty manifest", {{"AndroidManifest.xml", ""}}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes its own file, p0.apk, p1.apk and so on, so no case reads an earlier one.
    const std::string path = folder.path() + "/p" + std::to_string(n++) + ".apk";
    tests_support::WriteFile(path, bridge_test::StoredZip(c.entries));
    std::string name = "left over";
    EXPECT_EQ(ReadPackageName(platform::FromUtf8(path), name), !c.name.empty());
    EXPECT_EQ(name, c.name);
  }
  std::string name = "left over";
  EXPECT_FALSE(ReadPackageName(platform::FromUtf8(folder.path() + "/missing.apk"), name));
  // A file that cannot be opened still clears the seeded name.
  EXPECT_EQ(name, "");
}

}  // namespace
