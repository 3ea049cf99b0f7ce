// A tour's temporary configuration folder: locked while its run lives, and
// swept by a later run once the run that made it is gone (killed before it
// could remove its own), while nothing else under the folder is touched.
#include "tours/gui_tour_profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::TempDir;

// A folder as a run leaves it when the kernel ends it: the lock file stays,
// its lock goes with the process.
fs::path abandoned(const fs::path& root, const std::string& name) {
  const fs::path folder = root / name;
  fs::create_directories(folder / "states");
  std::ofstream(folder / GuiTour::kScratchLockName) << "12345\n";
  std::ofstream(folder / "states" / "slot0.state") << "state";
  return folder;
}

TEST(TourProfile, AKilledRunsFolderGoesAndALiveOneStays) {
  TempDir root;
  fs::path live;
  std::string error;
  const int lock = GuiTour::createScratchProfile(root.path(), live, error);
  ASSERT_GE(lock, 0) << error;
  EXPECT_EQ(live.parent_path(), root.path());
  EXPECT_EQ(live.filename().string().rfind("zudarodi-gui-tour-", 0), 0u) << live;
  EXPECT_TRUE(fs::is_regular_file(live / GuiTour::kScratchLockName));
  EXPECT_FALSE(fs::exists(live / (std::string(GuiTour::kScratchLockName) + ".new")));

  // A second run while the first lives: the first's folder stays.
  fs::path second;
  const int secondLock = GuiTour::createScratchProfile(root.path(), second, error);
  ASSERT_GE(secondLock, 0) << error;
  EXPECT_NE(second, live);
  EXPECT_TRUE(fs::exists(live));

  // The first run killed: its descriptor closed by the kernel, the folder
  // left behind. The next run's sweep removes it and nothing else.
  ::close(lock);
  const fs::path stale = abandoned(root.path(), "zudarodi-gui-tour-Ab3xY9");
  const fs::path unlocked = root.path() / "zudarodi-gui-tour-NoLock";  // another build's, or being made
  fs::create_directories(unlocked);
  std::vector<fs::path> keep = {unlocked};
  for (const char* name : {"zudarodi-gui-tour-Ab3xY", "zudarodi-gui-tour-Ab3xY90", "zudarodi-gui-tour-Ab3x.9",
                           "zudarodi-gui-tourAb3xY9", "other-Ab3xY9"})
    keep.push_back(abandoned(root.path(), name));
  // A link in the pattern's name to an abandoned folder is not followed.
  const fs::path target = abandoned(root.path(), "target");
  fs::create_directory_symlink(target, root.path() / "zudarodi-gui-tour-L1nked");
  keep.push_back(target / "states" / "slot0.state");
  keep.push_back(root.path() / "zudarodi-gui-tour-L1nked");

  EXPECT_EQ(GuiTour::removeStaleScratchProfiles(root.path()), 2);  // the killed run's and the stale one
  EXPECT_FALSE(fs::exists(live));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(second / GuiTour::kScratchLockName)) << "the second run still lives";
  for (const fs::path& path : keep) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;

  GuiTour::removeScratchProfile(second, secondLock);
  EXPECT_FALSE(fs::exists(second));
}

TEST(TourProfile, NoFolderWhereNoneCanBeMade) {
  TempDir root;
  fs::path folder;
  std::string error;
  EXPECT_EQ(GuiTour::createScratchProfile(root.path() / "missing", folder, error), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(folder.empty());
}

}  // namespace
