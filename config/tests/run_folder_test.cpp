#include "config/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <regex>
#include <vector>

#include "config/tests/temp_dir.h"

// Found by Google Test for failure messages.
void PrintTo(RunLock::State state, std::ostream* out) {
  static const char* const names[] = {"Taken", "Held", "Unreadable", "Missing", "Stale", "Failed"};
  *out << names[static_cast<int>(state)];
}

namespace fs = std::filesystem;
using config_test::TempDir;
using config_test::writeFile;

namespace {

// A folder as another program leaves it: its lock file, and a file beside
// it standing for an extracted disc.
void plantRunFolder(const fs::path& folder, bool withLockFile = true) {
  fs::create_directories(folder / "0123abcd");
  writeFile(folder / "0123abcd" / "disc.iso", "disc");
  if (withLockFile) writeFile(folder / "lock", "");
}

// Another running program's hold on its folder: a lock of its own on the
// lock file (flock locks belong to the open file, not the process).
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : fd(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd, 0) << file;
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { letGo(); }
  void letGo() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

 private:
  int fd;
};

TEST(RunFolder, TheNameIsTheProcessIdAndARandomPartTheSameForEveryClaim) {
  const std::string name = RunFolder::processFolderName();
  EXPECT_TRUE(std::regex_match(name, std::regex("run-" + std::to_string(::getpid()) + "-[0-9a-f]{8}")))
      << name;
  EXPECT_EQ(RunFolder::processFolderName(), name);
}

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RunFolder, AClaimSweepsWhatGoneProgramsLeftAndKeepsWhatRunningOnesHold) {
  TempDir dir;
  const fs::path shared = dir / "disc_cache";
  plantRunFolder(shared / "run-1-deadbeef");          // a program that is gone
  plantRunFolder(shared / "run-2-cafef00d", false);   // one cut short while making it
  plantRunFolder(shared / "run-3-0badc0de");          // one that runs
  writeFile(shared / "89abcdef" / "track.bin", "a");  // what a tool extracted into the cache
  writeFile(shared / "89abcdef.partial" / "track.bin", "");
  writeFile(shared / "run-photos" / "photo.png", "");  // not a name this program gives
  HeldLock running(shared / "run-3-0badc0de" / "lock");

  RunFolder first;
  std::string error;
  ASSERT_TRUE(first.claim(shared, &error)) << error;
  EXPECT_TRUE(first.othersRunning());
  EXPECT_EQ(first.path(), shared / RunFolder::processFolderName());
  EXPECT_TRUE(fs::is_regular_file(first.path() / "lock"));
  EXPECT_FALSE(fs::exists(shared / "run-1-deadbeef"));
  EXPECT_FALSE(fs::exists(shared / "run-2-cafef00d"));
  EXPECT_TRUE(fs::exists(shared / "run-3-0badc0de" / "0123abcd" / "disc.iso"));

  // That program ends without a word (a kill): its lock goes with it, and
  // the next claim (a second shell of this process shares the folder) sweeps
  // its folder. What no program of these made stays, alone or not.
  running.letGo();
  writeFile(first.path() / "0123abcd" / "disc.iso", "mine");
  RunFolder second;
  ASSERT_TRUE(second.claim(shared, &error)) << error;
  EXPECT_FALSE(second.othersRunning());
  EXPECT_EQ(second.path(), first.path());
  EXPECT_EQ(RunFolder::claimsHeld(), 2);
  const std::vector<fs::path> kept{"89abcdef", "89abcdef.partial", "run-photos"};
  std::vector<fs::path> expected = kept;
  expected.push_back(first.path().filename());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(shared), expected);
  EXPECT_TRUE(fs::exists(first.path() / "0123abcd" / "disc.iso"));

  // The folder stays while one claim of it does.
  second.release();
  EXPECT_TRUE(fs::exists(first.path() / "lock"));
  EXPECT_FALSE(second.claimed());
  const fs::path own = first.path();
  first.release();
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(RunFolder::claimsHeld(), 0);
  EXPECT_EQ(entries(shared), kept);
  EXPECT_EQ(config_test::readFile(shared / "89abcdef" / "track.bin"), "a");

  // Left empty, the shared folder goes too; another program's keeps it.
  for (const fs::path& name : kept) fs::remove_all(shared / name);
  ASSERT_TRUE(first.claim(shared, &error)) << error;
  first.release();
  EXPECT_FALSE(fs::exists(shared));
  plantRunFolder(shared / "run-3-0badc0de");
  HeldLock again(shared / "run-3-0badc0de" / "lock");
  ASSERT_TRUE(first.claim(shared, &error)) << error;
  EXPECT_TRUE(first.othersRunning());
  first.release();
  EXPECT_TRUE(fs::exists(shared / "run-3-0badc0de" / "0123abcd" / "disc.iso"));
}

// A cache moved to a bigger disk: the shared folder is a link to a folder of
// the user's. This program's folders in it are used and swept; the rest of
// the folder, the link itself and whatever a link in it points to stay.
TEST(RunFolder, ALinkedSharedFolderKeepsTheUsersFilesAndIsNeverFollowedFurther) {
  TempDir dir;
  const fs::path data = dir / "data", elsewhere = dir / "elsewhere", shared = dir / "config" / "disc_cache";
  writeFile(data / "keep.txt", "keep");
  writeFile(data / "folder" / "inner.txt", "inner");
  plantRunFolder(data / "run-1-deadbeef");
  writeFile(elsewhere / "precious.txt", "precious");
  fs::create_directory_symlink(elsewhere, data / "run-2-cafef00d");  // a link under this program's name
  fs::create_directories(shared.parent_path());
  fs::create_directory_symlink(data, shared);

  RunFolder folder;
  std::string error;
  ASSERT_TRUE(folder.claim(shared, &error)) << error;
  EXPECT_FALSE(folder.othersRunning());
  EXPECT_TRUE(fs::is_directory(data / RunFolder::processFolderName()));
  EXPECT_FALSE(fs::exists(data / "run-1-deadbeef"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "run-2-cafef00d")));
  writeFile(folder.path() / "0123abcd" / "disc.iso", "mine");
  folder.release();

  EXPECT_TRUE(fs::is_symlink(shared));
  EXPECT_EQ(fs::read_symlink(shared), data);
  EXPECT_EQ(entries(data), (std::vector<fs::path>{"folder", "keep.txt"}));
  EXPECT_EQ(config_test::readFile(data / "keep.txt"), "keep");
  EXPECT_EQ(config_test::readFile(data / "folder" / "inner.txt"), "inner");
  EXPECT_EQ(config_test::readFile(elsewhere / "precious.txt"), "precious");
}

// Only a regular lock file can be held by a running program: a folder whose
// lock is anything else, or a file of this user's it cannot open, was left by
// a program that is gone. So was a folder still under its staging name
// (".new") without a held lock: a crash cut it short.
TEST(RunFolder, LocksThatNoRunningProgramCanHoldAreStale) {
  TempDir dir;
  const fs::path shared = dir / "disc_cache";
  plantRunFolder(dir / "other-config" / "run-9-0badc0de");
  HeldLock heldElsewhere(dir / "other-config" / "run-9-0badc0de" / "lock");
  struct Case {
    const char* name;
    std::function<void(const fs::path& lock)> plant;
    bool swept;
  };
  const std::vector<Case> cases{
      {"run-1-00000001",
       [&](const fs::path& lock) {
         fs::create_symlink(dir / "other-config" / "run-9-0badc0de" / "lock", lock);
       },
       true},
      {"run-1-00000002", [](const fs::path& lock) { fs::create_symlink("/nonexistent/lock", lock); }, true},
      {"run-1-00000003", [](const fs::path& lock) { fs::create_directory(lock); }, true},
      {"run-1-00000004", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, true},
      {"run-1-00000005",
       [](const fs::path& lock) {
         writeFile(lock, "");
         fs::permissions(lock, fs::perms::none);
       },
       true},
      {"run-1-00000006.new", [](const fs::path& lock) { writeFile(lock, ""); }, true},
      {"run-1-00000007.new", [](const fs::path&) {}, true},
      {"run-1-00000008.new", [](const fs::path& lock) { fs::create_symlink("/nonexistent/lock", lock); },
       true},
      {"run-1-00000009.new", [](const fs::path& lock) { writeFile(lock, ""); }, false},
  };
  for (const Case& c : cases) {
    fs::create_directories(shared / c.name / "0123abcd");
    c.plant(shared / c.name / "lock");
  }
  // One still being made, its lock already taken.
  HeldLock making(shared / "run-1-00000009.new" / "lock");

  RunFolder folder;
  std::string error;
  ASSERT_TRUE(folder.claim(shared, &error)) << error;
  EXPECT_TRUE(folder.othersRunning());
  for (const Case& c : cases) {
    // Root opens any file: the unreadable lock is then an ordinary one.
    EXPECT_EQ(fs::exists(fs::symlink_status(shared / c.name)), !c.swept) << c.name;
  }
  EXPECT_TRUE(fs::exists(dir / "other-config" / "run-9-0badc0de" / "lock"));
}

// A program sweeping the shared folder while this one makes its folder:
// under its final name the folder never stands without its held lock (a
// sweep would take it for one cut short), and a sweep that removes it, or
// its lock, before it has that name only makes the claim start again. The
// seam sees two moments; a rename anywhere before the lock is held is caught
// by what the second one finds: the lock held under the staging name, and
// no folder yet under the final one.
TEST(RunFolder, AFolderBeingMadeIsNeverUnderItsNameWithoutItsLock) {
  TempDir dir;
  const fs::path shared = dir / "disc_cache";
  const fs::path own = shared / RunFolder::processFolderName();
  struct Case {
    const char* sweep;
    bool locked;  // the step at which the sweep strikes
    std::function<void(const fs::path& staging)> strike;
  };
  const Case cases[] = {
      {"nothing", false, [](const fs::path&) {}},
      {"the folder before its lock", false, [](const fs::path& staging) { fs::remove_all(staging); }},
      {"the folder after its lock", true, [](const fs::path& staging) { fs::remove_all(staging); }},
      {"its lock alone", true, [](const fs::path& staging) { fs::remove(staging / "lock"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sweep);
    int steps = 0;
    bool struck = false;
    RunFolder::whileMaking = [&](const fs::path& staging, bool locked) {
      ++steps;
      EXPECT_EQ(staging.parent_path(), shared);
      // What a sweep finds under the final name: nothing, or a held lock.
      if (fs::exists(fs::symlink_status(own))) {
        RunLock probe;
        EXPECT_EQ(probe.take(own / "lock", false), RunLock::State::Held) << "step " << steps;
      }
      if (locked) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(own))) << "named before its lock was held, step " << steps;
        RunLock probe;
        EXPECT_EQ(probe.take(staging / "lock", false), RunLock::State::Held) << "step " << steps;
      }
      if (!struck && locked == c.locked) {
        struck = true;
        c.strike(staging);
      }
    };
    RunFolder folder;
    std::string error;
    const bool claimed = folder.claim(shared, &error);
    RunFolder::whileMaking = nullptr;
    ASSERT_TRUE(claimed) << error;
    EXPECT_GE(steps, 2);
    RunLock probe;
    EXPECT_EQ(probe.take(own / "lock", false), RunLock::State::Held);
    EXPECT_EQ(entries(shared), std::vector<fs::path>{own.filename()});
    folder.release();
  }
}

// The lock of a piece of work: taken with `create`, whatever stands in its
// place that no program can hold is replaced (a link goes as a link); one a
// program holds is left as it is; removed as it is let go.
TEST(RunLock, TakingReplacesWhatNoProgramCanHoldAndLeavesAHeldOne) {
  TempDir dir;
  writeFile(dir / "target", "kept");
  writeFile(dir / "held.lock", "");
  HeldLock running(dir / "held.lock");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    RunLock::State withoutCreate;
    RunLock::State withCreate;
  };
  const std::vector<Case> cases{
      {"missing.lock", [](const fs::path&) {}, RunLock::State::Missing, RunLock::State::Taken},
      {"free.lock", [](const fs::path& p) { writeFile(p, ""); }, RunLock::State::Taken,
       RunLock::State::Taken},
      {"link.lock", [&](const fs::path& p) { fs::create_symlink(dir / "target", p); }, RunLock::State::Stale,
       RunLock::State::Taken},
      {"folder.lock", [](const fs::path& p) { writeFile(p / "inner", ""); }, RunLock::State::Stale,
       RunLock::State::Taken},
      {"fifo.lock", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, RunLock::State::Stale,
       RunLock::State::Taken},
      {"held.lock", [](const fs::path&) {}, RunLock::State::Held, RunLock::State::Held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    c.plant(file);
    RunLock lock;
    EXPECT_EQ(lock.take(file, false), c.withoutCreate);
    lock.release();
    EXPECT_EQ(lock.take(file, true), c.withCreate);
    if (c.withCreate != RunLock::State::Taken) continue;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_TRUE(lock.holds(file));
    RunLock second;
    EXPECT_EQ(second.take(file, true), RunLock::State::Held);
    lock.removeAndRelease();
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  }
  EXPECT_EQ(config_test::readFile(dir / "target"), "kept");
  EXPECT_TRUE(fs::exists(dir / "held.lock"));
  std::error_code error;
  RunLock lock;
  EXPECT_EQ(lock.take(dir / "no-folder" / "x.lock", true, &error), RunLock::State::Failed);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// A lock file of this user's that this user cannot open (its mode taken
// away) was made by no running program: this program makes its lock
// readable by its owner. Root opens any file, so the claim runs as an
// ordinary user: this one, or nobody when the tests run as root.
TEST(RunFolder, AnUnreadableLockOfTheUsersOwnIsStale) {
  TempDir dir;
  const fs::path shared = dir / "disc_cache";
  plantRunFolder(shared / "run-1-deadbeef");
  fs::permissions(shared / "run-1-deadbeef" / "lock", fs::perms::none);
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, group), 0) << entry.path();
  }
  ASSERT_EQ(::chown(dir.path().c_str(), user, group), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0))
      ::_exit(3);
    RunFolder folder;
    if (!folder.claim(shared)) ::_exit(4);
    const int result = folder.othersRunning() ? 5 : fs::exists(shared / "run-1-deadbeef") ? 6 : 0;
    folder.release();
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no ordinary user, 4: no claim, 5: taken for running, 6: kept";
  EXPECT_FALSE(fs::exists(shared / "run-1-deadbeef"));
}

TEST(RunFolder, AFolderThatCannotBeMadeIsRefusedAndNothingIsRemoved) {
  TempDir dir;
  writeFile(dir / "file", "x");
  RunFolder folder;
  std::string error;
  EXPECT_FALSE(folder.claim(dir / "file" / "disc_cache", &error));
  EXPECT_EQ(error.rfind("could not create " + (dir / "file" / "disc_cache").string() + ": ", 0), 0u) << error;
  EXPECT_FALSE(folder.claimed());
  EXPECT_FALSE(folder.othersRunning());
  EXPECT_EQ(RunFolder::claimsHeld(), 0);
}

}  // namespace
