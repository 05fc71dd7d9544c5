// The program as the launch tests and the benchmark start it: the real
// launch sequence, channel and queue behind the console host, with the
// device probe, install, self-install and icon reader replaced by the
// stand-ins of fake_subsystems.h.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

#include "platform/process.h"
#include "tests/control/console_host.h"
#include "tests/control/fake_subsystems.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // The tests compare what it writes byte for byte: no newline may become CR LF.
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  platform::SetCommandLineArguments(argc, argv);
  return RunConsoleHost(fakes::LoadFakeIcon);
}
