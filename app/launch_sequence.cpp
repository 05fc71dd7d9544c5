#include "app/launch_sequence.h"

#include <string>
#include <vector>

#include "app/write_log.h"
#include "bridge/device_probe.h"
#include "control/handoff_channel.h"
#include "control/install_queue.h"
#include "deploy/self_install.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace {

constexpr char16_t kCaption[] = u"Tarvan";
constexpr char16_t kSelfInstallDone[] = u"设置系统关联成功。";
constexpr char16_t kSelfInstallFailed[] = u"设置系统关联失败，请右键“以管理员身份运行”。";
constexpr char16_t kNoDevice[] = u"没有发现设备或模拟器！";

[[noreturn]] void EndAfterBox(const char16_t* text) {
  platform::ShowMessageBox(kCaption, text, platform::MessageBoxButtons::Ok);
  platform::EndProcess(0);
}

}  // namespace

void RunLaunchSequence(ProgressCallback progressCallback) {
  // Set before any other thread exists; the lock itself needs no set-up.
  installQueue.progressCallback = progressCallback;

  platform::Socket socket = platform::kInvalidSocket;
  bool isSecondInstance = false;
  if (!OpenHandoffChannel(socket, isSecondInstance)) {
    WriteLog("launch: the hand-off channel could not be opened");
    platform::EndProcess(0);
  }

  // Every launch, the first included, hands its arguments over the same way,
  // so every path reaches the queue through the listener.
  const std::vector<std::u16string> arguments = platform::CommandLineArguments();
  for (const std::u16string& argument : arguments) {
    if (!SendHandoffMessage(socket, argument)) break;
  }

  if (isSecondInstance) platform::EndProcess(0);

  if (arguments.empty()) {
    CloseHandoffChannel();
    EndAfterBox(SelfInstall() == 1 ? kSelfInstallDone : kSelfInstallFailed);
  }

  if (CountAttachedDevices() == 0) {
    CloseHandoffChannel();
    EndAfterBox(kNoDevice);
  }

  StartInstallWorker();
  // Ends this instance's own connection: the listener moves on to the next.
  CloseHandoffClientSocket();
}
