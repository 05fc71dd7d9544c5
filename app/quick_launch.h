// The Linux program the user starts, "tarvan", is a launcher without the
// window system: loading Qt's libraries costs several times what a whole
// hand-off does, and most launches only hand their arguments over.
#pragma once

#include <string>

// Hands this launch's arguments to the running instance on one connection,
// as a second instance does, without loading anything of the window system.
// True when the running instance took them: the launch is then done. False
// for every other launch (no arguments, no running instance, or one that did
// not take them); nothing is held any more, and the window program starts
// the launch again from the beginning.
bool HandOverQuickly();

// The window program beside this program ("tarvan-window"): empty when this
// program's own path is unknown.
std::u16string WindowProgramPath();
