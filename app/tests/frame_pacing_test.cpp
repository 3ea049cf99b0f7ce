#include "app/frame_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A counter that moves only when read (by `step`) and when slept on.
class FakeClock : public HostClock {
 public:
  uint64_t now = 0;
  uint64_t step = 0;  // ticks added by every read
  std::vector<uint32_t> sleeps;
  int reads = 0;
  uint64_t counter() override {
    ++reads;
    now += step;
    return now;
  }
  uint64_t frequency() override { return 1000000; }  // 1 tick = 1 us
  void delayMs(uint32_t ms) override {
    sleeps.push_back(ms);
    now += uint64_t(ms) * 1000;
  }
};

TEST(FrameTiming, ConsoleRatesFromLinesAndMasterClock) {
  // 53,693,175 / (262 x 3420) and 53,203,424 / (313 x 3420).
  EXPECT_NEAR(consoleFrameTiming(false, 0, 224).emulatedFps, 59.9227, 1e-4);
  EXPECT_NEAR(consoleFrameTiming(true, 0, 240).emulatedFps, 49.7014, 1e-4);
  EXPECT_EQ(consoleFrameTiming(false, 1, 224).linesPerFrame, 262.5);
  EXPECT_EQ(consoleFrameTiming(false, 3, 224).linesPerFrame, 262.5);
  EXPECT_EQ(consoleFrameTiming(false, 1, 240).linesPerFrame, 262.0);
  EXPECT_EQ(consoleFrameTiming(true, 3, 224).linesPerFrame, 312.5);
  EXPECT_EQ(consoleFrameTiming(true, 3, 224).wholeLines, 313);
  EXPECT_EQ(consoleFrameTiming(false, 2, 224).linesPerFrame, 262.0);  // mode 2 is no interlace output
}

TEST(FramePacing, WhenPacingApplies) {
  EXPECT_FALSE(pacingApplies(false, 0, 1, false, false));  // limiter and slow motion off
  EXPECT_TRUE(pacingApplies(false, 0, 1, true, false));
  EXPECT_TRUE(pacingApplies(false, 0, 1, false, true));
  EXPECT_FALSE(pacingApplies(false, 0, 2, true, false));  // fast forward x2
  EXPECT_FALSE(pacingApplies(false, 0, 4, true, false));
  EXPECT_TRUE(pacingApplies(false, 0, 1, true, false));   // fast forward at speed 1
  EXPECT_FALSE(pacingApplies(false, 2, 1, true, false));  // timeline scrub of two frames
  EXPECT_TRUE(pacingApplies(true, 4, 4, false, false));   // the rewind hold always paces
}

TEST(FramePacing, TruncatedTicksAndSlowMotionPeriod) {
  PacingRecord pacing;
  pacing.counterFrequency = 1000000;
  setPacingRate(pacing, 59.9227, 100, false);
  EXPECT_EQ(pacing.ticksPerFrame, 16688u);  // trunc(1e6 / 59.9227) = 16688.16..
  EXPECT_EQ(pacing.nextDeadline, 100u + 16688u);
  setPacingRate(pacing, 59.9227, 100, true);
  EXPECT_EQ(pacing.nextDeadline, 100u + 2 * 16688u);
}

TEST(FramePacing, SleepsLessHalfAMillisecondThenSpins) {
  struct Case {
    uint64_t remainingUs;
    std::vector<uint32_t> sleeps;
  } cases[] = {{5300, {4}}, {1000, {}}, {800, {}}, {1600, {1}}};
  for (const Case& c : cases) {
    FakeClock clock;
    clock.step = 1;
    PacingRecord pacing{60, 10000, 1000000, 0};
    clock.now = 1000;
    pacing.nextDeadline = clock.now + c.remainingUs + 2;  // two reads before the remaining time is taken
    const uint64_t deadline = pacing.nextDeadline;
    const double idle = paceToDeadline(pacing, clock, false, false);
    EXPECT_EQ(clock.sleeps, c.sleeps) << c.remainingUs << " us";
    EXPECT_GE(clock.now, deadline) << "the pass started before its deadline";
    EXPECT_LT(clock.now, deadline + 10) << "the spin overshot";
    EXPECT_EQ(pacing.nextDeadline, deadline + 10000) << "the grid moved";
    EXPECT_GT(idle, 0.0);
  }
}

TEST(FramePacing, GridKeptWhenSlightlyLateRestartedWhenAPeriodLate) {
  FakeClock clock;
  PacingRecord pacing{60, 10000, 1000000, 50000};
  clock.now = 54000;  // 0.4 periods late: no wait, the grid holds
  EXPECT_EQ(paceToDeadline(pacing, clock, false, false), 0.0);
  EXPECT_EQ(pacing.nextDeadline, 60000u);
  clock.now = 60000 + 10001;  // more than a period late: restart from now
  paceToDeadline(pacing, clock, false, false);
  EXPECT_EQ(pacing.nextDeadline, 70001u + 10000u);
}

TEST(FramePacing, SlowMotionDoublesThePeriodExceptDuringTheRewindHold) {
  FakeClock clock;
  PacingRecord pacing{60, 10000, 1000000, 0};
  clock.now = 0;
  paceToDeadline(pacing, clock, true, false);
  EXPECT_EQ(pacing.nextDeadline, 20000u);
  clock.now = 20000;
  paceToDeadline(pacing, clock, true, true);
  EXPECT_EQ(pacing.nextDeadline, 30000u);
}

TEST(PerformanceStats, FirstPassStoredThenSmoothedFpsNever) {
  PerformanceStats stats;
  PassFigures pass;
  pass.frame = 16;
  pass.idle = 10;
  pass.emulation = 3;
  pass.m68k = 2;
  pass.z80 = 0.5;
  pass.sdl = 0.5;
  pass.render = 1;
  pass.ui = 1;
  pass.swap = 0.25;
  accumulatePerformanceStats(stats, pass, 59, true);
  EXPECT_FLOAT_EQ(stats.frame, 16);
  EXPECT_FLOAT_EQ(stats.busy, 6);
  EXPECT_FLOAT_EQ(stats.emuOther, 0.5);     // 3 - (2 + 0.5)
  EXPECT_FLOAT_EQ(stats.other, 6 - 5.75f);  // busy - (3 + 0.5 + 0 + 1 + 1 + 0.25)
  EXPECT_EQ(stats.fps, 59);
  pass.frame = 26;
  accumulatePerformanceStats(stats, pass, 61, false);
  EXPECT_FLOAT_EQ(stats.frame, 16 + 0.15f * 10);
  EXPECT_EQ(stats.fps, 61);
  // Profiles larger than the stage they belong to never go negative.
  PerformanceStats fresh;
  PassFigures over;
  over.frame = 1;
  over.idle = 5;
  over.emulation = 1;
  over.m68k = 4;
  over.render = 3;
  accumulatePerformanceStats(fresh, over, 0, true);
  EXPECT_EQ(fresh.busy, 0);
  EXPECT_EQ(fresh.emuOther, 0);
  EXPECT_EQ(fresh.other, 0);
  // Without emulated frames the console profile is not read.
  PassFigures idlePass;
  idlePass.m68k = 7;
  accumulatePerformanceStats(fresh, idlePass, 0, true);
  EXPECT_EQ(fresh.m68k, 0);
}

}  // namespace
