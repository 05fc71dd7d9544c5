// What this run of the program does: hand over to a running instance, install
// itself, refuse without a device, or start installing.
#pragma once

#include "control/install_queue.h"

// Returns only when installation goes ahead; every other outcome ends the
// process. The queue reports through `progressCallback` and reads each
// entry's icon with `iconLoader`: both belong to whoever shows the reports.
void RunLaunchSequence(ProgressCallback progressCallback, IconLoader iconLoader);
