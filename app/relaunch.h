#pragma once
// What main does after the desktop program ends: pass a failure on, or start
// the executable again with the argument list the program left; and the
// state file through which a relaunch resumes the running game.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// `result` is runDesktopApp's status. A non-zero result is returned as it is
// (no relaunch); an empty list gives 0; otherwise the list is started
// element by element without waiting, and a failure is reported on standard
// error and in a message box and gives 1.
int relaunchAfterRun(int result, const std::vector<std::string>& restart);

// The state a relaunch hands to the new process as "--state": a file of the
// program's own in the configuration folder, never one of the player's slot
// files, so writing it overwrites nothing the player keeps and the new
// process may remove it once loaded. Each restart makes a new one, created
// exclusively (never through a link) under a name with a random part,
// "relaunch-<pid>-<16 hex digits>.state": programs sharing a folder from
// separate PID namespaces have the same pids, so the pid alone would let two
// that restart together hand over one file. Each new process takes up only
// the one named on its own command line. Whatever already stands at a name
// drawn, or at its temporary's name (a file, a link, a folder, a FIFO),
// only makes it draw another. Returns the new, empty file; empty with
// `error` set without a configuration folder or when no file can be made
// there. `random` draws the random part (tests give their own).
std::filesystem::path createRelaunchStateFile(std::string* error,
                                              const std::function<uint64_t()>& random = {});
// Writes `bytes` to `path` as a regular file of the program's own, by the
// atomic writer's own-file rule: whatever stood at the name (a link to
// another file, a second name of one) is replaced and never written
// through. False with `error` set when it cannot; the name is then as it was.
bool writeRelaunchStateFile(const std::filesystem::path& path, std::string_view bytes, std::string* error);
// Whether `path` is a relaunch's file: it names one (made absolute and
// normalised, never resolved through links), a
// "relaunch-<digits>-<16 hex digits>.state" (or the earlier versions'
// "relaunch-<digits>.state") directly in the configuration folder, and a
// regular file stands there.
// Only such a file is resumed from and removed; a link or anything else
// under its name is not the program's.
bool isRelaunchStatePath(const std::string& path);
// Removes the relaunch file `path` names (as isRelaunchStatePath knows it)
// once it has served, as a name: nothing is followed, and nothing else,
// not even a link standing at such a name, is removed.
void removeRelaunchState(const std::string& path);
// A relaunch file no start took up (a refused load, a new process that
// never started) would stay for good under its one-off name: those written
// more than `age` ago, or stamped that far ahead of now, go, with the
// temporaries of writes cut short. Links and other kinds of file are left.
void removeStaleRelaunchStates(std::chrono::seconds age);
// How long a relaunch file waits for its new process: that process takes it
// up within seconds of its start.
inline constexpr std::chrono::hours kStaleRelaunchStateAge{24};
