#include "app/tarvan_app.h"

#include "app/failure_report.h"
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
  // A launch that only hands its arguments to the running instance ends in
  // here, before the window system starts.
  DecideLaunch();
  platform::StartGraphics(gdiplusToken);

  window_ = std::make_unique<CTarvanDlg>();
  window_->startupStep = RunLaunchSequence;
  // Everything else the program does happens inside this call.
  window_->DoModal();
  CloseHandoffChannel();
  // Said once the window has gone, so the box is not hidden behind it.
  ReportFailedInstalls();
  return false;
}

int CTarvanApp::ExitInstance() {
  // GDI+ stays up: the queue's threads are never stopped, so the worker may
  // be composing a frame right now (an install's result arriving after the
  // window ended), and shutting GDI+ down under it could crash the process
  // in its last moment. The process ends right after this, which frees
  // everything GDI+ holds.
  return CWinApp::ExitInstance();
}
