#pragma once
// What main does after the desktop program ends: pass a failure on, or start
// the executable again with the argument list the program left; and the
// state file through which a relaunch resumes the running game.
#include <filesystem>
#include <string>
#include <vector>

// `result` is runDesktopApp's status. A non-zero result is returned as it is
// (no relaunch); an empty list gives 0; otherwise the list is started
// element by element without waiting, and a failure is reported on standard
// error and in a message box and gives 1.
int relaunchAfterRun(int result, const std::vector<std::string>& restart);

// The state a relaunch hands to the new process as "--state": one file of
// the program's own in the configuration folder, never one of the player's
// slot files, so writing it overwrites nothing the player keeps and the new
// process may remove it once loaded. Empty without a configuration folder.
std::filesystem::path relaunchStatePath();
// Whether `path` names that file.
bool isRelaunchStatePath(const std::string& path);
