// The SH7604 on-chip units of the 32X board: the register window, the
// divider, the DMA controller, the timers, the serial link and their
// interrupts, driven through the board's SH-2 access paths.
#include <random>

#include "addons/mars/tests/mars_sh2_fixture.h"

namespace {

using mars_test::Board;
using mars_test::coreOf;

struct Chip {
  Board b;
  ThirtyTwoXHardware& m;
  Chip() : b("idle", "idle"), m(b.m) {}
  uint8_t r8(uint32_t a, bool master = true) {
    return m.readSh2ByteInternal(a, coreOf(master), true, nullptr);
  }
  uint16_t r16(uint32_t a, bool master = true) {
    return m.readSh2WordInternal(a, coreOf(master), true, nullptr);
  }
  uint32_t r32(uint32_t a, bool master = true) { return m.readSh2LongInternal(a, coreOf(master)); }
  void w8(uint32_t a, uint8_t v, bool master = true) {
    m.writeSh2ByteInternal(a, v, coreOf(master), true, nullptr);
  }
  void w16(uint32_t a, uint16_t v, bool master = true) {
    m.writeSh2WordInternal(a, v, coreOf(master), true, nullptr);
  }
  void w32(uint32_t a, uint32_t v, bool master = true) { m.writeSh2LongInternal(a, v, coreOf(master)); }
  Sh7604Units& u(bool master = true) { return m.onChip[coreOf(master)]; }
};

// --- Register window ---

TEST(Sh7604Window, FrcBytesReadAsLatchedByTheHighByte) {
  Chip c;
  c.w8(0xFFFFFE12, 0x12);
  c.w8(0xFFFFFE13, 0x34);
  EXPECT_EQ(c.u().frt.frc, 0x1234);
  EXPECT_EQ(c.r8(0xFFFFFE12), 0x12);
  c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(8 * 5);  // CKS 0: five counts
  EXPECT_EQ(c.u().frt.frc, 0x1239);
  EXPECT_EQ(c.r8(0xFFFFFE13), 0x34);
  EXPECT_EQ(c.r16(0xFFFFFE12), 0x1239);
  // TIER reads with bit 0 set; TOCR with its fixed ones.
  EXPECT_EQ(c.r8(0xFFFFFE10), 0x01);
  EXPECT_EQ(c.r8(0xFFFFFE17), 0xE0);
}

TEST(Sh7604Window, InterruptVectorRegistersMaskAndMerge) {
  Chip c;
  c.w16(0xFFFFFE68, 0x1234);
  EXPECT_EQ(c.r16(0xFFFFFE68), 0x1200);
  c.w8(0xFFFFFE69, 0xAB);
  EXPECT_EQ(c.r16(0xFFFFFE68), 0x1200);
  c.w16(0xFFFFFE62, 0xFFFF);
  EXPECT_EQ(c.r16(0xFFFFFE62), 0x7F7F);
  c.w8(0xFFFFFE63, 0x05);
  EXPECT_EQ(c.u().sci.vcra, 0xFF05);  // stored unmasked
  c.w16(0xFFFFFE60, 0xABCD);
  EXPECT_EQ(c.r8(0xFFFFFE61), 0xC0);
}

TEST(Sh7604Window, SsrClearsOnlyFlagsReadAsOneAndStartsATransmission) {
  Chip c;
  c.w8(0xFFFFFE02, 0x20);  // TE
  c.w8(0xFFFFFE04, 0x00);  // not read yet: nothing clears
  EXPECT_EQ(c.u().sci.ssr, 0x84);
  EXPECT_FALSE(c.u().sci.sciTransmitting);
  EXPECT_EQ(c.r8(0xFFFFFE04), 0x84);
  c.w8(0xFFFFFE04, 0x00);
  // The byte moved to the shift register at once: TDR is free again.
  EXPECT_TRUE(c.u().sci.sciTransmitting);
  EXPECT_EQ(c.u().sci.ssr, 0x80);
}

TEST(Sh7604Window, DividerWidthsAndTheReadWait) {
  Chip c;
  c.w32(0xFFFFFF00, 2);
  c.w32(0xFFFFFF04, 0xFFFFFFF9);  // -7 / 2
  EXPECT_EQ(c.u().divu.divuBusyCycles, 39);
  c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimers(10);
  c.b.extra() = 0;
  EXPECT_EQ(c.r32(0xFFFFFF14), 0xFFFFFFFDu);  // -3
  EXPECT_EQ(c.b.extra(), 29u);
  EXPECT_EQ(c.r32(0xFFFFFF10), 0xFFFFFFFFu);  // remainder -1
  EXPECT_EQ(c.r32(0xFFFFFF1C), 0xFFFFFFFDu);  // mirrors
  EXPECT_EQ(c.r32(0xFFFFFF18), 0xFFFFFFFFu);
  EXPECT_EQ(c.r16(0xFFFFFF00), 0);
  EXPECT_EQ(c.r32(0xFFFFFF00), 2u);
  EXPECT_EQ(c.r8(0xFFFFFF03), 0);
  c.w16(0xFFFFFF0E, 0x00FF);  // VCRDIV low half
  EXPECT_EQ(c.r16(0xFFFFFF0E), 0x7F);
  EXPECT_EQ(c.r32(0xFFFFFF0C), 0x7Fu);
  c.w16(0xFFFFFF00, 0x1234);  // other word writes are ignored
  EXPECT_EQ(c.r32(0xFFFFFF00), 2u);
}

TEST(Sh7604Window, DmacByteWriteMergesAndBusStateControllerIsCharged) {
  Chip c;
  c.w32(0xFFFFFF8C, 0x00001200);
  c.w8(0xFFFFFF8F, 0x34);
  EXPECT_EQ(c.u().dmac.chcr[0], 0x1234u);
  c.w32(0xFFFFFF80, 0x06001234);
  EXPECT_EQ(c.r16(0xFFFFFF80), 0x0600);
  EXPECT_EQ(c.r8(0xFFFFFF83), 0x34);
  c.b.extra() = 0;
  EXPECT_EQ(c.m.host(ThirtyTwoXHardware::kMaster).readMemory16(0xFFFFFFE0), 0);
  EXPECT_EQ(c.b.extra(), 2u);
  c.b.extra() = 0;
  c.m.host(ThirtyTwoXHardware::kMaster).readMemory8(0xFFFFFE11);  // FTCSR: a timer register
  EXPECT_EQ(c.b.extra(), 10u);
}

TEST(Sh7604Window, BreakAddressRegistersByWordHalves) {
  Chip c;
  c.w16(0xFFFFFF42, 0xBEEF);
  c.w16(0xFFFFFF40, 0xDEAD);
  EXPECT_EQ(c.u().bara, 0xDEADBEEFu);
  EXPECT_EQ(c.r32(0xFFFFFF40), 0xDEADBEEFu);
  c.w32(0xFFFFFF60, 0x01020304);
  EXPECT_EQ(c.u().barb, 0x01020304u);
  EXPECT_EQ(c.r8(0xFFFFFF60), 0);
}

// --- Divider ---

TEST(Sh7604Divider, OverflowsAndTheHostTable) {
  struct Case {
    uint32_t high, low, divisor, quotient, remainder;
    bool overflow;
  };
  // By hand: $A_00000000 / 4 = $2_80000000, above 2^31 - 1.
  const Case cases[] = {
      {0x0000000A, 0x00000000, 4, 0x7FFFFFFF, 0x0000000A, true},
      {0xFFFFFFFF, 0xFFFFFFF9, 2, 0xFFFFFFFD, 0xFFFFFFFF, false},
      {0xFFFFFFFF, 0x00000005, 0, 0x80000000, 0xFFFFFFFF, true},  // /0, negative: DVDNTH kept
      {0x00000000, 0x00000005, 0, 0x7FFFFFFF, 0x00000000, true},
      {0x80000000, 0x00000000, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, true},  // -2^63 / -1
      {0xFFFFFFFF, 0x00000000, 2, 0x80000000, 0, false},                   // -2^31 fits
      {0xFFFFFFFE, 0x00000000, 2, 0x80000000, 0xFFFFFFFE, true},           // -2^32 / 2
  };
  for (const Case& k : cases) {
    Chip c;
    c.w32(0xFFFFFF00, k.divisor);
    c.w32(0xFFFFFF10, k.high);
    c.w32(0xFFFFFF14, k.low);
    EXPECT_EQ(c.u().divu.dvdntl, k.quotient) << std::hex << k.high << ":" << k.low << "/" << k.divisor;
    EXPECT_EQ(c.u().divu.dvdnth, k.remainder) << std::hex << k.high << ":" << k.low << "/" << k.divisor;
    EXPECT_EQ(c.u().divu.dvcr & 1, k.overflow ? 1u : 0u);
    EXPECT_EQ(c.u().divu.divuBusyCycles, k.overflow ? 6 : 39);
  }
  // Random dividends against the host's own 64-bit division.
  std::mt19937_64 rng(49);
  Chip c;
  for (int i = 0; i < 2000; ++i) {
    int64_t dividend = static_cast<int64_t>(rng());
    if (i & 1) dividend >>= (rng() % 63);
    int32_t divisor = static_cast<int32_t>(rng());
    if (i & 2) divisor >>= (rng() % 31);
    if (divisor == 0 || (dividend == INT64_MIN && divisor == -1)) continue;
    c.w32(0xFFFFFF08, 0);
    c.w32(0xFFFFFF00, static_cast<uint32_t>(divisor));
    c.w32(0xFFFFFF10, static_cast<uint32_t>(static_cast<uint64_t>(dividend) >> 32));
    c.w32(0xFFFFFF14, static_cast<uint32_t>(dividend));
    const int64_t q = dividend / divisor, r = dividend % divisor;
    const bool fits = q >= INT32_MIN && q <= INT32_MAX && !(q == INT32_MAX && divisor < 0 && r < 0);
    if (!fits) {
      EXPECT_EQ(c.u().divu.dvcr & 1, 1u);
      continue;
    }
    EXPECT_EQ(c.u().divu.dvdntl, static_cast<uint32_t>(q)) << dividend << " / " << divisor;
    EXPECT_EQ(c.u().divu.dvdnth, static_cast<uint32_t>(r)) << dividend << " / " << divisor;
  }
}

TEST(Sh7604Divider, OverflowInterruptTakesItsLevelOverV) {
  Chip c;
  c.b.start();
  c.m.interruptMask[0] = 8;  // V enabled
  c.m.vPending[0] = true;
  c.m.refreshCoreInterrupts(ThirtyTwoXHardware::kMaster);
  EXPECT_EQ(c.m.masterCore.levelVectors[12], 70);
  c.w16(0xFFFFFEE2, 0xC000);  // divider level 12
  c.w32(0xFFFFFF0C, 0x55);
  c.w32(0xFFFFFF08, 2);  // OVFIE
  c.w32(0xFFFFFF00, 0);
  c.w32(0xFFFFFF04, 1);  // division by 0
  EXPECT_TRUE(c.m.masterCore.pendingLevelMask >> 12 & 1);
  EXPECT_EQ(c.m.masterCore.levelVectors[12], 0x55);
  c.w32(0xFFFFFF08, 2);  // OVF written 0 clears it: V is back
  EXPECT_EQ(c.m.masterCore.levelVectors[12], 70);
}

// --- DMA controller ---

struct Dma : Chip {
  Dma() { b.start(); }
  void channel(uint32_t n, uint32_t sar, uint32_t dar, uint32_t tcr, uint32_t chcr, bool master = true) {
    const uint32_t base = 0xFFFFFF80 + 0x10 * n;
    w32(base, sar, master);
    w32(base + 4, dar, master);
    w32(base + 8, tcr, master);
    w32(base + 12, chcr, master);
  }
};

TEST(Sh7604Dmac, TeClearsOnlyAfterARead) {
  Dma d;
  d.channel(0, 0x26000000, 0x26000100, 1, 0x5201);  // auto, longs... word units inc/inc
  d.w32(0xFFFFFFB0, 1);                             // DME: runs at once outside a batch
  EXPECT_EQ(d.u().dmac.chcr[0] & 2, 2u);
  d.w32(0xFFFFFF8C, 0x5200);
  EXPECT_EQ(d.u().dmac.chcr[0] & 2, 2u);
  EXPECT_EQ(d.r32(0xFFFFFF8C), 0x5202u);
  d.w32(0xFFFFFF8C, 0x5200);
  EXPECT_EQ(d.u().dmac.chcr[0] & 2, 0u);
}

TEST(Sh7604Dmac, FifoWordsArriveInOrderAndRaiseTheInterrupt) {
  Dma d;
  d.w16(0xFFFFFEE2, 0x0A00);  // DMAC level 10
  d.w32(0xFFFFFFA0, 0x48);
  d.channel(0, 0x20004012, 0x06000200, 8, 0x4405);  // DM inc, word units, external, IE, DE
  d.w32(0xFFFFFFB0, 1);
  d.b.write16(0xA15110, 8);
  d.b.write16(0xA15106, 0x0004);
  for (uint16_t i = 0; i < 8; ++i) {
    EXPECT_EQ(d.u().dmac.chcr[0] & 2, 0u) << i;
    d.b.write16(0xA15112, static_cast<uint16_t>(0x1100 + i));
  }
  // Each FIFO word lets one unit through; the scheduler moves the rest.
  EXPECT_EQ(d.u().dmac.tcr[0], 3u);
  d.b.run(700);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(d.m.sdram[0x200 + 2 * i] << 8 | d.m.sdram[0x201 + 2 * i], 0x1100 + i) << i;
  EXPECT_EQ(d.u().dmac.chcr[0] & 2, 2u);
  EXPECT_EQ(d.u().dmac.tcr[0], 0u);
  EXPECT_TRUE(d.m.masterCore.pendingLevelMask >> 10 & 1);
  EXPECT_EQ(d.m.masterCore.levelVectors[10], 0x48);
}

// A full FIFO buffer is served at once even for a core in bus debt (the
// word does not wait for its next grant): the unit's wait cycles join the
// debt and pass on the core's timers. With the board held nothing moves.
TEST(Sh7604Dmac, AFullFifoBufferIsServedDuringBusDebt) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "RES clear" : "running");
    Dma d;
    d.channel(0, 0x20004012, 0x06000200, 8, 0x4401);  // DM inc, word units, external, DE
    d.w32(0xFFFFFFB0, 1);
    d.b.write16(0xA15110, 8);
    d.b.write16(0xA15106, 0x0004);
    if (held) d.b.write16(0xA15100, 0x0001);
    d.m.busDebt[0] = 100;
    const Sh7604FrtState& f = d.u().frt;
    d.m.onChip[ThirtyTwoXHardware::kMaster].flushDeferredFrtCycles();
    const uint64_t before = uint64_t{f.frc} * 8 + f.frtPrescaler;
    for (uint16_t i = 0; i < 4; ++i) d.b.write16(0xA15112, static_cast<uint16_t>(0x2200 + i));
    d.m.onChip[ThirtyTwoXHardware::kMaster].flushDeferredFrtCycles();
    const uint64_t timer = uint64_t{f.frc} * 8 + f.frtPrescaler - before;
    if (held) {
      EXPECT_EQ(d.u().dmac.tcr[0], 8u);
      EXPECT_EQ(d.m.busDebt[0], 100u);
      EXPECT_EQ(timer, 0u);
    } else {
      EXPECT_EQ(d.u().dmac.tcr[0], 7u);
      EXPECT_EQ(d.m.sdram[0x200] << 8 | d.m.sdram[0x201], 0x2200);
      EXPECT_GT(d.m.busDebt[0], 100u);
      EXPECT_EQ(timer, d.m.busDebt[0] - 100);
    }
  }
}

TEST(Sh7604Dmac, SixteenByteUnitWithACountOfTwo) {
  Dma d;
  for (uint32_t i = 0; i < 32; ++i) d.m.sdram[0x400 + i] = static_cast<uint8_t>(0xA0 + i);
  d.channel(0, 0x06000400, 0x06000800, 2, 0x5E01);  // 16-byte units, SM inc, DM inc, auto
  d.w32(0xFFFFFFB0, 1);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(d.m.sdram[0x800 + i], 0xA0 + i) << i;
  EXPECT_EQ(d.m.sdram[0x808], 0);
  EXPECT_EQ(d.u().dmac.tcr[0], 0u);
  EXPECT_EQ(d.u().dmac.chcr[0] & 2, 2u);
  EXPECT_EQ(d.u().dmac.sar[0], 0x06000410u);
}

TEST(Sh7604Dmac, ReservedSourceModeStopsWithAddressError) {
  Dma d;
  d.m.sdram[0x400] = 0x77;
  d.channel(0, 0x06000400, 0x06000800, 4, 0x3201);  // SM = 3
  d.w32(0xFFFFFFB0, 1);
  EXPECT_EQ(d.u().dmac.dmaor & 4, 4u);
  EXPECT_EQ(d.m.sdram[0x800], 0);
  EXPECT_EQ(d.u().dmac.tcr[0], 4u);
  d.w32(0xFFFFFFB0, 1);  // 0 to AE without a read: stays
  EXPECT_EQ(d.u().dmac.dmaor & 4, 4u);
  EXPECT_EQ(d.r32(0xFFFFFFB0) & 4, 4u);
  d.w32(0xFFFFFFB0, 0);
  EXPECT_EQ(d.u().dmac.dmaor & 4, 0u);
}

TEST(Sh7604Dmac, RotatingPriorityAlternatesTheChannels) {
  Dma d;
  d.channel(0, 0x06000000, 0x06001000, 3, 0x5601);  // words, inc, auto
  d.channel(1, 0x06000100, 0x06002000, 3, 0x5601);
  d.w32(0xFFFFFFB0, 9);  // PR, DME: the write itself is outside a batch
  // One unit per call from the scheduler's view: channel 0, 1, 0, 1 ...
  EXPECT_EQ(d.u().dmac.tcr[0], 0u);
  EXPECT_EQ(d.u().dmac.tcr[1], 0u);
  Dma e;
  e.channel(0, 0x06000000, 0x06001000, 3, 0x5601);
  e.channel(1, 0x06000100, 0x06002000, 3, 0x5601);
  e.u().dmac.dmaor = 9;
  e.m.onChip[ThirtyTwoXHardware::kMaster].updateDmacMasks();
  std::vector<uint32_t> order;
  for (int i = 0; i < 6; ++i) {
    const uint32_t t0 = e.u().dmac.tcr[0];
    ASSERT_EQ(e.m.onChip[ThirtyTwoXHardware::kMaster].serviceDmac(1, false, false), 1u);
    order.push_back(e.u().dmac.tcr[0] != t0 ? 0 : 1);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
}

// --- Timers ---

TEST(Sh7604Timers, CompareMatchAClearsTheCounter) {
  for (const auto& [cycles, frc] : {std::pair<uint64_t, uint16_t>{24, 0}, {32, 1}}) {
    Chip c;
    c.w8(0xFFFFFE14, 0x00);
    c.w8(0xFFFFFE15, 0x03);  // OCRA 3
    c.w8(0xFFFFFE11, 0x01);  // CCLRA
    c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(cycles);
    EXPECT_EQ(c.u().frt.ftcsr & 0x08, 0x08) << cycles;
    EXPECT_EQ(c.u().frt.frc, frc) << cycles;
  }
  Chip c;
  c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(524287);
  EXPECT_EQ(c.u().frt.ftcsr & 2, 0);
  c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(1);
  EXPECT_EQ(c.u().frt.ftcsr & 2, 2);
  c.w8(0xFFFFFE11, 0x00);  // not read: stays
  EXPECT_EQ(c.u().frt.ftcsr & 2, 2);
  EXPECT_EQ(c.r8(0xFFFFFE11) & 2, 2);
  c.w8(0xFFFFFE11, 0x00);
  EXPECT_EQ(c.u().frt.ftcsr & 2, 0);
}

// The FRT, and from trial 20 on the watchdog as an interval timer (CKS 0-2,
// its count read through the window), counted in deferred runs against one
// cycle at a time.
TEST(Sh7604Timers, DeferredCountingMatchesCycleByCycle) {
  std::mt19937 rng(144);
  for (int trial = 0; trial < 40; ++trial) {
    Chip a, s;
    for (Chip* c : {&a, &s}) {
      c->w8(0xFFFFFE16, static_cast<uint8_t>(trial % 3));
      c->w8(0xFFFFFE14, 0x01);
      c->w8(0xFFFFFE15, static_cast<uint8_t>(trial * 7));
      c->w8(0xFFFFFE11, static_cast<uint8_t>(trial & 1));
      if (trial >= 20) c->w16(0xFFFFFE80, static_cast<uint16_t>(0xA520 | trial % 3));
    }
    a.m.segment.active = true;
    uint64_t total = 0;
    for (int i = 0; i < 200; ++i) {
      const uint64_t n = rng() % 300;
      a.m.onChip[ThirtyTwoXHardware::kMaster].timerDeadline();
      a.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimers(n);
      total += n;
    }
    for (uint64_t i = 0; i < total; ++i) s.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(1);
    EXPECT_EQ(a.r8(0xFFFFFE81), s.r8(0xFFFFFE81)) << trial;
    EXPECT_EQ(a.r8(0xFFFFFE80), s.r8(0xFFFFFE80)) << trial;
    EXPECT_EQ(a.r16(0xFFFFFE12), s.r16(0xFFFFFE12)) << trial;
    EXPECT_EQ(a.u().frt.ftcsr, s.u().frt.ftcsr) << trial;
  }
}

TEST(Sh7604Timers, WatchdogKeysIntervalAndReset) {
  Chip c;
  c.w16(0xFFFFFE80, 0x5A40);
  EXPECT_EQ(c.u().wdt.wtcnt, 0x40);
  EXPECT_EQ(c.u().wdt.wtcsr, 0x18);
  c.w16(0xFFFFFE80, 0xA500);  // TME clear: WTCNT zeroed
  EXPECT_EQ(c.u().wdt.wtcnt, 0);
  c.w16(0xFFFFFE80, 0x5AFF);
  c.w16(0xFFFFFE80, 0xA520);  // interval, TME, CKS 0
  c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(1);
  EXPECT_EQ(c.u().wdt.wtcsr & 0x80, 0);
  c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(1);
  EXPECT_EQ(c.u().wdt.wtcsr & 0x80, 0x80);

  Chip r;
  r.b.start();
  r.m.masterCore.r[3] = 0x1234;
  r.w16(0xFFFFFE82, 0x5A40);  // RSTE, power-on reset
  r.w16(0xFFFFFE80, 0x5AFF);
  r.w16(0xFFFFFE80, 0xA560);  // watchdog mode, TME, CKS 0
  r.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(2);
  EXPECT_EQ(r.u().wdt.rstcsr & 0x80, 0x80);
  EXPECT_TRUE(r.m.vresPending[0]);
  EXPECT_TRUE(r.m.vresPending[1]);
  r.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(511);
  EXPECT_EQ(r.m.masterCore.r[3], 0x1234u);
  r.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(1);
  EXPECT_EQ(r.m.masterCore.r[3], 0u);  // reset
}

TEST(Sh7604Timers, AFifthTimedWriteAppliesAtOnce) {
  Chip c;
  c.m.inBatch[0] = true;
  for (uint8_t v = 1; v <= 4; ++v) c.w8(0xFFFFFE10, 0x80);
  EXPECT_EQ(c.m.onChip[0].queuedTimerWrites(), 4);
  EXPECT_EQ(c.u().frt.tier, 0);
  c.w8(0xFFFFFE10, 0x02);
  EXPECT_EQ(c.u().frt.tier, 0x02);
  c.m.inBatch[0] = false;
  c.m.onChip[ThirtyTwoXHardware::kMaster].replayTimedTimerWrites();
  EXPECT_EQ(c.u().frt.tier, 0x80);
}

// --- Serial link ---

TEST(Sh7604Serial, MasterByteReachesTheSlaveAfterTenBitTimes) {
  Chip c;
  c.w8(0xFFFFFE00, 0);
  c.w8(0xFFFFFE01, 0);
  c.w8(0xFFFFFE02, 0x20);
  c.w8(0xFFFFFE02, 0x10, false);  // slave RE
  c.w8(0xFFFFFE03, 0x41);
  c.r8(0xFFFFFE04);
  c.w8(0xFFFFFE04, 0x00);
  c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(1279);
  EXPECT_EQ(c.u(false).sci.ssr & 0x40, 0);
  c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(1);
  EXPECT_EQ(c.u(false).sci.rdr, 0x41);
  EXPECT_EQ(c.u(false).sci.ssr & 0x40, 0x40);
  EXPECT_EQ(c.u().sci.ssr & 0x84, 0x84);
  // A second byte before RDRF is cleared: overrun, the first byte stays.
  c.w8(0xFFFFFE03, 0x42);
  c.r8(0xFFFFFE04);
  c.w8(0xFFFFFE04, 0x00);
  c.m.onChip[ThirtyTwoXHardware::kMaster].advanceTimersToEvent(1280);
  EXPECT_EQ(c.u(false).sci.rdr, 0x41);
  EXPECT_EQ(c.u(false).sci.ssr & 0x20, 0x20);
}

}  // namespace

namespace {

TEST(Sh7604Program, DividesCopiesByDmaAndCountsCompareMatches) {
  Board b("onchip_probe", "idle");
  b.start();
  // 60 NTSC frames of 262 lines of 3,420 master clocks.
  for (int line = 0; line < 60 * 262; ++line) b.run(3420);
  const auto long32 = [&](uint32_t at) {
    return static_cast<uint32_t>(b.m.sdram[at] << 24 | b.m.sdram[at + 1] << 16 | b.m.sdram[at + 2] << 8 |
                                 b.m.sdram[at + 3]);
  };
  EXPECT_EQ(long32(0), 14u);
  EXPECT_EQ(long32(4), 2u);
  EXPECT_EQ(long32(0x200), 0x11112222u);
  EXPECT_EQ(long32(0x204), 0x33334444u);
  // 60 x 896,040 x 3 / 7 = 23,041,028 cycles; one match per 8 x 100 of
  // them gives 28,801, less the few hundred cycles of the set-up.
  const uint32_t count = long32(0x10);
  EXPECT_GE(count, 28799u);
  EXPECT_LE(count, 28801u);
}

}  // namespace
