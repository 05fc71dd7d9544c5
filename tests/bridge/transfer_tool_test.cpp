// The install's progress-aware time limit, driven through the fake bridge
// tool reading a package copy at a set rate: a tool that moves the package
// is never ended, one that stops moving it is, once, and the phone's time
// after the last byte has its own bound and its notice for the user.
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge_tool.h"
#include "bridge/install_command.h"
#include "bridge/phone_notice.h"
#include "bridge/transfer_tool.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/files.h"

using bridge_test::FakeToolSetup;
using tests_support::kSeparator;

namespace {

std::mutex noticesMutex;
std::vector<PhoneNotice> notices;  // guarded by noticesMutex

void RecordNotice(PhoneNotice notice) {
  std::lock_guard<std::mutex> hold(noticesMutex);
  notices.push_back(notice);
}

// Short limits, so a stall shows in about a second.
constexpr TransferLimits kLimits{1000, 2500, 500};
// Large beside what the tool reads as it starts (its libraries, its
// configuration), which counts among its reads too.
constexpr std::size_t kPackageBytes = 1024 * 1024;

struct TransferCase {
  const char* name;
  const char* behaviour;  // the fake tool's line language
  int expected;           // RunInstallOutcome's result
  InstallProblem problem;
  bool confirmNotice;  // "请在手机上确认安装" was shown (and taken back)
  double minSeconds, maxSeconds;
};

const TransferCase kCases[] = {
    // 1 MiB at 400 KiB/s: 2.5 s of steady reading, over twice the limit
    // without progress, then the phone's answer.
    {"slow_transfer_is_not_ended", "read 409600\nout Success\\n", 1, InstallProblem::None, false, 2.0, 6.0},
    // Stops reading after 300 KiB: ended about a second after the stall.
    {"stall_is_ended_once", "read 409600 307200\nsleep 30000\nout Success\\n", -1, InstallProblem::NoProgress, false,
     1.0, 4.0},
    // Printing counts as progress although nothing is read.
    {"printing_keeps_it_alive", "out .\nsleep 600\nout .\nsleep 600\nout .\nsleep 600\nread 0\nout Success\\n", 1,
     InstallProblem::None, false, 1.8, 6.0},
    // Everything read, then the phone takes longer than the limit without
    // progress (verifying, asking its user), within its own bound.
    {"phone_answers_after_the_last_byte", "read 0\nsleep 1800\nout Success\\n", 1, InstallProblem::None, true, 1.8,
     6.0},
    {"phone_refuses_after_asking",
     "read 0\nsleep 1800\nout Failure [INSTALL_FAILED_USER_RESTRICTED: Install canceled by user]\\n", 0,
     InstallProblem::Refused, true, 1.8, 6.0},
    // No answer at all after the last byte: ended at that bound.
    {"phone_never_answers", "read 0\nsleep 30000\nout Success\\n", -1, InstallProblem::NoAnswer, true, 2.5, 6.0},
};

// Whether this system tells a child's read count, asked of the fake tool
// reading the copy. Wine keeps no I/O counters (it answers zero): there a
// tool that prints nothing is ended as by a fixed limit, and the cases
// below, which are about the count, say nothing.
bool ReadsAreCounted(const std::string& copy) {
  const std::u16string path = platform::FromUtf8(copy);
  bool counted = false;
  const platform::ChildWatch watch = [&](platform::ChildProcess child, std::uint64_t) {
    std::uint64_t bytes = 0;
    if (platform::ReadChildReadCount(child, bytes) && bytes > 0) counted = true;
    return true;
  };
  std::u16string program;
  if (!BridgeToolPath(program)) return false;
  platform::RunHiddenTool(program, InstallArguments(path, false), InstallCommandLine(path, false), 10000, 4096, {},
                          watch);
  return counted;
}

class TransferTest : public ::testing::TestWithParam<TransferCase> {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> hold(noticesMutex);
      notices.clear();
    }
    SetPhoneNoticeListener(RecordNotice);
    copy = tool.temp() + kSeparator + "305419896.apk";
    tests_support::WriteFile(copy, std::string(kPackageBytes, 'p'));
  }
  void TearDown() override { SetPhoneNoticeListener(nullptr); }

  FakeToolSetup tool;
  std::string copy;
};

TEST_P(TransferTest, EndsOnlyATransferThatStopped) {
  const TransferCase& c = GetParam();
  tool.SetBehaviour("read 409600\nout Success\\n");
  static const bool counted = ReadsAreCounted(copy);  // asked once: it takes the fake tool 2.5 s
  if (!counted) GTEST_SKIP() << "this system does not tell a child's read count (Wine keeps none)";
  tool.SetBehaviour(c.behaviour);
  const auto start = std::chrono::steady_clock::now();
  const InstallOutcome outcome = RunInstallOutcome(platform::FromUtf8(copy), kPackageBytes, kLimits);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(c.expected, outcome.result);
  EXPECT_EQ(c.problem, outcome.problem);
  if (c.expected != 1) {
    EXPECT_FALSE(outcome.sentence.empty());
  }
  EXPECT_GE(seconds, c.minSeconds);
  EXPECT_LE(seconds, c.maxSeconds);
  // Never run again, whatever the end.
  EXPECT_EQ(1u, tool.Calls().size());
  std::lock_guard<std::mutex> hold(noticesMutex);
  if (c.confirmNotice) {
    EXPECT_EQ((std::vector<PhoneNotice>{PhoneNotice::ConfirmInstall, PhoneNotice::None}), notices);
  } else {
    EXPECT_TRUE(notices.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TransferCase>& info) { return info.param.name; });

}  // namespace
