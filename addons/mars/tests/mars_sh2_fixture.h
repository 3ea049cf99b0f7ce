#pragma once
// A 32X board driven directly, for the cache, timing and parking tests: the
// self-made boot ROMs assembled at build time, the 68000's register writes
// and an SH-2 core pointed at one of the loops of cache_loops.s.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "addons/mars/mars_board.h"
#include "state/state_mars.h"

namespace mars_test {

// The board's id of the core a test names by a flag.
constexpr ThirtyTwoXHardware::CoreId coreOf(bool master) {
  return master ? ThirtyTwoXHardware::kMaster : ThirtyTwoXHardware::kSlave;
}

using BootRom = std::array<uint8_t, kMarsBootRomBytes>;

inline BootRom loadProgram(const std::string& name) {
  std::ifstream in(std::string(MARS_SH2_PROGRAM_DIR) + "/mars_sh2_" + name + ".bin", std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BootRom rom{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), rom.size()), rom.begin());
  return rom;
}

// The board's "MARS" record.
inline std::string recordOf(const ThirtyTwoXHardware& b) {
  std::ostringstream os;
  mars_state::saveState(os, b);
  return os.str();
}

// Offsets of the loops in cache_loops.s.
inline constexpr uint32_t kStatusLoop = 0x100, kPollWord = 0x140, kAlternate = 0x180, kPollByte = 0x1C0;

// A 512-byte cartridge image whose words count up from $0100.
inline std::vector<uint8_t> cartridge() {
  std::vector<uint8_t> image(512);
  for (size_t i = 0; i < image.size(); i += 2) {
    image[i] = static_cast<uint8_t>(1 + (i >> 9));
    image[i + 1] = static_cast<uint8_t>(i >> 1);
  }
  return image;
}

struct Board {
  std::unique_ptr<ThirtyTwoXHardware> board;
  ThirtyTwoXHardware& m;
  uint64_t clock = 0;

  explicit Board(const std::string& master = "cache_loops", const std::string& slave = "idle")
      : board(std::make_unique<ThirtyTwoXHardware>(cartridge())), m(*board) {
    m.applyBootRoms(loadProgram(master), loadProgram(slave));
  }
  HardwareAccessContext at() const {
    HardwareAccessContext c;
    c.masterClock = clock;
    return c;
  }
  void write16(uint32_t a, uint16_t v) { EXPECT_TRUE(m.write16(a, v, at())) << std::hex << a; }
  uint16_t read16(uint32_t a) {
    uint16_t v = 0xFFFF;
    EXPECT_TRUE(m.read16(a, at(), v)) << std::hex << a;
    return v;
  }
  // ADEN, then RES: both cores start from their boot ROMs.
  void start() {
    write16(0xA15100, 0x0001);
    write16(0xA15100, 0x0003);
  }
  // ADEN and RES with FM: the SH-2 side owns the video chip.
  void startOwningVideo() {
    start();
    write16(0xA15100, 0x8003);
  }
  void run(uint64_t clocks) {
    clock += clocks;
    m.advanceToMasterClock(clock);
  }
  // Points core `master` at a loop of cache_loops.s copied to SDRAM offset
  // `at` and run from `base` ($06000000 cached, $26000000 cache-through), or
  // run in place from the boot ROM when base is 0.
  void enterLoop(bool master, uint32_t loop, uint32_t base = 0, uint32_t at = 0) {
    const auto& rom = master ? m.masterBootRom : m.slaveBootRom;
    if (base != 0) std::copy_n(rom.begin() + loop, 0x40, m.sdram.begin() + at);
    m.core(coreOf(master)).pc = base != 0 ? base + at : loop;
    m.host(coreOf(master)).fetchMemoAddress = 0xFFFFFFFF;
  }
  void setCcr(bool master, uint8_t value) { m.onChip[coreOf(master)].writeCcr(value); }
  uint32_t& extra(bool master = true) { return m.host(coreOf(master)).extraCycles; }
  bool parked(ThirtyTwoXHardware::CoreId k) const { return m.parked(k); }
};

}  // namespace mars_test
