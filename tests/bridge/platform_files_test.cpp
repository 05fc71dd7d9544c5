// The file operations the bridge added to the platform layer.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "tests/bridge/bridge_test_support.h"

using bridge_test::ReadFile;
using bridge_test::TempFolder;
using bridge_test::WriteFile;

namespace {

std::u16string U(const std::string& path) { return platform::FromUtf8(path); }

TEST(ListFolderTest, NamesEveryEntryButTheDotsAndFailsOnAMissingFolder) {
  TempFolder folder;
  WriteFile(folder.path() + "/a", "");
  std::filesystem::create_directory(folder.path() + "/1-1:1.0");
  std::filesystem::create_symlink(folder.path() + "/a", folder.path() + "/link");
  std::vector<std::u16string> names;
  ASSERT_TRUE(platform::ListFolder(U(folder.path()), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::u16string>{u"1-1:1.0", u"a", u"link"}), names);
  EXPECT_FALSE(platform::ListFolder(U(folder.path() + "/missing"), names));
}

TEST(CopyFileOverwriteTest, ReplacesTheWholeContent) {
  TempFolder folder;
  WriteFile(folder.path() + "/from", "short");
  WriteFile(folder.path() + "/to", "a much longer old content");
  ASSERT_TRUE(platform::CopyFileOverwrite(U(folder.path() + "/from"), U(folder.path() + "/to")));
  EXPECT_EQ("short", ReadFile(folder.path() + "/to"));
  // Larger than one kernel copy step or buffer, and new.
  const std::string big(3 * 1024 * 1024 + 17, 'b');
  WriteFile(folder.path() + "/big", big);
  ASSERT_TRUE(platform::CopyFileOverwrite(U(folder.path() + "/big"), U(folder.path() + "/new")));
  EXPECT_EQ(big, ReadFile(folder.path() + "/new"));
}

TEST(CopyFileOverwriteTest, CopyOntoItselfKeepsTheFile) {
  TempFolder folder;
  WriteFile(folder.path() + "/p.apk", "package");
  EXPECT_TRUE(platform::CopyFileOverwrite(U(folder.path() + "/p.apk"), U(folder.path() + "/p.apk")));
  EXPECT_EQ("package", ReadFile(folder.path() + "/p.apk"));
}

TEST(CopyFileOverwriteTest, FailsOnMissingSourceFolderSourceAndLinkTarget) {
  TempFolder folder;
  WriteFile(folder.path() + "/from", "x");
  WriteFile(folder.path() + "/elsewhere", "keep");
  std::filesystem::create_symlink(folder.path() + "/elsewhere", folder.path() + "/link");
  EXPECT_FALSE(platform::CopyFileOverwrite(U(folder.path() + "/missing"), U(folder.path() + "/to")));
  EXPECT_FALSE(platform::CopyFileOverwrite(U(folder.path()), U(folder.path() + "/to2")));
  EXPECT_FALSE(platform::CopyFileOverwrite(U(folder.path() + "/from"), U(folder.path() + "/link")));
  EXPECT_EQ("keep", ReadFile(folder.path() + "/elsewhere"));
}

}  // namespace
