// The cheat platform on a running console: a RAM search over a homebrew ROM
// narrows to its frame counter, a frozen RAM cheat holds it every frame, ROM
// patches change what the 68000 reads, and the SRAM window opens only when
// the game enables it. The console's own engine runs its per-line pass.
#include <gtest/gtest.h>

#include "machine/genesis.h"
#include "media/lock_on_cartridge_hardware.h"
#include "state/cheat_engine.h"
#include "state/cheat_platform_bridge.h"
#include "tests/support/testdata.h"

namespace {

using Cheats::CheatValueType;
using Cheats::SearchCompareMode;
using Cheats::SearchHeuristic;

struct Console {
  explicit Console(const std::filesystem::path& rom) { loaded = g->loadROM(rom.c_str()); }
  void runFramesWithCheats(int frames) {
    for (int f = 0; f < frames; ++f) {
      g->runFrame();
      frameEndValues.push_back(readU16(0xFF0758));
    }
  }
  uint16_t readU16(uint32_t address) const {
    uint16_t v = 0;
    EXPECT_TRUE(bridge.read16(address, v));
    return v;
  }

  std::unique_ptr<Genesis> g = std::make_unique<Genesis>();
  GenesisCheatPlatformBridge& bridge = *g->cheatBridge;
  Cheats::CheatEngine& engine = *g->cheatEngine;
  bool loaded = false;
  std::vector<uint16_t> frameEndValues;
};

// miniplanets counts frames in the word at 0xFF0758 (found by this search).
TEST(CheatConsole, SearchNarrowsToTheFrameCounterAndAFreezeHoldsIt) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  Console c(rom);
  ASSERT_TRUE(c.loaded);
  for (int f = 0; f < 120; ++f) c.g->runFrame();

  Cheats::RamSearchSession& search = c.engine.search;
  ASSERT_TRUE(search.startUnknown(c.bridge, CheatValueType::U16));
  EXPECT_EQ(search.candidates.size(), 32768u + 4096u);  // no SRAM window
  // Memory at rest does not change between two looks.
  ASSERT_TRUE(search.refine(c.bridge, SearchCompareMode::Unchanged, std::nullopt, SearchHeuristic::Exact));
  EXPECT_EQ(search.candidates.size(), 32768u + 4096u);
  for (int f = 0; f < 30; ++f) {
    c.g->runFrame();
    ASSERT_TRUE(search.refine(c.bridge, SearchCompareMode::Changed, std::nullopt, SearchHeuristic::Exact));
  }
  for (int f = 0; f < 60; ++f) {
    c.g->runFrame();
    ASSERT_TRUE(search.refine(c.bridge, SearchCompareMode::Increased, std::nullopt, SearchHeuristic::Exact));
  }
  const uint16_t counter = c.readU16(0xFF0758);
  ASSERT_TRUE(search.refine(c.bridge, SearchCompareMode::EqualToValue, counter, SearchHeuristic::Exact));
  ASSERT_EQ(search.candidates.size(), 1u);
  EXPECT_EQ(search.candidates[0].address, 0xFF0758u);
  EXPECT_EQ(search.currentValues[0], search.previousValues[0]);

  std::string error;
  ASSERT_TRUE(c.engine.freezeSearchResult(0, 0x1234, "", &error)) << error;
  EXPECT_EQ(c.engine.cheats[0].description, "RAM FF0758 (u16)");
  c.runFramesWithCheats(30);
  for (uint16_t v : c.frameEndValues) ASSERT_EQ(v, 0x1234);

  // Off again: the game counts on from the frozen value.
  c.engine.cheats[0].enabled = false;
  c.frameEndValues.clear();
  c.runFramesWithCheats(3);
  EXPECT_EQ(c.frameEndValues, (std::vector<uint16_t>{0x1235, 0x1236, 0x1237}));
}

TEST(CheatConsole, RomPatchesChangeWhatThe68000Reads) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  Console c(rom);
  ASSERT_TRUE(c.loaded);
  ASSERT_EQ(c.bridge.romImageSize(), 0x80000u);
  const uint16_t original = c.g->bus.read16(0x7FFFE, 0);
  std::string error;
  ASSERT_TRUE(c.engine.addRawCheat("07FFFE:4E71", "end", &error)) << error;
  EXPECT_EQ(c.g->bus.read16(0x7FFFE, 0), 0x4E71);
  EXPECT_FALSE(c.engine.addRawCheat("080000:4E71", "past", &error));
  EXPECT_EQ(error, "ROM patch address is outside the loaded ROM");
  c.engine.clearCheats();
  EXPECT_EQ(c.g->bus.read16(0x7FFFE, 0), original);

  // Z80 RAM goes through the Z80's own decoding.
  ASSERT_TRUE(c.engine.writeValueOnce(0xA01FFE, CheatValueType::U16, 0xBEEF));
  EXPECT_EQ(c.g->bus.z80Ram[0x1FFE], 0xBE);
  EXPECT_EQ(c.g->bus.z80Ram[0x1FFF], 0xEF);
  uint16_t w = 0;
  EXPECT_FALSE(c.bridge.read16(0xA01FFF, w));
  EXPECT_FALSE(c.bridge.write8(0x000100, 0));
}

TEST(CheatConsole, LockOnPatchesGoIntoTheUpperCartridge) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  Cartridge upper;
  upper.romImage.assign(0x1000, 0x11);
  LockOnCartridgeHardware lockOn(upper, {});
  Console c(rom);
  ASSERT_TRUE(c.loaded);
  c.g->bus.cartridgeHardware = &lockOn;
  c.g->bus.refreshRomReadFastPath();
  ASSERT_EQ(c.bridge.romImageSize(), 0x400000u);

  std::string error;
  ASSERT_TRUE(c.engine.addRawCheat("200010:4E71", "upper", &error)) << error;
  ASSERT_TRUE(c.engine.addRawCheat("000010:1234", "lower", &error)) << error;
  EXPECT_EQ(c.g->bus.read16(0x200010, 0), 0x4E71);
  EXPECT_EQ(lockOn.lockedCartridge().romImage[0x10], 0x4E);
  EXPECT_EQ(c.g->bus.read16(0x000010, 0), 0x1234);
  // 0x3FF010 is offset 0x10 again (the upper ROM repeats): a second patch on that word.
  ASSERT_TRUE(c.engine.addRawCheat("3FF010:5555", "mirror", &error)) << error;
  EXPECT_EQ(c.g->bus.read16(0x200010, 0), 0x5555);
  EXPECT_FALSE(c.engine.addRawCheat("400000:0000", "past", &error));
  EXPECT_EQ(error, "ROM patch address is outside the loaded ROM");
  c.engine.clearCheats();
  EXPECT_EQ(c.g->bus.read16(0x200010, 0), 0x1111);
  EXPECT_EQ(lockOn.lockedCartridge().romImage, upper.romImage);

  // An odd-sized upper ROM: 0x201200 is its offset 0x1000, whose word has no
  // second byte. The cheat is accepted but never goes in.
  Cartridge odd;
  odd.romImage.assign(0x1001, 0x22);
  LockOnCartridgeHardware oddLockOn(odd, {});
  c.g->bus.cartridgeHardware = &oddLockOn;
  ASSERT_TRUE(c.engine.addRawCheat("201200:7777", "edge", &error)) << error;
  EXPECT_FALSE(c.engine.cheats.back().romPatchApplied);
  c.engine.applyScanline();
  EXPECT_FALSE(c.engine.cheats.back().romPatchApplied);
  EXPECT_EQ(oddLockOn.lockedCartridge().romImage, odd.romImage);
  c.engine.clearCheats();

  LockOnCartridgeHardware withChip(upper, std::vector<uint8_t>(LockOnCartridgeHardware::kChipImageSize, 0));
  c.g->bus.cartridgeHardware = &withChip;
  EXPECT_EQ(c.bridge.romImageSize(), 0x300000u);
  c.g->bus.cartridgeHardware = nullptr;
  c.g->bus.refreshRomReadFastPath();
}

TEST(CheatConsole, SramWindowOpensOnlyWhenTheGameEnablesIt) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  Console c(rom);
  ASSERT_TRUE(c.loaded);
  Cartridge& cart = c.g->cartridge;
  cart.sramEnabled = true;
  cart.sramStart = 0x200000;
  cart.sramEnd = 0x20FFFF;
  cart.sramLanes = 0;
  cart.sramMapping = 2;
  cart.sram.assign(0x10000, 0);
  c.g->bus.cartridge = &cart;

  std::string error;
  EXPECT_FALSE(c.engine.addRawCheat("200010=0042", "save", &error));
  EXPECT_EQ(error, "Address is not in writable memory");
  c.g->bus.write8(0xA130F1, 1, 0);  // RAM enable
  ASSERT_TRUE(c.engine.addRawCheat("200010=0042", "save", &error)) << error;
  std::vector<Cheats::MemoryRange> ranges;
  c.bridge.enumerateWritableRanges(ranges);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[2].first, 0x200000u);
  EXPECT_EQ(ranges[2].kind, 2u);
  c.engine.applyScanline();
  EXPECT_EQ(c.readU16(0x200010), 0x0042);

  c.g->bus.write8(0xA130F1, 3, 0);  // write protect
  EXPECT_FALSE(c.bridge.write8(0x200010, 0));
  c.bridge.enumerateWritableRanges(ranges);
  EXPECT_EQ(ranges.size(), 2u);
  EXPECT_EQ(c.readU16(0x200010), 0x0042);  // still readable while mapped
}

TEST(CheatConsole, CheatPathFollowsTheLoadedRom) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  Console c(rom);
  ASSERT_TRUE(c.loaded);
  const std::filesystem::path path = Cheats::getCheatPath(*c.g, "/cheats");
  EXPECT_EQ(path.parent_path(), std::filesystem::path("/cheats"));
  EXPECT_EQ(path.filename().string().rfind("miniplanets", 0), 0u) << path;
  EXPECT_EQ(path.extension(), ".cht");
  Genesis empty;
  EXPECT_EQ(Cheats::getCheatPath(empty, "/cheats"), std::filesystem::path());
}

}  // namespace
