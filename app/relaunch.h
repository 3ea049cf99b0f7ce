#pragma once
// What main does after the desktop program ends: pass a failure on, or start
// the executable again with the argument list the program left; and the
// state file through which a relaunch resumes the running game.
#include <filesystem>
#include <string>
#include <string_view>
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
// Writes `bytes` to `path` as a regular file of the program's own, by the
// atomic writer's own-file rule: whatever stood at the name (a link to
// another file, a second name of one) is replaced and never written
// through. False with `error` set when it cannot; the name is then as it was.
bool writeRelaunchStateFile(const std::filesystem::path& path, std::string_view bytes, std::string* error);
// Whether `path` is that file: it names it (made absolute and normalised,
// never resolved through links) and a regular file stands there. Only that
// file is resumed from and removed; a link or anything else under its name
// is not the program's.
bool isRelaunchStatePath(const std::string& path);
// Removes that file's name once it has served; a link is never followed.
void removeRelaunchState();
