#pragma once
// The self-made program that keeps the console busy, set up as a plain
// cartridge with a serial EEPROM, under the lock-on cartridge (the EEPROM in
// the upper cartridge) or as an SVP cartridge; every console of a test is
// prepared the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint8_t> readRom(const std::string& name) {
  std::ifstream in(std::string(ZUDARODI_STATE_ROM_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeRom(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const SvpIdentity kTestSvp{
    "STATE STRESS", "JUE", "GM 00000000-00", 0x40000, "5a7e5d0e4c1f3b2a69788796a5b4c3d2e1f00112", false};

// Prepares consoles the same way: the saving one and every fresh one.
struct Rig {
  enum Kind { Plain, LockOn, Svp } kind;
  zudarodi::test::TempDir dir;
  std::string game, lower;

  explicit Rig(Kind k) : kind(k) {
    std::vector<uint8_t> rom = readRom("state_rom_stress.bin");
    EXPECT_EQ(rom.size(), 0x40000u);
    game = (dir / "stress.md").string();
    writeRom(game, rom);
    // The lower cartridge: the same program under the title the lock-on
    // cartridge needs.
    for (size_t at : {size_t(0x120), size_t(0x150)}) {
      const std::string title = "SONIC & KNUCKLES";
      std::copy(title.begin(), title.end(), rom.begin() + std::ptrdiff_t(at));
    }
    rom[0x1B0] = rom[0x1B1] = ' ';  // no save device of its own
    lower = (dir / "lower.md").string();
    writeRom(lower, rom);
  }

  void prepare(Genesis& g) {
    g.storagePaths.sram = g.storagePaths.saves = g.storagePaths.patches = dir.path();
    g.setCartridgeHardwareDirectory((dir / "hw").string());
    testing::internal::CaptureStdout();
    bool ok = false;
    if (kind == LockOn) {
      ok = g.loadLockOn(lower.c_str(), game.c_str());
    } else {
      if (kind == Svp) {
        g.svpDetectionOverride.detect = [](const SvpRomMetadata&, void*) { return &kTestSvp; };
      }
      ok = g.loadROM(game.c_str());
    }
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << g.loadError;
    ASSERT_EQ(kind == Svp, g.svp != nullptr);
    ASSERT_EQ(kind == LockOn, g.lockOn != nullptr);
    ASSERT_TRUE(g.persistentCartridge().eepromEnabled);
  }
};

}  // namespace
