// The 32X scheduler, its credit slices, the deferred video writes and the PWM
// stepping, on a bare board with tiny hand-made boot ROMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "addons/mars/mars_board.h"
#include "addons/mars/tests/mars_sh2_fixture.h"

namespace {
// A namespace of its own: its helpers share names with other files built in the same batch.
namespace scheduler_test {

using mars_test::BootRom;

using mars_test::coreOf;

using mars_test::kBraSelf;
using mars_test::kNop;
using mars_test::romWith;

struct Board {
  std::unique_ptr<ThirtyTwoXHardware> b = std::make_unique<ThirtyTwoXHardware>(std::vector<uint8_t>(512));
  ThirtyTwoXHardware& m = *b;

  Board(const BootRom& master, const BootRom& slave, bool start = true) {
    m.applyBootRoms(master, slave);
    if (start) {
      write16(0xA15100, 0x0001);
      write16(0xA15100, 0x0003);
    }
  }
  void write16(uint32_t a, uint16_t v) {
    HardwareAccessContext c;
    c.masterClock = m.frontierClock;
    EXPECT_TRUE(m.write16(a, v, c));
  }
  // Cycles granted to a core that only pays debt: the debt it lost.
  void owe(uint64_t cycles) { m.busDebt = {cycles, cycles}; }
  bool parkedMaster() const { return m.waitReason[0] != ThirtyTwoXHardware::Sh2WaitReason::none; }
};

const BootRom kIdle = romWith({kBraSelf, kNop});

// --- Segments and grants ---

TEST(MarsScheduler, SevenOneClockAdvancesGiveThreeCycles) {
  Board t(kIdle, kIdle);
  t.owe(100);
  const uint64_t cycles[7] = {0, 0, 1, 0, 1, 0, 1};
  const uint64_t remainders[7] = {3, 6, 2, 5, 1, 4, 0};
  for (int i = 0; i < 7; ++i) {
    const uint64_t debt = t.m.busDebt[0];
    t.m.advanceToMasterClock(i + 1);
    EXPECT_EQ(debt - t.m.busDebt[0], cycles[i]) << i;
    EXPECT_EQ(t.m.cycleRemainder, remainders[i]) << i;
    EXPECT_EQ(t.m.busDebt[1], t.m.busDebt[0]);
  }
  // A target at or before the frontier changes nothing.
  for (uint64_t target : {uint64_t{7}, uint64_t{3}}) {
    t.m.advanceToMasterClock(target);
    EXPECT_EQ(t.m.frontierClock, 7u);
    EXPECT_EQ(t.m.advancedClocks, 7u);
    EXPECT_EQ(t.m.busDebt[0], 97u);
  }
}

TEST(MarsScheduler, HeldBoardAdvancesItsClocksButGrantsNothing) {
  for (uint16_t control : {uint16_t{0x0000}, uint16_t{0x0001}, uint16_t{0x0002}}) {
    Board t(kIdle, kIdle, false);
    t.write16(0xA15100, control);  // neither, ADEN alone, RES alone
    t.m.pwm.writeRegister(1, 100);
    t.m.pwm.writeRegister(0, 0x0005);
    t.m.advanceToMasterClock(10000);
    EXPECT_EQ(t.m.frontierClock, 10000u);
    EXPECT_EQ(t.m.vdp.clock, 10000u);
    EXPECT_EQ(t.m.pwmClock, 10000u);
    EXPECT_EQ(t.m.pwm.nowClock, 10000u);
    EXPECT_EQ(t.m.pwm.interruptTickCount, 0u);  // no tick while held
    EXPECT_EQ(t.m.credit[0] + t.m.credit[1] + t.m.cyclesTotal[0] + t.m.cyclesTotal[1], 0u);
  }
}

TEST(MarsScheduler, ResetDebtWithholdsTheFirstTwelveCycles) {
  Board t(kIdle, kIdle);
  ASSERT_EQ(t.m.busDebt[0], 12u);
  t.m.advanceToMasterClock(28);  // 12 cycles
  for (int k : {0, 1}) {
    EXPECT_EQ(t.m.busDebt[k], 0u);
    EXPECT_EQ(t.m.credit[k] + t.m.cyclesTotal[k], 0u);
  }
  t.m.advanceToMasterClock(35);  // 3 more: BRA (2) and part of the next
  for (int k : {0, 1}) EXPECT_EQ(t.m.cyclesTotal[k] + t.m.credit[k] - t.m.busDebt[k], 3u);
}

// Both cores in an ALU loop with Fast 32X off and the PWM stopped: each
// step is at most one batch long, so every granted cycle is run and the
// credit never piles up (a step of a whole line would leave ~1,200).
TEST(MarsScheduler, StepsAreCappedSoTheCoresKeepUpWithTheClock) {
  const BootRom loop = romWith({0x7001, 0xAFFD, kNop});  // add #1,r0; bra back; nop
  Board t(loop, loop);
  t.owe(0);
  const uint64_t longest = kMarsBatchCap + zudarodi::Sh2Core::opcodeBudgetTables().largestCost;
  uint64_t clock = 0;
  for (int line = 0; line < 262; ++line) {
    clock += 3420;
    t.m.advanceToMasterClock(clock);
    for (int k : {0, 1}) {
      ASSERT_LE(t.m.credit[k], longest) << line;
      // Run, plus credit left, less overshoot owed: exactly 3 per 7 clocks.
      ASSERT_EQ(t.m.cyclesTotal[k] + t.m.credit[k] - t.m.busDebt[k], clock * 3 / 7) << line;
    }
  }
  EXPECT_GT(t.m.masterCore.r[0], 10000u);
}

TEST(MarsScheduler, StepLengthFollowsFast32xAndThePwm) {
  struct Case {
    bool fast;
    uint16_t pwmControl;
    uint64_t steps;
  };
  // 640 x 7 master clocks: 1,920 cycles.
  // With cycle 0 the PWM's first tick lies 4,095 cycles away. The loop's
  // own steps, without the steps to the next event that take the debt-only
  // ones at once. With the PWM quiet, Fast 32X steps are as long as off it
  // (at 64 cycles the mode ran slower than exact); with the PWM on, 64.
  for (const Case c :
       {Case{true, 0, 9}, Case{false, 0, 9}, Case{false, 0x0005, 1920}, Case{true, 0x0005, 30}}) {
    Board t(kIdle, kIdle);
    t.m.stepsToEvents = false;
    t.m.fast32x = c.fast;
    t.m.pwm.writeRegister(0, c.pwmControl);
    t.m.advanceToMasterClock(640 * 7);
    EXPECT_EQ(t.m.schedulerSteps, c.steps) << c.fast << " " << c.pwmControl;
  }
}

TEST(MarsScheduler, CompletionClockOutsideASegment) {
  Board t(kIdle, kIdle, false);
  t.m.advanceToMasterClock(1000);
  const uint64_t want[4] = {1000, 1003, 1005, 1007};
  for (uint64_t extra = 0; extra < 4; ++extra)
    EXPECT_EQ(t.m.currentSh2CompletionMasterClock(coreOf(extra & 1), extra), want[extra]);
}

// A hand trace. Both cores run from their cache data arrays (no wait
// cycles): the master loops on ADD (1 cycle) and BRA back with a NOP (2),
// the slave on BRA to itself with a NOP (2). Both owe the 12 cycles of the
// RES rise. Per call (clocks x 3 + remainder = sum; sum / 7 cycles):
// - to 70: 210 / 7 = 30 cycles, 12 pay the debt, 18 run: the master 6
//   loops (r0 = 6), the slave 9;
// - to 80: 30 + 0 = 30: 4 cycles (remainder 2): ADD, BRA, ADD for the
//   master (r0 = 8), two loops for the slave;
// - to 81: 2 + 3 = 5: no cycle (remainder 5);
// - to 83: 5 + 6 = 11: 1 cycle (remainder 4), which fits neither BRA: both
//   keep it as credit;
// - to 90: 4 + 21 = 25: 3 cycles (remainder 4), credit 4: BRA and ADD
//   leave the master 1 (the next BRA does not fit), the slave runs 2 loops.
TEST(MarsScheduler, HandTraceOfTwoCores) {
  Board t(kIdle, kIdle);
  const uint16_t master[] = {0x7001, 0xAFFD, kNop}, slave[] = {kBraSelf, kNop};
  for (int i = 0; i < 3; ++i) {
    t.m.onChip[0].cacheData[2 * i] = static_cast<uint8_t>(master[i] >> 8);
    t.m.onChip[0].cacheData[2 * i + 1] = static_cast<uint8_t>(master[i]);
  }
  for (int i = 0; i < 2; ++i) {
    t.m.onChip[1].cacheData[2 * i] = static_cast<uint8_t>(slave[i] >> 8);
    t.m.onChip[1].cacheData[2 * i + 1] = static_cast<uint8_t>(slave[i]);
  }
  for (bool m : {true, false}) {
    t.m.core(coreOf(m)).pc = 0xC0000000;
    t.m.host(coreOf(m)).fetchMemoAddress = 0xFFFFFFFF;
  }
  struct Row {
    uint64_t target, remainder;
    uint64_t credit[2], total[2];
    uint32_t r0;
  };
  const Row rows[] = {{70, 0, {0, 0}, {18, 18}, 6},
                      {80, 2, {0, 0}, {22, 22}, 8},
                      {81, 5, {0, 0}, {22, 22}, 8},
                      {83, 4, {1, 1}, {22, 22}, 8},
                      {90, 4, {1, 0}, {25, 26}, 9}};
  for (const Row& r : rows) {
    t.m.advanceToMasterClock(r.target);
    SCOPED_TRACE(r.target);
    EXPECT_EQ(t.m.frontierClock, r.target);
    EXPECT_EQ(t.m.cycleRemainder, r.remainder);
    for (int k : {0, 1}) {
      EXPECT_EQ(t.m.credit[k], r.credit[k]) << k;
      EXPECT_EQ(t.m.busDebt[k], 0u) << k;
      EXPECT_EQ(t.m.cyclesTotal[k], r.total[k]) << k;
    }
    EXPECT_EQ(t.m.masterCore.r[0], r.r0);
  }
}

// --- Credit slices ---

// A credit that covers the first instruction but not the second: the second
// still runs whole and its overrun is owed (3 + 8 cycles on credit 5 leave
// a debt of 6 when no access waits).
TEST(MarsSlices, SingleStepOverrunBecomesDebt) {
  // bt +0 (taken), a skipped nop, trapa #16.
  const BootRom rom = romWith({0x8900, kNop, 0xC310});
  Board probe(rom, kIdle);
  probe.m.masterCore.sr |= 1;
  const uint64_t first = probe.m.masterCore.step().cycles, second = probe.m.masterCore.step().cycles;
  ASSERT_GE(second, 8u);

  Board t(rom, kIdle);
  t.owe(0);
  t.m.masterCore.sr |= 1;
  t.m.credit[0] = first + 2;
  t.m.runSh2CreditSlice(0, 0, true);
  EXPECT_EQ(t.m.credit[0], 0u);
  EXPECT_EQ(t.m.busDebt[0], second - 2);
  EXPECT_EQ(t.m.cyclesTotal[0], first + second);
}

// The batch form stops rather than overshoot: a step that does not fit the
// credit leaves it for the next grant instead of spinning for ever.
TEST(MarsSlices, ABatchThatCannotStartReturnsWithItsCredit) {
  {
    Board t(romWith({0x89FE}), kIdle);  // bt to itself, taken: 3 cycles
    t.owe(0);
    t.m.masterCore.sr |= 1;
    t.m.credit[0] = 2;
    t.m.runSh2CreditSlice(0, 0, false);
    EXPECT_EQ(t.m.credit[0], 2u);
    EXPECT_EQ(t.m.masterCore.pc, 0x100u);
  }
  {
    Board t(kIdle, kIdle);
    t.owe(0);
    t.m.masterCore.sr &= ~0xF0u;
    t.m.masterCore.requestInterrupt(12, 70);  // accepted only with 13 cycles
    t.m.credit[0] = 12;
    t.m.runSh2CreditSlice(0, 0, false);
    EXPECT_EQ(t.m.credit[0], 12u);
    EXPECT_EQ(t.m.masterCore.pc, 0x100u);
  }
}

TEST(MarsSlices, PwmControlWriteStopsTheMasterAndTheSlaveCatchesUpOneInstructionAtATime) {
  Board t(romWith({0x2101, kBraSelf, kNop}), romWith({kNop, kNop, kNop, kNop, kNop, kNop}));  // mov.w r0,@r1
  t.owe(0);
  t.m.masterCore.r[0] = 0x0005;
  t.m.masterCore.r[1] = 0x20004030;
  t.m.credit = {60, 60};
  const uint8_t r = t.m.runSh2CreditSlice(0, 0, true);
  EXPECT_TRUE(r & 4);
  EXPECT_EQ(t.m.timedPwmWriteCount, 1u);
  EXPECT_EQ(t.m.pwm.control, 0u);        // queued, not applied
  EXPECT_EQ(t.m.masterCore.pc, 0x102u);  // stopped after the write
  ASSERT_GT(t.m.credit[0], 0u);
  // Caught up to the master one instruction at a time, no further.
  EXPECT_LE(t.m.credit[1], t.m.credit[0]);
  EXPECT_GT(t.m.credit[1] + t.m.slaveCore.lastStep.cycles, t.m.credit[0]);
  t.m.stepPwmTo(t.m.timedPwmWrites[0].clock);
  EXPECT_EQ(t.m.pwm.control, 5u);
  EXPECT_EQ(t.m.timedPwmWriteCount, 0u);
  EXPECT_FALSE(t.m.timedPwmWritePending[0]);
}

// Under Fast 32X queued FIFO pushes do not stop a core until 64 wait; a
// push without Fast 32X stops it at once.
TEST(MarsSlices, Fast32xExcusesUpToSixtyThreeQueuedPushes) {
  for (const bool fast : {false, true}) {
    // mov.w r0,@(8,r1) (mono FIFO); bra back; nop.
    Board t(kIdle, romWith({0x8114, 0xAFFD, kNop}));
    t.owe(0);
    t.m.fast32x = fast;
    t.m.slaveCore.r[1] = 0x20004030;
    t.m.credit[1] = 20000;
    uint8_t r = 0;
    // A slice runs at most 227 cycles of a core.
    for (int i = 0; i < 100 && !(r & 4); ++i) r = t.m.runSh2CreditSlice(0, 0, false);
    EXPECT_TRUE(r & 4) << fast;
    EXPECT_EQ(t.m.timedPwmWriteCount, fast ? 64u : 1u);
    EXPECT_TRUE(t.m.timedPwmWritePending[1]);
    EXPECT_GT(t.m.credit[1], 0u);  // stopped before its credit ran out
  }
}

// --- What the on-chip units do to the slices ---

// A slave whose next register write starts its DMA controller runs before
// the master: it stops at that write and the master is caught up only to
// it. Without the armed controller the master runs its whole grant first.
TEST(MarsSlices, ACoreThatCanStartItsDmaRunsFirst) {
  // mov #$8E,r1 (CHCR0 low); mov.w @(lit),r0; nop; mov.w r0,@r1; bra self; nop;
  // lit: $5601 (increment both, words, auto request, DE)
  const BootRom starter = romWith({0xE18E, 0x9003, kNop, 0x2101, kBraSelf, kNop, 0x5601});
  for (const bool armed : {true, false}) {
    SCOPED_TRACE(armed ? "slave's controller armed" : "slave's controller idle");
    Board t(kIdle, starter);
    t.owe(0);
    if (armed) {
      t.m.onChip[ThirtyTwoXHardware::kSlave].writeDmacWord(0xFFFFFF82, 0x1000);  // SAR0 $06001000
      t.m.onChip[ThirtyTwoXHardware::kSlave].writeDmacWord(0xFFFFFF80, 0x0600);
      t.m.onChip[ThirtyTwoXHardware::kSlave].writeDmacWord(0xFFFFFF86, 0x2000);  // DAR0 $06002000
      t.m.onChip[ThirtyTwoXHardware::kSlave].writeDmacWord(0xFFFFFF84, 0x0600);
      t.m.onChip[ThirtyTwoXHardware::kSlave].writeDmacWord(0xFFFFFF8A, 4);       // TCR0
      t.m.onChip[ThirtyTwoXHardware::kSlave].writeDmacWord(0xFFFFFF8E, 0x5600);  // CHCR0 without DE
      t.m.onChip[ThirtyTwoXHardware::kSlave].writeDmacWord(0xFFFFFFB2, 1);       // DME
      ASSERT_TRUE(t.m.onChip[ThirtyTwoXHardware::kSlave].dmacActivationArmed());
    }
    t.m.credit = {100, 100};
    const uint8_t r = t.m.runSh2CreditSlice(100, 100, false);
    if (armed) {
      EXPECT_EQ(r & 2, 2);  // the slave stopped at its CHCR write
      EXPECT_GT(t.m.credit[1], 80u);
      EXPECT_LE(t.m.credit[0], t.m.credit[1]);
      EXPECT_GT(t.m.credit[0] + 8, t.m.credit[1]);  // caught up, not run on
    } else {
      EXPECT_EQ(t.m.credit[0], 0u);
    }
  }
}

// A core sending a serial byte or under a watchdog reset stands still until
// its countdown ends; a transmission on the external clock never ends and
// stalls nothing. The loop adds 1 to r2 every 4 cycles.
TEST(MarsSlices, SerialAndWatchdogCountdownsStallTheCore) {
  const BootRom counter = romWith({0x7201, 0xAFFD, kNop});  // add #1,r2; bra back; nop
  struct Case {
    const char* name;
    uint64_t sci;
    uint64_t wdtReset;
    bool stalls;
  };
  for (const Case& c : {Case{"serial byte", 1000, 0, true}, Case{"watchdog reset", 0, 1000, true},
                        Case{"external clock", ~uint64_t{0}, 0, false}}) {
    SCOPED_TRACE(c.name);
    Board t(counter, kIdle);
    t.owe(0);
    Sh7604Units& u = t.m.onChip[0];
    u.sci.scr = c.sci != 0 ? 0x20 : 0;
    u.sci.sciTransmitting = c.sci != 0;
    u.sci.sciTransmitCountdown = c.sci;
    u.wdt.wdtResetCountdown = c.wdtReset;
    t.m.onChip[0].invalidateTimerDeadline();
    t.m.advanceToMasterClock(2310);  // 990 cycles
    if (c.stalls) {
      EXPECT_EQ(t.m.masterCore.r[2], 0u);
      EXPECT_EQ(t.m.cyclesTotal[0], 0u);
    } else {
      EXPECT_GT(t.m.masterCore.r[2], 60u);  // about 13 cycles a pass from the boot ROM
    }
    const uint32_t early = t.m.masterCore.r[2];
    t.m.advanceToMasterClock(4667);  // 2,000 cycles in all
    if (c.stalls) {
      EXPECT_GT(t.m.masterCore.r[2], 60u);  // the last 1,000 cycles ran
      EXPECT_LT(t.m.masterCore.r[2], 90u);
    } else {
      EXPECT_GT(t.m.masterCore.r[2], 2 * early - 2);
    }
    EXPECT_FALSE(u.sci.sciTransmitting && c.sci == 1000);
    const auto& m = t.m;
    EXPECT_EQ(m.cyclesTotal[1] + m.credit[1] - m.busDebt[1], 2000u);  // the slave never waited
  }
}

// A core parked on a poll is released by its timer's interrupt inside the
// grant and runs what is left of it; one that parks with credit left spends
// it on its timers.
TEST(MarsSlices, AParkedCoreReleasedByItsTimerRunsTheRestOfTheGrant) {
  BootRom rom = romWith({kBraSelf, kNop}, 0x280);
  rom[0x102] = 0x02, rom[0x103] = 0x80;  // vector $40 (FRT compare A): $280
  Board t(rom, kIdle);
  t.owe(0);
  t.m.masterCore.sr = 0;
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeWord(0xFFFFFE60, 0x0500, false);  // FRT level 5
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeWord(0xFFFFFE66, 0x0040, false);  // compare vector $40
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeFrtByte(0xFFFFFE10, 0x08);        // OCIAE
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeFrtByte(0xFFFFFE14, 0x00);        // OCRA = 6: 48 cycles
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeFrtByte(0xFFFFFE15, 0x06);
  t.m.waitReason[0] = ThirtyTwoXHardware::Sh2WaitReason::commPoll;
  t.m.refreshSh2ExternalExecutionBlocked(ThirtyTwoXHardware::kMaster);
  ASSERT_EQ(t.m.onChip[ThirtyTwoXHardware::kMaster].timerDeadline(),
            36u);  // 48 less the 12 the reset counted
  t.m.runSh2CreditSlice(200, 0, false);
  EXPECT_FALSE(t.parkedMaster());
  EXPECT_EQ(t.m.onChip[0].frt.ftcsr & 0x08, 0x08);
  // 164 cycles run: the interrupt entry, then the loop at $280.
  EXPECT_EQ(t.m.cyclesTotal[0] + t.m.credit[0] - t.m.busDebt[0], 164u);
  EXPECT_EQ(t.m.masterCore.pc & ~3u, 0x280u);
  EXPECT_LE(t.m.credit[0], 3u);

  // Parked again with 100 cycles of credit: they pass on the timer.
  Board p(kIdle, kIdle);
  p.owe(0);
  p.m.credit[0] = 100;
  p.m.waitReason[0] = ThirtyTwoXHardware::Sh2WaitReason::commPoll;
  p.m.spendParkedCredit(ThirtyTwoXHardware::kMaster);
  EXPECT_EQ(p.m.credit[0], 0u);
  p.m.onChip[ThirtyTwoXHardware::kMaster].flushDeferredFrtCycles();
  EXPECT_EQ(p.m.onChip[0].frt.frc * 8 + p.m.onChip[0].frt.frtPrescaler, 12u + 100u);  // after the reset's 12
}

// The bus cycles a DMA unit takes from its core pass on that core's timers:
// the free-running timer (8 cycles a count) keeps the time of everything
// granted to the master plus what it owes, less what it has not yet run.
TEST(MarsScheduler, DmaCyclesPassOnTheTimersOfTheirCore) {
  Board t(kIdle, kIdle);
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF82, 0x0000);  // SAR0 $06000000
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF80, 0x0600);
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF86, 0x0000);  // DAR0 $06010000
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF84, 0x0601);
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF8A, 0x8000);  // TCR0: 32,768 words
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFFB2, 1);       // DME
  t.m.onChip[ThirtyTwoXHardware::kMaster].writeDmacWord(0xFFFFFF8E, 0x5601);  // auto request, words
  t.m.advanceToMasterClock(70000);                                            // 30,000 cycles
  const Sh7604FrtState& f = t.m.onChip[0].frt;
  t.m.onChip[ThirtyTwoXHardware::kMaster].flushDeferredFrtCycles();
  const uint64_t timer = uint64_t{f.frc} * 8 + f.frtPrescaler;
  EXPECT_GT(t.m.onChip[0].dmac.sar[0], 0x06000800u);  // over 1,024 units of 14 cycles moved
  // The reset's 12 cycles and the DMA's went on the timer as they were
  // owed; the grants paid them off and ran the rest.
  EXPECT_EQ(timer, 30000 + t.m.busDebt[0] - t.m.credit[0]);
}

// A DMA unit's SDRAM write goes behind the caches: a budget stop priced from
// words in SDRAM (uncached or through its cached mirror) may be stale after
// it, a remembered boot-ROM idle loop or budget stop is not.
TEST(MarsScheduler, DmaSdramWritesForgetOnlyWhatWasReadFromSdram) {
  struct Case {
    const char* what;
    uint32_t budgetStopPc;
    bool forgotten;
  };
  const Case cases[] = {
      {"a budget stop in uncached SDRAM", 0x26000100, true},
      {"a budget stop in cached SDRAM", 0x06000100, true},
      {"a budget stop in the boot ROM", 0x00000100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board t(kIdle, kIdle);
    t.m.advanceToMasterClock(7000);  // both cores in their boot-ROM idle loops
    ASSERT_TRUE(t.m.slaveCore.idleLoopReusable);
    zudarodi::Sh2Core& m = t.m.masterCore;
    m.budgetStopPc = c.budgetStopPc;
    m.budgetStopValid = true;
    t.m.writeSh2DmaWord(0x06020000, 0x1234, ThirtyTwoXHardware::kMaster);
    EXPECT_EQ(m.budgetStopValid, !c.forgotten);
    EXPECT_TRUE(t.m.slaveCore.idleLoopReusable);
  }
}

// --- Deferred video writes ---

TEST(MarsDeferredVdp, WritesInABatchWaitInTheQueueInOrder) {
  // mov.l r0,@r1 (registers 0 and 1); mov.w r0,@(4,r1) (register 2).
  Board t(romWith({0x2102, 0x8112, kBraSelf, kNop}), kIdle);
  t.owe(0);
  t.m.vdpOwnedBySh2 = true;
  t.m.masterCore.r[0] = 0x00010002;
  t.m.masterCore.r[1] = 0x20004100;
  // Inside a segment whose step granted 20 cycles.
  t.m.segment.active = true;
  t.m.segment.endClock = t.m.frontierClock = 1000;
  t.m.segment.sliceTarget = 20;
  t.m.credit[0] = 20;
  t.m.runSh2CreditSlice(0, 0, false);
  t.m.segment.active = false;
  const auto& q = t.m.pendingMarsVdpWrites;
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].target, 0u);
  EXPECT_EQ(q[0].value, 0x0001u);
  EXPECT_EQ(q[1].target, 1u);
  EXPECT_EQ(q[1].value, 0x0002u);
  // 7 and 14 cycles into the instruction: ceil(49 / 3) and ceil(98 / 3).
  EXPECT_EQ(q[0].clock, 17u);
  EXPECT_EQ(q[1].clock, 33u);
  EXPECT_LT(q[1].clock, q[2].clock);  // the next instruction ran in a new batch
  EXPECT_EQ(t.m.vdp.bitmapMode, 0);
  // Flushing before the first record's clock changes nothing.
  const uint64_t vdpClock = t.m.vdp.clock;
  t.m.flushPendingMarsVdpWritesThrough(q[0].clock - 1);
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(t.m.vdp.clock, vdpClock);
  t.m.flushPendingMarsVdpWritesThrough(q[1].clock);
  EXPECT_EQ(q.size(), 1u);
  EXPECT_EQ(t.m.vdp.clock, 33u);  // not past the last record applied
  EXPECT_EQ(t.m.vdp.bitmapMode, 1);
}

TEST(MarsDeferredVdp, EqualClocksApplyInQueueOrderAndASwapDropsTheMemos) {
  Board t(kIdle, kIdle);
  using W = ThirtyTwoXHardware::TimedMarsVdpWrite;
  t.m.pendingMarsVdpWrites = {W{0x02, 0x1111, false, false, true, false, ThirtyTwoXHardware::kMaster, 500},
                              W{0x02, 0x2222, false, false, true, false, ThirtyTwoXHardware::kSlave, 500}};
  t.m.flushPendingMarsVdpWritesThrough(500);
  EXPECT_EQ(t.m.vdp.palette[1], 0x2222);
  EXPECT_EQ(t.m.vdp.clock, 500u);

  ASSERT_EQ(t.m.vdp.displayedFrame, 0);
  t.m.masterCore.budgetStopValid = t.m.slaveCore.budgetStopValid = true;
  t.m.pendingMarsVdpWrites = {W{5, 0x0001, false, false, false, false, ThirtyTwoXHardware::kMaster, 600}};
  t.m.flushPendingMarsVdpWritesThrough(700);
  EXPECT_EQ(t.m.vdp.displayedFrame, 1);  // in the vertical blank: at once
  EXPECT_FALSE(t.m.masterCore.budgetStopValid);
  EXPECT_FALSE(t.m.slaveCore.budgetStopValid);
  EXPECT_EQ(t.m.vdp.clock, 600u);  // not past the last record
}

TEST(MarsDeferredVdp, StatusReadSeesALineEventInsideTheSegment) {
  for (const bool eventInside : {true, false}) {
    Board t(kIdle, kIdle);
    t.owe(0);
    t.m.vdpOwnedBySh2 = true;
    const uint64_t event = t.m.vdp.nextEventClock;
    ASSERT_GT(event, 0u);
    auto& s = t.m.segment;
    s.active = true;
    s.startClock = 0;
    s.endClock = eventInside ? event + 10000 : event - 1;
    s.sliceTarget = (event + 100) * 3 / 7;  // the reader stands past the event
    t.m.frontierClock = s.endClock;
    t.m.readSh2WordInternal(0x2000410A, ThirtyTwoXHardware::kMaster, true, nullptr);
    if (eventInside) {
      EXPECT_EQ(t.m.vdp.clock, t.m.currentSh2CompletionMasterClock(ThirtyTwoXHardware::kMaster, 7));
      EXPECT_GT(t.m.vdp.clock, event);
    } else {
      EXPECT_EQ(t.m.vdp.clock, 0u);
    }
    s.active = false;
  }
}

// --- PWM stepping ---

TEST(MarsPwmStepping, CycleOneNeverTicksCycleZeroEvery4095Cycles) {
  Board t(kIdle, kIdle);
  t.m.pwm.writeRegister(0, 0x0105);  // interval 1
  t.m.pwm.writeRegister(1, 1);
  t.m.stepPwmTo(100000);
  EXPECT_EQ(t.m.pwm.interruptTickCount + t.m.pwm.transitions.size(), 0u);
  t.m.pwm.writeRegister(1, 0);
  t.m.interruptMask[0] = 1;
  const uint64_t from = t.m.pwmClock;
  t.m.stepPwmTo(from + 9554);  // 28,662 thirds: 3 short of 4,095 cycles
  EXPECT_FALSE(t.m.pwmPending[0]);
  t.m.stepPwmTo(from + 9555);
  EXPECT_TRUE(t.m.pwmPending[0]);
  EXPECT_EQ(t.m.pwm.timerPhase, 0u);
}

TEST(MarsPwmStepping, QueuedWritesApplyAtTheirClocksInQueueOrder) {
  using W = ThirtyTwoXHardware::TimedPwmWrite;
  Board t(kIdle, kIdle);
  // RTP cleared at clock 500 drops the raised request there, not before.
  t.m.pwmDreqRequested = true;
  t.m.timedPwmWrites[0] = W{0, 0x0005, 500, ThirtyTwoXHardware::kMaster};
  // Two cycle writes at one clock: the later one stays.
  t.m.timedPwmWrites[1] = W{1, 100, 800, ThirtyTwoXHardware::kSlave};
  t.m.timedPwmWrites[2] = W{1, 200, 800, ThirtyTwoXHardware::kSlave};
  t.m.timedPwmWriteCount = 3;
  t.m.timedPwmWritePending = {true, true};
  t.m.stepPwmTo(499);
  EXPECT_TRUE(t.m.pwmDreqRequested);
  t.m.stepPwmTo(500);
  EXPECT_FALSE(t.m.pwmDreqRequested);
  EXPECT_EQ(t.m.timedPwmWriteCount, 2u);
  EXPECT_FALSE(t.m.timedPwmWritePending[0]);
  EXPECT_TRUE(t.m.timedPwmWritePending[1]);
  t.m.stepPwmTo(800);
  EXPECT_EQ(t.m.pwm.cycle, 200u);
  EXPECT_EQ(t.m.timedPwmWriteCount, 0u);
}

// A push queued for the clock of a tick comes after it: the tick finds the
// FIFO empty and the pushed width is still waiting.
TEST(MarsPwmStepping, APushAtATicksClockComesAfterTheTick) {
  using W = ThirtyTwoXHardware::TimedPwmWrite;
  Board t(kIdle, kIdle);
  t.m.pwm.writeRegister(1, 4);  // a tick every 3 cycles, 7 clocks
  t.m.pwm.writeRegister(0, 0x0005);
  t.m.timedPwmWrites[0] = W{4, 300, 7, ThirtyTwoXHardware::kSlave};
  t.m.timedPwmWriteCount = 1;
  t.m.stepPwmTo(7);
  EXPECT_EQ(t.m.pwm.leftCount, 1u);
  EXPECT_EQ(t.m.pwm.leftPulse, 0u);
  t.m.stepPwmTo(14);
  EXPECT_EQ(t.m.pwm.leftCount, 0u);
  EXPECT_EQ(t.m.pwm.leftPulse, 300u);
}

TEST(MarsPwmStepping, TheInterruptReachesUnmaskedCoresEveryIntervalTicks) {
  Board t(kIdle, kIdle);
  t.m.interruptMask = {1, 0};
  t.m.pwm.writeRegister(1, 100);     // 99 cycles: 231 clocks a tick
  t.m.pwm.writeRegister(0, 0x0305);  // every third tick
  t.m.stepPwmTo(2 * 231);
  EXPECT_FALSE(t.m.pwmPending[0]);
  t.m.stepPwmTo(3 * 231);
  EXPECT_TRUE(t.m.pwmPending[0]);
  EXPECT_FALSE(t.m.pwmPending[1]);
  EXPECT_EQ(t.m.masterCore.pendingLevelMask >> 6 & 1, 1u);
}

// --- Idle skip ---

// The master spins on a BRA to itself while the slave is parked on a
// communication port poll: the master is skipped in strides of 226 cycles
// (227 rounded down to even) while the PWM is active.
void runIdleMaster(Board& t) {
  t.owe(0);
  t.m.pwm.writeRegister(1, 1000);  // activity without a running timer
  t.m.waitReason[1] = ThirtyTwoXHardware::Sh2WaitReason::commPoll;
  t.m.pollDetect[1].pollAddress = 0x20004020;
  t.m.refreshSh2ExternalExecutionBlocked(ThirtyTwoXHardware::kSlave);
  t.m.masterCore.idleLoopReusable = true;
  t.m.masterCore.lastStep.pc = t.m.masterCore.pc;
  t.m.masterCore.lastStep.cycles = 2;
  t.m.advanceToMasterClock(2333);  // 999 cycles
}

TEST(MarsScheduler, IdleMasterIsSkippedInEvenStridesOfAtMost227) {
  if (std::getenv("GENESIS_LOG_MARS")) GTEST_SKIP() << "runs without the log switch";
  Board t(romWith({kBraSelf, kNop}, 0x280), kIdle);
  runIdleMaster(t);
  EXPECT_EQ(t.m.idleSkips, 5u);  // 4 x 226 + 94, then one cycle
  EXPECT_GE(t.m.cyclesTotal[0], 998u);
  EXPECT_EQ(t.m.cyclesTotal[1], 0u);
  EXPECT_EQ(t.m.credit[1], 0u);
}

// A skip that would reach the PWM's next tick is not taken.
TEST(MarsScheduler, NoIdleSkipReachesAPwmTick) {
  if (std::getenv("GENESIS_LOG_MARS")) GTEST_SKIP() << "runs without the log switch";
  for (const uint64_t tickCycles : {uint64_t{100}, uint64_t{300}}) {
    Board t(romWith({kBraSelf, kNop}, 0x280), kIdle);
    t.owe(0);
    t.m.pwm.writeRegister(1, static_cast<uint16_t>(tickCycles + 1));
    t.m.pwm.writeRegister(0, 0x0005);
    t.m.waitReason[1] = ThirtyTwoXHardware::Sh2WaitReason::commPoll;
    t.m.pollDetect[1].pollAddress = 0x20004020;
    t.m.refreshSh2ExternalExecutionBlocked(ThirtyTwoXHardware::kSlave);
    t.m.masterCore.idleLoopReusable = true;
    t.m.masterCore.lastStep.pc = t.m.masterCore.pc;
    t.m.masterCore.lastStep.cycles = 2;
    auto& s = t.m.segment;
    s.active = true;
    s.endClock = t.m.frontierClock = 100000;
    bool skipMaster = false, skipSlave = false, counted = false;
    const uint64_t skip = t.m.idleSkipCycles(1000, 1000, skipMaster, skipSlave, counted);
    EXPECT_EQ(skip, tickCycles < 226 ? 0u : 226u) << tickCycles;
    EXPECT_EQ(skipMaster, skip != 0);
    s.active = false;
  }
}

// The steps before the PWM's next tick, counted at once, against the
// positions' clocks tried one by one: a position's clock is the segment's
// start plus ceil((7p - remainder) / 3), at most its end, and the timer
// ticks by a clock once phase + 3 x (clock - pwmClock) reaches the period.
TEST(MarsScheduler, StepsBeforeThePwmTickMatchTheClocksOneByOne) {
  Board t(kIdle, kIdle);
  auto& s = t.m.segment;
  int checked = 0;
  for (uint64_t remainder = 0; remainder < 7; ++remainder)
    for (const uint16_t cycle : {uint16_t{2}, uint16_t{3}, uint16_t{47}, uint16_t{0}})
      for (const uint64_t phase : {uint64_t{0}, uint64_t{5}, uint64_t{300}})
        for (const uint64_t pwmLead : {uint64_t{0}, uint64_t{4}})
          for (const uint64_t length : {uint64_t{3}, uint64_t{50}, uint64_t{20000}}) {
            t.m.pwm.writeRegister(1, cycle);
            t.m.pwm.writeRegister(0, 0x0005);
            const uint64_t period = 7 * ((cycle == 0 ? 4096 : cycle) - 1);
            if (phase >= period) continue;
            t.m.pwm.timerPhase = phase;
            s.startClock = 1000;
            s.startRemainder = remainder;
            s.endClock = 1000 + length;
            t.m.pwmClock = 1000 + std::min(pwmLead, length);
            const auto clockOf = [&](uint64_t p) {
              const uint64_t thirds = 7 * p;
              if (thirds <= remainder) return s.startClock;
              return std::min(s.endClock, s.startClock + (thirds - remainder + 2) / 3);
            };
            const auto ticks = [&](uint64_t c) {
              return c > t.m.pwmClock && phase + 3 * (c - t.m.pwmClock) >= period;
            };
            for (const uint64_t at : {uint64_t{0}, uint64_t{1}, uint64_t{9}})
              for (const uint64_t n : {uint64_t{1}, uint64_t{2}, uint64_t{13}, uint64_t{5000}}) {
                uint64_t expect = 0;
                while (expect < n && !ticks(clockOf(at + expect + 1))) ++expect;
                ASSERT_EQ(t.m.stepsBeforePwmTick(at, n), expect)
                    << "remainder " << remainder << " cycle " << cycle << " phase " << phase << " lead "
                    << pwmLead << " length " << length << " at " << at << " n " << n;
                ++checked;
              }
          }
  EXPECT_GT(checked, 1000);
  // A stopped timer never ticks.
  t.m.pwm.writeRegister(1, 1);
  EXPECT_EQ(t.m.stepsBeforePwmTick(0, 77), 77u);
}

// The master parked, the slave in a DT/BF delay loop from its cache: the
// skip is the smaller of the stride (at most 227, rounded down to even) and
// the loop's remaining 4 cycles a pass, rounded down to a multiple of 4.
// A serial transmitter switched on, or a watchdog reset under way, must be
// met at its cycle: no skip.
TEST(MarsScheduler, ACountedLoopSkipIsAMultipleOfFour) {
  if (std::getenv("GENESIS_LOG_MARS")) GTEST_SKIP() << "runs without the log switch";
  struct Case {
    uint32_t passesLeft;
    uint64_t remaining;
    uint64_t skip;
    bool serialOn = false;
    bool watchdogReset = false;
  };
  for (const Case& c : {Case{1000, 999, 224}, Case{1000, 103, 100}, Case{5, 999, 20}, Case{1000, 3, 0},
                        Case{1000, 999, 0, true}, Case{1000, 999, 0, false, true}}) {
    SCOPED_TRACE(c.remaining);
    Board t(kIdle, kIdle);
    t.owe(0);
    // dt r1; bf back to the dt, at $06000100 with the slave's cache on.
    const uint8_t loop[4] = {0x41, 0x10, 0x8B, 0xFD};
    std::copy_n(loop, 4, t.m.sdram.begin() + 0x100);
    t.m.onChip[ThirtyTwoXHardware::kSlave].writeCcr(1);
    zudarodi::Sh2Core& slave = t.m.slaveCore;
    slave.pc = 0x06000100;
    slave.r[1] = c.passesLeft + 3;
    for (int i = 0; i < 5; ++i) slave.step();  // dt, bf, dt, bf, dt: the line is cached
    ASSERT_EQ(slave.r[1], c.passesLeft);
    ASSERT_EQ(slave.repeatableCountedLoopCycles(), 4u * c.passesLeft);
    t.m.waitReason[0] = ThirtyTwoXHardware::Sh2WaitReason::commPoll;
    t.m.pollDetect[0].pollAddress = 0x20004020;
    t.m.refreshSh2ExternalExecutionBlocked(ThirtyTwoXHardware::kMaster);
    if (c.serialOn) t.m.onChip[1].sci.scr = 0x20;
    if (c.watchdogReset) t.m.onChip[0].wdt.wdtResetCountdown = 5000;
    auto& s = t.m.segment;
    s.active = true;
    s.endClock = t.m.frontierClock = 100000;
    bool skipMaster = false, skipSlave = false, counted = false;
    EXPECT_EQ(t.m.idleSkipCycles(c.remaining, 1000, skipMaster, skipSlave, counted), c.skip);
    EXPECT_FALSE(skipMaster || skipSlave);  // the slice runs the loop with the step as granted
    EXPECT_EQ(counted, c.skip != 0);
    s.active = false;
  }
}

// --- Steps to the next event ---

using mars_test::runSideBySide;
using mars_test::SideBySide;

// Each case with Fast 32X off and on: the board in the form `exactForm`
// leaves against the one with every shortcut on.
void runCasesSideBySide(std::span<const SideBySide> cases, void (*exactForm)(ThirtyTwoXHardware&)) {
  for (const SideBySide& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.master) + " + " + c.slave + (c.ccr ? ", CE on" : "") +
                   (c.inSdram ? ", in SDRAM" : "") + (fast ? ", Fast 32X on" : ""));
      mars_test::Board exact(c.master, c.slave), shortcut(c.master, c.slave);
      runSideBySide(c, fast, exactForm, exact, shortcut);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The steps to the next event against the exact loop taken one step at a
// time, Fast 32X off and on. Where the shortcuts apply the board takes fewer
// steps.
TEST(MarsScheduler, StepsToEventsRunAsTheSingleCycleSteps) {
  struct Case {
    SideBySide run;
    bool fewerSteps;  // with Fast 32X off
  };
  const Case cases[] = {
      {{"idle", "console_slave", 0}, true},            // the slave feeding the PWM
      {{"console_master", "console_slave", 0}, true},  // drawing, then idle, beside it
      {{"idle", "console_slave", 1}, false},           // the same with the caches on
      {{"idle", "console_slave", 1, true}, false},     // an idle loop the master may reuse
      {{"irq_counter", "console_slave", 0}, true},     // interrupts and their clears
      {{"idle", "pwm_dma_slave", 0}, false},           // the PWM fed by DMA on its request
      {{"pingpong_master", "pingpong_slave", 1}, false},
      {{"busy_units", "idle", 0}, true},           // the on-chip units at work
      {{"busy_units", "console_slave", 0}, true},  // a DMA transfer under way as the PWM ticks
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.run.master) + " + " + c.run.slave + (c.run.ccr ? ", CE on" : "") +
                   (c.run.inSdram ? ", in SDRAM" : "") + (fast ? ", Fast 32X on" : ""));
      mars_test::Board exact(c.run.master, c.run.slave), shortcut(c.run.master, c.run.slave);
      runSideBySide(
          c.run, fast, [](ThirtyTwoXHardware& m) { m.stepsToEvents = false; }, exact, shortcut);
      if (HasFatalFailure()) return;
      if (c.fewerSteps && !fast) {
        EXPECT_LT(shortcut.m.schedulerSteps * 3, exact.m.schedulerSteps * 2);
      }
    }
  }
}

// A single-cycle step in which a core out of debt starts an instruction,
// taken at once, against the same steps through the whole step loop, with
// every other shortcut on in both. With the PWM on, Fast 32X off, it is
// most of the steps a busy core takes beside an idle one.
TEST(MarsScheduler, BusyInstructionStepsRunAsTheStepLoop) {
  const SideBySide cases[] = {
      {"idle", "console_slave", 0},              // the slave feeding the PWM
      {"idle", "console_slave", 1, true},        // the same from cached SDRAM
      {"console_master", "console_slave", 0},    // both busy, then one idle
      {"irq_counter", "console_slave", 0},       // interrupts and their clears
      {"idle", "pwm_dma_slave", 0},              // the PWM fed by DMA on its request
      {"busy_units", "console_slave", 0},        // timers and DMA beside the PWM
      {"pingpong_master", "pingpong_slave", 1},  // parking on the comm ports
  };
  runCasesSideBySide(cases, [](ThirtyTwoXHardware& m) { m.busyInstructionSteps = false; });
}

// A core running beside the other's idle loop, its instructions and the idle
// passes between them taken in one loop, against the same steps through the
// step loop one by one, every other shortcut on in both. Busy on either
// core, from the boot ROM and from cached SDRAM, with interrupts, DMA and
// the on-chip units breaking into the case.
TEST(MarsScheduler, BusyStepsBesideAnIdleLoopRunAsTheStepLoop) {
  const SideBySide cases[] = {
      {"idle", "console_slave", 0},            // the slave busy, the master's uncached idle loop
      {"idle", "console_slave", 1, true},      // the same from cached SDRAM
      {"console_slave", "idle", 1},            // the master busy beside the slave's cached loop
      {"console_master", "console_slave", 0},  // both busy, then one idle
      {"irq_counter", "console_slave", 0},     // interrupts wake the idle core
      {"idle", "pwm_dma_slave", 0},            // the PWM fed by DMA on its request
      {"busy_units", "console_slave", 1},      // timers and DMA beside the PWM
      {"wdt_master", "console_slave", 1},      // the idle core's watchdog ends its passes
      {"wdt_master", "console_slave", 0},
  };
  runCasesSideBySide(cases, [](ThirtyTwoXHardware& m) { m.busyStepsBesideIdle = false; });
}

// The master's first transfer meets its own accesses: it reads the words
// under its stack (where its interrupt entries and handlers push) and writes
// down across the handlers' counters, and its end interrupt comes in the
// middle of the run (the handler then arms the program's own transfer).
void transferMeetingTheHandlers(ThirtyTwoXHardware& m) {
  m.masterBootRom[0x3FF] = 1;  // the program sets up the timers only
  Sh7604OnChip& u = m.onChip[ThirtyTwoXHardware::kMaster];
  u.writeDmacWord(0xFFFFFFA2, 67);      // VCRDMA0
  u.writeDmacWord(0xFFFFFF80, 0x0603);  // SAR0 $0603FC00
  u.writeDmacWord(0xFFFFFF82, 0xFC00);
  u.writeDmacWord(0xFFFFFF84, 0x0600);  // DAR0 $06000400
  u.writeDmacWord(0xFFFFFF86, 0x0400);
  u.writeDmacWord(0xFFFFFF8A, 0x0200);  // TCR0: 512 words, 256 of them at once on the write below
  u.writeDmacWord(0xFFFFFFB2, 1);       // DME
  u.writeDmacWord(0xFFFFFF8E, 0x9605);  // DM decrement, SM increment, words, auto request, IE, DE
}

// While a DMA transfer is under way, the steps in which its core pays for its
// units beside the other core's idle loop, taken at once, and the transfer's
// units and its core's instructions between them run in one loop, against
// the same steps through the step loop one by one, every other shortcut on
// in both. Beside the idle loop the board takes far fewer steps.
TEST(MarsScheduler, IdlePassesBesideADmaTransferRunAsTheStepLoop) {
  struct Case {
    SideBySide run;
    bool fewerSteps;
  };
  const Case cases[] = {
      {{"busy_units", "idle", 0}, true},  // the slave's uncached idle loop, each pass waiting for its fetches
      {{"busy_units", "idle", 1}, true},  // the same with the caches on
      {{"idle", "busy_units", 0},
       true},  // the slave's transfer beside the master's idle loop, whose passes run first
      {{"idle", "busy_units", 1}, true},
      {{"busy_units", "idle", 1, true},
       true},  // each unit's SDRAM write makes the idle loop there be found again
      {{"busy_units", "idle", 0, false, 61, 2584, 37, transferMeetingTheHandlers}, true},
      {{"busy_units", "idle", 1, false, 61, 2584, 37, transferMeetingTheHandlers}, true},
      {{"busy_units", "console_slave", 0}, false},  // the PWM ticking, fed by the slave
      {{"idle", "pwm_dma_slave", 0}, false},        // the slave's unit armed beside the master's idle loop
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.run.master) + " + " + c.run.slave + (c.run.ccr ? ", CE on" : "") +
                   (fast ? ", Fast 32X on" : ""));
      mars_test::Board exact(c.run.master, c.run.slave), shortcut(c.run.master, c.run.slave);
      runSideBySide(
          c.run, fast, [](ThirtyTwoXHardware& m) { m.idlePassesBesideDma = false; }, exact, shortcut);
      if (HasFatalFailure()) return;
      if (c.fewerSteps) {
        EXPECT_LT(shortcut.m.schedulerSteps * 2, exact.m.schedulerSteps);
      }
    }
  }
}

// The master's first transfer in longs or bytes, its destination moving
// down across its own handlers' counters during the run (the control write
// below moves its first 256 units at once), its source up into its stack
// (which its interrupt entries push under) or down from it; it ends with its
// interrupt mid-run.
template <uint16_t kChcr, uint16_t kSarLow, uint16_t kDarLow, uint16_t kCount>
void transferAcrossTheCounters(ThirtyTwoXHardware& m) {
  m.masterBootRom[0x3FF] = 1;  // the program sets up the timers only
  // Words that differ wherever the source is read.
  for (uint32_t at = 0x3E000; at < 0x40000; ++at) m.sdram[at] = static_cast<uint8_t>(at * 7 + 3);
  Sh7604OnChip& u = m.onChip[ThirtyTwoXHardware::kMaster];
  u.writeDmacWord(0xFFFFFFA2, 67);      // VCRDMA0
  u.writeDmacWord(0xFFFFFF80, 0x2603);  // SAR0 in the cache-through mirror
  u.writeDmacWord(0xFFFFFF82, kSarLow);
  u.writeDmacWord(0xFFFFFF84, 0x0600);
  u.writeDmacWord(0xFFFFFF86, kDarLow);
  u.writeDmacWord(0xFFFFFF8A, kCount);
  u.writeDmacWord(0xFFFFFFB2, 1);  // DME
  u.writeDmacWord(0xFFFFFF8E, kChcr);
}

// With both programs in cached SDRAM, the master's transfer of words writes
// "BRA to itself; ADD #1,R2" up over the slave's idle loop behind its cache:
// each unit makes the slave forget the loop, which it finds again in the
// cached line.
void transferOverTheSlavesLoop(ThirtyTwoXHardware& m) {
  m.masterBootRom[0x3FF] = 1;  // the program sets up the timers only
  for (uint32_t at = 0x10000; at < 0x11400; at += 4) {
    const uint8_t loop[4] = {0xAF, 0xFE, 0x72, 0x01};
    std::copy_n(loop, 4, m.sdram.begin() + at);
  }
  Sh7604OnChip& u = m.onChip[ThirtyTwoXHardware::kMaster];
  u.writeDmacWord(0xFFFFFF80, 0x0601);  // SAR0 $06010000
  u.writeDmacWord(0xFFFFFF82, 0x0000);
  u.writeDmacWord(0xFFFFFF84, 0x0602);  // DAR0 $06027000: the slave's loop is at $06028010
  u.writeDmacWord(0xFFFFFF86, 0x7000);
  u.writeDmacWord(0xFFFFFF8A, 0x0A00);
  u.writeDmacWord(0xFFFFFFB2, 1);       // DME
  u.writeDmacWord(0xFFFFFF8E, 0x5601);  // DM and SM increment, words, auto request, DE
}

// The units of a transfer beside the other core's idle loop moved straight
// from SDRAM to SDRAM, against every unit through the controller's service,
// every other shortcut on in both: words, longs and bytes, on either core,
// from the boot ROM and from SDRAM, with transfers that read and write where
// the busy core's handlers and stack are, or over the idle core's loop, and
// end with their interrupt in the middle of the run.
TEST(MarsScheduler, StraightSdramUnitsBesideAnIdleLoopRunAsTheService) {
  const SideBySide cases[] = {
      {"busy_units", "idle", 0},
      {"busy_units", "idle", 1},
      {"idle", "busy_units", 1},
      {"busy_units", "idle", 1, true},
      {"idle", "busy_units", 1, true},
      {"busy_units", "idle", 1, true, 61, 2584, 37, transferOverTheSlavesLoop},
      {"busy_units", "idle", 0, false, 61, 2584, 37, transferMeetingTheHandlers},
      {"busy_units", "idle", 1, false, 61, 2584, 37, transferMeetingTheHandlers},
      // Longs, SM and DM decrement, and bytes, SM increment and DM
      // decrement; auto request, IE, DE. The records are compared every
      // other line, while the transfer runs (the program's own, set up at
      // its end, overwrites the registers).
      {"busy_units", "idle", 0, false, 61, 2584, 2,
       transferAcrossTheCounters<0xAA05, 0xFFFC, 0x0800, 0x01E0>},
      {"busy_units", "idle", 1, false, 61, 2584, 2,
       transferAcrossTheCounters<0x9205, 0xFEF0, 0x0300, 0x0281>},
  };
  runCasesSideBySide(cases, [](ThirtyTwoXHardware& m) { m.straightSdramUnits = false; });
}

// Both cores' FRTs reaching compare match A every 1,008 cycles (CKS 0: a
// count every 8; OCRA 125 with CCLRA: a match every 126 counts), their
// interrupts off.
void frtMatchesOnBothCores(ThirtyTwoXHardware& m) {
  for (Sh7604OnChip& u : m.onChip) {
    u.writeFrtByte(0xFFFFFE17, 0x00);  // TOCR: OCRA selected
    u.writeFrtByte(0xFFFFFE14, 0x00);
    u.writeFrtByte(0xFFFFFE15, 125);
    u.writeFrtByte(0xFFFFFE11, 0x01);  // CCLRA
  }
}

// A core parked on the video chip's status beside the other's idle loop, the
// steps taken without the slices, against the same steps through the step
// loop one by one, every other shortcut on in both: the drawing master
// waiting for the vertical blank, in advances of a few clocks and of whole
// lines, from the boot ROM and from cached SDRAM; a parked slave beside the
// master's idle loop; the timers' events and the comm ports breaking in.
TEST(MarsScheduler, ParkedBesideAnIdleLoopRunsAsTheStepLoop) {
  struct Case {
    SideBySide run;
    bool fewerSteps;  // with Fast 32X off: the shortcut was taken
  };
  const Case cases[] = {
      {{"bench_draw", "idle", 1}, false},
      {{"bench_draw", "idle", 1, false, 3420}, true},
      {{"bench_draw", "idle", 1, false, 1000, 2000}, true},
      {{"bench_draw", "idle", 1, true, 3420}, true},
      {{"bench_draw", "idle", 1, false, 3420, 2584, 37, frtMatchesOnBothCores}, true},
      {{"bench_draw", "idle", 0, false, 3420}, false},
      {{"idle", "bench_draw", 1, false, 3420}, false},
      {{"busy_units", "idle", 1, false, 3420}, false},
      {{"wdt_master", "idle", 1, false, 3420}, false},
      {{"pingpong_master", "pingpong_slave", 1, false, 3420}, false},
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.run.master) + " + " + c.run.slave + (c.run.ccr ? ", CE on" : "") +
                   (c.run.inSdram ? ", in SDRAM" : "") + ", advances of " + std::to_string(c.run.chunk) +
                   (fast ? ", Fast 32X on" : ""));
      mars_test::Board exact(c.run.master, c.run.slave), shortcut(c.run.master, c.run.slave);
      runSideBySide(
          c.run, fast, [](ThirtyTwoXHardware& m) { m.parksBesideIdle = false; }, exact, shortcut);
      if (HasFatalFailure()) return;
      if (c.fewerSteps && !fast) {
        EXPECT_LT(shortcut.m.schedulerSteps, exact.m.schedulerSteps);
      }
    }
  }
}

// Code run from the boot ROMs without the host (decoded words kept with the
// prefetch memo and the group read's wait as a fetch moves them; idle and
// counted loops in cached lines reused) against every fetch through the
// host, caches off and on, Fast 32X off and on.
TEST(MarsScheduler, BootRomFetchesRunAsThroughTheHost) {
  const SideBySide cases[] = {
      {"bench_draw", "idle", 1},             // drawing, a status poll, the slave's idle loop
      {"idle", "console_slave", 1},          // the PWM fed beside an idle loop
      {"console_master", "irq_counter", 1},  // interrupts leaving and entering loops
      {"busy_units", "idle", 1},             // timer and DMA interrupts
      {"cache_loops", "pingpong_slave", 1},
      {"bench_draw", "idle", 0},  // the same uncached
      {"idle", "console_slave", 0},
      {"busy_units", "console_slave", 0},
      {"pingpong_master", "irq_counter", 0},
  };
  for (const SideBySide& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.master) + " + " + c.slave + (c.ccr ? ", CE on" : "") +
                   (fast ? ", Fast 32X on" : ""));
      mars_test::Board exact(c.master, c.slave), shortcut(c.master, c.slave);
      runSideBySide(
          c, fast, [](ThirtyTwoXHardware& m) { m.reusesBootRomFetches = false; }, exact, shortcut);
      if (HasFatalFailure()) return;
      if (c.ccr && std::string(c.slave) == "idle") {
        // The slave's idle loop in its cached boot ROM is reused.
        EXPECT_TRUE(shortcut.m.slaveCore.idleLoopReusable);
        EXPECT_FALSE(exact.m.slaveCore.idleLoopReusable);
      }
    }
  }
}

// An idle master looping in its uncached boot ROM beside the slave feeding
// the PWM: its passes wait for their fetches, and are reused and counted
// whole (with the steps to the next event) exactly as every pass fetched
// through the host one step at a time. A pass of BRA at $xxx2 reads two
// 4-byte groups: 1 + 1 + 2 x 5 = 12 cycles; at $xxx0 the slot comes from
// the prefetch memo: 1 + 1 + 5 = 7. Entered from the NOP before it, the
// first pass finds its BRA in the memo and costs 7: a loop must not be
// reused at that cost.
TEST(MarsScheduler, UncachedIdleLoopPassesRunAsFetchedOneByOne) {
  struct Case {
    const char* what;
    std::initializer_list<uint16_t> code;
    uint32_t entry;  // the reset vector: area 1 runs through the cache
    uint8_t ccr;
    uint32_t pass;
  };
  const Case cases[] = {
      {"entered from a NOP, BRA at $102", {kNop, kBraSelf, kNop}, 0x100, 0, 12},
      {"BRA at $100", {kBraSelf, kNop}, 0x100, 0, 7},
      {"through the cache-through mirror, CE on", {kNop, kBraSelf, kNop}, 0x20000100, 1, 12},
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fast ? ", Fast 32X on" : ""));
      BootRom master = romWith(c.code);
      master[0] = master[8] = static_cast<uint8_t>(c.entry >> 24);
      mars_test::Board exact, shortcut;
      for (mars_test::Board* b : {&exact, &shortcut})
        b->m.applyBootRoms(master, mars_test::loadProgram("console_slave"));
      runSideBySide(
          SideBySide{"", "", c.ccr}, fast,
          [](ThirtyTwoXHardware& m) {
            m.reusesBootRomFetches = false;
            m.stepsToEvents = false;
          },
          exact, shortcut);
      if (HasFatalFailure()) return;
      EXPECT_TRUE(shortcut.m.masterCore.idleLoopReusable);
      EXPECT_FALSE(exact.m.masterCore.idleLoopReusable);
      EXPECT_EQ(exact.m.masterCore.lastStep.cycles, c.pass);
      // With its cache on the slave runs more instructions a cycle: fewer
      // steps pay only debt.
      if (!fast && c.ccr == 0) {
        EXPECT_LT(shortcut.m.schedulerSteps * 3, exact.m.schedulerSteps * 2);
      }
    }
  }
}

TEST(MarsBoardLog, MasterBootAdvanceLineAndNoIdleSkip) {
  if (!std::getenv("GENESIS_LOG_MARS_BOOT")) GTEST_SKIP() << "runs as mars_board_log_boot";
  Board t(romWith({kBraSelf, kNop}, 0x280), kIdle);
  testing::internal::CaptureStderr();
  runIdleMaster(t);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.m.idleSkips, 0u);
  EXPECT_NE(log.find("[MARS] advance mclk+2333 prod=999 masterCredit 0->"), std::string::npos) << log;
  EXPECT_NE(log.find("parked=0 pc=00000280 r0="), std::string::npos) << log;
}

}  // namespace scheduler_test
}  // namespace
