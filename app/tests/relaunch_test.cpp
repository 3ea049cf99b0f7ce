#include "app/relaunch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
  // The name this process draws with `random` as its random part.
  fs::path named(uint64_t random) const {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    return dir / "cfg" / ("relaunch-" + std::to_string(::getpid()) + "-" + digits + ".state");
  }
  fs::path state() const { return named(0x00c0ffee12345678); }
};

// Draws `values` in turn, then the last one for good.
std::function<uint64_t()> draws(std::vector<uint64_t> values) {
  return [values, next = size_t(0)]() mutable { return values[std::min(next++, values.size() - 1)]; };
}

// Two programs with one pid (each in a PID namespace of its own) on one
// folder: each restart makes a new file, even when the random parts drawn
// are alike, and hands over that one.
TEST(Relaunch, EachRestartMakesANewFileWhateverThePid) {
  RelaunchFolder f;
  std::string error;
  const fs::path first = createRelaunchStateFile(&error), second = createRelaunchStateFile(&error);
  ASSERT_FALSE(first.empty()) << error;
  ASSERT_FALSE(second.empty()) << error;
  EXPECT_NE(first, second);
  const std::string form = "relaunch-" + std::to_string(::getpid()) + "-";
  for (const fs::path& p : {first, second}) {
    EXPECT_EQ(p.parent_path(), f.dir / "cfg");
    EXPECT_EQ(p.filename().string().rfind(form, 0), 0u) << p;
    EXPECT_EQ(p.filename().string().size(), form.size() + 16 + 6) << p;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
    EXPECT_EQ(fs::file_size(p), 0u) << p;
    EXPECT_TRUE(isRelaunchStatePath(p.string())) << p;
  }
  // The same draw twice: the second program's file is made exclusively,
  // so it draws again.
  const fs::path a = createRelaunchStateFile(&error, draws({7})),
                 b = createRelaunchStateFile(&error, draws({7, 9}));
  EXPECT_EQ(a, f.named(7));
  EXPECT_EQ(b, f.named(9));
  ASSERT_TRUE(writeRelaunchStateFile(a, "A", &error)) << error;
  ASSERT_TRUE(writeRelaunchStateFile(b, "B", &error)) << error;
  EXPECT_EQ(readAll(a), "A");
  EXPECT_EQ(readAll(b), "B");
  // The folder named with a trailing "./" still makes a name right in it.
  configDirOverride = (f.dir / "cfg" / "." / "").string();
  EXPECT_EQ(createRelaunchStateFile(&error, draws({11})), f.named(11));
}

// Whatever stands at a name drawn, or at its temporary's, only sends the
// draw on: it blocks no restart, nothing is written through a link, and
// what stood there stays as it was.
TEST(Relaunch, WhatStandsAtANameDrawnBlocksNothingAndStays) {
  RelaunchFolder f;
  const fs::path taken = f.named(1), temporary = taken.string() + ".tmp", outside = f.dir / "outside.txt";
  const struct {
    const char* name;
    fs::path at;
    std::function<void()> plant;
    fs::file_type kind;
  } cases[] = {
      {"another program's file", taken, [&] { writeText(taken, "OTHER"); }, fs::file_type::regular},
      {"a folder", taken, [&] { fs::create_directory(taken); }, fs::file_type::directory},
      {"a FIFO", taken, [&] { ASSERT_EQ(::mkfifo(taken.c_str(), 0644), 0); }, fs::file_type::fifo},
      {"a link to a file outside", taken, [&] { fs::create_symlink(outside, taken); },
       fs::file_type::symlink},
      {"a dangling link", taken, [&] { fs::create_symlink(f.dir / "nowhere", taken); },
       fs::file_type::symlink},
      {"a folder at the temporary", temporary, [&] { fs::create_directory(temporary); },
       fs::file_type::directory},
      {"a FIFO at the temporary", temporary, [&] { ASSERT_EQ(::mkfifo(temporary.c_str(), 0644), 0); },
       fs::file_type::fifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(outside, "the player's own file");
    c.plant();
    std::string error;
    const fs::path state = createRelaunchStateFile(&error, draws({1, 2}));
    EXPECT_EQ(state, f.named(2)) << error;
    ASSERT_TRUE(writeRelaunchStateFile(state, "STATE", &error)) << error;
    EXPECT_EQ(readAll(state), "STATE");
    EXPECT_EQ(fs::symlink_status(c.at).type(), c.kind);
    EXPECT_EQ(readAll(outside), "the player's own file");
    EXPECT_FALSE(fs::exists(f.dir / "nowhere"));
    if (c.at != taken) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(taken)));
    }
    fs::remove(state);
    fs::remove(c.at);
  }
}

TEST(Relaunch, NoFileIsMadeWhereNoneCanBe) {
  RelaunchFolder f;
  std::string error;
  // Every draw taken: the bound ends it.
  fs::create_directory(f.named(5));
  EXPECT_TRUE(createRelaunchStateFile(&error, draws({5})).empty());
  EXPECT_EQ(error, "could not find a free name for a relaunch file in " + (f.dir / "cfg").string());
  // A configuration folder that is a file.
  fs::remove_all(f.dir / "cfg");
  writeText(f.dir / "cfg", "not a folder");
  EXPECT_TRUE(createRelaunchStateFile(&error).empty());
  EXPECT_EQ(error.rfind("could not create " + (f.dir / "cfg").string() + "/relaunch-", 0), 0u) << error;
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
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

// Names of neither form.
constexpr const char* kOtherForms[] = {
    "relaunch.state",
    "relaunch-.state",
    "relaunch-12a.state",
    "relaunch-12.state.tmp",
    "Relaunch-12.state",
    "relaunch-12-0123456789abcde.state",
    "relaunch-12-0123456789abcdef0.state",
    "relaunch-12-0123456789ABCDEF.state",
    "relaunch-12-0123456789abcdeg.state",
    "relaunch--0123456789abcdef.state",
    "relaunch-0123456789abcdef.state",
    "relaunch-12-0123456789abcdef.state.tmp",
};

// A relaunch's file is known by its name, "relaunch-<digits>-<16 hex
// digits>.state" or the earlier versions' "relaunch-<digits>.state", right
// in the configuration folder, whichever program wrote it (each start is
// handed only its own on its command line); only a regular file there is
// one (a link there is not); a slot is never taken for it, whatever links
// join the two, and its removal takes that one name and no other.
TEST(Relaunch, TheStateFileIsKnownByItsNameAndRemovedAsAName) {
  RelaunchFolder f;
  const fs::path state = f.state(), other = f.dir / "cfg" / "relaunch-1-00000000000000ff.state";
  const fs::path earlier = f.dir / "cfg" / "relaunch-1.state";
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
      {"another program's, of the earlier versions' form",
       [&] { writeText(earlier, "OTHER"); },
       {{earlier.string(), true}, {state.string(), false}}},
      {"names of other forms",
       [&] {
         for (const char* name : kOtherForms) writeText(f.dir / "cfg" / name, "STATE");
         fs::create_directories(f.dir / "cfg" / "saves");
         writeText(f.dir / "cfg" / "saves" / own, "STATE");
       },
       [&] {
         std::vector<std::pair<std::string, bool>> paths;
         for (const char* name : kOtherForms) paths.emplace_back((f.dir / "cfg" / name).string(), false);
         paths.emplace_back((f.dir / "cfg" / "saves" / own).string(), false);
         return paths;
       }()},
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

// Relaunch files no start took up, of either form, go once they are a day
// away from now, either way, with their temporaries; a fresh one (another program's, about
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
      {"relaunch-1-0123456789abcdef.state", day + hour, false, false, true},
      {"relaunch-1-0123456789abcdee.state.tmp", day + hour, false, false, true},
      {"relaunch-1-0123456789abcded.state", day - hour, false, false, false},
      {"relaunch-1-0123456789abcdec.state", day + hour, false, true, false},
      {"relaunch-1-0123456789ABCDEF.state", day + hour, false, false, false},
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
