// Border reads: the horizontal scroll words of each line and the border
// read pointer that the test register shows.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "video/tests/vdp_fixture.h"

namespace {

class VdpBorderTest : public VdpTest {
 protected:
  void setUp(uint8_t reg11, uint8_t reg12 = 0x81) {
    setReg(1, 0x04);
    setReg(11, reg11);
    setReg(12, reg12);
    setReg(13, 0xFC00 >> 10);
    enableDisplay();
  }
  // Ends the current line and the following ones until `line` has begun.
  void toLine(int line) {
    for (int i = 0; i < 600 && vdp->lineNumber != line; ++i) {
      vdp->endScanline();
      vdp->beginScanlineCommon();
    }
  }
  void putScroll(uint32_t offset, uint16_t a) {
    vdp->vram[0xFC00 + offset] = static_cast<uint8_t>(a >> 8);
    vdp->vram[0xFC00 + offset + 1] = static_cast<uint8_t>(a);
  }
};

TEST_F(VdpBorderTest, HorizontalScrollModesPickTheirTableEntry) {
  struct Case {
    uint8_t mode;
    uint16_t expected;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
  for (const Case& c : cases) {
    vdp->reset();
    setUp(c.mode);
    putScroll(0, 1);
    putScroll((13 & ~7) * 4, 2);  // cell mode repeats every 8 lines
    putScroll(13 * 4, 3);
    toLine(13);
    vdp->syncToLineMclk(1000);  // past the scroll read of the line
    EXPECT_EQ(VDPTestAccess::lineHScrollA(*vdp), c.expected) << "mode " << int(c.mode);
  }
}

TEST_F(VdpBorderTest, BorderReadNeedsPlainModeFive) {
  struct Case {
    uint8_t reg12;
    bool active;
  } cases[] = {{0x81, true}, {0x83, false}, {0x87, false}};
  for (const Case& c : cases) {
    vdp->reset();
    setUp(0, c.reg12);
    toLine(vdp->lineNumber + 1);
    vdp->syncToLineMclk(1000);
    EXPECT_EQ(vdp->border.borderReadActive, c.active) << std::hex << int(c.reg12);
  }
}

// The sprite-source reads due together run in one loop; read one by one
// (forceExactRender) they must leave the same border state at every stop
// of every line of two frames (one stop falls while a line's rows are
// still being latched): H40 and H32, a sprite on the first blank line (whose
// list the V counter 511 line reads again), the display off for a stretch,
// and VRAM writes at the border read address in an active line (by the
// debugger) and in vertical blank (the reads then take the words from
// before them).
TEST_F(VdpBorderTest, SpriteSourceReadsDueTogetherMatchReadsOneByOne) {
  struct Snapshot {
    uint8_t values[40][4];
    int latched[40], readIndex, address, column, count;
    bool active, captured, fetched;
    uint64_t done;
    bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
  };
  for (const uint8_t reg12 : {uint8_t{0x81}, uint8_t{0x00}}) {
    std::vector<Snapshot> runs[2];
    bool firstBlankListRead = false, capturedSeen = false;
    for (const bool exact : {false, true}) {
      vdp = std::make_unique<VDP>();
      vdp->forceExactRender = exact;
      setUp(0, reg12);
      setReg(5, 0xF000 >> 9);
      uint32_t seed = 99;
      for (int a = 0; a < 0xF000; ++a) {
        seed = seed * 1103515245u + 12345u;
        vdp->vram[a] = static_cast<uint8_t>(seed >> 16);
      }
      // Sprites 32x32 down the screen, one across lines 216-247.
      const int ys[6] = {0, 40, 90, 150, 200, 216};
      for (int i = 0; i < 6; ++i) {
        const uint8_t bytes[8] = {static_cast<uint8_t>((128 + ys[i]) >> 8),
                                  static_cast<uint8_t>(128 + ys[i]),
                                  0x0F,
                                  static_cast<uint8_t>(i < 5 ? i + 1 : 0),
                                  static_cast<uint8_t>(i),
                                  0x10,
                                  0,
                                  static_cast<uint8_t>(128 + 40 * i)};
        std::memcpy(&vdp->vram[0xF000 + 8 * i], bytes, 8);
        std::memcpy(&vdp->sprites.spriteAttributeCache[4 * i], bytes, 4);
      }
      Snapshot snap{};
      for (int n = 0; n < 2 * 262; ++n) {
        if (n == 100) setReg(1, 0x04);  // display off for a stretch
        if (n == 140) setReg(1, 0x44);
        for (const int m : {30, 100, 200, 420, 700, 790, 1500, 3300, 3415}) {
          vdp->syncToLineMclk(m);
          if (m == 200 && vdp->border.borderReadActive) {
            const uint32_t a = static_cast<uint32_t>(vdp->border.borderReadAddress);
            if (n == 60) {
              // A debugger's write in the middle of the line's sprite-source reads.
              vdp->writeDebugMemoryByte(MemoryDebugRegion::VRAM, a, static_cast<uint8_t>(~vdp->vram[a]));
            } else if (n == 230) {
              setAddress(1, a);
              vdp->writeDataWithOrigin(0x5AA5, VDPDebugMemoryWriteOrigin::M68KData);
            }
          }
          capturedSeen = capturedSeen || vdp->border.borderCapturedInUse;
          if (m == 790 && vdp->vCounter == 511 && vdp->border.borderSpriteFirstBlankLine &&
              vdp->border.borderSpriteReadIndex > 0)
            firstBlankListRead = true;
          if (m == 200) continue;  // the write above is taken in the next stop's reads
          // At every stop, not only the line's end: a batch that began while
          // the words before a write were kept must let them go (the line's
          // scroll read at 585 would hide it).
          std::memcpy(snap.values, vdp->border.borderSourceValues, sizeof snap.values);
          std::memcpy(snap.latched, vdp->border.borderSpriteLatched, sizeof snap.latched);
          snap.readIndex = vdp->border.borderSpriteReadIndex;
          snap.address = vdp->border.borderReadAddress;
          snap.column = vdp->border.borderReadColumn;
          snap.count = vdp->border.borderSpriteAddressCount;
          snap.active = vdp->border.borderReadActive;
          snap.captured = vdp->border.borderCapturedInUse;
          snap.fetched = vdp->border.borderSpriteFetched;
          snap.done = vdp->border.borderDoneMask;
          runs[exact].push_back(snap);
        }
        vdp->endScanline();
        vdp->beginScanlineCommon();
      }
    }
    EXPECT_TRUE(firstBlankListRead) << "reg12 " << int(reg12);
    EXPECT_TRUE(capturedSeen) << "reg12 " << int(reg12);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t n = 0; n < runs[0].size(); ++n)
      ASSERT_TRUE(runs[0][n] == runs[1][n])
          << "reg12 " << int(reg12) << " line " << n / 7 << " stop " << n % 7;
  }
}

// The sprite mapping steps before the first that maps a sprite are skipped
// to that step; taken one by one (forceExactRender) they must leave the
// same mapped list at every stop of every line of a frame: H40, H32 and
// interlace mode 3 (two fields), with lines of no sprites up to more than
// a line holds.
TEST_F(VdpBorderTest, SpriteMappingMatchesStepsOneByOne) {
  struct Stop {
    int count[2], cursor;
    bool active;
    uint8_t number[2][20], link[2][20];
    int16_t x[2][20];
    uint16_t pattern[2][20], rowBase[2][20];
    bool operator==(const Stop& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
  };
  for (const uint8_t reg12 : {uint8_t{0x81}, uint8_t{0x00}, uint8_t{0x87}}) {
    std::vector<Stop> runs[2];
    int most = 0;
    for (const bool exact : {false, true}) {
      vdp = std::make_unique<VDP>();
      vdp->forceExactRender = exact;
      setUp(0, reg12);
      setReg(5, 0xF000 >> 9);
      const int sprites = reg12 & 0x81 ? 80 : 64;
      for (int i = 0; i < sprites; ++i) {
        // Odd sprites spread down the frame, even ones 32 lines tall packed
        // into lines 100-190.
        const int y = 128 + (i & 1 ? (i * 37) % 250 : 100 + (i * 3) % 60);
        const uint8_t bytes[8] = {static_cast<uint8_t>(y >> 8),
                                  static_cast<uint8_t>(y),
                                  static_cast<uint8_t>(i & 1 ? i % 16 : 3),
                                  static_cast<uint8_t>(i + 1 < sprites ? i + 1 : 0),
                                  static_cast<uint8_t>(i >> 3),
                                  static_cast<uint8_t>(i * 9),
                                  static_cast<uint8_t>(i & 1),
                                  static_cast<uint8_t>(i * 5)};
        std::memcpy(&vdp->vram[0xF000 + 8 * i], bytes, 8);
        std::memcpy(&vdp->sprites.spriteAttributeCache[4 * i], bytes, 4);
      }
      Stop stop{};
      for (int n = 0; n < 262; ++n) {
        for (const int m : {200, 700, 1100, 1500, 2500, 3415}) {
          vdp->syncToLineMclk(m);
          std::memset(&stop, 0, sizeof stop);
          stop.cursor = vdp->sprites.spriteMappingCursor;
          stop.active = vdp->sprites.spriteMappingActive;
          for (int f = 0; f < 2; ++f) {
            stop.count[f] = vdp->sprites.spriteBackCount[f];
            most = std::max(most, stop.count[f]);
            for (int i = 0; i < stop.count[f]; ++i) {
              const SpriteEntry& e = vdp->sprites.spriteBack[f][i];
              stop.number[f][i] = e.number, stop.link[f][i] = e.link, stop.x[f][i] = e.x;
              stop.pattern[f][i] = e.pattern, stop.rowBase[f][i] = e.rowBase;
            }
          }
          runs[exact].push_back(stop);
        }
        vdp->endScanline();
        vdp->beginScanlineCommon();
      }
    }
    EXPECT_GE(most, reg12 & 0x81 ? 20 : 16) << "reg12 " << int(reg12);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t n = 0; n < runs[0].size(); ++n)
      ASSERT_TRUE(runs[0][n] == runs[1][n])
          << "reg12 " << int(reg12) << " line " << n / 6 << " stop " << n % 6;
  }
}

// The cells just outside the picture take their names and then their
// pattern rows in the border: the two cells left of it (the partial column,
// plane x 496 and 504 with no scroll) and the last column's two on the
// right, of both planes, a vertically flipped name reading its row from the
// other end.
TEST_F(VdpBorderTest, BorderCellsTakeTheirNamesAndPatternRows) {
  setUp(0);
  setReg(2, 0xC000 >> 10);
  setReg(4, 0xE000 >> 13);
  setReg(16, 0x01);  // 64x32 cells
  const int line = 13, row = line & 7;
  const int columns[2][2] = {{62, 63}, {38, 39}};  // left, right
  for (int side = 0; side < 2; ++side)
    for (int layer = 0; layer < 2; ++layer)
      for (int c = 0; c < 2; ++c) {
        const int tile = 0x100 + 4 * side + 2 * layer + c;
        const uint16_t name = static_cast<uint16_t>((c ? 0x1000 : 0) | tile);
        const uint32_t a =
            (layer ? 0xE000u : 0xC000u) + 2u * static_cast<uint32_t>((line / 8) * 64 + columns[side][c]);
        vdp->vram[a] = static_cast<uint8_t>(name >> 8);
        vdp->vram[a + 1] = static_cast<uint8_t>(name);
        for (int i = 0; i < 32; ++i) vdp->vram[tile * 32 + i] = static_cast<uint8_t>(tile * 7 + i);
      }
  toLine(line);
  vdp->syncToLineMclk(3400);  // past the right border's reads
  for (int side = 0; side < 2; ++side)
    for (int layer = 0; layer < 2; ++layer)
      for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("side " + std::to_string(side) + " layer " + std::to_string(layer) + " cell " +
                     std::to_string(c));
        const int tile = 0x100 + 4 * side + 2 * layer + c;
        const int rowInCell = c ? 7 - row : row;
        const VDPBorderCell& cell = vdp->border.borderCells[side][layer][c];
        EXPECT_EQ(cell.name & 0x7FF, tile);
        EXPECT_EQ(cell.row, rowInCell);
        ASSERT_EQ(cell.bytesValid, 1);
        for (int b = 0; b < 4; ++b)
          EXPECT_EQ(cell.bytes[b], static_cast<uint8_t>(tile * 7 + 4 * rowInCell + b)) << "byte " << b;
      }
}

// The border cells' names taken with the line's constants worked out once
// must match the general column read (forceExactRender) at every line of a
// frame: H40 and H32, per-column vertical scroll (the left pair takes the
// VSRAM's last two words in H40), interlace mode 3, 128 KiB mode, a window
// on the right (its cells come from the window's table) and a fine scroll
// that changes every line, with names of every flip.
TEST_F(VdpBorderTest, BorderNamePairsMatchTheGeneralRead) {
  struct Case {
    const char* name;
    uint8_t reg1Extra, reg11, reg12, reg17;
  } cases[] = {
      {"H40", 0, 0x03, 0x81, 0},
      {"H32", 0, 0x03, 0x00, 0},
      {"column scroll H40", 0, 0x07, 0x81, 0},
      {"column scroll H32", 0, 0x07, 0x00, 0},
      {"interlace 3", 0, 0x03, 0x87, 0},
      {"128 KiB", 0x80, 0x03, 0x81, 0},
      {"right window", 0, 0x03, 0x81, 0x85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Stop {
      VDPBorderCell cells[2][2][2];
      uint32_t lastName;
      int address, column;
      bool operator==(const Stop& o) const {
        for (int i = 0; i < 8; ++i) {
          const VDPBorderCell &a = (&cells[0][0][0])[i], &b = (&o.cells[0][0][0])[i];
          if (a.name != b.name || a.row != b.row || a.nameValid != b.nameValid ||
              a.bytesValid != b.bytesValid || std::memcmp(a.bytes, b.bytes, 4) != 0)
            return false;
        }
        return lastName == o.lastName && address == o.address && column == o.column;
      }
    };
    std::vector<Stop> runs[2];
    for (const bool exact : {false, true}) {
      vdp = std::make_unique<VDP>();
      vdp->forceExactRender = exact;
      setUp(c.reg11, c.reg12);
      setReg(2, 0xC000 >> 10);
      setReg(3, 0xA000 >> 10);
      setReg(4, 0xE000 >> 13);
      setReg(16, 0x11);  // 64x64 cells
      setReg(17, c.reg17);
      enableDisplay(c.reg1Extra);
      uint32_t seed = 7;
      for (int a = 0; a < 0xFC00; ++a) {
        seed = seed * 1103515245u + 12345u;
        vdp->vram[a] = static_cast<uint8_t>(seed >> 16);
      }
      for (int i = 0; i < 40; ++i) vdp->vsram[i] = static_cast<uint16_t>(37 * i + 5);
      for (int line = 0; line < 256; ++line) {
        putScroll(4u * line, static_cast<uint16_t>(3 * line));
        putScroll(4u * line + 2, static_cast<uint16_t>(0x3FF - 5 * line));
      }
      Stop stop{};
      for (int n = 0; n < 262; ++n) {
        for (const int m : {1500, 3415}) {
          vdp->syncToLineMclk(m);
          std::copy(&vdp->border.borderCells[0][0][0], &vdp->border.borderCells[0][0][0] + 8,
                    &stop.cells[0][0][0]);
          stop.lastName = VDPTestAccess::lastNameTableAddress(*vdp);
          stop.address = vdp->border.borderReadAddress;
          stop.column = vdp->border.borderReadColumn;
          runs[exact].push_back(stop);
        }
        vdp->endScanline();
        vdp->beginScanlineCommon();
      }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t n = 0; n < runs[0].size(); ++n)
      ASSERT_TRUE(runs[0][n] == runs[1][n]) << "line " << n / 2 << " stop " << n % 2;
  }
}

}  // namespace
