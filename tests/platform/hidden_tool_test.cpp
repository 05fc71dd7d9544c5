// The hidden tool runner with a small shell script as the tool: both output
// streams into one bounded block, the time limit, and what the child inherits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace {

using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

// Long enough never to be reached by a tool that ends by itself.
constexpr unsigned kGenerousLimit = 20000;

class HiddenToolTest : public ::testing::Test {
 protected:
  // Runs a tool that does `behaviour` (shell text; $here is its folder).
  platform::ChildRun Run(const std::string& behaviour, unsigned limit, std::size_t keep) {
    const std::string tool = folder / "tool";
    WriteFile(tool, "#!/bin/sh\nhere=$(dirname \"$0\")\n" + behaviour + "\n");
    chmod(tool.c_str(), 0700);
    return platform::RunHiddenTool(platform::FromUtf8(tool), {u"x"}, u" x", limit, keep);
  }

  ScratchFolder folder;
};

TEST_F(HiddenToolTest, ReadsBothStreamsAndKeepsOnlyTheFirstBytes) {
  const platform::ChildRun run = Run("printf out; printf err >&2; head -c 300000 /dev/zero", kGenerousLimit, 8);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);  // a full pipe does not stall the tool into the limit
  EXPECT_EQ(std::string("outerr\0\0", 8), run.output);
}

TEST_F(HiddenToolTest, ReturnsWhenADaemonTheToolLeftHoldsThePipe) {
  const platform::ChildRun run =
      Run("sleep 30 & echo $! > \"$here/daemon\"; printf 'Success\\n'", kGenerousLimit, 100);
  const std::string daemon = ReadFile(folder / "daemon");
  if (!daemon.empty()) kill(std::atoi(daemon.c_str()), SIGKILL);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ("Success\n", run.output);
}

TEST_F(HiddenToolTest, KillsAToolPastTheLimitAndKeepsWhatItPrinted) {
  const platform::ChildRun run = Run("printf partial; exec sleep 30", 200, 100);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ("partial", run.output);
}

TEST_F(HiddenToolTest, InheritsOnlyNullInputAndTheOutputPipe) {
  // A descriptor opened without close-on-exec elsewhere in the program.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  ASSERT_EQ(77, dup2(stray, 77));
  const platform::ChildRun run =
      Run("[ -e /proc/$$/fd/77 ] && echo inherited; readlink /proc/$$/fd/0", kGenerousLimit, 1000);
  close(77);
  close(stray);
  EXPECT_EQ("/dev/null\n", run.output);
}

TEST_F(HiddenToolTest, ReportsAProgramThatCannotStart) {
  const platform::ChildRun run =
      platform::RunHiddenTool(platform::FromUtf8(folder / "missing"), {}, u"", kGenerousLimit, 10);
  EXPECT_FALSE(run.started);
}

}  // namespace
