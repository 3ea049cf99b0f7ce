// The console's own save-state members: slot files named from the ROM and
// written atomically, the newest slot, thumbnails read without touching the
// running console, loads through the preflight console with their messages,
// and the board and lock-on identity checks with SVP and lock-on hardware
// mirrored into the preflight console.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "state/tests/state_rig.h"
#include "video/vdp.h"

namespace {

namespace fs = std::filesystem;

std::string memoryState(Genesis& g) {
  std::ostringstream os;
  EXPECT_TRUE(g.saveStateToStream(os, nullptr, false, true));
  return os.str();
}

TEST(ConsoleSaveStateMembers, SlotFilesThumbnailsAndRefusals) {
  Rig rig(Rig::Plain);
  Genesis g;
  rig.prepare(g);
  g.storagePaths.saves = rig.dir / "saves";  // made on the first save
  for (int f = 0; f < 20; ++f) g.runFrame();

  EXPECT_EQ(g.findLatestStateSlot(), -1);
  const std::string path3 = g.getStatePath(3);
  const std::string name = fs::path(path3).filename().string();
  EXPECT_EQ(name.rfind("stress", 0), 0u) << name;  // the ROM's storage stem
  EXPECT_EQ(name.substr(name.size() - 4), ".ss3");
  EXPECT_EQ(fs::path(path3).parent_path(), rig.dir / "saves");
  std::vector<uint32_t> thumbnail(g.vdp->colorPlane.begin(), g.vdp->colorPlane.begin() + 320 * 224);
  ASSERT_TRUE(g.saveState(3));
  EXPECT_FALSE(fs::exists(path3 + ".tmp"));
  EXPECT_TRUE(g.hasState(3));
  EXPECT_FALSE(g.hasState(4));
  EXPECT_EQ(g.findLatestStateSlot(), 3);
  const std::string saved = memoryState(g);

  std::vector<uint32_t> pixels(320 * 224, 0xDEADBEEF);
  ASSERT_TRUE(Genesis::loadStateThumbnailFromFile(path3, pixels.data()));
  EXPECT_TRUE(pixels == thumbnail);
  EXPECT_TRUE(g.loadStateThumbnail(3, pixels.data()));
  EXPECT_FALSE(g.loadStateThumbnail(4, pixels.data()));

  for (int f = 0; f < 10; ++f) g.runFrame();
  g.stateLoadError = "stale";
  EXPECT_FALSE(g.loadState(4));  // an empty slot is not an error
  EXPECT_EQ(g.stateLoadError, "");
  ASSERT_TRUE(g.loadState(3)) << g.stateLoadError;
  EXPECT_EQ(g.stateLoadWarning, "");
  EXPECT_TRUE(memoryState(g) == saved);

  // A damaged file, a missing one and a file cut before its thumbnail leave
  // the running console as it was.
  const std::string before = memoryState(g);
  std::string bytes;
  {
    std::ifstream in(path3, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const fs::path broken = rig.dir / "broken.ss1";
  {
    std::ofstream out(broken, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size() - 1));
  }
  EXPECT_FALSE(g.loadStateFromFile(broken.string()));
  EXPECT_EQ(g.stateLoadError, "Save state is invalid or incompatible");
  EXPECT_FALSE(Genesis::loadStateThumbnailFromFile(broken.string(), pixels.data()));
  EXPECT_FALSE(g.loadStateFromFile((rig.dir / "missing.ss1").string()));
  EXPECT_EQ(g.stateLoadError, "Save state file could not be opened");
  EXPECT_TRUE(memoryState(g) == before);

  // The memory forms go through the same preflight path.
  std::vector<uint8_t> buffer;
  ASSERT_TRUE(g.saveStateToBuffer(buffer, nullptr, false));
  EXPECT_TRUE(g.loadStateFromBytesWithPreflight(buffer.data(), buffer.size(), false, 1));
  EXPECT_EQ(g.saveStateToBufferBounded(buffer, 1000), 1);
  EXPECT_EQ(buffer.capacity(), 0u);
  ASSERT_EQ(g.saveStateToBufferBounded(buffer, 64 << 20, size_t(4) << 20), 0);
  EXPECT_TRUE(g.loadStateFromBytesWithPreflight(buffer.data(), buffer.size(), false, 1));
}

// States carry their board: a plain console refuses SVP and lock-on states
// (and the other way round) with the board message, and a lock-on state
// names which of its cartridges differs.
TEST(ConsoleSaveStateMembers, BoardAndLockOnIdentityChecks) {
  Rig plain(Rig::Plain), svp(Rig::Svp), lockOn(Rig::LockOn);
  Genesis p, s, l;
  plain.prepare(p);
  svp.prepare(s);
  lockOn.prepare(l);
  for (Genesis* g : {&p, &s, &l}) g->runFrame();
  const std::string ps = memoryState(p), ss = memoryState(s), ls = memoryState(l);
  auto refuses = [](Genesis& g, const std::string& state) {
    const std::string before = memoryState(g);
    const bool ok = g.loadStateFromBytesWithPreflight(reinterpret_cast<const uint8_t*>(state.data()),
                                                      state.size(), false, 1);
    EXPECT_TRUE(memoryState(g) == before);
    return ok ? std::string("loaded") : g.stateLoadError;
  };
  EXPECT_EQ(refuses(p, ss),
            "Save state cartridge board mismatch (state for SVP cartridge, running plain cartridge)");
  EXPECT_EQ(refuses(s, ps),
            "Save state cartridge board mismatch (state for plain cartridge, running SVP cartridge)");
  // The lock-on console's own cartridge has no EEPROM: its save-device
  // block differs before the board is read, and the board is still named.
  EXPECT_EQ(refuses(p, ls),
            "Save state cartridge board mismatch (state for lock-on cartridge, running plain cartridge)");
  EXPECT_EQ(refuses(l, ss),
            "Save state cartridge board mismatch (state for SVP cartridge, running lock-on cartridge)");

  // The same lock-on pair with another upper cartridge, then another lower one.
  std::vector<uint8_t> other = readRom("state_rom_stress.bin");
  other[0x3FF00] ^= 1;
  const fs::path otherGame = lockOn.dir / "other.md";
  writeRom(otherGame, other);
  Genesis upper;
  upper.setCartridgeHardwareDirectory((lockOn.dir / "hw").string());
  testing::internal::CaptureStdout();
  ASSERT_TRUE(upper.loadLockOn(lockOn.lower.c_str(), otherGame.string().c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(refuses(upper, ls), "Save state upper ROM mismatch");
  Genesis lower;
  lower.setCartridgeHardwareDirectory((lockOn.dir / "hw").string());
  std::vector<uint8_t> otherLower;
  {
    std::ifstream in(lockOn.lower, std::ios::binary);
    otherLower.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  otherLower[0x3FF00] ^= 1;
  const fs::path lowerFile = lockOn.dir / "other-lower.md";
  writeRom(lowerFile, otherLower);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(lower.loadLockOn(lowerFile.string().c_str(), otherGame.string().c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(refuses(lower, ls), "Save state lower ROM mismatch");  // tested before the upper one

  // A state of another dump of the same game loads, with the warning.
  Genesis changed;
  ASSERT_TRUE(changed.loadROMBytes(other));
  changed.cartridge.romSha1 = std::string(40, '0');
  ASSERT_TRUE(changed.loadStateFromBytesWithPreflight(reinterpret_cast<const uint8_t*>(ps.data()), ps.size(),
                                                      false, 1));
  EXPECT_EQ(changed.stateLoadWarning, "State ROM/patch checksum mismatch; loaded anyway");
}

// The memory a load needs grows with the add-on hardware and saturates.
TEST(ConsoleSaveStateMembers, WorkingMemoryOfALoad) {
  Rig plain(Rig::Plain), svp(Rig::Svp), lockOn(Rig::LockOn);
  Genesis p, s, l;
  plain.prepare(p);
  svp.prepare(s);
  lockOn.prepare(l);
  const size_t n = 4 << 20;
  EXPECT_EQ(p.stateLoadWorkingBytes(n), p.bus.workRam.capacity() + 4'693'224 + 2 * n + 27'646'976);
  EXPECT_EQ(s.stateLoadWorkingBytes(n),
            s.bus.workRam.capacity() + 4'693'224 + 2 * n + 27'650'432 + s.svp->rom.capacity() + 2 * n);
  EXPECT_GT(l.stateLoadWorkingBytes(n), p.stateLoadWorkingBytes(n) + 2 * n);
  EXPECT_EQ(l.stateLoadWorkingBytes(std::numeric_limits<size_t>::max() - 5),
            std::numeric_limits<size_t>::max());
}

}  // namespace
