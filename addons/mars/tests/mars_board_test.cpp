/*
 * Drives a whole ThirtyTwoXHardware board from both sides, by 68000 bus accesses and by the SH-2
 * memory map, and checks registers, memories, interrupts and wait cycles. The Board fixture below
 * owns the hardware and a master clock; its 68000 accesses carry that clock, and run() moves it on
 * and lets the cores catch up. Programs must be installed before start(), which sets ADEN and then
 * RES, because the cores take their vectors at the rise of RES. Many tests also set or read the
 * board's fields directly, to reach a state without running a program for it.
 */
#include "addons/mars/mars_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "addons/mars/tests/mars_sh2_fixture.h"

namespace {
// A namespace of its own: its helpers share names with other files built in the same batch.
namespace board_test {

using mars_test::BootRom;
using mars_test::coreOf;
using mars_test::loadProgram;

// Reads a big-endian long. The top byte is widened to unsigned before its shift, since a byte of
// $80 or more moved up 24 places would not fit a signed int; the other three fit.
uint32_t long_at(const BootRom& rom, uint32_t at) {
  return static_cast<uint32_t>(rom[at]) << 24 | rom[at + 1] << 16 | rom[at + 2] << 8 | rom[at + 3];
}

// A 512-byte cartridge image whose words count up from $0100.
std::vector<uint8_t> cartridge() {
  std::vector<uint8_t> image(512);
  for (size_t i = 0; i < image.size(); i += 2) {
    // With 512 bytes, i >> 9 stays 0, so the high byte is 1 throughout. Offset 0 gives $0100,
    // offset 2 gives $0101 and offset $1FE gives $01FF, values that later tests expect.
    image[i] = static_cast<uint8_t>(1 + (i >> 9));
    image[i + 1] = static_cast<uint8_t>(i >> 1);
  }
  return image;
}

// Owns one board and the clock at which the test acts. The clock stands still between accesses, so
// several writes in a row happen at the same master clock unless the test runs the board or sets
// the clock itself.
struct Board {
  std::unique_ptr<ThirtyTwoXHardware> board;
  uint64_t clock = 0;

  explicit Board(std::vector<uint8_t> image = cartridge())
      : board(std::make_unique<ThirtyTwoXHardware>(image)) {}

  // Call this before start(): a ROM installed while the cores run is not used for their vectors
  // until RES rises again.
  Board& withRoms(const std::string& master, const std::string& slave = "idle") {
    board->applyBootRoms(loadProgram(master), loadProgram(slave));
    return *this;
  }
  HardwareAccessContext at() const {
    HardwareAccessContext c;
    c.masterClock = clock;
    return c;
  }
  // The expectation is on the board's return value, so an address it does not take fails the test
  // even where the written value is never looked at.
  void write16(uint32_t a, uint16_t v) { EXPECT_TRUE(board->write16(a, v, at())) << std::hex << a; }
  void write8(uint32_t a, uint8_t v) { EXPECT_TRUE(board->write8(a, v, at())) << std::hex << a; }
  uint16_t read16(uint32_t a) {
    // Starts at all ones, so a read that reports success but leaves the value alone does not pass
    // for a zero.
    uint16_t v = 0xFFFF;
    EXPECT_TRUE(board->read16(a, at(), v)) << std::hex << a;
    return v;
  }
  uint8_t read8(uint32_t a) {
    uint8_t v = 0xFF;
    EXPECT_TRUE(board->read8(a, at(), v)) << std::hex << a;
    return v;
  }
  // ADEN, then RES: both cores start from their boot ROMs.
  void start() {
    write16(0xA15100, 0x0001);
    write16(0xA15100, 0x0003);
  }
  // Takes a length, not a point in time: the fixture adds it to its clock and gives the board the
  // new absolute clock.
  void run(uint64_t clocks) {
    clock += clocks;
    board->advanceToMasterClock(clock);
  }
  // Looks straight into the SDRAM array, high byte first, so checking a result costs no bus time
  // and touches no cache.
  uint16_t sdramWord(uint32_t offset) const {
    return static_cast<uint16_t>(board->sdram[offset] << 8 | board->sdram[offset + 1]);
  }
  // An SH-2 word write through the map (cache-through), as core `master` makes it.
  void sh2Write16(uint32_t a, uint16_t v, bool master = true) {
    board->writeSh2WordInternal(a, v, coreOf(master), true, nullptr);
  }
  uint16_t sh2Read16(uint32_t a, bool master = true) {
    return board->readSh2WordInternal(a, coreOf(master), true, nullptr);
  }
};

// --- The board ---

TEST(MarsBoard, PowerOnHoldsBothCoresUntilResIsReleased) {
  Board b;  // boot ROMs never installed
  auto& m = *b.board;
  EXPECT_EQ(m.masterClockHz, 53693175u);
  EXPECT_TRUE(m.masterHost.stopBatch);
  EXPECT_TRUE(m.slaveHost.stopBatch);
  EXPECT_EQ(m.busDebt[0], 0u);
  b.write16(0xA15100, 0x0001);
  EXPECT_TRUE(m.masterHost.stopBatch);  // ADEN alone runs nothing
  // A marker that the reset must replace. No boot ROM was installed, so the vectors are zero, and
  // both pc and r15 must come out as 0 once RES rises.
  m.masterCore.pc = 0x1234;
  b.write16(0xA15100, 0x0003);
  for (bool master : {true, false}) {
    EXPECT_EQ(m.core(coreOf(master)).pc, 0u);
    EXPECT_EQ(m.core(coreOf(master)).r[15], 0u);
    EXPECT_FALSE(m.host(coreOf(master)).stopBatch);
    EXPECT_EQ(m.busDebt[coreOf(master)], 12u);  // reset while RES is 1
  }
  EXPECT_EQ(m.vdp.fenHold, 1);
}

// Installing ROMs must not disturb running cores: pc stays at 0, taken from the empty ROM, until
// RES goes to 0 and back to 1. Only then do pc and r15 come from the new image's longs at 0 and 4.
TEST(MarsBoard, BootRomsInstalledWhileRunningWaitForTheNextResRise) {
  Board b;
  auto& m = *b.board;
  b.start();
  const BootRom rom = loadProgram("irq_counter");
  m.applyBootRoms(rom, loadProgram("idle"));
  EXPECT_EQ(m.masterCore.pc, 0u);
  b.write16(0xA15100, 0x0001);
  b.write16(0xA15100, 0x0003);
  EXPECT_EQ(m.masterCore.pc, long_at(rom, 0));
  EXPECT_EQ(m.masterCore.r[15], long_at(rom, 4));
  EXPECT_EQ(m.masterCore.sr, 0xF0u);
}

TEST(MarsBoard, ConsoleResetRaisesVresOnlyWhileRunningAndKeepsTheBoard) {
  Board b;
  b.withRoms("idle", "idle");
  auto& m = *b.board;
  b.start();
  b.run(3000);
  // Marks in a register of each core, in SDRAM and in one cache, so that a reset which cleared any
  // of these four would show.
  m.masterCore.r[3] = 0x55AA;
  m.slaveCore.gbr = 0x77;
  m.sdram[0x100] = 0x42;
  m.onChip[1].cacheData[7] = 0x99;
  m.reset();
  for (bool master : {true, false}) {
    EXPECT_EQ(m.core(coreOf(master)).pendingLevel, 14) << master;
    EXPECT_EQ(m.core(coreOf(master)).pendingVector, 71) << master;
  }
  EXPECT_EQ(m.masterCore.r[3], 0x55AAu);
  EXPECT_EQ(m.slaveCore.gbr, 0x77u);
  EXPECT_EQ(m.sdram[0x100], 0x42);
  EXPECT_EQ(m.onChip[1].cacheData[7], 0x99);

  Board held;
  held.start();
  // The fall of RES raises VRES by itself. Those requests have to be cleared first, or the checks
  // after reset() could not tell an old request from a new one.
  held.write16(0xA15100, 0x0001);        // RES falls: VRES, then nothing runs
  held.sh2Write16(0x20004014, 0, true);  // both cores clear the fall's VRES
  held.sh2Write16(0x20004014, 0, false);
  // Ten master clocks are 30/7 cycles, so four whole cycles pass, enough for the two-cycle delay
  // of the clears.
  held.run(10);  // each clear takes effect two cycles after its write
  ASSERT_EQ(held.board->masterCore.pendingLevelMask | held.board->slaveCore.pendingLevelMask, 0u);
  held.board->reset();
  EXPECT_EQ(held.board->masterCore.pendingLevelMask, 0u);
  EXPECT_EQ(held.board->slaveCore.pendingLevelMask, 0u);
}

// A manual reset replaces only pc and r15, here from the longs at 8 and 12. A power-on reset takes
// the longs at 0 and 4, clears r0 and sets sr to $F0.
TEST(MarsBoard, ManualResetKeepsRegistersAndTakesTheSecondVectorPair) {
  Board b;
  b.withRoms("map_probe");
  auto& m = *b.board;
  b.start();
  auto& c = m.masterCore;
  // Stops at r14, because r15 is the stack pointer that the reset loads from the vector table.
  for (uint32_t i = 0; i < 15; ++i) c.r[i] = 0x1000 + i;
  c.sr = 0x301;
  c.gbr = 0x11, c.vbr = 0x22, c.mach = 0x33, c.macl = 0x44, c.pr = 0x55;
  // The second argument selects the kind of reset: false is manual, true, as used further down, is
  // power-on.
  m.resetSh7604Core(ThirtyTwoXHardware::kMaster, false);
  const BootRom rom = loadProgram("map_probe");
  EXPECT_EQ(c.pc, long_at(rom, 8));
  EXPECT_EQ(c.r[15], long_at(rom, 12));
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(c.r[i], 0x1000 + i);
  EXPECT_EQ(c.sr, 0x301u);
  EXPECT_EQ(c.gbr + c.vbr + c.mach + c.macl + c.pr, 0x11u + 0x22 + 0x33 + 0x44 + 0x55);
  EXPECT_EQ(m.busDebt[0], 24u);  // 12 at the RES rise, 12 now
  m.resetSh7604Core(ThirtyTwoXHardware::kMaster, true);
  EXPECT_EQ(c.pc, long_at(rom, 0));
  EXPECT_EQ(c.r[0], 0u);
  EXPECT_EQ(c.sr, 0xF0u);
}

// Three SH-2 cycles pass in seven master clocks. The board keeps what is left of the division
// between calls, so short advances lose no time, and the 12 cycles owed for the reset come off the
// first grant.
TEST(MarsBoard, AdvanceTurnsMasterClocksIntoCyclesAfterTheResetDebt) {
  Board b;
  b.withRoms("idle", "idle");
  auto& m = *b.board;
  b.run(700);  // held: nothing runs, nothing is banked
  EXPECT_EQ(m.cyclesTotal[0], 0u);
  b.start();
  // Spent plus credit left, less the overshoot owed, is what was granted.
  const auto granted = [&m](int k) {
    // Computed with signed values because the debt can be larger than the rest: right after
    // start() 12 cycles are owed and none are granted, which makes -12.
    return static_cast<int64_t>(m.cyclesTotal[k] + m.credit[k]) - static_cast<int64_t>(m.busDebt[k]);
  };
  // 70 × 3 / 7 is 30 cycles with nothing left over, and 30 - 12 leaves 18.
  b.run(70);  // 30 cycles, 12 of them owed for the reset
  for (int k : {0, 1}) EXPECT_EQ(granted(k), 18) << k;
  b.run(3);  // 9 thirds: 1 cycle, 2 thirds carried
  // 3 clocks gave 9 units, one cycle of 7 and 2 over. These 2 clocks add 6 to make 8, which is one
  // more cycle and 1 over, so the grant goes from 18 to 20.
  b.run(2);  // 6 + 2 thirds: 1 cycle, 1 carried
  EXPECT_EQ(m.cycleRemainder, 1u);
  for (int k : {0, 1}) EXPECT_EQ(granted(k), 20) << k;
  EXPECT_EQ(m.frontierClock, b.clock);
  EXPECT_EQ(m.vdp.clock, b.clock);
  b.board->advanceToMasterClock(10);  // an earlier clock changes nothing
  EXPECT_EQ(m.frontierClock, b.clock);
}

// --- The SH-2 memory map ---

TEST(MarsSh2Map, SelfMadeProgramSeesTheRegionRules) {
  Board b;
  b.withRoms("map_probe");
  auto& m = *b.board;
  b.start();
  // The program reads this word twice, first without and then with access to the frame buffer, so
  // it must be in place before the board runs.
  m.vdp.drawBuffer[0] = 0xC3;
  m.vdp.drawBuffer[1] = 0x3C;
  b.run(20000);
  // Checked with an assertion, so the results are not compared unless the program has left this
  // word in port 0.
  ASSERT_EQ(m.commPorts[0], 0x600D);
  // In the order of the result words in SDRAM from $1000, two bytes each: entry 8, $ABCD, is at
  // $1010.
  const uint16_t expected[] = {
      0x0000,  // frame buffer with FM 0
      0xC33C,  // the same word with FM 1
      0x12FF,  // $00FF through the overwrite image over $1234
      0x12FF,  // $0000 through the overwrite image
      0x12FF,  // zero byte into the frame buffer
      0x34FF,  // $34 into the frame buffer
      0xFFFF,  // cartridge past its image
      0x0100,  // cartridge word 0
      0xABCD,  // $06040010 is $06000010
      0x0000,  // palette byte read
      0x7FFF,  // palette unchanged by a byte write
  };
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(b.sdramWord(0x1000 + 2 * static_cast<uint32_t>(i)), expected[i]) << "result " << i;
  EXPECT_EQ(m.vdp.palette[0], 0x7FFF);
}

// A fetch on a long boundary keeps the low word of the long and its address. The next fetch, if it
// is for that address, uses the kept word up and sets the address to $FFFFFFFF, which matches no
// even instruction address.
TEST(MarsSh2Map, BootRomFetchReadsOneLongForTwoWords) {
  Board b;
  b.withRoms("map_probe");
  auto& m = *b.board;
  auto& h = m.masterHost;
  const uint16_t first = h.fetchInstruction16(0);
  EXPECT_EQ(first, static_cast<uint16_t>(long_at(m.masterBootRom, 0) >> 16));
  EXPECT_EQ(h.fetchMemoAddress, 2u);
  EXPECT_EQ(h.fetchMemoWord, static_cast<uint16_t>(long_at(m.masterBootRom, 0)));
  // The second word comes from the memo, not from the ROM again.
  const uint16_t kept = h.fetchMemoWord;
  // Changes the ROM behind the memo. If the second fetch went to the ROM, it would return a
  // different word from the kept one.
  m.masterBootRom[2] ^= 0xFF;
  EXPECT_EQ(h.fetchInstruction16(2), kept);
  EXPECT_EQ(h.fetchMemoAddress, 0xFFFFFFFFu);
  // The slave's host reads the slave's own ROM.
  m.slaveBootRom[0] = 0xAB;
  EXPECT_EQ(m.slaveHost.fetchInstruction16(0) >> 8, 0xAB);
}

// The same SDRAM byte is read through several address areas. The cached and the cache-through
// address both find it, while the purge area and an address beyond the window give 0.
TEST(MarsSh2Map, AreasAndUnmappedAddresses) {
  Board b;
  auto& m = *b.board;
  m.sdram[0x20] = 0x5A;
  EXPECT_EQ(m.readSh2ByteInternal(0x06000020, ThirtyTwoXHardware::kMaster, true, nullptr),
            0x5A);  // cached area, CE clear
  EXPECT_EQ(m.readSh2ByteInternal(0x26000020, ThirtyTwoXHardware::kMaster, true, nullptr), 0x5A);
  EXPECT_EQ(m.readSh2ByteInternal(0x46000020, ThirtyTwoXHardware::kMaster, true, nullptr),
            0);  // purge area holds no region
  EXPECT_EQ(m.readSh2ByteInternal(0x06100020, ThirtyTwoXHardware::kMaster, true, nullptr),
            0);  // past the SDRAM window
  // The data array is each core's own RAM.
  b.sh2Write16(0xC0000010, 0xBEEF);
  EXPECT_EQ(b.sh2Read16(0xC0000010), 0xBEEF);
  // The slave reads 0 at the address where the master has just read back $BEEF, so the two arrays
  // are separate.
  EXPECT_EQ(b.sh2Read16(0xC0000010, false), 0);
  // On-chip: the CCR byte reaches the cache; an unlisted register reads 0.
  m.writeSh2ByteInternal(0xFFFFFE92, 0x01, ThirtyTwoXHardware::kMaster, true, nullptr);
  EXPECT_EQ(m.onChip[0].ccr, 0x01);
  m.writeSh2ByteInternal(0xFFFFFE20, 0x01, ThirtyTwoXHardware::kMaster, true, nullptr);
  EXPECT_EQ(m.readSh2ByteInternal(0xFFFFFE20, ThirtyTwoXHardware::kMaster, true, nullptr), 0);
  // Writes to the boot ROM and the cartridge go nowhere.
  b.sh2Write16(0x20000000, 0x1111);
  b.sh2Write16(0x22000000, 0x1111);
  // No boot ROM was installed, so its first byte is still 0, and the cartridge image starts with
  // 1. Either stored $11 would show here.
  EXPECT_EQ(m.masterBootRom[0], 0);
  EXPECT_EQ(m.cartridgeImage[0], 1);
  // Byte writes of the PWM pulse registers are ignored from the SH-2.
  m.writeSh2ByteInternal(0x20004035, 0x12, ThirtyTwoXHardware::kMaster, true, nullptr);
  EXPECT_EQ(m.pwm.leftCount, 0u);
}

// A write to the frame buffer or the video registers makes both cores
// forget their budget stops and idle loops; one to SDRAM makes the writer
// forget, and the other core only code it reads from SDRAM (either mirror):
// its caches do not see the write.
TEST(MarsSh2Map, SdramAndFrameBufferWritesForgetBudgetStops) {
  struct Case {
    uint32_t address;
    uint32_t masterPc;
    bool masterForgets;
  };
  const Case cases[] = {
      {0x24000000u, 0x00000200u, true},  {0x20004102u, 0x00000200u, true}, {0x26000000u, 0x00000200u, false},
      {0x26000000u, 0x02000200u, false}, {0x26000000u, 0x06000200u, true}, {0x26000000u, 0x26000200u, true},
  };
  Board b;
  auto& m = *b.board;
  b.start();
  // The SH-2s reach the frame buffer and the video registers only with FM set, so the first two
  // cases need this.
  b.write16(0xA15100, 0x8003);  // FM 1
  zudarodi::Sh2Core& master = m.core(ThirtyTwoXHardware::kMaster);
  zudarodi::Sh2Core& slave = m.core(ThirtyTwoXHardware::kSlave);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << ", master at " << c.masterPc);
    // All three addresses are set alike, so the case does not depend on which of them the board
    // consults to find where the master's code is.
    master.pc = master.lastStep.pc = master.budgetStopPc = c.masterPc;
    // The case before may have cleared these flags, so both cores are armed again each time.
    for (zudarodi::Sh2Core* core : {&master, &slave}) core->budgetStopValid = core->idleLoopReusable = true;
    // The slave is the writer in each case and must forget each time; only the master's result
    // depends on the region and on where its code lies.
    m.writeSh2WordInternal(c.address, 0x0101, ThirtyTwoXHardware::kSlave, true, nullptr);
    EXPECT_FALSE(slave.budgetStopValid);
    EXPECT_FALSE(slave.idleLoopReusable);
    EXPECT_EQ(master.budgetStopValid, !c.masterForgets);
    EXPECT_EQ(master.idleLoopReusable, !c.masterForgets);
  }
}

// The high byte of a pulse is only latched; the low byte joins it and pushes one entry. Bytes $01
// and $23 therefore make a single entry of $123, and the count stays at 0 until the second.
TEST(MarsSh2Map, PwmPulseBytesCombineWithTheirLatch) {
  Board b;
  auto& m = *b.board;
  EXPECT_TRUE(m.writePwmFifoByte(4, false, 0x01));
  EXPECT_EQ(m.pwm.leftCount, 0u);
  EXPECT_TRUE(m.writePwmFifoByte(4, true, 0x23));
  EXPECT_EQ(m.pwm.leftCount, 1u);
  EXPECT_EQ(m.pwm.leftFifo[0], 0x123);
  // Offset 2 is not a pulse register, so the function declines the byte and the caller has to
  // handle it.
  EXPECT_FALSE(m.writePwmFifoByte(2, true, 0x23));
  // The 68000's byte path reaches it at $A15138/$A15139 (mono: both FIFOs).
  b.write8(0xA15138, 0x04);
  b.write8(0xA15139, 0x56);
  // The earlier pair went to the left FIFO alone, so this mono write is the first entry on the
  // right.
  EXPECT_EQ(m.pwm.rightCount, 1u);
  EXPECT_EQ(m.pwm.rightFifo[0], 0x456);
}

// DMA reads and writes reach the same memory as the CPU, but through functions of their own. The
// image ends at $1FF: offset $1FE still gives its last word, $01FF, and offset $200 gives $FFFF.
TEST(MarsSh2Map, DmaSideBypassesTheCpuPaths) {
  Board b;
  b.withRoms("map_probe");
  auto& m = *b.board;
  b.start();
  m.writeSh2DmaWord(0x26040020, 0x1357, ThirtyTwoXHardware::kMaster);  // SDRAM wraps for the DMA too
  EXPECT_EQ(b.sdramWord(0x20), 0x1357);
  EXPECT_EQ(m.readSh2DmaWord(0x06000020, ThirtyTwoXHardware::kSlave), 0x1357);
  EXPECT_EQ(m.readSh2DmaLong(0x20000000, ThirtyTwoXHardware::kMaster), long_at(m.masterBootRom, 0));
  EXPECT_EQ(m.readSh2DmaWord(0x220001FE, ThirtyTwoXHardware::kMaster), 0x01FF);
  EXPECT_EQ(m.readSh2DmaWord(0x22000200, ThirtyTwoXHardware::kMaster), 0xFFFF);
  m.writeSh2DmaWord(0x20004022, 0x2468, ThirtyTwoXHardware::kMaster);  // a communication port
  EXPECT_EQ(b.read16(0xA15122), 0x2468);
}

// --- The register file ---

TEST(MarsRegisters, AdapterControlKeepsAden) {
  Board b;
  b.start();
  // Writing 0 clears RES, which stops the cores, but ADEN stays set once it is on. The register
  // then reads $0081: ADEN in bit 0, and bit 7.
  b.write16(0xA15100, 0x0000);
  EXPECT_EQ(b.read16(0xA15100), 0x0081);
  EXPECT_TRUE(b.board->masterHost.stopBatch);
}

// The low two bits of the length are dropped and 0 counts as 65536. So 3 becomes 0 and is stored
// as 65536, which reads back as 0 in 16 bits, while 6 becomes 4.
TEST(MarsRegisters, DreqLengthStoresWholeWordsAndZeroAsFull) {
  struct Case {
    uint16_t written, read;
    uint32_t stored;
  };
  for (const Case c : {Case{0x0000, 0, 65536}, Case{0x0003, 0, 65536}, Case{0x0006, 4, 4}}) {
    Board b;
    b.write16(0xA15110, c.written);
    EXPECT_EQ(b.board->dreqLength, c.stored) << c.written;
    EXPECT_EQ(b.read16(0xA15110), c.read) << c.written;
  }
}

// With a length of 4, the fourth word does three things at once: it fills a buffer, raises the
// request and uses up the length, which clears 68S. Words written after that no longer enter the
// FIFO.
TEST(MarsRegisters, FifoFillsBufferRaisesDreqAndEndsTheTransfer) {
  Board b;
  auto& m = *b.board;
  b.write16(0xA15110, 4);
  b.write8(0xA15106, 0x04);  // the even byte is ignored
  EXPECT_EQ(m.dreqControl, 0);
  b.write8(0xA15107, 0x04);
  EXPECT_EQ(m.dreqControl, 4);
  EXPECT_EQ(b.sh2Read16(0x20004006), 0x4004);  // EMPTY, not FULL
  b.write8(0xA15112, 0xAB);                    // high byte alone: latched only
  EXPECT_EQ(m.fifoWritePosition, 0);
  // Completes $ABCD with the latched high byte. It is the first of the four words, so the loop
  // below needs only three more.
  b.write8(0xA15113, 0xCD);
  EXPECT_EQ(m.fifoWords[0][0], 0xABCD);
  for (uint16_t w : {0x1111, 0x2222, 0x3333}) b.write16(0xA15112, w);
  EXPECT_TRUE(m.fifoFull[0]);
  EXPECT_TRUE(m.dreqRequested);
  EXPECT_EQ(m.dreqControl & 4, 0);
  EXPECT_EQ(m.fifoWords[0][3], 0x3333);
  b.write16(0xA15112, 0x4444);  // 68S is clear: dropped
  EXPECT_EQ(m.fifoWritePosition, 0);
  EXPECT_FALSE(m.fifoFull[1]);
  // The dropped word still shows in the register, which returns the last word written whether or
  // not the FIFO took it.
  EXPECT_EQ(b.sh2Read16(0x20004012), 0x4444);
  EXPECT_EQ(b.sh2Read16(0x20004006), 0x0000);  // buffer 0 full and next to drain, buffer 1 free
}

TEST(MarsRegisters, FifoAbandonedByAnEarly68sFallIsEmptiedByTheNextRise) {
  Board b;
  auto& m = *b.board;
  b.write16(0xA15110, 8);
  b.write16(0xA15106, 4);
  b.write16(0xA15112, 1);
  // 68S falls after one word of eight, leaving a part-filled buffer that is marked as abandoned.
  b.write16(0xA15106, 0);
  EXPECT_TRUE(m.fifoAbandoned);
  b.write16(0xA15106, 4);
  EXPECT_FALSE(m.fifoAbandoned);
  EXPECT_EQ(m.fifoWritePosition, 0);
  b.write16(0xA15112, 2);
  // Had the old word been kept, this one would have gone to slot 1.
  EXPECT_EQ(m.fifoWords[0][0], 2);
}

// Both port words must match a known pair and must come from the master. One differing bit pattern
// in port 1, or the right pair from the slave or the 68000, leaves the hold at 1.
TEST(MarsRegisters, HandOverStringsFromTheMasterEndTheFenHold) {
  struct Case {
    const char* who;
    uint16_t port0, port1;
    bool released;
  };
  for (const Case c : {Case{"master", 0x4D5F, 0x4F4B, true}, Case{"master", 0x5344, 0x4552, true},
                       Case{"master", 0x5351, 0x4552, true}, Case{"master", 0x4D5F, 0x4F4C, false},
                       Case{"slave", 0x4D5F, 0x4F4B, false}, Case{"m68k", 0x4D5F, 0x4F4B, false}}) {
    Board b;
    b.start();
    ASSERT_EQ(b.board->vdp.fenHold, 1);
    const std::string who = c.who;
    for (uint32_t port : {0u, 1u}) {
      const uint16_t v = port ? c.port1 : c.port0;
      if (who == "m68k")
        b.write16(0xA15120 + 2 * port, v);
      else
        b.sh2Write16(0x20004020 + 2 * port, v, who == "master");
    }
    EXPECT_EQ(b.board->vdp.fenHold, c.released ? 0 : 1) << c.who << std::hex << c.port0 << c.port1;
    // The port takes the value in each case, whoever wrote it and whether or not the hold ended.
    EXPECT_EQ(b.read16(0xA15122), c.port1);
  }
}

TEST(MarsRegisters, Sh2InterruptMaskRegisterShowsTheBoard) {
  Board without(std::vector<uint8_t>{});
  EXPECT_EQ(without.sh2Read16(0x20004000) & 0x0100, 0x0100);  // no cartridge
  Board b;
  EXPECT_EQ(b.sh2Read16(0x20004000), 0);
  b.start();
  // Sets FM, HEN and a mask of 5 from the slave's side. The slave reads these back with ADEN added
  // in bit 9, which makes $8285; the master sees $8280 because its own mask is still 0.
  b.sh2Write16(0x20004000, 0x8085, false);
  EXPECT_EQ(b.sh2Read16(0x20004000, false), 0x8285);
  EXPECT_EQ(b.sh2Read16(0x20004000, true), 0x8280);  // FM and HEN are shared, the mask is not
  EXPECT_EQ(b.board->readSh2ByteInternal(0x20004001, ThirtyTwoXHardware::kSlave, true, nullptr), 0x85);
  // A byte write of $4002-$4033 merges into the word.
  b.board->writeSh2ByteInternal(0x20004025, 0x34, ThirtyTwoXHardware::kMaster, true, nullptr);
  // The low byte was written first and the high byte second, yet the word is $1234: either byte is
  // merged at once, with no latch as for the PWM pulses.
  b.board->writeSh2ByteInternal(0x20004024, 0x12, ThirtyTwoXHardware::kMaster, true, nullptr);
  EXPECT_EQ(b.read16(0xA15124), 0x1234);
}

// The 68000 sees 0 in the video status until ADEN is set, and again as soon as FM gives the
// registers to the SH-2s. Between the two, a nonzero status shows that the read gets through.
TEST(MarsRegisters, VideoRegistersBelongToThe68000OnlyWithAdenAndFm0) {
  Board b;
  EXPECT_FALSE(b.board->claimsAddress(0xA15200));
  EXPECT_EQ(b.read16(0xA1518A), 0);  // ADEN 0
  b.write16(0xA15100, 0x0001);
  EXPECT_NE(b.read16(0xA1518A), 0);  // VBLK after power-on
  b.write16(0xA15100, 0x8001);
  EXPECT_EQ(b.read16(0xA1518A), 0);  // FM 1
  EXPECT_EQ(b.read16(0xA15100), 0x8081);
}

// --- Interrupts ---

TEST(MarsInterrupts, VresReachesBothCoresWhateverTheMasks) {
  Board b;
  b.start();
  b.write16(0xA15100, 0x0001);  // RES falls
  for (bool master : {true, false}) {
    EXPECT_EQ(b.board->core(coreOf(master)).pendingLevel, 14);
    EXPECT_EQ(b.board->core(coreOf(master)).pendingVector, 71);
  }
}

// CMD is a level made of the request bit and the core's mask. Setting the mask after the request
// still raises it, and it stays until the request bit is cleared.
TEST(MarsInterrupts, CmdFollowsIntmAndTheMaskAsALevel) {
  Board b;
  auto& m = *b.board;
  b.start();
  b.write16(0xA15102, 0x0003);  // INTM and INTS, both CMD masks 0
  EXPECT_EQ(m.masterCore.pendingLevelMask, 0u);
  b.sh2Write16(0x20004000, 0x0002, true);
  EXPECT_EQ(m.masterCore.pendingLevel, 8);
  EXPECT_EQ(m.masterCore.pendingVector, 68);
  EXPECT_EQ(m.slaveCore.pendingLevelMask, 0u);
  b.sh2Write16(0x20004000, 0x0002, false);
  b.sh2Write16(0x2000401A, 0, true);            // the master's clear drops INTM only
  EXPECT_EQ(b.read16(0xA15102), 0x0003);        // not before its clock
  EXPECT_EQ(b.sh2Read16(0x2000401A, true), 0);  // the read-back commits it
  // The status goes from 3 to 2: only the master's bit is gone, so the slave's interrupt is still
  // pending.
  EXPECT_EQ(b.read16(0xA15102), 0x0002);
  EXPECT_EQ(m.masterCore.pendingLevelMask, 0u);
  EXPECT_EQ(m.slaveCore.pendingLevel, 8);
}

// V is decided once, at the notification, unlike CMD. The master had it unmasked and gets vector
// 70; the slave unmasks it later and must get nothing for this blank.
TEST(MarsInterrupts, VOnlyForCoresUnmaskedAtTheNotification) {
  Board b;
  auto& m = *b.board;
  b.start();
  // Differs from the frame on display, so that the swap at blank can be seen.
  m.vdp.requestedFrame = 1;
  b.sh2Write16(0x20004000, 0x0008, true);
  m.notifyVdpVBlank();
  EXPECT_EQ(m.masterCore.pendingVector, 70);
  EXPECT_EQ(m.masterCore.pendingLevel, 12);
  EXPECT_EQ(m.vdp.displayedFrame, 1);  // the requested frame is shown at blank
  EXPECT_EQ(m.vdp.fenHold, 0);
  b.sh2Write16(0x20004000, 0x0008, false);  // too late for this blank
  EXPECT_EQ(m.slaveCore.pendingLevelMask, 0u);
  EXPECT_TRUE(m.vblankSeen);
}

// A count of n gives an interrupt on every n + 1 lines: over 6 lines, 0 gives 6 and 2 gives 2.
// During vertical blank there are none unless HEN is set.
TEST(MarsInterrupts, ProgramCountsHInterruptsEveryCountPlusOneLines) {
  struct Case {
    uint8_t count;
    bool inVBlank, hen;
    uint16_t expected;
  };
  for (const Case c : {Case{0, false, false, 6}, Case{2, false, false, 2}, Case{0, true, false, 0},
                       Case{0, true, true, 6}}) {
    Board b;
    b.withRoms("irq_counter");
    auto& m = *b.board;
    b.start();
    b.run(2000);  // the program unmasks everything
    ASSERT_EQ(m.interruptMask[0], 0xF);
    b.sh2Write16(0x20004004, c.count, false);  // H is unmasked: the count waits for HBLK to fall
    // The written count is loaded when HBLK falls, so the status has to rise once first.
    m.syncMarsVdpHBlankStatus(true);
    m.syncMarsVdpHBlankStatus(false);
    EXPECT_EQ(m.hLineCounter, c.count);
    // Sets HEN while keeping all four mask bits, as this byte write replaces the master's mask
    // too.
    if (c.hen) m.writeSh2ByteInternal(0x20004001, 0x8F, ThirtyTwoXHardware::kMaster, true, nullptr);
    for (int line = 0; line < 6; ++line) {
      m.notifyVdpHBlank(c.inVBlank);
      // One line of time after each notification lets the handler count and clear the interrupt
      // before the next arrives.
      b.run(kMarsLineClocks);
    }
    EXPECT_EQ(m.commPorts[3], c.expected) << int(c.count) << c.inVBlank << c.hen;
  }
}

// Each source is raised by itself and given 2000 clocks, so each port ends at exactly 1. A handler
// that failed to clear its request would run again and count higher.
TEST(MarsInterrupts, ProgramTakesVCmdAndVresThroughItsVectors) {
  Board b;
  b.withRoms("irq_counter");
  auto& m = *b.board;
  b.start();
  b.run(2000);
  m.notifyVdpVBlank();
  b.run(2000);
  b.write16(0xA15102, 0x0001);
  b.run(2000);
  m.reset();  // console reset: VRES
  // A console reset sets the board's time back, so the fixture's clock starts from 0 again as
  // well.
  b.clock = 0;
  b.run(2000);
  EXPECT_EQ(m.commPorts[2], 1);  // V, cleared by its handler
  EXPECT_EQ(m.commPorts[4], 1);  // CMD, INTM cleared by its handler
  EXPECT_EQ(m.commPorts[5], 1);  // VRES
  EXPECT_EQ(m.interruptControl, 0);
}

// While either core has H unmasked, a new count is only held back. Neither clearing nor setting
// the mask again loads it; the next fall of HBLK does, taking the counter from 0 to 5.
TEST(MarsInterrupts, HReloadLatchedWhileAMaskHasH) {
  Board b;
  auto& m = *b.board;
  b.start();
  b.sh2Write16(0x20004000, 0x0004, true);
  b.sh2Write16(0x20004004, 5, true);  // latched
  EXPECT_TRUE(m.hCounterReloadLatched);
  EXPECT_EQ(m.hLineCounter, 0);
  b.sh2Write16(0x20004000, 0x0000, true);
  b.sh2Write16(0x20004000, 0x0004, true);  // enabling H again does not reload
  EXPECT_EQ(m.hLineCounter, 0);
  m.syncMarsVdpHBlankStatus(true);
  m.syncMarsVdpHBlankStatus(false);
  EXPECT_EQ(m.hLineCounter, 5);
  EXPECT_FALSE(m.hCounterReloadLatched);
}

// --- The 68000 side ---

TEST(MarsM68kSide, ClaimsFollowAdenAndTheCartridge) {
  Board b;
  auto& m = *b.board;
  struct Case {
    uint32_t address;
    bool beforeAden, afterAden;
  };
  // Both columns use the same board: the first is checked before ADEN and the second after it.
  // Address $70 stays unclaimed in both because no vector ROM has been installed here.
  for (const Case c :
       {Case{0xA130EB, false, false}, Case{0xA130EC, true, true}, Case{0xA130EF, true, true},
        Case{0xA15100, true, true}, Case{0xA1518F, true, true}, Case{0xA15190, false, false},
        Case{0xA15200, false, true}, Case{0x840000, false, true}, Case{0x87FFFF, false, true},
        Case{0x880000, false, true}, Case{0x9FFFFF, false, true}, Case{0x000070, false, false}}) {
    EXPECT_EQ(m.claimsAddress(c.address), c.beforeAden) << std::hex << c.address;
  }
  EXPECT_TRUE(m.requiresM68KReadSync(0x880000));
  b.write16(0xA15100, 1);
  for (const Case c :
       {Case{0xA130EC, true, true}, Case{0xA15200, false, true}, Case{0x840000, false, true},
        Case{0x880000, false, true}, Case{0x9FFFFF, false, true}, Case{0x000070, false, false}})
    EXPECT_EQ(m.claimsAddress(c.address), c.afterAden) << std::hex << c.address;
  // With ADEN set, cartridge reads no longer need the cores brought up to date first, but frame
  // buffer reads still do.
  EXPECT_FALSE(m.requiresM68KReadSync(0x880000));
  EXPECT_TRUE(m.requiresM68KReadSync(0x840000));
  EXPECT_TRUE(m.occupiesExpansionPort());
  EXPECT_EQ(b.read8(0xA130EE), 0x52);
  EXPECT_EQ(b.read16(0xA130EC), 0x4D41);
  EXPECT_EQ(b.read16(0x880002), 0x0101);
  // Moves the window at $900000 on by one bank, far beyond the 512 bytes of the image, so it reads
  // all ones.
  b.write16(0xA15104, 1);  // bank 1 is past the image
  EXPECT_EQ(b.read16(0x900000), 0xFFFF);

  Board bare(std::vector<uint8_t>{});
  bare.write16(0xA15100, 1);
  // Without a cartridge ADEN is not enough for the ROM area to be claimed, although a direct read
  // is still answered with $FFFF.
  EXPECT_FALSE(bare.board->claimsAddress(0x880000));
  EXPECT_EQ(bare.read16(0x880000), 0xFFFF);  // the access slots still take it
}

// A 68000 cycle is 7 master clocks. In modes 1 and 3 an access at position 1000 waits 227 cycles,
// or 1589 clocks, to position 2589. At 2600, or in mode 2, only the basic 2 cycles are charged.
TEST(MarsM68kSide, PaletteWaitsForTheFreePartOfTheLine) {
  struct Case {
    uint16_t mode;
    uint64_t position;
    int32_t wait;
  };
  for (const Case c : {Case{1, 1000, 227}, Case{1, 2600, 2}, Case{3, 1000, 227}, Case{2, 1000, 2}}) {
    Board b;
    b.write16(0xA15100, 1);
    b.write16(0xA15180, c.mode);
    // Taking the wait cycles empties the counter, so any charged for the setup writes do not add
    // to the measured access.
    b.board->takeM68KWaitCycles();
    b.clock = kMarsLineClocks + c.position;  // line 1: the mode has been applied
    b.read16(0xA15200);
    EXPECT_EQ(b.board->takeM68KWaitCycles(), c.wait) << c.mode << " " << c.position;
  }
}

// The release clock is an absolute time, so one left from clock 9000000 would make an access at
// clock 1000 wait for millions of clocks. After the reset the access costs the usual 2 cycles:
// 1000 + 2 × 7 is 1014.
TEST(MarsM68kSide, ConsoleResetForgetsTheOldRunsReleaseClock) {
  Board b;
  b.write16(0xA15100, 1);
  b.clock = 9000000;
  b.read16(0xA15200);
  ASSERT_EQ(b.board->takeM68KWaitCycles(), 2);
  b.board->reset();
  b.clock = 1000;
  b.read16(0xA15200);
  EXPECT_EQ(b.board->takeM68KWaitCycles(), 2);
  EXPECT_EQ(b.board->vdp.clock, 1014u);  // the access and its wait, not the old run's clock
}

// In the plain window a zero byte is ignored when written as a byte, but a zero word is stored
// whole. In the overwrite window zero bytes are skipped inside a word too, so $0012 over $1122
// leaves $1112.
TEST(MarsM68kSide, FrameBufferWindowsKeepWhatLiesUnderZeroBytes) {
  Board b;
  auto& m = *b.board;
  b.write16(0xA15100, 1);
  uint8_t* fb = m.vdp.drawBuffer;
  fb[0] = 0x11, fb[1] = 0x22;
  b.write8(0x840001, 0);
  EXPECT_EQ(fb[1], 0x22);
  b.write16(0x840000, 0);
  EXPECT_EQ(fb[0] | fb[1], 0);
  fb[0] = 0x11, fb[1] = 0x22;
  b.write16(0x860000, 0x0012);
  EXPECT_EQ(fb[0], 0x11);
  EXPECT_EQ(fb[1], 0x12);
  b.write16(0xA15100, 0x8001);  // FM 1: the 68000 no longer reaches it
  // With FM set the write is accepted but dropped, and the read after it gives 0 and not the
  // buffer's contents.
  b.write16(0x840000, 0x7777);
  EXPECT_EQ(fb[0], 0x11);
  EXPECT_EQ(b.read16(0x840000), 0);
}

// The bus is busy until 119 and the read comes at 110. The 9 clocks between round up to 2 cycles
// of the 68000, so it is released at 124. An unsynchronised access gets the same data without any
// wait.
TEST(MarsM68kSide, RomReadsWaitForAnotherBusUser) {
  for (bool unsynchronised : {false, true}) {
    Board b;
    auto& m = *b.board;
    b.write16(0xA15100, 1);
    m.busOwner = ThirtyTwoXHardware::busMasterSh2;
    m.busLastAccessClock = 100;
    m.busBusyUntilClock = 119;
    HardwareAccessContext c;
    c.masterClock = 110;
    c.unsynchronised = unsynchronised;
    uint16_t v = 0;
    ASSERT_TRUE(m.read16(0x880000, c, v));
    EXPECT_EQ(v, 0x0100);
    EXPECT_EQ(m.takeM68KWaitCycles(), unsynchronised ? 0 : 2);
    if (!unsynchronised) {
      EXPECT_EQ(m.busOwner, ThirtyTwoXHardware::busM68k);
      // The new access starts when the bus becomes free, not when it was asked for, and holds it
      // for 19 clocks.
      EXPECT_EQ(m.busBusyUntilClock, 119u + 19);
      EXPECT_EQ(m.m68kReleaseClock, 110u + 14);
    }
  }
  // A VDP DMA read learns when its data comes.
  Board b;
  b.write16(0xA15100, 1);
  b.board->busOwner = ThirtyTwoXHardware::busSlaveSh2;
  b.board->busBusyUntilClock = 500;
  uint64_t done = 0;
  HardwareAccessContext c;
  c.kind = HardwareAccessContext::VdpDmaRead;
  c.masterClock = 490;
  c.completionClock = &done;
  uint16_t v = 0;
  ASSERT_TRUE(b.board->read16(0x880000, c, v));
  // A DMA read gets the exact clock at which the bus is free, 500, with no rounding to 68000
  // cycles; the bus is then held to 519.
  EXPECT_EQ(done, 500u);
  EXPECT_EQ(b.board->busBusyUntilClock, 519u);
  EXPECT_EQ(b.board->busOwner, ThirtyTwoXHardware::busVdpDma);
}

// Byte i of the image holds i, so any change shows. Only $70 to $73 can be written: the writes to
// $74 and $6E are accepted by the board but leave the ROM's bytes as they were.
TEST(MarsM68kSide, VectorOverlayTakesOnlyTheLevel4Vector) {
  Board b;
  auto& m = *b.board;
  std::array<uint8_t, 256> vectors{};
  for (size_t i = 0; i < vectors.size(); ++i) vectors[i] = static_cast<uint8_t>(i);
  m.applyGenesisVectorRom(vectors);
  EXPECT_FALSE(m.claimsAddress(0x70));
  b.write16(0xA15100, 1);
  ASSERT_TRUE(m.claimsAddress(0x70));
  b.write8(0x70, 0xAA);
  b.write16(0x72, 0xBBCC);
  b.write8(0x74, 0xDD);
  b.write16(0x6E, 0xEEEE);
  // Only the even byte was written, so $71 still comes from the image.
  EXPECT_EQ(b.read16(0x70), 0xAA71);
  EXPECT_EQ(b.read16(0x72), 0xBBCC);
  EXPECT_EQ(b.read16(0x74), 0x7475);
  EXPECT_EQ(b.read16(0x6E), 0x6E6F);
}

TEST(MarsM68kSide, MasterClockSetsTheVideoStandard) {
  Board b;
  b.board->setMasterClockFrequencyHz(53203424);
  EXPECT_EQ(b.board->vdp.ntsc, 0);
  EXPECT_EQ(b.board->masterClockHz, 53203424u);
  // Calls through the base class, to check that the setting reaches the board's own function that
  // way too.
  static_cast<ClockedHardware&>(*b.board).setMasterClockFrequencyHz(53693175);
  EXPECT_EQ(b.board->vdp.ntsc, 1);
}

// Ordinary reads can take bus time, add waits or count status reads. The peeks must give the same
// bytes with none of these effects, so the state is compared before and after sweeping each area.
TEST(MarsM68kSide, DebugPeeksChangeNothing) {
  Board b;
  auto& m = *b.board;
  std::array<uint8_t, 256> vectors{};
  m.applyGenesisVectorRom(vectors);
  b.write16(0xA15100, 1);
  b.write16(0xA15110, 8);
  b.write16(0xA15106, 4);
  b.write16(0xA15112, 0x1234);
  // Leaves a high byte latched behind the one word already in the FIFO, so the snapshot covers a
  // FIFO in the middle of its work.
  b.write8(0xA15112, 0x56);
  m.busOwner = ThirtyTwoXHardware::busMasterSh2;
  // The bus looks busy far ahead of the current clock, so a peek that went through normal
  // arbitration would change the bus fields or the waits.
  m.busBusyUntilClock = 1000;
  const auto snapshot = [&m] {
    std::vector<uint64_t> s = {m.dreqControl,
                               m.dreqLength,
                               m.fifoLastWord,
                               m.fifoHighByteLatch,
                               m.fifoWritePosition,
                               m.fifoWriteBuffer,
                               m.dreqRequested,
                               m.fifoAbandoned,
                               m.vdp.statusReadCount,
                               m.vdp.clock,
                               m.busOwner,
                               m.busLastAccessClock,
                               m.busBusyUntilClock,
                               static_cast<uint64_t>(m.m68kBusWaitCycles),
                               m.m68kReleaseClock,
                               m.interruptControl,
                               m.pwm.leftCount};
    for (uint16_t w : m.fifoWords[0]) s.push_back(w);
    for (uint16_t p : m.commPorts) s.push_back(p);
    return s;
  };
  const auto before = snapshot();
  uint32_t sum = 0;
  for (uint32_t base :
       {0x000000u, 0xA130E8u, 0xA15100u, 0xA15200u, 0x840000u, 0x860000u, 0x880000u, 0x900000u})
    for (uint32_t a = base; a < base + 0x100; ++a) sum += m.debugPeek8(a) + m.debugPeek16(a & ~1u);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(m.debugPeek8(0x880000), 0x01);
  EXPECT_EQ(m.debugPeek8(0x880200), 0xFF);  // past the image
  EXPECT_EQ(m.debugPeek8(0xA15201), 0);     // palette bytes
  EXPECT_EQ(m.debugPeek16(0xA130EE), 0x5253);
  EXPECT_NE(sum, 0u);
}

// --- Log lines (their own test process sets GENESIS_LOG_MARS) ---

TEST(MarsBoardLog, CommWritesAndCmdSyncAreReported) {
  // The lines are printed only with this variable set, so an ordinary run skips the test.
  if (!std::getenv("GENESIS_LOG_MARS")) GTEST_SKIP() << "runs as mars_board_log";
  Board b;
  b.withRoms("idle");
  b.start();
  // Capture begins after the start, which keeps any output of the setup out of the text that is
  // searched.
  testing::internal::CaptureStderr();
  b.write16(0xA15124, 0x1234);
  // The report names the writing core's pc, so it gets a value that can be recognised; the 68000's
  // write is reported with pc 0.
  b.board->masterCore.pc = 0x06000100;
  b.sh2Write16(0x2000402E, 0xBEEF, true);
  b.sh2Write16(0x20004000, 0x0002, true);
  // The mask was set just before, so this request makes CMD pending at level 8 on the master
  // alone, as the expected line shows.
  b.write16(0xA15102, 0x0001);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[MARS] comm write core=m68k slot=2 value=1234 pc=00000000\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[MARS] comm write core=master slot=7 value=BEEF pc=06000100\n"), std::string::npos)
      << err;
  EXPECT_NE(
      err.find(
          "[MARS] cmd irq sync ctl=0001 maskM=0002 maskS=0000 pendingM=1 levelM=8 pendingS=0 levelS=0\n"),
      std::string::npos)
      << err;
}

}  // namespace board_test
}  // namespace
