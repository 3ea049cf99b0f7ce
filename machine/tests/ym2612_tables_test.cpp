// The engine's constant tables against the values the chip is known to use.
#include "machine/ym2612_tables.h"

#include <gtest/gtest.h>

#include "machine/ym2612.h"

using namespace ym2612;

TEST(YM2612Tables, LogSinAndPowEndpoints) {
  YM2612 chip;  // builds the tables
  EXPECT_EQ(logSinTable[0], 2137);
  EXPECT_EQ(logSinTable[255], 0);
  EXPECT_EQ(logSinTable[256], 0);
  EXPECT_EQ(logSinTable[511], 2137);  // symmetric half wave
  EXPECT_EQ(powTable[0], 8168);
  EXPECT_NE(powTable[3327], 0);
  for (int n = 3328; n < 8192; ++n) ASSERT_EQ(powTable[n], 0) << "n=" << n;
  // Every octave (256 entries) halves the value.
  EXPECT_EQ(powTable[256], powTable[0] >> 1);
  EXPECT_EQ(powTable[512 + 17], powTable[17] >> 2);
}

TEST(YM2612Tables, LfoDividerMasks) {
  const std::array<uint8_t, 8> expected{108, 77, 71, 67, 62, 44, 8, 5};
  EXPECT_EQ(lfo_divider_masks, expected);
}

TEST(YM2612Tables, SlotPipelineMapPairsStageSlots) {
  // Slot 0 works on its own operator, on ch 1 S4 (w-5 = 19), ch 0 S4 (w-6 = 18)
  // and ch 0 S3 (w+6 = 6).
  EXPECT_EQ(kSlotPipelineMap[0].slot[1], 19);
  EXPECT_EQ(kSlotPipelineMap[0].slot[2], 18);
  EXPECT_EQ(kSlotPipelineMap[0].slot[3], 6);
  EXPECT_EQ(kSlotChannel[19], 1);
  EXPECT_EQ(kSlotOperator[19], 3);
  EXPECT_EQ(slotOf(4, 1), 16);  // ch 4 S2
}
