// Entry point of the Linux build. The Windows build enters through the
// dialog framework's own WinMain instead.
#include "app/tarvan_app.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::SetCommandLineArguments(argc, argv);
  platform::RunApplicationObject(theApp);
}
