#pragma once
// Programs that share one configuration folder each keep a folder of their
// own inside a shared one (the disc-archive cache), locked (flock on a file
// in it) for as long as the program runs. A folder whose lock nobody holds
// was left by a program that is gone; one whose lock is held belongs to a
// program that runs, and is left alone.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

// The lock a running program holds on a file while it works in a folder that
// other programs sweep (its run folder, an extraction in progress): flock on
// the file, for as long as the work lasts. Only a regular file can be held: a
// link, a folder, a device or a file of this user's that it cannot open (a
// holder makes its lock readable by its owner) is no running program's. A
// file of another user's that cannot be opened counts as held, so that
// nothing is removed on a guess.
class RunLock {
 public:
  enum class State {
    Taken,       // this object holds it now
    Held,        // a running program holds it
    Unreadable,  // another user's file this one cannot open: taken for held
    Missing,     // no lock file (only without `create`)
    Stale,       // something no running program can hold (only without `create`)
    Failed,      // it could not be opened or made: `error` says why
  };

  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Tries once, without waiting. With `create` a missing lock file is made,
  // and a stale thing in its place is removed and the file made anew.
  State take(const std::filesystem::path& file, bool create, std::error_code* error = nullptr);
  bool taken() const { return fd >= 0; }
  // Whether `file` is the very file this lock holds (a folder moved with its
  // lock in it still holds it; one whose lock was removed does not).
  bool holds(const std::filesystem::path& file) const;
  // Removes the file while still holding it (a program that waits for it
  // then finds it gone, never a lock on a file nobody sees), then lets go.
  void removeAndRelease();
  void release();

 private:
  int fd = -1;
  std::filesystem::path path;
};

class RunFolder {
 public:
  RunFolder() = default;
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // Makes `shared` and this process's folder in it, and locks that folder.
  // The folders of programs that are gone are removed; nothing else in
  // `shared` is (it may be a link to a folder of the user's, or hold what a
  // tool extracted there), and nothing is removed through a link. False, with
  // `error` set, when the folder cannot be made or locked: then nothing in
  // `shared` was removed.
  bool claim(const std::filesystem::path& shared, std::string* error = nullptr);
  // Removes the folder with everything in it once the last claim of it in
  // this process lets go, then its lock, then the shared folder when that is
  // left empty. Claims nothing afterwards.
  void release();

  bool claimed() const { return !folder.empty(); }
  // Another running program held a folder in `shared` when this one claimed.
  bool othersRunning() const { return others; }
  const std::filesystem::path& path() const { return folder; }

  // This process's folder name, the same for every claim: "run-", the
  // process id, "-" and eight random hexadecimal digits (a process id alone
  // may come back after a reboot, or from another machine sharing the folder).
  static const std::string& processFolderName();
  // Claims this process holds, in any shared folder.
  static int claimsHeld();

  // Test seam: called while this process makes its folder under its staging
  // name, once made (`locked` false) and once its lock is taken.
  static std::function<void(const std::filesystem::path& staging, bool locked)> whileMaking;

 private:
  std::filesystem::path folder;
  std::filesystem::path sharedFolder;
  bool others = false;
};
