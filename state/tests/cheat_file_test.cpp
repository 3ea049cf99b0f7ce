// The per-game cheat list file: escapes, line errors, loading into the
// engine without touching it on failure, and the file's name.
#include "state/cheat_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "state/cheat_engine.h"
#include "tests/support/hostile_inputs.h"

namespace fs = std::filesystem;

namespace {

using Cheats::CheatEntry;

// Works in a folder named after process and test, emptied beforehand. One test counts the files in
// it, so leftovers would break that count.
struct CheatFileTest : ::testing::Test {
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("cheat_file_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Returns the full path so that the call can be passed straight to a loader. Text goes out in
  // binary mode to keep \r and \n as given.
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
  // Reads raw bytes, so that escapes and line ends can be compared exactly.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
};

TEST_F(CheatFileTest, DescriptionsWithControlCharactersRoundTrip) {
  std::vector<CheatEntry> entries(2);
  ASSERT_TRUE(Cheats::parseCheatCode("FF0000:0A", entries[0]));
  ASSERT_TRUE(Cheats::parseCheatCode("abcd-efgh", entries[1]));
  // Holds a real TAB, newline and CR, and at the end a backslash followed by the letter t.
  // Escaping the backslash itself is what keeps that last pair from coming back as a TAB.
  entries[0].description = "tab\there back\\slash\nline\rcr \\t";
  entries[1].enabled = false;
  const fs::path path = dir / "game.cht";
  std::string error;
  ASSERT_TRUE(Cheats::saveCheatFile(path, entries, &error)) << error;
  // A line is flag, TAB, code, TAB, description. The second TAB is written even when the
  // description is empty, because a line without it is malformed. The lower-case code comes out in
  // capitals.
  EXPECT_EQ(read(path),
            "# Genesis cheat file v1\n1\tFF0000:0A\ttab\\there back\\\\slash\\nline\\rcr \\\\t\n"
            "0\tABCD-EFGH\t\n");
  std::vector<CheatEntry> loaded;
  ASSERT_TRUE(Cheats::loadCheatFile(path, loaded, &error)) << error;
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].description, entries[0].description);
  EXPECT_EQ(loaded[0].code, "FF0000:0A");
  EXPECT_FALSE(loaded[1].enabled);
  // The file does not store the kind; it follows from the form of the code.
  EXPECT_EQ(loaded[1].kind, Cheats::CheatKind::RomPatch);

  // Saving again replaces the file whole and leaves no temporary beside it.
  entries.pop_back();
  ASSERT_TRUE(Cheats::saveCheatFile(path, entries, &error));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  ASSERT_TRUE(Cheats::loadCheatFile(path, loaded, &error));
  // The vector still held two entries from the load before, so loading replaces its content and
  // does not append.
  EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(CheatFileTest, LineErrorsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"# Genesis cheat file v1\n1\tFF0000:0A\n", "Malformed cheat file line 2"},
      {"\n#c\n2\tFF0000:0A\tx\n", "Invalid enabled flag on line 3"},
      {"1\tFF0000:0A\tends in \\\n", "Invalid escape sequence on line 1"},
      {"1\tFF0000:0A\tbad \\q\n", "Invalid escape sequence on line 1"},
      {"x\tFF0000\tx\n", "Invalid cheat on line 1: Use format FFFFFF:YY, FFFFFF:YYYY, or FFFFFF:XXXXXXXX"},
  };
  for (const auto& [text, message] : cases) {
    std::vector<CheatEntry> loaded;
    std::string error;
    EXPECT_FALSE(Cheats::loadCheatFile(write("bad.cht", text), loaded, &error)) << text;
    EXPECT_EQ(error, message);
  }
}

TEST_F(CheatFileTest, HeaderlessAndCrLfFilesAndMissingFiles) {
  // Both start out filled, to show that a missing file, which reads as an empty list without
  // error, clears them.
  std::vector<CheatEntry> loaded(1);
  std::string error = "stale";
  ASSERT_TRUE(Cheats::loadCheatFile(dir / "none.cht", loaded, &error));
  EXPECT_TRUE(loaded.empty());
  EXPECT_TRUE(error.empty());
  ASSERT_TRUE(Cheats::loadCheatFile(write("h.cht", "# Genesis cheat file v1\n"), loaded, &error));
  EXPECT_TRUE(loaded.empty());
  // Lines end at \n alone, so the \r of a CRLF file stays in the description, as does any TAB
  // after the second.
  ASSERT_TRUE(Cheats::loadCheatFile(write("crlf.cht", "1\tFF0000:0A\tName\t2\r\n0\tFF0002:0B\t\r\n"), loaded,
                                    &error));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].description, "Name\t2\r");  // everything after the second TAB
  EXPECT_EQ(loaded[1].description, "\r");

  // A folder does exist but can't be read as a file, so it is an error and not an empty list.
  EXPECT_FALSE(Cheats::loadCheatFile(dir, loaded, &error));
  EXPECT_EQ(error, "Failed to open cheat file for reading");
}

TEST_F(CheatFileTest, HostileFilesAreRefusedAtOnce) {
  zudarodi::test::HostileInputs inputs(Cheats::kMaxCheatFileBytes, ".cht");
  std::vector<CheatEntry> loaded;
  for (const auto& input : inputs.all()) {
    zudarodi::test::expectQuick(input.name, [&] {
      std::string error;
      EXPECT_FALSE(Cheats::loadCheatFile(input.path, loaded, &error)) << input.name;
      // These names must match those of the helper exactly; any other input is expected to fail at
      // opening.
      const bool large = input.name == "one byte over the cap" || input.name == "sparse 1 GiB";
      EXPECT_EQ(error, large ? "Cheat file is too large" : "Failed to open cheat file for reading");
    });
  }
}

// Platform with only work RAM and a small ROM: enough to validate entries.
class RomOnlyPlatform final : public Cheats::CheatPlatformInterface {
 public:
  bool read8(uint32_t, uint8_t& out) const override { return out = 0, true; }
  bool read16(uint32_t, uint16_t& out) const override { return out = 0, true; }
  bool write8(uint32_t, uint8_t) override { return true; }
  bool write16(uint32_t, uint16_t) override { return true; }
  void enumerateWritableRanges(std::vector<Cheats::MemoryRange>& out) const override {
    out = {{0xFF0000, 0xFFFFFF, 0}};
  }
  uint32_t romImageSize() const override { return uint32_t(rom.size()); }
  // No bounds check here or in the two methods below: the engine has to refuse addresses past the
  // ROM before it calls them.
  bool readRom16(uint32_t a, uint16_t& out) const override {
    return out = uint16_t(rom[a] << 8 | rom[a + 1]), true;
  }
  bool patchRom16(uint32_t a, uint16_t v, uint16_t& replaced) override {
    return readRom16(a, replaced) && restoreRom16(a, v);
  }
  bool restoreRom16(uint32_t a, uint16_t w) override {
    return rom[a] = uint8_t(w >> 8), rom[a + 1] = uint8_t(w), true;
  }
  // A fill of 0x11 differs from the bytes 22, 33 and 44 of the patches, so a restored byte is easy
  // to recognise.
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x400, 0x11);
};

TEST_F(CheatFileTest, EngineLoadIsAllOrNothing) {
  RomOnlyPlatform platform;
  Cheats::CheatEngine engine(&platform);
  ASSERT_TRUE(engine.addRawCheat("000010:2222", "kept"));
  // Taken after the patch went in, so it holds 2222 at 0x10. A failed load must leave that patch
  // applied, not take it out and stop halfway.
  const std::vector<uint8_t> patchedRom = platform.rom;

  // Every line parses, but the ROM patch lies past the 1 KiB ROM.
  const fs::path bad = write("bad.cht", "1\tFF0000:01\ta\n1\t000400:4E71\tb\n");
  std::string error;
  // An arbitrary mark that shows a failed load does not write the count.
  size_t count = 99;
  EXPECT_FALSE(engine.loadFromFile(bad, &error, &count));
  EXPECT_EQ(error, "ROM patch address is outside the loaded ROM");
  EXPECT_EQ(count, 99u);
  ASSERT_EQ(engine.cheats.size(), 1u);
  EXPECT_EQ(engine.cheats[0].description, "kept");
  EXPECT_EQ(platform.rom, patchedRom);
  // Fails earlier than the first file: the line lacks its second TAB, so it does not even parse.
  EXPECT_FALSE(engine.loadFromFile(write("bad2.cht", "1\tFF0000:01\n"), &error, &count));
  EXPECT_EQ(platform.rom, patchedRom);

  // The new list replaces the old one, "kept" included. The count takes in the disabled entry.
  ASSERT_TRUE(
      engine.loadFromFile(write("good.cht", "0\t000010:3333\tx\n1\t000020:4444\ty\n"), &error, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(platform.rom[0x10], 0x11);  // the old patch is out, the disabled one never went in
  EXPECT_EQ(platform.rom[0x20], 0x44);

  // A missing file counts as an empty list, so the load succeeds, drops the cheats and restores
  // the ROM.
  ASSERT_TRUE(engine.loadFromFile(dir / "missing.cht", &error, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(engine.cheats.empty());
  EXPECT_EQ(platform.rom[0x20], 0x11);
}

TEST_F(CheatFileTest, CheatPathKeepsNamesWithin251Characters) {
  const std::string sha(40, 'a');
  EXPECT_EQ(Cheats::getCheatPath("/c", "/roms/Game.md", sha), fs::path("/c/Game-" + sha + ".cht"));
  EXPECT_EQ(Cheats::getCheatPath("/c", "", sha), fs::path("/c/" + sha + ".cht"));
  // With neither a ROM name nor a hash there is nothing to name the file after, and the path is
  // empty.
  EXPECT_EQ(Cheats::getCheatPath("/c", "", ""), fs::path());
  EXPECT_EQ(Cheats::getCheatPath("/c", "/roms/.md", ""),
            fs::path("/c/.md.cht"));  // a dot file keeps its name

  const std::string longName(300, 'n');
  const fs::path cut = Cheats::getCheatPath("/c", "/roms/" + longName + ".bin", sha);
  EXPECT_EQ(cut.filename().string().size(), 251u);
  // 251 less the 4 characters of ".cht" leaves 247. The dash and the 40-digit hash take 41 of
  // them, so 206 characters of the ROM name remain. The name is shortened, never the hash, which
  // tells apart long names that start alike.
  EXPECT_EQ(cut.filename().string(), std::string(247 - 41, 'n') + "-" + sha + ".cht");
  EXPECT_EQ(Cheats::getCheatPath("/c", "/roms/" + longName + ".bin", "").filename().string().size(), 251u);
}

TEST_F(CheatFileTest, SaveForGameCreatesTheFolder) {
  std::vector<CheatEntry> entries(1);
  ASSERT_TRUE(Cheats::parseCheatCode("FF0000:0A", entries[0]));
  // Neither of the two folder levels exists yet, so the save has to create both.
  const fs::path path = dir / "deep" / "cheats" / "g.cht";
  std::string error;
  ASSERT_TRUE(Cheats::saveCheatsToFile(path, entries, &error)) << error;
  std::vector<CheatEntry> loaded;
  ASSERT_TRUE(Cheats::loadCheatFile(path, loaded, &error));
  EXPECT_EQ(loaded.size(), 1u);

  // A plain file stands where the folder would have to be, so creating it fails and the save
  // reports that.
  write("blocker", "file");
  EXPECT_FALSE(Cheats::saveCheatsToFile(dir / "blocker" / "g.cht", entries, &error));
  EXPECT_NE(error.find("Failed to create"), std::string::npos) << error;
}

// Saving over a file that does not read as a cheat list keeps that file
// aside, whole, instead of replacing it.
TEST_F(CheatFileTest, SaveKeepsAnUnreadableListAside) {
  std::vector<CheatEntry> entries(1);
  ASSERT_TRUE(Cheats::parseCheatCode("FF0000:0A", entries[0]));
  // The first line is good; a single bad line is enough for the whole file to count as unreadable.
  const std::string damaged = "1\tFF0000:0A\tok\n1\tnot a code\tbroken\n";
  const fs::path path = write("g.cht", damaged);
  // The notice about the kept file goes to stderr, because the save itself succeeds and has no
  // error to return.
  testing::internal::CaptureStderr();
  std::string error;
  ASSERT_TRUE(Cheats::saveCheatsToFile(path, entries, &error)) << error;
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read(dir / "g.cht.bad"), damaged);
  EXPECT_NE(told.find("kept as " + (dir / "g.cht.bad").string()), std::string::npos) << told;
  std::vector<CheatEntry> loaded;
  ASSERT_TRUE(Cheats::loadCheatFile(path, loaded, &error)) << error;
  EXPECT_EQ(loaded.size(), 1u);
  // A list that reads is simply replaced.
  testing::internal::CaptureStderr();
  // An empty list is saved like any other. The file on disk now reads well, so there is no notice.
  ASSERT_TRUE(Cheats::saveCheatsToFile(path, {}, &error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // g.cht.bad is still there from the first save, so a second file set aside would need another
  // name; this checks that none was made.
  EXPECT_FALSE(fs::exists(dir / "g.cht.bad.2"));
}

}  // namespace
