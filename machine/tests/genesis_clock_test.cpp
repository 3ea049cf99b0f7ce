// Sound-side clocking: Z80 cycles from master clocks, the bus request, the
// YM sample clock, and the Z80 run-ahead with its rollback.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>

#include "machine/genesis.h"

namespace {

// ld hl,0x1000 / loop: inc (hl) / jr loop  -- one RAM write every 23 T-states.
constexpr uint8_t kCounterLoop[] = {0x21, 0x00, 0x10, 0x34, 0x18, 0xFD};

// The loop is copied in after the power-on reset and starts at address 0. Its jump of -3 from
// address 6 lands on the inc at address 3, so HL is loaded only once. The reset prints a line,
// which is captured to keep the test output clear.
std::unique_ptr<Genesis> consoleWithZ80Loop(bool runahead) {
  auto g = std::make_unique<Genesis>();
  testing::internal::CaptureStdout();
  g->reset(ConsoleResetKind::PowerOn);
  testing::internal::GetCapturedStdout();
  g->z80RunaheadEnabled = runahead;
  std::copy(std::begin(kCounterLoop), std::end(kCounterLoop), g->bus.z80Ram);
  g->bus.z80ResetHeld = false;
  return g;
}

TEST(SoundClock, MasterClocksBecomeZ80CyclesWithTheRemainderCarried) {
  auto g = consoleWithZ80Loop(false);
  g->bus.z80ResetHeld = true;  // held: cycles are counted, not executed
  // 3420 / 15 = 228 cycles with nothing left over.
  g->advanceElapsedMaster(3420);
  EXPECT_EQ(g->counters.z80Halt, 228u);
  EXPECT_EQ(g->z80MasterRemainder, 0);
  // With 14 already carried, one more master clock makes 15, a whole cycle, and leaves 0.
  g->z80MasterRemainder = 14;
  g->advanceElapsedMaster(1);
  EXPECT_EQ(g->counters.z80Halt, 229u);
  EXPECT_EQ(g->z80MasterRemainder, 0);
  EXPECT_EQ(g->bus.z80CycleCounter, 229u);
}

TEST(SoundClock, BusRequestHaltsTheZ80AndIsGrantedAfterTwoCycles) {
  auto g = consoleWithZ80Loop(false);
  g->bus.z80BusRequested = true;
  // The grant delay is measured from this cycle stamp, so it has to be set along with the request.
  g->bus.requestZ80Cycle = g->bus.z80CycleCounter;
  g->advanceElapsedMaster(30);  // two Z80 cycles: not yet granted
  EXPECT_FALSE(g->bus.z80BusGranted);
  g->advanceElapsedMaster(15);  // the third
  EXPECT_TRUE(g->bus.z80BusGranted);
  // The Z80 stops at the request, not at the grant: all three cycles count as halted and the loop
  // never touches its RAM.
  EXPECT_EQ(g->counters.z80Exec, 0u);
  EXPECT_EQ(g->counters.z80Halt, 3u);
  EXPECT_EQ(g->bus.z80Ram[0x1000], 0);
}

TEST(SoundClock, YmProducesOneSamplePer1008MasterClocks) {
  auto g = consoleWithZ80Loop(false);
  g->ymDeferredMclk = 41;
  g->flushDeferredYM();
  EXPECT_EQ(g->ymRing.count, 0);
  EXPECT_EQ(g->ymSlotPhase, 41);
  // Clears the 41 carried over from the first flush; otherwise 1008 more would leave a phase of 41
  // instead of 0.
  g->ymSlotPhase = 0;
  g->ymDeferredMclk = 1008;
  g->flushDeferredYM();
  EXPECT_EQ(g->ymRing.count, 1);
  EXPECT_EQ(g->ymSlotPhase, 0);
}

TEST(SoundClock, RunAheadRollsBackToExactlyWhereAPlainRunWouldBe) {
  auto fast = consoleWithZ80Loop(true);
  auto plain = consoleWithZ80Loop(false);
  // Positions within a single line, so they must rise. 700 is 46 Z80 cycles and 10 master clocks,
  // 1500 exactly 100 cycles, so both uneven and even ends are covered.
  for (int target : {700, 1500, 2900}) {
    SCOPED_TRACE(target);
    fast->advanceAudioToLineMclk(target, true);
    plain->advanceAudioToLineMclk(target, true);
    ASSERT_TRUE(fast->runaheadLive);
    EXPECT_GT(fast->z80SpeculativeMclk, target);
    EXPECT_GT(fast->z80UndoLog.count, 0);
    // Increments come 23 * 15 = 345 master clocks apart, so the bytes differ only if the run-ahead
    // got past at least one more.
    EXPECT_NE(fast->bus.z80Ram[0x1000], plain->bus.z80Ram[0x1000]);  // ran further
    fast->settleZ80ToAudioTime();
    EXPECT_FALSE(fast->runaheadLive);
    EXPECT_EQ(fast->z80SpeculativeMclk, target);
    EXPECT_EQ(fast->bus.z80Ram[0x1000], plain->bus.z80Ram[0x1000]);
    EXPECT_TRUE(fast->z80.registers() == plain->z80.registers());
    // Remainder and debt carry into the next advance, so a mismatch here would shift later rounds
    // even with equal registers.
    EXPECT_EQ(fast->z80MasterRemainder, plain->z80MasterRemainder);
    EXPECT_EQ(fast->z80Debt, plain->z80Debt);
  }
  EXPECT_EQ(fast->settleCount, 3u);
}

TEST(SoundClock, RunAheadConsumedByALaterAdvanceMatchesAPlainRun) {
  auto fast = consoleWithZ80Loop(true);
  auto plain = consoleWithZ80Loop(false);
  fast->advanceAudioToLineMclk(1000, true);
  ASSERT_TRUE(fast->runaheadLive);
  // Nothing settles before the comparison, so the Z80 must stand exactly at the line end by
  // itself.
  fast->advanceAudioToLineMclk(3420, true);  // the line end consumes the run-ahead
  plain->advanceAudioToLineMclk(3420, true);
  EXPECT_EQ(fast->bus.z80Ram[0x1000], plain->bus.z80Ram[0x1000]);
  EXPECT_TRUE(fast->z80.registers() == plain->z80.registers());
}

TEST(SoundClock, NoRunAheadWhileVintIsDueOrAnObserverWatches) {
  auto g = consoleWithZ80Loop(true);
  g->vintDue = true;
  g->advanceAudioToLineMclk(500, true);
  EXPECT_FALSE(g->runaheadLive);
  g->vintDue = false;
  // The observer does nothing; being installed is enough to prevent the run-ahead.
  g->bus.setZ80MemoryAccessObserver([](uint16_t, uint32_t, bool) { return false; });
  g->advanceAudioToLineMclk(1000, true);
  EXPECT_FALSE(g->runaheadLive);
  g->bus.clearAllMemoryAccessObservers();
  // With the V-int and observer gone, only the false argument holds the run-ahead back; the last
  // advance shows it starts once nothing does.
  g->advanceAudioToLineMclk(1500, false);
  EXPECT_FALSE(g->runaheadLive);
  g->advanceAudioToLineMclk(2000, true);
  EXPECT_TRUE(g->runaheadLive);
}

TEST(SoundClock, ResetWithAnUnsettledRunAheadIsRefused) {
  auto g = consoleWithZ80Loop(true);
  g->advanceAudioToLineMclk(500, true);
  ASSERT_TRUE(g->runaheadLive);
  EXPECT_THROW(g->reset(ConsoleResetKind::Soft), std::logic_error);
  g->settleZ80ToAudioTime();
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(g->reset(ConsoleResetKind::Soft));
  testing::internal::GetCapturedStdout();
}

}  // namespace
