// PSG: tone and noise state machine, volume table and the output stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "machine/psg.h"

namespace {

constexpr int kPsgMasterHz = 53693175;
constexpr double kTickHz = kPsgMasterHz / 240.0;  // 3,579,545 / 16

void setTone(PSG& psg, int ch, int period, int attenuation) {
  psg.write(static_cast<uint8_t>(0x80 | ch << 5 | (period & 15)));
  psg.write(static_cast<uint8_t>((period >> 4) & 0x3F));
  psg.write(static_cast<uint8_t>(0x90 | ch << 5 | attenuation));
}

// Noise output bit after each shift, with the noise clocked by tone 2 at
// period 0 (one shift every two ticks).
std::vector<uint8_t> noiseBits(bool white, int count) {
  PSG psg;
  setTone(psg, 2, 0, 15);
  psg.write(white ? 0xE7 : 0xE3);
  psg.write(0xF0);
  std::vector<uint8_t> bits;
  for (int i = 0; i < count; ++i) {
    psg.runMaster(480);
    bits.push_back(psg.noiseBit);
  }
  return bits;
}

}  // namespace

TEST(PSGTone, SquareOnToneRegisterNPlays3579545Over32N) {
  for (const int n : {2, 17, 254, 1023}) {
    PSG psg;
    setTone(psg, 1, n, 0);
    int rising = 0;
    long firstTick = -1, lastTick = -1;
    bool high = psg.currentMix() > 0;
    const long ticks = static_cast<long>(kTickHz / 4);
    for (long t = 0; t < ticks; ++t) {
      psg.runMaster(240);
      const bool now = psg.currentMix() > 0;
      if (now && !high) {
        if (firstTick < 0) firstTick = t;
        lastTick = t;
        ++rising;
      }
      high = now;
    }
    ASSERT_GT(rising, 2) << "N=" << n;
    const double measured = (rising - 1) * kTickHz / static_cast<double>(lastTick - firstTick);
    const double expected = 3579545.0 / (32.0 * n);
    EXPECT_NEAR(measured, expected, expected * 0.01) << "N=" << n;
  }
}

TEST(PSGTone, PeriodZeroOrOneHoldsAConstantLevel) {
  for (const int n : {0, 1}) {
    PSG psg;
    setTone(psg, 0, n, 3);
    for (int t = 0; t < 100; ++t) {
      psg.runMaster(240);
      ASSERT_EQ(psg.currentMix(), PSG::kPsgVolumeTable[3]) << "N=" << n << " tick " << t;
    }
  }
}

TEST(PSGTone, VolumeTableEndsAndFullScale) {
  EXPECT_EQ(PSG::kPsgVolumeTable[0], 8191);
  EXPECT_EQ(PSG::kPsgVolumeTable[14], 326);
  EXPECT_EQ(PSG::kPsgVolumeTable[15], 0);
  PSG psg;
  for (int ch = 0; ch < 3; ++ch) setTone(psg, ch, 0, 0);
  psg.write(0xE3);  // periodic noise: a single 1 in 16 shifts
  psg.write(0xF0);
  int peak = 0;
  for (int t = 0; t < 40; ++t) {
    psg.runMaster(240);
    peak = std::max(peak, psg.currentMix());
  }
  EXPECT_EQ(peak, 32764);
}

TEST(PSGNoise, WhiteNoiseRepeatsWithTheLfsrPeriod) {
  // x^16 + x^13 + 1 read from bit 0 with taps 0 and 3: starting from 0x8000
  // the register returns after 57,337 (= 7 x 8,191) shifts.
  constexpr int kPeriod = 57337;
  const std::vector<uint8_t> bits = noiseBits(true, 2 * kPeriod + 100);
  for (int i = 100; i < kPeriod + 100; ++i) ASSERT_EQ(bits[i], bits[i + kPeriod]) << "shift " << i;
  for (const int divisor : {7, 8191}) {
    bool differs = false;
    for (int i = 100; i < kPeriod + 100 && !differs; ++i) differs = bits[i] != bits[i + divisor];
    EXPECT_TRUE(differs) << "also periodic with " << divisor;
  }
}

TEST(PSGNoise, PeriodicNoiseRepeatsEvery16Shifts) {
  const std::vector<uint8_t> bits = noiseBits(false, 64);
  EXPECT_EQ(std::accumulate(bits.begin() + 16, bits.begin() + 32, 0), 1);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(bits[i], bits[i + 16]) << i;
}

TEST(PSGNoise, ControlWritesResetTheShiftRegisterAlsoThroughADataByte) {
  PSG psg;
  setTone(psg, 2, 0, 15);
  psg.write(0xE7);
  psg.runMaster(240 * 50);
  ASSERT_NE(psg.noiseRegister, 0x8000);
  psg.write(0x05);  // data byte for the latched noise register
  EXPECT_EQ(psg.noiseRegister, 0x8000);
  EXPECT_EQ(psg.channels[3].period, 5);
  psg.runMaster(240 * 50);
  psg.write(0xE6);
  EXPECT_EQ(psg.noiseRegister, 0x8000);
}

TEST(PSGNoise, RateThreeFollowsToneTwoAlsoAfterItChanges) {
  for (const int period : {0, 5, 40}) {
    PSG psg;
    psg.write(0xE7);
    setTone(psg, 2, 3, 15);  // start from another period
    psg.runMaster(240 * 20);
    setTone(psg, 2, period, 15);
    psg.runMaster(240 * 100);  // settle on the new period
    int shifts = 0;
    uint16_t reg = psg.noiseRegister;
    const int ticks = 4000;
    for (int t = 0; t < ticks; ++t) {
      psg.runMaster(240);
      if (psg.noiseRegister != reg) ++shifts;
      reg = psg.noiseRegister;
    }
    const int halfPeriod = std::max(period, 1);
    EXPECT_NEAR(shifts, ticks / (2 * halfPeriod), 2) << "tone 2 period " << period;
  }
}

TEST(PSGOutput, ResamplerEmitsAtTheHostRateAndBandLimitingKeepsDcLevel) {
  for (const bool bandLimited : {false, true}) {
    PSG psg;
    psg.outputPathEnabled = true;
    setTone(psg, 0, 0, 2);  // constant level from the first tick on
    psg.runMaster(240);
    psg.setOutputSampleRate(kPsgMasterHz, 48000);
    psg.setBandLimitedOutput(bandLimited);
    int emitted = 0;
    int16_t s = 0;
    for (int i = 0; i < 100; ++i) {
      psg.runMaster(kPsgMasterHz / 100);
      while (psg.popOutputSample(s)) {
        ++emitted;
        ASSERT_EQ(s, PSG::kPsgVolumeTable[2]);
      }
    }
    EXPECT_NEAR(emitted, 48000, 1) << (bandLimited ? "band-limited" : "plain");
  }
}

TEST(PSGOutput, BandLimitedEmitsOncePerFourBoxAveragesAndSwitchingClearsTheRing) {
  PSG psg;
  psg.outputPathEnabled = true;
  psg.setOutputSampleRate(kPsgMasterHz, 48000);
  psg.setBandLimitedOutput(true);
  // 192,000 Hz box averages: 4 per output sample.
  int averages = 0, emitted = 0;
  int lastIndex = psg.filterIndex;
  for (int i = 0; i < 2000; ++i) {
    psg.runMaster(70);
    if (psg.filterIndex != lastIndex) ++averages;
    lastIndex = psg.filterIndex;
  }
  emitted = psg.ringCount;
  EXPECT_NEAR(averages, 4 * emitted, 4);
  EXPECT_GT(emitted, 0);

  setTone(psg, 1, 0, 0);
  psg.runMaster(240);
  psg.setBandLimitedOutput(false);
  EXPECT_EQ(psg.ringCount, 0);
  for (const int v : psg.filterHistory) ASSERT_EQ(v, psg.currentMix());
  psg.setBandLimitedOutput(false);  // unchanged: nothing happens
  EXPECT_EQ(psg.ringCount, 0);
}

TEST(PSGOutput, FilteredSampleRoundsTheTapsSummedOldestFirst) {
  // The filter may sum in any order as long as it rounds like the sum taken
  // tap by tap; histories at full scale, small and random, at every position.
  const std::array<double, PSG::kFilterTaps>& coef = PSG::filterCoefficients();
  PSG psg;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int trial = 0; trial < 20000; ++trial) {
    for (int& v : psg.filterHistory) {
      switch (trial % 4) {
        // clang-format off
        case 0: v = static_cast<int>(next() >> 16) - 32768; break;
        case 1: v = (next() >> 31) ? 32764 : -32764; break;
        case 2: v = static_cast<int>(next() >> 29) - 4; break;
        default: v = static_cast<int>(next() >> 29) * 4096 - 16384; break;
          // clang-format on
      }
    }
    psg.filterIndex = trial % PSG::kFilterTaps;
    double acc = 0.0;
    for (int k = 0; k < PSG::kFilterTaps; ++k)
      acc += coef[k] * psg.filterHistory[(psg.filterIndex + k) % PSG::kFilterTaps];
    ASSERT_EQ(psg.filteredSample(), std::lround(acc)) << "trial " << trial;
  }
}

TEST(PSGOutput, RateZeroDisablesTheResamplerAndTheBoxKeepsSumming) {
  PSG psg;
  psg.outputPathEnabled = true;
  setTone(psg, 0, 0, 0);
  psg.setOutputSampleRate(kPsgMasterHz, 0);
  psg.runMaster(240);  // the first tick raises the level
  EXPECT_EQ(psg.takeOutputSample(), 0);
  psg.runMaster(100000);
  EXPECT_EQ(psg.ringCount, 0);
  EXPECT_EQ(psg.boxLength, 100000);
  EXPECT_EQ(psg.takeOutputSample(), 8191);
  EXPECT_EQ(psg.boxLength, 0);
}

TEST(PSGOutput, AFullRingDropsTheOldestSamples) {
  PSG psg;
  psg.outputPathEnabled = true;
  psg.setOutputSampleRate(kPsgMasterHz, 48000);
  setTone(psg, 0, 0, 0);
  psg.runMaster(1119 * 10000);  // about 10,000 samples of one level
  setTone(psg, 0, 0, 8);
  psg.runMaster(1119 * 8300);  // more than a ring of another level
  EXPECT_EQ(psg.ringCount, PSG::kRingSize);
  int16_t s;
  int count = 0;
  while (psg.popOutputSample(s)) {
    ASSERT_EQ(s, PSG::kPsgVolumeTable[8]) << "sample " << count;
    ++count;
  }
  EXPECT_EQ(count, PSG::kRingSize);
}

TEST(PSGOutput, FilterIsASymmetricUnityGainLowPass) {
  const auto& c = PSG::filterCoefficients();
  EXPECT_NEAR(std::accumulate(c.begin(), c.end(), 0.0), 1.0, 1e-12);
  for (int k = 0; k < 63; ++k) EXPECT_NEAR(c[k], c[126 - k], 1e-15) << k;
  EXPECT_GT(c[63], c[62]);
  EXPECT_NEAR(c[0], 0.0, 1e-12);  // the Blackman window's end
}

TEST(PSGOutput, ClockMasterDefersUntilAWriteRunsThePendingClocks) {
  PSG psg;
  setTone(psg, 0, 10, 0);
  psg.clockMaster(240 * 25);
  EXPECT_EQ(psg.tickCount, 0);
  psg.write(0x9F);  // silence channel 0: the owed ticks run first
  EXPECT_EQ(psg.tickCount, 25);
  EXPECT_EQ(psg.pendingClocks, 0);
}

namespace {

void expectSameChip(const PSG& a, const PSG& b, int step) {
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(a.channels[i].counter, b.channels[i].counter) << "channel " << i << " step " << step;
    ASSERT_EQ(a.channels[i].polarity, b.channels[i].polarity) << "channel " << i << " step " << step;
  }
  ASSERT_EQ(a.noiseRegister, b.noiseRegister) << "step " << step;
  ASSERT_EQ(a.noiseBit, b.noiseBit) << "step " << step;
  ASSERT_EQ(a.tickPhase, b.tickPhase) << "step " << step;
  ASSERT_EQ(a.tickCount, b.tickCount) << "step " << step;
  ASSERT_EQ(a.tickMixSum, b.tickMixSum) << "step " << step;
  ASSERT_EQ(a.boxSum, b.boxSum) << "step " << step;
  ASSERT_EQ(a.boxLength, b.boxLength) << "step " << step;
  ASSERT_EQ(a.resamplePhase, b.resamplePhase) << "step " << step;
  ASSERT_EQ(a.ringCount, b.ringCount) << "step " << step;
  ASSERT_EQ(a.ringWrite, b.ringWrite) << "step " << step;
  ASSERT_TRUE(a.ring == b.ring) << "step " << step;
  ASSERT_TRUE(a.filterHistory == b.filterHistory) << "step " << step;
  ASSERT_EQ(a.filterIndex, b.filterIndex) << "step " << step;
  ASSERT_EQ(a.decimation, b.decimation) << "step " << step;
}

}  // namespace

// A silent chip jumps its counters from reload to reload and feeds the output
// side in one piece; a random session of tones and noise (periods 0 to 1023,
// noise on tone 2, counters left mid-count by a mute) runs the same through
// that and tick by tick, in every output mode.
TEST(PSGSilence, JumpsMatchTickByTickRunning) {
  // ZUDARODI_PROPERTY_RUNS sets the steps per output mode (the full count is 200,000).
  const char* runs = std::getenv("ZUDARODI_PROPERTY_RUNS");
  const int kSteps = runs ? std::max(std::atoi(runs), 1) : 6000;
  for (int mode = 0; mode < 3; ++mode) {
    PSG fast, exact;
    exact.exactTicks = true;
    for (PSG* p : {&fast, &exact}) {
      p->outputPathEnabled = true;
      if (mode > 0) p->setOutputSampleRate(kPsgMasterHz, 48000);
      if (mode > 1) p->setBandLimitedOutput(true);
    }
    uint32_t seed = 977u + static_cast<uint32_t>(mode);
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int step = 0; step < kSteps; ++step) {
      const uint32_t r = next() >> 8;
      std::vector<uint8_t> bytes;
      switch (r % 8) {
        case 0: {  // a tone period, small ones often (0, 1 and 2 are edges)
          const int ch = static_cast<int>(next() >> 30) % 3;
          const int period = (next() >> 31) ? static_cast<int>(next() >> 29) : static_cast<int>(next() >> 22);
          bytes = {static_cast<uint8_t>(0x80 | ch << 5 | (period & 15)), static_cast<uint8_t>(period >> 4)};
          break;
        }
        case 1: bytes = {static_cast<uint8_t>(0xE0 | (next() >> 29))}; break;  // noise control
        case 2:  // one channel audible for a while
          bytes = {static_cast<uint8_t>(0x90 | (next() >> 30) << 5 | (next() >> 28))};
          break;
        case 3: bytes = {0x9F, 0xBF, 0xDF, 0xFF}; break;  // all muted
        default: break;
      }
      for (const uint8_t b : bytes) {
        fast.write(b);
        exact.write(b);
      }
      const int span = (r & 0x100) ? static_cast<int>(next() >> 12) : static_cast<int>(next() >> 24);
      if (r & 0x200) {
        fast.clockMaster(span);
        exact.clockMaster(span);
        if (r & 0x400) {
          ASSERT_EQ(fast.takeOutputSample(), exact.takeOutputSample()) << "step " << step;
        }
      } else {
        fast.runMaster(span);
        exact.runMaster(span);
      }
      expectSameChip(fast, exact, step);
      if (HasFatalFailure()) return;
    }
  }
}
