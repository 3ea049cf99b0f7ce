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
  RunLock lock;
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

// Whether the program that made `folder` still runs: it holds its folder's
// lock. Anything that keeps the question open counts as running.
Owner folderOwner(const fs::path& folder) {
  RunLock lock;
  switch (lock.take(folder / kLockFileName, false)) {
    case RunLock::State::Taken:
    case RunLock::State::Stale: return Owner::Gone;
    case RunLock::State::Missing: return Owner::NoLockFile;
    default: return Owner::Runs;
  }
}

// Makes `own` with its lock file in it, held by `lock`, or sets `ec`. The
// folder is made and locked under its staging name first and renamed into
// place: a program sweeping meanwhile, even one that does not wait for the
// shared folder's lock, never sees it under its final name without a held
// lock. A sweeper may remove it while it has no lock yet, or take part of it
// as it goes: then `ec` is "no such file", and the claim makes it again.
bool makeLockedFolder(const fs::path& own, RunLock& lock, std::error_code& ec) {
  fs::path staging = own;
  staging += kStagingSuffix;
  fs::remove_all(staging, ec);  // this process's own, left by a failed attempt
  if (!fs::create_directory(staging, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
  if (ec) return false;
  if (RunFolder::whileMaking) RunFolder::whileMaking(staging, false);
  bool renamed = false;
  if (lock.take(staging / kLockFileName, true, &ec) == RunLock::State::Taken) {
    if (RunFolder::whileMaking) RunFolder::whileMaking(staging, true);
    renamed = ::rename(staging.c_str(), own.c_str()) == 0;
    if (!renamed) ec = std::error_code(errno, std::generic_category());
    if (renamed && lock.holds(own / kLockFileName)) return true;
  }
  if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  lock.release();
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  if (renamed) fs::remove_all(own, ignored);
  return false;
}

}  // namespace

std::function<void(const fs::path&, bool)> RunFolder::whileMaking;

RunLock::~RunLock() {
  release();
}

RunLock::State RunLock::take(const fs::path& file, bool create, std::error_code* error) {
  release();
  auto fail = [error](int code) {
    if (error) *error = std::error_code(code, std::generic_category());
    return State::Failed;
  };
  // A holder that lets go removes its file first: a lock taken on a file no
  // longer under that name holds nothing, and the next attempt finds what
  // is there now.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int opened =
        ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0644);
    const int openError = errno;
    struct stat st {};
    if (opened < 0 ? ::lstat(file.c_str(), &st) != 0 : ::fstat(opened, &st) != 0) {
      const int statError = errno;
      if (opened >= 0) ::close(opened);
      if (statError != ENOENT) return fail(statError);
      if (openError == ENOENT) return create ? fail(ENOENT) : State::Missing;
      if (create && openError != ELOOP && openError != EISDIR) return fail(openError);
      continue;  // what stood there has gone since
    }
    const bool stale =
        !S_ISREG(st.st_mode) || (opened < 0 && openError == EACCES && st.st_uid == ::geteuid());
    if (opened < 0 && !stale) return openError == EACCES ? State::Unreadable : fail(openError);
    if (stale) {
      if (opened >= 0) ::close(opened);
      if (!create) return State::Stale;
      // A link goes as a link, never what it points at.
      std::error_code ec;
      fs::remove_all(file, ec);
      if (ec) return fail(ec.value());
      continue;
    }
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
      ::close(opened);
      return State::Held;
    }
    fd = opened;
    path = file;
    if (holds(file)) return State::Taken;
    release();
  }
  // Made and removed under every attempt: somebody works on it.
  return State::Held;
}

bool RunLock::holds(const fs::path& file) const {
  struct stat mine {};
  struct stat there {};
  return fd >= 0 && ::fstat(fd, &mine) == 0 && ::lstat(file.c_str(), &there) == 0 &&
         mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

void RunLock::removeAndRelease() {
  if (fd >= 0 && holds(path)) ::unlink(path.c_str());
  release();
}

void RunLock::release() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  path.clear();
}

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
      if (makeLockedFolder(own, held.lock, ec)) break;
      if (sharedLock >= 0) ::close(sharedLock);
      sharedLock = -1;
      if (ec == std::errc::no_such_file_or_directory && attempt < 8) continue;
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
    // A folder without a lock was cut short, under either name: one still
    // being made that is removed before its lock is taken is made again
    // (makeLockedFolder), and under its final name it is never without one.
    if (folderOwner(entry) == Owner::Runs)
      others = true;
    else
      stale.push_back(entry);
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
      it->second.lock.release();
      heldFolders().erase(it);
      // The shared folder goes too when nothing else is left in it.
      ::rmdir(sharedFolder.c_str());
    }
  }
  folder.clear();
  sharedFolder.clear();
  others = false;
}
