#pragma once
// Programs that share one configuration folder each keep a folder of their
// own inside a shared one (the disc-archive cache), locked (flock on a file
// in it) for as long as the program runs. A folder whose lock nobody holds
// was left by a program that is gone; one whose lock is held belongs to a
// program that runs, and is left alone.
#include <filesystem>
#include <string>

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

 private:
  std::filesystem::path folder;
  std::filesystem::path sharedFolder;
  bool others = false;
};
