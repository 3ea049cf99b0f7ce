#pragma once
// The temporary configuration folder a screenshot or keyboard tour works in
// when it is given none: "zudarodi-gui-tour-XXXXXX" in the system's
// temporary folder. The run holds an flock on a file inside it for as long
// as it lives, so that a later run can tell a folder whose run was killed
// (the kernel dropped the lock) from one still in use, and remove only the
// former.
#include <filesystem>
#include <string>

namespace GuiTour {

// The lock file inside a tour's folder.
inline constexpr const char* kScratchLockName = "gui-tour.lock";

// Removes the tour folders under `root` that this user owns and whose lock
// no process holds: only directories named exactly "zudarodi-gui-tour-"
// and six letters or digits (the mkdtemp pattern), never a link, never a
// folder without a lock file (a run that is still making it, or one of
// another build). Answers how many were removed.
int removeStaleScratchProfiles(const std::filesystem::path& root);

// Removes stale folders, then makes a new one under `root` and takes its
// lock. Answers the lock's descriptor (to keep open while the folder is in
// use) and the folder, or -1 with `error` set and nothing left behind.
int createScratchProfile(const std::filesystem::path& root, std::filesystem::path& folder,
                         std::string& error);

// Removes the folder, then closes the lock's descriptor (either may be
// empty or -1).
void removeScratchProfile(const std::filesystem::path& folder, int lockFd);

}  // namespace GuiTour
