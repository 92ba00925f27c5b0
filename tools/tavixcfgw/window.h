// The settings window: the form of the settings a technician sets, doctor's
// checks with their fixes, and venue files through the standard dialogs.
#pragma once

#include <windows.h>

namespace tavixcfgw {

// Shows the window on the agent folder of this program and runs it until it
// is closed; returns the program's exit status.
int RunWindow(HINSTANCE instance, int show);

}  // namespace tavixcfgw
