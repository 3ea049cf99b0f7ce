#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "machine/bus.h"
#include "machine/genesis.h"
#include "video/vdp.h"

namespace {

// A Bus on its own: no console, no CPU, no VDP.
struct LooseBus : ::testing::Test {
  Bus bus;
};

TEST_F(LooseBus, WithoutRomTheCartridgeAreaReadsAllOnes) {
  EXPECT_EQ(bus.romFastPathLimit, 0u);
  for (uint32_t a : {0x000000u, 0x000100u, 0x1FFFFEu, 0x200000u, 0x3FFFFEu}) {
    EXPECT_EQ(bus.read8(a, 0), 0xFF) << std::hex << a;
    EXPECT_EQ(bus.read16(a, 0), 0xFFFF) << std::hex << a;
  }
}

TEST_F(LooseBus, FixedAddressesRead) {
  struct Case {
    uint32_t address;
    uint8_t value;
  } cases[] = {
      {0x900000, 0xFF},                                      // unmapped
      {0x500000, 0x00},                                      // open bus: no CPU, so the prefetch word is 0
      {0xA14000, 0x00}, {0xA14003, 0x00}, {0xA130F1, 0x00},  // bank register of slot 0
      {0xA130F3, 0x01}, {0xA130F0, 0x00},                    // save RAM enable
      {0xA11200, 0xFF}, {0xC00020, 0xFF},                    // the 68000 sees no VDP mirrors
      {0xA10001, 0xA0},  // NTSC, no expansion unit, overseas (no cartridge)
      {0xA10003, 0x7F},  // pad: nothing pressed, TH high
      {0xA1000F, 0xFF},  // serial registers
  };
  for (const auto& c : cases) EXPECT_EQ(bus.read8(c.address, 0), c.value) << std::hex << c.address;
  bus.write8(0xA14000, 0x53, 0);
  EXPECT_EQ(bus.read8(0xA14000, 0), 0);
}

TEST_F(LooseBus, RomReadsAndMapperKeepTheFastPathOnlyForTheIdentity) {
  std::vector<uint8_t> rom(0x100000);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + (i >> 19));
  ASSERT_TRUE(bus.loadROMData(rom));
  EXPECT_EQ(bus.romFastPathLimit, 0x100000u);
  EXPECT_EQ(bus.read16(0x080002, 0), uint16_t(rom[0x80002] << 8 | rom[0x80003]));

  bus.write8(0xA130F3, 0x01, 0);  // slot 1 keeps bank 1
  EXPECT_EQ(bus.romFastPathLimit, 0x100000u);
  bus.write8(0xA130F3, 0x08, 0);  // slot 1 now shows bank 8: beyond the ROM
  EXPECT_EQ(bus.romFastPathLimit, 0u);
  EXPECT_EQ(bus.read8(0x080000, 0), 0xFF);
  EXPECT_EQ(bus.read8(0xA130F3, 0), 0x08);
  bus.write8(0xA130F3, 0x00, 0);  // slot 1 mirrors bank 0
  EXPECT_EQ(bus.read8(0x080005, 0), rom[5]);
  bus.write8(0xA130F3, 0x01, 0);
  EXPECT_EQ(bus.romFastPathLimit, 0x100000u);

  EXPECT_FALSE(bus.loadROMData({}));
  EXPECT_EQ(bus.romSize, 0x100000u);
  bus.clearROM();
  EXPECT_EQ(bus.read8(0, 0), 0xFF);
}

TEST_F(LooseBus, WorkRamIsBigEndianAndMirrored) {
  bus.write16(0xFF1234, 0xBEEF, 0);
  EXPECT_EQ(bus.read8(0xE01234, 0), 0xBE);
  EXPECT_EQ(bus.read8(0xFF1235, 0), 0xEF);
  EXPECT_EQ(bus.read16(0x1FF1234, 0), 0xBEEF);  // addresses are 24-bit
}

TEST_F(LooseBus, Z80BankRegisterLoadsNineBitsFirstWriteLowest) {
  for (int i = 0; i < 9; ++i) bus.z80Write(0x6000, 1);
  EXPECT_EQ(bus.z80BankRegister, 0x1FF);
  bus.z80Write(0x6000, 0);
  for (int i = 0; i < 8; ++i) bus.z80Write(0x60FF, 0xFF);  // only bit 0 counts
  EXPECT_EQ(bus.z80BankRegister, 0x1FE);
  EXPECT_EQ(bus.z80Read(0x6000), 0);
}

TEST_F(LooseBus, Z80SideFixedReads) {
  bus.z80Ram[0x1234] = 0x5A;
  EXPECT_EQ(bus.z80Read(0x1234), 0x5A);
  EXPECT_EQ(bus.z80Read(0x3234), 0x5A);  // RAM mirror
  EXPECT_EQ(bus.z80Read(0x7000), 0xFF);
  EXPECT_EQ(bus.z80Read(0x7F00), 0xFF);  // no VDP
  EXPECT_EQ(bus.debugPeekZ80(0x3234), 0x5A);
  EXPECT_EQ(bus.debugPeekZ80(0x5000), 0xFF);
}

TEST_F(LooseBus, BankWindowReachesWorkRamAndCostsTheWaitAndHold) {
  bus.workRam[0x8001] = 0x42;
  for (int i = 0; i < 9; ++i) bus.z80Write(0x6000, 1);  // bank 0x1FF: 0xFF8000
  EXPECT_EQ(bus.z80Read(0x8001), 0x42);
  EXPECT_EQ(bus.bankAccessCount, 1u);
  EXPECT_EQ(bus.bankPenaltyZ80Cycles, 3u);
  EXPECT_EQ(bus.m68kHoldUntilMclk, 56u);
  bus.z80Write(0x8002, 0x99);
  EXPECT_EQ(bus.workRam[0x8002], 0x99);
  EXPECT_EQ(bus.m68kHoldUntilMclk, 112u);
  EXPECT_EQ(bus.debugPeekZ80(0x8002), 0x99);
}

TEST_F(LooseBus, BankWindowIntoUnmappedHalfReadsAllOnes) {
  // Bank 0x80 = 0x400000: the open-bus area reads 0xFF through the window.
  bus.z80BankRegister = 0x80;
  EXPECT_EQ(bus.z80Read(0x8000), 0xFF);
  EXPECT_EQ(bus.debugPeekZ80(0x8000), 0xFF);
}

TEST_F(LooseBus, RunAheadUndoLogRecordsAndOverflows) {
  Z80RamUndoLog log;
  bus.z80RamUndoLog = &log;
  bus.z80Ram[5] = 0x11;
  bus.z80Write(0x2005, 0x22);  // mirror of 0x0005
  ASSERT_EQ(log.count, 1);
  EXPECT_EQ(log.entries[0].address, 5);
  EXPECT_EQ(log.entries[0].previous, 0x11);
  for (int i = 1; i < Z80RamUndoLog::kEntries; ++i) bus.z80Write(uint16_t(i), 0);
  EXPECT_THROW(bus.z80Write(0x100, 0), std::logic_error);
}

TEST_F(LooseBus, ArbitrationWithoutCpu) {
  // Held in reset after construction: the bus reads as not granted.
  EXPECT_EQ(bus.read8(0xA11100, 0) & 1, 1);
  bus.write8(0xA11100, 1, 0);
  EXPECT_TRUE(bus.z80BusRequested);
  bus.write8(0xA11200, 1, 0);
  EXPECT_FALSE(bus.z80ResetHeld);
  bus.write8(0xA11201, 0, 0);  // odd byte: no effect
  EXPECT_FALSE(bus.z80ResetHeld);
}

TEST_F(LooseBus, WaitStateLogRecordsWhileLoggingIsOn) {
  bus.setDebugArbitrationLoggingEnabled(true);
  bus.z80BankRegister = 0x1FF;
  for (int i = 0; i < 70; ++i) bus.z80Read(0x8000);
  auto info = bus.captureArbitrationInfo();
  EXPECT_EQ(info.waitStateEvents.size(), 64u);
  EXPECT_EQ(info.bankAccessCount, 70u);
  EXPECT_EQ(info.busAckDelayMclk, 45u);
  bus.setDebugArbitrationLoggingEnabled(false);
  EXPECT_TRUE(bus.captureArbitrationInfo().waitStateEvents.empty());
}

struct WaitCase {
  uint32_t address;
  int size;
  bool isWrite;
  int32_t wait;
};

TEST_F(LooseBus, FixedAccessWaits) {
  const WaitCase cases[] = {
      {0xA06000, 1, false, 1}, {0xA06000, 2, false, 2}, {0xA00000, 2, false, 1}, {0xA04000, 2, true, 1},
      {0xA0FFFF, 2, false, 1}, {0xFF0000, 2, false, 0}, {0x000000, 2, false, 0}, {0xC00000, 2, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bus.accessWaitCycles(c.address, c.size, c.isWrite), c.wait) << std::hex << c.address;
}

// ---- The same map inside a console ----

struct ConsoleBus : ::testing::Test {
  Genesis g;
  Bus& bus = g.bus;
  void SetUp() override {
    std::vector<uint8_t> rom(0x4000, 0);
    // Reset vectors: SSP 0xFFFFFE, PC 0x200; the program is BRA.S *.
    const uint8_t vectors[8] = {0x00, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x02, 0x00};
    std::copy(vectors, vectors + 8, rom.begin());
    rom[0x200] = 0x60;
    rom[0x201] = 0xFE;
    ASSERT_TRUE(g.loadROMBytes(rom));
  }
};

TEST_F(ConsoleBus, Z80RamWithoutGrantReadsAllOnesWithOneWait) {
  bus.z80Ram[0x10] = 0x77;
  const int before = g.m68k.cycles;
  const uint32_t counted = bus.z80AreaAccessCount;
  EXPECT_EQ(bus.read8(0xA00010, 0), 0xFF);
  EXPECT_EQ(g.m68k.cycles - before, 1);
  EXPECT_EQ(bus.z80AreaAccessCount, counted + 1);
  EXPECT_EQ(bus.read16(0xA00010, 0), 0xFFFF);
  EXPECT_EQ(g.m68k.cycles - before, 2);
}

TEST_F(ConsoleBus, BusGrantArrivesFortyFiveMasterClocksAfterTheRequest) {
  struct Case {
    uint64_t requestAt;
    int expectedBit0;
  } cases[] = {{5, 1}, {4, 0}};  // read at 49 master clocks: 44 and 45 after the request
  for (const auto& c : cases) {
    bus.reset(ConsoleResetKind::Soft);
    bus.write8(0xA11200, 1, 0);  // release the Z80 reset
    g.m68k.totalCycles = 0;
    bus.write8(0xA11100, 1, 0);
    bus.requestMclk = c.requestAt;
    EXPECT_EQ(bus.read8(0xA11100, 7) & 1, c.expectedBit0) << c.requestAt;
  }
  // Granted: Z80 RAM is now visible to the 68000.
  bus.z80Ram[3] = 0x3C;
  EXPECT_EQ(bus.read8(0xA00003, 0), 0x3C);
  bus.write8(0xA00004, 0xC3, 0);
  EXPECT_EQ(bus.z80Ram[4], 0xC3);
}

TEST_F(ConsoleBus, Z80HeldInResetNeverReadsGranted) {
  bus.write8(0xA11100, 1, 0);
  for (int c : {0, 10, 100, 10000}) EXPECT_EQ(bus.read8(0xA11100, c) & 1, 1) << c;
  EXPECT_EQ(bus.read8(0xA00000, 0), 0xFF);
}

TEST_F(ConsoleBus, Z80WindowAccessesHoldThe68000OffTheBus) {
  bus.z80BankRegister = 0x1FF;
  const uint64_t z = bus.z80AccessMclk();
  bus.z80Read(0x8000);
  bus.z80Write(0x8001, 0);
  // Two accesses in a row: 56 master clocks each from the first one.
  EXPECT_EQ(bus.m68kHoldUntilMclk, z + 112);
  const uint64_t hold = bus.m68kHoldUntilMclk - g.lineStartMasterClock;
  g.vdp->accessBaseValid = true;
  g.vdp->accessBaseMclk = 0;
  g.inM68KExecute = true;
  const int32_t before = int32_t((hold - 1) / 7), after = int32_t((hold + 6) / 7);
  EXPECT_FALSE(bus.prepareTimedAccess(0xFF0000, 2, false, 0, before));
  EXPECT_FALSE(bus.prepareTimedAccess(0x000200, 2, false, 0, before));
  EXPECT_TRUE(bus.prepareTimedAccess(0xFF0000, 2, false, 0, after));
  g.inM68KExecute = false;
  EXPECT_FALSE(g.step());  // a single step waits for the hold as well
}

TEST_F(ConsoleBus, SaveRamWindowOnTheOddLane) {
  g.cartridge.enableSRAM(0x200001, 0x203FFF, 0x2000, 0x18, 0);
  g.cartridge.sram.assign(0x2000, 0);
  ASSERT_EQ(g.cartridge.sramMapping, 1u);  // beyond the ROM: always mapped
  bus.write8(0x200001, 0x5A, 0);
  bus.write8(0x200000, 0x77, 0);  // even lane: not connected
  EXPECT_EQ(bus.read8(0x200001, 0), 0x5A);
  EXPECT_EQ(bus.read8(0x200000, 0), 0xFF);
  EXPECT_EQ(bus.read16(0x200000, 0), 0xFF5A);
  bus.write16(0x200002, 0x1234, 0);
  EXPECT_EQ(g.cartridge.sram[1], 0x34);

  // Switched save RAM answers only while enabled through 0xA130F1.
  g.cartridge.sramMapping = 2;
  EXPECT_EQ(bus.read8(0x200001, 0), 0xFF);  // the ROM (none there)
  bus.write8(0xA130F1, 0x01, 0);
  EXPECT_EQ(bus.read8(0x200001, 0), 0x5A);
  EXPECT_EQ(bus.read8(0xA130F0, 0), 0x01);
  bus.write8(0xA130F1, 0x03, 0);  // write-protected
  bus.write8(0x200001, 0x11, 0);
  EXPECT_EQ(bus.read8(0x200001, 0), 0x5A);
  bus.write8(0xA130F1, 0x01, 0);
  bus.write8(0x200001, 0x11, 0);
  EXPECT_EQ(bus.read8(0x200001, 0), 0x11);
}

TEST_F(ConsoleBus, OpenBusIsTheLastPrefetchWord) {
  g.m68k.prefetch.count = 2;
  g.m68k.prefetch.words[1] = 0x4E71;
  EXPECT_EQ(bus.read8(0x500000, 0), 0x4E);
  EXPECT_EQ(bus.read8(0x500001, 0), 0x71);
  EXPECT_EQ(bus.read16(0x600000, 0), 0x4E71);
  EXPECT_EQ(bus.read8(0xA11101, 0), 0x71);
  EXPECT_EQ(bus.read8(0x900000, 0), 0xFF);
}

TEST_F(ConsoleBus, Z80WindowReachesTheVdpPortsWithMirrors) {
  // Read the status through the window, also through a mirror with address
  // bits 8-15 set, then set a register through the window's control port.
  for (uint16_t bank : {0x180, 0x181}) {
    bus.z80BankRegister = bank;
    const uint8_t hi = bus.z80Read(0x8004);
    const uint8_t lo = bus.z80Read(0x8005);
    const uint16_t status = uint16_t(hi << 8 | lo);
    EXPECT_EQ(status & 0x3400, 0x3400) << bank;  // undriven bits as the Z80 sees them
  }
  bus.z80BankRegister = 0x180;
  bus.z80Write(0x8004, 0x87);  // a byte in both halves: 0x8787 sets register 7 to 0x87
  EXPECT_EQ(g.vdp->registers.regs[7], 0x87);
}

TEST_F(ConsoleBus, PsgByteWriteAt0xC00011ReachesThePsg) {
  bus.write8(0xC00011, 0x9F, 0);  // tone 0 attenuation 15
  bus.write8(0xC00011, 0x90, 0);  // tone 0 attenuation 0
  EXPECT_EQ(g.psg.channels[0].attenuation, 0);
  bus.write8(0xC00013, 0x9F, 0);  // mirror: reaches nothing
  EXPECT_EQ(g.psg.channels[0].attenuation, 0);
}

TEST_F(ConsoleBus, TestRegisterSelectBlocksWritesUntilCleared) {
  bus.write16(0xC00018, 0x0100, 0);
  bus.write16(0xC0001C, 0x01C0, 0);
  EXPECT_EQ(g.vdp->testRegisterBits, 0);
  bus.write8(0xC0001A, 0x00, 0);
  bus.write16(0xC0001C, 0xFFFF, 0);
  EXPECT_EQ(g.vdp->testRegisterBits, 0x1C0);
  bus.write8(0xC0001D, 0xFF, 0);
  EXPECT_EQ(g.vdp->testRegisterBits, 0xC0);
  bus.write8(0xC0001C, 0xFF, 0);
  EXPECT_EQ(g.vdp->testRegisterBits, 0);
}

TEST_F(ConsoleBus, GamepadThreeAndSixButtonProtocol) {
  bus.write8(0xA10009, 0x40, 0);  // TH as output
  g.setButton(0, 4, true);        // A
  g.setButton(0, 8, true);        // X
  g.setButton(0, 0, true);        // Up
  struct Step {
    uint8_t th;
    uint8_t expected;
  } steps[] = {
      // Up (bit 0) and A (bit 4, TH low) pressed, active low.
      {0x40, 0x7E}, {0x00, 0x22},  // phase 1
      {0x40, 0x7E}, {0x00, 0x22},  // phase 2
      {0x40, 0x7E}, {0x00, 0x20},  // phase 3: bits 0-3 read 0
      {0x40, 0x7B},                // Z Y X Mode in bits 0-3: X (bit 2) pressed
      {0x00, 0x2F},                // phase 4: bits 0-3 all 1
      {0x40, 0x7E},                // normal value again, phase back to 0
  };
  int i = 0;
  for (const auto& s : steps) {
    bus.write8(0xA10003, s.th, 0);
    EXPECT_EQ(bus.read8(0xA10003, 0), s.expected) << "step " << i;
    ++i;
  }
  EXPECT_EQ(bus.ports.sixButtonPhase[0], 0);
  // With TH as input the pad never drives bit 6.
  bus.write8(0xA10009, 0x00, 0);
  EXPECT_EQ(bus.read8(0xA10003, 0) & 0x40, 0x40);
}

TEST_F(ConsoleBus, VersionRegisterFollowsTheVideoStandard) {
  const uint8_t ntsc = bus.read8(0xA10001, 0);
  EXPECT_EQ(ntsc & 0x6F, 0x20);
  g.setVideoStandard(VideoStandard::PAL);
  EXPECT_EQ(bus.read8(0xA10001, 0) & 0x6F, 0x60);
}

// The bus lets the 68000 read work RAM by itself exactly up to the last cycle
// whose access would not bring the sound side forward; ROM stays offered.
TEST_F(ConsoleBus, DirectReadWindowEndsWhereWorkRamReadsNeedTheSoundSide) {
  auto window = bus.directReadWindow();
  EXPECT_EQ(window.limit, 0x4000u);
  EXPECT_NE(window.ram, nullptr) << "a Z80 held in reset never needs the sound side";
  EXPECT_EQ(window.ramUntilOffset, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(window.ramWritable, !bus.ramWriteWatch) << "writes only store unless the write watch logs them";

  bus.write8(0xA11200, 1, 0);  // the Z80 runs
  g.vdp->accessBaseValid = true;
  g.inM68KExecute = true;
  g.m68k.accessCycleBias = 5;
  for (int base : {0, -3, 20}) {
    SCOPED_TRACE(base);
    g.vdp->accessBaseMclk = base;
    g.z80SpeculativeMclk = 700;
    g.audioSettledMclk = 0;
    window = bus.directReadWindow();
    ASSERT_NE(window.ram, nullptr);
    for (int32_t offset = window.ramUntilOffset - 2; offset <= window.ramUntilOffset + 2; ++offset) {
      for (bool isWrite : {false, true}) {
        g.z80SpeculativeMclk = 700;
        g.audioSettledMclk = 0;
        EXPECT_TRUE(bus.prepareTimedAccess(0xFF1234, 1, isWrite, 0, offset));
        EXPECT_EQ(g.audioSettledMclk != 0, offset > window.ramUntilOffset) << offset << " write " << isWrite;
      }
    }
  }
  g.z80SpeculativeMclk = 0;
  g.vdp->accessBaseMclk = 7;
  EXPECT_EQ(bus.directReadWindow().ram, nullptr) << "nothing of the line is covered yet";
  g.inM68KExecute = false;
}

}  // namespace
