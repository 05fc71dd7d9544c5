// The bridge tests' fake bridge tool, in a private temporary folder and
// install folder.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace bridge_test {

// A private temporary folder and install folder with the fake tool
// (tests/bridge/fake_adb.cpp) in it under the bridge tool's name; "behaviour"
// beside it says what the tool does after logging its call, in the fake
// tool's line language.
class FakeToolSetup {
 public:
  FakeToolSetup();
  void SetBehaviour(const std::string& behaviour);
  void RemoveTool();
  // One line per run, each argument in brackets; cleared by SetBehaviour.
  std::vector<std::string> Calls() const;
  const std::string& temp() const { return temp_; }
  const std::string& toolFolder() const { return toolFolder_; }
  // The tool's path as the program spells it.
  std::string toolPath() const;
  const std::string& root() const { return root_.path(); }

 private:
  tests_support::ScratchFolder root_;
  std::string temp_;
  std::string toolFolder_;
  tests_support::TemporaryFolderOverride tmpdir_;
  tests_support::EnvironmentOverride programFiles_;
};

}  // namespace bridge_test
