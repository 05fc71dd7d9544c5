#include "app/tarvan_app.h"

#include "app/launch_sequence.h"
#include "app/string_table.h"
#include "control/handoff_channel.h"
#include "platform/graphics_startup.h"
#include "platform/sockets.h"
#include "ui/tarvan_dlg.h"

CTarvanApp theApp;

CTarvanApp::CTarvanApp() = default;

CTarvanApp::~CTarvanApp() = default;

bool CTarvanApp::InitInstance() {
  if (!platform::SocketStartup()) {
    ShowAppMessageBox(LoadStringResource(IDS_SOCKET_INIT_FAILED));
    return false;
  }
  graphicsStarted_ = platform::StartGraphics(gdiplusToken);

  window_ = std::make_unique<CTarvanDlg>();
  window_->startupStep = RunLaunchSequence;
  // Everything else the program does happens inside this call.
  window_->DoModal();
  CloseHandoffChannel();
  return false;
}

int CTarvanApp::ExitInstance() {
  if (graphicsStarted_) platform::StopGraphics(gdiplusToken);
  return CWinApp::ExitInstance();
}
