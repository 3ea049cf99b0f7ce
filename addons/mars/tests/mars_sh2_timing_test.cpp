#include <gtest/gtest.h>

#include "addons/mars/tests/mars_sh2_fixture.h"

namespace {

using mars_test::Board;

// Each case: one access as an instruction's only access, and the extra
// cycles it adds (the instruction's own cycle covers one of a shared
// access's cycles).
TEST(MarsSh2Timing, RegionCostsOfSingleAccesses) {
  struct Case {
    const char* what;
    bool ce;
    void (*access)(ThirtyTwoXHardware::Sh2BoardHost&);
    uint32_t extra;
  };
  const Case cases[] = {
      {"frame-buffer word read", false, [](auto& h) { h.readMemory16(0x24000000); }, 6},
      {"frame-buffer long read", false, [](auto& h) { h.readMemory32(0x24000000); }, 13},
      {"frame-buffer long write", false, [](auto& h) { h.writeMemory32(0x24000000, 1); }, 5},
      {"frame-buffer byte write", false, [](auto& h) { h.writeMemory8(0x24000000, 1); }, 2},
      {"video register word read", false, [](auto& h) { h.readMemory16(0x20004100); }, 6},
      {"empty video page read", false, [](auto& h) { h.readMemory16(0x20004180); }, 6},
      {"uncached SDRAM byte read", false, [](auto& h) { h.readMemory8(0x26000000); }, 12},
      {"uncached SDRAM long read", false, [](auto& h) { h.readMemory32(0x26000000); }, 12},
      {"CE-clear SDRAM word read", false, [](auto& h) { h.readMemory16(0x06000000); }, 12},
      {"uncached SDRAM fetch", false, [](auto& h) { h.fetchInstruction16(0x26000000); }, 12},
      {"SDRAM word write", false, [](auto& h) { h.writeMemory16(0x26000000, 1); }, 2},
      {"SDRAM long write", true, [](auto& h) { h.writeMemory32(0x06000000, 1); }, 4},
      {"SDRAM line fill", true, [](auto& h) { h.readMemory32(0x06000000); }, 12},
      {"boot ROM word, cache-through", false, [](auto& h) { h.readMemory16(0x20000100); }, 2},
      {"boot ROM long, cache-through", false, [](auto& h) { h.readMemory32(0x20000100); }, 5},
      {"boot ROM line fill", true, [](auto& h) { h.readMemory16(0x00000100); }, 23},
      {"cartridge word, cache-through", false, [](auto& h) { h.readMemory16(0x22000000); }, 7},
      {"cartridge long, cache-through", false, [](auto& h) { h.readMemory32(0x22000000); }, 7 + 7 + 1},
      {"cartridge line fill", true, [](auto& h) { h.readMemory16(0x02000000); }, 63},
      {"system register", false, [](auto& h) { h.readMemory16(0x20004020); }, 0},
      {"cache data array", false, [](auto& h) { h.readMemory16(0xC0000000); }, 0},
      {"unmapped", false, [](auto& h) { h.readMemory16(0x08000000); }, 0},
      {"unlisted on-chip register", false, [](auto& h) { h.readMemory8(0xFFFFFE90); }, 0},
      {"CCR", false, [](auto& h) { h.readMemory8(0xFFFFFE92); }, 3},
      {"free-running timer", false, [](auto& h) { h.readMemory8(0xFFFFFE10); }, 10},
      {"DMA controller", false, [](auto& h) { h.readMemory32(0xFFFFFF80); }, 2},
  };
  for (const Case& c : cases) {
    Board b;
    b.startOwningVideo();
    b.setCcr(true, c.ce ? 1 : 0);
    b.extra() = 0;
    c.access(b.m.masterHost);
    EXPECT_EQ(b.extra(), c.extra) << c.what;
  }
}

TEST(MarsSh2Timing, CacheHitsCostNothing) {
  Board b;
  b.startOwningVideo();
  b.setCcr(true, 1);
  auto& h = b.m.masterHost;
  for (uint32_t a : {0x06000000u, 0x02000000u, 0x00000100u, 0x04000000u}) {
    h.readMemory16(a);
    b.extra() = 0;
    h.readMemory16(a + 2);
    h.readMemory32(a + 4);
    h.readMemory8(a + 9);
    EXPECT_EQ(b.extra(), 0u) << std::hex << a;
  }
}

TEST(MarsSh2Timing, PaletteWaitsForTheHorizontalBlankInPackedPixelMode) {
  struct Case {
    uint8_t mode;
    uint64_t clock;
    uint32_t total;
  };
  // ceil(2,584 x 3 / 7) = 1,108 at the start of an active line; from 2,584
  // on, in the vertical blank (line 224) or in direct-colour mode 7.
  const Case cases[] = {
      {1, 0, 1108},       {3, 3420 * 5, 1108}, {1, 3420 * 5 + 2583, 7}, {1, 2584, 7},
      {1, 3420 * 224, 7}, {2, 0, 7},           {1, 896040, 1108},
  };
  for (const Case& c : cases) {
    Board b;
    b.startOwningVideo();
    b.m.vdp.bitmapMode = b.m.vdp.activeBitmapMode = c.mode;  // latched again at each line start
    b.m.frontierClock = c.clock;
    b.extra() = 0;
    b.m.masterHost.readMemory16(0x20004200);
    EXPECT_EQ(b.extra() + 1, c.total) << int{c.mode} << " at " << c.clock;
  }
}

TEST(MarsSh2Timing, CartridgeBusArbitration) {
  Board b;
  auto& m = b.m;
  m.frontierClock = 1000;
  // Two master reads in a row do not wait; each moves busy-until on by 19
  // from the later of its time and the old busy-until.
  b.extra() = 0;
  m.masterHost.readMemory16(0x22000000);
  EXPECT_EQ(b.extra(), 7u);
  EXPECT_EQ(m.busBusyUntilClock, 1019u);
  b.extra() = 0;
  m.masterHost.readMemory16(0x22000002);
  EXPECT_EQ(b.extra(), 7u);
  EXPECT_EQ(m.busBusyUntilClock, 1038u);
  // The slave at the same time waits ceil(38 x 3 / 7) = 17 cycles.
  b.extra(false) = 0;
  m.slaveHost.readMemory16(0x22000004);
  EXPECT_EQ(b.extra(false), 7u + 17);
  EXPECT_EQ(m.busOwner, ThirtyTwoXHardware::busSlaveSh2);
  EXPECT_EQ(m.busBusyUntilClock, 1057u);
  // A line fill holds the bus 150 clocks.
  m.busOwner = ThirtyTwoXHardware::busNone;
  b.setCcr(true, 1);
  b.extra() = 0;
  m.masterHost.readMemory16(0x02000100);
  EXPECT_EQ(b.extra(), 63u);
  EXPECT_EQ(m.busBusyUntilClock, 1150u);
  // An on-chip access waits while the other core holds the bus.
  m.busOwner = ThirtyTwoXHardware::busSlaveSh2;
  b.extra() = 0;
  m.masterHost.readMemory8(0xFFFFFE92);
  // Time 1000 + ceil(7/3) = 1003: ceil(147 x 3 / 7) = 63 cycles, plus 3.
  EXPECT_EQ(b.extra(), 3u + 63);
  // The 68000 asking in the same clock waits 3 more and lets the SH-2 in.
  m.busOwner = ThirtyTwoXHardware::busM68k;
  m.busLastAccessClock = 1000;
  m.busBusyUntilClock = 1019 + 14;
  m.m68kBusWaitCycles = 0;
  b.extra(false) = 0;
  m.slaveHost.readMemory16(0x22000000);
  EXPECT_EQ(m.m68kBusWaitCycles, 3);
  EXPECT_EQ(b.extra(false), 7u + 6);  // ceil(14 x 3 / 7)
  EXPECT_EQ(m.busBusyUntilClock, 1033u + 19);
}

TEST(MarsSh2Timing, DmaAccessesNeverCountAsAnInstructionsFirst) {
  Board b;
  b.startOwningVideo();
  auto& m = b.m;
  b.extra() = 0;
  m.readSh2DmaWord(0x24000000, ThirtyTwoXHardware::kMaster);
  EXPECT_EQ(b.extra(), 1u + 7);
  b.extra() = 0;
  m.readSh2DmaWord(0x06000000, ThirtyTwoXHardware::kMaster);
  EXPECT_EQ(b.extra(), 12u);
  b.extra() = 0;
  m.readSh2DmaLong(0x00000000, ThirtyTwoXHardware::kMaster);
  EXPECT_EQ(b.extra(), 6u);
  b.extra() = 0;
  m.writeSh2DmaWord(0x06000000, 1, ThirtyTwoXHardware::kMaster);
  EXPECT_EQ(b.extra(), 2u);
}

// ADD, a 32X status word read, SHLL and BF back: 1 + (1 + 6) + 1 + 3 = 12
// cycles from cached SDRAM; from cache-through SDRAM each of the four
// fetches adds 12, so 60. One 32X display period is 224 lines of 3,420
// master clocks: 766,080 clocks, 328,320 SH-2 cycles.
TEST(MarsSh2Timing, StatusLoopCountsOverOneDisplayPeriod) {
  struct Case {
    uint32_t base;
    uint8_t ccr;
    double cyclesPerIteration;
  };
  for (bool fast : {false, true}) {
    for (const Case& c : {Case{0x06000000, 1, 12}, Case{0x26000000, 1, 60}, Case{0x06000000, 0, 60}}) {
      Board b;
      b.m.fast32x = fast;
      b.startOwningVideo();
      b.run(700);  // the reset debt
      b.setCcr(true, c.ccr);
      b.enterLoop(true, mars_test::kStatusLoop, c.base, 0x1000);
      auto& core = b.m.masterCore;
      core.r[1] = 0x2000410A;
      core.r[4] = 0;
      core.r[5] = 0;
      b.run(224 * 3420);
      const double expected = 328320.0 / c.cyclesPerIteration;
      EXPECT_NEAR(core.r[4], expected, expected * 0.002) << std::hex << c.base << " ccr " << int{c.ccr};
      EXPECT_FALSE(b.parked(ThirtyTwoXHardware::kMaster));  // a word read of the status is never armed
    }
  }
}

}  // namespace
