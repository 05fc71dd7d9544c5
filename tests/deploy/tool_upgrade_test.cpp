// Upgrading while adb's server runs: the server, started by the installed
// tool, outlives every run of it and us, and on Windows a running adb.exe
// (or a loaded AdbWinApi.dll) cannot be replaced. Before changed tool files
// are written, our server is ended through the installed tool (its
// kill-server, with our server's environment). The stand-in tool
// (fake_adb.cpp) passes kill-server on to a stand-in server here, which
// holds the tool's file open (on Windows without delete sharing, as the
// loader holds a running program) until it is told to stop.
#ifdef _WIN32
#include <winsock2.h>  // before <windows.h>
#include <windows.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_tool_environment.h"
#include "deploy/checksum.h"
#include "deploy/raw_resource.h"
#include "deploy/support_files.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

// This executable's resources: 2001 the fixture tool_one.bin, the newer tool.

namespace {

using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

#ifdef _WIN32
constexpr char16_t kToolName[] = u"adb.exe";
using SocketHandle = SOCKET;
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
void CloseSocketHandle(SocketHandle s) { closesocket(s); }
#else
constexpr char16_t kToolName[] = u"adb";
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
void CloseSocketHandle(SocketHandle s) { close(s); }
#endif

// Where ADB_SERVER_SOCKET says our server listens, as a socket address:
// "tcp:localhost:PORT" (Windows) or "localfilesystem:PATH" (Linux).
struct ServerAddress {
  int family = 0;
  sockaddr_storage address{};
  int length = 0;

  explicit ServerAddress(const std::string& spec) {
#ifndef _WIN32
    if (spec.starts_with("localfilesystem:")) {
      auto* local = reinterpret_cast<sockaddr_un*>(&address);
      const std::string path = spec.substr(16);
      if (path.size() >= sizeof local->sun_path) return;
      local->sun_family = AF_UNIX;
      path.copy(local->sun_path, path.size());
      family = AF_UNIX;
      length = sizeof(sockaddr_un);
      return;
    }
#endif
    if (!spec.starts_with("tcp:")) return;
    auto* inet = reinterpret_cast<sockaddr_in*>(&address);
    inet->sin_family = AF_INET;
    inet->sin_port =
        htons(static_cast<unsigned short>(std::strtoul(spec.substr(spec.rfind(':') + 1).c_str(), nullptr, 10)));
    inet->sin_addr.s_addr = htonl(0x7F000001);
    family = AF_INET;
    length = sizeof(sockaddr_in);
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// adb's server as far as an upgrade meets it: it keeps the tool's file open
// while it runs and ends when a client asks it to.
class StandInServer {
 public:
  StandInServer(const std::string& tool, const std::string& spec) : tool_(tool), address_(spec) {
#ifdef _WIN32
    held_ = CreateFileW(tests_support::WideOf(tool).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held_ == INVALID_HANDLE_VALUE) return;
#endif
    if (address_.family == 0) return;
    listener_ = socket(address_.family, SOCK_STREAM, 0);
    if (listener_ == kNoSocket || bind(listener_, address_.get(), address_.length) != 0 || listen(listener_, 4) != 0) {
      return;
    }
    listening_ = true;
    thread_ = std::thread([this] { Serve(); });
  }
  ~StandInServer() {
    if (thread_.joinable()) {
      // Never told: a connection of our own wakes it, so it ends all the same.
      const SocketHandle waker = socket(address_.family, SOCK_STREAM, 0);
      connect(waker, address_.get(), address_.length);
      CloseSocketHandle(waker);
      thread_.join();
    }
    if (listener_ != kNoSocket) CloseSocketHandle(listener_);
    Release();
#ifndef _WIN32
    if (address_.family == AF_UNIX) unlink(reinterpret_cast<const sockaddr_un*>(address_.get())->sun_path);
#endif
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  bool listening() const { return listening_; }
  // What its one client sent, and the tool's bytes at that moment.
  std::string request() {
    std::lock_guard<std::mutex> guard(mutex_);
    return request_;
  }
  std::string toolWhenTold() {
    std::lock_guard<std::mutex> guard(mutex_);
    return toolWhenTold_;
  }

 private:
  void Serve() {
    const SocketHandle client = accept(listener_, nullptr, nullptr);
    if (client == kNoSocket) return;
    std::string received;
    char buffer[64];
    // "0009host:kill": its length, then the request.
    while (received.size() < 4 || received.size() < 4 + std::strtoul(received.substr(0, 4).c_str(), nullptr, 16)) {
      const int n = static_cast<int>(recv(client, buffer, sizeof buffer, 0));
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      request_ = received;
      toolWhenTold_ = ReadFile(tool_);
    }
    if (!received.empty()) {
      // It answers, then ends, letting the file go.
      send(client, "OKAY", 4, 0);
      Release();
    }
    CloseSocketHandle(client);
  }
  void Release() {
#ifdef _WIN32
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    held_ = INVALID_HANDLE_VALUE;
#endif
  }

  std::string tool_;
  ServerAddress address_;
#ifdef _WIN32
  HANDLE held_ = INVALID_HANDLE_VALUE;
#endif
  SocketHandle listener_ = kNoSocket;
  bool listening_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::string request_, toolWhenTold_;
};

void StopOurServer() { StopBridgeServer(kBridgeServerStopLimit); }

TEST(ToolUpgradeTest, OurRunningServerIsEndedThroughTheInstalledToolBeforeItsFilesAreReplaced) {
  ASSERT_TRUE(platform::SocketStartup());
  ScratchFolder root;
  const std::string programs = root / "programs", temporary = root / "tmp";
  const std::string folder = programs + tests_support::kSeparator + "Tarvan";
  for (const std::string& f : {programs, folder, temporary}) tests_support::MakeFolder(f);
#ifndef _WIN32
  chmod(temporary.c_str(), 0700);
#endif
  tests_support::EnvironmentOverride programFiles("ProgramFiles", programs);
  tests_support::TemporaryFolderOverride tmp(temporary);
  const std::string tool = folder + tests_support::kSeparator + platform::ToUtf8(kToolName);
  // An older stand-in tool that passes kill-server on to its server.
  const std::string older = ReadFile(TARVAN_FAKE_ADB_PATH) + "older build";
  ASSERT_TRUE(WriteFile(tool, older));
#ifndef _WIN32
  chmod(tool.c_str(), 0700);
#endif
  ASSERT_TRUE(WriteFile(folder + tests_support::kSeparator + "behaviour", "arg1=kill-server tell-server host:kill\n"));

  std::vector<std::u16string> environment;
  ASSERT_TRUE(BridgeToolEnvironment(environment));
  const std::string spec = platform::ToUtf8(environment[0].substr(environment[0].find(u'=') + 1));
  std::uint32_t size = 0;
  const std::uint8_t* newer = LoadRawResource(2001, &size);
  ASSERT_NE(nullptr, newer);
  const SupportFile table[] = {{2001, kToolName, ResourceChecksum(2001)}};
  {
    StandInServer server(tool, spec);
    ASSERT_TRUE(server.listening()) << spec;
    // Our place is kept while a program of this user listens there; where
    // the system cannot say who listens on a port, it moves on instead.
    ASSERT_TRUE(BridgeToolEnvironment(environment));
    if (platform::ToUtf8(environment[0]) != "ADB_SERVER_SOCKET=" + spec) {
      GTEST_SKIP() << "this system cannot tell who listens on our server's port (Wine: the place moved from " << spec
                   << " to " << platform::ToUtf8(environment[0]) << " once the stand-in listened)";
    }
    EXPECT_EQ(1, UpdateSupportFiles(table, StopOurServer));
    // Told through the installed tool, at our server's place, before the
    // tool was replaced.
    EXPECT_EQ("0009host:kill", server.request())
        << spec << "; the tool's calls: " << ReadFile(folder + tests_support::kSeparator + "calls");
    EXPECT_TRUE(server.toolWhenTold() == older);
  }
  EXPECT_TRUE(ReadFile(tool) == std::string(reinterpret_cast<const char*>(newer), size));
}

#ifdef _WIN32
// Where the chain above cannot run (Wine), its Windows half still can: a
// tool file held open without delete sharing is not replaced until its
// server lets it go, which it does a moment after it was told to stop; the
// writes are tried again meanwhile.
struct HeldTool {
  static inline HANDLE handle = INVALID_HANDLE_VALUE;
  static inline std::thread letGo;
  static void Stop() {
    letGo = std::thread([] {
      Sleep(1000);
      CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
    });
  }
};

TEST(ToolUpgradeTest, AToolFileHeldOpenIsReplacedOnceItsServerLetsItGo) {
  ScratchFolder root;
  const std::string programs = root / "programs";
  const std::string folder = programs + tests_support::kSeparator + "Tarvan";
  for (const std::string& f : {programs, folder}) tests_support::MakeFolder(f);
  tests_support::EnvironmentOverride programFiles("ProgramFiles", programs);
  const std::string tool = folder + tests_support::kSeparator + "adb.exe";
  ASSERT_TRUE(WriteFile(tool, "older build"));
  std::uint32_t size = 0;
  const std::uint8_t* newer = LoadRawResource(2001, &size);
  ASSERT_NE(nullptr, newer);
  const SupportFile table[] = {{2001, kToolName, ResourceChecksum(2001)}};
  HeldTool::handle = CreateFileW(tests_support::WideOf(tool).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, HeldTool::handle);
  // Held, it cannot be replaced: the box asking for administrator rights.
  EXPECT_EQ(0, UpdateSupportFiles(table, nullptr));
  EXPECT_EQ("older build", ReadFile(tool));
  EXPECT_EQ(1, UpdateSupportFiles(table, HeldTool::Stop));
  HeldTool::letGo.join();
  EXPECT_TRUE(ReadFile(tool) == std::string(reinterpret_cast<const char*>(newer), size));
}
#endif

}  // namespace
