// The tables are generated at compile time from the hardware's slot patterns
// and anchor times, so the program carries no hand-typed 3420-entry arrays.
#include "video/vdp_tables.h"

#include <cstddef>

namespace {

using Mclk = std::array<int, kLineMclk + 1>;

// External slots count as plane fetch kinds here, so finishTable's nextExternalOrPlane column
// stops at them as well.
constexpr bool isPlaneFetchKind(uint8_t k) {
  return k == SlotExternal || k == SlotPlaneAName || k == SlotPlaneAPattern0 || k == SlotPlaneAPattern1 ||
         k == SlotPlaneBName || k == SlotPlaneBPattern0 || k == SlotPlaneBPattern1;
}

// Fills the columns that follow from class, kind and mclk.
constexpr void finishTable(VDPSlotTable& t, bool h40) {
  const int n = t.slotCount;
  t.externalSlotCount = 0;
  for (int i = 0; i < n; ++i) {
    t.slotClass[i] = t.kind[i] == SlotExternal ? 0 : (t.kind[i] == SlotRefresh ? 1 : 2);
    if (t.slotClass[i] == 0) ++t.externalSlotCount;
    // The counter jumps once per line. H40 slots 0 to 16 give 0xA5 to 0xB5, slot 17 gives 0xE4,
    // slot 45 wraps to 0x00 and slot 209 ends at 0xA4, one below the next line's start. H32 jumps
    // from 0x93 to 0xE9 at slot 15.
    if (h40)
      t.hCounter[i] = i <= 16 ? 0xA5 + i : (0xE4 + (i - 17)) & 0xFF;
    else
      t.hCounter[i] = i <= 14 ? 0x85 + i : (0xE9 + (i - 15)) & 0xFF;
    // Rounds up to the first 7-mclk CPU cycle at or after the slot: 352 becomes cycle 51, which
    // starts at 357. A slot at 3419 would give 489, hence the cap at the last index of a 488-cycle
    // line.
    const int cyc = (t.mclk[i] + 6) / 7;
    t.m68kCycle[i] = cyc < 487 ? cyc : 487;
  }
  // Entry n is a sentinel for no further slot. It lets a walk read next[s + 1] from the last slot
  // and end on its test against slotCount.
  t.nextExternal[n] = n;
  t.nextExternalOrPlane[n] = n;
  t.nextExternalPlaneOrSprite[n] = n;
  for (int i = n - 1; i >= 0; --i) {
    t.nextExternal[i] = t.slotClass[i] == 0 ? i : t.nextExternal[i + 1];
    t.nextExternalOrPlane[i] = isPlaneFetchKind(t.kind[i]) ? i : t.nextExternalOrPlane[i + 1];
    t.nextExternalPlaneOrSprite[i] = (isPlaneFetchKind(t.kind[i]) || t.kind[i] == SlotSpritePattern)
                                         ? i
                                         : t.nextExternalPlaneOrSprite[i + 1];
  }
  // The slot index carries over from cycle to cycle, which needs mclk to be non-decreasing. Each
  // entry is the last slot that starts at or before 7 * c.
  int slot = 0;
  for (int c = 0; c < kCpuCyclesPerLine; ++c) {
    while (slot + 1 < n && t.mclk[slot + 1] <= 7 * c) ++slot;
    t.cycleToSlot[c] = slot;
  }
}

// Slots are spread evenly and all but the refresh slots are external. H40 has six refresh slots
// (25, 57, up to 185), leaving 204 external ones; H32 has five (20, 54, up to 156), leaving 166.
constexpr VDPSlotTable makeBlank(bool h40) {
  VDPSlotTable t{};
  const int n = h40 ? 210 : 171;
  t.slotCount = n;
  for (int i = 0; i < n; ++i) {
    t.mclk[i] = i * kLineMclk / n;
    const bool refresh =
        h40 ? (i >= 25 && (i - 25) % 32 == 0 && i <= 185) : (i >= 20 && (i - 20) % 34 == 0 && i <= 156);
    t.kind[i] = refresh ? SlotRefresh : SlotExternal;
    t.arg[i] = 255;
  }
  finishTable(t, h40);
  return t;
}

// Appends slots in line order at the running position n. The runs added must total slotCount,
// since untouched entries are 0 and read as SlotExternal. A write past the arrays fails to
// compile, because the tables are evaluated as constants.
struct KindBuilder {
  VDPSlotTable* t;
  int n = 0;
  constexpr void add(uint8_t kind, int count = 1, uint8_t arg = 255) {
    for (int i = 0; i < count; ++i) {
      t->kind[n] = kind;
      t->arg[n] = arg;
      ++n;
    }
  }
  // A smaller slots value cuts the eight-slot pattern short: six slots for H40 column 15 end it
  // after the sprite scan slot, without plane B patterns.
  constexpr void column(int c, int slots) {
    const uint8_t kinds[8] = {SlotPlaneAName, SlotExternal,   SlotPlaneAPattern0, SlotPlaneAPattern1,
                              SlotPlaneBName, SlotSpriteScan, SlotPlaneBPattern0, SlotPlaneBPattern1};
    for (int i = 0; i < slots; ++i) add(kinds[i], 1, static_cast<uint8_t>(c));
  }
};

// Places slot times by linear interpolation between anchors: slot 0 at 0,
// every external slot at its time, the last slot at 3419.
constexpr void placeActiveTimes(VDPSlotTable& t, const int* externalTimes) {
  int anchorSlot[40] = {};
  int anchorTime[40] = {};
  int anchors = 0;
  anchorSlot[anchors] = 0;
  anchorTime[anchors++] = 0;
  int e = 0;
  for (int i = 0; i < t.slotCount; ++i) {
    // One time is consumed per external slot, in slot order, so the list must match the kinds: 18
    // entries for H40, 16 for H32.
    if (t.kind[i] == SlotExternal) {
      anchorSlot[anchors] = i;
      anchorTime[anchors++] = externalTimes[e++];
    }
  }
  anchorSlot[anchors] = t.slotCount - 1;
  anchorTime[anchors++] = kLineMclk - 1;
  for (int k = 0; k + 1 < anchors; ++k) {
    const int a = anchorSlot[k], b = anchorSlot[k + 1];
    const int A = anchorTime[k], B = anchorTime[k + 1];
    // Neighbouring segments share an anchor and compute the same time for it. In H40 the first
    // external slot is 15 at 352, so slot 14 gets 14 * 352 / 15 = 328. The b == a case avoids a
    // division by zero.
    for (int i = a; i <= b; ++i) t.mclk[i] = b == a ? A : A + (i - a) * (B - A) / (b - a);
  }
}

constexpr VDPSlotTable makeH40Active() {
  VDPSlotTable t{};
  t.slotCount = 210;
  KindBuilder k{&t};
  k.add(SlotSpriteMapping, 6);
  k.add(SlotSpriteScan, 3);
  k.add(SlotSpriteMapping, 5);
  for (int c = 0; c <= 14; ++c) {
    k.column(c, 8);
    k.add(SlotSpriteMapping, 2);
  }
  k.column(15, 6);
  k.column(16, 8);
  k.add(SlotExternal);
  k.add(SlotSpritePattern, 3);
  k.add(SlotRefresh);
  k.add(SlotSpritePattern, 7);
  k.add(SlotRefresh);
  k.add(SlotSpritePattern, 7);
  k.add(SlotRefresh);
  k.add(SlotSpritePattern, 5);
  k.add(SlotRefresh);
  k.add(SlotSpritePattern, 4);
  k.add(SlotRefresh);
  constexpr int times[18] = {352,  820,  948,  1076, 1332, 1460, 1588, 1844, 1972,
                             2100, 2356, 2484, 2612, 2868, 2996, 3124, 3364, 3380};
  placeActiveTimes(t, times);
  finishTable(t, true);
  return t;
}

constexpr VDPSlotTable makeH32Active() {
  VDPSlotTable t{};
  t.slotCount = 171;
  KindBuilder k{&t};
  k.add(SlotSpriteMapping, 4);
  k.add(SlotSpriteScan, 5);
  k.add(SlotSpriteMapping, 2);
  for (int c = 0; c <= 10; ++c) {
    k.column(c, 8);
    // The second mapping slot after columns 0, 3, 6 and 9 brings this loop to 103 slots. With 11
    // before it, 3 of column 11 and 54 in the tail, the line reaches 171.
    k.add(SlotSpriteMapping, c % 3 == 0 ? 2 : 1);
  }
  k.column(11, 3);
  const struct {
    uint8_t kind;
    int count;
  } tail[] = {{SlotSpritePattern, 1}, {SlotExternal, 1}, {SlotSpritePattern, 5}, {SlotExternal, 1},
              {SlotSpritePattern, 9}, {SlotExternal, 1}, {SlotSpritePattern, 4}, {SlotExternal, 1},
              {SlotSpritePattern, 4}, {SlotRefresh, 1},  {SlotSpritePattern, 8}, {SlotRefresh, 1},
              {SlotSpritePattern, 8}, {SlotRefresh, 1},  {SlotSpritePattern, 7}, {SlotRefresh, 1}};
  for (const auto& r : tail) k.add(r.kind, r.count);
  constexpr int times[16] = {230,  510,  810,  970,  1130, 1450, 1610, 1770,
                             2090, 2250, 2410, 2730, 2890, 3050, 3350, 3370};
  placeActiveTimes(t, times);
  finishTable(t, false);
  return t;
}

// The segments must join without a gap, since an uncovered mclk would keep the value 0. Each
// starts where the one before ends, and the last covers 173 * 16 mclk from 652 to exactly 3420.
constexpr std::array<uint8_t, kLineMclk> makeHc40() {
  std::array<uint8_t, kLineMclk> t{};
  struct Seg {
    int from, firstValue, values, width;
  };
  // (start mclk, first H value, number of values, mclk per value)
  constexpr Seg segs[] = {{0, 0xA5, 17, 16},  {272, 0xB6, 1, 8},   {280, 0xE4, 1, 8},  {288, 0xE5, 1, 16},
                          {304, 0xE6, 1, 17}, {321, 0xE7, 3, 20},  {381, 0xEA, 1, 18}, {399, 0xEB, 3, 20},
                          {459, 0xEE, 2, 19}, {497, 0xF0, 3, 20},  {557, 0xF3, 1, 18}, {575, 0xF4, 3, 20},
                          {635, 0xF7, 1, 17}, {652, 0xF8, 173, 16}};
  for (const Seg& s : segs)
    for (int v = 0; v < s.values; ++v)
      for (int m = 0; m < s.width; ++m) t[s.from + v * s.width + m] = static_cast<uint8_t>(s.firstValue + v);
  return t;
}

constexpr std::array<uint8_t, kLineMclk> makeHc32() {
  std::array<uint8_t, kLineMclk> t{};
  for (int m = 0; m < kLineMclk; ++m)
    t[m] = static_cast<uint8_t>(m < 300 ? 0x85 + m / 20 : 0xE9 + (m - 300) / 20);
  return t;
}

// Describes a staircase of runs steps, each mapping runLength consecutive inputs to one result.
// {7, 38, 8, 20} sends inputs 7 to 14 to 20 and 15 to 22 to 28, and ends at input 310.
struct CommitRun {
  int wFrom, runs, runLength, firstE;
};

template <std::size_t N>
constexpr Mclk makeCommit(const CommitRun (&runs)[N]) {
  Mclk t{};
  for (const CommitRun& r : runs)
    for (int k = 0; k < r.runs; ++k)
      for (int j = 0; j < r.runLength; ++j) {
        const int w = r.wFrom + k * r.runLength + j;
        // Results may lie past the line: the final H40 run gives 3432, which is 12 mclk into the
        // next line and so agrees with the result for input 0.
        if (w <= kLineMclk) t[w] = r.firstE + k * r.runLength;
      }
  return t;
}

constexpr CommitRun kCommit40[] = {
    {0, 1, 7, 12},     {7, 38, 8, 20},    {311, 1, 9, 326},   {320, 6, 10, 336},
    {380, 1, 10, 395}, {390, 1, 8, 404},  {398, 7, 10, 414},  {468, 1, 9, 482},
    {477, 1, 9, 492},  {486, 6, 10, 502}, {546, 1, 10, 561},  {556, 1, 8, 570},
    {564, 7, 10, 580}, {634, 1, 9, 648},  {643, 347, 8, 656}, {3419, 1, 2, 3432}};
// Inputs below 477 match kCommit40. Its second irregular stretch, at 477 there, moves to 2021,
// half a line (1710 mclk) after the first one at 311, with steps of 8 between them.
constexpr CommitRun kCommit40VSync[] = {
    {0, 1, 7, 12},        {7, 38, 8, 20},      {311, 1, 9, 326},   {320, 6, 10, 336},   {380, 1, 10, 395},
    {390, 1, 8, 404},     {398, 7, 10, 414},   {468, 1, 9, 482},   {477, 193, 8, 490},  {2021, 1, 9, 2036},
    {2030, 6, 10, 2046},  {2090, 1, 10, 2105}, {2100, 1, 8, 2114}, {2108, 7, 10, 2124}, {2178, 1, 9, 2192},
    {2187, 154, 8, 2200}, {3419, 1, 2, 3432}};
constexpr CommitRun kCommit32[] = {{0, 1, 8, 15}, {8, 341, 10, 25}, {3418, 1, 3, 3435}};

// Source-read points start at the middle of every H counter period.
constexpr Mclk makeDmaSource(bool h40, bool active) {
  int points[256] = {};
  int n = 0;
  if (h40) {
    const auto hc = makeHc40();
    int s = 0;
    for (int m = 1; m <= kLineMclk; ++m) {
      // m runs up to 3420 so that the last period is closed too, and testing that first keeps
      // hc[3420], one past the array, from being read. The period from 272 to 279 yields 276.
      if (m == kLineMclk || hc[m] != hc[s]) {
        points[n++] = s + (m - s) / 2;
        s = m;
      }
    }
  } else {
    for (int k = 0; k <= 170; ++k) points[n++] = 10 + 20 * k;
  }
  int dropped[16] = {};
  int drops = 0;
  // Replacements and drops match exact values, so they work only while the H counter periods
  // produce those very points. A change to makeHc40 must be checked against the numbers below.
  auto replace = [&](int from, int to) {
    for (int i = 0; i < n; ++i)
      if (points[i] == from) points[i] = to;
  };
  if (h40) {
    replace(276, 280);
    dropped[drops++] = 284;
    replace(390, 391);
    replace(468, 469);
    replace(566, 565);
    if (active) {
      replace(643, 644);
      for (int p : {1204, 1716, 2228, 2740, 3252}) {
        dropped[drops++] = p;
        dropped[drops++] = p + 16;
      }
    } else {
      dropped[drops++] = 625;
      dropped[drops++] = 643;
      for (int p : {1140, 1652, 2164, 2676, 3188}) {
        dropped[drops++] = p;
        dropped[drops++] = p + 16;
      }
    }
  } else if (active) {
    for (int p : {1290, 1930, 2570, 3210}) {
      dropped[drops++] = p;
      dropped[drops++] = p + 20;
    }
  } else {
    // The blank H32 refresh slots start at 400, 1080, 1760, 2440 and 3120; the points dropped lie
    // 10 and 30 mclk after each start.
    for (int p : {410, 1090, 1770, 2450, 3130}) {
      dropped[drops++] = p;
      dropped[drops++] = p + 20;
    }
  }
  int kept[256] = {};
  int k = 0;
  for (int i = 0; i < n; ++i) {
    bool drop = false;
    for (int d = 0; d < drops; ++d) drop = drop || points[i] == dropped[d];
    if (!drop) kept[k++] = points[i];
  }
  Mclk t{};
  int next = 0;
  // The entry is the first kept point strictly after m, so feeding a result back in reaches the
  // following point: in H32, 0 gives 10 and 10 gives 30. From 3410 on it is 3420, for none. The
  // points must ascend, as next only moves forward.
  for (int m = 0; m <= kLineMclk; ++m) {
    while (next < k && kept[next] <= m) ++next;
    t[m] = next < k ? kept[next] : kLineMclk;
  }
  return t;
}

constexpr VDPPlaneReadTiming makePlaneRead(bool h40) {
  VDPPlaneReadTiming t{};
  const int columns = h40 ? 21 : 17;
  // These are places 0, 2, 3, 4, 6 and 7 of an eight-slot column times 16 or 20 mclk, skipping the
  // external and sprite scan places of KindBuilder's pattern.
  const int offsets40[6] = {0, 32, 48, 64, 96, 112};
  const int offsets32[6] = {0, 40, 60, 80, 120, 140};
  for (int c = 0; c < columns; ++c)
    for (int j = 0; j < 6; ++j)
      t.time[6 * c + j] = h40 ? 676 + 128 * c + offsets40[j] : 630 + 160 * c + offsets32[j];
  t.count = columns * 6;
  return t;
}

constexpr VDPSpriteTiming makeSprite40() {
  VDPSpriteTiming t{};
  int n = 0;
  // This loop adds 18 times and the list 22, which fills scan[40] exactly.
  for (int m = 32; m <= 304; m += 16) t.scan[n++] = m;
  for (int m : {321, 361, 381, 399, 419, 439, 459, 478, 497, 517, 537,
                557, 595, 615, 635, 652, 684, 700, 716, 748, 764, 780})
    t.scan[n++] = m;
  t.scanCount = n;
  for (int k = 0; k < 20; ++k) t.mapping[k] = 884 + 128 * k;
  t.mappingCount = 20;
  return t;
}

constexpr VDPSpriteTiming makeSprite32() {
  VDPSpriteTiming t{};
  int n = 0;
  for (int m = 40; m <= 220; m += 20) t.scan[n++] = m;
  for (int m = 260; m <= 480; m += 20) t.scan[n++] = m;
  for (int m : {540, 560, 580, 600, 640, 660, 680, 720, 740, 760}) t.scan[n++] = m;
  t.scanCount = n;
  for (int k = 0; k < 16; ++k) t.mapping[k] = 890 + 160 * k;
  t.mappingCount = 16;
  return t;
}

constexpr VDPBorderExtraTiming makeBorderExtra40() {
  VDPBorderExtraTiming t{};
  int n = 0;
  for (int k = 0; k <= 17; ++k) t.reads[n++] = {40 + 16 * k, 0, 4 + k};
  constexpr VDPBorderExtraRead rest[] = {
      {331, 0, 22}, {371, 0, 23}, {391, 0, 24}, {409, 0, 25},  {429, 0, 26},  {449, 0, 27},
      {469, 0, 28}, {487, 0, 29}, {507, 0, 30}, {527, 0, 31},  {547, 0, 32},  {565, 0, 33},
      {585, 1, 0},  {605, 0, 34}, {625, 0, 35}, {644, 0, 36},  {660, 0, 37},  {676, 2, 0},
      {692, 0, 38}, {708, 3, 0},  {724, 4, 0},  {740, 5, 0},   {756, 0, 39},  {772, 6, 0},
      {788, 7, 0},  {3236, 8, 0}, {3268, 9, 0}, {3284, 10, 0}, {3332, 11, 0}, {3348, 12, 0}};
  for (const auto& r : rest) t.reads[n++] = r;
  t.count = n;
  return t;
}

constexpr VDPBorderExtraTiming makeBorderExtra32() {
  VDPBorderExtraTiming t{};
  int n = 0;
  for (int k = 0; k <= 8; ++k) t.reads[n++] = {50 + 20 * k, 0, 4 + k};
  for (int k = 0; k <= 12; ++k) t.reads[n++] = {250 + 20 * k, 0, 13 + k};
  // Entries follow time, not column: column 33 is read at 510, before column 26 at 550. The loops
  // add 22 reads and this list 19, so 41 of the 48 places are used.
  constexpr VDPBorderExtraRead rest[] = {
      {510, 0, 33}, {530, 1, 0},  {550, 0, 26},  {570, 0, 27},  {590, 0, 28}, {610, 0, 29}, {630, 2, 0},
      {650, 0, 30}, {670, 3, 0},  {690, 4, 0},   {710, 5, 0},   {730, 0, 31}, {750, 6, 0},  {770, 7, 0},
      {3190, 8, 0}, {3230, 9, 0}, {3250, 10, 0}, {3310, 11, 0}, {3330, 12, 0}};
  for (const auto& r : rest) t.reads[n++] = r;
  t.count = n;
  return t;
}

}  // namespace

// constinit rejects a table that needs run-time construction, so static initialisers elsewhere can
// read these. The header's extern declarations must come first, or const would give the objects
// internal linkage.
constinit const VDPSlotTable kH40Active = makeH40Active();
constinit const VDPSlotTable kH40Blank = makeBlank(true);
constinit const VDPSlotTable kH32Active = makeH32Active();
constinit const VDPSlotTable kH32Blank = makeBlank(false);

constinit const std::array<uint8_t, kLineMclk> cycle2hc40 = makeHc40();
constinit const std::array<uint8_t, kLineMclk> cycle2hc32 = makeHc32();

constinit const std::array<int, kLineMclk + 1> registerCommitMclk40 = makeCommit(kCommit40);
constinit const std::array<int, kLineMclk + 1> registerCommitMclk40VSync = makeCommit(kCommit40VSync);
constinit const std::array<int, kLineMclk + 1> registerCommitMclk32 = makeCommit(kCommit32);

constinit const std::array<int, kLineMclk + 1> dmaSource40Active = makeDmaSource(true, true);
constinit const std::array<int, kLineMclk + 1> dmaSource40Blank = makeDmaSource(true, false);
constinit const std::array<int, kLineMclk + 1> dmaSource32Active = makeDmaSource(false, true);
constinit const std::array<int, kLineMclk + 1> dmaSource32Blank = makeDmaSource(false, false);

constinit const VDPPlaneReadTiming kPlaneReadTiming40 = makePlaneRead(true);
constinit const VDPPlaneReadTiming kPlaneReadTiming32 = makePlaneRead(false);
constinit const VDPSpriteTiming kSpriteTiming40 = makeSprite40();
constinit const VDPSpriteTiming kSpriteTiming32 = makeSprite32();

// The last entry equals the slot count of the mode, 210 here and 171 for H32.
constinit const std::array<int, 7> kBorderSourceTiming40 = {8, 24, 3300, 3396, 3412, 175, 210};
constinit const std::array<int, 7> kBorderSourceTiming32 = {10, 30, 3270, 3390, 3410, 143, 171};
namespace border_timing {
constinit const std::array<int, 5> kSourceSlot = {2, 3, -1, 0, 1};
}
constinit const VDPBorderExtraTiming kBorderExtraTiming40 = makeBorderExtra40();
constinit const VDPBorderExtraTiming kBorderExtraTiming32 = makeBorderExtra32();
