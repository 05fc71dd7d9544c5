// The program as the launch tests and the benchmark start it: the real
// launch sequence, channel and queue behind the console host, with the
// device probe, install, self-install and icon reader replaced by the
// stand-ins of fake_subsystems.h.
#include "platform/process.h"
#include "tests/control/console_host.h"
#include "tests/control/fake_subsystems.h"

int main(int argc, char** argv) {
  platform::SetCommandLineArguments(argc, argv);
  return RunConsoleHost(fakes::LoadFakeIcon);
}
