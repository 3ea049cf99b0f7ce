// The graphics ASIC: the start and its pacing, and line conversion over
// hand-made stamps, maps and trace tables in 2M word RAM.
#include "addons/mcd/mcd_asic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_gate_array.h"

namespace {

using Grid = std::vector<std::vector<uint8_t>>;  // [row][column]

void put16(McdWordRam& ram, uint32_t a, uint16_t v) {
  ram.data[a & 0x3FFFF] = uint8_t(v >> 8);
  ram.data[(a + 1) & 0x3FFFF] = uint8_t(v);
}

// Stores a stamp's pixels as column-major 8 x 8 cells at stamp number n.
void putStamp(McdWordRam& ram, uint32_t n, const Grid& g) {
  const uint32_t size = uint32_t(g.size()), cells = size / 8;
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      const uint32_t a = n * 128 + ((x / 8) * cells + y / 8) * 32 + (y % 8) * 4 + (x % 8) / 2;
      uint8_t& b = ram.data[a];
      b = (x & 1) ? uint8_t((b & 0xF0) | g[y][x]) : uint8_t((b & 0x0F) | g[y][x] << 4);
    }
}

// Pixel x of row r of an image buffer at 0 one cell column high per 8 pixels
// (V cell size `vcell`).
uint8_t imagePixel(const McdWordRam& ram, uint32_t start, uint32_t vcell, uint32_t x, uint32_t r) {
  const uint32_t a = 32 * ((start >> 3) + (r >> 3) + (vcell + 1) * (x >> 3)) + 4 * (r & 7) + ((x >> 1) & 3);
  return (x & 1) ? ram.data[a] & 0xF : ram.data[a] >> 4;
}

Grid rotateAnticlockwise(const Grid& g) {
  const size_t n = g.size();
  Grid out(n, std::vector<uint8_t>(n));
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < n; ++c) out[r][c] = g[c][n - 1 - r];
  return out;
}

Grid mirror(const Grid& g) {
  Grid out = g;
  for (auto& row : out) std::reverse(row.begin(), row.end());
  return out;
}

// Non-zero nibbles in a pattern with no symmetry.
Grid patternStamp(uint32_t size) {
  Grid g(size, std::vector<uint8_t>(size));
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) g[y][x] = uint8_t(1 + (x * 3 + y * 7 + x * y) % 15);
  return g;
}

constexpr uint32_t kTrace = 0x30000, kImage = 0x20000, kMap = 0x10000;

// An ASIC set for `lines` lines of `width` pixels reading a map at kMap,
// writing an image at kImage one cell column of 4 cells high.
McdAsic asicFor(uint16_t stampSize, uint16_t width, uint16_t lines) {
  McdAsic a;
  a.stampSize = stampSize;
  a.stampMapBase = kMap / 4;
  a.vCellSize = 3;
  a.imageBufferStart = kImage / 4;
  a.hDotSize = width;
  a.vDotSize = lines;
  a.traceVectorBase = kTrace / 4;
  return a;
}

// Trace line `line`: start (x, y) in pixels, one pixel a step along x.
void traceLine(McdWordRam& ram, uint32_t line, uint32_t x, uint32_t y, uint16_t dx = 0x800, uint16_t dy = 0) {
  const uint32_t a = kTrace + line * 8;
  put16(ram, a, uint16_t(x << 3));
  put16(ram, a + 2, uint16_t(y << 3));
  put16(ram, a + 4, dx);
  put16(ram, a + 6, dy);
}

TEST(McdAsic, StartAndTicksPerLine) {
  struct Case {
    uint16_t width, offset;
    uint64_t ticks;
  };
  const Case cases[] = {
      {256, 0, 4 * (63 * 9) + 52},          // 2,320
      {256, 3, 4 * (3 * 2 + 64 * 9) + 52},  // (3 + 255) >> 2 = 64
      {1, 0, 52},
      {0, 0, 0},
  };
  EXPECT_EQ(cases[0].ticks, 2320u);
  for (const Case& c : cases) {
    McdAsic a = asicFor(0, c.width, 4);
    a.imageBufferOffset = c.offset;
    a.start(0x100, false, 2);
    EXPECT_TRUE(a.busy);
    EXPECT_EQ(a.ticksPerLine, c.ticks) << c.width << " " << c.offset;
    EXPECT_EQ(a.lineCount, 4u);
    EXPECT_EQ(a.priorityMode, 2);
    EXPECT_EQ(a.traceVectorBase, 0x100);
  }
  McdAsic oneMeg = asicFor(0, 256, 4);
  oneMeg.start(0x100, true, 0);
  EXPECT_FALSE(oneMeg.busy);
  EXPECT_EQ(oneMeg.traceVectorBase, 0x100);
  McdAsic noLines = asicFor(0, 256, 0);
  noLines.start(0x100, false, 0);
  EXPECT_FALSE(noLines.busy);
  // A write while busy starts over.
  McdAsic again = asicFor(0, 256, 4);
  again.start(0x100, false, 0);
  again.currentLine = 2;
  again.elapsed = 999;
  again.vDotSize = 7;
  again.start(0x200, false, 1);
  EXPECT_TRUE(again.busy);
  EXPECT_EQ(again.currentLine, 0u);
  EXPECT_EQ(again.elapsed, 0u);
  EXPECT_EQ(again.lineCount, 7u);
}

TEST(McdAsic, EightOrientationsOfBothStampSizes) {
  for (uint32_t size : {16u, 32u}) {
    const Grid src = patternStamp(size);
    for (uint32_t bits = 0; bits < 8; ++bits) {
      const bool r0 = bits & 1, r1 = bits & 2, hflip = bits & 4;
      SCOPED_TRACE(testing::Message() << size << " R0 " << r0 << " R1 " << r1 << " H " << hflip);
      auto ram = std::make_unique<McdWordRam>();
      putStamp(*ram, 4, src);
      put16(*ram, kMap, uint16_t(4 | (r0 ? 0x2000 : 0) | (r1 ? 0x4000 : 0) | (hflip ? 0x8000 : 0)));
      McdAsic a = asicFor(size == 32 ? 2 : 0, uint16_t(size), uint16_t(size));
      for (uint32_t y = 0; y < size; ++y) traceLine(*ram, y, 0, y);
      // Expected: the pixel grid turned anticlockwise a quarter turn per
      // rotation step (R0 one, R1 two), then mirrored left-right by H-flip.
      Grid want = src;
      for (int k = 0; k < int(r0) + 2 * int(r1); ++k) want = rotateAnticlockwise(want);
      if (hflip) want = mirror(want);
      for (uint32_t y = 0; y < size; ++y) a.convertLine(y, *ram, McdPriorityMode::Replace);
      for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
          ASSERT_EQ(imagePixel(*ram, kImage / 4, 3, x, y), want[y][x]) << x << "," << y;
    }
  }
}

TEST(McdAsic, OutsideTheMapWithoutRepeat) {
  // Stamp 1 everywhere in the map: inside it every pixel is 5.
  const uint8_t stored = 0x99;
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    auto ram = std::make_unique<McdWordRam>();
    putStamp(*ram, 1, Grid(16, std::vector<uint8_t>(16, 5)));
    for (uint32_t i = 0; i < 256; ++i) put16(*ram, kMap + 2 * i, 1);
    for (uint32_t i = 0; i < 0x1000; ++i) ram->data[kImage + i] = stored;
    McdAsic a = asicFor(0, 16, 1);
    traceLine(*ram, 0, 248, 10);  // pixels 248-255 inside, 256-263 outside
    a.convertLine(0, *ram, McdPriorityMode(mode));
    for (uint32_t x = 0; x < 16; ++x) {
      const uint8_t got = imagePixel(*ram, kImage / 4, 3, x, 0);
      uint8_t want = x < 8 ? 5 : 0;
      if (mode == 1) want = 9;            // stored pixels are non-zero
      if (mode == 2 && x >= 8) want = 9;  // a 0 pixel is not written
      if (mode == 3) want = 9;
      EXPECT_EQ(got, want) << x;
    }
  }
}

TEST(McdAsic, RepeatingLargeMapWraps) {
  auto ram = std::make_unique<McdWordRam>();
  // A 4,096-pixel map of 16 x 16 stamps at 0 (256 stamps a row): stamp
  // (255, 0) and stamp (0, 0) side by side once x wraps.
  putStamp(*ram, 16, Grid(16, std::vector<uint8_t>(16, 7)));
  putStamp(*ram, 17, Grid(16, std::vector<uint8_t>(16, 11)));
  put16(*ram, 2 * 255, 16);
  put16(*ram, 0, 17);
  McdAsic a = asicFor(5, 32, 1);
  a.stampMapBase = 0x7FFF;  // a 4,096 map of small stamps keeps only bit 15
  traceLine(*ram, 0, 4096 - 16, 0);
  a.convertLine(0, *ram, McdPriorityMode::Replace);
  for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(imagePixel(*ram, kImage / 4, 3, x, 0), x < 16 ? 7 : 11) << x;
  a.stampSize = 4;  // no repeat: past the map is transparent
  a.convertLine(0, *ram, McdPriorityMode::Replace);
  for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(imagePixel(*ram, kImage / 4, 3, x, 0), x < 16 ? 7 : 0) << x;
}

// Negative deltas step backwards: x from pixel 47 down by one a pixel, y
// up by half a pixel, crossing from stamp 2 into stamp 1 at x 31.
TEST(McdAsic, NegativeDeltasStepBackwards) {
  auto ram = std::make_unique<McdWordRam>();
  putStamp(*ram, 1, Grid(16, std::vector<uint8_t>(16, 4)));
  putStamp(*ram, 2, Grid(16, std::vector<uint8_t>(16, 9)));
  put16(*ram, kMap + 2 * 1, 1);  // map row 0: stamps 1 then 2
  put16(*ram, kMap + 2 * 2, 2);
  put16(*ram, kMap + 2 * 17, 1);  // row 1 (y 16-31): stamp 1 again
  McdAsic a = asicFor(0, 32, 1);
  traceLine(*ram, 0, 47, 20, 0xF800, 0xFC00);  // -1.0 and -0.5
  a.convertLine(0, *ram, McdPriorityMode::Replace);
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t x = 47 - i, y = (20 * 2 - i) / 2;  // y = 20 - i / 2, floored
    const uint8_t want = y >= 16 ? (x >= 16 && x < 32 ? 4 : 0) : (x >= 32 ? 9 : 4);
    EXPECT_EQ(imagePixel(*ram, kImage / 4, 3, i, 0), want) << i;
  }
}

TEST(McdAsic, MapRowLengths) {
  struct Case {
    uint16_t stampSize;
    uint32_t stampsPerRow, stampPixels;
  };
  const Case cases[] = {{0, 16, 16}, {2, 8, 32}, {4, 256, 16}, {6, 128, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stampSize);
    auto ram = std::make_unique<McdWordRam>();
    const Grid fill(c.stampPixels, std::vector<uint8_t>(c.stampPixels, 6));
    putStamp(*ram, 64, fill);
    McdAsic a = asicFor(c.stampSize, 8, 1);
    a.stampMapBase = 0;
    // Only the first stamp of the second row is set.
    put16(*ram, 2 * c.stampsPerRow, 64);
    traceLine(*ram, 0, 0, c.stampPixels);
    a.convertLine(0, *ram, McdPriorityMode::Replace);
    EXPECT_EQ(imagePixel(*ram, kImage / 4, 3, 0, 0), 6);
    traceLine(*ram, 0, c.stampPixels * c.stampsPerRow - 4, 0);  // end of the first row
    a.convertLine(0, *ram, McdPriorityMode::Replace);
    EXPECT_EQ(imagePixel(*ram, kImage / 4, 3, 0, 0), 0);
  }
}

// On the board: each line decrements $FF8064, and level 1 comes when the
// last line falls due, 12 ticks later for every whole 648.
TEST(McdAsic, BoardPacesLinesAndRaisesLevel1) {
  auto b = std::make_unique<MegaCdHardware>(std::vector<uint8_t>(131072, 0), false);
  b->wordRam.oneMeg = false;
  b->subRegisterWrite(0x5C, 3);
  b->subRegisterWrite(0x5E, kImage / 4);
  b->subRegisterWrite(0x62, 256);
  b->subRegisterWrite(0x64, 2);
  b->subRegisterWrite(0x66, kTrace / 4);
  ASSERT_TRUE(b->asic.busy);
  ASSERT_EQ(b->asic.ticksPerLine, 2320u);
  // Line 0 due at 2,320 + 3 x 12, line 1 at 4,640 + 7 x 12.
  const uint64_t due[2] = {2356, 4724};
  uint64_t mc = b->lastMasterClock;
  auto ticksAt = [&](uint64_t clock) { return clock * 2000000 / 2147727; };
  uint64_t lineDoneAt = 0, endAt = 0;
  while (b->asic.busy && mc < 20000) {
    b->advanceToMasterClock(++mc);
    if (lineDoneAt == 0 && b->asic.vDotSize == 1) lineDoneAt = ticksAt(mc);
  }
  endAt = ticksAt(mc);
  EXPECT_EQ(lineDoneAt, due[0]);
  EXPECT_EQ(endAt, due[1]);
  EXPECT_EQ(b->asic.vDotSize, 0);
  EXPECT_TRUE(b->gate.level1Pending);
  EXPECT_EQ(b->asic.elapsed, 0u);
  EXPECT_EQ(b->subRead16(0xFF8058) & 0x8000, 0);
}

// Every sub CPU access to 2M word RAM it owns and every 2M DMA word while
// converting pushes the end back by 12 ticks (on top of the 648 rule).
TEST(McdAsic, ContentionDelaysTheEndTwelveTicksAnAccess) {
  struct Case {
    const char* what;
    int accesses;
  };
  const Case cases[] = {{"none", 0}, {"one read", 1}, {"three writes", 3}, {"five DMA words", 5}};
  uint64_t base = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = std::make_unique<MegaCdHardware>(std::vector<uint8_t>(131072, 0), false);
    b->wordRam.oneMeg = false;
    b->wordRam.ret = b->wordRam.mainOwns = false;  // the sub side owns 2M word RAM
    b->subRegisterWrite(0x5C, 3);
    b->subRegisterWrite(0x5E, kImage / 4);
    b->subRegisterWrite(0x62, 256);
    b->subRegisterWrite(0x64, 2);
    b->subRegisterWrite(0x66, kTrace / 4);
    ASSERT_TRUE(b->asic.busy);
    for (int i = 0; i < c.accesses; ++i) {
      if (std::string(c.what) == "one read") {
        b->subRead16(0x080000);
      } else if (std::string(c.what) == "three writes") {
        b->subWrite16(0x080100 + 2 * i, 0x1234);
      }
    }
    if (c.what == std::string("five DMA words")) {
      // The controller moves DBC 9 (five words) to word RAM $8000; DMA
      // words come one per 24 ticks, all before the first line is due.
      auto reg = [&](uint8_t index, uint8_t value) {
        b->subWrite8(0xFF8005, index);
        b->subWrite16(0xFF8006, value);
      };
      b->subWrite16(0xFF8004, 0x0700);
      b->subWrite16(0xFF800A, 0x8000 / 8);
      reg(1, 0x02);  // DOUTEN
      reg(2, 9);     // DBC
      reg(3, 0);
      reg(4, 0);  // DAC
      reg(5, 0);
      reg(6, 0);  // DTTRG
    }
    uint64_t mc = b->lastMasterClock;
    while (b->asic.busy && mc < 20000) b->advanceToMasterClock(++mc);
    const uint64_t endAt = mc * 2000000 / 2147727;
    if (c.accesses == 0) {
      base = endAt;
      EXPECT_EQ(base, 4724u);  // 2 x 2,320 + 7 x 12
    } else {
      EXPECT_EQ(endAt, base + 12u * c.accesses);
    }
    EXPECT_TRUE(b->gate.level1Pending);
  }
}

}  // namespace
