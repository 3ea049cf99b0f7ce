// Cheat database folders: which files a ROM uses, how their lines read, and
// how their cheats merge into the engine.
#include "state/cheat_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "state/cheat_engine.h"

namespace fs = std::filesystem;

namespace {

using Cheats::CheatDatabaseCheat;
using Cheats::CheatDatabaseSystem;

// Gives a test its own folder under the gtest temp directory. The process id and the test name in
// the path keep parallel runs apart, and the folder is wiped before as well as after the test, so
// files left by an aborted run can't show up as extra matches.
struct CheatDatabaseTest : ::testing::Test {
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("cheat_db_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // Parent folders are made first because ofstream does not create them. Binary mode keeps the
  // \r\n endings and the byte counts exactly as typed, and the temporary stream is closed at the
  // end of its statement, so the file is complete on return.
  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << text;
  }
  // One cheat per file whose description names the file, to see which were read.
  void marker(const fs::path& relative) {
    write(relative, "cheat0_desc = \"" + relative.string() + "\"\ncheat0_code = \"FF0000:01\"\n");
  }
  // Returns the descriptions in the order loaded. Having no matching file counts as success with
  // an empty list, so callers test for empty; a false return fails the test here and prints the
  // loader's error.
  std::vector<std::string> load(const fs::path& folder, const std::string& rom, CheatDatabaseSystem system) {
    std::vector<CheatDatabaseCheat> out;
    std::string error;
    EXPECT_TRUE(Cheats::loadCheatDatabaseForRom(folder, rom, system, out, &error)) << error;
    std::vector<std::string> names;
    for (const auto& c : out) names.push_back(c.description);
    return names;
  }
  fs::path root;
};

TEST_F(CheatDatabaseTest, MatchesFileNamesExactlyBeforeRegionVariants) {
  marker("Sonic _ Knuckles (World).cht");
  marker("Sonic _ Knuckles (.cht");  // too short to be a variant
  marker("Sonic _ KnucklesX.cht");
  // The & of the ROM name is looked up as an underscore. With no exact file present, "Sonic _
  // KnucklesX" is passed over although it begins with the right name, because a variant needs a
  // bracketed part after the name.
  EXPECT_EQ(load(root, "/roms/Sonic & Knuckles.md", CheatDatabaseSystem::MegaDrive),
            (std::vector<std::string>{"Sonic _ Knuckles (World).cht"}));
  // Adding the exact name shuts out the (World) file, which is still in the folder: variants are a
  // fallback, not an addition.
  marker("Sonic _ Knuckles.cht");
  EXPECT_EQ(load(root, "/roms/Sonic & Knuckles.md", CheatDatabaseSystem::MegaDrive),
            (std::vector<std::string>{"Sonic _ Knuckles.cht"}));
  marker("A_B_C_D_E_F_G_H_I.cht");
  // Eight characters of this name turn into underscores, and both .bin and .gz come off before the
  // lookup. The backslash must count as part of the name; taken as a path separator it would leave
  // just "I".
  EXPECT_EQ(load(root, "/roms/A*B:C?D\"E<F>G|H\\I.bin.gz", CheatDatabaseSystem::MegaDrive),
            (std::vector<std::string>{"A_B_C_D_E_F_G_H_I.cht"}));
  // The two files are created in the opposite order to the expected result, so creation order
  // can't pass for sorting.
  marker("Game (USA).cht");
  marker("Game (Europe).cht");
  EXPECT_EQ(load(root, "Game.md", CheatDatabaseSystem::MegaDrive),
            (std::vector<std::string>{"Game (Europe).cht", "Game (USA).cht"}));  // path order
}

TEST_F(CheatDatabaseTest, ChoosesTheSystemFolder) {
  marker("Sega - Mega Drive - Genesis/Game.cht");
  marker("Sega - 32X/Game.cht");
  marker("Other/Game.cht");
  marker("Game.cht");
  // Once system-named folders exist, neither the loose Game.cht in the root nor the one in Other
  // is read.
  EXPECT_EQ(load(root, "Game.md", CheatDatabaseSystem::MegaDrive),
            (std::vector<std::string>{"Sega - Mega Drive - Genesis/Game.cht"}));
  EXPECT_EQ(load(root, "Game.32x", CheatDatabaseSystem::ThirtyTwoX),
            (std::vector<std::string>{"Sega - 32X/Game.cht"}));
  // No folder here belongs to this system, yet the load succeeds with nothing and does not fall
  // back to the root's Game.cht.
  EXPECT_TRUE(load(root, "Game.cue", CheatDatabaseSystem::MegaCd).empty());
  // A system folder given directly serves only its own system.
  EXPECT_EQ(load(root / "Sega - 32X" / ".", "Game.32x", CheatDatabaseSystem::ThirtyTwoX).size(), 1u);
  EXPECT_TRUE(load(root / "Sega - 32X", "Game.md", CheatDatabaseSystem::MegaDrive).empty());

  // Without system-named folders the folder itself and its cht subfolder are searched.
  const fs::path plain = root / "Other";
  marker("Other/cht/Game (Japan).cht");
  EXPECT_EQ(load(plain, "Game.md", CheatDatabaseSystem::MegaDrive),
            (std::vector<std::string>{"Other/Game.cht"}));
  // With the exact file gone, the variant in the cht subfolder is found, which shows that the
  // subfolder was being searched and had merely lost to the better match.
  fs::remove(plain / "Game.cht");
  EXPECT_EQ(load(plain, "Game.md", CheatDatabaseSystem::MegaDrive),
            (std::vector<std::string>{"Other/cht/Game (Japan).cht"}));

  std::vector<CheatDatabaseCheat> out;
  std::string error;
  // A folder that does not exist is an error, unlike a folder without a match.
  EXPECT_FALSE(Cheats::loadCheatDatabaseForRom(root / "missing", "Game.md", CheatDatabaseSystem::MegaDrive,
                                               out, &error));
  EXPECT_EQ(error, "Cheat database folder was not found");
}

TEST_F(CheatDatabaseTest, ReadsLinesCodesAndDescriptions) {
  // Of the indexes below, 0, 3 and 5 survive. Index 1 has no code, 2 has an unknown value, 4 has a
  // code that does not parse, and 99999999999 is too large for 32 bits. The stated count of 9 has
  // no effect, and the keys of one cheat may come in any order, as 5 shows with its code before
  // its description.
  write("Game.cht",
        "cheats = 9\r\n"
        "cheat0_desc = \"Lives &amp; more  \t stuff\"\r\n"
        "cheat0_code = \"FFFF00:0063+FFFF02:0001\"\r\n"
        "cheat0_enable = true\r\n"
        "cheat3_code = \"FF0010+01\"\n"
        "cheat3_enable = 1\n"
        "cheat3_enable = maybe\n"
        "cheat2_desc = \"Unknown\"\n"
        "cheat2_code = \"FFFF00+?\"\n"
        "cheat1_desc = \"No code\"\n"
        "cheat4_desc = \"&lt;Bad&gt;\"\n"
        "cheat4_code = \"nonsense\"\n"
        "cheat99999999999_code = \"FF0000:01\"\n"
        "cheat5_code = \"AAAA-AAAA + \"\n"
        "cheat5_desc = \"&quot;Q&apos;&#39;\"\n"
        "cheat5_enable = false\n"
        "# comment = 1\n"
        "no equals sign\n");
  std::vector<CheatDatabaseCheat> out;
  ASSERT_TRUE(Cheats::loadCheatDatabaseForRom(root, "Game.md", CheatDatabaseSystem::MegaDrive, out, nullptr));
  ASSERT_EQ(out.size(), 3u);
  // The entity is decoded, and the run of two spaces, a tab and a space shrinks to one space.
  EXPECT_EQ(out[0].description, "Lives & more stuff");
  EXPECT_TRUE(out[0].enabled);
  ASSERT_EQ(out[0].codes.size(), 2u);
  EXPECT_EQ(out[0].codes[1].address, 0xFFFF02u);
  EXPECT_EQ(out[1].description, "Cheat");
  // "maybe" is not a known flag value, so the earlier 1 stays in force.
  EXPECT_TRUE(out[1].enabled);
  ASSERT_EQ(out[1].codes.size(), 1u);
  // A plus sign has two uses. In cheat 0 it separates two complete codes; here FF0010 is no code
  // by itself, so the plus joins address and value, and the code is stored with a colon.
  EXPECT_EQ(out[1].codes[0].code, "FF0010:01");
  EXPECT_EQ(out[2].description, "\"Q''");
  EXPECT_FALSE(out[2].enabled);
  EXPECT_EQ(out[2].codes[0].kind, Cheats::CheatKind::RomPatch);

  // This first line is the header of the engine's own saved list, and a file that carries it gives
  // no cheats here.
  write("Other.cht", "# Genesis cheat file v1\ncheat0_code = FF0000:01\n");
  EXPECT_TRUE(load(root, "Other.md", CheatDatabaseSystem::MegaDrive).empty());
  // The 24 bytes of the first line push the file past 1 MiB, to 1048600 bytes. It is passed over
  // without turning the load into a failure.
  write("Big.cht", "cheat0_code = FF0000:01\n" + std::string(1048576, '#'));
  EXPECT_TRUE(load(root, "Big.md", CheatDatabaseSystem::MegaDrive).empty());
}

// Accepts RAM access without storing anything, since the merge test looks at the engine's list and
// not at memory. Patches are merely counted: up on patch, down on restore, so the count is the
// number still in place.
class RamOnlyPlatform final : public Cheats::CheatPlatformInterface {
 public:
  bool read8(uint32_t, uint8_t& out) const override { return out = 0, true; }
  bool read16(uint32_t, uint16_t& out) const override { return out = 0, true; }
  bool write8(uint32_t, uint8_t) override { return true; }
  bool write16(uint32_t, uint16_t) override { return true; }
  void enumerateWritableRanges(std::vector<Cheats::MemoryRange>& out) const override {
    out = {{0xFF0000, 0xFFFFFF, 0}};
  }
  // Large enough that 000101 in the merge test is refused for being odd, not for lying outside the
  // ROM.
  uint32_t romImageSize() const override { return 0x400; }
  bool readRom16(uint32_t, uint16_t& out) const override { return out = 0, true; }
  bool patchRom16(uint32_t, uint16_t, uint16_t& replaced) override { return replaced = 0, ++patches, true; }
  bool restoreRom16(uint32_t, uint16_t) override { return --patches, true; }
  int patches = 0;
};

// Parses the codes in place and fails the test on a bad one, so that refusals seen later come from
// the merge and not from a typing slip in the test data.
CheatDatabaseCheat dbCheat(const std::string& name, bool enabled, std::vector<const char*> codes) {
  CheatDatabaseCheat c{name, enabled, {}};
  for (const char* code : codes) {
    c.codes.emplace_back();
    EXPECT_TRUE(Cheats::parseCheatCode(code, c.codes.back())) << code;
  }
  return c;
}

TEST_F(CheatDatabaseTest, MergeSplitsNamesSkipsRepeatsAndOverlapsAndCountsRefusals) {
  RamOnlyPlatform platform;
  Cheats::CheatEngine engine(&platform);
  ASSERT_TRUE(engine.addRawCheat("FF2000=0005", "Loaded before"));
  const std::vector<CheatDatabaseCheat> cheats = {
      dbCheat("Infinite Lives", false, {"FFFF00:0063", "FFFF02:0001"}),
      dbCheat("infinite lives", true, {"FF1000:01"}),  // repeated name
      dbCheat("Overlap", true, {"FF2001:07"}),         // inside the loaded U16 cheat
      dbCheat("Self overlap", true, {"FF3000:0102", "FF3001:03"}),
      dbCheat("Odd ROM", true, {"000101:4E71"}),
      dbCheat("Patch", true, {"000100:4E71"}),
      dbCheat("Patch and RAM", true, {"000100=1234"}),  // RAM write, not a patch: no overlap
  };
  // Names are compared without regard to case, so "infinite lives" repeats the first entry.
  // FF2000=0005 covers FF2000 and FF2001, which is why the byte at FF2001 collides with it.
  const Cheats::CheatDatabaseApplySummary summary = Cheats::applyCheatDatabaseEntries(engine, cheats);
  // Counts list entries, not database cheats: two from Infinite Lives and one from Patch.
  EXPECT_EQ(summary.loaded, 3u);
  EXPECT_EQ(summary.skipped, 2u);
  // Self overlap, the odd ROM address, and the write to 000100, which is not writable memory. Just
  // the first reason is kept for the message.
  EXPECT_EQ(summary.rejected, 3u);
  EXPECT_EQ(summary.firstRejection, "Self overlap: two of its codes write the same memory");
  ASSERT_EQ(engine.cheats.size(), 4u);
  // A cheat with several codes becomes one entry per code, numbered in the name; the single-code
  // Patch keeps its plain name.
  EXPECT_EQ(engine.cheats[1].description, "Infinite Lives (1/2)");
  EXPECT_EQ(engine.cheats[2].description, "Infinite Lives (2/2)");
  EXPECT_FALSE(engine.cheats[1].enabled);
  EXPECT_FALSE(engine.cheats[2].enabled);
  EXPECT_EQ(engine.cheats[3].description, "Patch");
  EXPECT_TRUE(engine.cheats[3].romPatchApplied);
  EXPECT_EQ(platform.patches, 1);
}

}  // namespace
