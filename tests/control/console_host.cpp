#include "tests/control/console_host.h"

#include <cstdio>
#include <string>

#include "app/launch_sequence.h"
#include "app/string_table.h"
#include "base/write_log.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace {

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
    // As the application object does: the framework's box, captioned with the program's name.
    platform::ShowMessageBox(platform::OwnExecutableName(), LoadStringResource(IDS_SOCKET_INIT_FAILED),
                             platform::MessageBoxButtons::Ok);
    return 1;
  }
  RunLaunchSequence(ConsoleProgressCallback, iconLoader);
  // The queue's threads do the work from here on.
  for (;;) platform::SleepMilliseconds(60 * 60 * 1000);
}
