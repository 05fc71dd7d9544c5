// The program's host until the progress window arrives: runs the launch and
// reports every queue event to the log and to standard error.
#pragma once

#include "control/install_queue.h"

// Returns only when the socket support cannot start (with 1); otherwise the
// process ends through the launch, the listener or a signal. The queue reads
// icons with `iconLoader`; a report only says whether an entry has one.
int RunConsoleHost(IconLoader iconLoader);
