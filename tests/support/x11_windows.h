// The program's windows as a window manager sees them, and its close button. Kept apart from
// the tests because Xlib's macros (None, True, ...) clash with GoogleTest.
#pragma once

#include <string>

// How many viewable top-level windows of process `pid` (by _NET_WM_PID) have this title (any
// title when it is empty).
int ViewableWindowsTitled(int pid, const std::string& title);

// Sends WM_DELETE_WINDOW to those windows; gives how many it asked to close.
int CloseWindowsTitled(int pid, const std::string& title);
