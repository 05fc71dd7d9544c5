#include "bridge/uninstall_app.h"

#include <string>

#include "base/write_log.h"
#include "bridge/android_manifest.h"
#include "bridge/bridge_tool.h"
#include "bridge/install_command.h"
#include "platform/text.h"

bool UninstallApp(std::string_view packageName) {
  // The name goes to the device's shell: nothing but a package name may.
  if (!IsValidPackageName(packageName)) return false;
  const std::u16string name = platform::FromUtf8(packageName);
  std::string output;
  if (!RunBridgeTool({u"uninstall", name}, u" uninstall " + name, kInstallOutputBytes, kBridgeTimeLimit, output)) {
    return false;
  }
  WriteLog("%s", output.c_str());
  return JudgeInstallOutput(output) == 1;
}
