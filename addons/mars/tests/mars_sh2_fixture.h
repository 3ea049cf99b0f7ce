#pragma once
// A 32X board driven directly, for the cache, timing and parking tests: the
// self-made boot ROMs assembled at build time or written out word by word,
// the 68000's register writes and an SH-2 core pointed at one of the loops of
// cache_loops.s.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "state/state_mars.h"

namespace mars_test {

// The board's id of the core a test names by a flag.
constexpr ThirtyTwoXHardware::CoreId coreOf(bool master) {
  return master ? ThirtyTwoXHardware::kMaster : ThirtyTwoXHardware::kSlave;
}

using BootRom = std::array<uint8_t, kMarsBootRomBytes>;

// SH-2 opcodes the hand-made boot ROMs share.
inline constexpr uint16_t kNop = 0x0009;
inline constexpr uint16_t kBraSelf = 0xAFFE;  // bra to itself

// A boot ROM whose reset vectors point at `origin`, where `code` sits (the
// stack at $06040000).
inline BootRom romWith(const std::vector<uint16_t>& code, uint32_t origin = 0x100) {
  BootRom rom{};
  for (uint32_t at : {0u, 8u}) {
    rom[at + 2] = static_cast<uint8_t>(origin >> 8), rom[at + 3] = static_cast<uint8_t>(origin);
    rom[at + 4] = 0x06, rom[at + 5] = 0x04;  // SP $06040000
  }
  uint32_t at = origin;
  for (uint16_t w : code) {
    rom[at++] = static_cast<uint8_t>(w >> 8);
    rom[at++] = static_cast<uint8_t>(w);
  }
  return rom;
}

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

// What the cores hold and owe and their poll detectors, for comparisons at
// short intervals.
inline std::vector<uint64_t> cores(const ThirtyTwoXHardware& b) {
  std::vector<uint64_t> v;
  for (auto k : {ThirtyTwoXHardware::kMaster, ThirtyTwoXHardware::kSlave}) {
    const zudarodi::Sh2Core& c = b.core(k);
    v.insert(v.end(), std::begin(c.r), std::end(c.r));
    v.insert(v.end(), {c.pc, c.sr, c.pr, c.macl, b.credit[k], b.busDebt[k], b.cyclesTotal[k]});
    const ThirtyTwoXHardware::Sh2CommPollDetectState& d = b.pollDetect[k];
    v.insert(v.end(), {d.pollAddress, d.pollPc, d.pollRepeats, d.pollTime});
  }
  v.insert(v.end(), {b.pwm.timerPhase, b.pwm.transitions.size(), b.pwmClock});
  return v;
}

// Two boards side by side, one with a shortcut off (exactForm), the test
// programs driven line by line as the console drives them (H-blank edges,
// the vertical blank) for 300 lines: the two boards' records (registers,
// caches, SDRAM, timers, the PWM's output transitions, the scheduler's
// credit and debt) are compared every `recordLines` lines, the cores'
// registers every `chunk` clocks. inSdram: both programs moved to cached
// SDRAM after the reset.
struct SideBySide {
  const char* master;
  const char* slave;
  uint8_t ccr;
  bool inSdram = false;
  uint64_t chunk = 61;
  uint64_t hblankAt = 2584;  // the line position where H-blank starts
  int recordLines = 37;
  // Run on both boards once their cores start.
  void (*afterStart)(ThirtyTwoXHardware&) = nullptr;
};

inline void runSideBySide(const SideBySide& c, bool fast, void (*exactForm)(ThirtyTwoXHardware&),
                          Board& exact, Board& shortcut) {
  constexpr uint64_t kLine = 3420;
  constexpr int kLines = 300;  // past the vertical blank
  exactForm(exact.m);
  for (Board* b : {&exact, &shortcut}) {
    b->m.fast32x = fast;
    b->start();
    b->setCcr(true, c.ccr);
    b->setCcr(false, c.ccr);
    if (c.afterStart) c.afterStart(b->m);
    if (!c.inSdram) continue;
    b->run(700);  // past the reset debt
    for (bool master : {true, false}) {
      const uint32_t at = master ? 0x20000 : 0x28000;
      const auto& rom = master ? b->m.masterBootRom : b->m.slaveBootRom;
      std::copy_n(rom.begin(), 0x800, b->m.sdram.begin() + at);
      b->m.core(coreOf(master)).pc += 0x06000000 + at;
      b->m.host(coreOf(master)).fetchMemoAddress = 0xFFFFFFFF;
    }
  }
  // Both boards on by `clocks` in short advances, the cores compared
  // after each; the clock of the first difference, or 0.
  const auto runBoth = [&](uint64_t clocks) -> uint64_t {
    for (uint64_t left = clocks; left != 0;) {
      const uint64_t d = std::min(left, c.chunk);
      exact.run(d);
      shortcut.run(d);
      left -= d;
      if (cores(exact.m) != cores(shortcut.m)) return exact.clock;
    }
    return 0;
  };
  for (int line = 0; line < kLines; ++line) {
    ASSERT_EQ(runBoth(c.hblankAt), 0u);
    for (Board* b : {&exact, &shortcut}) {
      b->m.syncMarsVdpHBlankStatus(true);
      b->m.notifyVdpHBlank(line % 262 >= 224);
    }
    ASSERT_EQ(runBoth(kLine - c.hblankAt), 0u);
    for (Board* b : {&exact, &shortcut}) {
      b->m.syncMarsVdpHBlankStatus(false);
      if (line % 262 == 223) b->m.notifyVdpVBlank();
    }
    if (line % c.recordLines == 0 || line == kLines - 1) {
      const std::string a = mars_test::recordOf(exact.m), b = mars_test::recordOf(shortcut.m);
      const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
      ASSERT_TRUE(a == b) << "the records differ at byte " << (diff.first - a.begin()) << " of " << a.size()
                          << " after line " << line;
    }
  }
  EXPECT_EQ(exact.m.cyclesTotal, shortcut.m.cyclesTotal);
}

}  // namespace mars_test
