#include "app/relaunch.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
  EXPECT_EQ(readWhenWritten(dir / "args", std::chrono::seconds(60)), "[with space][][--scale][4]END\n");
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

// This program's own name, the writing process's id in it: another program
// on the folder writes and hands over a name of its own.
TEST(Relaunch, TheStateFileIsNamedForTheWritingProcess) {
  RelaunchFolder f;
  EXPECT_EQ(f.state(), f.dir / "cfg" / ("relaunch-" + std::to_string(::getpid()) + ".state"));
  configDirOverride = (f.dir / "cfg" / "." / "").string();
  EXPECT_EQ(f.state(), f.dir / "cfg" / ("relaunch-" + std::to_string(::getpid()) + ".state"));
}

// Whatever stands at the file's name, or at its temporary's, is replaced as
// a name: the files that links or second names lead to keep their bytes.
TEST(Relaunch, TheStateFileReplacesWhatStandsAtItsNameAndWritesThroughNothing) {
  RelaunchFolder f;
  const fs::path state = f.state();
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

// A relaunch's file is known by its name, "relaunch-<digits>.state" right
// in the configuration folder, whichever program wrote it (each start is
// handed only its own on its command line); only a regular file there is
// one (a link there is not); a slot is never taken for it, whatever links
// join the two, and its removal takes that one name and no other.
TEST(Relaunch, TheStateFileIsKnownByItsNameAndRemovedAsAName) {
  RelaunchFolder f;
  const fs::path state = f.state(), other = f.dir / "cfg" / "relaunch-1.state";
  const fs::path slot = f.dir / "game.ss3", folderLink = f.dir / "linked-cfg";
  const std::string own = state.filename().string();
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
        {(f.dir / "cfg" / "." / own).string(), true},
        {(f.dir / "cfg" / ".." / "cfg" / own).string(), true},
        {relative, true},
        {(folderLink / own).string(), false},
        {slot.string(), false},
        {"", false}}},
      {"another program's",
       [&] { writeText(other, "OTHER"); },
       {{other.string(), true}, {state.string(), false}}},
      {"names of other forms",
       [&] {
         for (const char* name : {"relaunch.state", "relaunch-.state", "relaunch-12a.state",
                                  "relaunch-12.state.tmp", "Relaunch-12.state"})
           writeText(f.dir / "cfg" / name, "STATE");
         fs::create_directories(f.dir / "cfg" / "saves");
         writeText(f.dir / "cfg" / "saves" / own, "STATE");
       },
       {{(f.dir / "cfg" / "relaunch.state").string(), false},
        {(f.dir / "cfg" / "relaunch-.state").string(), false},
        {(f.dir / "cfg" / "relaunch-12a.state").string(), false},
        {(f.dir / "cfg" / "relaunch-12.state.tmp").string(), false},
        {(f.dir / "cfg" / "Relaunch-12.state").string(), false},
        {(f.dir / "cfg" / "saves" / own).string(), false}}},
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
    std::vector<fs::path> before;
    for (const auto& entry : fs::recursive_directory_iterator(f.dir.path())) before.push_back(entry.path());
    for (const auto& [path, own] : c.paths) EXPECT_EQ(isRelaunchStatePath(path), own) << path;
    // Each name given is removed when it is a relaunch's, and no other.
    for (const auto& [path, own] : c.paths) removeRelaunchState(path);
    for (const fs::path& p : before) {
      bool named = false;
      for (const auto& [path, own] : c.paths)
        named |= own && fs::absolute(path).lexically_normal() == p.lexically_normal();
      EXPECT_EQ(fs::exists(fs::symlink_status(p)), !named) << p;
    }
    EXPECT_EQ(readAll(slot), "slot three");
    for (const fs::path& p : before)
      if (p.parent_path() == f.dir / "cfg" || p.parent_path() == f.dir / "cfg" / "saves") fs::remove_all(p);
  }
}

// Relaunch files no start took up go once they are a day away from now,
// either way, with their temporaries; a fresh one (another program's, about
// to be taken up) stays, and so does everything not of their name and kind.
TEST(Relaunch, StaleStateFilesGoAndEverythingElseStays) {
  RelaunchFolder f;
  const fs::path cfg = f.dir / "cfg", slot = f.dir / "game.ss3";
  writeText(slot, "slot three");
  const auto now = fs::file_time_type::clock::now();
  const auto day = std::chrono::hours(24), hour = std::chrono::hours(1);
  const struct {
    const char* name;
    std::chrono::seconds age;  // how far before now it was written
    bool link = false, folder = false;
    bool goes;
  } cases[] = {
      {"relaunch-100.state", day + hour, false, false, true},
      {"relaunch-101.state", -(day + hour), false, false, true},
      {"relaunch-102.state.tmp", day + hour, false, false, true},
      {"relaunch-103.state", day - hour, false, false, false},
      {"relaunch-104.state", -hour, false, false, false},
      {"relaunch-105.state.tmp", hour, false, false, false},
      {"relaunch-106.state", day + hour, true, false, false},
      {"relaunch-107.state", day + hour, false, true, false},
      {"relaunch.state", day + hour, false, false, false},
      {"relaunch-108.state.bak", day + hour, false, false, false},
      {"config.ini", day + hour, false, false, false},
  };
  for (const auto& c : cases) {
    const fs::path p = cfg / c.name;
    if (c.link) {
      fs::create_symlink(slot, p);
    } else if (c.folder) {
      fs::create_directory(p);
    } else {
      writeText(p, "STATE");
    }
    // A link's own time cannot be set portably; the slot it leads to is old.
    fs::last_write_time(c.link ? slot : p, now - c.age);
  }
  removeStaleRelaunchStates(kStaleRelaunchStateAge);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(cfg / c.name)), !c.goes) << c.name;
  EXPECT_EQ(readAll(slot), "slot three");
}

}  // namespace
