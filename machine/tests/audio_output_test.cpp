/*
 * Checks the stage that turns the chips' samples into 16-bit stereo output at the host rate. Each
 * test builds its own AudioOutput, so no phase or filter history passes between tests. They follow
 * the stages apart: how many output samples a line is due, how YM samples from the ring are
 * averaged into one output sample, and how emit filters, clamps and stores the result in the frame
 * buffer. Expected rates are worked out from the master clock, so they move with the video
 * standard.
 */
#include "machine/audio_output.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The frame bounds leave room for the fraction carried from line to line: 262 x 3.0574 is about
// 801, and 313 x 3.0855 about 966.
struct OutputStandardCase {
  const char* name;
  uint32_t hz;
  int lines;
  double perLine;
  int frameMin, frameMax;
};

TEST(AudioOutput, SampleCountPerLineAndFrameAt48k) {
  // 48,000 x 3,420 / master clock samples per line; 262 or 313 lines a frame.
  const OutputStandardCase cases[] = {
      {"NTSC", kNtscMasterClockHz, 262, 3.0574, 800, 802},
      {"PAL", kPalMasterClockHz, 313, 3.0855, 965, 967},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioOutput out;
    out.setSampleRate(48000, c.hz);
    EXPECT_NEAR(out.outputSamplesPerLine, c.perLine, 1e-4);
    // Later frames start from a carried phase, and the count check at the end holds only if
    // beginFrame restarts the buffer count.
    for (int frame = 0; frame < 3; ++frame) {
      out.beginFrame();
      int total = 0;
      for (int line = 0; line < c.lines; ++line) {
        const int n = out.samplesForLine();
        EXPECT_TRUE(n == 3 || n == 4) << "line " << line << " gave " << n;
        out.reserve(n);
        for (int i = 0; i < n; ++i) out.emit(0, 0);
        total += n;
      }
      EXPECT_GE(total, c.frameMin);
      EXPECT_LE(total, c.frameMax);
      // The buffer count is in 16-bit values, left and right apart, hence twice the samples.
      EXPECT_EQ(out.frameAudioSampleCount, 2 * total);
    }
  }
}

TEST(AudioOutput, ExactLineCountMatchesFractionalCount) {
  AudioOutput a, b;
  a.setSampleRate(48000, kNtscMasterClockHz);
  b.setSampleRate(48000, kNtscMasterClockHz);
  int ta = 0, tb = 0;
  for (int line = 0; line < 262 * 10; ++line) {
    // The exact form reports its phase through p, an integer that must stay below the master clock
    // rate.
    int64_t p = 0;
    ta += a.samplesForLine();
    tb += b.samplesForLineExact(p);
    EXPECT_GE(p, 0);
    EXPECT_LT(p, int64_t(kNtscMasterClockHz));
  }
  // Over 2,620 lines the two may differ by one sample where a sum lands near a whole number, but
  // the error must not build up.
  EXPECT_LE(std::abs(ta - tb), 1);
}

TEST(AudioOutput, YmResamplingAveragesAboutOnePointOneSamplesPerOutput) {
  AudioOutput out;
  out.analogFiltering = false;
  out.setSampleRate(48000, kNtscMasterClockHz);
  // The YM makes a sample every 1,008 master clocks, about 53,267 a second, and 53,267 / 48,000 is
  // 1.1097.
  EXPECT_NEAR(out.ymSamplesPerOutputSample, 1.1097, 1e-4);
  YMSampleRing ring;
  int consumedTwo = 0;
  for (int i = 0; i < 9000; ++i) {
    while (ring.count < 4) ring.push(YMSample::make(100, -100));
    // The drop in the ring's count is the number of samples averaged; equal inputs make the
    // average exact either way.
    const int before = ring.count;
    int l = 0, r = 0;
    out.nextYm(ring, l, r);
    EXPECT_EQ(l, 100);
    EXPECT_EQ(r, -100);
    const int taken = before - ring.count;
    ASSERT_TRUE(taken == 1 || taken == 2) << taken;
    consumedTwo += taken == 2;
  }
  // About every ninth output sample takes two YM samples.
  EXPECT_NEAR(consumedTwo, 9000 * 0.1097, 2);
}

TEST(AudioOutput, EmptyRingRepeatsLastFilteredSample) {
  AudioOutput out;
  out.analogFiltering = false;
  YMSampleRing ring;
  ring.push(YMSample::make(1234, 4321));
  int l = 0, r = 0;
  // Starting almost a sample ahead, the two calls want more than the one sample held, so the
  // output must hold its last value.
  out.ymSamplePhase = 0.99;
  out.nextYm(ring, l, r);
  EXPECT_EQ(l, 1234);
  out.nextYm(ring, l, r);
  EXPECT_EQ(l, 1234);
  EXPECT_EQ(r, 4321);
}

TEST(AudioOutput, RingDropsOldestWhenFull) {
  YMSampleRing ring;
  // Three pushes too many discard the values 0, 1 and 2, which leaves 3 as the oldest.
  for (int i = 0; i < YMSampleRing::kCapacity + 3; ++i) ring.push(YMSample::make(int16_t(i), 0));
  EXPECT_EQ(ring.count, YMSampleRing::kCapacity);
  YMSample s;
  ASSERT_TRUE(ring.pop(s));
  EXPECT_EQ(s.left(), 3);
}

TEST(AudioOutput, ConstantInputSettlesToZero) {
  // The low-pass spreads the step over several samples, so with filtering on the early check looks
  // at index 20, the left value of the eleventh pair.
  for (bool filtering : {true, false}) {
    AudioOutput out;
    out.analogFiltering = filtering;
    out.reserve(48000);
    for (int i = 0; i < 48000; ++i) out.emit(12000, -8000);
    const auto& buf = out.frameAudioBuffer;
    const int last = out.frameAudioSampleCount;
    EXPECT_EQ(buf[size_t(last - 2)], 0) << "filtering " << filtering;
    EXPECT_EQ(buf[size_t(last - 1)], 0) << "filtering " << filtering;
    // The step itself passes the blocker at first.
    EXPECT_GT(std::abs(int(buf[filtering ? 20 : 0])), 1000);
  }
}

TEST(AudioOutput, OutputClampsToInt16) {
  AudioOutput out;
  // With the low-pass off, the step reaches the clamp at full size.
  out.analogFiltering = false;
  out.emit(100000, -100000);
  EXPECT_EQ(out.frameAudioBuffer[0], 32767);
  EXPECT_EQ(out.frameAudioBuffer[1], -32768);
}

TEST(AudioOutput, LowPassRoundingTakesHalvesAwayFromZero) {
  // The low-pass output is rounded as std::lround rounds: halves away from
  // zero, the double just below a half down, and from 2^52 on (whole
  // already) as the library does.
  const double belowHalf = std::nextafter(0.5, 0.0);
  // Doubles just below 2^52 lie a half apart, so this is the largest one with a fraction.
  const double edge = 4503599627370495.5;  // 2^52 - 0.5
  for (const double magnitude :
       {0.0, 0.5, 1.5, 2.5, 0.49, belowHalf, 32767.5, 1e-300, 12345.4999, 7.75, edge, 2 * edge + 1, 9.0e15}) {
    for (const double v : {magnitude, -magnitude})
      EXPECT_EQ(AudioOutput::roundHalfAway(v), std::lround(v)) << v;
  }
  EXPECT_EQ(AudioOutput::roundHalfAway(2.5), 3);
  EXPECT_EQ(AudioOutput::roundHalfAway(-2.5), -3);
  // Adding 0.5 and truncating would give 1 here, because the sum itself rounds up to 1.0.
  EXPECT_EQ(AudioOutput::roundHalfAway(belowHalf), 0);
}

// Highest-frequency YM signal: alternating full-scale samples.
double alternatingEnergyAfterPrefilter(AudioOutput& out) {
  double energy = 0;
  for (int i = 0; i < 2000; ++i) {
    int l = 0, r = 0;
    out.filterYm(YMSample::make(i & 1 ? 8000 : -8000, 0), l, r);
    // The first 1000 samples are left out so that the filter's start-up does not count.
    if (i >= 1000) energy += double(l) * l;
  }
  return energy;
}

TEST(AudioOutput, Model2PrefilterAttenuatesOnlyWhenFilteringIsOn) {
  AudioOutput model1;
  EXPECT_NEAR(alternatingEnergyAfterPrefilter(model1), 1000.0 * 8000 * 8000, 1);

  AudioOutput model2;
  model2.setConsoleModel(AudioOutput::Model2);
  // Under 5 percent of the unfiltered energy may remain.
  EXPECT_LT(alternatingEnergyAfterPrefilter(model2), 1000.0 * 8000 * 8000 * 0.05);
  EXPECT_EQ(model2.prefilterRate, int(kNtscMasterClockHz / 1008));

  AudioOutput unfiltered;
  unfiltered.analogFiltering = false;
  unfiltered.setConsoleModel(AudioOutput::Model2);
  EXPECT_NEAR(alternatingEnergyAfterPrefilter(unfiltered), 1000.0 * 8000 * 8000, 1);
}

TEST(AudioOutput, ModelSwitchChangesFilteringButNotSampleCount) {
  AudioOutput a, b;
  b.setConsoleModel(AudioOutput::Model2);
  EXPECT_NE(a.lowPassCoefficient, b.lowPassCoefficient);
  // One-pole corner: 1 - exp(-2*pi*3059/48000).
  EXPECT_NEAR(a.lowPassCoefficient, 1 - std::exp(-2 * M_PI * 3059.0 / 48000), 1e-4);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(a.samplesForLine(), b.samplesForLine());
}

TEST(AudioOutput, RateBelowOneIsIgnoredAndRateChangeClearsPhases) {
  AudioOutput out;
  // One line leaves a fraction of about 0.0574 in the phase, so the refused rate can be seen to
  // keep it and the accepted one to clear it.
  out.samplesForLine();
  out.setSampleRate(0, kNtscMasterClockHz);
  EXPECT_EQ(out.sampleRate, 48000);
  EXPECT_NE(out.outputSamplePhase, 0);
  out.setSampleRate(44100, kPalMasterClockHz);
  EXPECT_EQ(out.outputSamplePhase, 0);
  EXPECT_NEAR(out.outputSamplesPerLine, 44100.0 * 3420 / kPalMasterClockHz, 1e-9);
}

}  // namespace
