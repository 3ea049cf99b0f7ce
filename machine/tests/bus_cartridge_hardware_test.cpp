// The claimed-access protocol between the Bus and cartridge-slot hardware.
#include <gtest/gtest.h>

#include <vector>

#include "machine/genesis.h"

namespace {

// Claims one address range; records what it was asked and when.
struct FakeHardware : CartridgeHardware, ClockedHardware {
  // Both ends are inclusive, and the range lies above the 64 KB ROM the fixture loads.
  uint32_t first = 0x400000, last = 0x40FFFF;
  // When false, the access is still recorded but the hooks return false, which tells the bus it
  // was declined.
  bool accept = true;
  bool syncReads = true;
  int32_t waitCycles = 0;
  uint64_t advancedTo = 0;
  int advanceCalls = 0;
  std::vector<HardwareAccessContext> reads;
  std::vector<std::pair<uint32_t, uint16_t>> writes;
  // Copy of advancedTo taken inside the read, which shows whether the bus advanced the hardware
  // before asking it.
  uint64_t clockAtLastRead = 0;
  uint64_t raiseCompletionBy = 0;

  bool claimsAddress(uint32_t a) const override { return a >= first && a <= last; }
  bool requiresM68KReadSync(uint32_t) const override { return syncReads; }
  void reset() override {}
  bool read8(uint32_t a, const HardwareAccessContext& c, uint8_t& v) override {
    // The bus must preset the value to all ones before it asks.
    EXPECT_EQ(v, 0xFF);
    reads.push_back(c);
    clockAtLastRead = advancedTo;
    if (c.completionClock) *c.completionClock += raiseCompletionBy;
    // The value is set even when the access is declined, so a declined read returns 0xFF only if
    // the bus discards it.
    v = uint8_t(a);
    return accept;
  }
  bool read16(uint32_t a, const HardwareAccessContext& c, uint16_t& v) override {
    EXPECT_EQ(v, 0xFFFF);
    reads.push_back(c);
    clockAtLastRead = advancedTo;
    v = uint16_t(a ^ 0x1234);
    return accept;
  }
  bool write8(uint32_t a, uint8_t v, const HardwareAccessContext&) override {
    writes.push_back({a, v});
    return accept;
  }
  bool write16(uint32_t a, uint16_t v, const HardwareAccessContext&) override {
    writes.push_back({a, v});
    return accept;
  }
  // Handing the wait over clears it, so a test must set waitCycles again before each access it
  // wants charged.
  int32_t takeM68KWaitCycles() override {
    const int32_t w = waitCycles;
    waitCycles = 0;
    return w;
  }
  // One more than read8 would give, so a result shows which path was taken: 0x400005 peeks as 0x06
  // but reads as 0x05.
  uint8_t debugPeek8(uint32_t a) const override { return uint8_t(a + 1); }
  uint16_t debugPeek16(uint32_t a) const override { return uint16_t(a + 1); }
  // Shifts every DMA source by 16 bytes, whether or not it lies in the claimed range.
  uint32_t vdpDmaReadAddress(uint32_t a) const override { return a + 0x10; }
  void advanceToMasterClock(uint64_t mc) override {
    ++advanceCalls;
    // The clock never steps back, even if the bus passes an earlier time.
    advancedTo = std::max(advancedTo, mc);
  }
};

struct ClaimedAccess : ::testing::Test {
  Genesis g;
  FakeHardware hw;
  void SetUp() override {
    std::vector<uint8_t> rom(0x10000, 0x4E);
    ASSERT_TRUE(g.loadROMBytes(rom));
    g.bus.cartridgeHardware = &hw;
    // The same object is registered twice, once to answer accesses and once to be advanced in
    // time.
    g.bus.clockedHardware[0] = &hw;
    // Runs after the hardware is attached, since the fast path's reach depends on what is in the
    // slot.
    g.bus.refreshRomReadFastPath();
  }
};

TEST_F(ClaimedAccess, ClaimedReadsAndWritesGoToTheHardwareOnly) {
  EXPECT_EQ(g.bus.read8(0x400003, 0), 0x03);
  EXPECT_EQ(g.bus.read16(0x400010, 0), uint16_t(0x400010 ^ 0x1234));
  ASSERT_EQ(hw.reads.size(), 2u);
  EXPECT_EQ(hw.reads[0].kind, HardwareAccessContext::M68KAccess);
  // Only the Z80 window hands over a completion clock; a 68000 access is stretched through its
  // wait cycles instead.
  EXPECT_EQ(hw.reads[0].completionClock, nullptr);
  EXPECT_FALSE(hw.reads[0].unsynchronised);
  g.bus.write16(0x400020, 0xBEEF, 0);
  g.bus.write8(0x400021, 0x77, 0);
  ASSERT_EQ(hw.writes.size(), 2u);
  EXPECT_EQ(hw.writes[0], (std::pair<uint32_t, uint16_t>{0x400020, 0xBEEF}));
  EXPECT_EQ(g.bus.debugPeek8(0x400005), 0x06);
  // Outside the claimed range the map is unchanged: open bus there.
  EXPECT_EQ(g.bus.read8(0x410000, 0), uint8_t(g.bus.openBusWord() >> 8));
}

TEST_F(ClaimedAccess, DeclinedAccessesReadAllOnesAndWritesAreStillConsumed) {
  hw.accept = false;
  hw.first = 0xFF0000;  // claim work RAM: a declined write must not fall through
  hw.last = 0xFF00FF;
  g.bus.workRam[0x10] = 0x12;
  EXPECT_EQ(g.bus.read8(0xFF0010, 0), 0xFF);
  EXPECT_EQ(g.bus.read16(0xFF0010, 0), 0xFFFF);
  g.bus.write8(0xFF0010, 0x99, 0);
  EXPECT_EQ(g.bus.workRam[0x10], 0x12);
}

TEST_F(ClaimedAccess, WaitCyclesAreChargedOnlyForAcceptedAccesses) {
  const int before = g.m68k.cycles;
  hw.waitCycles = 5;
  g.bus.read8(0x400000, 0);
  EXPECT_EQ(g.m68k.cycles - before, 5);
  hw.accept = false;
  // The first read used up the wait, so it is set again; the total staying at 5 shows the declined
  // read added nothing.
  hw.waitCycles = 5;
  g.bus.read8(0x400000, 0);
  EXPECT_EQ(g.m68k.cycles - before, 5);
}

TEST_F(ClaimedAccess, ReadsWithoutSyncReachTheHardwareUnadvanced) {
  g.lineStartMasterClock = 3420 * 10;
  hw.syncReads = false;
  g.bus.read8(0x400000, 0);
  EXPECT_TRUE(hw.reads.back().unsynchronised);
  EXPECT_EQ(hw.advanceCalls, 0);
  hw.syncReads = true;
  g.bus.read8(0x400000, 0);
  EXPECT_FALSE(hw.reads.back().unsynchronised);
  // The hardware had already reached the access's own time when it was read.
  EXPECT_EQ(hw.clockAtLastRead, hw.reads.back().masterClock);
  EXPECT_GE(hw.reads.back().masterClock, 3420u * 10);
  // Writes always synchronise.
  hw.syncReads = false;
  const int calls = hw.advanceCalls;
  g.bus.write8(0x400000, 1, 0);
  EXPECT_EQ(hw.advanceCalls, calls + 1);
}

TEST_F(ClaimedAccess, RomFastPathAsksOnlyBelow0x100) {
  hw.first = 0x000000;
  hw.last = 0x00FFFF;
  EXPECT_EQ(g.bus.read8(0x000080, 0), 0x80);  // claimed below 0x100
  // The address is claimed too, yet the read is served from ROM without asking the hardware.
  EXPECT_EQ(g.bus.read8(0x000200, 0), 0x4E);  // fast path: ROM
}

TEST_F(ClaimedAccess, Z80WindowAccessCarriesACompletionClock) {
  // The register counts 32 KB banks: 0x80 x 0x8000 is 0x400000, and Z80 address 0x8004 is offset 4
  // in that bank.
  g.bus.z80BankRegister = 0x80;  // 0x400000
  hw.raiseCompletionBy = 31;     // three Z80 cycles (rounded up)
  g.z80.cycles = 0;
  EXPECT_EQ(g.bus.z80Read(0x8004), 0x04);
  ASSERT_FALSE(hw.reads.empty());
  EXPECT_EQ(hw.reads.back().kind, HardwareAccessContext::Z80Access);
  EXPECT_NE(hw.reads.back().completionClock, nullptr);
  // A Z80 cycle is 15 master clocks, so 31 clocks take 3 cycles, on top of the 3 for the bank
  // access.
  EXPECT_EQ(g.z80.cycles, 3u + 3u);  // bank penalty + stretched completion
  g.bus.z80Write(0x8006, 0x55);
  EXPECT_EQ(hw.writes.back(), (std::pair<uint32_t, uint16_t>{0x400006, 0x55}));
}

TEST_F(ClaimedAccess, DmaSourceReadsAreMappedAndObserved) {
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  // The observer receives the address after the hardware's mapping, with the size in bytes.
  g.bus.dmaSourceReadObserver = [&](uint32_t a, uint32_t n) { seen.push_back({a, n}); };
  HardwareAccessContext ctx;
  ctx.kind = HardwareAccessContext::VdpDmaRead;
  ctx.masterClock = 1234;
  // The source is mapped first, 0x400000 to 0x400010, and the hardware is then read at the mapped
  // address.
  EXPECT_EQ(g.bus.read16ForVDPDMA(0x400000, ctx), uint16_t(0x400010 ^ 0x1234));
  EXPECT_EQ(hw.advancedTo, 1234u);
  // Unclaimed source: ROM, after the hardware's address mapping.
  EXPECT_EQ(g.bus.read16ForVDPDMA(0x000100, ctx), 0x4E4E);
  // The ROM read is observed as well as the claimed one.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<uint32_t, uint32_t>{0x400010, 2}));
}

TEST(ClaimedAccessEeprom, AddressesInAnEnabledEepromRangeAreNeverOffered) {
  Genesis g;
  FakeHardware hw;
  hw.first = 0x200000;
  hw.last = 0x3FFFFF;
  g.cartridge.eepromEnabled = true;
  // The first two values bound the EEPROM range, both ends included, so 0x200001 is kept from the
  // hardware and 0x200002 is offered to it.
  g.cartridge.eepromMaps.push_back({0x200000, 0x200001, 0x0001, 0x0002, 0});
  g.bus.cartridgeHardware = &hw;
  g.bus.read8(0x200001, 0);
  g.bus.read8(0x200002, 0);
  ASSERT_EQ(hw.reads.size(), 1u);  // only the address outside the range
}

TEST(ClaimedAccessNone, WithoutHardwareTheMapIsUnchanged) {
  Genesis g;
  std::vector<uint8_t> rom(0x1000, 0x11);
  ASSERT_TRUE(g.loadROMBytes(rom));
  // With an empty slot the fast path covers the whole 4 KB ROM.
  EXPECT_EQ(g.bus.romFastPathLimit, 0x1000u);
  EXPECT_EQ(g.bus.vdpDmaStartAdjustment(0x100), 0);
  HardwareAccessContext ctx;
  // No mapping applies here, so the word comes straight from the ROM's 0x11 fill.
  EXPECT_EQ(g.bus.read16ForVDPDMA(0x000100, ctx), 0x1111);
}

}  // namespace
