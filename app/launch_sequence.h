// What this run of the program does: hand over to a running instance, install
// itself, refuse without a device, or start installing.
#pragma once

#include "control/install_queue.h"

// Returns only when installation goes ahead; every other outcome ends the process.
void RunLaunchSequence(ProgressCallback progressCallback);
