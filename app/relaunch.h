#pragma once
// What main does after the desktop program ends: pass a failure on, or start
// the executable again with the argument list the program left.
#include <string>
#include <vector>

// `result` is runDesktopApp's status. A non-zero result is returned as it is
// (no relaunch); an empty list gives 0; otherwise the list is started
// element by element without waiting, and a failure is reported on standard
// error and in a message box and gives 1.
int relaunchAfterRun(int result, const std::vector<std::string>& restart);
