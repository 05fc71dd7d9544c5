// The members of the application object that every windowing system shares;
// the start of the user interface and the run are each system's own.
#include "platform/application.h"

#include "platform/message_box.h"
#include "platform/module.h"

namespace platform {

namespace {

CWinApp* currentApp = nullptr;

}  // namespace

CWinApp::CWinApp() { currentApp = this; }

CWinApp::~CWinApp() {
  if (currentApp == this) currentApp = nullptr;
}

bool CWinApp::InitInstance() { return true; }

int CWinApp::ExitInstance() { return 0; }

CWinApp* CWinApp::Current() { return currentApp; }

std::u16string CWinApp::AppName() const { return OwnExecutableName(); }

void CWinApp::ShowAppMessageBox(std::u16string_view text) { ShowMessageBox(AppName(), text, MessageBoxButtons::Ok); }

}  // namespace platform
