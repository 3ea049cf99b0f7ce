#include "config/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderPrefix = "run-";
constexpr const char* kLockFileName = "lock";
// A folder being made, before it is locked and renamed to its own name.
constexpr const char* kStagingSuffix = ".new";

// This process's locks, by folder: a second claim of the same folder (two
// shells in one process, as the tests run them) shares the first one's lock,
// since a second flock of the file from this process would find it taken.
struct Held {
  int fd = -1;
  int claims = 0;
};

std::mutex& heldMutex() {
  static std::mutex m;
  return m;
}

std::map<fs::path, Held>& heldFolders() {
  static std::map<fs::path, Held> folders;
  return folders;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The shared folder's own lock keeps two programs from claiming and sweeping
// at the same time: another program's folder is then either complete and
// locked, or not there yet. A program stopped while it holds this lock must
// not hold up the others: after two seconds they go on without it, and then
// remove nothing.
int lockSharedFolder(const fs::path& shared) {
  const int fd = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  return -1;
}

// Whether `name` is a folder this program makes: "run-", a process id, "-"
// and eight hexadecimal digits, then `suffix`. Anything else in the shared
// folder (a linked one is the user's own folder) is left alone.
bool isRunFolderName(const std::string& name, const std::string& suffix = "") {
  const size_t prefix = std::strlen(kFolderPrefix);
  if (name.size() <= prefix + suffix.size() || name.compare(0, prefix, kFolderPrefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string middle = name.substr(prefix, name.size() - prefix - suffix.size());
  const size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || middle.size() - dash - 1 != 8) return false;
  return middle.find_first_not_of("0123456789") == dash &&
         middle.find_first_not_of("0123456789abcdef", dash + 1) == std::string::npos;
}

enum class Owner { Gone, Runs, NoLockFile };

// Whether the program that made `folder` still runs: it holds the lock of
// the folder's lock file. Only a regular file this program made can be held:
// a link, a device or a file its user cannot open (this program makes its
// lock readable by its owner) is no running program's. A lock file of
// another user that cannot be opened counts as running, so that nothing is
// removed on a guess.
Owner folderOwner(const fs::path& folder) {
  const fs::path lock = folder / kLockFileName;
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int openError = errno;
    struct stat st {};
    if (::lstat(lock.c_str(), &st) != 0) return errno == ENOENT ? Owner::NoLockFile : Owner::Runs;
    if (!S_ISREG(st.st_mode)) return Owner::Gone;
    return openError == EACCES && st.st_uid == ::geteuid() ? Owner::Gone : Owner::Runs;
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool runs = regular && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return runs ? Owner::Runs : Owner::Gone;
}

// Makes `own` with its lock file in it and locked, returning the lock's
// descriptor, or -1 with `ec` set. The folder is made and locked under a
// name of its own first and renamed into place: a program sweeping
// meanwhile, even one that does not wait for the shared folder's lock, never
// sees it under its final name without a held lock.
int makeLockedFolder(const fs::path& own, std::error_code& ec) {
  fs::path staging = own;
  staging += kStagingSuffix;
  fs::remove_all(staging, ec);  // this process's own, left by a failed attempt
  if (!fs::create_directory(staging, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
  if (ec) return -1;
  const int fd =
      ::open((staging / kLockFileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::rename(staging.c_str(), own.c_str()) == 0)
    return fd;
  ec = std::error_code(errno, std::generic_category());
  if (fd >= 0) ::close(fd);
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  return -1;
}

}  // namespace

const std::string& RunFolder::processFolderName() {
  static const std::string name = [] {
    std::random_device random;
    char text[64];
    std::snprintf(text, sizeof text, "%s%ld-%08x", kFolderPrefix, long(::getpid()), unsigned(random()));
    return std::string(text);
  }();
  return name;
}

int RunFolder::claimsHeld() {
  std::lock_guard lock(heldMutex());
  int claims = 0;
  for (const auto& [path, held] : heldFolders()) claims += held.claims;
  return claims;
}

RunFolder::~RunFolder() {
  release();
}

bool RunFolder::claim(const fs::path& shared, std::string* error) {
  release();
  const fs::path own = shared / processFolderName();
  int sharedLock = -1;
  {
    std::lock_guard lock(heldMutex());
    Held& held = heldFolders()[own];
    // A further claim of the folder this process holds still sweeps.
    if (held.claims > 0) sharedLock = lockSharedFolder(shared);
    // A program that ends removes the shared folder when it leaves it empty:
    // a folder made in it meanwhile finds it gone, and is made again.
    for (int attempt = 0; held.claims == 0; ++attempt) {
      std::error_code ec;
      fs::create_directories(shared, ec);
      if (ec) {
        heldFolders().erase(own);
        setError(error, "could not create " + shared.string() + ": " + ec.message());
        return false;
      }
      sharedLock = lockSharedFolder(shared);
      const int fd = makeLockedFolder(own, ec);
      if (fd >= 0) {
        held.fd = fd;
        break;
      }
      if (sharedLock >= 0) ::close(sharedLock);
      sharedLock = -1;
      if (ec == std::errc::no_such_file_or_directory && attempt < 4) continue;
      heldFolders().erase(own);
      setError(error, "could not lock " + (own / kLockFileName).string() + ": " + ec.message());
      return false;
    }
    ++held.claims;
  }
  folder = own;
  sharedFolder = shared;
  others = false;

  // The listing first, the removals after: a folder is not changed under its
  // own iteration. Only this program's folders are looked at, and never
  // through a link: a link under such a name is removed as a link.
  std::vector<fs::path> stale;
  std::error_code ec;
  for (fs::directory_iterator it(shared, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    const bool runFolder = isRunFolderName(name), staging = isRunFolderName(name, kStagingSuffix);
    if (name == own.filename() || (!runFolder && !staging)) continue;
    std::error_code typeError;
    const fs::file_status status = fs::symlink_status(entry, typeError);
    if (typeError) continue;
    if (fs::is_symlink(status)) {
      stale.push_back(entry);
      continue;
    }
    if (!fs::is_directory(status)) continue;
    switch (folderOwner(entry)) {
      case Owner::Runs: others = true; break;
      case Owner::NoLockFile:
        // A folder still being made gets its lock before its final name; one
        // without a lock under its final name was cut short.
        if (runFolder) stale.push_back(entry);
        break;
      case Owner::Gone: stale.push_back(entry); break;
    }
  }
  if (sharedLock >= 0) {
    for (const fs::path& entry : stale) {
      std::error_code ignored;
      fs::remove_all(entry, ignored);
    }
  }
  if (sharedLock >= 0) ::close(sharedLock);
  return true;
}

void RunFolder::release() {
  if (folder.empty()) return;
  {
    std::lock_guard lock(heldMutex());
    const auto it = heldFolders().find(folder);
    if (it != heldFolders().end() && --it->second.claims <= 0) {
      // Removed while still locked: a program starting meanwhile sees it as
      // running, or not at all.
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      ::close(it->second.fd);
      heldFolders().erase(it);
      // The shared folder goes too when nothing else is left in it.
      ::rmdir(sharedFolder.c_str());
    }
  }
  folder.clear();
  sharedFolder.clear();
  others = false;
}
