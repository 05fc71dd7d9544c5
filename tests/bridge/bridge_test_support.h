// Shared pieces of the bridge tests: private folders, environment overrides,
// held ports and the fake bridge tool.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace bridge_test {

using TempFolder = tests_support::ScratchFolder;
using tests_support::EnvironmentOverride;

// Binds 127.0.0.1:port (no options, no listen) for the life of the object.
class PortHolder {
 public:
  explicit PortHolder(int port);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A loopback port that was free a moment ago.
int FreeLoopbackPort();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// A private temporary folder and install folder with the fake tool as "adb"
// in it; "behaviour" is the shell text the tool runs after logging its call.
class FakeToolSetup {
 public:
  FakeToolSetup();
  void SetBehaviour(const std::string& shellText);
  void RemoveTool();
  // One line per run, each argument in brackets; cleared by SetBehaviour.
  std::vector<std::string> Calls() const;
  const std::string& temp() const { return temp_; }
  const std::string& toolFolder() const { return toolFolder_; }
  const std::string& root() const { return root_.path(); }

 private:
  TempFolder root_;
  std::string temp_;
  std::string toolFolder_;
  EnvironmentOverride tmpdir_;
  EnvironmentOverride programFiles_;
};

}  // namespace bridge_test
