// Save devices inside the whole console: a self-made cartridge bit-bangs its
// EEPROM, the battery save carries the bytes into a fresh console; the
// public homebrew ROMs that declare SRAM they never use run unchanged and
// leave no battery file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "machine/genesis.h"
#include "media/battery_save.h"
#include "media/tests/media_test_util.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using media_test::TempDir;

const std::string kEepromRom =
    std::string(ZUDARODI_SAVE_DEVICES_ROM_DIR) + "/save_devices_rom_eeprom_write.bin";

// A console with the ROM loaded and its battery save read, as a media load does.
std::unique_ptr<Genesis> boot(const std::string& rom, const fs::path& sram,
                              BatterySave::PersistentMemoryStatus& status) {
  auto g = std::make_unique<Genesis>();
  testing::internal::CaptureStdout();
  const bool loaded = g->loadROM(rom.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(loaded) << g->loadError;
  std::string error;
  EXPECT_TRUE(BatterySave::loadCartridgePersistentMemory(g->cartridge, sram, rom, status, &error)) << error;
  return g;
}

bool runUntilDone(Genesis& g, int frames) {
  for (int i = 0; i < frames; ++i) {
    g.runFrame();
    if (g.bus.workRam[0x10]) return true;
  }
  return false;
}

TEST(SaveDevicesConsole, EepromWrittenByTheGameSurvivesIntoAFreshConsole) {
  TempDir dir;
  const fs::path sram = dir / "sram";
  BatterySave::PersistentMemoryStatus status;
  auto first = boot(kEepromRom, sram, status);
  ASSERT_TRUE(first->cartridge.eepromEnabled);
  ASSERT_EQ(first->cartridge.eeprom.size(), 128u);
  ASSERT_TRUE(runUntilDone(*first, 30));
  EXPECT_EQ(first->bus.workRam[0], 0xFF);  // blank part at first boot
  EXPECT_EQ(first->cartridge.eeprom[0x10], 0x5A);
  EXPECT_EQ(first->cartridge.eeprom[0x11], 0xA5);
  EXPECT_EQ(first->cartridge.eeprom[0x12], 0x3C);
  std::string error;
  ASSERT_TRUE(BatterySave::saveCartridgePersistentMemory(first->cartridge, sram, kEepromRom, status, &error))
      << error;
  const fs::path file = BatterySave::persistentMemoryPath(sram, kEepromRom, first->cartridge);
  EXPECT_EQ(file.extension(), ".eeprom");
  EXPECT_EQ(fs::file_size(file), 128u);
  first.reset();

  BatterySave::PersistentMemoryStatus again;
  auto second = boot(kEepromRom, sram, again);
  ASSERT_TRUE(runUntilDone(*second, 30));
  EXPECT_EQ(second->bus.workRam[0], 0x5A);
  EXPECT_EQ(second->bus.workRam[1], 0xA5);
  EXPECT_EQ(second->bus.workRam[2], 0x3C);
}

TEST(SaveDevicesConsoleHomebrew, DeclaredButUnusedSramLeavesNoFile) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  for (const char* name :
       {"scaling", "sgdk-hilight-shadow", "sgdk-joy-test", "sgdk-starfield-donut", "wobble"}) {
    SCOPED_TRACE(name);
    const std::string rom = (dir / (std::string(name) + ".bin")).string();
    TempDir scratch;
    BatterySave::PersistentMemoryStatus status;
    auto g = boot(rom, scratch.path(), status);
    ASSERT_TRUE(g->cartridge.sramEnabled);
    EXPECT_EQ(g->cartridge.sramStart, 0x200000u);
    EXPECT_EQ(g->cartridge.sram.size(), 32768u);
    EXPECT_EQ(g->cartridge.sramMapping, 1u);
    const uint64_t pcBefore = g->m68k.pc;
    for (int i = 0; i < 120; ++i) g->runFrame();
    EXPECT_NE(g->m68k.pc, pcBefore);
    const bool wrote = g->cartridge.sram != std::vector<uint8_t>(32768, 0xFF);
    std::string error;
    EXPECT_TRUE(BatterySave::saveCartridgePersistentMemory(g->cartridge, scratch.path(), rom, status, &error))
        << error;
    EXPECT_EQ(fs::exists(BatterySave::persistentMemoryPath(scratch.path(), rom, g->cartridge)), wrote);
  }
}

}  // namespace
