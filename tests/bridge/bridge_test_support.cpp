#include "tests/bridge/bridge_test_support.h"

#include <filesystem>
#include <sstream>

#include "tests/support/files.h"

namespace bridge_test {

using tests_support::ReadFile;
using tests_support::WriteFile;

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
