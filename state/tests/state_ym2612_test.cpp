// The YM2612 block: saved at many points of a tune, loaded into a fresh chip
// it saves the same bytes and plays on sample for sample; corrupt fields
// refuse with the chip untouched.
#include "state/state_ym2612.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "machine/ym2612.h"

namespace {

std::string save(const YM2612& ym) {
  std::ostringstream os;
  ym2612_state::write(os, ym);
  return os.str();
}
bool load(YM2612& ym, const std::string& bytes) {
  std::istringstream is(bytes);
  return ym2612_state::read(is, ym) && is.peek() == std::char_traits<char>::eof();
}

void reg(YM2612& ym, int port, uint8_t r, uint8_t v) {
  ym.writeAddress(r, port);
  ym.writeData(v, port);
  YMSample s;
  ym.clockSlots(24, s);
}

// A patch on channels 1 and 4 with LFO, SSG-EG, channel 3 special mode,
// the timers running and the DAC on channel 6.
void setUp(YM2612& ym) {
  reg(ym, 0, 0x22, 0x0B);
  reg(ym, 0, 0x24, 0xF0);
  reg(ym, 0, 0x26, 0xC0);
  reg(ym, 0, 0x27, 0x5F);
  for (int port = 0; port < 2; ++port) {
    for (uint8_t op = 0; op < 16; op += 4) {
      reg(ym, port, 0x30 + op, 0x71);
      reg(ym, port, 0x40 + op, 0x23);
      reg(ym, port, 0x50 + op, 0x5F);
      reg(ym, port, 0x60 + op, 0x85);
      reg(ym, port, 0x70 + op, 0x02);
      reg(ym, port, 0x80 + op, 0x1A);
      reg(ym, port, 0x90 + op, 0x0C);
    }
    reg(ym, port, 0xB0, 0x32);
    reg(ym, port, 0xB4, 0xC7);
    reg(ym, port, 0xA4, 0x22);
    reg(ym, port, 0xA0, 0x69);
  }
  reg(ym, 0, 0xAC, 0x1A);
  reg(ym, 0, 0xA8, 0x40);
  reg(ym, 0, 0x28, 0xF0);
  reg(ym, 0, 0x28, 0xF4);
  reg(ym, 0, 0x2B, 0x80);
}

TEST(Ym2612State, RoundTripsAnywhereAndPlaysOnAlike) {
  YM2612 a;
  setUp(a);
  std::mt19937 rng(5);
  int sounding = 0;
  for (int point = 0; point < 200; ++point) {
    YMSample s;
    a.clockSlots(int(rng() % 24) + 1, s);
    if (point % 7 == 0) a.writeAddress(0x2A, 0);
    if (point % 7 == 1) a.writeData(uint8_t(rng()), 0);
    if (point % 50 == 25) {
      a.writeAddress(0x28, 0);
      a.writeData(0x00, 0);
    }
    const std::string bytes = save(a);
    YM2612 b;
    ASSERT_TRUE(load(b, bytes)) << "point " << point;
    ASSERT_EQ(save(b), bytes) << "point " << point;
    if (point % 20 == 0) {
      YM2612 c = a;
      for (int k = 0; k < 3000; ++k) {
        YMSample sc, sb;
        const int slots = int(rng() % 24) + 1;
        ASSERT_EQ(c.clockSlots(slots, sc), b.clockSlots(slots, sb)) << point << "/" << k;
        ASSERT_EQ(sc.word, sb.word) << "point " << point << " step " << k;
        sounding += sc.word != 0;
        ASSERT_EQ(c.readStatus(0), b.readStatus(0));
      }
    }
  }
  EXPECT_GT(sounding, 1000) << "the tune must be audible for the comparison to mean anything";
}

TEST(Ym2612State, CorruptFieldsRefuseWithTheChipUntouched) {
  YM2612 a;
  setUp(a);
  const std::string good = save(a);
  const size_t yms = good.find("YMS1");
  ASSERT_NE(yms, std::string::npos);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"attack rate 32", 0, 32}, {"envelope attenuation 1024", 25, 4}, {"envelope phase 5", 20, 5},
      {"magic", yms, 'X'},       {"slot index 24", yms + 4, 24},       {"write-pending flags 4", yms + 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    bytes[c.at] = char(c.value);
    if (c.at == 25) bytes[24] = 0;  // 0x400
    YM2612 b;
    reg(b, 0, 0x30, 0x11);
    const std::string before = save(b);
    EXPECT_FALSE(load(b, bytes));
    EXPECT_EQ(save(b), before);
  }
  // The LFO divider mask must be the one of its rate.
  std::string bytes = good;
  const size_t mask = yms - 1 - 1 - 1 - 4;  // test2C, PM step, AM level, then the mask
  bytes[mask] = char(bytes[mask] + 1);
  YM2612 b;
  EXPECT_FALSE(load(b, bytes));
  YM2612 c;
  EXPECT_FALSE(load(c, good.substr(0, good.size() - 3)));
}

}  // namespace
