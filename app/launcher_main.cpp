// Entry point of "tarvan" on Linux, the program users and the desktop start:
// a launch that the running instance takes ends here, in a few milliseconds;
// every other launch becomes the window program beside it, in the same
// process, which decides again from the start.
#include <cstdio>

#include "app/quick_launch.h"
#include "base/write_log.h"
#include "platform/process.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  platform::SetCommandLineArguments(argc, argv);
  if (HandOverQuickly()) platform::EndProcess(0);
  const std::u16string window = WindowProgramPath();
  if (!window.empty()) platform::ReplaceProcessWith(window);
  // Only a broken installation gets here; without the window system the
  // standard error stream is the only place left to say so.
  const std::string name = platform::ToUtf8(window);
  WriteLog("launch: the window program %s could not be started", name.c_str());
  std::fprintf(stderr, "Tarvan：无法启动窗口程序 %s，请重新安装 Tarvan。\n", name.c_str());
  return 1;
}
