// The built program, build/tarvan (Tarvan.exe on Windows), as a user starts
// it: real processes, the real hand-off channel, the real window (on Qt's
// offscreen platform on Linux), and the stand-in bridge tool of
// tests/bridge/fake_adb.cpp in a private install folder. An emulator is made
// to appear by holding its console port 5554.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>  // before <windows.h>, as Windows Sockets require
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "deploy/checksum.h"
#include "platform/file_names.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/ports.h"
#include "tests/support/scratch_folder.h"

namespace {

using tests_support::kSeparator;
using tests_support::Launch;
using tests_support::PathOf;
using tests_support::PortHolder;
using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WaitFor;
using tests_support::WriteFile;

std::string ProgramPath() { return tests_support::BuiltProgram("tarvan"); }

#ifdef _WIN32
// Wine sets ProgramFiles from its registry in every process it starts, so a
// program it runs cannot be pointed at a private install folder. There the
// stand-in tool goes into the prefix's own (the build's private prefix) and
// is removed at the end; Windows itself takes the folder it is given.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string OwnProgramFiles() {
  const wchar_t* value = _wgetenv(L"ProgramFiles");
  return value != nullptr ? tests_support::Utf8Of(std::filesystem::path(value)) : std::string();
}
#endif

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"tmp", "programs", "programs/Tarvan", "home", "data", "config", "packages", "run"}) {
      tests_support::MakeFolder(scratch_ / folder);
    }
#ifdef _WIN32
    if (UnderWine()) {
      ASSERT_FALSE(OwnProgramFiles().empty());
      ASSERT_FALSE(tests_support::Exists(tools_)) << tools_ << " is not ours to replace";
      ASSERT_TRUE(std::filesystem::create_directory(PathOf(tools_)));
      madeTools_ = true;
    }
#else
    chmod((scratch_ / "run").c_str(), 0700);
#endif
    std::filesystem::copy_file(PathOf(TARVAN_FAKE_ADB_PATH),
                               PathOf(tools_ + kSeparator + platform::ToUtf8(platform::kBridgeToolFileName)));
    // A device that accepts every package and already has the market app.
    WriteStandInTool("<package name=\"cn.tarvan.market\" codePath=\"/data/app\" />");
  }

  void TearDown() override {
    std::error_code ignored;
    if (madeTools_) std::filesystem::remove_all(PathOf(tools_), ignored);
  }

  // The install folder the program will look in for its tool.
  std::string ToolFolder() const {
#ifdef _WIN32
    if (UnderWine()) return OwnProgramFiles() + kSeparator + "Tarvan";
#endif
    return scratch_ / "programs" + kSeparator + "Tarvan";
  }

  // The stand-in tool records each call in "calls" beside it, installs every
  // package and answers the device's package list with `packageList`.
  void WriteStandInTool(const std::string& packageList, int installMilliseconds = 0) const {
    WriteFile(tools_ + "/behaviour", "arg1=install sleep " + std::to_string(installMilliseconds) +
                                         "\n"
                                         "arg1=install out Performing Streamed Install\\nSuccess\\n\n"
                                         "arg1=shell out " +
                                         packageList + "\\n\n");
  }

  std::vector<std::string> Settings(bool display = true) const {
    std::vector<std::string> settings{"ProgramFiles=" + (scratch_ / "programs"), "HOME=" + (scratch_ / "home"),
                                      "XDG_DATA_HOME=" + (scratch_ / "data"),
                                      "XDG_CONFIG_HOME=" + (scratch_ / "config"),
                                      "XDG_RUNTIME_DIR=" + (scratch_ / "run")};
    // Without a display at all, message boxes are written to standard error.
    if (display) settings.push_back("QT_QPA_PLATFORM=offscreen");
    return settings;
  }

  std::string Package(const std::string& name) const {
    const std::string path = scratch_ / ("packages/" + name);
    WriteFile(path, "not really a package: " + name);
    return path;
  }

  // The command line the tool gets for a package: its copy in the temporary
  // folder, named after the package's checksum.
  std::string InstallCall(const std::string& package) const {
    const std::uint32_t checksum = FileChecksum(platform::FromUtf8(package));
    return "[install][-r][-l][" + (scratch_ / "tmp") + kSeparator + std::to_string(checksum) + ".apk]\n";
  }

  ScratchFolder scratch_;
  const std::string tools_ = ToolFolder();
  bool madeTools_ = false;
  const std::string calls_ = tools_ + kSeparator + "calls";
};

TEST_F(EndToEndTest, InstallsWhatBothLaunchesNameThenClosesItself) {
  PortHolder emulator(5554);
  ASSERT_TRUE(emulator.held()) << "another program holds 127.0.0.1:5554";
  const std::string a = Package("a.apk"), b = Package("b.apk");
  // The first install lasts long enough for the second launch to arrive
  // while it runs, however slowly a program starts here (Wine).
  WriteStandInTool("<package name=\"cn.tarvan.market\" codePath=\"/data/app\" />", 5000);

  Launch first(ProgramPath(), scratch_ / "tmp", scratch_ / "first", {a}, Settings());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(
      WaitFor([&] { return ReadFile(calls_).find("[install]") != std::string::npos; }, std::chrono::seconds(30)))
      << first.Errors();

  Launch second(ProgramPath(), scratch_ / "tmp", scratch_ / "second", {b}, Settings());
  EXPECT_EQ(second.Wait(std::chrono::seconds(20)), 0) << second.Errors();
  EXPECT_EQ(second.Errors(), "");

  // Both installed in arrival order, the market app looked for once, and the
  // window ends itself three seconds after the queue ran dry.
  EXPECT_EQ(first.Wait(std::chrono::seconds(60)), 0) << first.Errors();
  EXPECT_EQ(ReadFile(calls_), InstallCall(a) + InstallCall(b) + "[shell][cat /data/system/packages.xml]\n");
  EXPECT_EQ(first.Errors().find("Sanitizer"), std::string::npos) << first.Errors();
}

// Linux only from here on: a Windows box is a modal window that the test
// cannot answer, where Linux without a display writes it to standard error.
#ifndef _WIN32
TEST_F(EndToEndTest, WithoutADeviceItSaysSoAndInstallsNothing) {
  // No emulator port is held; this machine's USB devices (if any) are not
  // Android debug interfaces.
  Launch launch(ProgramPath(), scratch_ / "tmp", scratch_ / "alone", {Package("a.apk")}, Settings(false));
  EXPECT_EQ(launch.Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(launch.Errors(), "Tarvan: 没有发现设备或模拟器！\n");
  EXPECT_EQ(ReadFile(calls_), "");
}

// An X display that nobody serves: 127.0.0.1 at a port that was free a
// moment ago (display N listens on 6000 + N).
std::string UnreachableDisplay() {
  const platform::Socket s = platform::CreateTcpSocket();
  std::uint16_t port = 0;
  for (int attempt = 0; attempt < 100 && port < 6001; ++attempt) {
    const std::uint16_t candidate = static_cast<std::uint16_t>(20000 + (getpid() * 7 + attempt * 131) % 40000);
    if (platform::BindIPv4(s, platform::kLoopbackAddress, candidate)) port = candidate;
  }
  platform::CloseSocket(s);
  return "127.0.0.1:" + std::to_string(port - 6000);
}

// Nobody can answer the market offer without a display, whether none is
// named or the one named cannot be reached: the box takes its default (No)
// at once, says on standard error what it asked, and the program ends.
TEST_F(EndToEndTest, WithoutADisplayTheMarketOfferIsAnsweredNoAndSaid) {
  // A device without the market app: the offer comes at the first idle.
  WriteStandInTool("<packages><package name=\"com.example.other\" /></packages>");
  const std::string offer =
      "提示: 没有发现“Lumora市场”，是否安装？\n安装后您可以直接在手机上安装“Lumora市场”中的各种精品软件。\n";
  struct Case {
    const char* name;
    std::vector<std::string> display;
    const char* notice;  // what the launch says about its display, if anything
  };
  // A display that takes the connection and never answers (a dead SSH
  // tunnel, a hung server): a listener whose connections nobody accepts.
  std::uint16_t silentPort = 0;
  const std::unique_ptr<platform::Socket, void (*)(platform::Socket*)> silent(
      new platform::Socket(tests_support::ListenOnFreePort(silentPort)), [](platform::Socket* s) {
        platform::CloseSocket(*s);
        delete s;
      });
  ASSERT_NE(*silent, platform::kInvalidSocket);
  const Case cases[] = {
      {"none_named", {}, ""},
      {"named_but_unreachable", {"DISPLAY=" + UnreachableDisplay()}, ""},
      // Before, Qt waited for its answer for ever.
      {"named_but_silent",
       {"DISPLAY=127.0.0.1:" + std::to_string(silentPort - 6000)},
       "在 5 秒内没有应答，本次不显示窗口，安装照常进行。\n"},
  };
  PortHolder emulator(5554);
  ASSERT_TRUE(emulator.held()) << "another program holds 127.0.0.1:5554";
  for (const Case& c : cases) {
    WriteFile(calls_, "");
    const std::string a = Package(std::string(c.name) + ".apk");
    std::vector<std::string> settings = Settings(false);
    settings.insert(settings.end(), c.display.begin(), c.display.end());
    Launch launch(ProgramPath(), scratch_ / "tmp", scratch_ / c.name, {a}, settings);
    ASSERT_TRUE(launch.started()) << c.name;
    // Before, the box waited for ever (no display) or Qt aborted (a display
    // it could not reach); the three-second close countdown follows the No.
    EXPECT_EQ(launch.Wait(std::chrono::seconds(60)), 0) << c.name << "\n" << launch.Errors();
    EXPECT_NE(launch.Errors().find(offer), std::string::npos) << c.name << "\n" << launch.Errors();
    EXPECT_NE(launch.Errors().find(c.notice), std::string::npos) << c.name << "\n" << launch.Errors();
    // Nothing was queued by the No: the package, the one look, no download.
    EXPECT_EQ(ReadFile(calls_), InstallCall(a) + "[shell][cat /data/system/packages.xml]\n") << c.name;
    EXPECT_FALSE(tests_support::Exists(scratch_ / "tmp/Quorvex.apk")) << c.name;
    EXPECT_EQ(launch.Errors().find("Sanitizer"), std::string::npos) << c.name << "\n" << launch.Errors();
  }
}

TEST_F(EndToEndTest, WithoutArgumentsItInstallsItselfAndRegisters) {
  Launch launch(ProgramPath(), scratch_ / "tmp", scratch_ / "setup", {}, Settings(false));
  EXPECT_EQ(launch.Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(launch.Errors(), "Tarvan: 设置系统关联成功。\n");
  const std::string folder = scratch_ / "programs/Tarvan";
  EXPECT_EQ(FileChecksum(platform::FromUtf8(folder + "/tarvan")), FileChecksum(platform::FromUtf8(ProgramPath())));
  // The launcher's window program goes with it: the installed launcher starts it.
  EXPECT_EQ(FileChecksum(platform::FromUtf8(folder + "/tarvan-window")),
            FileChecksum(platform::FromUtf8(tests_support::BuiltProgram("tarvan-window"))));
  EXPECT_NE(
      ReadFile(scratch_ / "config/mimeapps.list").find("application/vnd.android.package-archive=Tarvan.apk.desktop;"),
      std::string::npos);
}
#endif

}  // namespace
