// The PSG blocks: a round trip that sounds the same afterwards, the ring
// correction, the band-limited range checks and the restart on another rate.
#include "state/state_psg.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "machine/psg.h"

namespace {

// Saves a playing PSG as a chip block followed by a band-limited block and loads both into a
// second one. Equality is judged on the saved bytes first and then on the samples both produce.
// The output parts are read into staged structures and applied once both blocks are accepted;
// whether the saved output is kept depends on the output rate of the loading PSG.
constexpr int kMaster = 53693175, kRate = 48000;

void configure(PSG& p) {
  p.setOutputSampleRate(kMaster, kRate);
  p.setBandLimitedOutput(true);
}

// Sets tones, volumes and noise: 0x8E then 0x0F gives channel 0 the period 0x0FE, and 0xA5 then
// 0x1C gives channel 1 0x1C5.
void play(PSG& p) {
  for (uint8_t v : {0x8E, 0x0F, 0x92, 0xA5, 0x1C, 0xB4, 0xE5, 0xF3}) p.write(v);
  p.runMaster(1000003);
}

std::string saveBoth(const PSG& p) {
  std::ostringstream os;
  psg_state::writeChip(os, p);
  psg_state::writeBandLimited(os, p);
  return os.str();
}

// Reads in the order saveBoth writes; leftover bytes fail the load, and kept is set only when both
// blocks were read.
bool loadBoth(PSG& p, const std::string& bytes, bool* kept = nullptr) {
  std::istringstream is(bytes);
  psg_state::StagedOutput out;
  psg_state::StagedBandLimited bl;
  if (!psg_state::readChip(is, p, out) || !psg_state::readBandLimited(is, bl)) return false;
  psg_state::applyStagedOutput(p, out);
  const bool k = psg_state::applyBandLimited(p, bl);
  if (kept) *kept = k;
  return is.peek() == std::char_traits<char>::eof();
}

TEST(PsgState, RoundTripSoundsTheSame) {
  PSG a;
  configure(a);
  play(a);
  const std::string bytes = saveBoth(a);
  EXPECT_EQ(bytes.size(), 4u * 14 + 2 + 1 + 1 + 2 + 4 + 8 + 8 + 4 + 8 + 16384 + 12 + 4 + 1 + 8 + 508 + 8);
  PSG b;
  configure(b);
  bool kept = false;
  ASSERT_TRUE(loadBoth(b, bytes, &kept));
  EXPECT_TRUE(kept);
  EXPECT_EQ(saveBoth(b), bytes);
  for (uint8_t v : {0x9F, 0x85, 0x3F}) {
    a.write(v);
    b.write(v);
  }
  a.runMaster(500000);
  b.runMaster(500000);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(a.takeOutputSample(), b.takeOutputSample()) << i;
}

TEST(PsgState, CorrectionsAndRefusals) {
  PSG a;
  configure(a);
  play(a);
  const std::string good = saveBoth(a);
  // The offset just past the 16384-byte ring, 94 + 16384 = 16478; the history starts 25 bytes
  // later, at 16503.
  const size_t ringIndices = 4 * 14 + 2 + 1 + 1 + 2 + 4 + 8 + 8 + 4 + 8 + 16384;
  const size_t history = ringIndices + 12 + 4 + 1 + 8;

  std::string badRing = good;
  badRing[ringIndices] = 0x00;
  badRing[ringIndices + 1] = 0x20;  // read index 8192
  PSG b;
  configure(b);
  ASSERT_TRUE(loadBoth(b, badRing)) << "an out-of-range ring is cleared, not refused";

  // Multi-byte values are stored low byte first, so 0x80 in the last byte of the rate makes it
  // negative.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } refusals[] = {
      {"magic", ringIndices + 12, 'X'},          {"band-limited flag 2", ringIndices + 16, 2},
      {"negative rate", ringIndices + 24, 0x80}, {"history 32765", history, 0xFD},
      {"position 127", history + 508, 127},      {"phase 4", history + 512, 4},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    bytes[c.at] = char(c.value);
    // The second byte makes the low half 0x7FFD, which is 32765.
    if (c.at == history) bytes[c.at + 1] = 0x7F;
    PSG p;
    configure(p);
    EXPECT_FALSE(loadBoth(p, bytes));
  }
}

TEST(PsgState, AnotherOutputRateRestartsTheOutput) {
  PSG a;
  configure(a);
  play(a);
  PSG b;
  b.setOutputSampleRate(kMaster, 44100);
  b.setBandLimitedOutput(true);
  // Starts as true, so the false below must come from the load.
  bool kept = true;
  ASSERT_TRUE(loadBoth(b, saveBoth(a), &kept));
  EXPECT_FALSE(kept);
  EXPECT_EQ(b.ringCount, 0);
  EXPECT_EQ(b.channels[1].attenuation, a.channels[1].attenuation) << "the chip itself is loaded";
}

}  // namespace
