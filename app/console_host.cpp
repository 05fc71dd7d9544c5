#include "app/console_host.h"

#include <cstdio>
#include <string>

#include "app/launch_sequence.h"
#include "base/write_log.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace {

// The socket failure box is captioned with the program's file name
// without its extension, as the framework's own boxes are.
std::u16string ApplicationName() {
  std::u16string name = platform::OwnExecutablePath();
  const std::size_t slash = name.rfind(platform::kPathSeparator);
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0) name.erase(dot);
  return name.empty() ? std::u16string(u"Tarvan") : name;
}

int lastIdleIndex = -1;  // guarded by queueLock, like every callback
int lastIdleTotal = -1;

void ConsoleProgressCallback(int event, int index, int total, const char16_t* path, int result, IconHandle icon) {
  // Idle is reported every 500 ms; only a change is worth a line.
  if (event == EVT_IDLE) {
    if (index == lastIdleIndex && total == lastIdleTotal) return;
    lastIdleIndex = index;
    lastIdleTotal = total;
  } else {
    lastIdleIndex = lastIdleTotal = -1;
  }
  const std::string text = platform::ToUtf8(path);
  WriteLog("event=%d index=%d total=%d result=%d icon=%d path=%s", event, index, total, result, icon != nullptr ? 1 : 0,
           text.c_str());
  std::fprintf(stderr, "event=%d index=%d total=%d result=%d icon=%d path=%s\n", event, index, total, result,
               icon != nullptr ? 1 : 0, text.c_str());
  std::fflush(stderr);
}

}  // namespace

int RunConsoleHost(IconLoader iconLoader) {
  if (!platform::SocketStartup()) {
    platform::ShowMessageBox(ApplicationName(), u"Windows 通信端口初始化失败。", platform::MessageBoxButtons::Ok);
    return 1;
  }
  RunLaunchSequence(ConsoleProgressCallback, iconLoader);
  // The queue's threads do the work from here on.
  for (;;) platform::SleepMilliseconds(60 * 60 * 1000);
}
