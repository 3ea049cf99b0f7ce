#include "config/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <regex>

#include "config/tests/temp_dir.h"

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

TEST(RunFolder, AClaimSweepsWhatGoneProgramsLeftAndKeepsWhatRunningOnesHold) {
  TempDir dir;
  const fs::path shared = dir / "disc_cache";
  plantRunFolder(shared / "run-1-deadbeef");                 // a program that is gone
  plantRunFolder(shared / "run-2-cafef00d", false);          // one cut short while making it
  plantRunFolder(shared / "run-3-0badc0de");                 // one that runs
  writeFile(shared / "89abcdef" / "track.bin", "old");       // an extraction of an earlier layout
  writeFile(shared / "89abcdef.partial" / "track.bin", "");  // and a staging folder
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
  // While another program runs nothing else is taken for stale.
  EXPECT_TRUE(fs::exists(shared / "89abcdef" / "track.bin"));
  EXPECT_TRUE(fs::exists(shared / "89abcdef.partial"));

  // That program ends without a word (a kill): its lock goes with it, and
  // the next claim (a second shell of this process shares the folder) sweeps
  // its folder and the rest.
  running.letGo();
  writeFile(first.path() / "0123abcd" / "disc.iso", "mine");
  RunFolder second;
  ASSERT_TRUE(second.claim(shared, &error)) << error;
  EXPECT_FALSE(second.othersRunning());
  EXPECT_EQ(second.path(), first.path());
  EXPECT_EQ(RunFolder::claimsHeld(), 2);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(shared)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{first.path()});
  EXPECT_TRUE(fs::exists(first.path() / "0123abcd" / "disc.iso"));

  // The folder stays while one claim of it does.
  second.release();
  EXPECT_TRUE(fs::exists(first.path() / "lock"));
  EXPECT_FALSE(second.claimed());
  const fs::path own = first.path();
  first.release();
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(RunFolder::claimsHeld(), 0);
  // Left empty, the shared folder goes too; another program's keeps it.
  EXPECT_FALSE(fs::exists(shared));
  plantRunFolder(shared / "run-3-0badc0de");
  HeldLock again(shared / "run-3-0badc0de" / "lock");
  ASSERT_TRUE(first.claim(shared, &error)) << error;
  EXPECT_TRUE(first.othersRunning());
  first.release();
  EXPECT_TRUE(fs::exists(shared / "run-3-0badc0de" / "0123abcd" / "disc.iso"));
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
