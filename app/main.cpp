// Entry point of both builds: plain main, the Windows one linked as a window
// program (-mwindows), with no console. The Windows build takes its
// arguments from GetCommandLineW and ignores argv.
#include "app/tarvan_app.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::SetCommandLineArguments(argc, argv);
  platform::RunApplicationObject(theApp);
}
