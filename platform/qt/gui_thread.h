// Work handed to the user-interface thread. Never included outside platform/qt.
//
// Other threads never touch Qt objects: they queue a task here (under our
// own mutex) and wake the user-interface thread through an eventfd that a
// QSocketNotifier watches. Tasks run in the order they were queued, also
// while a nested event loop (a message box) runs.
#pragma once

#include <functional>

namespace platform::qt {

// Makes the calling thread the user-interface thread and starts the task
// queue; the QApplication must exist. Idempotent.
void StartGuiThread();

bool OnGuiThread();

// Queues `task` for the user-interface thread; never waits. Also from the
// user-interface thread itself, behind what is already queued.
void PostToGuiThread(std::function<void()> task);

// Runs every task queued so far (for a caller that waits for their effect).
// User-interface thread.
void RunQueuedGuiTasks();

}  // namespace platform::qt
