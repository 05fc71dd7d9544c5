// The built program, build/tarvan, as a user starts it: real processes, the
// real hand-off channel, the real window on Qt's offscreen platform, and a
// stand-in bridge tool in a private install folder. An emulator is made to
// appear by holding its console port 5554.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "deploy/checksum.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "tests/control/launch_process.h"
#include "tests/control/test_support.h"

namespace {

using testing_support::Launch;
using testing_support::ReadText;
using testing_support::ScratchFolder;
using testing_support::WaitFor;
using testing_support::WriteFile;

std::string ProgramPath() {
  const char* build = std::getenv("TARVAN_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/tarvan";
}

// Holds 127.0.0.1:port the way a running emulator's console does.
class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port) : socket_(platform::CreateTcpSocket()) {
    held_ = platform::BindIPv4(socket_, platform::kLoopbackAddress, port) && platform::Listen(socket_);
  }
  ~PortHolder() { platform::CloseSocket(socket_); }
  bool held() const { return held_; }

 private:
  platform::Socket socket_;
  bool held_ = false;
};

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"tmp", "programs", "programs/Tarvan", "home", "data", "config", "packages", "run"}) {
      testing_support::MakeFolder(scratch_ / folder);
    }
    chmod((scratch_ / "run").c_str(), 0700);
    // The stand-in tool records each call and answers like a device that
    // accepts every package and already has the market app.
    const std::string tool = scratch_ / "programs/Tarvan/adb";
    WriteFile(tool,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + calls_ + "'\n"
              "echo >> '" + calls_ + "'\n"
              "case \"$1\" in\n"
              "  install) echo 'Performing Streamed Install'; echo 'Success' ;;\n"
              "  shell) echo '<package name=\"cn.tarvan.market\" codePath=\"/data/app\" />' ;;\n"
              "esac\n");
    chmod(tool.c_str(), 0755);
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
    return "[install][-r][-l][" + (scratch_ / "tmp") + "/" + std::to_string(checksum) + ".apk]\n";
  }

  ScratchFolder scratch_;
  const std::string calls_ = scratch_ / "calls";
};

TEST_F(EndToEndTest, InstallsWhatBothLaunchesNameThenClosesItself) {
  PortHolder emulator(5554);
  ASSERT_TRUE(emulator.held()) << "another program holds 127.0.0.1:5554";
  const std::string a = Package("a.apk"), b = Package("b.apk");

  Launch first(ProgramPath(), scratch_ / "tmp", scratch_ / "first", {a}, Settings());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(WaitFor([&] { return ReadText(calls_).find("[install]") != std::string::npos; },
                      std::chrono::seconds(30)))
      << first.Errors();

  Launch second(ProgramPath(), scratch_ / "tmp", scratch_ / "second", {b}, Settings());
  EXPECT_EQ(second.Wait(std::chrono::seconds(20)), 0) << second.Errors();
  EXPECT_EQ(second.Errors(), "");

  // Both installed in arrival order, the market app looked for once, and the
  // window ends itself three seconds after the queue ran dry.
  EXPECT_EQ(first.Wait(std::chrono::seconds(60)), 0) << first.Errors();
  EXPECT_EQ(ReadText(calls_), InstallCall(a) + InstallCall(b) + "[shell][cat /data/system/packages.xml]\n");
  EXPECT_EQ(first.Errors().find("Sanitizer"), std::string::npos) << first.Errors();
}

TEST_F(EndToEndTest, WithoutADeviceItSaysSoAndInstallsNothing) {
  // No emulator port is held; this machine's USB devices (if any) are not
  // Android debug interfaces.
  Launch launch(ProgramPath(), scratch_ / "tmp", scratch_ / "alone", {Package("a.apk")}, Settings(false));
  EXPECT_EQ(launch.Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(launch.Errors(), "Tarvan: 没有发现设备或模拟器！\n");
  EXPECT_EQ(ReadText(calls_), "");
}

TEST_F(EndToEndTest, WithoutArgumentsItInstallsItselfAndRegisters) {
  Launch launch(ProgramPath(), scratch_ / "tmp", scratch_ / "setup", {}, Settings(false));
  EXPECT_EQ(launch.Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(launch.Errors(), "Tarvan: 设置系统关联成功。\n");
  const std::string folder = scratch_ / "programs/Tarvan";
  EXPECT_EQ(FileChecksum(platform::FromUtf8(folder + "/tarvan")), FileChecksum(platform::FromUtf8(ProgramPath())));
  EXPECT_NE(ReadText(scratch_ / "config/mimeapps.list")
                .find("application/vnd.android.package-archive=Tarvan.apk.desktop;"),
            std::string::npos);
}

}  // namespace
