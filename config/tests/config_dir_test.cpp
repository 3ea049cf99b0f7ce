/*
 * Tests how the configuration folder is chosen and created, and how the storage folders are
 * derived from it. The fixture moves the process into a temporary folder and points HOME at an
 * entry there that does not exist yet, so a test that wants a usable home creates it first.
 * Working folder, HOME and configDirOverride belong to the whole process, so these tests cannot
 * run in parallel threads.
 */
#include "config/config_dir.h"

#include <unistd.h>

#include "config/storage_paths.h"
#include "config/tests/temp_dir.h"

namespace fs = std::filesystem;
using config_test::TempDir;
using config_test::writeFile;

namespace {

// Runs each test from a fresh working folder with HOME pointing into it and
// no override, and puts the process back afterwards.
class ConfigDirTest : public testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    // Copied into a string because the later setenv may invalidate the pointer from getenv. An
    // unset HOME leaves oldHome_ without a value, which differs from an empty HOME.
    if (const char* home = std::getenv("HOME")) oldHome_ = home;
    fs::current_path(dir_.path());
    setenv("HOME", (dir_ / "home").c_str(), 1);
    configDirOverride.clear();
  }
  void TearDown() override {
    configDirOverride.clear();
    if (oldHome_)
      setenv("HOME", oldHome_->c_str(), 1);
    else
      unsetenv("HOME");
    // Members are destroyed after TearDown, so the process has left the temporary folder before
    // dir_ goes.
    fs::current_path(oldCwd_);
  }

  TempDir dir_;
  fs::path oldCwd_;
  std::optional<std::string> oldHome_;
};

TEST_F(ConfigDirTest, HomeDefaultIsCreatedOnlyInAnExistingHome) {
  // HOME names a folder that does not exist: neither it nor the
  // configuration folder is invented.
  EXPECT_EQ(getConfigDir(), fs::path());
  EXPECT_FALSE(fs::exists(dir_ / "home"));

  fs::create_directory(dir_ / "home");
  // The same call now gives another answer, so an earlier empty result must not be cached.
  EXPECT_EQ(getConfigDir(), dir_ / "home" / ".zudarodi");
  EXPECT_TRUE(fs::is_directory(dir_ / "home" / ".zudarodi"));
}

TEST_F(ConfigDirTest, UnusableHomeMeansNoFoldersAtAll) {
  const struct {
    const char* home;  // nullptr: unset
  } cases[] = {{nullptr}, {""}, {"relative/home"}, {"/nonexistent/home"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(unset)");
    if (c.home)
      setenv("HOME", c.home, 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(getConfigDir(), fs::path());
    // An empty root must give empty paths: joining "" with "saves" would yield the relative path
    // "saves" in the working folder.
    const StoragePaths::Resolved r = StoragePaths::resolve({});
    EXPECT_TRUE(r.root.empty() && r.saves.empty() && r.sram.empty() && r.movies.empty() && r.cheats.empty() &&
                r.patches.empty());
    std::string error;
    EXPECT_FALSE(StoragePaths::ensureDirectoryForUse(r.saves, &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));  // not even "./.zudarodi"
  EXPECT_FALSE(fs::exists("/nonexistent"));
}

TEST_F(ConfigDirTest, OverrideIsCreatedWithParentsOrReturnedAnyway) {
  configDirOverride = "nested/deeper/cfg";
  EXPECT_EQ(getConfigDir(), fs::path("nested/deeper/cfg"));
  EXPECT_TRUE(fs::is_directory(dir_ / "nested" / "deeper" / "cfg"));

  writeFile(dir_ / "plain-file", "x");
  // A regular file stands where the parent folder should be, so creation fails, yet the override
  // is returned; an unusable HOME gives an empty path instead.
  configDirOverride = "plain-file/cfg";
  EXPECT_EQ(getConfigDir(), fs::path("plain-file/cfg"));
}

TEST_F(ConfigDirTest, ResolveDerivesDefaultsFromTheRootOnly) {
  fs::create_directory(dir_ / "home");
  StoragePaths::Settings settings;
  settings.root = "R";
  StoragePaths::Resolved r = StoragePaths::resolve(settings);
  EXPECT_EQ(r.root, fs::path("R"));
  EXPECT_EQ(r.saves, fs::path("R/saves"));
  EXPECT_EQ(r.sram, fs::path("R/sram"));
  EXPECT_EQ(r.movies, fs::path("R/movies"));
  EXPECT_EQ(r.cheats, fs::path("R/cheats"));
  EXPECT_EQ(r.patches, fs::path("R/patches"));
  EXPECT_FALSE(fs::exists(dir_ / "R"));  // nothing is created

  // Without a root setting the root falls back to the configuration folder, while movies and
  // cheats replace just their own defaults.
  settings = {};
  settings.movies = "M";
  settings.cheats = "~/cheats";  // used literally
  r = StoragePaths::resolve(settings);
  const fs::path config = dir_ / "home" / ".zudarodi";
  EXPECT_EQ(r.root, config);
  EXPECT_EQ(r.saves, config / "saves");
  EXPECT_EQ(r.movies, fs::path("M"));
  EXPECT_EQ(r.cheats, fs::path("~/cheats"));
  EXPECT_EQ(r.patches, config / "patches");
}

TEST_F(ConfigDirTest, EnsureDirectoryForUseCreatesOrWordsTheFailure) {
  // The marker text shows that success leaves the message alone, also when the folder already
  // exists.
  std::string error = "untouched";
  EXPECT_TRUE(StoragePaths::ensureDirectoryForUse(dir_ / "a" / "b", &error));
  EXPECT_TRUE(StoragePaths::ensureDirectoryForUse(dir_ / "a" / "b", &error));
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
  EXPECT_EQ(error, "untouched");

  writeFile(dir_ / "file", "x");
  EXPECT_FALSE(StoragePaths::ensureDirectoryForUse(dir_ / "file" / "sub", &error));
  EXPECT_TRUE(error.starts_with("Failed to create " + (dir_ / "file" / "sub").string() + ": ")) << error;
  EXPECT_FALSE(StoragePaths::ensureDirectoryForUse(dir_ / "file" / "sub", nullptr));
}

}  // namespace
