// InstallPackage end to end: device count, download, the checksum-named copy
// and the tool run, with the fake tool and once with the real one.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/write_log.h"
#include "bridge/install_package.h"
#include "deploy/checksum.h"
#include "platform/device_interfaces.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/files.h"
#include "tests/support/ports.h"
#include "tests/support/scratch_folder.h"
#include "tests/bridge/http_test_server.h"
#include "tests/support/planted_pipe.h"

using bridge_test::FakeToolSetup;
using tests_support::EnvironmentOverride;
using tests_support::PortHolder;
using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> PackageCopies(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "Quorvex.apk" && entry.path().extension() == ".apk") names.push_back(name);
  }
  return names;
}

class InstallPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Usb());
#ifdef _WIN32
    // No folder stands in for SetupAPI's listing; Wine's holds no phone.
    settings.usbDevicesFolder = platform::kSystemDeviceList;
#else
    settings.usbDevicesFolder = platform::FromUtf8(Usb());
#endif
    settings.transfer = TransferLimits{20000, 20000, 3000};
    settings.download.inactivity = 2000;
    // One emulator console taken: exactly one device.
    emulator = std::make_unique<PortHolder>(5554);
    ASSERT_TRUE(emulator->held()) << "another program holds port 5554";
    ASSERT_EQ(1, CountAttachedDevicesUnder(settings.usbDevicesFolder))
        << "another program holds an emulator console port (5556..5616)";
    tool.SetBehaviour("out Success\\n");
  }

  std::string Usb() const { return tool.root() + "/usb"; }
  std::string Package(const std::string& bytes) {
    const std::string path = tool.root() + "/My Package.apk";
    WriteFile(path, bytes);
    return path;
  }
  int Install(const std::string& path) { return InstallPackageWith(platform::FromUtf8(path), settings); }

  FakeToolSetup tool;
  InstallSettings settings;
  std::unique_ptr<PortHolder> emulator;
};

// The fake tool keeps what it was given to install: the copy itself is gone
// once the install has ended.
constexpr char kKeepInstalled[] = "arg1=install keep installed\n";

TEST_F(InstallPackageTest, InstallsACopyNamedByTheChecksumAndRemovesItAfterwards) {
  tool.SetBehaviour(std::string(kKeepInstalled) + "out Success\\n");
  // "abc" checksums to 0x3524413D.
  EXPECT_EQ(1, Install(Package("abc")));
  const std::string copy = tool.temp() + tests_support::kSeparator + "891568445.apk";
  ASSERT_EQ(1u, tool.Calls().size());
  EXPECT_EQ("[install][-r][-l][" + copy + "]", tool.Calls()[0]);
  EXPECT_EQ("abc", ReadFile(tool.toolFolder() + "/installed"));
  EXPECT_TRUE(PackageCopies(tool.temp()).empty());
}

TEST_F(InstallPackageTest, AStaleCopyIsReplacedAndEveryOutcomeRemovesTheCopy) {
  const std::string package = Package("abc");
  const std::string copy = tool.temp() + "/891568445.apk";
  for (const char* output : {"Success", "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]", "adb: error: device offline"}) {
    SCOPED_TRACE(output);
    WriteFile(copy, "left by an older build");
    tool.SetBehaviour(std::string(kKeepInstalled) + "out " + output + "\\n");
    Install(package);
    EXPECT_EQ("abc", ReadFile(tool.toolFolder() + "/installed"));
    EXPECT_TRUE(PackageCopies(tool.temp()).empty());
  }
}

TEST_F(InstallPackageTest, APackageHandedOverUnderItsCopysNameIsInstalledAndKept) {
  const std::string own = tool.temp() + "/891568445.apk";
  WriteFile(own, "abc");
  tool.SetBehaviour(std::string(kKeepInstalled) + "out Success\\n");
  EXPECT_EQ(1, Install(own));
  EXPECT_EQ("abc", ReadFile(tool.toolFolder() + "/installed"));
  EXPECT_EQ("abc", ReadFile(own));
}

// A neighbour who shares the temporary folder plants a name where a copy or
// a download will go, to have the user's own file overwritten.
TEST_F(InstallPackageTest, LinksPlantedAtTheCopyAndDownloadNamesReachNothing) {
  const std::string victim = tool.root() + "/victim";
  for (const char* name : {"891568445.apk", "Quorvex.apk"}) {
    for (const bool hardLink : {true, false}) {
#ifdef _WIN32
      // A symbolic link needs a privilege that a Windows user does not have.
      if (!hardLink) continue;
#endif
      SCOPED_TRACE(std::string(name) + (hardLink ? " hard link" : " symbolic link"));
      bridge_test::HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"});
      const std::string source = name[0] == 'Q' ? server.url("/p.apk") : Package("abc");
      WriteFile(victim, "the user's own file");
      const std::string planted = tool.temp() + "/" + name;
      if (hardLink) {
        fs::create_hard_link(victim, planted);
      } else {
        fs::create_symlink(victim, planted);
      }
      tool.SetBehaviour(std::string(kKeepInstalled) + "out Success\\n");
      EXPECT_EQ(1, Install(source));
      EXPECT_EQ("abc", ReadFile(tool.toolFolder() + "/installed"));
      EXPECT_EQ("the user's own file", ReadFile(victim));
      fs::remove(victim);
      fs::remove(planted);
    }
  }
}

TEST_F(InstallPackageTest, APipeHandedOverAsAPackageFailsWithoutWaiting) {
  tests_support::PlantedPipe pipe(tool.root() + "/pipe.apk");
  ASSERT_TRUE(pipe.made());
  EXPECT_EQ(-1, pipe.CallBounded([&] { return Install(pipe.path()); }));
  EXPECT_FALSE(pipe.Released()) << "waited on the pipe";
  EXPECT_TRUE(tool.Calls().empty());
  EXPECT_TRUE(PackageCopies(tool.temp()).empty());
}

TEST_F(InstallPackageTest, StepsThatFailRunNoTool) {
  EXPECT_EQ(-1, Install(tool.root() + "/missing.apk"));
  // The scheme is case-sensitive: this is a file name, and no such file exists.
  EXPECT_EQ(-1, Install("HTTP://127.0.0.1/p.apk"));
  EXPECT_TRUE(tool.Calls().empty());
  EXPECT_TRUE(PackageCopies(tool.temp()).empty());
}

TEST_F(InstallPackageTest, NoneOrSeveralDevicesMakeNoCopyAndRunNoTool) {
  const std::string package = Package("abc");
  {
    PortHolder second(5556);
    ASSERT_TRUE(second.held());
    EXPECT_EQ(-1, Install(package));
  }
  emulator.reset();
  EXPECT_EQ(-1, Install(package));
  EXPECT_TRUE(tool.Calls().empty());
  EXPECT_TRUE(PackageCopies(tool.temp()).empty());
}

// The phone reachable a second time (wireless twin): adb refuses to choose,
// and the install goes to the device the probe counts, by its serial.
TEST_F(InstallPackageTest, ATwinListedByTheToolGetsTheInstallOnTheProbedDevice) {
  tool.SetBehaviour(
      "arg1=devices out List of devices attached\\n"
      "127.0.0.1:5600         device product:sdk model:Phone device:generic transport_id:2\\n"
      "emulator-5554          device product:sdk model:Phone device:generic transport_id:1\\n\\n\n"
      "arg1=devices exit 0\n"
      "arg1=install out error: more than one device/emulator\\n\n"
      "arg1=install exit 1\n"
      "arg1=-s arg2=emulator-5554 out Success\\n\n");
  const InstallOutcome outcome = InstallPackageOutcomeWith(platform::FromUtf8(Package("abc")), settings);
  EXPECT_EQ(1, outcome.result);
  const std::string copy = "[" + tool.temp() + tests_support::kSeparator + "891568445.apk]";
  EXPECT_EQ((std::vector<std::string>{"[install][-r][-l]" + copy, "[devices][-l]",
                                      "[-s][emulator-5554][install][-r][-l]" + copy}),
            tool.Calls());
}

TEST_F(InstallPackageTest, DownloadsAnAddressInstallsWhatCameBackAndRemovesBoth) {
  bridge_test::HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nnot a pkg"});
  tool.SetBehaviour(std::string(kKeepInstalled) +
                    "out adb: failed to install: Failure [INSTALL_PARSE_FAILED_NOT_APK]\\n");
  EXPECT_EQ(0, Install(server.url("/market.apk")));
  EXPECT_EQ("not a pkg", ReadFile(tool.toolFolder() + "/installed"));
  ASSERT_EQ(1u, tool.Calls().size());
  // The copy is named by the checksum of what was downloaded.
  const std::string copy =
      tool.temp() + tests_support::kSeparator + std::to_string(ChecksumUpdate(kChecksumStart, "not a pkg", 9)) + ".apk";
  EXPECT_EQ("[install][-r][-l][" + copy + "]", tool.Calls()[0]);
  EXPECT_FALSE(tests_support::Exists(tool.temp() + "/Quorvex.apk"));
  EXPECT_TRUE(PackageCopies(tool.temp()).empty());
}

TEST_F(InstallPackageTest, FailedDownloadRunsNoToolAndLeavesNothing) {
  bridge_test::HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart of it"});
  EXPECT_EQ(-1, Install(server.url("/market.apk")));
  EXPECT_TRUE(tool.Calls().empty());
  EXPECT_TRUE(fs::is_empty(tool.temp()));
}

// A server that drips its head fails the entry as a download failure once
// the head's bound has passed; the next entry installs as usual.
TEST_F(InstallPackageTest, ADownloadTooSlowFailsAndTheNextEntryInstalls) {
  std::vector<std::string> drops;
  for (const char c : std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")) drops.emplace_back(1, c);
  bridge_test::HttpTestServer server(drops, bridge_test::HttpTestServer::End::Close, 100);
  settings.download.head = 500;
  EXPECT_EQ(-1, Install(server.url("/market.apk")));
  EXPECT_TRUE(tool.Calls().empty());
  EXPECT_EQ(1, Install(Package("abc")));
  EXPECT_EQ(1u, tool.Calls().size());
}

#ifndef _WIN32
// Bytes this process has read so far, through every read and copy call (the
// kernel's count, which takes in the reads of every child reaped meanwhile).
std::uint64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

TEST_F(InstallPackageTest, APackageIsReadOnceForItsChecksumAndItsCopy) {
  constexpr std::size_t kSize = 8 * 1024 * 1024;
  std::string bytes(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  const std::string package = Package(bytes);
  // The tool does not read the copy here: its reads would count too.
  tool.SetBehaviour(R"(out Success\n)");
  const std::uint64_t before = BytesReadByThisProcess();
  ASSERT_NE(0u, before) << "/proc/self/io gives no count here";
  EXPECT_EQ(1, Install(package));
  const std::uint64_t read = BytesReadByThisProcess() - before;
  // Once, plus the device listing and the tool's output; twice would be 16 MiB.
  EXPECT_GE(read, kSize);
  EXPECT_LT(read, kSize + kSize / 4);
  // The copy is still named by the checksum of its bytes.
  const std::uint32_t checksum = ChecksumUpdate(kChecksumStart, bytes.data(), static_cast<std::int32_t>(kSize));
  ASSERT_EQ(1u, tool.Calls().size());
  EXPECT_EQ("[install][-r][-l][" + tool.temp() + "/" + std::to_string(checksum) + ".apk]", tool.Calls()[0]);
  EXPECT_TRUE(fs::is_empty(tool.temp()));
}
#endif

TEST_F(InstallPackageTest, LongOutputIsLoggedInOneRecord) {
  ScratchFolder logs;
  const std::string log = logs.path() + "/log.txt";
  ASSERT_TRUE(OpenLogFile(platform::FromUtf8(log)));
  tool.SetBehaviour("repeat 8000 x\nout Success");
  EXPECT_EQ(1, Install(Package("abc")));
  CloseLogFile();
  const std::string written = ReadFile(log);
  EXPECT_EQ(static_cast<std::size_t>(kLogRecordSize - 1), written.size());
  EXPECT_EQ("\r\n", written.substr(written.size() - 2));
}

#ifndef _WIN32
// Linux only: Debian's adb, found on PATH, and its server found through /proc.

// The adb server that a real run starts: found by the private socket it was
// given, ended by its process id.
std::vector<int> AdbServersOn(const std::string& socketSpec) {
  std::vector<int> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadFile(entry.path().string() + "/cmdline");
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if (cmdline.find("fork-server") != std::string::npos && cmdline.find(socketSpec + " ") != std::string::npos) {
      pids.push_back(std::stoi(name));
    }
  }
  return pids;
}

void StopAdbServers(const std::string& socketSpec) {
  for (int pid : AdbServersOn(socketSpec)) kill(pid, SIGKILL);
  for (int i = 0; i < 100 && !AdbServersOn(socketSpec).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(RealBridgeToolTest, ReportsItsOwnErrorWhenNothingIsBehindTheEmulatorPort) {
  const std::u16string adb = platform::FindProgramOnPath(u"adb");
  ASSERT_FALSE(adb.empty()) << "adb comes with tools/setup.sh";
  ScratchFolder root;
  for (const char* folder : {"/temp", "/home", "/programs/Tarvan", "/usb"})
    fs::create_directories(root.path() + folder);
  fs::create_symlink(platform::ToUtf8(adb), root.path() + "/programs/Tarvan/adb");
  const std::string socketSpec = "tcp:localhost:" + std::to_string(tests_support::FreeLoopbackPort());
  EnvironmentOverride tmpdir("TMPDIR", root.path() + "/temp");
  EnvironmentOverride home("HOME", root.path() + "/home");  // its key pair goes there
  EnvironmentOverride programFiles("ProgramFiles", root.path() + "/programs");
  EnvironmentOverride server("ADB_SERVER_SOCKET", socketSpec);
  PortHolder emulator(5554);
  ASSERT_TRUE(emulator.held());
  const std::string package = root.path() + "/p.apk";
  WriteFile(package, "not really a package");
  const std::string log = root.path() + "/log.txt";
  ASSERT_TRUE(OpenLogFile(platform::FromUtf8(log)));

  InstallSettings settings;
  settings.usbDevicesFolder = platform::FromUtf8(root.path() + "/usb");
  // adb finds no device behind the port and waits for one until the limit.
  settings.transfer = TransferLimits{5000, 5000, 3000};
  const int result = InstallPackageWith(platform::FromUtf8(package), settings);
  CloseLogFile();
  StopAdbServers(socketSpec);

  EXPECT_EQ(-1, result);
  EXPECT_NE(std::string::npos, ReadFile(log).find("error:")) << ReadFile(log);
  EXPECT_TRUE(AdbServersOn(socketSpec).empty());
}
#endif

}  // namespace
