// The program's host until the progress window arrives: runs the launch and
// reports every queue event to the log and to standard error.
#pragma once

// Returns only when the socket support cannot start (with 1); otherwise the
// process ends through the launch, the listener or a signal.
int RunConsoleHost();
