// The launch host's stand-in for the window (launch_host_main.cpp): runs the
// real launch and reports every queue event to the log and to standard
// error, where the launch tests read them.
#pragma once

#include "control/install_queue.h"

// Returns only when the socket support cannot start (with 1); otherwise the
// process ends through the launch, the listener or a signal. The queue reads
// icons with `iconLoader`; a report only says whether an entry has one.
int RunConsoleHost(IconLoader iconLoader);
