// The port file: exactly two little-endian bytes in the temporary folder, a
// name that must fit the 260-unit path buffer, and what a reader makes of a
// missing or short file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "control/handoff_channel.h"
#include "control/install_queue.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"
#ifndef _WIN32
#include "platform/posix/temp_folder.h"
#endif
#include "tests/control/fake_subsystems.h"
#include "tests/control/test_support.h"

namespace {

using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::TemporaryFolderOverride;

class PortFileTest : public testing::Test {
 protected:
  void SetUp() override { ResumeTakingHandoffsForTesting(); }

  ScratchFolder scratch_;
  TemporaryFolderOverride tmpdir_{scratch_.path()};
};

TEST_F(PortFileTest, HoldsExactlyTheTwoLittleEndianBytesOfThePort) {
  ASSERT_TRUE(WritePortFile(0xBEEF));
  EXPECT_EQ(ReadFile(scratch_ / "Tarvan.dat"), "\xEF\xBE");
  // The next first instance overwrites it.
  ASSERT_TRUE(WritePortFile(0x4001));
  EXPECT_EQ(ReadFile(scratch_ / "Tarvan.dat"), std::string("\x01\x40", 2));
  std::uint16_t port = 0;
  ASSERT_TRUE(ReadPortFile(port));
  EXPECT_EQ(port, 0x4001);
}

// Another user sharing the folder may plant links where the port file or
// its temporary sibling goes: the file behind them must stay as it was.
TEST_F(PortFileTest, ALinkPlantedAtThePortFileOrAnOldSiblingNameIsNotWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "a symbolic link needs a privilege that a Windows user does not have";
#else
  const std::string victim = scratch_ / "victim";
  for (const std::string& name :
       {std::string("Tarvan.dat"), "Tarvan.dat.tarvan-" + std::to_string(getpid()) + ".tmp"}) {
    tests_support::WriteFile(victim, "precious");
    unlink((scratch_ / "Tarvan.dat").c_str());
    ASSERT_EQ(symlink(victim.c_str(), (scratch_ / name).c_str()), 0) << name;
    ASSERT_TRUE(WritePortFile(0x4242)) << name;
    EXPECT_EQ(ReadFile(victim), "precious") << name;
    struct stat st {};
    ASSERT_EQ(lstat((scratch_ / "Tarvan.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(ReadFile(scratch_ / "Tarvan.dat"), "BB") << name;
    unlink((scratch_ / name).c_str());
  }
#endif
}

TEST_F(PortFileTest, AReaderNeedsTwoBytesAndIgnoresTheRest) {
  std::uint16_t port = 7;
  EXPECT_FALSE(ReadPortFile(port)) << "no file";
  tests_support::WriteFile(scratch_ / "Tarvan.dat", "");
  EXPECT_FALSE(ReadPortFile(port)) << "empty";
  tests_support::WriteFile(scratch_ / "Tarvan.dat", "\x34");
  EXPECT_FALSE(ReadPortFile(port)) << "one byte";
  tests_support::WriteFile(scratch_ / "Tarvan.dat", "\x34\x12\xFF");
  ASSERT_TRUE(ReadPortFile(port));
  EXPECT_EQ(port, 0x1234);
}

#ifdef _WIN32
// The name is counted in UTF-16 units (a Chinese folder name has more UTF-8
// bytes than units), and one that does not fit has no port file at all.
TEST(PortFileName, MustFitTheFixedPathBufferCountedInUtf16Units) {
  ScratchFolder scratch;
  // "<scratch>/<name>/Tarvan.dat" and its terminator: 260 units when it just fits.
  const std::size_t nameUnits = 260 - 1 - scratch.path().size() - 1 - 1 - 10;
  for (const char* unit : {"d", "安"}) {
    std::string fits, tooLong;
    for (std::size_t i = 0; i < nameUnits; ++i) fits += unit;
    tooLong = fits + "d";
    ASSERT_LE(nameUnits + 1, 255u);
    for (const std::string* name : {&fits, &tooLong}) {
      // A name component is at most 255 bytes; the Chinese one is too long for
      // that, so only the name is checked for it.
      const bool real = std::string(unit) == "d";
      if (real) tests_support::MakeFolder(scratch / *name);
      TemporaryFolderOverride tmpdir(scratch / *name);
      std::u16string path;
      EXPECT_EQ(PortFilePath(path), name == &fits) << *name;
      if (!real) continue;
      EXPECT_EQ(WritePortFile(0x5000), name == &fits);
      tests_support::WriteFile(scratch / *name + tests_support::kSeparator + "Tarvan.dat", std::string("\x00\x50", 2));
      std::uint16_t port = 0;
      EXPECT_EQ(ReadPortFile(port), name == &fits);
    }
  }
}

#else
// Points the folder that an unusable TMPDIR gives way to at a test's own.
class FallbackParent {
 public:
  explicit FallbackParent(const std::string& parent) { platform::posix::SetFallbackTemporaryParent(parent); }
  ~FallbackParent() { platform::posix::SetFallbackTemporaryParent("/tmp"); }
  FallbackParent(const FallbackParent&) = delete;
  FallbackParent& operator=(const FallbackParent&) = delete;
};

// On Linux a temporary folder that leaves too little room for our names
// gives way to the private folder elsewhere, its length counted in UTF-16
// units (a Chinese name has three UTF-8 bytes per unit): the port file is
// always somewhere that works.
TEST(PortFileName, ATemporaryFolderTooLongForOurNamesGivesWayCountedInUtf16Units) {
  ScratchFolder scratch;
  const std::string elsewhere = scratch / "elsewhere";
  tests_support::MakeFolder(elsewhere);
  FallbackParent fallback(elsewhere);
  // A folder whose path with its "/" is `units` units long, in levels of
  // Chinese names short enough for the file system's 255 bytes.
  auto folderOf = [&](std::size_t units) {
    std::string folder = scratch / "t";
    std::size_t length = folder.size();
    while (length + 1 + 60 + 2 + 10 < units) {
      for (int i = 0; i < 61; ++i) folder += i == 0 ? "/" : "安";
      length += 61;
    }
    folder += "/";
    for (std::size_t i = length + 2; i < units; ++i) folder += "安";
    return folder;
  };
  const std::size_t longest = platform::kMaxPath - 1 - platform::kTemporaryNameRoom;
  for (const std::size_t units : {longest, longest + 1}) {
    SCOPED_TRACE(units);
    const std::string folder = folderOf(units);
    ASSERT_EQ(units, platform::FromUtf8(folder + "/").size());
    std::filesystem::create_directories(tests_support::PathOf(folder));
    TemporaryFolderOverride tmpdir(folder);
    std::u16string path;
    ASSERT_TRUE(PortFilePath(path));
    const std::string expected =
        units == longest ? folder + "/Tarvan.dat" : elsewhere + "/tarvan-" + std::to_string(getuid()) + "/Tarvan.dat";
    EXPECT_EQ(platform::FromUtf8(expected), path);
    ASSERT_TRUE(WritePortFile(0x5000));
    EXPECT_EQ(ReadFile(expected), std::string("\x00\x50", 2));
    std::uint16_t port = 0;
    ASSERT_TRUE(ReadPortFile(port));
    EXPECT_EQ(port, 0x5000);
  }
}
#endif

TEST(PortFileName, WithoutATemporaryFolderThereIsNoPortFile) {
  ScratchFolder scratch;
  TemporaryFolderOverride tmpdir(scratch / "missing" + tests_support::kSeparator);
#ifndef _WIN32
  // Nor is there the folder a missing one gives way to.
  FallbackParent fallback(scratch / "missing too");
#endif
  EXPECT_FALSE(WritePortFile(0x5000));
  std::uint16_t port = 0;
  EXPECT_FALSE(ReadPortFile(port));
}

// What the market offer uses: one message to whoever listens on the port
// that the port file names.
TEST_F(PortFileTest, SendHandoffToRunningInstanceReachesTheListenerNamedInThePortFile) {
  ResetInstallQueueForTesting();
  fakes::ResetFakes();
  EXPECT_FALSE(SendHandoffToRunningInstance(u"http://market/q.apk")) << "no port file";

  std::uint16_t port = 0;
  platform::Socket listenSocket = tests_support::ListenOnFreePort(port);
  ASSERT_NE(listenSocket, platform::kInvalidSocket);
  ASSERT_TRUE(WritePortFile(port));
  std::thread listener([listenSocket] { HandoffListenerThread(listenSocket); });
  EXPECT_TRUE(SendHandoffToRunningInstance(u"http://market/q.apk"));
  EXPECT_TRUE(tests_support::WaitFor([] { return installQueue.queuedCount.load() == 1; }));
  tests_support::StopAccepting(listenSocket);
  listener.join();
  platform::CloseSocket(listenSocket);
  {
    std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
    EXPECT_EQ(installQueue.paths, (std::vector<std::u16string>{u"http://market/q.apk"}));
  }
  ResetInstallQueueForTesting();
}

// A port file may name a port that another user's program now listens on:
// paths are never sent there.
TEST_F(PortFileTest, NothingIsSentToAListenerOfAnotherUser) {
#ifdef _WIN32
  GTEST_SKIP() << "another user is simulated by fork and setuid, which Windows lacks";
#else
  if (geteuid() != 0) GTEST_SKIP() << "simulating another user needs root to drop to nobody";
  int ports[2];
  ASSERT_EQ(pipe(ports), 0);
  const pid_t stranger = tests_support::ForkAsNobody();
  ASSERT_GE(stranger, 0);
  if (stranger == 0) {
    // Only system calls from here on: the parent has other threads. Listens
    // as nobody and exits 1 when anybody sends it a byte within 10 s.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = tests_support::LoopbackAddress(0);
    socklen_t size = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      _exit(3);
    }
    const std::uint16_t port = ntohs(address.sin_port);
    if (write(ports[1], &port, sizeof port) != sizeof port) _exit(3);
    pollfd waiting{s, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1) _exit(0);
    const int connection = accept(s, nullptr, nullptr);
    pollfd readable{connection, POLLIN, 0};
    char byte;
    _exit(poll(&readable, 1, 3000) == 1 && recv(connection, &byte, 1, 0) == 1 ? 1 : 0);
  }
  close(ports[1]);
  std::uint16_t port = 0;
  const bool learned = read(ports[0], &port, sizeof port) == sizeof port;
  close(ports[0]);
  if (learned) {
    ASSERT_TRUE(WritePortFile(port));
    EXPECT_EQ(ConnectToRunningInstance(), platform::kInvalidSocket);
    EXPECT_FALSE(SendHandoffToRunningInstance(u"/home/me/private.apk"));
  }
  const int end = tests_support::ExitCodeOf(stranger);
  ASSERT_TRUE(learned) << "the stranger could not listen";
  EXPECT_EQ(end, 0) << "the stranger received a path";
#endif
}

}  // namespace
