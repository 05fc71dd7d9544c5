// The single-instance mutex: held until its handle closes.
#include <gtest/gtest.h>

#include "platform/instance_mutex.h"
#include "tests/support/scratch_folder.h"

namespace {

using tests_support::ScratchFolder;
using tests_support::TemporaryFolderOverride;

TEST(InstanceMutex, IsHeldUntilItsHandleIsClosed) {
  ScratchFolder scratch;
  // The Linux lock file lives there; a Windows mutex is named system-wide.
  TemporaryFolderOverride tmpdir(scratch.path());
  bool existed = true;
  const platform::MutexHandle first = platform::CreateNamedMutex(u"Tarvan", existed);
  ASSERT_NE(first, platform::kNoMutex);
  EXPECT_FALSE(existed);
  const platform::MutexHandle second = platform::CreateNamedMutex(u"Tarvan", existed);
  EXPECT_NE(second, platform::kNoMutex);
  EXPECT_TRUE(existed);
  platform::CloseNamedMutex(second);
  platform::CloseNamedMutex(first);
  const platform::MutexHandle again = platform::CreateNamedMutex(u"Tarvan", existed);
  EXPECT_FALSE(existed);
  platform::CloseNamedMutex(again);
}

}  // namespace
