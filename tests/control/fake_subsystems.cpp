/*
 * Stands in for the real install, device probe, self-install, bridge-server stop and user-choice
 * functions, so that control and the launch can run without a phone. Each fake returns a hook's
 * result when a test has set one, and otherwise an integer read from an environment variable with
 * a fixed default. SelfInstall and StopBridgeServer also leave marker files in the temporary
 * folder for a separate test process to find. Icons are heap objects that this file owns, and
 * their addresses are handed out as IconHandle values until ResetFakes frees them.
 */
#include "tests/control/fake_subsystems.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "bridge/bridge_tool_environment.h"
#include "bridge/device_probe.h"
#include "bridge/install_package.h"
#include "deploy/self_install.h"
#include "deploy/user_choice.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace fakes {

std::function<int(std::u16string_view)> installHook;
std::function<void(std::u16string_view)> iconHook;

namespace {

std::mutex iconsMutex;
// Each icon stays owned here, so a handle handed out as a raw pointer stays valid until
// ResetFakes.
std::vector<std::unique_ptr<FakeIcon>> icons;  // guarded by iconsMutex

// An unset or empty variable gives `fallback`. Any other text goes through atoi, so "abc" reads as
// 0.
int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

}  // namespace

void ResetFakes() {
  installHook = nullptr;
  iconHook = nullptr;
  std::lock_guard<std::mutex> guard(iconsMutex);
  icons.clear();
}

IconHandle LoadFakeIcon(std::u16string_view path) {
  if (iconHook) iconHook(path);
  if (path.substr(0, 7) == u"http://" || !platform::EndsWithIgnoreAsciiCase(path, u".apk")) return nullptr;
  std::lock_guard<std::mutex> guard(iconsMutex);
  icons.push_back(std::make_unique<FakeIcon>(FakeIcon{std::u16string(path)}));
  // The handle is the FakeIcon's own address, which FromIconHandle turns back into the icon.
  return reinterpret_cast<IconHandle>(icons.back().get());
}

}  // namespace fakes

int InstallPackage(std::u16string_view path) {
  if (fakes::installHook) return fakes::installHook(path);
  return fakes::FromEnvironment("TARVAN_FAKE_INSTALL", 1);
}

InstallOutcome InstallPackageOutcome(std::u16string_view path) {
  // Made by hand: the bridge's own helpers would pull in the real probe.
  InstallOutcome outcome;
  outcome.result = InstallPackage(path);
  // Every result other than 1, including 0 and -1, is reported as ToolError with the same
  // sentence.
  outcome.problem = outcome.result == 1 ? InstallProblem::None : InstallProblem::ToolError;
  if (outcome.result != 1) outcome.sentence = u"fake failure";
  return outcome;
}

int CountAttachedDevices() {
  // A probe that takes its time, as a real one over USB and emulator ports may.
  const int milliseconds = fakes::FromEnvironment("TARVAN_FAKE_PROBE_MS", 0);
  // The delay comes before the count, so a caller waits the full time even when no device is
  // reported.
  if (milliseconds > 0) platform::SleepMilliseconds(static_cast<unsigned>(milliseconds));
  return fakes::FromEnvironment("TARVAN_FAKE_DEVICES", 1);
}

int SelfInstall(ToolServerStop stopServer) {
  // The marker is written before the stop and before the result is read, so it shows the call
  // happened whatever the result.
  platform::WriteFileAtomically(platform::TemporaryFolder() + u"self-install-ran", "");
  // As the real one does when the tool files changed.
  if (stopServer != nullptr) stopServer();
  return fakes::FromEnvironment("TARVAN_FAKE_SELF_INSTALL", 1);
}

bool StopBridgeServer(unsigned timeLimit) {
  // The time limit is written as decimal text, so a test can check which limit the caller passed.
  platform::WriteFileAtomically(platform::TemporaryFolder() + u"bridge-server-stopped",
                                platform::ToUtf8(platform::DecimalText(timeLimit)));
  return true;
}

bool AnotherProgramChosenByUser() { return fakes::FromEnvironment("TARVAN_FAKE_USER_CHOICE", 0) != 0; }
