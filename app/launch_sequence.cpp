#include "app/launch_sequence.h"

#include <string>
#include <vector>

#include "base/write_log.h"
#include "bridge/bridge_tool_environment.h"
#include "bridge/device_probe.h"
#include "control/handoff_channel.h"
#include "control/install_queue.h"
#include "deploy/self_install.h"
#include "deploy/user_choice.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace {

constexpr char16_t kCaption[] = u"Tarvan";
constexpr char16_t kSelfInstallDone[] = u"设置系统关联成功。";
constexpr char16_t kSelfInstallFailed[] = u"设置系统关联失败，请右键“以管理员身份运行”。";
// The association is in place, but the user's own earlier choice of another
// program comes first: saying plain success would be untrue.
constexpr char16_t kSelfInstallOtherChosen[] =
    u"设置系统关联成功，但你以前为 .apk 文件选定了别的程序，双击时仍会打开它。"
    u"要改用 Tarvan：右键点击一个 .apk 文件，选择“属性”，在“打开方式”处点“更改”，选中 Tarvan。";
constexpr char16_t kNoDevice[] = u"没有发现设备或模拟器！";
// Nobody took this launch's arguments: the running instance never answered,
// or this one could not open its channel. Said rather than dropping them.
constexpr char16_t kHandOverFailed[] = u"无法接收这次打开的文件，请稍后重试。";

[[noreturn]] void EndAfterBox(const char16_t* text, int exitCode = 0) {
  platform::ShowMessageBox(kCaption, text, platform::MessageBoxButtons::Ok);
  platform::EndProcess(exitCode);
}

[[noreturn]] void EndChannelFailed(const std::vector<std::u16string>& arguments) {
  WriteLog("launch: the hand-off channel could not be opened");
  if (arguments.empty()) platform::EndProcess(0);
  EndAfterBox(kHandOverFailed, 1);
}

// What the decision before the window system leaves for the rest of the
// launch sequence: this launch's arguments and its connection to the
// instance that takes them (this one).
struct LaunchDecision {
  bool made = false;
  bool channelOpen = false;  // a first instance opens it after the decision
  std::vector<std::u16string> arguments;
  platform::Socket socket = platform::kInvalidSocket;
};
LaunchDecision decision;

}  // namespace

void DecideLaunch() {
  if (decision.made) return;
  decision.made = true;
  // Made absolute here: the running instance resolves names from its own folder.
  std::vector<std::u16string>& arguments = decision.arguments;
  for (const std::u16string& argument : platform::CommandLineArguments()) {
    arguments.push_back(HandoffTextForArgument(argument));
  }

  platform::Socket& socket = decision.socket;
  bool isSecondInstance = false;
  if (!ClaimInstance(socket, isSecondInstance)) EndChannelFailed(arguments);

  if (isSecondInstance) {
    // Nothing to hand over: a launch without arguments just ends.
    if (arguments.empty()) platform::EndProcess(0);
    switch (HandOverToRunningInstance(arguments, socket)) {
      case HandOverResult::Delivered: platform::EndProcess(0);
      case HandOverResult::Failed: EndAfterBox(kHandOverFailed, 1);
      case HandOverResult::BecameFirstInstance:
        // The running instance has gone: this launch takes its place.
        decision.channelOpen = true;
        break;
      case HandOverResult::WaitedForANoDeviceRun:
        // Started with it, and no more of a device here: its box says so.
        WriteLog("launch: the running instance found no device; ending");
        CloseHandoffChannel();
        platform::EndProcess(0);
    }
  }
}

void RunLaunchSequence(ProgressCallback progressCallback, IconLoader iconLoader) {
  installQueue.progressCallback = progressCallback;
  installQueue.iconLoader = iconLoader;
  // Made already when the application decided before starting the window system.
  DecideLaunch();
  const std::vector<std::u16string>& arguments = decision.arguments;
  if (!decision.channelOpen && !OpenHandoffChannelAsFirstInstance(decision.socket)) EndChannelFailed(arguments);
  decision.channelOpen = true;
  const platform::Socket socket = decision.socket;

  // Every launch hands its arguments over the same way, so every path
  // reaches the queue through the listener. Ending our sending lets the
  // listener see this launch read to its end (and end the process when it
  // named nothing) without waiting for the device probe.
  const int sent = SendHandoffMessages(socket, arguments);
  platform::ShutdownSending(socket);

  if (arguments.empty()) {
    CloseHandoffChannel();
    // Tool files that changed are written once our adb server, which the
    // installed tool left running, has ended: Windows cannot replace them while
    // it runs, and a box asking for administrator rights would not help.
    if (SelfInstall([] { StopBridgeServer(kBridgeServerStopLimit); }) != 1) EndAfterBox(kSelfInstallFailed);
    EndAfterBox(AnotherProgramChosenByUser() ? kSelfInstallOtherChosen : kSelfInstallDone);
  }

  if (sent < 0) {
    // Our own listener stopped reading: the arguments did not all get in.
    WriteLog("launch: the arguments could not be handed to this instance's listener");
    CloseHandoffChannel();
    EndAfterBox(kHandOverFailed, 1);
  }

  if (sent == 0) {
    // No argument could be a name (empty, or too long): nothing to install.
    WriteLog("launch: no argument could be handed over; ending");
    CloseHandoffChannel();
    platform::EndProcess(0);
  }

  if (CountAttachedDevices() == 0) {
    // One box for launches started together (Explorer starts one per
    // selected file): this instance keeps the mutex while its box is open,
    // and the port file tells the others that there is no device, so they
    // end quietly rather than each finding none and saying so again.
    PublishNoDevice();
    CloseHandoffClientSocket();
    EndAfterBox(kNoDevice);
  }

  StartInstallWorker();
  // Only now may later launches find this instance: until here it might
  // still end (set-up, no device) with what they hand over.
  PublishHandoffPort();
  // Ends this instance's own connection: the listener moves on to the next.
  CloseHandoffClientSocket();
}
