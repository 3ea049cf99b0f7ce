// Sound produced by the slot engine: pitch, envelope edges, mixing and the DAC.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/ym2612.h"
#include "machine/ym2612_tables.h"

using ym2612::slotOf;

namespace {

constexpr double kNtscMasterHz = 53693175.0;
constexpr double kSampleHz = kNtscMasterHz / 1008.0;

// Drives the chip as a sound driver would: address, one slot, data, then
// enough slots for the write to land and busy to clear.
struct Chip {
  YM2612 ym;
  std::vector<YMSample> samples;

  void clock(int slots) {
    while (slots > 0) {
      const int n = std::min(slots, 24);
      YMSample s;
      if (ym.clockSlots(n, s)) samples.push_back(s);
      slots -= n;
    }
  }
  void write(int port, int reg, int value) {
    ym.writeAddress(static_cast<uint8_t>(reg), port);
    clock(1);
    ym.writeData(static_cast<uint8_t>(value), port);
    clock(32);
  }
  void runSamples(int count) { clock(24 * count); }

  // Channel ch (0-5) as algorithm 7 with only S1 sounding: a pure sine.
  void pureCarrier(int ch, int block, int fnum, int mul = 1) {
    const int port = ch / 3;
    const int c = ch % 3;
    write(0, 0x22, 0);
    write(port, 0xB0 + c, 0x07);
    write(port, 0xB4 + c, 0xC0);
    for (int op = 0; op < 4; ++op) {
      const int off = op * 4 + c;
      write(port, 0x30 + off, mul);
      write(port, 0x40 + off, op == 0 ? 0 : 127);
      write(port, 0x50 + off, 0x1F);
      write(port, 0x60 + off, 0);
      write(port, 0x70 + off, 0);
      write(port, 0x80 + off, 0x0F);
      write(port, 0x90 + off, 0);
    }
    write(port, 0xA4 + c, block << 3 | fnum >> 8);
    write(port, 0xA0 + c, fnum & 0xFF);
    write(0, 0x28, 0xF0 | (ch < 3 ? ch : ch + 1));
  }
};

// Frequency from the rising zero crossings of the left channel (mean removed).
double measuredFrequency(const std::vector<YMSample>& samples, size_t from) {
  double mean = 0;
  for (size_t i = from; i < samples.size(); ++i) mean += samples[i].left();
  mean /= static_cast<double>(samples.size() - from);
  long first = -1, crossings = 0;
  double firstAt = 0, lastAt = 0;
  for (size_t i = from + 1; i < samples.size(); ++i) {
    const double a = samples[i - 1].left() - mean, b = samples[i].left() - mean;
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) {
        first = static_cast<long>(i);
        firstAt = at;
      }
      lastAt = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * kSampleHz / (lastAt - firstAt);
}

}  // namespace

TEST(YM2612Engine, PureCarrierPlaysTheFrequencyOfItsBlockAndFNumber) {
  struct Case {
    int channel, block, fnum, mul;
  };
  // F = fnum * 2^(block-1) * MUL * sampleRate / 2^20 (MUL 0 counts as 1/2).
  const Case cases[] = {{0, 4, 1083, 1}, {5, 2, 644, 1}, {2, 5, 1200, 2}, {3, 3, 700, 0}};
  for (const Case& c : cases) {
    Chip chip;
    chip.pureCarrier(c.channel, c.block, c.fnum, c.mul);
    const size_t start = chip.samples.size() + 200;  // past the attack
    chip.runSamples(200 + static_cast<int>(kSampleHz / 2));
    const double mul = c.mul == 0 ? 0.5 : c.mul;
    const double expected = c.fnum * std::ldexp(1.0, c.block - 1) * mul * kSampleHz / 1048576.0;
    const double got = measuredFrequency(chip.samples, start);
    EXPECT_NEAR(got, expected, expected * 0.01)
        << "channel " << c.channel << " block " << c.block << " fnum " << c.fnum << " mul " << c.mul;
    // A full-scale sine: 8,160 + 128 on top of five idle channels' 640, scaled by 79/120.
    int peak = -40000, trough = 40000;
    for (size_t i = start; i < chip.samples.size(); ++i) {
      peak = std::max<int>(peak, chip.samples[i].left());
      trough = std::min<int>(trough, chip.samples[i].left());
    }
    EXPECT_EQ(peak, (8160 + 128 + 640) * 79 / 120);
    EXPECT_EQ(trough, (-8192 - 96 + 640) * 79 / 120);
  }
}

TEST(YM2612Engine, AttackRate62Or63SetsTheLevelToZeroAtKeyOn) {
  // AR 31 gives rate 62 + key scaling; AR 30 at block 0 gives rate 60, which
  // climbs over several envelope steps instead.
  struct Case {
    int ar;
    bool instant;
  };
  for (const Case k : {Case{31, true}, Case{30, false}}) {
    Chip chip;
    chip.write(0, 0x50, k.ar);  // ch 0 S1, KS 0
    chip.write(0, 0x80, 0x0F);
    chip.write(0, 0xA4, 0x00);
    chip.write(0, 0xA0, 0x40);
    YM2612::Operator& s1 = chip.ym.ops[0];
    ASSERT_EQ(s1.egLevel, 1023);
    chip.write(0, 0x28, 0x10);  // key on S1 only
    // The key is sampled in slot 0; its envelope step runs two slots later.
    int steps = 0;
    while (!s1.key && steps < 100) {
      chip.clock(1);
      ++steps;
    }
    ASSERT_TRUE(s1.key);
    chip.clock(2);
    EXPECT_EQ(s1.egState, YM2612::EgAttack) << "AR " << k.ar;
    if (k.instant)
      EXPECT_EQ(s1.egLevel, 0) << "AR " << k.ar;
    else
      EXPECT_EQ(s1.egLevel, 1023) << "AR " << k.ar;  // the attack starts from the old level
  }
}

TEST(YM2612Engine, OutputSaturatesAbove49774AndScalesBy79Over120) {
  // With the DAC test bit (0x2C bit 5) every one of the 24 slots adds the DAC
  // value plus 32 to both sides, the only way to reach the clip points.
  struct Case {
    int data, lowBit, expected;
  };
  const Case cases[] = {
      {0xFF, 1, 32767},            // 24 * 8,192 far above 49,774
      {159, 1, 49152 * 79 / 120},  // (319 - 256) * 32 = 2,016: 24 * 2,048 = 49,152
      {0x00, 0, -32768},           // 24 * -8,192
      {96, 0, -49152 * 79 / 120},  // (192 - 256) * 32 = -2,048 (no +32 below 0): 24 * -2,048
  };
  for (const Case& k : cases) {
    Chip chip;
    chip.write(0, 0x2A, k.data);
    chip.write(0, 0x2C, 0x20 | k.lowBit << 3);
    chip.runSamples(2);
    EXPECT_EQ(chip.samples.back().left(), k.expected) << "DAC data " << k.data;
    EXPECT_EQ(chip.samples.back().right(), k.expected) << "DAC data " << k.data;
  }
}

TEST(YM2612Engine, DacReplacesChannelSixAndAPannedOffChannelStillAddsItsSign) {
  struct Case {
    int data, lowBit, pan;
  };
  const Case cases[] = {{0x00, 0, 0x80}, {0xFF, 1, 0x40}, {0x90, 0, 0xC0}, {0x40, 1, 0x00}};
  for (const Case& k : cases) {
    Chip chip;
    // Channel 6 plays a loud tone that the DAC must hide entirely.
    chip.pureCarrier(5, 4, 1000);
    chip.write(1, 0xB6, k.pan);
    chip.write(0, 0x2C, k.lowBit << 3);
    chip.write(0, 0x2A, k.data);
    chip.write(0, 0x2B, 0x80);
    chip.runSamples(4);
    const int dac = ((k.data * 2 + k.lowBit) - 256) * 32;
    EXPECT_EQ(chip.ym.dacValue, dac);
    // Five silent channels add 4 x +32 each; channel 6 adds its value plus
    // the three sign steps when panned in, and only 4 sign steps when out.
    const int sign = dac < 0 ? -32 : 32;
    const int in = 640 + 3 * sign + dac + (dac >= 0 ? 32 : 0);
    const int out = 640 + 4 * sign;
    for (int i = 0; i < 4; ++i) {
      const YMSample s = chip.samples[chip.samples.size() - 1 - i];
      EXPECT_EQ(s.left(), ((k.pan & 0x80) ? in : out) * 79 / 120) << "DAC data " << k.data;
      EXPECT_EQ(s.right(), ((k.pan & 0x40) ? in : out) * 79 / 120) << "DAC data " << k.data;
    }
  }
}

TEST(YM2612Engine, LfoStepsEveryDividerMaskSamples) {
  for (const int freq : {0, 3, 7}) {
    Chip chip;
    chip.write(0, 0x22, 0x08 | freq);
    int lastChange = -1, period = -1;
    uint8_t step = chip.ym.lfo.step;
    for (int n = 0; n < 3 * 108 * 24; ++n) {
      chip.clock(1);
      if (chip.ym.lfo.step != step) {
        if (lastChange >= 0) period = n - lastChange;
        lastChange = n;
        step = chip.ym.lfo.step;
      }
    }
    EXPECT_EQ(period, 24 * ym2612::lfo_divider_masks[freq]) << "LFO frequency " << freq;
  }
  Chip off;
  off.write(0, 0x22, 0x07);  // disabled: the step is held at 0
  off.runSamples(200);
  EXPECT_EQ(off.ym.lfo.step, 0);
  EXPECT_EQ(off.ym.lfo.amValue, 126);
}

TEST(YM2612Engine, CsmModeKeysChannelThreeOnTimerAOverflow) {
  Chip chip;
  chip.pureCarrier(2, 4, 1083);
  chip.write(0, 0x28, 0x02);  // key off again
  chip.runSamples(400);       // RR 15 releases quickly
  ASSERT_EQ(chip.ym.ops[slotOf(2, 0)].egLevel, 1023);
  chip.write(0, 0x24, 0xFF);
  chip.write(0, 0x25, 0x03);  // NA = 1023: an overflow every sample
  chip.write(0, 0x27, 0x85);  // CSM, load and enable A
  chip.runSamples(50);
  EXPECT_TRUE(chip.ym.csmTrigger);
  EXPECT_TRUE(chip.ym.ops[slotOf(2, 0)].key);
  EXPECT_LT(chip.ym.ops[slotOf(2, 0)].egLevel, 1023);
}

TEST(YM2612Engine, EnvelopeDecaysToTheSustainLevelHoldsAndReleases) {
  // D1R 24 at block 0 is rate 48: one step of 1 every third sample. SL 2
  // ends the decay at level 64; D2R 0 then holds it; RR 15 (rate 62)
  // releases by 8 every third sample.
  Chip chip;
  chip.write(0, 0x50, 0x1F);  // AR 31: instant attack
  chip.write(0, 0x60, 24);
  chip.write(0, 0x70, 0);
  chip.write(0, 0x80, 0x2F);
  chip.write(0, 0xA4, 0x00);
  chip.write(0, 0xA0, 0x40);
  const YM2612::Operator& s1 = chip.ym.ops[0];
  chip.write(0, 0x28, 0x10);
  chip.runSamples(3);
  ASSERT_EQ(s1.egState, YM2612::EgDecay);
  const int start = s1.egLevel;
  chip.runSamples(30);
  EXPECT_NEAR(s1.egLevel - start, 10, 1);  // 30 samples of rate 48
  chip.runSamples(300);
  EXPECT_EQ(s1.egState, YM2612::EgSustain);
  EXPECT_EQ(s1.egLevel, 64);
  chip.runSamples(300);
  EXPECT_EQ(s1.egLevel, 64);

  chip.write(0, 0x28, 0x00);
  chip.runSamples(3);
  EXPECT_EQ(s1.egState, YM2612::EgRelease);
  chip.runSamples(30);
  EXPECT_NEAR(s1.egLevel, 64 + 8 * 10 + 8, 16);
  chip.runSamples(400);
  EXPECT_EQ(s1.egLevel, 1023);  // past 1007 the level is forced to silence
}

TEST(YM2612Engine, ReleasedChipSettlesOnFullAttenuationWhateverTheCallSizes) {
  // TL 0 without AM: during the release the attenuation passes 1008-1022
  // before the level is forced to 1023, so the previous attenuation of each
  // record lags one sample behind. Once everything is silent every record
  // holds 1023 and the six groups mix to 6 * 128 * 79 / 120 on both sides.
  for (const int callSlots : {1, 5, 7, 24}) {
    Chip chip;
    chip.pureCarrier(0, 4, 0x2A0);
    chip.write(0, 0x80, 0x0F);  // RR 15
    chip.runSamples(20);
    chip.write(0, 0x28, 0x00);
    YMSample last;
    for (int i = 0; i < 600 * 24 / callSlots; ++i)
      if (chip.ym.clockSlots(callSlots, last)) chip.samples.push_back(last);
    chip.runSamples(2);  // end on a sample boundary
    for (int w = 0; w < 24; ++w) {
      const YM2612::SlotRecord& r = chip.ym.records[w];
      EXPECT_EQ(r.attPrev, 1023) << "slot " << w << ", calls of " << callSlots;
      EXPECT_EQ(r.envPart, 1023) << "slot " << w << ", calls of " << callSlots;
      EXPECT_EQ(chip.ym.ops[w].egState, YM2612::EgRelease) << "slot " << w;
    }
    EXPECT_EQ(chip.samples.back().left(), 505);
    EXPECT_EQ(chip.samples.back().right(), 505);
  }
}

TEST(YM2612Engine, ScriptedSessionKeepsItsRecordedOutput) {
  // A fixed pseudo-random session of register writes (keys, rates, SSG-EG,
  // LFO, channel 3 special and CSM mode, timers, DAC, the test registers),
  // status reads and calls of every size, long silences included. The hash
  // covers every sample, status byte and, now and then, the operator and
  // pipeline state; it was recorded from the chip as it runs slot by slot, so
  // any faster path that changes a single value shows here. Update it only
  // for a deliberate change of behaviour.
  YM2612 ym;
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (v >> (8 * i)) & 0xFF;
      hash *= 1099511628211ull;
    }
  };
  uint32_t seed = 2612;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto write = [&](int port, int reg, int value) {
    YMSample s;
    ym.writeAddress(static_cast<uint8_t>(reg), port);
    if (ym.clockSlots(1, s)) mix(s.word);
    ym.writeData(static_cast<uint8_t>(value), port);
    if (ym.clockSlots(24, s)) mix(s.word);
  };
  static constexpr uint8_t kChipRegs[] = {0x21, 0x22, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x2C};
  for (int step = 0; step < 60000; ++step) {
    // Busy phases of frequent writes alternate with quiet ones, which begin
    // with a quick release of every operator so that the chip falls silent.
    const bool quiet = (step / 5000) % 2 == 1;
    if (step % 10000 == 5000) {
      write(0, 0x21, 0);
      write(0, 0x2C, 0);
      write(0, 0x27, static_cast<int>(next(64)));  // no CSM
      for (int port = 0; port < 2; ++port) {
        for (int reg = 0x80; reg < 0xA0; ++reg)
          if ((reg & 3) != 3) write(port, reg, reg < 0x90 ? static_cast<int>(next(16)) << 4 | 0x0F : 0);
      }
      for (const int channel : {0, 1, 2, 4, 5, 6}) write(0, 0x28, channel);
    }
    if (next(quiet ? 3000 : 30) == 0) {
      int port = static_cast<int>(next(2)), reg, value = static_cast<int>(next(256));
      const uint32_t kind = next(20);
      if (kind < 3) {
        port = 0;
        reg = 0x28;
        if (quiet || next(2)) value &= 0x07;  // mostly key-offs
      } else if (kind < 5) {
        port = 0;
        reg = kChipRegs[next(sizeof kChipRegs)];
        if ((reg == 0x21 || reg == 0x2C) && (quiet || next(4))) value = 0;
        if (reg == 0x27 && quiet) value &= 0x3F;
      } else if (kind < 14) {
        reg = 0x30 + static_cast<int>(next(0x70));
        if ((reg & 0xF0) == 0x40 && next(2)) value = static_cast<int>(next(2));
        if ((reg & 0xF0) == 0x90 && next(2)) value = 0;
      } else {
        reg = 0xA0 + static_cast<int>(next(0x18));
      }
      YMSample s;
      ym.writeAddress(static_cast<uint8_t>(reg), port);
      if (ym.clockSlots(static_cast<int>(next(3)), s)) mix(s.word);
      ym.writeData(static_cast<uint8_t>(value), port);
      continue;
    }
    if (next(16) == 0) mix(ym.readStatus(static_cast<int>(next(4))));
    YMSample s;
    mix(ym.clockSlots(next(4) ? 24 : static_cast<int>(next(25)), s) ? s.word : 1);
    if (step % 97 == 0) {
      for (int w = 0; w < 24; ++w) {
        const YM2612::Operator& o = ym.ops[w];
        const YM2612::SlotRecord& r = ym.records[w];
        mix(o.egLevel | o.egState << 10 | uint64_t{o.phase} << 16 | uint64_t(uint16_t(o.outCur)) << 36);
        mix(r.attCur | r.attPrev << 16 | uint64_t{r.envPart} << 32 | uint64_t{r.rate} << 48 |
            uint64_t{r.routePrev} << 56);
      }
    }
  }
  EXPECT_EQ(hash, 0x42768c5f823fe61ull);
}
