/*
 * Builds a private scratch root for the bridge tests. It holds a temporary folder and a
 * programs/Tarvan folder, and the fake tool is copied into the latter under the bridge tool's file
 * name. The override members point the temporary folder and ProgramFiles at these folders for the
 * object's life. The tool's behaviour and its call log are plain files beside it, written by
 * SetBehaviour and read back by Calls.
 */
#include "tests/bridge/bridge_test_support.h"

#include <filesystem>
#include <sstream>

#include "platform/file_names.h"
#include "platform/text.h"
#include "tests/support/files.h"

namespace bridge_test {

using tests_support::PathOf;
using tests_support::ReadFile;
using tests_support::WriteFile;

// The initialisers rely on declaration order: root_ comes first, so it exists before temp_ and
// toolFolder_ are built from its path, and tmpdir_ follows temp_ so it receives the finished path.
FakeToolSetup::FakeToolSetup()
    : temp_(root_ / "temp"),
      toolFolder_(root_ / "programs" + tests_support::kSeparator + "Tarvan"),
      tmpdir_(temp_),
      programFiles_("ProgramFiles", root_ / "programs") {
  std::filesystem::create_directories(PathOf(temp_));
  // Closed to others, as the program's own temporary folder is: the tool's
  // server socket then lies in it.
  std::filesystem::permissions(PathOf(temp_), std::filesystem::perms::owner_all);
  std::filesystem::create_directories(PathOf(toolFolder_));
  std::filesystem::copy_file(PathOf(TARVAN_FAKE_ADB_PATH), PathOf(toolPath()));
  std::filesystem::permissions(PathOf(toolPath()), std::filesystem::perms::owner_all);
  // An empty behaviour file makes every setup start from the same state, with no leftover call
  // log.
  SetBehaviour("");
}

std::string FakeToolSetup::toolPath() const {
  return toolFolder_ + tests_support::kSeparator + platform::ToUtf8(platform::kBridgeToolFileName);
}

void FakeToolSetup::SetBehaviour(const std::string& behaviour) {
  WriteFile(toolFolder_ + "/behaviour", behaviour + "\n");
  // Removing the log means Calls reports only the runs made under the behaviour just set.
  std::filesystem::remove(PathOf(toolFolder_ + "/calls"));
}

void FakeToolSetup::RemoveTool() { std::filesystem::remove(PathOf(toolPath())); }

std::vector<std::string> FakeToolSetup::Calls() const {
  std::vector<std::string> calls;
  std::istringstream in(ReadFile(toolFolder_ + "/calls"));
  // Each line of the log becomes one entry, so a log of three runs gives three strings.
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

}  // namespace bridge_test
