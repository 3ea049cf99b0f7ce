#include "addons/mars/mars_pwm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint64_t kMasterHz = 53693175;

int noCallback = 0;
void countTick() {
  ++noCallback;
}

TEST(MarsPwmFifo, FullDropsTheOldestAndMonoNeedsBoth) {
  MarsPwm p;
  EXPECT_EQ(p.readRegister(2), 0x4000);
  EXPECT_EQ(p.readRegister(4), 0x4000);
  p.pushLeft(1);
  EXPECT_EQ(p.readRegister(2), 0);
  p.pushLeft(2);
  p.pushLeft(3);
  EXPECT_EQ(p.readRegister(2), 0x8000);
  EXPECT_EQ(p.readRegister(4), 0);  // left full, right empty: neither
  p.pushLeft(0x1004);               // 12 bits kept; drops the 1
  EXPECT_EQ(p.readRegister(2), 0x8000);
  p.writeRegister(1, 100);
  p.writeRegister(0, 0x5);
  std::vector<uint16_t> popped;
  for (int i = 0; i < 4; ++i) {
    p.runPwmTick(nullptr);
    popped.push_back(p.leftPulse);
  }
  EXPECT_EQ(popped, (std::vector<uint16_t>{2, 3, 4, 4}));  // an empty FIFO keeps the last width
  EXPECT_EQ(p.readRegister(2), 0x4000);
  p.writeRegister(4, 7);
  p.writeRegister(4, 8);
  p.writeRegister(4, 9);
  EXPECT_EQ(p.readRegister(4), 0x8000);
  // A pop frees a slot; the next push compacts and fills again.
  p.runPwmTick(nullptr);
  EXPECT_EQ(p.readRegister(3), 0);
  p.pushRight(10);
  EXPECT_EQ(p.readRegister(3), 0x8000);
}

TEST(MarsPwmLevels, PulseWidthsRoutingAndCycle) {
  struct Case {
    uint16_t cycle, control, left, right;
    int32_t outLeft, outRight;
  };
  const Case cases[] = {
      {0, 0x5, 0, 0, 32768, 32768},          // 0 plays as 4,096 = the full cycle
      {0, 0x5, 1, 4096, -32760, 32768},      // width 1 is the lowest level
      {1047, 0x5, 785, 262, 16352, -16416},  // the two levels of the sound test
      {1047, 0x1, 785, 262, 16352, 0},       // right source 0: silent
      {1047, 0x9, 785, 262, 0, 0},           // (1, 2): crossed routing is silent
      {1047, 0x6, 785, 262, 0, 0},           // (2, 1) too
      {1047, 0xA, 785, 262, -16416, 16352},  // (2, 2): the channels swapped
      {1047, 0xF, 785, 262, 0, 0},           // 3 is silent
      {1, 0x5, 785, 262, 0, 0},              // cycle 1: silence
  };
  for (const Case& c : cases) {
    MarsPwm p;
    p.writeRegister(1, c.cycle);
    p.writeRegister(0, c.control);
    p.pushLeft(c.left);
    p.pushRight(c.right);
    p.runPwmTick(nullptr);
    EXPECT_EQ(p.leftOutput, c.outLeft) << c.cycle << " " << std::hex << c.control;
    EXPECT_EQ(p.rightOutput, c.outRight) << c.cycle << " " << std::hex << c.control;
  }
}

TEST(MarsPwmTimer, PeriodIntervalAndStoppedCycle) {
  MarsPwm p;
  EXPECT_EQ(p.periodThirds(), 28665u);
  struct Case {
    uint16_t control;
    int ticks, interrupts;
  };
  for (const Case c : {Case{0x0005, 32, 2}, Case{0x0105, 32, 32}, Case{0x0305, 9, 3}}) {
    MarsPwm q;
    q.writeRegister(0, c.control);
    noCallback = 0;
    q.timerPhase = c.ticks * q.periodThirds() + 5;
    q.nowClock = 1000000;
    q.runPendingPwmTicks(q.periodThirds(), countTick);
    EXPECT_EQ(noCallback, c.interrupts) << std::hex << c.control;
    EXPECT_EQ(q.timerPhase, 5u);
  }
  // A control write that lowers the interval below the count fires at the next tick.
  MarsPwm low;
  low.writeRegister(0, 0x0805);
  noCallback = 0;
  for (int i = 0; i < 5; ++i) low.runPwmTick(countTick);
  low.writeRegister(0, 0x0205);
  low.runPwmTick(countTick);
  EXPECT_EQ(noCallback, 1);
  // Cycle 1 stops the timer.
  MarsPwm stopped;
  stopped.timerPhase = 1000;
  stopped.writeRegister(1, 1);
  EXPECT_EQ(stopped.timerPhase, 0u);
  stopped.timerPhase = 1000;
  noCallback = 0;
  stopped.runPendingPwmTicks(stopped.periodThirds(), countTick);
  EXPECT_EQ(noCallback, 0);
}

TEST(MarsPwmTimer, TicksAreStampedAtTheirInstant) {
  MarsPwm p;
  p.writeRegister(1, 1047);
  p.writeRegister(0, 0x5);
  p.nowClock = 10000;
  p.timerPhase = 7322 + 4;  // the tick lay 4 thirds before nowClock
  p.pushMono(500);
  p.runPendingPwmTicks(p.periodThirds(), nullptr);
  ASSERT_EQ(p.transitions.size(), 1u);
  EXPECT_EQ(p.transitions[0].clock, 9998u);
  EXPECT_EQ(p.transitions[0].thirds, 2);
  EXPECT_EQ(p.transitions[0].fromWrite, 0);
}

// A unit whose level changes are stamped by hand.
struct Timeline {
  MarsPwm p;
  Timeline() {
    p.writeRegister(1, 1047);
    p.writeRegister(0, 0x5);
    p.seedMixFilterAtOutputLevel();
  }
  void tickTo(uint64_t clock, uint8_t thirds, uint16_t width) {
    p.tickClock = clock;
    p.tickThirds = thirds;
    p.pushMono(width);
    p.runPwmTick(nullptr);
  }
  void writeAt(uint64_t clock, uint8_t thirds, uint16_t control) {
    p.tickClock = clock;
    p.tickThirds = thirds;
    p.writeRegister(0, control);
  }
  int32_t mix(uint64_t t, uint32_t b) {
    int32_t l = 0, r = 0;
    p.mixSample(l, r, t, b, 48000);
    return l;
  }
};

TEST(MarsPwmMix, OnlyTheLastChangeBeforeASampleIsHeard) {
  Timeline once, twice;
  twice.tickTo(1000, 0, 100);
  twice.tickTo(1050, 1, 262);
  once.tickTo(1050, 1, 262);
  for (uint64_t t = 1100; t < 1100 + 20 * 1118; t += 1118) EXPECT_EQ(once.mix(t, 0), twice.mix(t, 0));
  EXPECT_TRUE(twice.p.transitions.empty());
}

TEST(MarsPwmMix, AtTheSampleInstantWritesWaitAndTicksCount) {
  // Instant 2000 + 16,000 / 48,000 = 2000 + 1/3.
  Timeline write, tick;
  write.tickTo(1000, 0, 785);
  tick.tickTo(1000, 0, 785);
  write.writeAt(2000, 1, 0x0);  // silence both outputs by routing
  tick.tickTo(2000, 1, 262);
  write.mix(2000, 15999);
  tick.mix(2000, 15999);
  EXPECT_EQ(write.p.baseLeft, 16352);
  EXPECT_EQ(tick.p.baseLeft, 16352);
  write.mix(2000, 16000);
  tick.mix(2000, 16000);
  EXPECT_EQ(write.p.baseLeft, 16352);  // heard from the next sample
  EXPECT_EQ(tick.p.baseLeft, -16416);
  write.mix(2000, 16001);
  EXPECT_EQ(write.p.baseLeft, 0);
}

TEST(MarsPwmMix, CollectionOffReplacesTheBaseAtOnce) {
  MarsPwm p;
  p.setOutputCollectionEnabled(false);
  p.writeRegister(1, 1047);
  p.writeRegister(0, 0x5);
  p.tickClock = 5000;
  p.pushMono(785);
  p.runPwmTick(nullptr);
  EXPECT_TRUE(p.transitions.empty());
  EXPECT_EQ(p.baseLeft, 16352);
}

TEST(MarsPwmMix, ConstantLevelSurvivesARateChangeAndTheChainHasUnitGain) {
  Timeline t;
  t.tickTo(0, 0, 785);  // clock 0: becomes the base level at once
  t.p.seedMixFilterAtOutputLevel();
  EXPECT_EQ(t.mix(100, 0), 16352);
  t.p.setMixSampleRate(44100);
  EXPECT_EQ(t.mix(200, 0), 16352);
  t.p.setMixSampleRate(32000);
  EXPECT_EQ(t.mix(300, 0), 16352);
  // From a zero state a step settles at the level itself.
  MarsPwm p;
  p.writeRegister(1, 1047);
  p.writeRegister(0, 0x5);
  p.pushMono(262);
  p.runPwmTick(nullptr);
  int32_t l = 0, r = 0;
  for (int i = 0; i < 200; ++i) {
    l = r = 0;
    p.mixSample(l, r, 1000 + i, 0, 48000);
  }
  EXPECT_EQ(l, -16416);
  EXPECT_EQ(r, -16416);
  // A closed gate adds nothing.
  p.gate = 0;
  p.recordOutput(true);
  l = r = 7;
  p.mixSample(l, r, 5000, 0, 48000);
  EXPECT_EQ(l, 7);
}

TEST(MarsPwmMix, HistoryHoldsAtMost65536Transitions) {
  MarsPwm p;
  p.writeRegister(1, 1047);
  p.writeRegister(0, 0x5);
  for (uint32_t i = 0; i < MarsPwm::kMaxTransitions; ++i) {
    p.tickClock = 1 + i;
    p.pushMono(static_cast<uint16_t>(100 + (i & 1)));
    p.runPwmTick(nullptr);
  }
  EXPECT_EQ(p.transitions.size(), MarsPwm::kMaxTransitions);
  p.tickClock = 1u << 20;
  p.pushMono(500);
  try {
    p.runPwmTick(nullptr);
    FAIL() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "PWM output history exceeded its consumer capacity");
  }
}

// The timer stepped as the board steps it, the mono FIFO kept full with 25
// ticks of one width and 25 of another: a square wave at tick rate / 50.
TEST(MarsPwmSound, SquareWaveHasTheTimerFrequencyAndTheFormulaLevels) {
  const uint16_t cycle = 1047;
  MarsPwm p;
  p.writeRegister(1, cycle);
  p.writeRegister(0, 0x5);
  const uint64_t period = p.periodThirds();
  uint64_t next = 0;
  auto width = [&](uint64_t k) { return (k / 25) % 2 ? uint16_t{262} : uint16_t{785}; };
  while (p.readRegister(4) != 0x8000) p.pushMono(width(next++));
  uint64_t position = 0;
  auto stepTo = [&](uint64_t target) {
    while (position < target) {
      const uint64_t d = std::min<uint64_t>(target - position, 1000);  // below one tick period
      position += d;
      p.nowClock = position;
      p.timerPhase += 3 * d;
      if (p.timerPhase >= period) {
        p.runPendingPwmTicks(period, nullptr);
        while (p.readRegister(4) != 0x8000) p.pushMono(width(next++));
      }
      p.tickClock = position;
      p.tickThirds = 0;
    }
  };
  const int samples = 48000 / 2;
  std::vector<int32_t> out;
  for (int i = 0; i < samples; ++i) {
    const uint64_t instant = kMasterHz * (i + 1);
    const uint64_t t = instant / 48000;
    const uint32_t b = static_cast<uint32_t>(instant % 48000);
    stepTo(t + 1);
    int32_t l = 0, r = 0;
    p.mixSample(l, r, t, b, 48000);
    out.push_back(l);
  }
  // Rising zero crossings, interpolated.
  std::vector<double> rising;
  std::vector<int32_t> highs, lows;
  for (int i = 1000; i < samples; ++i) {
    if (out[i - 1] < 0 && out[i] >= 0) rising.push_back(i - 1 + double(-out[i - 1]) / (out[i] - out[i - 1]));
    // The last sample of a plateau, once it has settled.
    if (out[i - 1] > 0 && out[i] <= 0) highs.push_back(out[i - 5]);
    if (out[i - 1] < 0 && out[i] >= 0) lows.push_back(out[i - 5]);
  }
  ASSERT_GT(rising.size(), 100u);
  const double measured = (rising.size() - 1) * 48000.0 / (rising.back() - rising.front());
  const double expected = kMasterHz * 3.0 / 7.0 / (cycle - 1) / 50.0;
  EXPECT_NEAR(measured, expected, expected * 0.005);
  for (int32_t h : highs) EXPECT_NEAR(h, 16352, 163.52);
  for (int32_t l : lows) EXPECT_NEAR(l, -16416, 164.16);
}

}  // namespace
