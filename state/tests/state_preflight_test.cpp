// Preflight loading: a refused state never reaches the running console, and
// a live load that fails after the preflight passed is rolled back.
#include <gtest/gtest.h>

#include <fstream>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "state/save_state_preflight.h"
#include "tests/support/hostile_inputs.h"

namespace {

// A console whose "state" is a text; its reader, like the real one, writes
// into the console while it reads and may fail half way.
struct FakeConsole {
  std::string memory = "live";
  std::string error, warning;
  int liveFailuresLeft = 0;  // not mirrored: only this console fails
  bool mirror = false;
};

struct FakeOps {
  using Console = FakeConsole;
  static std::unique_ptr<Console> makeMirror(const Console&) {
    auto c = std::make_unique<Console>();
    c->mirror = true;
    return c;
  }
  static bool load(Console& c, std::istream& in, bool, int) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.rfind("STATE:", 0) != 0) return false;
    c.memory = text.substr(6, text.size() / 2);  // partly overwritten already
    if (text.find("board") != std::string::npos) {
      c.error = "Save state cartridge board mismatch";
      return false;
    }
    if (!c.mirror && c.liveFailuresLeft > 0) {
      --c.liveFailuresLeft;
      return false;
    }
    c.memory = text.substr(6);
    // As the real mirror, which holds no cartridge image, the preflight
    // cannot tell another game.
    c.warning = !c.mirror && text.find("warn") != std::string::npos
                    ? "State ROM/patch checksum mismatch; loaded anyway"
                    : "";
    return true;
  }
  static bool saveMemoryState(Console& c, std::string& out) {
    out = "STATE:" + c.memory;
    return true;
  }
  static std::string& loadError(Console& c) { return c.error; }
  static std::string& loadWarning(Console& c) { return c.warning; }
};

bool loadText(FakeConsole& c, const std::string& s) {
  return SaveStateFiles::loadBytesWithPreflight<FakeOps>(c, reinterpret_cast<const uint8_t*>(s.data()),
                                                         s.size(), true, 0);
}

TEST(StatePreflight, GoodStateLoadsWithItsWarning) {
  FakeConsole c;
  EXPECT_TRUE(loadText(c, "STATE:next warn"));
  EXPECT_EQ(c.memory, "next warn");
  EXPECT_EQ(c.warning, "State ROM/patch checksum mismatch; loaded anyway");
  EXPECT_TRUE(c.error.empty());
}

// A resume refuses what a player's load takes with its warning, and the
// running console is as it was; a state of the running game still loads.
TEST(StatePreflight, AStateOfAnotherGameIsRefusedWhenItMustMatch) {
  const auto load = [](FakeConsole& c, const std::string& s) {
    return SaveStateFiles::loadBytesWithPreflight<FakeOps>(
        c, reinterpret_cast<const uint8_t*>(s.data()), s.size(), true, 0, SaveStateFiles::OtherGame::Refuse);
  };
  FakeConsole c;
  c.memory = "session-before-load";
  EXPECT_FALSE(load(c, "STATE:next warn"));
  EXPECT_EQ(c.memory, "session-before-load");
  EXPECT_EQ(c.error, "Save state is of another ROM or patch; not loaded");
  EXPECT_TRUE(c.warning.empty());
  EXPECT_TRUE(load(c, "STATE:next"));
  EXPECT_EQ(c.memory, "next");
  EXPECT_TRUE(c.error.empty());
}

TEST(StatePreflight, RefusalsLeaveTheRunningConsoleAlone) {
  for (const auto& [bytes, message] :
       {std::pair<std::string, std::string>{"junk", "Save state is invalid or incompatible"},
        {"", "Save state is invalid or incompatible"},
        {"STATE:board", "Save state cartridge board mismatch"}}) {
    FakeConsole c;
    c.warning = "old";
    EXPECT_FALSE(loadText(c, bytes));
    EXPECT_EQ(c.memory, "live");
    EXPECT_EQ(c.error, message);
    EXPECT_TRUE(c.warning.empty());
  }
}

TEST(StatePreflight, LiveFailureAfterPreflightIsRolledBack) {
  FakeConsole c;
  c.memory = "session-before-load";
  c.liveFailuresLeft = 1;
  EXPECT_FALSE(loadText(c, "STATE:a-much-longer-state-that-overwrites"));
  EXPECT_EQ(c.memory, "session-before-load");
  EXPECT_EQ(c.error, "Save state is invalid or incompatible");
}

TEST(StatePreflight, FileErrorsAreWorded) {
  FakeConsole c;
  EXPECT_FALSE(SaveStateFiles::loadFileWithPreflight<FakeOps>(c, "/nonexistent/dir/game.ss1"));
  EXPECT_EQ(c.error, "Save state file could not be opened");

  const auto empty = std::filesystem::temp_directory_path() / "zd_state_preflight_empty.ss1";
  std::ofstream(empty).close();
  EXPECT_FALSE(SaveStateFiles::loadFileWithPreflight<FakeOps>(c, empty));
  EXPECT_EQ(c.error, "Save state is invalid or incompatible");
  std::filesystem::remove(empty);
}

// Whatever the path names, the reader answers at once with its own text and
// the running console keeps its state.
TEST(StatePreflight, HostileFilesAreRefusedAtOnceWithTheirText) {
  zudarodi::test::HostileInputs inputs(SaveStateFiles::kMaxStateFileBytes, ".ss1");
  const std::map<std::string, std::string> expected = {
      {"folder", "Save state file could not be opened"},
      {"fifo", "Save state file could not be opened"},
      {"endless pipe", "Save state file could not be opened"},
      // Larger than the largest stream the reader accepts.
      {"one byte over the cap", "Save state is invalid or incompatible"},
      {"sparse 1 GiB", "Save state is invalid or incompatible"},
  };
  for (const auto& input : inputs.all()) {
    zudarodi::test::expectQuick(input.name, [&] {
      FakeConsole c;
      EXPECT_FALSE(SaveStateFiles::loadFileWithPreflight<FakeOps>(c, input.path)) << input.name;
      EXPECT_EQ(c.error, expected.at(input.name)) << input.name;
      EXPECT_EQ(c.memory, "live") << input.name;
    });
  }
}

}  // namespace
