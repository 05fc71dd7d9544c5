#include "tests/bridge/bridge_test_support.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace bridge_test {

PortHolder::PortHolder(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

PortHolder::~PortHolder() {
  if (fd_ >= 0) close(fd_);
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

FakeToolSetup::FakeToolSetup()
    : temp_(root_.path() + "/temp"),
      toolFolder_(root_.path() + "/programs/Tarvan"),
      tmpdir_("TMPDIR", temp_),
      programFiles_("ProgramFiles", root_.path() + "/programs") {
  std::filesystem::create_directories(temp_);
  std::filesystem::create_directories(toolFolder_);
  const std::string source = std::string(TARVAN_TEST_SOURCE_DIR) + "/tests/bridge/fake_adb.sh";
  std::filesystem::copy_file(source, toolFolder_ + "/adb");
  std::filesystem::permissions(toolFolder_ + "/adb", std::filesystem::perms::owner_all);
  SetBehaviour("");
}

void FakeToolSetup::SetBehaviour(const std::string& shellText) {
  WriteFile(toolFolder_ + "/behaviour", shellText + "\n");
  std::filesystem::remove(toolFolder_ + "/calls");
}

void FakeToolSetup::RemoveTool() { std::filesystem::remove(toolFolder_ + "/adb"); }

std::vector<std::string> FakeToolSetup::Calls() const {
  std::vector<std::string> calls;
  std::istringstream in(ReadFile(toolFolder_ + "/calls"));
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

}  // namespace bridge_test
