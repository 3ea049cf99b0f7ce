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
#include "media/lock_on_cartridge_hardware.h"
#include "media/tests/media_test_util.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using media_test::TempDir;

const std::string kEepromRom =
    std::string(ZUDARODI_SAVE_DEVICES_ROM_DIR) + "/save_devices_rom_eeprom_write.bin";

// A console with its sram folder set and the ROM loaded; the load reads the
// battery save itself.
std::unique_ptr<Genesis> boot(const std::string& rom, const fs::path& sram) {
  // The folder has to be set before loadROM, or the load would look for the save elsewhere.
  auto g = std::make_unique<Genesis>();
  g->storagePaths.sram = sram;
  testing::internal::CaptureStdout();
  const bool loaded = g->loadROM(rom.c_str());
  testing::internal::GetCapturedStdout();
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
  // void. A failed load is recorded and the console is still returned.
  EXPECT_TRUE(loaded) << g->loadError;
  return g;
}

// Polls a flag byte in work RAM after each whole frame. False means that the frame budget ran out,
// so a cartridge that hangs fails the test instead of blocking it.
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
  auto first = boot(kEepromRom, sram);
  ASSERT_TRUE(first->cartridge.eepromEnabled);
  ASSERT_EQ(first->cartridge.eeprom.size(), 128u);
  ASSERT_TRUE(runUntilDone(*first, 30));
  EXPECT_EQ(first->bus.workRam[0], 0xFF);  // blank part at first boot
  // The chip now holds three new bytes, yet work RAM offset 0 still shows 0xFF: the program copies
  // the old contents to work RAM before it writes.
  EXPECT_EQ(first->cartridge.eeprom[0x10], 0x5A);
  EXPECT_EQ(first->cartridge.eeprom[0x11], 0xA5);
  EXPECT_EQ(first->cartridge.eeprom[0x12], 0x3C);
  std::string error;
  ASSERT_TRUE(first->savePersistentMemory(&error)) << error;
  const fs::path file = first->persistentMemoryPath();
  EXPECT_EQ(file.extension(), ".eeprom");
  EXPECT_EQ(fs::file_size(file), 128u);
  // Destroys the first console before the second one boots, so the bytes can arrive only through
  // the file.
  first.reset();

  auto second = boot(kEepromRom, sram);
  ASSERT_TRUE(runUntilDone(*second, 30));
  // Offsets 0 to 2 show what the program read at startup, and so prove that the saved bytes were
  // loaded before it ran.
  EXPECT_EQ(second->bus.workRam[0], 0x5A);
  EXPECT_EQ(second->bus.workRam[1], 0xA5);
  EXPECT_EQ(second->bus.workRam[2], 0x3C);
}

TEST(SaveDevicesConsole, BrokenSidecarWarnsOnceAndLeavingTheSessionKeepsIt) {
  TempDir dir;
  const fs::path sram = dir / "sram";
  // Booted just to learn the save file's path, then released before the bad file is put there.
  auto probe = boot(kEepromRom, sram);
  const fs::path file = probe->persistentMemoryPath();
  probe.reset();
  // 100 bytes where this EEPROM needs 128, so the size check must reject the file.
  media_test::writeFile(file, media_test::Bytes(100, 0x5A));

  auto g = boot(kEepromRom, sram);
  const std::string expected = "Persistent memory sidecar size mismatch: " + file.string();
  // Reading the warning clears it, so the second call returns an empty string.
  EXPECT_EQ(g->consumePersistentMemoryLoadWarning(), expected);
  EXPECT_EQ(g->consumePersistentMemoryLoadWarning(), "");
  ASSERT_TRUE(runUntilDone(*g, 30));  // the game runs on the blank part
  EXPECT_EQ(g->bus.workRam[0], 0xFF);
  std::string error;
  EXPECT_TRUE(g->savePersistentMemory(&error)) << error;  // the refusal is no failure of the session
  // Saving reports success but leaves the rejected file byte for byte as it was, although the
  // program has written to its EEPROM.
  EXPECT_EQ(media_test::readFile(file), media_test::Bytes(100, 0x5A));
}

const std::string kLockOnLower =
    std::string(ZUDARODI_SAVE_DEVICES_ROM_DIR) + "/save_devices_rom_lock_on_lower.bin";

TEST(SaveDevicesConsole, LockOnShowsTheUpperCartridgeChipImageAndItsSram) {
  TempDir dir;
  // Upper cartridge: a plain image with an odd-lane SRAM descriptor.
  media_test::Bytes upper = media_test::makeRom(0x80000, 3, "JUE", "SONIC THE HEDGEHOG 2");
  // Big-endian descriptor: type 0xF8 with the window 0x200001 to 0x203FFF. The checksum starts at
  // 0x200, so patching the header leaves it valid.
  const uint8_t ra[] = {'R', 'A', 0xF8, 0x20, 0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x3F, 0xFF};
  std::copy(std::begin(ra), std::end(ra), upper.begin() + 0x1B0);
  media_test::writeFile(dir / "Upper Game.md", upper);
  media_test::Bytes chip(0x40000);
  // The first byte is 0x05 and the last 0xF8, so the two reads checked below cannot be mistaken
  // for each other.
  for (size_t i = 0; i < chip.size(); ++i) chip[i] = uint8_t(i * 13 + 5);
  media_test::writeFile(dir / "hw" / "sk2chip.bin", chip);
  const std::string upperPath = (dir / "Upper Game.md").string();

  auto g = std::make_unique<Genesis>();
  g->storagePaths.sram = dir / "sram";
  // Has to precede loadLockOn, which needs the chip image from this folder. Choosing the folder
  // also puts a README.txt there.
  g->setCartridgeHardwareDirectory((dir / "hw").string());
  EXPECT_TRUE(fs::exists(dir / "hw" / "README.txt"));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(g->loadLockOn(kLockOnLower.c_str(), upperPath.c_str())) << g->loadError;
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(runUntilDone(*g, 10));
  EXPECT_EQ(g->bus.workRam[0], upper[0x200]);  // 0x280200 mod the 512 KiB ROM
  EXPECT_EQ(g->bus.workRam[1], chip[0]);
  EXPECT_EQ(g->bus.workRam[2], chip[0x3FFFF]);
  // The byte the program stored in the upper cartridge's SRAM; the same value is expected at the
  // start of the save file.
  EXPECT_EQ(g->bus.workRam[3], 0x77);
  // Joins the hashes of the lower ROM, the upper ROM and the chip image, so a change in one of
  // them gives a different session identity.
  EXPECT_EQ(g->sessionRomIdentity(), "lock-on-" + g->cartridge.romSha1 + "-" +
                                         g->lockOn->lockedCartridge().romSha1 + "-" +
                                         g->lockOn->chipImageSha1());
  std::string error;
  ASSERT_TRUE(g->savePersistentMemory(&error)) << error;
  // The save takes the name and hash of the upper cartridge, which owns the SRAM, not those of the
  // lower one.
  const fs::path file = dir / "sram" / ("Upper Game-" + g->lockOn->lockedCartridge().romSha1 + ".srm");
  ASSERT_TRUE(fs::exists(file));
  // On odd lanes the byte at 0x200001 is the first one stored, hence index 0.
  EXPECT_EQ(media_test::readFile(file)[0], 0x77);

  // Without the chip image a Sonic 2 upper cartridge is refused.
  fs::remove(dir / "hw" / "sk2chip.bin");
  auto refused = std::make_unique<Genesis>();
  refused->setCartridgeHardwareDirectory((dir / "hw").string());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(refused->loadLockOn(kLockOnLower.c_str(), upperPath.c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(refused->loadError, "Sonic 2 Lock-On requires valid sk2chip.bin: missing file: sk2chip.bin");
}

TEST(SaveDevicesConsoleHomebrew, DeclaredButUnusedSramLeavesNoFile) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  for (const char* name :
       {"scaling", "sgdk-hilight-shadow", "sgdk-joy-test", "sgdk-starfield-donut", "wobble"}) {
    SCOPED_TRACE(name);
    const std::string rom = (dir / (std::string(name) + ".bin")).string();
    // A new folder for each ROM, so a file from an earlier pass cannot affect the existence check.
    TempDir scratch;
    auto g = boot(rom, scratch.path());
    ASSERT_TRUE(g->cartridge.sramEnabled);
    EXPECT_EQ(g->cartridge.sramStart, 0x200000u);
    EXPECT_EQ(g->cartridge.sram.size(), 32768u);
    EXPECT_EQ(g->cartridge.sramMapping, 1u);
    const uint64_t pcBefore = g->programCounter();
    for (int i = 0; i < 120; ++i) g->runFrame();
    // A simple sign of life: after 120 frames the program counter must have moved.
    EXPECT_NE(g->programCounter(), pcBefore);
    // Blank SRAM is all 0xFF. The final check ties the file to this result in both directions:
    // changed memory must have a file and untouched memory must not, while the save call succeeds
    // either way.
    const bool wrote = g->cartridge.sram != std::vector<uint8_t>(32768, 0xFF);
    std::string error;
    EXPECT_TRUE(g->savePersistentMemory(&error)) << error;
    EXPECT_EQ(fs::exists(g->persistentMemoryPath()), wrote);
  }
}

}  // namespace
