// The artwork mask's steps through its one entry: motifs, snapshot seeds,
// midpoint line dithers, growth along axis support, and the cache.
#include "vision/zozure_didaru_artwork_mask.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/support/allocation_counter.h"
#include "vision/tests/support/artwork_scenes.h"

namespace {

using artwork_scenes::level;
using artwork_scenes::offGrid;
using artwork_scenes::Scene;
using Seams = ZozureDidaruArtworkMaskTestSeams;

Seams& seams() {
  return g_zozureDidaruArtworkMaskTestSeams;
}
uint32_t runs(ZozureDidaruArtworkStep step) {
  return seams().stepRuns[size_t(step)].load();
}

// The mask drawn as text rows ('#' marked), for failure messages.
std::string picture(const std::vector<uint8_t>& mask, int width) {
  std::string s;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (i % size_t(width) == 0) s += '\n';
    s += mask[i] ? '#' : '.';
  }
  return s;
}

// Marked exactly inside the rectangle [x0, x1) x [y0, y1).
testing::AssertionResult markedExactly(const std::vector<uint8_t>& mask, int width, int x0, int y0, int x1,
                                       int y1) {
  for (size_t i = 0; i < mask.size(); ++i) {
    const int x = int(i % size_t(width)), y = int(i / size_t(width));
    const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
    if (bool(mask[i]) != inside)
      return testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is " << int(mask[i]) << picture(mask, width);
  }
  return testing::AssertionSuccess();
}

TEST(ArtworkMask, MotifsMarkWholeSixBySixBlocks) {
  const uint32_t r = offGrid(200, 10), g = offGrid(10, 200), b = offGrid(90, 90), k = offGrid(5, 5);
  struct Case {
    const char* name;
    int w, h;  // patch size
    std::vector<uint32_t> tile;
    bool marked;
  };
  const Case cases[] = {
      {"three colours over 6 x 6", 6, 6, {r, g, b, g}, true},
      {"four colours over 8 x 7", 8, 7, {r, g, b, k}, true},
      {"three colours over 6 x 5", 6, 5, {r, g, b, g}, false},
      {"two-colour checkerboard", 12, 12, {r, g, g, r}, false},
      {"two-colour stripes", 12, 12, {r, g, r, g}, false},
      {"a == d", 8, 8, {r, g, b, r}, false},
  };
  for (const Case& c : cases) {
    Scene s(20, 16);
    s.noise();
    s.patch(5, 4, c.w, c.h, 2, 2, c.tile);
    ZozureDidaruArtworkMaskScratch scratch;
    const auto mask = s.mask(&scratch);
    if (c.marked)
      EXPECT_TRUE(markedExactly(mask, 20, 5, 4, 5 + c.w, 4 + c.h)) << c.name;
    else
      EXPECT_TRUE(markedExactly(mask, 20, 0, 0, 0, 0)) << c.name;
  }
}

// A motif window compares every one of its 36 pixels with its tile: a 6 x 6
// patch with one pixel changed is no motif, nor one whose rows of a phase
// all change alike in one column (each such row still equals the others),
// and nothing else marks.
TEST(ArtworkMask, AMotifWindowWithAnyPixelOffItsTileIsNoMotif) {
  const uint32_t r = offGrid(200, 10), g = offGrid(10, 200), b = offGrid(90, 90), other = offGrid(140, 40);
  for (int k = 0; k < 36 + 12; ++k) {
    Scene s(16, 14);
    s.noise();
    s.patch(5, 4, 6, 6, 2, 2, {r, g, b, g});
    const int x = k < 36 ? k % 6 : (k - 36) % 6, y = k < 36 ? k / 6 : (k - 36) / 6;
    for (int row = y; row < (k < 36 ? y + 1 : 6); row += 2) s.at(5 + x, 4 + row) = other;
    EXPECT_TRUE(markedExactly(s.mask(nullptr), 16, 0, 0, 0, 0))
        << (k < 36 ? "pixel " : "column of rows from ") << x << ", " << y;
  }
}

// A frame too small for motifs still gets seeds and midpoint marks.
TEST(ArtworkMask, FramesBelowSixHaveNoMotifsButSeedsAndMidpoints) {
  const uint32_t r = offGrid(200, 10), g = offGrid(10, 200), b = offGrid(90, 90);
  {
    Scene s(5, 12);  // a motif tile over all of it: too narrow
    s.patch(0, 0, 5, 12, 2, 2, {r, g, b, g});
    EXPECT_TRUE(markedExactly(s.mask(nullptr), 5, 0, 0, 0, 0));
  }
  {
    // A column dither, black and level-2 red, with its midpoint beside it.
    Scene s(5, 9);
    s.noise();
    for (int y = 1; y < 8; ++y) s.at(2, y) = (y & 1) ? level(2, 0, 0) : level(0, 0, 0);
    s.at(0, 4) = level(1, 0, 0);
    EXPECT_TRUE(markedExactly(s.mask(nullptr), 5, 2, 4, 3, 5)) << "only the centre of the seven";
  }
  {
    static const uint8_t kIndices[64] = {1, 2, 1, 2, 1, 2, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1, 2, 1, 2, 1, 2,
                                         1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3, 2, 3, 2,
                                         3, 2, 3, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2};
    const uint32_t colours[4] = {0, r, g, b};
    Scene s(8, 5);  // rows 0 to 4 of the pattern
    s.pattern(0, 0, 7, 2, kIndices, colours);
    EXPECT_TRUE(markedExactly(s.mask(nullptr), 8, 0, 0, 8, 5)) << "the snapshot's motif";
  }
}

// The snapshot seeds' rules, each case one change to a frame whose pattern
// (a 4 x 4 motif in every corner) is marked whole.
TEST(ArtworkMask, SnapshotSeedRules) {
  static const uint8_t kIndices[64] = {1, 2, 1, 2, 1, 2, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1, 2, 1, 2, 1, 2,
                                       1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3, 2, 3, 2,
                                       3, 2, 3, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2};
  const uint32_t colours[4] = {0, offGrid(200, 10), offGrid(10, 200), offGrid(90, 90)};
  auto base = [&] {
    Scene s(9, 5);  // column 8 is spare
    s.noise();
    s.pattern(0, 0, 7, 2, kIndices, colours);
    return s;
  };
  struct Case {
    const char* name;
    void (*change)(Scene&);
    bool marked;
  };
  const Case cases[] = {
      {"as drawn", [](Scene&) {}, true},
      {"overflow count non-zero", [](Scene& s) { s.overflow = 1; }, false},
      {"no snapshots", [](Scene& s) { s.snapshots.clear(); }, false},
      {"record id 0", [](Scene& s) { s.snapshots[0].identity = 0; }, false},
      {"record height 12", [](Scene& s) { s.snapshots[0].height = 12; }, false},
      {"record height 16 (rows 8-15 all index 0, unseen)", [](Scene& s) { s.snapshots[0].height = 16; },
       false},
      {"no rich plane", [](Scene& s) { s.rich.clear(); }, false},
      {"no key plane", [](Scene& s) { s.keys.clear(); }, false},
      {"index 1 shows two colours in the palette",
       [](Scene& s) {
         const size_t i = 8;  // (8, 0): another pattern's pixel of index 1
         s.color[i] = offGrid(1, 1);
         s.rich[i] = (2u << 8) | (1u << 12);
         s.keys[i] = 9;
       },
       false},
      {"index 2 shows two colours side by side",
       [](Scene& s) {
         const size_t i = 8;  // (8, 0), right of the pattern's (7, 0) of index 2
         s.color[i] = offGrid(1, 1);
         s.rich[i] = (2u << 8) | (2u << 12);
         s.keys[i] = 9;
       },
       false},
      {"the same index in another palette does not conflict",
       [](Scene& s) {
         s.color[8] = offGrid(1, 1);
         s.rich[8] = (1u << 8) | (1u << 12);
         s.keys[8] = 9;
       },
       true},
      {"a later record with the same id does not replace the first",
       [](Scene& s) {
         VDPPatternSnapshot plain = s.snapshots[0];
         for (uint8_t& b : plain.data) b = 0x11;
         s.snapshots.push_back(plain);
       },
       true},
      {"pixels of the pattern's colours under other indices",
       [](Scene& s) {
         // Indices 1 to 3 resolve through three pixels of another pattern;
         // the pattern's own pixels show the same colours as 5 to 7.
         for (uint32_t k = 1; k <= 3; ++k) {
           const size_t spare = size_t(k) * 9 + 8;
           s.color[spare] = s.color[k == 1 ? 0 : k == 2 ? 1 : 9];
           s.rich[spare] = (2u << 8) | (k << 12);
           s.keys[spare] = 9;
         }
         for (size_t i = 0; i < s.rich.size(); ++i)
           if (s.keys[i] == 7) s.rich[i] += 4u << 12;
       },
       false},
  };
  for (const Case& c : cases) {
    Scene s = base();
    c.change(s);
    const auto mask = s.mask(nullptr);
    if (c.marked)
      EXPECT_TRUE(markedExactly(mask, 9, 0, 0, 8, 5)) << c.name;
    else
      EXPECT_TRUE(markedExactly(mask, 9, 0, 0, 0, 0)) << c.name;
  }
}

// A line dither of level-0 and level-2 red along row 2 of a 100 x 5 frame.
// Only entries within two pixels of the midpoint shade seed; from them the
// marks spread through the same pair, two columns per step, for 16 steps.
TEST(ArtworkMask, MidpointLineDitherSeedsNearItsMidpointAndSpreadsSixteenSteps) {
  struct Case {
    const char* name;
    uint32_t a, b, mid;
    int midX;
    int first, last;  // marked columns of row 2, -1 for none
  };
  const Case cases[] = {
      {"midpoint within two pixels", level(0, 0, 0), level(2, 0, 0), level(1, 0, 0), 3, 3, 37},
      {"midpoint three pixels away", level(0, 0, 0), level(2, 0, 0), level(1, 0, 0), 0, -1, -1},
      {"two channels two levels apart", level(4, 6, 1), level(2, 4, 1), level(3, 5, 1), 3, 3, 37},
      {"one level apart: no midpoint", level(0, 0, 0), level(1, 0, 0), level(1, 0, 0), 3, -1, -1},
      {"four levels apart", level(0, 0, 0), level(4, 0, 0), level(2, 0, 0), 3, -1, -1},
      {"a shade off the grid", level(0, 0, 0), level(2, 0, 0) + 2, level(1, 0, 0), 3, -1, -1},
  };
  for (const Case& c : cases) {
    Scene s(100, 5);
    s.noise();
    s.lineDither(0, 2, 100, c.b, c.a);
    s.at(c.midX, 0) = c.mid;
    const auto mask = s.mask(nullptr);
    std::string got;
    for (int x = 0; x < 100; ++x) got += mask[size_t(200 + x)] ? '#' : '.';
    std::string want(100, '.');
    if (c.first >= 0)
      for (int x = c.first; x <= c.last; ++x) want[size_t(x)] = '#';
    EXPECT_EQ(got, want) << c.name;
    int others = 0;
    for (size_t i = 0; i < mask.size(); ++i) others += (i / 100 != 2 && mask[i]) ? 1 : 0;
    EXPECT_EQ(others, 0) << c.name;
  }
}

// 70 columns of a two-colour checkerboard (axis support everywhere, no
// motif) beside a 6 x 6 motif: each growth pass takes two columns, and the
// 32 passes stop 40 columns short of the right edge.
TEST(ArtworkMask, GrowthStopsAfterThirtyTwoPasses) {
  Scene s(150, 6);
  const uint32_t e = offGrid(30, 30), f = offGrid(60, 60);
  s.patch(0, 0, 150, 6, 2, 2, {e, f, f, e});
  s.patch(0, 0, 6, 6, 2, 2, artwork_scenes::motifTile3());
  const auto mask = s.mask(nullptr);
  EXPECT_TRUE(markedExactly(mask, 150, 0, 0, 6 + 64, 6));
}

TEST(ArtworkMask, NoSeedsAndNoMidpointsGiveZerosWithoutAxisSupport) {
  Scene s(64, 48);
  s.noise();
  s.patch(0, 0, 64, 20, 2, 2, {offGrid(30, 30), offGrid(60, 60), offGrid(60, 60), offGrid(30, 30)});
  const uint32_t before = runs(ZozureDidaruArtworkStep::AxisSupport);
  ZozureDidaruArtworkMaskScratch scratch;
  const auto mask = s.mask(&scratch);
  EXPECT_TRUE(markedExactly(mask, 64, 0, 0, 0, 0));
  EXPECT_EQ(runs(ZozureDidaruArtworkStep::AxisSupport), before);
}

TEST(ArtworkMask, AbsentOrEmptyFrameLeavesTheMaskUntouched) {
  std::vector<uint8_t> mask = {7, 7};
  const uint32_t c = 0;
  zozureDidaruArtworkMask(nullptr, nullptr, nullptr, {}, 0, 1, 1, mask, nullptr);
  zozureDidaruArtworkMask(&c, nullptr, nullptr, {}, 0, 0, 1, mask, nullptr);
  zozureDidaruArtworkMask(&c, nullptr, nullptr, {}, 0, 1, -1, mask, nullptr);
  EXPECT_EQ(mask, (std::vector<uint8_t>{7, 7}));
}

TEST(ArtworkMask, CacheHitsOnlyOnTheSameInputs) {
  const Scene base = artwork_scenes::busyScene(256, 200, 3);
  ZozureDidaruArtworkMaskScratch scratch;
  const auto first = base.mask(&scratch);
  ASSERT_GT(std::count(first.begin(), first.end(), 1), 0);
  auto totalRuns = [] {
    uint32_t t = 0;
    for (const auto& r : seams().stepRuns) t += r.load();
    return t;
  };
  struct Case {
    const char* name;
    void (*change)(Scene&);
    bool hits;
  };
  const Case cases[] = {
      {"identical", [](Scene&) {}, true},
      {"only top bytes changed",
       [](Scene& s) {
         for (uint32_t& c : s.color) c |= 0xFF000000u;
       },
       true},
      {"one colour changed", [](Scene& s) { s.color[5000] ^= 1u; }, false},
      {"one data byte of one snapshot", [](Scene& s) { s.snapshots[1].data[10] ^= 0x10; }, false},
      {"a snapshot's height", [](Scene& s) { s.snapshots[1].height = 16; }, false},
      {"one snapshot more", [](Scene& s) { s.snapshots.push_back(s.snapshots[0]); }, false},
      {"one rich word", [](Scene& s) { s.rich[7] ^= 1u; }, false},
      {"one key", [](Scene& s) { s.keys[7] ^= 1u; }, false},
      {"overflow count", [](Scene& s) { s.overflow = 2; }, false},
  };
  for (const Case& c : cases) {
    Scene s = base;
    c.change(s);
    base.mask(&scratch);  // the cache holds the base scene
    const uint32_t before = totalRuns();
    const auto mask = s.mask(&scratch);
    EXPECT_EQ(totalRuns() == before, c.hits) << c.name;
    Scene fresh = s;
    EXPECT_EQ(mask, fresh.mask(nullptr)) << c.name << ": the result is the computed one";
  }

  // An absent plane matches only an absent plane: all-zero planes do not
  // stand in for missing ones.
  Scene noPlanes = base;
  noPlanes.rich.clear();
  noPlanes.keys.clear();
  noPlanes.mask(&scratch);
  Scene zeroPlanes = noPlanes;
  zeroPlanes.rich.assign(zeroPlanes.color.size(), 0);
  uint32_t before = totalRuns();
  zeroPlanes.mask(&scratch);
  EXPECT_NE(totalRuns(), before) << "a present rich plane against an absent one";
  before = totalRuns();
  noPlanes.mask(&scratch);
  EXPECT_NE(totalRuns(), before) << "an absent rich plane against a present one";
}

// A steady frame size allocates nothing once the first frames are done, on
// the calling thread and with the two workers. Two frames in turn, so that
// every call computes and the workers get both the seeds and axis support.
TEST(ArtworkMask, ASteadyFrameAllocatesNothing) {
  const Scene frames[2] = {artwork_scenes::busyScene(320, 224, 1), artwork_scenes::busyScene(320, 224, 2)};
  for (int threads : {2, 4}) {
    seams().hardwareThreads = threads;
    ZozureDidaruArtworkMaskScratch scratch;
    std::vector<uint8_t> mask;
    for (int i = 0; i < 4; ++i) frames[i & 1].maskInto(mask, &scratch);
    EXPECT_EQ(scratch.workers != nullptr, threads == 4);
    const uint64_t before = AllocationCounter::count();
    for (int i = 0; i < 4; ++i) frames[i & 1].maskInto(mask, &scratch);
    EXPECT_EQ(AllocationCounter::count(), before) << threads << " hardware threads";
    EXPECT_EQ(mask, frames[1].mask(nullptr)) << threads << " hardware threads";
    seams().hardwareThreads = 0;
  }
}

// A step that throws leaves the cache invalid, so the next call computes
// again; table over every step the frame runs (on the calling thread here).
TEST(ArtworkMask, AThrowingStepLeavesTheCacheInvalid) {
  const Scene s = artwork_scenes::busyScene(256, 200, 4);
  const auto want = s.mask(nullptr);
  for (ZozureDidaruArtworkStep step :
       {ZozureDidaruArtworkStep::Motif, ZozureDidaruArtworkStep::SnapshotSeeds,
        ZozureDidaruArtworkStep::Midpoint, ZozureDidaruArtworkStep::AxisSupport,
        ZozureDidaruArtworkStep::Growth}) {
    ZozureDidaruArtworkMaskScratch scratch;
    s.mask(&scratch);
    Scene changed = s;
    changed.color[0] ^= 1u;
    seams().throwingStep = step;
    EXPECT_THROW(changed.mask(&scratch), std::runtime_error) << int(step);
    seams().throwingStep = ZozureDidaruArtworkStep::None;
    EXPECT_EQ(scratch.width, 0) << int(step);
    const uint32_t before = runs(step);
    EXPECT_EQ(s.mask(&scratch), want) << int(step);
    EXPECT_EQ(runs(step), before + 1) << int(step) << ": computed again";
  }
}

// ---------------------------------------------------------------------------
// Axis support and growth against direct window scans, on random frames of
// periodic patches over noise of the same few colours (all off the level
// grid, no pattern planes: the mask is motif, axis support and growth).

struct Naive {
  int w, h;
  const std::vector<uint32_t>& c;
  uint32_t at(int x, int y) const { return c[size_t(y) * size_t(w) + size_t(x)]; }

  std::vector<uint8_t> motif() const {
    std::vector<uint8_t> m(c.size(), 0);
    for (int y = 0; y + 6 <= h; ++y)
      for (int x = 0; x + 6 <= w; ++x) {
        const uint32_t a = at(x, y), b = at(x + 1, y), cc = at(x, y + 1), d = at(x + 1, y + 1);
        if (a == d || b == cc) continue;
        if ((a == b && cc == d) || (a == cc && b == d)) continue;
        bool ok = true;
        for (int dy = 0; dy < 6 && ok; ++dy)
          for (int dx = 0; dx < 6 && ok; ++dx)
            ok = at(x + dx, y + dy) == ((dy & 1) ? ((dx & 1) ? d : cc) : ((dx & 1) ? b : a));
        if (!ok) continue;
        for (int dy = 0; dy < 6; ++dy)
          for (int dx = 0; dx < 6; ++dx) m[size_t(y + dy) * size_t(w) + size_t(x + dx)] = 1;
      }
    return m;
  }
  // Windows scanned directly; T(i, j) is line i at position j.
  template <class T>
  void pass(int N, int M, T t, std::vector<uint8_t>& plane, bool rows) const {
    for (int v : {2, 3, 4, 6, 8}) {
      if (3 * v > M || N < 3) continue;
      for (int H = 0; H + 3 * v <= M; ++H)
        for (int j = 0; j + 3 <= N; ++j) {
          bool periodic = true, across = false, between = false;
          for (int i = H; i < H + 3 * v; ++i)
            for (int k = j; k < j + 3; ++k) {
              if (i >= H + v && t(i, k) != t(i - v, k)) periodic = false;
              if (k >= j + 1 && t(i, k) != t(i, k - 1)) across = true;
              if (i >= H + 1 && t(i, k) != t(i - 1, k)) between = true;
            }
          if (!periodic || !across || !between) continue;
          for (int i = H; i < H + 3 * v; ++i)
            for (int k = j; k < j + 3; ++k)
              plane[rows ? size_t(i) * size_t(w) + size_t(k) : size_t(k) * size_t(w) + size_t(i)] = 1;
        }
    }
  }
  std::vector<uint8_t> axis() const {
    std::vector<uint8_t> plane(c.size(), 0);
    pass(
        w, h, [&](int i, int j) { return at(j, i); }, plane, true);
    pass(
        h, w, [&](int i, int j) { return at(i, j); }, plane, false);
    return plane;
  }
  static int32_t levelWord(uint32_t rgb) {
    int32_t word = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int channel = int((rgb >> shift) & 0xFFu);
      const int q = ((7 * channel + 127) * 4113) >> 20;
      if (std::abs(channel - (255 * q + 3) / 7) > 1) return -1;
      word |= q << shift;
    }
    return word;
  }
  // Lines of seven scanned pixel by pixel, grouped by their level pair in a
  // map, each found group spread from its found entries.
  std::vector<uint8_t> midpoint() const {
    std::vector<int32_t> levels(c.size());
    for (size_t i = 0; i < c.size(); ++i) levels[i] = levelWord(c[i]);
    auto lv = [&](int x, int y) { return levels[size_t(y) * size_t(w) + size_t(x)]; };
    std::map<uint64_t, std::vector<std::pair<size_t, bool>>> groups;
    const int directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (const auto& d : directions) {
          const int dx = d[0], dy = d[1], U = lv(x, y);
          if (U < 0 || x < 3 * std::abs(dx) || x + 3 * std::abs(dx) >= w || y < 3 * dy || y + 3 * dy >= h)
            continue;
          const int V = lv(x + dx, y + dy);
          if (V < 0 || V == U) continue;
          bool line = true;
          int32_t M = 0;
          for (int shift = 0; shift < 24; shift += 8) {
            const int u = (U >> shift) & 0xFF, v = (V >> shift) & 0xFF;
            if ((u + v) % 2 != 0 || std::abs(u - v) > 3) line = false;
            M |= ((u + v) / 2) << shift;
          }
          for (int k = -3; k <= 3; ++k) line = line && lv(x + k * dx, y + k * dy) == ((k & 1) ? V : U);
          if (!line) continue;
          bool found = false;
          for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy)
            for (int xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2); ++xx)
              found = found || lv(xx, yy) == M;
          const uint64_t key = uint64_t(std::max(U, V)) | (uint64_t(std::min(U, V)) << 24);
          groups[key].push_back({size_t(y) * size_t(w) + size_t(x), found});
        }
    std::vector<uint8_t> plane(c.size(), 0);
    for (const auto& [key, entries] : groups) {
      std::vector<uint8_t> member(c.size(), 0);
      std::vector<size_t> frontier;
      for (const auto& e : entries) member[e.first] = 1;
      for (const auto& e : entries)
        if (e.second && member[e.first]) {
          member[e.first] = 0;
          plane[e.first] = 1;
          frontier.push_back(e.first);
        }
      for (int step = 0; step < 16 && !frontier.empty(); ++step) {
        std::vector<size_t> next;
        for (size_t p : frontier) {
          const int px = int(p % size_t(w)), py = int(p / size_t(w));
          for (int yy = std::max(0, py - 2); yy <= std::min(h - 1, py + 2); ++yy)
            for (int xx = std::max(0, px - 2); xx <= std::min(w - 1, px + 2); ++xx) {
              const size_t q = size_t(yy) * size_t(w) + size_t(xx);
              if (!member[q]) continue;
              member[q] = 0;
              plane[q] = 1;
              next.push_back(q);
            }
        }
        frontier = std::move(next);
      }
    }
    return plane;
  }
  std::vector<uint8_t> mask() const {
    std::vector<uint8_t> m = motif();
    const std::vector<uint8_t> mid = midpoint();
    if (std::count(m.begin(), m.end(), 1) == 0) return mid;
    const std::vector<uint8_t> ax = axis();
    for (int p = 0; p < 32; ++p) {
      const std::vector<uint8_t> start = m;
      bool changed = false;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const size_t i = size_t(y) * size_t(w) + size_t(x);
          if (start[i] || !ax[i]) continue;
          bool near = false;
          for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2) && !near; ++yy)
            for (int xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2) && !near; ++xx)
              near = start[size_t(yy) * size_t(w) + size_t(xx)] != 0;
          if (near) {
            m[i] = 1;
            changed = true;
          }
        }
      if (!changed) break;
    }
    for (size_t i = 0; i < m.size(); ++i) m[i] |= mid[i];
    return m;
  }
};

TEST(ArtworkMask, AxisSupportAndGrowthAgreeWithDirectScans) {
  const char* env = std::getenv("ZUDARODI_PROPERTY_RUNS");
  const int frames = env ? std::atoi(env) : 200;
  int grown = 0;
  for (int seed = 1; seed <= frames; ++seed) {
    std::mt19937 rng{uint32_t(seed)};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int w = pick(24, 96), h = pick(16, 64);
    std::vector<uint32_t> palette;
    const int colours = pick(2, 4);
    for (int k = 0; k < colours; ++k) palette.push_back(offGrid(uint32_t(40 * k + 7), uint32_t(k * 60)));
    Scene s(w, h);
    for (uint32_t& c : s.color) c = palette[size_t(pick(0, colours - 1))];
    const int patches = pick(1, 5);
    for (int p = 0; p < patches; ++p) {
      // The first patch of a frame with three or more colours is a 2 x 2
      // motif, so something grows.
      const bool motif = p == 0 && colours >= 3;
      const int tw = motif ? 2 : pick(2, 8), th = motif ? 2 : pick(2, 8);
      std::vector<uint32_t> tile(size_t(tw * th));
      for (uint32_t& c : tile) c = palette[size_t(pick(0, colours - 1))];
      if (motif) tile = {palette[0], palette[1], palette[2], palette[1]};
      s.patch(pick(0, w - 6), pick(0, h - 6), pick(6, w), pick(6, h), tw, th, tile);
    }
    const auto got = s.mask(nullptr);
    const Naive naive{w, h, s.color};
    const auto want = naive.mask();
    ASSERT_EQ(got, want) << "seed " << seed << " (" << w << " x " << h << ")\ngot" << picture(got, w)
                         << "\nwant" << picture(want, w);
    const auto motifOnly = naive.motif();
    if (std::count(want.begin(), want.end(), 1) > std::count(motifOnly.begin(), motifOnly.end(), 1)) ++grown;
  }
  EXPECT_GT(grown, frames / 4) << "too few frames where growth added pixels";
}

// The midpoint step against its direct scan, on random frames of grid
// colours two levels apart crossed by line dithers in all four directions,
// with midpoint shades strewn over them.
TEST(ArtworkMask, MidpointLinesAgreeWithDirectScans) {
  const char* env = std::getenv("ZUDARODI_PROPERTY_RUNS");
  const int frames = env ? std::atoi(env) : 200;
  int marked = 0;
  for (int seed = 1; seed <= frames; ++seed) {
    std::mt19937 rng{uint32_t(seed)};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int w = pick(24, 96), h = pick(16, 64);
    // Levels 0, 2 or 4 in red and green, 0 or 2 in blue: most pairs lie
    // two apart or equal in each channel, some four apart.
    struct Shade {
      int r, g, b;
    };
    auto shade = [&] { return Shade{2 * pick(0, 2), 2 * pick(0, 2), 2 * pick(0, 1)}; };
    auto colour = [](Shade c) { return level(c.r, c.g, c.b); };
    Scene s(w, h);
    for (uint32_t& c : s.color) c = pick(0, 3) == 0 ? offGrid(uint32_t(pick(0, 255)), 9) : colour(shade());
    const int directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    for (int lines = pick(1, 8); lines > 0; --lines) {
      const auto& d = directions[pick(0, 3)];
      const Shade a = shade(), b = shade();
      int x = pick(0, w - 1), y = pick(0, h - 1);
      std::vector<std::pair<int, int>> drawn;
      for (int n = pick(7, 40); n > 0 && x >= 0 && x < w && y < h; --n, x += d[0], y += d[1]) {
        s.at(x, y) = colour((n & 1) ? a : b);
        drawn.push_back({x, y});
      }
      // The midpoint shade one to three pixels off a pixel of the line.
      if (pick(0, 2) == 0) continue;
      const auto [px, py] = drawn[size_t(pick(0, int(drawn.size()) - 1))];
      const int mx = std::clamp(px + pick(-3, 3), 0, w - 1), my = std::clamp(py + pick(-3, 3), 0, h - 1);
      s.at(mx, my) = colour({(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2});
    }
    const auto got = s.mask(nullptr);
    const Naive naive{w, h, s.color};
    const auto want = naive.mask();
    ASSERT_EQ(got, want) << "seed " << seed << " (" << w << " x " << h << ")\ngot" << picture(got, w)
                         << "\nwant" << picture(want, w);
    if (std::count(want.begin(), want.end(), 1) > 0) ++marked;
  }
  EXPECT_GT(marked, frames / 4) << "too few frames with midpoint marks";
}

}  // namespace
