/*
 * Checks when a core that keeps reading one location is parked, so that it stops spending cycles,
 * and what lets it run again. Some tests make the reads directly, with the pc set by hand; others
 * let a core run a small polling loop. Either way the detector's state ends up in waitReason and
 * pollDetect, and a release through a write also leaves a wake address and a woken bit. The
 * ping-pong test then compares whole runs with and without parks, and the last tests check the log
 * text when the environment asks for it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "addons/mars/tests/mars_sh2_fixture.h"

namespace {

using mars_test::Board;
using mars_test::coreOf;
using Reason = ThirtyTwoXHardware::Sh2WaitReason;

// n live word reads of a from one place of the master's program.
void pollWords(ThirtyTwoXHardware& m, uint32_t a, int n, bool master = true) {
  // No instruction runs here, so the pc is set by hand; the detector looks at where a read comes
  // from as well as at its address.
  m.core(coreOf(master)).pc = 0x06000100;
  for (int i = 0; i < n; ++i) m.readSh2WordInternal(a, coreOf(master), true, nullptr);
}

TEST(MarsPollParking, ThresholdsByPolledLocation) {
  struct Case {
    const char* what;
    uint32_t address;
    bool byte;
    int readsToPark;  // the first read only records the address
  };
  const Case cases[] = {
      {"communication port 3", 0x20004026, false, 10}, {"H count", 0x20004004, false, 6},
      {"32X video register", 0x20004102, false, 10},   {"status byte", 0x2000410A, true, 10},
      {"cache-through SDRAM", 0x26001000, false, 8},
  };
  // A fresh board for each case keeps one location's count out of the next. The check before every
  // read proves the threshold is exact: for the H count, five reads leave the master running and
  // the sixth parks it.
  for (const Case& c : cases) {
    Board b;
    b.startOwningVideo();
    auto& m = b.m;
    m.masterCore.pc = 0x06000100;
    for (int i = 1; i <= c.readsToPark; ++i) {
      ASSERT_FALSE(b.parked(ThirtyTwoXHardware::kMaster)) << c.what << " after " << i - 1;
      if (c.byte)
        m.readSh2ByteInternal(c.address, ThirtyTwoXHardware::kMaster, true, nullptr);
      else
        m.readSh2WordInternal(c.address, ThirtyTwoXHardware::kMaster, true, nullptr);
    }
    EXPECT_EQ(m.waitReason[0], Reason::commPoll) << c.what;
    EXPECT_TRUE(m.masterHost.stopBatch) << c.what;
  }
}

// Reads from two places of one unrolled loop count while they come close
// together (the detector clock moves 4 a read here); a read from elsewhere
// more than 20 cycles after the last one starts the count again.
TEST(MarsPollParking, ReadsFromOtherPlacesCountOnlyWhenClose) {
  // Twelve reads are enough to pass the ten a port needs. With gap 0 they are 4 cycles apart and
  // park; with gap 30 they are 34 apart, over the limit of 20, so each change of place restarts
  // the count and pollRepeats ends at 0.
  for (uint64_t gap : {uint64_t{0}, uint64_t{30}}) {
    Board b;
    b.start();
    auto& m = b.m;
    for (int i = 0; i < 12; ++i) {
      m.masterCore.pc = i & 1 ? 0x06000104 : 0x06000100;
      m.cyclesTotal[0] += gap;
      m.readSh2WordInternal(0x20004026, ThirtyTwoXHardware::kMaster, true, nullptr);
    }
    EXPECT_EQ(b.parked(ThirtyTwoXHardware::kMaster), gap == 0) << gap;
    if (gap != 0) {
      EXPECT_EQ(m.pollDetect[0].pollRepeats, 0u);
    }
  }
}

TEST(MarsPollParking, CommPollIsReleasedByAWriteOfItsPortOnly) {
  Board b;
  b.start();
  auto& m = b.m;
  b.run(700);
  b.enterLoop(true, mars_test::kPollWord);
  m.masterCore.r[1] = 0x20004026;
  b.run(3420);
  ASSERT_EQ(m.waitReason[0], Reason::commPoll);
  // The slot is the port number: $26 is the fourth word from $20, so port 3. The 68000 sees the
  // same port at $A15126.
  EXPECT_EQ(m.parkedCommSlot[0], 3);
  EXPECT_EQ(m.pollDetect[0].pollAddress, 0x26u);
  const uint64_t spent = m.cyclesTotal[0];
  b.run(3420);
  EXPECT_EQ(m.cyclesTotal[0], spent);  // parked: runs nothing
  b.write16(0xA15128, 0x0001);         // port 4
  EXPECT_EQ(m.waitReason[0], Reason::commPoll);
  b.write16(0xA15126, 0x0001);  // port 3
  EXPECT_EQ(m.waitReason[0], Reason::none);
  EXPECT_FALSE(m.masterHost.stopBatch);
  // Bit 0 of woken is the master's, bit 1 the slave's. It stays set after the release until the
  // core reads the woken location again.
  EXPECT_EQ(m.woken & 1, 1);
  EXPECT_EQ(m.wakeAddress[0], 0x26u);
  EXPECT_EQ(m.pollDetect[0].pollRepeats, 0u);
  b.run(3420);
  EXPECT_EQ(m.masterCore.r[0], 1u);  // the loop saw the word and left
  EXPECT_EQ(m.woken & 1, 0);         // the read of the woken location
}

TEST(MarsPollParking, HCountPollWaitsForTheNextHBlank) {
  Board b;
  b.start();
  auto& m = b.m;
  pollWords(m, 0x20004004, 6);
  ASSERT_EQ(m.waitReason[0], Reason::commPoll);
  EXPECT_EQ(m.parkedCommSlot[0], 0);
  m.notifyVdpHBlank(false);
  EXPECT_EQ(m.waitReason[0], Reason::none);
}

TEST(MarsPollParking, AlternatingPortsNeverPark) {
  Board b;
  b.start();
  auto& m = b.m;
  b.run(700);
  b.enterLoop(true, mars_test::kAlternate);
  m.masterCore.r[1] = 0x20004020;
  m.masterCore.r[2] = 0x20004028;
  b.run(3420 * 20);
  EXPECT_EQ(m.waitReason[0], Reason::none);
  // A core runs 3 cycles in 7 master clocks, so 68,400 clocks give 29,314 cycles; the 100 taken
  // off is slack. A park at any point would leave the total far short.
  EXPECT_GT(m.cyclesTotal[0], 3420u * 20 * 3 / 7 - 100);
}

TEST(MarsPollParking, VBlankReleasesEveryPollButOneOfTheVideoRegisters) {
  Board b;
  b.startOwningVideo();
  auto& m = b.m;
  pollWords(m, 0x20004022, 10, true);   // port 1
  pollWords(m, 0x20004102, 10, false);  // video register 1
  ASSERT_EQ(m.waitReason[0], Reason::commPoll);
  ASSERT_EQ(m.waitReason[1], Reason::commPoll);
  // Setting the flag beforehand means the notification finds no change in the status, which leaves
  // only the release of the other polls to be seen.
  m.vdp.vblank = 1;  // the status does not change
  m.notifyVdpVBlank();
  EXPECT_EQ(m.waitReason[0], Reason::none);
  EXPECT_EQ(m.waitReason[1], Reason::commPoll);
  // A status change does release it, as does an HBLK edge a status-byte poll.
  m.vdp.vblank = 0;
  m.clearSh2VdpPollWaits();
  EXPECT_EQ(m.waitReason[1], Reason::none);
  m.masterCore.pc = 0x06000100;
  for (int i = 0; i < 10; ++i) m.readSh2ByteInternal(0x2000410A, ThirtyTwoXHardware::kMaster, true, nullptr);
  // A poll of the status byte is recorded with bit 31 set, unlike the plain $26 of a port poll.
  ASSERT_EQ(m.pollDetect[0].pollAddress, 0x8000410Au);
  // Passing the opposite of the current flag makes this an edge whatever state the board is in.
  m.syncMarsVdpHBlankStatus(!m.vdp.hblank);
  EXPECT_EQ(m.waitReason[0], Reason::none);
}

TEST(MarsPollParking, CartridgeReadsParkWhileRvIsSet) {
  Board b;
  b.start();
  auto& m = b.m;
  b.run(700);
  b.write16(0xA15106, 0x0001);  // RV
  b.enterLoop(true, mars_test::kPollWord);
  m.masterCore.r[1] = 0x22000000;
  b.run(700);
  ASSERT_EQ(m.waitReason[0], Reason::cartridgeRom);
  EXPECT_TRUE(m.masterHost.stopBatch);
  // The value 3 keeps RV set, so the cartridge is still out of reach and the core must stay
  // parked.
  b.write16(0xA15106, 0x0003);  // other DREQ bits
  EXPECT_EQ(m.waitReason[0], Reason::cartridgeRom);
  b.write16(0xA15106, 0x0000);
  EXPECT_EQ(m.waitReason[0], Reason::none);
  EXPECT_FALSE(m.masterHost.stopBatch);
  // A cache hit never parks; DMA reads of the cartridge do.
  b.setCcr(false, 1);
  // This read fills the cache line while RV is still clear. The later read at $02000002 falls in
  // the same 16-byte line and hits, so it never needs the cartridge.
  m.slaveHost.readMemory16(0x02000000);
  b.write16(0xA15106, 0x0001);
  m.slaveHost.readMemory16(0x02000002);
  EXPECT_EQ(m.waitReason[1], Reason::none);
  // The same address is in the cache by now, but a DMA read parks the core all the same.
  m.readSh2DmaWord(0x02000000, ThirtyTwoXHardware::kSlave);
  EXPECT_EQ(m.waitReason[1], Reason::cartridgeRom);
}

TEST(MarsPollParking, SdramPollsWakeOnWritesFromOutside) {
  Board b;
  b.start();
  auto& m = b.m;
  pollWords(m, 0x26001000, 8, false);
  ASSERT_EQ(m.waitReason[1], Reason::commPoll);
  m.masterHost.writeMemory16(0x26001002, 1);  // another word
  EXPECT_EQ(m.waitReason[1], Reason::commPoll);
  // $06001000 and $26001000 are the same SDRAM word, so the release must compare locations without
  // the cache-through bit; the wake address is recorded in the cached form.
  m.masterHost.writeMemory16(0x06001000, 1);  // the polled word, through the cached area
  EXPECT_EQ(m.waitReason[1], Reason::none);
  EXPECT_EQ(m.wakeAddress[1], 0x06001000u);
  EXPECT_EQ(m.woken, 2);
  pollWords(m, 0x26001000, 8, false);
  ASSERT_EQ(m.waitReason[1], Reason::commPoll);
  m.writeSh2DmaWord(0x26001000, 2, ThirtyTwoXHardware::kMaster);
  EXPECT_EQ(m.waitReason[1], Reason::none);
}

TEST(MarsPollParking, AnAcceptableInterruptAndResetsRelease) {
  Board b;
  b.start();
  auto& m = b.m;
  pollWords(m, 0x20004020, 10);
  ASSERT_EQ(m.waitReason[0], Reason::commPoll);
  // $70 puts the interrupt mask at 7, just below CMD's level 8.
  m.masterCore.sr = 0x70;  // accepts CMD (level 8)
  b.write16(0xA15102, 0x0001);
  EXPECT_EQ(m.waitReason[0], Reason::commPoll);  // masked in $4000
  // The request is already up, so enabling it in the core's own mask register is what makes it
  // acceptable and ends the park.
  m.masterHost.writeMemory16(0x20004000, 0x0002);
  EXPECT_EQ(m.waitReason[0], Reason::none);
  pollWords(m, 0x20004020, 10);
  ASSERT_EQ(m.waitReason[0], Reason::commPoll);
  m.resetSh7604Core(ThirtyTwoXHardware::kMaster, false);
  EXPECT_EQ(m.waitReason[0], Reason::none);
  EXPECT_EQ(m.pollDetect[0].pollAddress, 0u);
}

// The cores forward 1,000 words from the 68000 through the ports; parking
// changes when they run, never what they store.
TEST(MarsPollParking, PingPongLeavesTheSameSequenceWithAndWithoutParks) {
  std::vector<uint8_t> stored[2];
  uint64_t finished[2] = {};
  for (int parks = 0; parks < 2; ++parks) {
    Board b("pingpong_master", "pingpong_slave");
    b.start();
    auto& m = b.m;
    uint32_t parkCount = 0;
    // Without parking, each park is cleared as soon as it is seen.
    const auto runStep = [&] {
      // Parks are looked for every 100 clocks. When they are kept, one long park is counted again
      // at each step, so parkCount is the number of times a core was found parked, not the number
      // of separate parks.
      b.run(100);
      for (bool master : {true, false}) {
        if (!b.parked(coreOf(master))) continue;
        ++parkCount;
        if (!parks) m.clearSh2PollWaitIfParked(coreOf(master));
      }
    };
    for (uint16_t i = 1; i <= 1000; ++i) {
      b.write16(0xA15120, i);
      // Port 3 returning the word shows it has gone through the cores. The limit of 2,000 steps,
      // or 200,000 clocks, turns a core that never wakes into a failure instead of a hang.
      for (int step = 0; step < 2000 && b.read16(0xA15126) != i; ++step) runStep();
      ASSERT_EQ(b.read16(0xA15126), i) << "parks " << parks;
      // The 68000 takes a line before its next word: time enough to park.
      for (int step = 0; step < 34; ++step) runStep();
    }
    EXPECT_GT(parkCount, 2000u) << parks;
    finished[parks] = b.clock;
    // Each of the two areas holds 1,000 big-endian words, 2,000 bytes, and they are joined so that
    // the second starts at index 2000.
    stored[parks].assign(m.sdram.begin() + 0x1000, m.sdram.begin() + 0x1000 + 2000);
    stored[parks].insert(stored[parks].end(), m.sdram.begin() + 0x3000, m.sdram.begin() + 0x3000 + 2000);
  }
  EXPECT_TRUE(stored[0] == stored[1]);
  for (uint32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(stored[1][2 * i] << 8 | stored[1][2 * i + 1], static_cast<int>(i + 1)) << i;
    ASSERT_EQ(stored[1][2000 + 2 * i] << 8 | stored[1][2001 + 2 * i], static_cast<int>(i + 1)) << i;
  }
  // The clocks are unsigned, so the smaller is taken from the larger to keep the difference from
  // wrapping.
  const uint64_t apart = finished[0] > finished[1] ? finished[0] - finished[1] : finished[1] - finished[0];
  // Parking may shift the finish a little; the limit is 262 lines of 3,420 clocks over the whole
  // run.
  EXPECT_LE(apart, 896040u) << finished[0] << " vs " << finished[1];
}

// --- Log lines (their own test processes set GENESIS_LOG_MARS) ---

TEST(MarsBoardLog, PollParksAreReported) {
  if (!std::getenv("GENESIS_LOG_MARS")) GTEST_SKIP() << "runs as mars_board_log";
  Board b;
  b.start();
  auto& m = b.m;
  testing::internal::CaptureStderr();
  pollWords(m, 0x20004026, 10);
  b.write16(0xA15126, 1);
  b.write16(0xA15106, 0x0001);
  m.slaveCore.pc = 0x06000200;
  // With RV set a single cartridge read parks the slave, with no count to reach first.
  m.readSh2WordInternal(0x22000000, ThirtyTwoXHardware::kSlave, true, nullptr);
  m.readSh2WordInternal(0x22000000, ThirtyTwoXHardware::kSlave, true,
                        nullptr);  // already parked: no second line
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find("[MARS] poll-park enter core=master pc=06000100 reason=commPoll comm=3 pollAddr=000026\n"),
      std::string::npos)
      << err;
  EXPECT_NE(err.find("[MARS] poll-park exit core=master pc=06000100 cause=clear\n"), std::string::npos)
      << err;
  const std::string cart =
      "[MARS] poll-park enter core=slave pc=06000200 reason=cartridgeRom comm=0 pollAddr=000000\n";
  EXPECT_NE(err.find(cart), std::string::npos) << err;
  // The first and last match being at the same place proves the line was written only once.
  EXPECT_EQ(err.find(cart), err.rfind(cart)) << err;
}

TEST(MarsBoardLog, MasterBootPcCrossingsAreReportedOnce) {
  if (!std::getenv("GENESIS_LOG_MARS")) GTEST_SKIP() << "runs as mars_board_log";
  // A second variable adds the four registers to each line, so the expected text depends on how
  // the process was started.
  const bool registers = std::getenv("GENESIS_LOG_MARS_BOOT") != nullptr;
  Board b;
  b.m.masterCore.r[0] = 0x10, b.m.masterCore.r[5] = 0x50, b.m.masterCore.r[7] = 0x70,
  b.m.masterCore.r[8] = 0x80;
  testing::internal::CaptureStderr();
  // Seven calls give five lines: the repeated $278 and the unlisted $27A add nothing, while the
  // last $278 is reported again because other reported addresses came in between.
  for (uint32_t pc : {0x278u, 0x278u, 0x27Au, 0x284u, 0x2ACu, 0x2DCu, 0x278u})
    b.m.logMasterBootPcCrossing(pc);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string tail = registers ? " r0=00000010 r5=00000050 r7=00000070 r8=00000080\n" : "\n";
  const std::string expected =
      "[MARS] master boot pc delayLoop=00000278" + tail + "[MARS] master boot pc delayInner=00000284" + tail +
      "[MARS] master boot pc mOkStore=000002AC" + tail + "[MARS] master boot pc cdPoll=000002DC" + tail +
      "[MARS] master boot pc delayLoop=00000278" + tail;
  EXPECT_EQ(err, expected);
}

}  // namespace
