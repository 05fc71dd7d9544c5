// The application object and the start of the user interface: one object
// whose start-up runs InitInstance, after which the dialogs' message loops
// run until the last one ends.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class CWinApp {
 public:
  // There is one, a static object; Current() finds it from anywhere.
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The run; false when there is no message loop to run after it.
  virtual bool InitInstance();
  // The process's exit code.
  virtual int ExitInstance();

  // The program file's base name; captions the framework's own boxes.
  std::u16string AppName() const;
  // The framework's own box: OK button, the application's name as caption.
  void ShowAppMessageBox(std::u16string_view text);

  static CWinApp* Current();
};

// Starts the user interface on the calling thread, which becomes the
// user-interface thread. Idempotent.
void StartUserInterface();

// The program's start-up with its one application object: starts the user
// interface, runs the object's InitInstance (and, when it returns true, the
// message loop until the last dialog ends) and its ExitInstance, then ends
// the process with ExitInstance's code. The queue's threads are never
// joined: they end here.
[[noreturn]] void RunApplicationObject(CWinApp& app);

}  // namespace platform
