// The one way a file in the temporary folder is named (the port file, the
// package copies, the download): the folder's own path and the name, or
// nothing when it would not fit a fixed path buffer.
#include <gtest/gtest.h>

#include <string>

#include "base/temporary_file.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(TemporaryFilePath, IsTheFolderAndTheNameWhileItFitsAPathBuffer) {
  tests_support::ScratchFolder scratch;  // ours and 0700: used as it is
  ASSERT_FALSE(scratch.path().empty());
  tests_support::TemporaryFolderOverride tmpdir(scratch.path());
  const std::u16string folder = platform::FromUtf8(scratch.path() + tests_support::kSeparator);
  ASSERT_EQ(platform::TemporaryFolder(), folder);
  ASSERT_LT(folder.size() + 2, platform::kMaxPath);
  // The longest that fits leaves one unit for the terminator.
  const std::size_t longest = platform::kMaxPath - 1 - folder.size();
  const struct {
    std::u16string name;
    bool fits;
  } cases[] = {
      {u"Tarvan.dat", true},
      {u"安装.apk", true},
      {std::u16string(longest, u'a'), true},
      {std::u16string(longest + 1, u'a'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.name).substr(0, 40));
    std::u16string path = u"left over";
    EXPECT_EQ(TemporaryFilePath(c.name, path), c.fits);
    EXPECT_EQ(path, c.fits ? folder + c.name : u"");
  }
}

}  // namespace
