// What this run of the program does: hand over to a running instance, install
// itself, refuse without a device, or start installing.
#pragma once

#include "control/install_queue.h"

// The part of the launch that needs no window system: opens the hand-off
// channel and, when another instance runs, hands this launch's arguments to
// it and ends the process (as every outcome but "this is the first
// instance" does). Called before the window system starts, so such a launch
// never starts it; RunLaunchSequence makes it when nobody did. Once only.
void DecideLaunch();

// Returns only when installation goes ahead; every other outcome ends the
// process. The queue reports through `progressCallback` and reads each
// entry's icon with `iconLoader`: both belong to whoever shows the reports.
void RunLaunchSequence(ProgressCallback progressCallback, IconLoader iconLoader);
