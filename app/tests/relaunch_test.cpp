#include "app/relaunch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config_dir.h"
#include "tests/support/temp_dir.h"

namespace {

using zudarodi::test::TempDir;

std::string readWhenWritten(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("END") != std::string::npos) return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// A program that writes each argument it received in brackets, then END.
std::vector<std::string> argumentWriter(const std::filesystem::path& out, std::vector<std::string> args) {
  std::vector<std::string> list = {"/bin/sh", "-c",
                                   "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.tmp\"; "
                                   "echo END >> \"$0.tmp\"; mv \"$0.tmp\" \"$0\"",
                                   out.string()};
  list.insert(list.end(), args.begin(), args.end());
  return list;
}

TEST(Relaunch, ArgumentsReachTheNewProcessOneByOne) {
  TempDir dir;
  EXPECT_EQ(relaunchAfterRun(0, argumentWriter(dir / "args", {"with space", "", "--scale", "4"})), 0);
  EXPECT_EQ(readWhenWritten(dir / "args", std::chrono::seconds(10)), "[with space][][--scale][4]END\n");
}

TEST(Relaunch, AFailedRunStartsNothingAndAnEmptyListEndsQuietly) {
  TempDir dir;
  EXPECT_EQ(relaunchAfterRun(1, argumentWriter(dir / "args", {"x"})), 1);
  EXPECT_EQ(relaunchAfterRun(3, {}), 3);
  EXPECT_EQ(relaunchAfterRun(0, {}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(dir / "args"));
}

TEST(Relaunch, AProgramThatCannotRunIsReportedWithStatusOne) {
  TempDir dir;
  // The message box must fail at once instead of waiting for a click: the
  // dummy video driver and no display to fall back on.
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");
  setenv("SDL_VIDEO_DRIVER", "dummy", 1);
  testing::internal::CaptureStderr();
  const int status = relaunchAfterRun(0, {(dir / "missing-program").string(), "--x"});
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("SDL_VIDEO_DRIVER");
  if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.rfind("Failed to restart ZudaroDI: ", 0), 0u) << err;
}

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The relaunch file in a configuration folder of the test's own.
struct RelaunchFolder {
  TempDir dir;
  RelaunchFolder() {
    fs::create_directories(dir / "cfg");
    configDirOverride = (dir / "cfg").string();
  }
  ~RelaunchFolder() { configDirOverride.clear(); }
  fs::path state() const { return relaunchStatePath(); }
};

// Whatever stands at the file's name, or at its temporary's, is replaced as
// a name: the files that links or second names lead to keep their bytes.
TEST(Relaunch, TheStateFileReplacesWhatStandsAtItsNameAndWritesThroughNothing) {
  RelaunchFolder f;
  const fs::path state = f.state();
  ASSERT_EQ(state, f.dir / "cfg" / "relaunch.state");
  const fs::path outside = f.dir / "outside.txt", slot = f.dir / "saves" / "game.ss3";
  fs::create_directories(slot.parent_path());
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"nothing", [] {}},
      {"a regular file", [&] { writeText(state, "old"); }},
      {"a link to a file outside", [&] { fs::create_symlink(outside, state); }},
      {"a link to a slot", [&] { fs::create_symlink(slot, state); }},
      {"a second name of a slot", [&] { fs::create_hard_link(slot, state); }},
      {"a dangling link", [&] { fs::create_symlink(f.dir / "nowhere", state); }},
      {"a link at the temporary", [&] { fs::create_symlink(outside, state.string() + ".tmp"); }},
      {"a file at the temporary", [&] { fs::create_hard_link(slot, state.string() + ".tmp"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(outside, "the player's own file");
    writeText(slot, "slot three");
    c.plant();
    std::string error;
    ASSERT_TRUE(writeRelaunchStateFile(state, "STATE", &error)) << error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state)));
    EXPECT_EQ(fs::hard_link_count(state), 1u);
    EXPECT_EQ(readAll(state), "STATE");
    EXPECT_FALSE(fs::exists(fs::symlink_status(state.string() + ".tmp")));
    EXPECT_EQ(readAll(outside), "the player's own file");
    EXPECT_EQ(readAll(slot), "slot three");
    EXPECT_FALSE(fs::exists(f.dir / "nowhere"));
    fs::remove(state);
  }
  // A folder at the name is refused, and stays as it was.
  fs::create_directories(state / "inner");
  std::string error;
  EXPECT_FALSE(writeRelaunchStateFile(state, "STATE", &error));
  EXPECT_EQ(error.rfind("could not rename " + state.string() + ".tmp to " + state.string() + ": ", 0), 0u)
      << error;
  EXPECT_TRUE(fs::is_directory(state / "inner"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(state.string() + ".tmp")));
}

// The file is known by its name, and only a regular file there is the
// program's own (a link there is not); a slot is never taken for it,
// whatever links join the two, and its removal takes that one name.
TEST(Relaunch, TheStateFileIsKnownByItsNameAndRemovedAsAName) {
  RelaunchFolder f;
  const fs::path state = f.state(), slot = f.dir / "game.ss3", folderLink = f.dir / "linked-cfg";
  writeText(slot, "slot three");
  fs::create_directory_symlink(f.dir / "cfg", folderLink);
  const std::string relative = fs::relative(state, fs::current_path()).string();
  const struct {
    const char* name;
    std::function<void()> plant;
    std::vector<std::pair<std::string, bool>> paths;
  } cases[] = {
      {"the program's own",
       [&] { writeText(state, "STATE"); },
       {{state.string(), true},
        {(f.dir / "cfg" / "." / "relaunch.state").string(), true},
        {(f.dir / "cfg" / ".." / "cfg" / "relaunch.state").string(), true},
        {relative, true},
        {(folderLink / "relaunch.state").string(), false},
        {slot.string(), false},
        {"", false}}},
      {"a link to a slot",
       [&] { fs::create_symlink(slot, state); },
       {{state.string(), false}, {slot.string(), false}}},
      {"a second name of a slot",
       [&] { fs::create_hard_link(slot, state); },
       {{state.string(), true}, {slot.string(), false}}},
      {"a folder", [&] { fs::create_directory(state); }, {{state.string(), false}}},
      {"nothing", [] {}, {{state.string(), false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    for (const auto& [path, own] : c.paths) EXPECT_EQ(isRelaunchStatePath(path), own) << path;
    removeRelaunchState();
    EXPECT_EQ(fs::exists(fs::symlink_status(state)), fs::is_directory(fs::symlink_status(state)));
    EXPECT_EQ(readAll(slot), "slot three");
    fs::remove_all(state);
  }
}

}  // namespace
