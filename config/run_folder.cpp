#include "config/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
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

// Whether the program that made `folder` still runs: it holds the lock of
// the folder's lock file. A folder without that file was cut short while it
// was made; what cannot be checked counts as running, so that nothing is
// removed on a guess.
bool ownerRuns(const fs::path& folder) {
  const int fd = ::open((folder / kLockFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT;
  const bool runs = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return runs;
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
      int fd = -1;
      fs::create_directory(own, ec);
      if (!ec) fd = ::open((own / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        held.fd = fd;
        break;
      }
      const std::string why = ec ? ec.message() : std::generic_category().message(errno);
      if (fd >= 0) ::close(fd);
      if (sharedLock >= 0) ::close(sharedLock);
      sharedLock = -1;
      if (ec == std::errc::no_such_file_or_directory && attempt < 4) continue;
      heldFolders().erase(own);
      std::error_code ignored;
      fs::remove_all(own, ignored);
      setError(error, "could not lock " + (own / kLockFileName).string() + ": " + why);
      return false;
    }
    ++held.claims;
  }
  folder = own;
  sharedFolder = shared;
  others = false;

  // The listing first, the removals after: a folder is not changed under its
  // own iteration.
  std::vector<fs::path> runFolders, rest;
  std::error_code ec;
  for (fs::directory_iterator it(shared, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    if (entry.filename() == own.filename()) continue;
    std::error_code typeError;
    const bool runFolder = entry.filename().string().rfind(kFolderPrefix, 0) == 0 &&
                           fs::is_directory(fs::symlink_status(entry, typeError));
    (runFolder ? runFolders : rest).push_back(entry);
  }
  for (const fs::path& entry : runFolders) {
    if (ownerRuns(entry)) {
      others = true;
    } else if (sharedLock >= 0) {
      std::error_code ignored;
      fs::remove_all(entry, ignored);
    }
  }
  if (sharedLock >= 0 && !others) {
    for (const fs::path& entry : rest) {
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
