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

TEST(YM2612FastPath, RandomSessionMatchesTheSlotExactChipSampleForSampleAndInState) {
  // Busy stretches of writes landing at random slots (keys, every operator
  // and channel register, LFO, timers with CSM, channel 3 special mode, the
  // DAC, now and then the test registers; some applied at once, as a state
  // restore does) alternate with stretches that
  // release everything so that channels and then the whole chip fall silent.
  Pair p;
  uint32_t seed = 24;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  static constexpr uint8_t kChipRegs[] = {0x21, 0x22, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x2C};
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
