/*
 * Checks the constant timing tables of the video chip, whose times count mclk from the start of a
 * line. The first test verifies the structure that holds for all four slot tables; the others
 * compare chosen entries with fixed numbers. No chip object is built, so a failure here points at
 * the table data and not at the code that runs a line. The tests share only the read-only list of
 * tables and can run in any order.
 */
#include "video/vdp_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct NamedTable {
  const char* name;
  const VDPSlotTable* table;
  int slots;
  int externals;
};

const NamedTable kTables[] = {{"H40Active", &kH40Active, 210, 18},
                              {"H40Blank", &kH40Blank, 210, 204},
                              {"H32Active", &kH32Active, 171, 16},
                              {"H32Blank", &kH32Blank, 171, 166}};

TEST(VdpTablesTest, SlotTablesAreWellFormed) {
  for (const auto& nt : kTables) {
    SCOPED_TRACE(nt.name);
    const VDPSlotTable& t = *nt.table;
    EXPECT_EQ(t.slotCount, nt.slots);
    EXPECT_EQ(t.externalSlotCount, nt.externals);
    EXPECT_EQ(t.mclk[0], 0);
    EXPECT_EQ(t.cycleToSlot[0], 0);
    // Start times must rise strictly. ASSERT leaves the whole test at the first bad slot, so the
    // tables after it are not checked in that run.
    for (int i = 1; i < t.slotCount; ++i) ASSERT_LT(t.mclk[i - 1], t.mclk[i]) << "slot " << i;
    EXPECT_LT(t.mclk[t.slotCount - 1], kLineMclk);
    for (int i = 0; i < t.slotCount; ++i) {
      // A line has CPU cycles 0 to 487, so 487 is the last value a slot may name.
      ASSERT_LE(t.m68kCycle[i], 487);
      // The next-external map points at the first class-0 slot at or after i.
      int e = i;
      while (e < t.slotCount && t.slotClass[e] != 0) ++e;
      ASSERT_EQ(t.nextExternal[i], e) << "slot " << i;
      // Blank lines have an external slot right after every refresh slot.
      if (t.kind[i] == SlotRefresh && nt.externals > 100) {
        // The limit of 100 picks the blank tables, which have 204 and 166 external slots against
        // 18 and 16.
        EXPECT_EQ(t.nextExternal[i], i + 1);
      }
    }
    // The map has one entry past the last slot. A search that runs off the end thus reads
    // slotCount, which means no external slot is left on this line.
    EXPECT_EQ(t.nextExternal[t.slotCount], t.slotCount);
    // One CPU cycle is 7 mclk, and each cycle must map to the last slot that has started by then.
    // In H40Active slot 1 starts at 23, so cycle 3 (mclk 21) still belongs to slot 0.
    for (int c = 0; c < kCpuCyclesPerLine; ++c) {
      const int s = t.cycleToSlot[c];
      ASSERT_LE(t.mclk[s], 7 * c);
      if (s + 1 < t.slotCount) {
        ASSERT_GT(t.mclk[s + 1], 7 * c);
      }
    }
  }
}

TEST(VdpTablesTest, ActiveSlotTimesMatchTellingRows) {
  // Slots are not evenly spaced, so a formula can't replace the table: slot 16 starts 46 mclk
  // after slot 15, but slot 179 only one after slot 178.
  const std::pair<int, int> h40[] = {{1, 23},     {15, 352},   {16, 398},   {26, 832},
                                     {171, 3364}, {178, 3380}, {179, 3381}, {209, 3419}};
  for (auto [slot, mclk] : h40) EXPECT_EQ(kH40Active.mclk[slot], mclk) << "H40 slot " << slot;
  // Display start and horizontal blanking start used by the scheduler.
  EXPECT_EQ(kH40Active.mclk[6], 140);
  EXPECT_EQ(kH32Active.mclk[4], 76);
  EXPECT_EQ(kH32Active.mclk[117], 2836);

  std::vector<int> h32Externals, h32Refresh;
  for (int i = 0; i < kH32Active.slotCount; ++i) {
    if (kH32Active.kind[i] == SlotExternal) h32Externals.push_back(i);
    if (kH32Active.kind[i] == SlotRefresh) h32Refresh.push_back(i);
  }
  // Taking end() - 4 needs at least four external slots in the list.
  EXPECT_EQ(std::vector<int>(h32Externals.end() - 4, h32Externals.end()),
            (std::vector<int>{118, 124, 134, 139}));
  EXPECT_EQ(h32Refresh, (std::vector<int>{144, 153, 162, 170}));
  std::vector<int> h40Refresh;
  for (int i = 0; i < kH40Active.slotCount; ++i)
    if (kH40Active.kind[i] == SlotRefresh) h40Refresh.push_back(i);
  EXPECT_EQ(h40Refresh, (std::vector<int>{182, 190, 198, 204, 209}));
  // Neighbouring slots with values far apart pin the place where the horizontal counter jumps.
  EXPECT_EQ(kH40Active.hCounter[16], 0xB5);
  EXPECT_EQ(kH40Active.hCounter[17], 0xE4);
  EXPECT_EQ(kH32Blank.hCounter[15], 0xE9);
}

TEST(VdpTablesTest, HCounterByMclk) {
  for (int m = 272; m <= 279; ++m) EXPECT_EQ(cycle2hc40[m], 0xB6) << m;
  // The counter skips from 0xB6 to 0xE4 here.
  EXPECT_EQ(cycle2hc40[280], 0xE4);
  EXPECT_EQ(cycle2hc40[0], 0xA5);
  // The last mclk holds 0xA4 and mclk 0 holds 0xA5, so the count runs on without a break into the
  // next line.
  EXPECT_EQ(cycle2hc40[kLineMclk - 1], 0xA4);
  EXPECT_EQ(cycle2hc32[299], 0x93);
  EXPECT_EQ(cycle2hc32[300], 0xE9);
  EXPECT_EQ(cycle2hc32[kLineMclk - 1], 0x84);
}

TEST(VdpTablesTest, DisplayEnableCommitTimes) {
  // A change written at mclk w takes effect at mclk e.
  struct Case {
    const std::array<int, kLineMclk + 1>* table;
    int w, e;
  };
  // Pairs of neighbouring times sit on both sides of a step: a write at 6 commits at 12, one at 7
  // waits until 20. Results may pass the line's end: 3420 gives 3432, which is mclk 12 of the next
  // line, the same as the entry for a write at 0.
  const Case cases[] = {
      {&registerCommitMclk40, 0, 12},           {&registerCommitMclk40, 6, 12},
      {&registerCommitMclk40, 7, 20},           {&registerCommitMclk40, 310, 316},
      {&registerCommitMclk40, 311, 326},        {&registerCommitMclk40, 643, 656},
      {&registerCommitMclk40, 3418, 3424},      {&registerCommitMclk40, 3420, 3432},
      {&registerCommitMclk40VSync, 476, 482},   {&registerCommitMclk40VSync, 477, 490},
      {&registerCommitMclk40VSync, 2020, 2026}, {&registerCommitMclk40VSync, 2021, 2036},
      {&registerCommitMclk40VSync, 3418, 3424}, {&registerCommitMclk32, 7, 15},
      {&registerCommitMclk32, 8, 25},           {&registerCommitMclk32, 3417, 3425},
      {&registerCommitMclk32, 3418, 3435},      {&registerCommitMclk32, 3420, 3435},
  };
  for (const Case& c : cases) EXPECT_EQ((*c.table)[c.w], c.e) << "w=" << c.w;
  // A change never takes effect before it is written, and never earlier
  // than a change written before it.
  for (const auto* t : {&registerCommitMclk40, &registerCommitMclk40VSync, &registerCommitMclk32})
    for (int w = 0; w <= kLineMclk; ++w) {
      ASSERT_GT((*t)[w], w);
      // Entry 0 has no earlier one to compare with.
      if (w) {
        ASSERT_GE((*t)[w], (*t)[w - 1]);
      }
    }
}

TEST(VdpTablesTest, DmaSourcePoints) {
  // Many times share one source point, so the set reduces the table to its distinct points. The
  // value kLineMclk stands for no point left on this line and is not counted.
  auto points = [](const std::array<int, kLineMclk + 1>& t) {
    std::set<int> p;
    for (int m = 0; m <= kLineMclk; ++m)
      if (t[m] < kLineMclk) p.insert(t[m]);
    return p;
  };
  // Bandwidth: 198-200 source points per H40 line, 161-163 per H32 line.
  EXPECT_EQ(points(dmaSource40Blank).size(), 198u);
  EXPECT_EQ(points(dmaSource40Active).size(), 200u);
  EXPECT_EQ(points(dmaSource32Blank).size(), 161u);
  EXPECT_EQ(points(dmaSource32Active).size(), 163u);
  EXPECT_EQ(dmaSource40Active[0], 8);
  EXPECT_EQ(dmaSource32Active[0], 10);
  // From 3412 on, no source point remains in the line.
  for (int m = 3412; m <= kLineMclk; ++m) EXPECT_EQ(dmaSource40Active[m], kLineMclk);
  EXPECT_EQ(dmaSource40Active[270], 280);    // 276 and 284 merge
  EXPECT_EQ(dmaSource40Active[630], 644);    // 643 moves to 644
  EXPECT_EQ(dmaSource40Blank[620], 660);     // 625 and 643 dropped
  EXPECT_EQ(dmaSource40Active[1190], 1236);  // 1204/1220 dropped
  EXPECT_EQ(dmaSource40Blank[1130], 1172);   // 1140/1156 dropped
  EXPECT_EQ(dmaSource32Blank[400], 450);
  EXPECT_EQ(dmaSource32Active[1280], 1330);
}

TEST(VdpTablesTest, FetchTimingTables) {
  EXPECT_EQ(kPlaneReadTiming40.count, 126);
  EXPECT_EQ(kPlaneReadTiming32.count, 102);
  // Index 125 is the last of the 126 entries, so this pins the end of the line's plane reads.
  EXPECT_EQ(kPlaneReadTiming40.time[125], 3348);
  EXPECT_EQ(kPlaneReadTiming32.time[101], 3330);
  EXPECT_EQ(kSpriteTiming40.scanCount, 40);
  EXPECT_EQ(kSpriteTiming40.scan[39], 780);
  EXPECT_EQ(kSpriteTiming32.scanCount, 32);
  EXPECT_EQ(kSpriteTiming32.scan[31], 760);
  // Comes to 3290.
  EXPECT_EQ(kSpriteTiming32.mapping[15], 890 + 160 * 15);
  EXPECT_EQ(kBorderExtraTiming40.count, 48);
  EXPECT_EQ(kBorderExtraTiming32.count, 41);
  EXPECT_EQ(kBorderExtraTiming40.reads[17].mclk, 312);
  EXPECT_EQ(kBorderExtraTiming32.reads[21].column, 25);
}

}  // namespace
