// Installing the program into the install folder and registering it as the
// handler of Android packages and as a folder action.
#pragma once

// 1 when the program, the tool files and the association are all in place.
int SelfInstall();
