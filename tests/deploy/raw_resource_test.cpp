/*
 * Checks that the raw-resource loader hands back this executable's embedded bytes unchanged,
 * comparing each resource with the fixture file it came from. It also checks the failure side: a
 * missing id or an empty resource gives a null pointer, leaves the caller's size as it was, and
 * has a checksum of 0. Writing a resource to a file must replace longer old contents completely,
 * and must neither touch nor create a file when the resource is missing.
 */
#include "deploy/raw_resource.h"

#include <gtest/gtest.h>

#include <string>

#include "deploy/checksum.h"
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

// This executable's resources: 2001-2003 the fixtures tool_one.bin (1000
// bytes), tool_two.bin (40000 bytes, more than one write piece) and
// tool_three.bin; 2010 an empty file; nothing else.
namespace {

using tests_support::Exists;
using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

std::string Fixture(const std::string& name) { return ReadFile(std::string(TARVAN_TEST_FIXTURES) + "/" + name); }

// A null pointer becomes an empty string, so a missing resource never equals a non-empty fixture.
std::string Resource(std::uint16_t id) {
  std::uint32_t size = 0;
  const std::uint8_t* data = LoadRawResource(id, &size);
  return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

TEST(LoadRawResource, FindsTheEmbeddedBytes) {
  EXPECT_EQ(Resource(2001), Fixture("tool_one.bin"));
  EXPECT_EQ(Resource(2002), Fixture("tool_two.bin"));
  EXPECT_EQ(Resource(2003), Fixture("tool_three.bin"));
}

TEST(LoadRawResource, MissingOrEmptyGivesNoneAndLeavesTheSize) {
  // 77 is an arbitrary marker: any write to the size on failure would change it.
  std::uint32_t size = 77;
  EXPECT_EQ(LoadRawResource(2004, &size), nullptr);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(LoadRawResource(2010, &size), nullptr);
  EXPECT_EQ(size, 77u);
}

TEST(ResourceChecksum, IsTheChecksumOfTheBytes) {
  const std::string bytes = Fixture("tool_two.bin");
  EXPECT_EQ(ResourceChecksum(2002),
            ChecksumUpdate(kChecksumStart, bytes.data(), static_cast<std::int32_t>(bytes.size())));
  // 0 marks no resource; the empty input's checksum is 0xFFFFFFFF, not 0.
  EXPECT_EQ(ResourceChecksum(2004), 0u);
  EXPECT_EQ(ResourceChecksum(2010), 0u);
}

TEST(WriteResourceToFile, WritesAndReplacesCompletely) {
  ScratchFolder folder;
  const std::string path = folder / "tool";
  // 100000 bytes is longer than the 40000 written, so the file would keep old bytes past 40000
  // unless it is truncated.
  ASSERT_TRUE(WriteFile(path, std::string(100000, 'x')));
  EXPECT_EQ(WriteResourceToFile(2002, platform::FromUtf8(path)), 1);
  EXPECT_EQ(ReadFile(path), Fixture("tool_two.bin"));
}

TEST(WriteResourceToFile, MissingResourceLeavesTheFileUntouched) {
  ScratchFolder folder;
  const std::string path = folder / "tool";
  ASSERT_TRUE(WriteFile(path, "old tool"));
  EXPECT_EQ(WriteResourceToFile(2004, platform::FromUtf8(path)), 0);
  EXPECT_EQ(ReadFile(path), "old tool");
  EXPECT_EQ(WriteResourceToFile(2004, platform::FromUtf8(folder / "new")), 0);
  EXPECT_FALSE(Exists(folder / "new"));
}

TEST(WriteResourceToFile, UncreatableFileFails) {
  ScratchFolder folder;
  // Both a missing parent folder and a target that is itself a folder count as files that cannot
  // be created.
  EXPECT_EQ(WriteResourceToFile(2001, platform::FromUtf8(folder / "absent/tool")), 0);
  EXPECT_EQ(WriteResourceToFile(2001, platform::FromUtf8(folder.path())), 0);
}

}  // namespace
