// Whether the user's own choice in the desktop, which the desktop honours
// before the association the self-install writes, makes another program
// open packages.
#pragma once

// True when the user chose another program for packages in the desktop's
// own dialog: a double-click then does not reach Tarvan although its
// association is in place. Only the user can change that choice.
bool AnotherProgramChosenByUser();
