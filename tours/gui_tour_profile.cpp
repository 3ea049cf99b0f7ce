// A tour's temporary configuration folder and the sweep of those whose run
// was killed before it could remove its own.
#include "tours/gui_tour_profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace GuiTour {
namespace {

namespace fs = std::filesystem;

constexpr const char kPrefix[] = "zudarodi-gui-tour-";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kSuffixLength = 6;  // mkdtemp's XXXXXX

bool isScratchName(const std::string& name) {
  if (name.size() != kPrefixLength + kSuffixLength || name.compare(0, kPrefixLength, kPrefix) != 0)
    return false;
  for (size_t i = kPrefixLength; i < name.size(); ++i) {
    const char ch = name[i];
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return false;
  }
  return true;
}

// The folder's lock, taken when no process holds it: the descriptor, or -1
// when the folder is in use, is not this user's own, or has no lock file.
int takeAbandonedLock(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return -1;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  const int fd = ::openat(dir, kScratchLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int removeStaleScratchProfiles(const fs::path& root) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isScratchName(it->path().filename().string())) continue;
    const int lock = takeAbandonedLock(it->path());
    if (lock < 0) continue;
    // Held while the folder goes, so that no other sweep takes it meanwhile.
    std::error_code removeError;
    fs::remove_all(it->path(), removeError);
    if (!removeError) ++removed;
    ::close(lock);
  }
  return removed;
}

int createScratchProfile(const fs::path& root, fs::path& folder, std::string& error) {
  removeStaleScratchProfiles(root);
  std::string pattern = (root / (std::string(kPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    error = std::strerror(errno);
    return -1;
  }
  folder = pattern;
  // The lock is taken under another name and then renamed into place: a
  // sweep only ever sees a lock file that is already held.
  const fs::path taking = folder / (std::string(kScratchLockName) + ".new");
  const int fd = ::open(taking.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (ok) {
    // The owner's process id, for a person looking at the folder.
    char pid[24];
    const int n = std::snprintf(pid, sizeof pid, "%ld\n", long(::getpid()));
    ok = ::write(fd, pid, size_t(n)) == n &&
         ::rename(taking.c_str(), (folder / kScratchLockName).c_str()) == 0;
  }
  if (!ok) {
    error = std::strerror(errno);
    removeScratchProfile(folder, fd);
    folder.clear();
    return -1;
  }
  return fd;
}

void removeScratchProfile(const fs::path& folder, int lockFd) {
  if (!folder.empty()) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  if (lockFd >= 0) ::close(lockFd);
}

}  // namespace GuiTour
