// The YM2612's outside: when writes land, timers, busy, status and the fault log.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "machine/ym2612.h"
#include "machine/ym2612_tables.h"

using ym2612::slotOf;

namespace {

struct PipelineChip {
  YM2612 ym;
  YMSample last;
  int samples = 0;

  void step() {
    if (ym.clockSlots(1, last)) ++samples;
  }
  void clock(int slots) {
    for (; slots > 0; slots -= 24)
      if (ym.clockSlots(std::min(slots, 24), last)) ++samples;
  }
  void toSlot(int slot) {
    while (ym.slot != slot) step();
  }
  // A complete write with time for it to land and for busy to clear.
  void write(int port, int reg, int value) {
    ym.writeAddress(static_cast<uint8_t>(reg), port);
    step();
    ym.writeData(static_cast<uint8_t>(value), port);
    clock(48);
  }
};

}  // namespace

TEST(YM2612Pipeline, GlobalRegistersActInTheSlotTheyAreSeenOnPort0Only) {
  struct Case {
    int reg, value;
    std::function<int(const YM2612&)> effect;
  };
  const Case cases[] = {
      {0x24, 0xAB, [](const YM2612& y) { return y.timerA.value; }},
      {0x26, 0x5C, [](const YM2612& y) { return y.timerB.value; }},
      {0x2B, 0x80, [](const YM2612& y) { return y.dacEnabled ? 1 : 0; }},
      {0x22, 0x0F, [](const YM2612& y) { return y.lfo.dividerMask; }},
  };
  const int expected[] = {0xAB << 2, 0x5C, 1, 5};
  for (int port = 0; port < 2; ++port) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      PipelineChip c;
      const int before = cases[i].effect(c.ym);
      c.ym.writeAddress(static_cast<uint8_t>(cases[i].reg), port);
      c.step();
      c.ym.writeData(static_cast<uint8_t>(cases[i].value), port);
      EXPECT_EQ(cases[i].effect(c.ym), before);
      c.step();  // the slot in which the write is seen
      EXPECT_EQ(cases[i].effect(c.ym), port == 0 ? expected[i] : before)
          << "register " << std::hex << cases[i].reg << " port " << port;
    }
  }
}

TEST(YM2612Pipeline, ChannelAndOperatorWritesLandWhenTheSlotSequenceReachesThem) {
  struct Case {
    int port, reg, seen, lands;
  };
  // TL registers: +0 S1 and +8 S2 land in the S1/S2 slots of their channel,
  // +4 S3 and +C S4 in the S3/S4 slots; channel registers in any of its slots.
  const Case cases[] = {
      {0, 0x41, 0, 1},  {0, 0x41, 1, 13}, {0, 0x41, 14, 1}, {0, 0x4D, 7, 19},
      {0, 0x45, 20, 7}, {1, 0x42, 5, 17}, {0, 0xB1, 2, 7},  {1, 0xB0, 4, 9},
  };
  for (const Case& k : cases) {
    PipelineChip c;
    c.toSlot((k.seen + 20) % 24);
    c.ym.writeAddress(static_cast<uint8_t>(k.reg), k.port);
    c.step();
    c.toSlot(k.seen);
    c.ym.writeData(0x7F, k.port);
    const int ch = (k.reg & 3) + 3 * k.port;
    const int op = ((k.reg >> 2) & 1) * 2 + ((k.reg >> 3) & 1);
    auto landed = [&] {
      return k.reg >= 0xB0 ? c.ym.channels[ch].algorithm == 7 : c.ym.ops[slotOf(ch, op)].tl == 0x7F;
    };
    int ran = -1;
    for (int i = 0; i < 48 && !landed(); ++i) {
      ran = c.ym.slot;
      c.step();
    }
    EXPECT_TRUE(landed());
    EXPECT_EQ(ran, k.lands) << "port " << k.port << " reg " << std::hex << k.reg << std::dec
                            << " seen in slot " << k.seen;
  }
}

TEST(YM2612Pipeline, SecondWriteBeforeLandingReplacesTheByte) {
  PipelineChip c;
  c.toSlot(20);
  c.ym.writeAddress(0x41, 0);  // TL ch 1 S1: lands in slot 1 or 13
  c.step();
  c.toSlot(2);
  c.ym.writeData(0x11, 0);
  c.step();
  c.step();
  c.ym.writeData(0x22, 0);  // seen in slot 4, before slot 13
  bool sawFirst = false;
  while (c.ym.slot != 14) {
    c.step();
    sawFirst |= c.ym.ops[slotOf(1, 0)].tl == 0x11;
  }
  EXPECT_FALSE(sawFirst);
  EXPECT_EQ(c.ym.ops[slotOf(1, 0)].tl, 0x22);
}

TEST(YM2612Pipeline, KeyOnReachesEachOperatorAtItsOwnSlot) {
  // 0x28 seen in slot 3; the channel's next S1 slot t takes the register
  // bits, then S3 keys at t+6, S2 at t+12, S4 at t+18 and S1 at t+24.
  struct Case {
    int value, channel, slotsToS1;
  };
  const Case cases[] = {{0xF1, 1, 22}, {0xF6, 5, 2}, {0xF0, 0, 21}};
  for (const Case& k : cases) {
    PipelineChip c;
    c.toSlot(2);
    c.ym.writeAddress(0x28, 0);
    c.step();
    c.ym.writeData(static_cast<uint8_t>(k.value), 0);
    c.step();  // slot 3
    int regAt = -1;
    int keyAt[4] = {-1, -1, -1, -1};
    for (int n = 1; n <= 60; ++n) {
      c.step();
      if (regAt < 0 && c.ym.ops[slotOf(k.channel, 3)].regKey) regAt = n;
      for (int op = 0; op < 4; ++op)
        if (keyAt[op] < 0 && c.ym.ops[slotOf(k.channel, op)].key) keyAt[op] = n;
    }
    const int t = k.slotsToS1;
    EXPECT_EQ(regAt, t) << "channel " << k.channel;
    EXPECT_EQ(keyAt[2], t + 6) << "S3, channel " << k.channel;
    EXPECT_EQ(keyAt[1], t + 12) << "S2, channel " << k.channel;
    EXPECT_EQ(keyAt[3], t + 18) << "S4, channel " << k.channel;
    EXPECT_EQ(keyAt[0], t + 24) << "S1, channel " << k.channel;
  }
}

TEST(YM2612Pipeline, BusyLasts32SlotsAndAWriteWhileBusyDoesNotExtendIt) {
  for (const bool secondWrite : {false, true}) {
    PipelineChip c;
    c.ym.writeAddress(0x30, 0);
    c.step();
    c.ym.writeData(0x01, 0);
    int busySlots = 0;
    for (int n = 1; n <= 60; ++n) {
      if (secondWrite && n == 10) c.ym.writeData(0x02, 0);
      c.step();
      if (c.ym.readStatus(0) & 0x80) ++busySlots;
    }
    EXPECT_EQ(busySlots, 32) << (secondWrite ? "with" : "without") << " a second write";
  }
  // Clocked in larger steps the busy time is the same 192 68000 cycles.
  PipelineChip c;
  c.ym.writeAddress(0x30, 0);
  c.step();
  c.ym.writeData(0x01, 0);
  const int steps[] = {24, 8, 1, 1};
  const bool busy[] = {true, true, true, false};
  for (int i = 0; i < 4; ++i) {
    c.clock(steps[i]);
    EXPECT_EQ((c.ym.readStatus(0) & 0x80) != 0, busy[i]) << "after step " << i;
  }
}

TEST(YM2612Pipeline, TimersOverflowEvery1024MinusNaAnd16x256MinusNbSamples) {
  struct Case {
    bool timerB;
    int value, periodSamples;
  };
  const Case cases[] = {{false, 1023, 1}, {false, 1000, 24}, {true, 255, 16}, {true, 250, 96}};
  for (const Case& k : cases) {
    PipelineChip c;
    if (k.timerB) {
      c.write(0, 0x26, k.value);
      c.write(0, 0x27, 0x0A);  // load and enable B
    } else {
      c.write(0, 0x24, k.value >> 2);
      c.write(0, 0x25, k.value & 3);
      c.write(0, 0x27, 0x05);
    }
    int lastOverflow = -1, period = -1, events = 0;
    bool was = false;
    for (int n = 0; n < 24 * 3 * k.periodSamples + 48; ++n) {
      c.step();
      const bool now = k.timerB ? c.ym.timerB.overflow : c.ym.timerA.overflow;
      if (now && !was) {
        if (lastOverflow >= 0) period = n - lastOverflow;
        lastOverflow = n;
        ++events;
      }
      was = now;
    }
    EXPECT_GE(events, 3);
    EXPECT_EQ(period, 24 * k.periodSamples) << (k.timerB ? "timer B " : "timer A ") << k.value;
    const int flag = k.timerB ? 2 : 1;
    EXPECT_EQ(c.ym.readStatus(0) & 3, flag);
    c.write(0, 0x27, k.timerB ? 0x20 : 0x10);  // reset the flag, stop the timer
    EXPECT_EQ(c.ym.readStatus(0) & 3, 0);
  }
}

TEST(YM2612Pipeline, StatusOffsetsOneToThreeHoldTheirByteFor1800000Cycles) {
  PipelineChip c;
  c.write(0, 0x24, 0xFF);
  c.write(0, 0x25, 0x03);
  c.write(0, 0x27, 0x05);
  c.clock(48);
  c.write(0, 0x27, 0x00);            // timer A stopped, its flag stays
  EXPECT_EQ(c.ym.readStatus(1), 0);  // nothing held yet
  const uint8_t status = c.ym.readStatus(0);
  EXPECT_EQ(status, 0x01);
  c.clock(300000 - 1);  // 1,800,000 68000 cycles are 300,000 slots
  for (int offset = 1; offset < 4; ++offset) EXPECT_EQ(c.ym.readStatus(offset), status);
  c.step();
  for (int offset = 1; offset < 4; ++offset) EXPECT_EQ(c.ym.readStatus(offset), 0);
}

// The Z80's run-ahead reads the status from a copy of the fields it depends
// on: it answers as the chip does after the same slots (timer overflows,
// flag resets and reloads, busy, the held byte), however the chip's clock
// is cut up, and it is not started under a write still in the pipeline or
// the test bits.
TEST(YM2612Pipeline, StatusAheadAnswersAsTheChipDoes) {
  struct Case {
    int na, nb, control;
  };
  const Case cases[] = {
      {1020, 250, 0x0F}, {1023, 255, 0x15}, {1000, 0, 0x2A}, {0, 254, 0x3F}, {1015, 240, 0x05}};
  std::mt19937 random(7);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.control);
    PipelineChip c;
    c.write(0, 0x24, k.na >> 2);
    c.write(0, 0x25, k.na & 3);
    c.write(0, 0x26, k.nb);
    c.write(0, 0x27, k.control);
    for (int round = 0; round < 300; ++round) {
      if (round % 25 == 24) {
        // A flag reset that leaves the chip busy.
        c.ym.writeAddress(0x27, 0);
        c.step();
        c.ym.writeData(static_cast<uint8_t>(k.control | 0x30), 0);
        YM2612::StatusAhead refused;
        EXPECT_FALSE(c.ym.startStatusAhead(refused));
        c.clock(2);
        // Read every slot or few through the busy span and past its end.
        for (int i = 0; i < 24; ++i) {
          YM2612::StatusAhead b;
          ASSERT_TRUE(c.ym.startStatusAhead(b));
          const int gap = 1 + i % 3;
          YM2612::clockStatusAhead(b, gap);
          c.clock(gap);
          ASSERT_EQ(YM2612::readStatusAhead(b, 0), c.ym.readStatus(0)) << "busy read " << i;
        }
      }
      YM2612::StatusAhead s;
      ASSERT_TRUE(c.ym.startStatusAhead(s));
      int gap = static_cast<int>(random() % 160);
      YM2612::clockStatusAhead(s, gap);
      while (gap > 0) {
        const int n = std::min(gap, 1 + static_cast<int>(random() % 30));
        c.clock(n);
        gap -= n;
      }
      const int offset = random() % 3 == 0 ? 3 : 0;
      ASSERT_EQ(YM2612::readStatusAhead(s, offset), c.ym.readStatus(offset)) << "round " << round;
      // The timers themselves, which later reads depend on.
      ASSERT_EQ(s.timerA.counter, c.ym.timerA.counter) << "round " << round;
      ASSERT_EQ(s.timerB.counter, c.ym.timerB.counter) << "round " << round;
      ASSERT_EQ(s.timerB.prescaler, c.ym.timerB.prescaler) << "round " << round;
    }
  }
  PipelineChip t;
  t.write(0, 0x21, 0x40);
  YM2612::StatusAhead s;
  EXPECT_FALSE(t.ym.startStatusAhead(s));
}

TEST(YM2612Pipeline, FaultLogRecordsUnpolledBusyWritesAndStabilizationWrites) {
  PipelineChip c;
  c.ym.setDebugAccessTrackingEnabled(true);
  c.ym.writeAddress(0x30, 0);
  c.step();
  c.ym.writeData(0x01, 0);
  c.clock(4);
  c.ym.writeData(0x02, 0);  // busy, status not read: a fault
  c.clock(4);
  c.ym.readStatus(0);
  c.ym.writeData(0x03, 0);  // busy but polled: fine
  ASSERT_EQ(c.ym.faultLog.total, 1u);
  const YMAccessFault& busy = c.ym.faultLog.entries[0];
  EXPECT_EQ(busy.kind, YMAccessFaultKind::BusyNoPoll);
  EXPECT_EQ(busy.registerAddress, 0x30);
  EXPECT_EQ(busy.value, 0x02);
  EXPECT_EQ(busy.cyclesSinceResetLift, -1);
  EXPECT_EQ(busy.busyCycles, 192 - 4 * 6 + 6);

  c.clock(48);
  c.ym.stabilizationWindowActive = true;
  c.ym.stabilizationWindowStart = 7000;
  const struct {
    int64_t time;
    bool logged;
  } times[] = {{6999, false}, {7000 + 7 * 100, true}, {7000 + 7 * 191, true}, {7000 + 7 * 192, false}};
  for (const auto& t : times) {
    const uint64_t before = c.ym.faultLog.total;
    c.ym.accessTime = t.time;
    c.ym.writeData(0x04, 0);
    c.clock(48);
    c.ym.readStatus(0);
    EXPECT_EQ(c.ym.faultLog.total - before, t.logged ? 1u : 0u) << "time " << t.time;
  }
  // A copy: the snapshot is a temporary.
  const YMAccessFault last = c.ym.faultLog.snapshot().back();
  EXPECT_EQ(last.kind, YMAccessFaultKind::Stabilization);
  EXPECT_EQ(last.cyclesSinceResetLift, 191);
  EXPECT_EQ(last.masterClock, 7000u + 7 * 191);

  c.ym.setDebugAccessTrackingEnabled(false);
  EXPECT_EQ(c.ym.faultLog.total, 0u);
}
