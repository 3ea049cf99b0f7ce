/*
 * Checks the VDP debug decoders for palette, patterns, plane maps, sprite table and sprite
 * previews. Most tests fill CRAM, VRAM, registers or the sprite cache by hand and compare the
 * decoded fields with worked values. Sprite entries normally flow from decodeSpriteTable into
 * decodeSpritePreview, though one test builds an entry itself. The console test runs a ROM for a
 * few frames and holds the decoded sprites against the rendered picture, so the decoders are also
 * measured against the emulator's drawing.
 */
#include "debugger/data/vdp_debug_tools.h"

#include <gtest/gtest.h>

#include <memory>

#include "machine/genesis.h"
#include "video/vdp.h"
#include "video/vdp_vram128k.h"

namespace {

TEST(VDPDebugToolsTest, PaletteLevelsShadowAndHighlight) {
  // Null CRAM counts as 64 black words. Highlight still shows grey 0x80, because it sets the top
  // bit of each halved level.
  const auto none = VDPDebugTools::capturePalette(nullptr);
  ASSERT_EQ(none.size(), 64u);
  for (const VDPDebugPaletteEntry& e : none) {
    EXPECT_EQ(e.cramWord, 0);
    EXPECT_EQ(e.normal.argb, 0xFF000000u);
    EXPECT_EQ(e.shadow.argb, 0xFF000000u);
    EXPECT_EQ(e.highlight.argb, 0xFF808080u);
  }
  uint16_t cram[64] = {};
  // The unused bits must be dropped from the reported word: 0x0FFF comes back as 0x0EEE. Full
  // white 255 halves to 127 (0x7F) in shadow, and highlight turns that into 0x7F + 0x80 = 0xFF.
  cram[0] = 0x0FFF;
  cram[17] = 0x000E;
  cram[63] = 0x0A42;
  const auto p = VDPDebugTools::capturePalette(cram);
  EXPECT_EQ(p[0].cramWord, 0x0EEE);
  EXPECT_EQ(p[0].normal.argb, 0xFFFFFFFFu);
  EXPECT_EQ(p[0].shadow.argb, 0xFF7F7F7Fu);
  EXPECT_EQ(p[0].highlight.argb, 0xFFFFFFFFu);
  EXPECT_EQ(p[0].shadow.cramWord, 0x0EEE);
  EXPECT_EQ(p[17].normal.argb, 0xFFFF0000u);
  EXPECT_EQ(p[17].line, 1);
  EXPECT_EQ(p[17].entry, 1);
  EXPECT_EQ(p[63].line, 3);
  EXPECT_EQ(p[63].entry, 15);
  // $A42: red 1 (36), green 2 (73), blue 5 (182); shadow halves them,
  // highlight adds $80 to the halves.
  EXPECT_EQ(p[63].normal.red, 36);
  EXPECT_EQ(p[63].normal.green, 73);
  EXPECT_EQ(p[63].normal.blue, 182);
  EXPECT_EQ(p[63].shadow.argb, 0xFF12245Bu);  // 18, 36, 91
  EXPECT_EQ(p[63].highlight.argb, 0xFF92A4DBu);
  // Walks all 4096 twelve-bit words, so words with unused bits set must give the same colour as
  // their masked form.
  for (uint16_t w = 0; w < 0x1000; ++w) {
    cram[0] = w;
    EXPECT_EQ(VDPDebugTools::capturePalette(cram)[0].normal.argb, VDP::cramToRGB(w & 0xEEE) | 0xFF000000u)
        << w;
  }
}

// The index only labels the result and is cut to 11 bits, 0x900 to 0x100; the bytes come from the
// separate address argument. Starting at 0xFFF0, the 32 bytes pass the end of VRAM and go on from
// 0x0000 to 0x000F.
TEST(VDPDebugToolsTest, PatternsReadThirtyTwoBytesFromTheirAddress) {
  std::vector<uint8_t> vram(65536);
  for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint8_t(i * 13 + 5);
  const VDPDebugPatternPixels p = VDPDebugTools::decodePatternAt(vram.data(), 0x900, 0xFFF0, false);
  EXPECT_EQ(p.patternIndex, 0x100);
  EXPECT_EQ(p.address, 0xFFF0u);
  EXPECT_EQ(p.storageAddress, 0xFFF0);
  for (uint32_t i = 0; i < 32; ++i) {
    const uint8_t b = vram[(0xFFF0 + i) & 0xFFFF];
    // Each byte holds two pixels, the high nibble being the left one.
    ASSERT_EQ(p.pixels[i * 2], b >> 4) << i;
    ASSERT_EQ(p.pixels[i * 2 + 1], b & 15) << i;
  }
  // Without VRAM the address fields are still filled in and the pixels stay zero.
  const VDPDebugPatternPixels empty = VDPDebugTools::decodePatternAt(nullptr, 3, 0x60, false);
  EXPECT_EQ(empty.patternIndex, 3);
  EXPECT_EQ(empty.storageAddress, 0x60);
  for (const uint8_t px : empty.pixels) EXPECT_EQ(px, 0);
}

// The 128 KiB mapping, worked out by hand from the rule
// ((a AND $3FC) OR ((a >> 9) AND 2) OR ((a >> 1) AND $FC01)) XOR 1:
//   $00000 -> 0 | 0 | 0 = 0, XOR 1 = $0001
//   $00002 -> 0 | 0 | 1 = 1, XOR 1 = $0000
//   $00004 -> 4 | 0 | 2 & $FC01 = 0 -> 4, XOR 1 = $0005
//   $10400 -> 0 | ($82 AND 2 = 2) | ($8200 AND $FC01 = $8000) = $8002, XOR 1 = $8003
//   $0C002 -> 0 | ($60 AND 2 = 0) | ($6001 AND $FC01 = $6001) = $6001, XOR 1 = $6000
TEST(VDPDebugToolsTest, HundredTwentyEightKilobyteModeReadsThroughTheSharedMapping) {
  struct Case {
    uint32_t address;
    uint32_t storage;
  };
  const Case cases[] = {
      {0x00000, 0x0001}, {0x00002, 0x0000}, {0x00004, 0x0005}, {0x10400, 0x8003}, {0x0C002, 0x6000}};
  // The table checks the shared mapping function itself, so a failure further down points at the
  // decoder rather than at the mapping.
  for (const Case& c : cases) EXPECT_EQ(vramByte128k(c.address) & 0xFFFF, c.storage) << std::hex << c.address;

  std::vector<uint8_t> vram(65536);
  vram[0x8003] = 0xAB;
  // The pattern's first byte sits at $10400, which maps to $8003, so the 0xAB placed there must
  // split into the first two pixels.
  const VDPDebugPatternPixels p = VDPDebugTools::decodePatternAt(vram.data(), 0, 0x10400, true);
  EXPECT_EQ(p.storageAddress, 0x8003);
  EXPECT_EQ(p.pixels[0], 0xA);
  EXPECT_EQ(p.pixels[1], 0xB);
  // A nametable entry at $C002: its high byte lies at $6000 (above), its
  // low byte $C003 -> 0 | 0 | ($6001 AND $FC01) = $6001, XOR 1 = $6000 too,
  // so the entry repeats that byte.
  vram[0x6000] = 0x28;
  // A window of one cell at column 1, row 0 reads its entry at $C000 + 2 x 1 = $C002.
  const VDPDebugPlaneMapWindow w = VDPDebugTools::decodePlaneMapWindow(vram.data(), VDPDebugPlaneKind::PlaneA,
                                                                       0xC000, true, 64, 32, 1, 0, 1, 1);
  ASSERT_EQ(w.cells.size(), 1u);
  EXPECT_EQ(w.cells[0].storageAddress, 0x6000);
  EXPECT_EQ(w.cells[0].entry, 0x2828);
}

TEST(VDPDebugToolsTest, PlaneWindowsWrapAndClampTheirSizes) {
  std::vector<uint8_t> vram(65536);
  // Each entry is 0xF800 plus its cell number: priority, palette 3 and both flips are set, and
  // since the numbers stay below 2048 they fit the 11 pattern bits. A cell read from the wrong
  // place therefore shows up as a wrong pattern.
  for (uint32_t cell = 0; cell < 64 * 32; ++cell) {
    vram[0xC000 + cell * 2] = uint8_t(cell >> 8 | 0xF8);
    vram[0xC000 + cell * 2 + 1] = uint8_t(cell);
  }
  // Origin -1 wraps to column 63, so a window three wide shows columns 63, 0 and 1. The cells are
  // listed row by row.
  const auto w = VDPDebugTools::decodePlaneMapWindow(vram.data(), VDPDebugPlaneKind::PlaneB, 0xC000, false,
                                                     64, 32, -1, 0, 3, 2);
  EXPECT_EQ(w.kind, VDPDebugPlaneKind::PlaneB);
  EXPECT_EQ(w.originX, 63);
  ASSERT_EQ(w.cells.size(), 6u);
  const int columns[] = {63, 0, 1};
  for (int i = 0; i < 6; ++i) {
    const VDPDebugPlaneCell& c = w.cells[size_t(i)];
    EXPECT_EQ(c.x, columns[i % 3]);
    EXPECT_EQ(c.y, i / 3);
    const uint32_t cell = uint32_t(c.y * 64 + c.x);
    EXPECT_EQ(c.storageAddress, 0xC000 + cell * 2);
    EXPECT_EQ(c.entry, 0xF800 | cell);
    EXPECT_EQ(c.pattern, cell & 0x7FF);
    EXPECT_EQ(c.priority, 1);
    EXPECT_EQ(c.palette, 3);
    EXPECT_EQ(c.vflip, 1);
    EXPECT_EQ(c.hflip, 1);
    // The plane decoder doesn't fill in a pattern address, so the field keeps its default of zero.
    EXPECT_EQ(c.patternAddress, 0u);
  }
  // Plane sizes of 0 and -4 are raised to 1. With a plane of one cell the origin (5, 7) wraps to 0
  // and the four window columns repeat that cell.
  const auto narrow = VDPDebugTools::decodePlaneMapWindow(vram.data(), VDPDebugPlaneKind::PlaneA, 0xC000,
                                                          false, 0, -4, 5, 7, 4, 1);
  EXPECT_EQ(narrow.planeWidth, 1);
  EXPECT_EQ(narrow.planeHeight, 1);
  EXPECT_EQ(narrow.originX, 0);
  ASSERT_EQ(narrow.cells.size(), 4u);
  for (const VDPDebugPlaneCell& c : narrow.cells) EXPECT_EQ(c.x, 0);
  // A negative window width becomes 0, which leaves no cells whatever the height.
  const auto none = VDPDebugTools::decodePlaneMapWindow(vram.data(), VDPDebugPlaneKind::PlaneA, 0xC000, false,
                                                        64, 32, 0, 0, -2, 5);
  EXPECT_EQ(none.windowWidth, 0);
  EXPECT_TRUE(none.cells.empty());
  EXPECT_TRUE(
      VDPDebugTools::decodePlaneMapWindow(nullptr, VDPDebugPlaneKind::PlaneA, 0, false, 64, 32, 0, 0, 4, 4)
          .cells.empty());
}

// Gives each sprite test a fresh VDP. The table decoder takes the width from activeWidth and
// double resolution from register 12, so h40 sets both together; its register values leave the
// interlace bits 1 and 2 clear.
class VDPSpriteDecodeTest : public ::testing::Test {
 protected:
  std::unique_ptr<VDP> vdp = std::make_unique<VDP>();
  void h40(bool on) {
    vdp->registers.activeWidth = on ? 320 : 256;
    vdp->registers.regs[12] = on ? 0x81 : 0x00;
  }
};

TEST_F(VDPSpriteDecodeTest, TableLengthFollowsTheWidthAndPositionsComeFromTheCache) {
  h40(false);
  vdp->registers.regs[5] = 0x7F;  // H32: base $FE00
  EXPECT_EQ(VDPDebugTools::decodeSpriteTable(*vdp).size(), 64u);
  h40(true);
  // 0x79 AND 0xFE is 0x78, and 0x78 << 9 is 0xF000. Entry 2 then lies 2 x 8 bytes further on, at
  // 0xF010.
  vdp->registers.regs[5] = 0x79;  // H40 drops bit 0: base $F000
  // Entry 2: cached Y $0080, size 3 x 4 cells, link 5; X $080, attribute
  // priority, palette 2, V flip, pattern $123 (VRAM holds another Y, size
  // and link, which the decoder must not take).
  uint8_t* cache = &vdp->sprites.spriteAttributeCache[2 * 4];
  cache[0] = 0x00;
  cache[1] = 0x80;
  // 0x0B is binary 1011: the low two bits 3 give height 4, the next two bits 2 give width 3. In
  // the link byte 0x85 the top bit is dropped, leaving 5.
  cache[2] = 0x0B;
  cache[3] = 0x85;
  // The first four bytes disagree with the cache on purpose. 0xD123 holds priority 1, palette 2,
  // vertical flip and pattern 0x123; of 0xFE80 only the low nine bits count, giving X = 0x080.
  const uint8_t vramEntry[8] = {0x01, 0xFF, 0x00, 0x00, 0xD1, 0x23, 0xFE, 0x80};
  std::copy(std::begin(vramEntry), std::end(vramEntry), vdp->vram + 0xF010);
  const auto table = VDPDebugTools::decodeSpriteTable(*vdp);
  ASSERT_EQ(table.size(), 80u);
  const VDPDebugSpriteEntry& s = table[2];
  EXPECT_EQ(s.index, 2u);
  EXPECT_EQ(s.address, 0xF010u);
  EXPECT_EQ(s.storageAddress, 0xF010);
  EXPECT_EQ(s.rawY, 0x080);
  EXPECT_EQ(s.rawX, 0x080);
  // 128 is taken off both raw positions, so 0x080 is the first visible line and column.
  EXPECT_EQ(s.y, 0);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.widthCells, 3);
  EXPECT_EQ(s.heightCells, 4);
  EXPECT_EQ(s.link, 5);
  EXPECT_EQ(s.priority, 1);
  EXPECT_EQ(s.palette, 2);
  EXPECT_EQ(s.vflip, 1);
  EXPECT_EQ(s.hflip, 0);
  EXPECT_EQ(s.pattern, 0x123);
  EXPECT_EQ(s.patternAddress, 0x123u << 5);
  EXPECT_EQ(s.patternStorageAddress, 0x123 << 5);

  // Double-resolution interlace: ten bits of Y, 256 off, 64-byte cells.
  vdp->registers.regs[12] = 0x87;
  cache[0] = 0x03;
  cache[1] = 0x00;
  const VDPDebugSpriteEntry d = VDPDebugTools::decodeSpriteTable(*vdp)[2];
  EXPECT_EQ(d.rawY, 0x300);
  EXPECT_EQ(d.y, 0x300 - 256);
  EXPECT_EQ(d.patternAddress, (0x123u << 6) & 0xFFF0);
}

// A 2 x 3-cell sprite: cells run down each column first (0x10-0x12 left,
// 0x13-0x15 right), and a flip mirrors the whole sprite.
TEST_F(VDPSpriteDecodeTest, PreviewTakesCellsDownEachColumnAndMirrorsTheWholeSprite) {
  for (uint32_t cell = 0x10; cell < 0x16; ++cell) {
    // Pixel (x, y) of cell c: x < 4 ? c : 0 in the top row, else row number.
    for (uint32_t row = 0; row < 8; ++row)
      for (uint32_t b = 0; b < 4; ++b)
        vdp->vram[cell * 32 + row * 4 + b] =
            row == 0 ? uint8_t(b < 2 ? (cell & 15) * 0x11 : 0) : uint8_t(row * 0x11);
  }
  // The preview takes size, pattern and flips from the entry it is handed, so no sprite table has
  // to be set up.
  VDPDebugSpriteEntry s;
  s.index = 7;
  s.widthCells = 2;
  s.heightCells = 3;
  s.pattern = 0x10;
  s.palette = 2;
  const auto plain = VDPDebugTools::decodeSpritePreview(*vdp, s, false);
  EXPECT_EQ(plain.spriteIndex, 7);
  EXPECT_EQ(plain.paletteLine, 2);
  ASSERT_EQ(plain.width, 16);
  ASSERT_EQ(plain.height, 24);
  const auto at = [](const VDPDebugSpritePreview& p, int x, int y) {
    return p.pixels[size_t(y * p.width + x)];
  };
  // The first pixel of a cell's top row carries the low digit of its number. For column 1, cell
  // row 2 that is 0x10 + 1 x 3 + 2 = 0x15, so the pixel must be 5.
  for (int column = 0; column < 2; ++column)
    for (int cellRow = 0; cellRow < 3; ++cellRow)
      EXPECT_EQ(at(plain, column * 8, cellRow * 8), (0x10 + column * 3 + cellRow) & 15)
          << column << "," << cellRow;
  // Pixel 4 of the top row comes from the third byte, which was written as 0. The next check reads
  // row 5, whose pixels hold the row number.
  EXPECT_EQ(at(plain, 4, 0), 0);
  EXPECT_EQ(at(plain, 0, 5), 5);

  s.hflip = 1;
  const auto flipped = VDPDebugTools::decodeSpritePreview(*vdp, s, false);
  // Mirroring spans the full 16 pixels, so x = 0 comes from x = 15 in the right-hand cell.
  // Flipping inside each cell alone would fail here.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(at(flipped, x, y), at(plain, 15 - x, y)) << x << "," << y;
  s.hflip = 0;
  s.vflip = 1;
  const auto upsideDown = VDPDebugTools::decodeSpritePreview(*vdp, s, false);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(at(upsideDown, x, y), at(plain, x, 23 - y)) << x << "," << y;
  s.heightCells = 1;
  // Double height makes one cell 16 lines tall, so a sprite of one cell gives 16 rather than 8.
  EXPECT_EQ(VDPDebugTools::decodeSpritePreview(*vdp, s, true).height, 16);
}

// The decoders against the console's own picture: each sprite's preview,
// coloured through the palette (colour 0 showing the backdrop), must be the
// frame's pixels where the sprite stands.
TEST(VDPDebugToolsConsoleTest, DecodedSpritesAndPlaneMatchTheProgramsPicture) {
  auto g = std::make_unique<Genesis>();
  ASSERT_TRUE(g->loadROM(ZUDARODI_DEBUGGER_DATA_ROM_DIR "/debugger_data_rom_vdp_assets.bin"));
  // Picture and VDP state are both taken after the third frame. The comparison needs the state
  // that was drawn from to be still in place.
  for (int f = 0; f < 3; ++f) g->runFrame();
  const VDP& vdp = *g->vdp;
  const Genesis::FramePicture frame = g->framePicture();
  ASSERT_EQ(frame.width, 320);
  const auto palette = VDPDebugTools::capturePalette(vdp.cram);
  const uint32_t backdrop = palette[0].normal.argb & 0xFFFFFF;

  const auto table = VDPDebugTools::decodeSpriteTable(vdp);
  ASSERT_EQ(table.size(), 80u);
  struct Expected {
    int x, y, w, h, link, priority, palette, vflip, hflip, pattern;
  };
  // The link fields form the chain 0, 1, 2, 3 and back to 0. The sizes differ and the flips cover
  // none, horizontal, vertical and both, so swapped axes or flips show up.
  const Expected expected[4] = {{16, 16, 1, 1, 1, 0, 0, 0, 0, 0x01},
                                {64, 32, 2, 3, 2, 1, 1, 0, 1, 0x10},
                                {160, 64, 3, 2, 3, 0, 2, 1, 0, 0x20},
                                {240, 120, 4, 4, 0, 0, 3, 1, 1, 0x30}};
  for (int i = 0; i < 4; ++i) {
    const VDPDebugSpriteEntry& s = table[size_t(i)];
    const Expected& e = expected[i];
    EXPECT_EQ(s.x, e.x);
    EXPECT_EQ(s.y, e.y);
    EXPECT_EQ(s.widthCells, e.w);
    EXPECT_EQ(s.heightCells, e.h);
    EXPECT_EQ(s.link, e.link);
    EXPECT_EQ(s.priority, e.priority);
    EXPECT_EQ(s.palette, e.palette);
    EXPECT_EQ(s.vflip, e.vflip);
    EXPECT_EQ(s.hflip, e.hflip);
    EXPECT_EQ(s.pattern, e.pattern);

    const VDPDebugSpritePreview preview = VDPDebugTools::decodeSpritePreview(vdp, s, false);
    int mismatches = 0, coloured = 0;
    for (int y = 0; y < preview.height; ++y) {
      for (int x = 0; x < preview.width; ++x) {
        const uint8_t index = preview.pixels[size_t(y * preview.width + x)];
        const uint32_t want =
            index == 0 ? backdrop : palette[preview.paletteLine * 16 + index].normal.argb & 0xFFFFFF;
        const uint32_t got =
            frame.pixels[size_t(s.y + y) * size_t(frame.stride) + size_t(s.x + x)] & 0xFFFFFF;
        coloured += index != 0;
        // The counter goes up on each mismatch, but only the first three are reported pixel by
        // pixel; the total is checked after the loops.
        if (got != want && ++mismatches <= 3)
          ADD_FAILURE() << "sprite " << i << " pixel (" << x << ", " << y << "): frame " << std::hex << got
                        << ", decoded " << want;
      }
    }
    EXPECT_EQ(mismatches, 0) << "sprite " << i;
    // More than half the pixels must be coloured, as an empty preview would otherwise match a
    // plain backdrop.
    EXPECT_GT(coloured, preview.width * preview.height / 2) << "sprite " << i;
  }

  // The nametable words the program wrote at $CB00 (row 22) and $CB80
  // (row 23): 0xC000 + 2 x (22 x 64) = 0xCB00.
  const uint16_t written[16] = {0x8001, 0x2812, 0x5023, 0x7834, 0x0005, 0x0806, 0x1007, 0xE03F,
                                0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018};
  const auto window = VDPDebugTools::decodePlaneMapWindow(vdp.vram, VDPDebugPlaneKind::PlaneA, 0xC000, false,
                                                          64, 32, 0, 22, 8, 2);
  ASSERT_EQ(window.cells.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    const VDPDebugPlaneCell& c = window.cells[size_t(i)];
    EXPECT_EQ(c.entry, written[i]) << i;
    // The second window row starts 64 cells, or 0x80 bytes, further on: i = 9 lies at 0xCB80 + 2 =
    // 0xCB82.
    EXPECT_EQ(c.storageAddress, (i < 8 ? 0xCB00 : 0xCB80) + 2 * (i % 8)) << i;
    EXPECT_EQ(c.pattern, written[i] & 0x7FF) << i;
  }
  // Pattern 1 as the program wrote it: pixel (x, y) = (3 + 5y + 7x) AND 15.
  const VDPDebugPatternPixels one = VDPDebugTools::decodePatternAt(vdp.vram, 1, 0x20, false);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(one.pixels[size_t(y * 8 + x)], (3 + 5 * y + 7 * x) & 15) << x << "," << y;
}

}  // namespace
