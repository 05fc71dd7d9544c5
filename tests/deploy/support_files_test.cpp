/*
 * Tests how support files are deployed and verified. A table of resource id, file name and
 * expected checksum is written into the install folder that the ProgramFiles variable points to.
 * Verify then reports whether every file is present with matching content. Each test gets a fresh
 * scratch folder as ProgramFiles, with an empty Tarvan folder made by SetUp. The tests cover the
 * table itself, the folder's length bound, full deployment, damaged files, a missing folder, and
 * stopping at the first bad checksum or failed write.
 */
#include "deploy/support_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "deploy/raw_resource.h"
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

// The three-entry table of the Windows build, over this executable's fixture
// resources 2001-2003, with expected checksums computed by the build's tool.
extern const SupportFileTable kThreeToolTable;

namespace {

using tests_support::EnvironmentOverride;
using tests_support::Exists;
using tests_support::PathOf;
using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

// File names in table order: index i belongs to resource 2001 + i, and ToolPath builds paths from
// them.
const char* const kNames[] = {"adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"};

std::string Fixture(const std::string& name) { return ReadFile(std::string(TARVAN_TEST_FIXTURES) + "/" + name); }

class SupportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every path below is built from the scratch folder, so a folder without a path ends the test
    // here.
    ASSERT_FALSE(programFiles_.path().empty());
    // Held in a member so the override lasts the whole test, since InstallFolder reads
    // ProgramFiles.
    programFilesVariable_ = std::make_unique<EnvironmentOverride>("ProgramFiles", programFiles_.path());
    installFolder_ = programFiles_ / "Tarvan";
    // The folder must exist before any deployment, because AbsentFolder shows that deployment does
    // not create it.
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(installFolder_)));
  }
  // Ends the ProgramFiles override at the close of each test.
  void TearDown() override { programFilesVariable_.reset(); }

  std::string ToolPath(int index) const { return installFolder_ + tests_support::kSeparator + kNames[index]; }

  // The table with entry `index` expecting a checksum its resource does not have.
  std::vector<SupportFile> WithWrongExpectation(int index) const {
    std::vector<SupportFile> table(kThreeToolTable.begin(), kThreeToolTable.end());
    // Flipping the lowest bit always changes the value, for example 0x1234 becomes 0x1235, so this
    // entry can never match its resource.
    table[index].expectedChecksum ^= 1;
    return table;
  }

  ScratchFolder programFiles_;
  std::unique_ptr<EnvironmentOverride> programFilesVariable_;
  std::string installFolder_;
};

TEST_F(SupportFilesTest, TheGeneratedTableHoldsTheStoredChecksumsInOrder) {
  ASSERT_EQ(kThreeToolTable.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kThreeToolTable[i].resourceId, 2001 + i);
    EXPECT_EQ(platform::ToUtf8(kThreeToolTable[i].fileName), kNames[i]);
    // The stored checksum must equal the one computed now from the embedded resource.
    EXPECT_EQ(kThreeToolTable[i].expectedChecksum, ResourceChecksum(static_cast<std::uint16_t>(2001 + i)));
  }
}

TEST_F(SupportFilesTest, InstallFolderFollowsProgramFilesAndItsBound) {
  std::u16string folder;
  ASSERT_TRUE(InstallFolder(folder));
  EXPECT_EQ(platform::ToUtf8(folder), installFolder_);
  // A 300-character folder name pushes the path past the default bound, as the false result shows,
  // while an explicit bound of 2048 admits it.
  EnvironmentOverride deep("ProgramFiles", programFiles_ / std::string(300, 'd'));
  EXPECT_FALSE(InstallFolder(folder));
  EXPECT_TRUE(InstallFolder(folder, 2048));
}

TEST_F(SupportFilesTest, DeployWritesEveryFileThenVerifyPasses) {
  // Right after SetUp the folder is empty, so verification must fail.
  EXPECT_EQ(VerifySupportFiles(kThreeToolTable), 0);
  ASSERT_EQ(DeploySupportFiles(kThreeToolTable), 1);
  EXPECT_EQ(ReadFile(ToolPath(0)), Fixture("tool_one.bin"));
  EXPECT_EQ(ReadFile(ToolPath(1)), Fixture("tool_two.bin"));
  EXPECT_EQ(ReadFile(ToolPath(2)), Fixture("tool_three.bin"));
#ifndef _WIN32
  // Windows runs a file by its name, not by a mode bit.
  struct stat st {};
  ASSERT_EQ(stat(ToolPath(0).c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "the tool must be runnable";
#endif
  EXPECT_EQ(VerifySupportFiles(kThreeToolTable), 1);
}

TEST_F(SupportFilesTest, VerifyFailsForAnyOneFileMissingAlteredOrAFolder) {
  enum class Damage { Missing, Altered, Folder };
  // Each pass first deploys afresh, which undoes the previous damage, then deletes one file and
  // may put a substitute in its place.
  for (Damage damage : {Damage::Missing, Damage::Altered, Damage::Folder}) {
    for (int broken = 0; broken < 3; ++broken) {
      ASSERT_EQ(DeploySupportFiles(kThreeToolTable), 1);
      const std::string path = ToolPath(broken);
      ASSERT_TRUE(std::filesystem::remove(PathOf(path)));
      if (damage == Damage::Altered) {
        // An older tool of the same size, one byte different.
        std::string bytes = ReadFile(std::string(TARVAN_TEST_FIXTURES) + "/" +
                                     (broken == 0   ? "tool_one.bin"
                                      : broken == 1 ? "tool_two.bin"
                                                    : "tool_three.bin"));
        // Flips one bit of the middle byte, keeping the size, so only the checksum can tell the
        // files apart.
        bytes[bytes.size() / 2] ^= 0x40;
        ASSERT_TRUE(WriteFile(path, bytes));
      } else if (damage == Damage::Folder) {
        ASSERT_TRUE(std::filesystem::create_directory(PathOf(path)));
      }
      EXPECT_EQ(VerifySupportFiles(kThreeToolTable), 0) << "damage " << static_cast<int>(damage) << " file " << broken;
      if (damage == Damage::Folder) {
        // The folder has to go, or the next pass's deployment could not write this file.
        ASSERT_EQ(rmdir(path.c_str()), 0);
      }
    }
  }
}

TEST_F(SupportFilesTest, AbsentFolder) {
  // rmdir removes only an empty folder, which holds because SetUp made it empty.
  ASSERT_EQ(rmdir(installFolder_.c_str()), 0);
  EXPECT_EQ(VerifySupportFiles(kThreeToolTable), 0);
  // Deployment does not create the folder: it fails at the first file.
  EXPECT_EQ(DeploySupportFiles(kThreeToolTable), 0);
  EXPECT_FALSE(Exists(installFolder_));
}

TEST_F(SupportFilesTest, DeployStopsBeforeTheFirstFileNotMatchingItsExpectedChecksum) {
  // Entries before the bad one stay written, the bad one and later ones are not.
  for (int bad = 0; bad < 3; ++bad) {
    // Clears the previous pass's files, and a false result from remove for an absent file is
    // ignored.
    for (int i = 0; i < 3; ++i) std::filesystem::remove(PathOf(ToolPath(i)));
    const std::vector<SupportFile> table = WithWrongExpectation(bad);
    EXPECT_EQ(DeploySupportFiles(table), 0);
    // Only files before the bad entry exist: with bad = 1 only file 0 is written.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Exists(ToolPath(i)), i < bad) << "bad " << bad << " file " << i;
  }
}

TEST_F(SupportFilesTest, DeployStopsAtAFailedWrite) {
  // A folder at the second file's path makes that write fail.
  ASSERT_TRUE(std::filesystem::create_directory(PathOf(ToolPath(1))));
  EXPECT_EQ(DeploySupportFiles(kThreeToolTable), 0);
  EXPECT_EQ(ReadFile(ToolPath(0)), Fixture("tool_one.bin"));
  EXPECT_FALSE(Exists(ToolPath(2)));
}

TEST_F(SupportFilesTest, DeployReplacesAnAlteredFileCompletely) {
  // Filler of another content; comparing the whole file afterwards shows none of the old bytes are
  // left behind.
  ASSERT_TRUE(WriteFile(ToolPath(0), std::string(50000, 'o')));
  ASSERT_EQ(DeploySupportFiles(kThreeToolTable), 1);
  EXPECT_EQ(ReadFile(ToolPath(0)), Fixture("tool_one.bin"));
  EXPECT_EQ(VerifySupportFiles(kThreeToolTable), 1);
}

}  // namespace
