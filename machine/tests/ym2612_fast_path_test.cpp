// The chip's faster paths (whole calls without the write pipeline, silent
// channels and a silent chip skipped, values cached from the registers) against
// the chip forced through every stage of every slot.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "machine/ym2612.h"
#include "state/state_ym2612.h"

namespace {

std::string stateBytes(const YM2612& ym) {
  std::ostringstream os;
  ym2612_state::write(os, ym);
  return os.str();
}

// Two chips fed the same accesses; every result they give must agree.
struct Pair {
  std::unique_ptr<YM2612> fast = std::make_unique<YM2612>();
  YM2612 exact;
  long samples = 0;

  Pair() { exact.exactSlots = true; }

  void clock(int slots) {
    YMSample a, b;
    const bool fa = fast->clockSlots(slots, a);
    const bool fb = exact.clockSlots(slots, b);
    ASSERT_EQ(fa, fb);
    if (fa) {
      ASSERT_EQ(a.word, b.word) << "sample " << samples;
      ++samples;
    }
  }
  void address(int port, int reg) {
    fast->writeAddress(static_cast<uint8_t>(reg), port);
    exact.writeAddress(static_cast<uint8_t>(reg), port);
  }
  void data(int port, int value) {
    fast->writeData(static_cast<uint8_t>(value), port);
    exact.writeData(static_cast<uint8_t>(value), port);
  }
  // As the console applies registers when it restores a state: at once,
  // wherever the slot counter stands.
  void direct(int port, int reg, int value) {
    fast->writeRegister(reg, static_cast<uint8_t>(value), port);
    exact.writeRegister(reg, static_cast<uint8_t>(value), port);
  }
  void status(int offset) { ASSERT_EQ(fast->readStatus(offset), exact.readStatus(offset)); }
  void write(int port, int reg, int value) {
    address(port, reg);
    clock(1);
    data(port, value);
    clock(24);
    clock(8);
  }
  // The fast chip continues from its own saved state, taken wherever the
  // slot counter stands.
  void reload() {
    std::stringstream ss;
    ym2612_state::write(ss, *fast);
    auto loaded = std::make_unique<YM2612>();
    ASSERT_TRUE(ym2612_state::read(ss, *loaded));
    fast = std::move(loaded);
  }
};

// A linear congruential stream, so that a failing session can be replayed.
struct Random {
  uint32_t seed;
  uint32_t operator()(uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  }
};

// Every channel set up with LFO modulation and keyed on.
void keyAllChannels(Pair& p) {
  for (int ch = 0; ch < 6; ++ch) {
    const int port = ch / 3, c = ch % 3;
    p.write(port, 0xB0 + c, (ch * 9) & 0x3F);
    p.write(port, 0xB4 + c, 0xC0 | (ch & 3) << 4 | ch);
    for (int op = 0; op < 4; ++op) {
      const int off = op * 4 + c;
      p.write(port, 0x30 + off, 0x10 * (op & 3) + 1 + op);
      p.write(port, 0x40 + off, 0x08 + 4 * op);
      p.write(port, 0x50 + off, 0x1C);
      p.write(port, 0x60 + off, 0x85);
      p.write(port, 0x70 + off, 0x02);
      p.write(port, 0x80 + off, 0x27);
    }
    p.write(port, 0xA4 + c, 0x22);
    p.write(port, 0xA0 + c, 0x69 + 16 * ch);
    p.write(0, 0x28, 0xF0 | (ch < 3 ? ch : ch + 1));
  }
}

// Every operator set to the fastest release and every channel keyed off:
// the chip falls silent.
void releaseAllChannels(Pair& p) {
  for (int port = 0; port < 2; ++port)
    for (int reg = 0x80; reg < 0x90; ++reg)
      if ((reg & 3) != 3) p.write(port, reg, 0x0F);
  for (const int channel : {0, 1, 2, 4, 5, 6}) p.write(0, 0x28, channel);
}

TEST(YM2612FastPath, RandomSessionMatchesTheSlotExactChipSampleForSampleAndInState) {
  // Busy stretches of writes landing at random slots (keys, every operator
  // and channel register, LFO, timers with CSM, channel 3 special mode, the
  // DAC, now and then the test registers; some applied at once, as a state
  // restore does) alternate with stretches that
  // release everything so that channels and then the whole chip fall silent.
  Pair p;
  Random next{24};
  static constexpr uint8_t kChipRegs[] = {0x21, 0x22, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x2C};
  keyAllChannels(p);
  for (int step = 0; step < 40000; ++step) {
    const bool quiet = (step / 4000) % 2 == 1;
    if (step % 8000 == 4000) {
      p.write(0, 0x21, 0);
      p.write(0, 0x2C, 0);
      p.write(0, 0x27, static_cast<int>(next(64)));  // no CSM
      for (int port = 0; port < 2; ++port)
        for (int reg = 0x80; reg < 0xA0; ++reg)
          if ((reg & 3) != 3) p.write(port, reg, reg < 0x90 ? 0x0F : 0);
      for (const int channel : {0, 1, 2, 4, 5, 6}) p.write(0, 0x28, channel);
    }
    if (next(quiet ? 2000 : 12) == 0) {
      int port = static_cast<int>(next(2)), reg, value = static_cast<int>(next(256));
      const uint32_t kind = next(20);
      if (kind < 4) {
        port = 0;
        reg = 0x28;
        if (quiet) value &= 0x07;
      } else if (kind < 6) {
        port = 0;
        reg = kChipRegs[next(sizeof kChipRegs)];
        if ((reg == 0x21 || reg == 0x2C) && next(4)) value = 0;
        if (reg == 0x27 && quiet) value &= 0x3F;
      } else if (kind < 15) {
        reg = 0x30 + static_cast<int>(next(0x70));
        if ((reg & 0xF0) == 0x90 && next(2)) value = 0;
      } else {
        reg = 0xA0 + static_cast<int>(next(0x18));
      }
      if (next(8) == 0) {
        p.direct(port, reg, value);
      } else {
        p.address(port, reg);
        p.clock(static_cast<int>(next(3)));
        p.data(port, value);
      }
    }
    if (next(16) == 0) p.status(static_cast<int>(next(4)));
    p.clock(next(4) ? 24 : static_cast<int>(next(25)));
    if (HasFatalFailure()) return;
    if (step % 61 == 0) {
      ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs at step " << step;
    }
    if (step % 1999 == 0) p.reload();
  }
  EXPECT_GT(p.samples, 35000);
}

TEST(YM2612FastPath, SparseSessionWithSomeOperatorsKeyedMatchesTheSlotExactChip) {
  // Rare writes, so that operators keyed off inside sounding channels decay
  // to 1023 and stay there for long runs: key writes with random operator
  // bits, mostly off, TL often 0 (the attenuation still below 1023 for a moment after
  // the level reaches it), SSG-EG on single operators, and the test
  // register's output (nonzero from every operator) on for a part of a
  // sample and turned off at the last slot of a call or between calls, and
  // algorithm changes. Short calls put the checks that start a call at every
  // slot. Now and then the fast chip reloads a state whose accumulator is
  // beyond the limits the full stages clamp it to.
  Pair p;
  Random next{2612};
  keyAllChannels(p);
  for (int port = 0; port < 2; ++port)
    for (int reg = 0x80; reg < 0x90; ++reg)
      if ((reg & 3) != 3) p.write(port, reg, 0x2C);
  for (int step = 0; step < 60000; ++step) {
    if (next(60) == 0) {
      const int port = static_cast<int>(next(2));
      const int c = static_cast<int>(next(3));
      const uint32_t kind = next(12);
      if (kind < 4) {
        p.write(0, 0x28, static_cast<int>((next(16) & next(16)) << 4 | (port << 2) | c));
      } else if (kind < 9) {
        const int reg = 0x30 + 0x10 * static_cast<int>(next(7)) + 4 * static_cast<int>(next(4)) + c;
        int value = static_cast<int>(next(256));
        if ((reg & 0xF0) == 0x40 && next(4)) value &= 1;
        if ((reg & 0xF0) == 0x80) value |= 8;  // releases that end within the session
        if ((reg & 0xF0) == 0x90 && next(3)) value = 0;
        if (next(8) == 0)
          p.direct(port, reg, value);
        else
          p.write(port, reg, value);
      } else if (kind < 11) {
        p.address(0, 0x21);
        p.clock(1);
        p.data(0, 0x10);
        p.clock(1 + static_cast<int>(next(20)));
        if (next(2)) {
          p.direct(0, 0x21, 0);
        } else {
          p.address(0, 0x21);
          p.clock(1);
          p.data(0, 0);
          p.clock(1);  // lands at the last slot of this call
        }
      } else if (next(2)) {
        p.write(port, 0xA4 + c, static_cast<int>(next(0x40)));
        p.write(port, 0xA0 + c, static_cast<int>(next(256)));
      } else if (next(2)) {
        p.direct(port, 0xB0 + c, static_cast<int>(next(64)));
      } else {
        p.write(port, 0xB0 + c, static_cast<int>(next(64)));
      }
    }
    if (next(32) == 0) p.status(static_cast<int>(next(4)));
    p.clock(next(4) ? 1 + static_cast<int>(next(6)) : 24);
    if (HasFatalFailure()) return;
    if (step % 61 == 0) {
      ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs at step " << step;
    }
    if (step % 1999 == 0) {
      const int c = static_cast<int>(next(6));
      const int accumulator = next(2) ? 20000 : -20000;
      p.fast->channels[c].accumulator = accumulator;
      p.exact.channels[c].accumulator = accumulator;
      p.reload();
    }
  }
  EXPECT_GT(p.samples, 10000);
}

}  // namespace

TEST(YM2612FastPath, LfoRateRaisedAtOnceMidSampleStepsAtTheNextSlot) {
  // A restore applying register 0x22 can leave the divider already past the
  // new, shorter period in the middle of a sample; the next slot must step
  // the LFO and restart the divider, wherever the calls begin.
  for (const int at : {0, 1, 5, 13, 23}) {
    Pair p;
    p.write(0, 0x22, 0x08);  // LFO on, every 108 samples
    for (int i = 0; i < 12; ++i) p.clock(24);
    p.clock(at);  // the divider has counted 13 samples: bit 3 set
    ASSERT_EQ(p.fast->lfo.divider & 8, 8);
    p.direct(0, 0x22, 0x0E);  // every 8 samples: mask 8, already full
    for (int i = 0; i < 40; ++i) p.clock(7);
    EXPECT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs, applied at slot " << at;
  }
}

TEST(YM2612FastPath, AlgorithmAppliedAtOnceReachesTheRouteLatchOfEveryCallKind) {
  // A restore applies register 0xB0 at once, with no write pending: the
  // route latch (six slots ahead of the slot that runs it, on the same
  // channel's next operator group) must take the new algorithm in calls
  // without the write pipeline too: with every channel sounding, with one
  // channel sounding among silent ones, and with one operator of a sounding
  // channel silent (S1, whose slot runs the latch of S3), wherever the slot
  // counter stands when it is applied. A register write drops the silence
  // proofs of its channel, and they are checked again one channel a call:
  // the calls before the write vary, so that one of them is checked again
  // at the first call after it.
  enum Scene { AllSounding, OneChannel, SilentOperator };
  for (const Scene scene : {AllSounding, OneChannel, SilentOperator}) {
    for (const int at : {0, 3, 11, 18}) {
      for (int turn = 0; turn < 6; ++turn) {
        SCOPED_TRACE(testing::Message()
                     << "scene " << scene << ", applied after " << at << " slots, turn " << turn);
        Pair p;
        keyAllChannels(p);
        if (scene == OneChannel) {
          for (const int channel : {1, 2, 4, 5, 6}) p.write(0, 0x28, channel);
          for (int port = 0; port < 2; ++port)
            for (int reg = 0x80; reg < 0x90; ++reg)
              if ((reg & 3) != 3 && reg != 0x80 && reg != 0x84 && reg != 0x88 && reg != 0x8C)
                p.write(port, reg, 0x0F);
        } else if (scene == SilentOperator) {
          p.write(0, 0x80, 0x0F);  // channel 1 S1: the fastest release
          p.write(0, 0x28, 0xE0);  // channel 1 keyed with S2, S3 and S4 only
        }
        for (int i = 0; i < 400; ++i) p.clock(24);
        p.direct(0, 0xB0, 0x38);  // channel 1: feedback 7, algorithm 0
        for (int i = 0; i < 8 + turn; ++i) p.clock(24);
        p.clock(at);
        p.direct(0, 0xB0, 0x3D);  // algorithm 5: the routes of S2, S3 and S4 change
        for (int i = 0; i < 8; ++i) {
          p.clock(24);
          if (HasFatalFailure()) return;
          ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs after sample " << i;
        }
      }
    }
  }
}

TEST(YM2612FastPath, WriteLandingInsideACallLeavesTheRestOfTheCallToTheFasterPaths) {
  // A call whose slots take a write through the pipeline runs those slots
  // with every check and the rest of the call as a call of its own (timer A
  // overflowing in every sample): a timer load and reset, a timer B value, an LFO rate whose divider is
  // already past the new period, a key-on and an algorithm, each landing at every slot of a call.
  struct Write {
    int reg, value;
  } writes[] = {{0x27, 0x3F}, {0x26, 0xFF}, {0x22, 0x0E}, {0x28, 0xF1}, {0xB1, 0x3D}};
  for (const Write& w : writes) {
    for (int at = 0; at < 24; ++at) {
      SCOPED_TRACE(testing::Message() << "register " << std::hex << w.reg << std::dec << " at slot " << at);
      Pair p;
      keyAllChannels(p);
      p.write(0, 0x24, 0xFF);
      p.write(0, 0x25, 0x03);  // timer A overflows every sample
      p.write(0, 0x26, 0xF0);
      p.write(0, 0x27, 0x0F);                    // both timers running
      p.write(0, 0x22, 0x08);                    // LFO on, every 108 samples
      for (int i = 0; i < 13; ++i) p.clock(24);  // the divider has bit 3 set
      p.clock(at);
      p.address(0, w.reg);
      p.clock(1);
      p.data(0, w.value);
      for (int i = 0; i < 4; ++i) {
        p.clock(24);
        p.status(0);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs after call " << i;
      }
    }
  }
}

TEST(YM2612FastPath, WritesThatMoveAPhaseIncrementReachASilentChip) {
  // A silent chip's phases still run (and are saved), and while nothing can
  // move their increments it does not compute them again. (It also mixes
  // its slots in one step, which a group value latched before the silence
  // must still reach: set as a state restore would, mid-group.) A write to a
  // frequency, DT and MUL, channel 3's mode or its own frequencies, or the
  // LFO while a channel has PMS must move them again: written through the
  // pipeline or applied at once, then calls of one slot, so that the
  // silence is proven again before every slot of the channel has taken the
  // new input.
  struct Write {
    int port, reg, value;
  } writes[] = {
      {0, 0xA4, 0x22}, {0, 0xA0, 0x40}, {1, 0xA1, 0x7F}, {0, 0x31, 0x73}, {1, 0x3A, 0x0F},
      {0, 0x22, 0x0F}, {0, 0x27, 0x40}, {0, 0xA9, 0x12}, {0, 0xB5, 0x40}};  // the last: the pan, which silent
                                                                            // slots still latch
  for (const Write& w : writes) {
    for (const bool atOnce : {false, true}) {
      for (const int at : {0, 5, 17}) {
        SCOPED_TRACE(testing::Message() << "register " << std::hex << w.reg << std::dec
                                        << (atOnce ? " at once" : "") << " after " << at << " slots");
        Pair p;
        keyAllChannels(p);
        for (int ch = 0; ch < 6; ++ch)
          p.write(ch / 3, 0xB4 + ch % 3, ch == 5 ? 0xC7 : 0xC0);  // PMS on channel 6 only
        releaseAllChannels(p);
        for (int i = 0; i < 450; ++i) p.clock(24);  // silent (the release takes 384 samples), LFO off
        p.clock(at);
        if (atOnce) {
          p.direct(w.port, w.reg, w.value);
        } else {
          p.address(w.port, w.reg);
          p.clock(1);
          p.data(w.port, w.value);
        }
        for (int i = 0; i < 48; ++i) p.clock(1);
        for (int i = 0; i < 40; ++i) p.clock(24);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs";
        p.clock(4 * (at % 6) + 1);
        p.fast->groupValue = p.exact.groupValue = -4000;
        for (int i = 0; i < 30; ++i) p.clock(1);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs after a group value";
      }
    }
  }
}

TEST(YM2612FastPath, TimerWritesToASilentChipMatchTheSlotExactChipAndModeChangesWakeChannel3) {
  // Drivers write register 0x27 again and again to reset the timer flags;
  // with the mode bits unchanged that cannot end any silence. Switching to
  // channel 3's own frequencies or to CSM (timer A keys channel 3) must.
  for (const int mode : {0x40, 0x80, 0xC0}) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << mode);
    Pair p;
    keyAllChannels(p);
    for (int op = 0; op < 4; ++op) p.write(0, 0x50 + op * 4 + 2, 0xDC);  // channel 3: key scale 3
    for (int i = 0; i < 3; ++i) {
      p.write(0, 0xAC + i, 0x3F);  // block 7, high frequencies of its own
      p.write(0, 0xA8 + i, 0x80 + 32 * i);
    }
    releaseAllChannels(p);
    p.write(0, 0x24, 0xFF);
    p.write(0, 0x25, 0x03);  // timer A overflows every sample
    for (int i = 0; i < 300; ++i) p.clock(24);
    for (int i = 0; i < 40; ++i) {
      p.write(0, 0x27, 0x15);  // load, enable and reset timer A
      p.clock(i % 2 ? 24 : 7);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs after timer write " << i;
    }
    p.write(0, 0x27, mode | 0x15);
    for (int i = 0; i < 12; ++i) {
      p.clock(24);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs after sample " << i;
    }
    if (mode == 0x80) {  // CSM keyed channel 3
      EXPECT_LT(p.exact.ops[2].egLevel, 1023);
    }
  }
}

TEST(YM2612FastPath, EveryKindOfWriteThroughThePipelineOfASilentChipMatchesTheSlotExactChip) {
  // A silent chip takes a write's slots through the pipeline as silent slots
  // as long as its proof stands: each kind of write (those that leave it
  // silent and those that end it: a key, CSM, a test bit, an operator or
  // channel register) lands at every slot of a sample, with the timers and
  // the LFO running, and the state must match after every slot. (Raising
  // the LFO's rate can leave its divider full at once.)
  // `timers`: register 0x27 before the write (0x0F: both overflowing all
  // the time; 0: both stopped, so that only the write starts timer work).
  struct Write {
    int port, reg, value, timers;
  } writes[] = {{0, 0x22, 0x0F, 0x0F}, {0, 0x24, 0xF0, 0x0F}, {0, 0x26, 0xFE, 0x0F}, {0, 0x27, 0x3F, 0x0F},
                {0, 0x27, 0x30, 0x00}, {0, 0x27, 0x45, 0x0F}, {0, 0x27, 0x95, 0x0F}, {0, 0x28, 0x01, 0x0F},
                {0, 0x28, 0xF5, 0x0F}, {0, 0x28, 0x03, 0x00}, {0, 0x2A, 0x20, 0x0F}, {0, 0x2B, 0x80, 0x0F},
                {0, 0x21, 0x08, 0x0F}, {0, 0x2C, 0x20, 0x0F}, {1, 0x44, 0x00, 0x0F}, {0, 0x81, 0x0F, 0x0F},
                {1, 0xB6, 0x40, 0x0F}, {0, 0x30, 0x00, 0x0F}};
  for (const Write& w : writes) {
    for (int at = 0; at < 24; ++at) {
      SCOPED_TRACE(testing::Message() << "register " << std::hex << w.reg << " value " << w.value
                                      << " timers " << w.timers << std::dec << " at slot " << at);
      Pair p;
      keyAllChannels(p);
      releaseAllChannels(p);
      p.write(0, 0x22, 0x08);  // LFO at its slowest
      p.write(0, 0x24, 0xFF);
      p.write(0, 0x25, 0x03);
      p.write(0, 0x26, 0xFF);
      p.write(0, 0x27, w.timers);
      for (int i = 0; i < 400 + at; ++i) p.clock(24);
      p.clock((at - p.fast->slot + 24) % 24);
      p.address(w.port, w.reg);
      p.clock(1 + at % 3);
      p.data(w.port, w.value);
      for (int i = 0; i < 30; ++i) {
        p.clock(i == 0 ? 2 : 1);  // the slot after the landing in the same call
        if (HasFatalFailure()) return;
        ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs after slot " << i;
      }
      p.clock(24);
      p.status(0);
    }
  }
}

TEST(YM2612FastPath, SteadySilentStretchesMatchTheSlotExactChipAtEveryCallLength) {
  // A silent chip whose increments stand runs its calls by kind of stage
  // rather than slot by slot. Calls of every length from every slot, with
  // what still moves in such a chip moving: the LFO (fast, so that its
  // divider and step wrap inside calls), timers loaded with short periods
  // (overflowing, reloading and reset inside calls) and read, a key-on
  // that ends the stretch and a release that starts the next, and state
  // loads in the middle of a stretch. The state must match after every call.
  enum Scene { Lfo, Timers, KeyOnAndRelease, Reload };
  for (const Scene scene : {Lfo, Timers, KeyOnAndRelease, Reload}) {
    SCOPED_TRACE(testing::Message() << "scene " << scene);
    Pair p;
    Random next{72u + scene};
    keyAllChannels(p);
    for (int ch = 0; ch < 6; ++ch) p.write(ch / 3, 0xB4 + ch % 3, 0xC0 | (ch & 3) << 4);  // AM, no PM
    releaseAllChannels(p);
    if (scene == Lfo) p.write(0, 0x22, 0x0F);  // LFO on, a step every 5 samples
    if (scene == Timers) {
      p.write(0, 0x24, 0xFF);
      p.write(0, 0x25, 0x01);  // timer A overflows every 3 samples
      p.write(0, 0x26, 0xFE);  // timer B every 32
      p.write(0, 0x27, 0x0F);
    }
    for (int i = 0; i < 400; ++i) p.clock(24);  // silent from here on
    for (int step = 0; step < 3000; ++step) {
      p.clock(next(3) ? 1 + static_cast<int>(next(24)) : 24);
      if (scene == Timers && next(40) == 0) p.status(0);
      if (scene == Timers && next(300) == 0) p.write(0, 0x27, next(2) ? 0x3F : 0x0F);  // reset both flags
      if (scene == KeyOnAndRelease && step % 1000 == 500) {
        p.write(0, 0x28, 0xF1);  // channel 2 on
        for (int i = 0; i < 30; ++i) p.clock(24);
        p.write(0, 0x28, 0x01);
      }
      if (scene == Reload && step % 97 == 0) p.reload();
      if (HasFatalFailure()) return;
      ASSERT_TRUE(stateBytes(*p.fast) == stateBytes(p.exact)) << "state differs after call " << step;
    }
  }
}
