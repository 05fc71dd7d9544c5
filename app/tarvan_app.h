// The application object: its start-up runs the whole program, the one
// modal progress window included.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/application.h"

class CTarvanDlg;

class CTarvanApp : public platform::CWinApp {
 public:
  CTarvanApp();
  ~CTarvanApp() override;

  // The whole run; false in every case, so no message loop follows.
  bool InitInstance() override;
  int ExitInstance() override;

  // Drawing is started for the process and never stopped (ExitInstance).
  std::uintptr_t gdiplusToken = 0;

 private:
  // The window outlives its modal run: the queue's threads, which are never
  // stopped, may still report to it until the process ends.
  std::unique_ptr<CTarvanDlg> window_;
};

// The one application object.
extern CTarvanApp theApp;
