// The application object and the start of the user interface over Win32.
#include <windows.h>

#include <atomic>

#include "platform/application.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/win32/ui/native_dialog.h"

namespace platform {

namespace {

std::atomic<DWORD> userInterfaceThread{0};

}  // namespace

namespace win32 {

bool OnUserInterfaceThread() {
  const DWORD thread = userInterfaceThread.load();
  return thread != 0 && thread == GetCurrentThreadId();
}

}  // namespace win32

void StartUserInterface() {
  DWORD none = 0;
  // The first caller's thread owns every window; later calls change nothing.
  userInterfaceThread.compare_exchange_strong(none, GetCurrentThreadId());
}

void RunApplicationObject(CWinApp& app) {
  StartUserInterface();
  if (app.InitInstance()) {
    // Only a start-up that leaves windows behind needs a loop after it; it
    // ends with the thread's quit message.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  const int code = app.ExitInstance();
  // The queue's threads still run and are never joined: end here, before
  // static objects they use could be destroyed under them.
  EndProcess(code);
}

}  // namespace platform
