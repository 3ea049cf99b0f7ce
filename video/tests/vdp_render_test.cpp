// Renderer tests: lines composed from hand-made VRAM, CRAM and VSRAM and
// checked pixel by pixel against colours computed by hand.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "video/tests/vdp_capture_compare.h"
#include "video/tests/vdp_fixture.h"
#include "video/vdp_state.h"
#include "video/vdp_vram128k.h"

namespace {

class VdpRenderTest : public VdpTest {
 protected:
  static constexpr uint32_t kPlaneA = 0xC000, kPlaneB = 0xE000, kWindow = 0xB000, kSprites = 0xF000,
                            kHScroll = 0xFC00;

  // Mode 5, 64x32 planes, the usual table bases, solid patterns 1-15 (every
  // pixel of pattern n has colour n), 64 distinct CRAM colours.
  void setUpScreen(bool h40, uint8_t reg12Extra = 0) {
    setReg(1, 0x04);  // mode 5 first: the upper registers need it
    setReg(0, 0x04);
    setReg(2, kPlaneA >> 10);
    setReg(3, kWindow >> 10);
    setReg(4, kPlaneB >> 13);
    setReg(5, kSprites >> 9);
    setReg(7, 0x00);
    setReg(11, 0x00);
    setReg(12, static_cast<uint8_t>((h40 ? 0x81 : 0x00) | reg12Extra));
    setReg(13, kHScroll >> 10);
    setReg(15, 2);
    setReg(16, 0x01);
    for (int n = 1; n < 16; ++n) std::memset(&vdp->vram[n * 32], n * 0x11, 32);
    for (int i = 0; i < 64; ++i) {
      vdp->cram[i] = static_cast<uint16_t>((i * 0x0246 + 0x0202) & 0x0EEE);
      vdp->updateCachedColor(i);
    }
    enableDisplay();
  }

  void putName(uint32_t base, int col, int row, uint16_t word, int width = 64) {
    const uint32_t a = base + 2u * static_cast<uint32_t>(row * width + col);
    vdp->vram[a] = static_cast<uint8_t>(word >> 8);
    vdp->vram[a + 1] = static_cast<uint8_t>(word);
  }

  // A sprite table entry, mirrored into the attribute cache as VRAM writes
  // through the FIFO would do.
  void putSprite(int i, int y, uint8_t size, uint8_t link, uint16_t word, int x) {
    uint8_t* e = &vdp->vram[kSprites + 8 * i];
    const uint8_t bytes[8] = {static_cast<uint8_t>(y >> 8),
                              static_cast<uint8_t>(y),
                              size,
                              link,
                              static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word),
                              static_cast<uint8_t>(x >> 8),
                              static_cast<uint8_t>(x)};
    std::memcpy(e, bytes, 8);
    std::memcpy(&vdp->sprites.spriteAttributeCache[4 * i], bytes, 4);
  }

  // Runs the current line to its end and starts the next; returns the line.
  int renderLine() {
    const int line = vdp->lineNumber;
    vdp->endScanline();
    vdp->beginScanlineCommon();
    return line;
  }

  uint32_t pixel(int line, int x) const { return vdp->colorPlane[static_cast<size_t>(line) * 320 + x]; }
};

TEST_F(VdpRenderTest, H32SideBarsAndDisabledDisplayShowTheBackdrop) {
  setUpScreen(false);
  setReg(7, 0x25);
  putName(kPlaneA, 0, 0, 1);
  putName(kPlaneA, 0, 1, 1);
  const int line = renderLine();
  EXPECT_EQ(pixel(line, 0), vdp->colorNormal[0x25]);
  EXPECT_EQ(pixel(line, 319), vdp->colorNormal[0x25]);
  EXPECT_EQ(pixel(line, 32), vdp->colorNormal[1]);  // active pixel 0 sits at 32 in H32

  setReg(1, 0x04);  // display off from the next line
  renderLine();
  const int off = renderLine();
  EXPECT_EQ(pixel(off, 32), vdp->colorNormal[0x25]);
  EXPECT_EQ(vdp->layerPlane[static_cast<size_t>(off) * 320 + 32], 0);
  EXPECT_EQ(vdp->metadataPlane[static_cast<size_t>(off) * 320 + 32], backdropMetadataWord(0x25));
}

TEST_F(VdpRenderTest, ShadowHighlightCases) {
  setUpScreen(true, 0x08);
  const int line = vdp->lineNumber;
  const int row = line / 8;
  // Cells 0-1: plane B low priority, nothing else -> shadowed.
  putName(kPlaneB, 0, row, 2);
  // Cells 2-3: plane B low, plane A high-priority transparent tile -> normal.
  putName(kPlaneB, 2, row, 2);
  putName(kPlaneA, 2, row, 0x8000);
  // Cells 4-5: plane B high priority -> normal.
  putName(kPlaneB, 4, row, 0x8002);
  // Cell 6: plane B low with a palette-3 colour-15 sprite (shadow operator).
  putName(kPlaneB, 6, row, 2);
  // Cell 8: plane B low with a palette-3 colour-14 sprite (highlight operator).
  putName(kPlaneB, 8, row, 2);
  putSprite(0, 128 + line, 0x00, 1, 0x600F, 128 + 48);
  putSprite(1, 128 + line, 0x00, 0, 0x600E, 128 + 64);
  renderLine();
  renderLine();
  // Rendered again from a fresh start so the sprite lists exist.
  for (int i = 0; i < 300 && vdp->lineNumber != line; ++i) renderLine();
  renderLine();
  struct Case {
    int x;
    uint32_t expected;
    const char* what;
  } cases[] = {
      {0, vdp->colorShadow[2], "low plane pixel without a priority tile"},
      {16, vdp->colorNormal[2], "priority tile of the other plane"},
      {32, vdp->colorNormal[2], "high-priority plane pixel"},
      {48, vdp->colorShadow[2], "shadow operator over a shadowed pixel"},
      {64, vdp->colorNormal[2], "highlight operator over a shadowed pixel"},
  };
  for (const Case& c : cases) EXPECT_EQ(pixel(line, c.x), c.expected) << c.what;
}

TEST_F(VdpRenderTest, PerColumnVerticalScrollPartialColumn) {
  struct Case {
    bool h40;
    uint32_t pixel0;  // colour index of pixels 0-4
  } cases[] = {{true, 3}, {false, 0}};
  for (const Case& c : cases) {
    vdp->reset();
    setUpScreen(c.h40);
    setReg(11, 0x04);
    vdp->vram[kHScroll + 1] = 5;  // plane A fine scroll 5
    vdp->vram[kHScroll + 3] = 5;
    vdp->vsram[38] = 0x0F8 | 0x004;
    vdp->vsram[39] = 0x0F8 | 0x100;  // AND gives 0xF8
    const int line = vdp->lineNumber;
    const int wrapped = (line + 0xF8) & 255;
    putName(kPlaneA, 63, wrapped / 8, 3);  // the partial column in H40
    const int rendered = renderLine();
    const size_t base = c.h40 ? 0 : 32;
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(pixel(rendered, static_cast<int>(base) + x), vdp->colorNormal[c.pixel0])
          << "h40=" << c.h40 << " x=" << x;
    EXPECT_EQ(pixel(rendered, static_cast<int>(base) + 5), vdp->colorNormal[0]) << "h40=" << c.h40;
  }
}

// The last 16-pixel column of an H40 line takes VSRAM words 38 (plane A) and
// 39 (plane B), like every other column, not the whole-screen value: in the
// line's own cell reads and in the live reads of the other double-resolution
// field.
TEST_F(VdpRenderTest, PerColumnVerticalScrollReachesTheLastColumn) {
  for (const bool doubleRes : {false, true}) {
    SCOPED_TRACE(doubleRes ? "double resolution" : "normal");
    vdp->reset();
    setUpScreen(true, doubleRes ? 0x06 : 0x00);
    setReg(11, 0x04);
    const int cellHeight = doubleRes ? 16 : 8;
    // Name n shows colour n in both modes (64-byte patterns in double resolution).
    if (doubleRes)
      for (int n = 4; n <= 7; ++n) std::memset(&vdp->vram[64 * n], n * 0x11, 64);
    vdp->vsram[38] = uint16_t(cellHeight);      // plane A, cells 38-39: one row down
    vdp->vsram[39] = uint16_t(2 * cellHeight);  // plane B, cells 38-39: two rows down
    const int line = vdp->lineNumber;
    const int row = line / 8;      // the cell row of line (2 * line in double resolution)
    putName(kPlaneA, 38, row, 7);  // what an unscrolled plane A would show
    putName(kPlaneA, 38, (row + 1) % 32, 4);
    putName(kPlaneB, 39, row, 6);  // what an unscrolled plane B would show
    putName(kPlaneB, 39, (row + 2) % 32, 5);
    const int rendered = renderLine();
    renderLine();  // the line's last pixels are output during the next one
    for (int r = 0; r < (doubleRes ? 2 : 1); ++r) {
      const int out = doubleRes ? 2 * rendered + r : rendered;
      for (int x = 304; x < 312; ++x) EXPECT_EQ(pixel(out, x), vdp->colorNormal[4]) << "plane A, x=" << x;
      for (int x = 312; x < 320; ++x) EXPECT_EQ(pixel(out, x), vdp->colorNormal[5]) << "plane B, x=" << x;
    }
  }
}

TEST_F(VdpRenderTest, LeftWindowWithFineScrollShiftsPlaneAByOneColumn) {
  setUpScreen(true);
  setReg(17, 0x04);  // window over [0, 64)
  vdp->vram[kHScroll + 1] = 5;
  const int line = vdp->lineNumber;
  // Pixel 64 reads plane x 64 + 16 - 5 = 75 (cell 9) instead of cell 7.
  putName(kPlaneA, 9, line / 8, 3);
  putName(kPlaneA, 7, line / 8, 4);
  const int rendered = renderLine();
  EXPECT_EQ(pixel(rendered, 64), vdp->colorNormal[3]);
  EXPECT_EQ(pixel(rendered, 68), vdp->colorNormal[3]);
  // Past the zone: plane x 69 - 5 = 64, cell 8, empty.
  EXPECT_EQ(pixel(rendered, 69), vdp->colorNormal[0]);
}

// The status door answers a read from before the VDP catches up while the
// status cannot change by then: during a live sprite scan, until the scan
// slot that finds one sprite too many. Walking the scan slot by slot, the
// overflow flag must never rise before the bound given at the position
// before, and where a scan overflows the bound from the line's start must
// be that slot: chains that fit and chains that overflow (H40 and H32,
// some behind sprites of other lines), and a chain that a data-port write
// lengthens while the scan runs (it lands before the scan reaches its end).
TEST_F(VdpRenderTest, StatusSteadyBoundStopsAtTheScanSlotThatOverflows) {
  struct Case {
    const char* what;
    bool h40;
    int offLine;   // sprites of other lines first in the chain
    int count;     // sprites of the scanned line after them
    int extendAt;  // line clock of a write linking one more, -1 none
    bool overflow;
  } cases[] = {
      {"20 sprites fit in H40", true, 0, 20, -1, false},
      {"21 sprites overflow in H40", true, 0, 21, -1, true},
      {"17 sprites overflow in H32", false, 0, 17, -1, true},
      {"16 sprites fit in H32", false, 0, 16, -1, false},
      {"21 sprites behind 50 others overflow late in H40", true, 50, 21, -1, true},
      {"a write links a 17th sprite in mid-scan", false, 35, 16, 56, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vdp->reset();
    setUpScreen(c.h40);
    const int line = vdp->lineNumber + 1;  // scanned during the current line
    const int chain = c.offLine + c.count;
    for (int i = 0; i < chain + (c.extendAt >= 0 ? 1 : 0); ++i) {
      const int y = 128 + line + (i < c.offLine ? 64 : 0);
      putSprite(i, y, 0x00, static_cast<uint8_t>(i + 1 < chain ? i + 1 : 0), 5, 128 + 4 * i);
    }
    vdp->ports.spriteOverflow = false;
    const int first = vdp->statusSteadyUntilMclk();
    int rose = kLineMclk;
    bool written = false;
    for (int m = 7; m < kLineMclk && rose == kLineMclk; m += 7) {
      if (c.extendAt >= 0 && !written && m >= c.extendAt) {
        setAddress(1, kSprites + 8 * (chain - 1) + 2);
        vdp->writeDataWithOrigin(static_cast<uint16_t>(chain), VDPDebugMemoryWriteOrigin::M68KData);
        written = true;
      }
      const int bound = vdp->statusSteadyUntilMclk();
      vdp->syncToLineMclk(m);
      if (vdp->ports.spriteOverflow) rose = m;
      if (m < bound) {
        ASSERT_FALSE(vdp->ports.spriteOverflow) << "rose at " << m << " before the bound " << bound;
      }
    }
    EXPECT_EQ(rose < kLineMclk, c.overflow) << "rose at " << rose;
    if (c.overflow && c.extendAt < 0) {
      EXPECT_GT(first, rose - 7) << "the bound ends before the overflowing slot";
    }
    if (!c.overflow) {
      EXPECT_EQ(first, kLineMclk);
    }
  }
}

TEST_F(VdpRenderTest, SpriteLimitsMaskingAndCollision) {
  struct Case {
    const char* what;
    bool h40;
    int count;     // sprites chained on the line
    uint8_t size;  // size byte of each
    int maskAt;    // index of a sprite at X = 0, -1 none
    bool overflow;
    bool collision;
    int lastDrawnX;  // screen x of the last sprite, expected drawn or not
    bool lastDrawn;
  } cases[] = {
      {"20 sprites fit in H40", true, 20, 0x00, -1, false, false, 0, true},
      {"21st sprite in H40 overflows", true, 21, 0x00, -1, true, false, 0, false},
      {"17th sprite in H32 overflows", false, 17, 0x00, -1, true, false, 0, false},
      {"41st cell overflows", true, 11, 0x0C, -1, true, false, 0, false},
      {"X=0 after another X masks", true, 3, 0x00, 1, false, false, 0, false},
      {"X=0 first masks nothing", true, 3, 0x00, 0, false, false, 0, true},
  };
  for (const Case& c : cases) {
    vdp->reset();
    setUpScreen(c.h40);
    const int line = vdp->lineNumber + 1;
    const int w = ((c.size >> 2) & 3) + 1;
    for (int i = 0; i < c.count; ++i) {
      const int x = i == c.maskAt ? 0 : 128 + 8 * w * i;
      putSprite(i, 128 + line, c.size, static_cast<uint8_t>(i + 1 < c.count ? i + 1 : 0), 5, x);
    }
    renderLine();
    vdp->ports.spriteOverflow = vdp->ports.spriteCollision = false;
    renderLine();  // the sprites' line
    const int lastX = 8 * w * (c.count - 1);
    EXPECT_EQ(vdp->ports.spriteOverflow, c.overflow) << c.what;
    EXPECT_EQ(vdp->ports.spriteCollision, c.collision) << c.what;
    const int off = c.h40 ? 0 : 32;
    if (lastX < (c.h40 ? 320 : 256)) {
      EXPECT_EQ(pixel(line, off + lastX) == vdp->colorNormal[5], c.lastDrawn) << c.what;
    }
  }
}

TEST_F(VdpRenderTest, OverlappingOpaqueSpritesCollide) {
  setUpScreen(true);
  const int line = vdp->lineNumber + 1;
  putSprite(0, 128 + line, 0x00, 1, 5, 128 + 10);
  putSprite(1, 128 + line, 0x00, 0, 6, 128 + 14);
  renderLine();
  vdp->ports.spriteCollision = false;
  renderLine();
  EXPECT_TRUE(vdp->ports.spriteCollision);
  EXPECT_EQ(pixel(line, 14), vdp->colorNormal[5]);  // the earlier entry wins
  EXPECT_EQ(pixel(line, 20), vdp->colorNormal[6]);
}

// A sprite shows on the frame's first line and its last (the first line's
// sprites are scanned and fetched in the line before, at the frame's end).
TEST_F(VdpRenderTest, SpritesShowOnTheFramesFirstAndLastLines) {
  for (const int line : {0, 223}) {
    vdp->reset();
    setUpScreen(true);
    putSprite(0, 128 + line, 0x00, 0, 5, 128 + 40);
    for (int i = 0; i < 600 && vdp->lineNumber != line; ++i) renderLine();
    for (int i = 0; i < 600 && vdp->lineNumber != line; ++i) renderLine();  // a whole frame with the sprite
    renderLine();
    EXPECT_EQ(pixel(line, 39), vdp->colorNormal[0]) << "line " << line;
    EXPECT_EQ(pixel(line, 40), vdp->colorNormal[5]) << "line " << line;
    EXPECT_EQ(pixel(line, 47), vdp->colorNormal[5]) << "line " << line;
    EXPECT_EQ(pixel(line, 48), vdp->colorNormal[0]) << "line " << line;
  }
}

// A sprite alone among empty pixels shows in full wherever it starts: the
// line's empty stretches are stepped over several pixels at a time.
TEST_F(VdpRenderTest, LoneSpritesShowWhereverTheyStart) {
  for (const int x : {0, 1, 8, 9, 17, 150, 303, 312, 319}) {
    vdp->reset();
    setUpScreen(true);
    const int line = vdp->lineNumber + 1;
    putSprite(0, 128 + line, 0x00, 0, 5, 128 + x);
    renderLine();
    renderLine();
    vdp->syncToLineMclk(200);  // the line's last pixels leave
    if (x > 0) {
      EXPECT_EQ(pixel(line, x - 1), vdp->colorNormal[0]) << "sprite at " << x;
    }
    for (int p = x; p < std::min(x + 8, 320); ++p)
      EXPECT_EQ(pixel(line, p), vdp->colorNormal[5]) << "sprite at " << x << ", pixel " << p;
    if (x + 8 < 320) {
      EXPECT_EQ(pixel(line, x + 8), vdp->colorNormal[0]) << "sprite at " << x;
    }
  }
}

TEST_F(VdpRenderTest, MidLineBackdropChangeLandsAfterTheBeam) {
  setUpScreen(true);
  setReg(7, 1);
  const int line = vdp->lineNumber;
  vdp->syncToLineMclk(876 + 16 * 56);  // beam at pixel 2 * 50 - 11 + ... = 89
  const int beam = vdp->currentVisiblePixel();
  setReg(7, 2);
  renderLine();
  EXPECT_EQ(pixel(line, beam - 1), vdp->colorNormal[1]);
  EXPECT_EQ(pixel(line, beam), vdp->colorNormal[2]);
}

TEST_F(VdpRenderTest, FullOutputPlacesDisplayLineZero) {
  setUpScreen(true);
  vdp->setFullOutputEnabled(true);
  setReg(7, 3);
  for (int i = 0; i < 300 && vdp->lineNumber != 0; ++i) renderLine();
  ASSERT_EQ(vdp->lineNumber, 0);
  renderLine();
  vdp->syncToLineMclk(200);  // the line's last pixels leave early in the next line
  const VDPFullOutput& f = *vdp->capture.fullOutput;
  EXPECT_EQ(f.rowCount, 243);
  EXPECT_EQ(f.color[11 * 347 + 13], vdp->colorNormal[3]);
  EXPECT_EQ(f.color[11 * 347 + 332], vdp->colorNormal[3]);
}

TEST_F(VdpRenderTest, FullOutputPalDoubleResolutionRows) {
  vdp->setVideoStandard(VideoStandard::PAL);
  setUpScreen(true, 0x06);  // double-resolution interlace
  setReg(1, 0x4C);          // 240 lines
  vdp->setFullOutputEnabled(true);
  setReg(7, 3);
  for (int i = 0; i < 700 && vdp->lineNumber != 0; ++i) renderLine();
  ASSERT_EQ(vdp->lineNumber, 0);
  const VDPFullOutput& f = *vdp->capture.fullOutput;
  EXPECT_EQ(f.rowCount, 588);
  EXPECT_EQ(f.rowsPerLine, 2);
  renderLine();
  for (int row : {60, 61}) EXPECT_EQ(f.color[row * 347 + 100], vdp->colorNormal[3]) << row;
}

TEST_F(VdpRenderTest, FullOutputMovesTheLastBlankLinesToTheTop) {
  setUpScreen(true);
  vdp->setFullOutputEnabled(true);
  for (int i = 0; i < 700 && vdp->vCounter != 500; ++i) renderLine();
  ASSERT_EQ(vdp->vCounter, 500);
  setReg(7, 5);
  renderLine();
  setReg(7, 6);
  for (int i = 0; i < 20 && vdp->lineNumber != 0; ++i) renderLine();
  ASSERT_EQ(vdp->lineNumber, 0);
  const VDPFullOutput& f = *vdp->capture.fullOutput;
  EXPECT_EQ(f.color[614 * 347 + 100], vdp->colorNormal[5]);  // V counter 500 stays at row 614
  EXPECT_EQ(f.color[0 * 347 + 100], vdp->colorNormal[6]);    // V counter 501 moved from row 615
  EXPECT_EQ(f.color[10 * 347 + 100], vdp->colorNormal[6]);   // V counter 511
}

TEST_F(VdpRenderTest, MetadataPlanesDescribeFrontAndUnderlay) {
  setUpScreen(true);
  const int line = vdp->lineNumber;
  putName(kPlaneB, 0, line / 8, 0x0003);           // plane B pattern 3
  putName(kPlaneA, 0, line / 8, 0x2004 | 0x0800);  // plane A pattern 4, palette 1, h-flipped
  const int rendered = renderLine();
  const size_t i = static_cast<size_t>(rendered) * 320 + 2;
  EXPECT_EQ(vdp->colorPlane[i], vdp->colorNormal[0x14]);
  EXPECT_EQ(vdp->layerPlane[i], outputLayerByte(2, 1));
  EXPECT_EQ(vdp->underlayPlane[i], vdp->colorNormal[3]);
  // Source 2, one colour, palette 1, colour 4, column 2, row in cell.
  const uint32_t meta = vdp->metadataPlane[i];
  EXPECT_EQ(meta & 0xFFFFFF,
            2u | 1u << 4 | 1u << 8 | 4u << 12 | 2u << 16 | static_cast<uint32_t>(line & 7) << 20);
  EXPECT_EQ(vdp->underlayMetadataPlane[i] & 3, 1u);
  // Exact provenance: front pattern 4, underlay pattern 3, both present.
  EXPECT_EQ(vdp->capture.exactProvenancePlane[i], 4u | 3u << 11 | 3u << 29);
  ASSERT_TRUE(vdp->capture.patternKeyPlane);
  const uint32_t keys = vdp->capture.patternKeyPlane[i];
  EXPECT_NE(keys & 0xFFFF, 0u);
  EXPECT_NE(keys >> 16, 0u);
  EXPECT_NE(keys & 0xFFFF, keys >> 16);
}

TEST_F(VdpRenderTest, OutputTailLeavesDuringTheNextLine) {
  struct Case {
    bool h40;
    int firstAtZero, lastAtZero;  // pixels out at master clock 0 of the next line
    int last, lastMclk;           // the line's last pixel and its time
  } cases[] = {{true, 305, 306, 319, 112}, {false, 241, 242, 255, 140}};
  for (const Case& c : cases) {
    vdp->reset();
    setUpScreen(c.h40);
    setReg(7, 1);
    const int line = vdp->lineNumber;
    const int off = c.h40 ? 0 : 32;
    std::fill_n(vdp->colorPlane.begin() + line * 320, 320, 0u);
    vdp->endScanline();
    EXPECT_EQ(pixel(line, off + c.firstAtZero - 1), vdp->colorNormal[1]) << "h40=" << c.h40;
    EXPECT_EQ(pixel(line, off + c.firstAtZero), 0u) << "h40=" << c.h40;
    vdp->beginScanlineCommon();
    EXPECT_EQ(pixel(line, off + c.lastAtZero), vdp->colorNormal[1]) << "h40=" << c.h40;
    EXPECT_EQ(pixel(line, off + c.lastAtZero + 1), 0u) << "h40=" << c.h40;
    // Colours are looked up as the pixels leave: a CRAM change now shows.
    vdp->cram[1] = 0x0EEE;
    vdp->updateCachedColor(1);
    vdp->syncToLineMclk(c.lastMclk - 1);
    EXPECT_EQ(pixel(line, off + c.last), 0u) << "h40=" << c.h40;
    vdp->syncToLineMclk(c.lastMclk);
    EXPECT_EQ(pixel(line, off + c.last), VDP::cramToRGB(0x0EEE)) << "h40=" << c.h40;
  }
}

// A register written while the tail leaves reaches only the pixels still to
// leave, whether they go out one by one (the exact renderer) or a stretch at
// a time, with the capture planes or with colours alone. Column 38 shows
// pattern 3, column 39 the backdrop; by master clock 48 pixels 305-312 are out.
TEST_F(VdpRenderTest, OutputTailStretchesTakeTheRegistersAsTheyLeave) {
  for (const bool exact : {false, true}) {
    for (const bool rich : {false, true}) {
      vdp->reset();
      vdp->forceExactRender = exact;
      vdp->setRichMetadataCapture(rich);
      setUpScreen(true);
      setReg(7, 1);
      const int line = vdp->lineNumber;
      putName(kPlaneA, 38, line / 8, 3);
      vdp->endScanline();
      vdp->beginScanlineCommon();
      vdp->syncToLineMclk(48);
      setReg(7, 2);
      vdp->syncToLineMclk(200);
      for (int x = 300; x < 320; ++x) {
        const int want = x < 304 ? 1 : x < 312 ? 3 : x == 312 ? 1 : 2;
        EXPECT_EQ(pixel(line, x), vdp->colorNormal[want])
            << "x " << x << " exact " << exact << " rich " << rich;
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(VdpRenderTest, DebugProvenanceNamesTheWinningSource) {
  setUpScreen(true);
  vdp->setDebugPixelProvenanceEnabled(true);
  const int line = vdp->lineNumber + 1;
  putName(kPlaneB, 0, line / 8, 0x0003);
  putSprite(0, 128 + line, 0x00, 0, 0x8005, 128 + 16);
  renderLine();
  renderLine();
  struct Case {
    int x;
    uint8_t source;  // 1 backdrop, 2 plane B, 3 plane A or window, 4 sprite
    int colour;
  } cases[] = {{2, 2, 3}, {17, 4, 5}, {40, 1, 0}};
  for (const Case& c : cases) {
    const VDPDebugPixelProvenance p = vdp->debugPixelProvenanceAt(c.x, line);
    EXPECT_EQ(p.valid, 1) << c.x;
    EXPECT_EQ(p.source, c.source) << c.x;
    EXPECT_EQ(p.colorIndex, c.colour) << c.x;
    EXPECT_EQ(p.displayX, c.x);
  }
  EXPECT_EQ(vdp->debugPixelProvenanceAt(17, line).sprite.satIndex, 0);
  EXPECT_EQ(vdp->debugPixelProvenanceAt(17, line).priority, 1);
}

// The whole-line plane pass leaves where it read each cell from to be
// worked out when provenance is switched on. Switched on after a late
// register write took the line's plane reads at once, the rest of the line
// must name the same cells, rows and addresses as a line read slot by slot.
TEST_F(VdpRenderTest, ProvenanceSwitchedOnAfterTheWholeLinePassNamesTheCellsItRead) {
  struct Case {
    bool h40;
    uint8_t reg1Extra;  // 0x80: 128 KiB VRAM
    int firstPixel;     // the beam at the write
  } cases[] = {{true, 0, 299}, {false, 0, 237}, {true, 0x80, 299}};
  for (const Case& c : cases) {
    std::vector<VDPDebugPixelProvenance> got[2];
    for (const bool exact : {false, true}) {
      vdp = std::make_unique<VDP>();
      vdp->forceExactRender = exact;
      vdp->setRichMetadataCapture(false);  // the whole-line pass serves colour-only lines
      setUpScreen(c.h40);
      if (c.reg1Extra) enableDisplay(c.reg1Extra);
      for (int row = 0; row < 32; ++row)
        for (int col = 0; col < 64; ++col) {
          const int n = (row * 7 + col * 3) % 15 + 1;
          putName(kPlaneA, col, row,
                  static_cast<uint16_t>((col % 3 == 0 ? 0x8000 : 0) | (row & 3) << 11 | n));
          putName(kPlaneB, col, row,
                  static_cast<uint16_t>((col % 4 == 1 ? 0x8000 : 0) | (col & 3) << 11 | n));
        }
      if (c.reg1Extra) {
        // Interleaved reads see other bytes: every byte of the tables and
        // patterns opaque, so every name word names a drawn pattern.
        for (int a = 0; a < 0xF000; ++a) vdp->vram[a] = static_cast<uint8_t>(((a >> 5) % 15 + 1) * 0x11);
      }
      const uint16_t hscroll[2] = {0x13, 37};
      for (int p = 0; p < 2; ++p) {
        vdp->vram[kHScroll + 2 * p] = static_cast<uint8_t>(hscroll[p] >> 8);
        vdp->vram[kHScroll + 2 * p + 1] = static_cast<uint8_t>(hscroll[p]);
      }
      vdp->vsram[0] = 5;
      vdp->vsram[1] = 250;
      renderLine();
      const int line = vdp->lineNumber;
      vdp->syncToLineMclk(3360);
      setReg(7, 0x01);
      vdp->setDebugPixelProvenanceEnabled(true);
      renderLine();
      vdp->syncToLineMclk(200);  // the line's last pixels leave early in the next
      for (int x = c.firstPixel; x < (c.h40 ? 320 : 256); ++x)
        got[exact].push_back(vdp->debugPixelProvenanceAt(x, line));
    }
    ASSERT_EQ(got[0].size(), got[1].size());
    int planePixels = 0;
    for (size_t i = 0; i < got[0].size(); ++i) {
      const VDPDebugPlaneProvenance &a = got[0][i].plane, &b = got[1][i].plane;
      SCOPED_TRACE("h40 " + std::to_string(c.h40) + " reg1 " + std::to_string(c.reg1Extra) + " x " +
                   std::to_string(c.firstPixel + static_cast<int>(i)));
      planePixels += a.planeValid;
      EXPECT_EQ(a.planeValid, b.planeValid);
      EXPECT_EQ(got[0][i].source, got[1][i].source);
      EXPECT_EQ(a.planeKind, b.planeKind);
      EXPECT_EQ(a.sourceX, b.sourceX);
      EXPECT_EQ(a.sourceY, b.sourceY);
      EXPECT_EQ(a.cellX, b.cellX);
      EXPECT_EQ(a.cellY, b.cellY);
      EXPECT_EQ(a.nametableAddress, b.nametableAddress);
      EXPECT_EQ(a.nametableSingleByte, b.nametableSingleByte);
      EXPECT_EQ(a.rawCell, b.rawCell);
      EXPECT_EQ(a.patternAddress, b.patternAddress);
      EXPECT_EQ(a.patternRowAddress, b.patternRowAddress);
      EXPECT_EQ(a.mapped128K, b.mapped128K);
    }
    EXPECT_GT(planePixels, 10) << "h40 " << c.h40 << " reg1 " << int(c.reg1Extra);
  }
}

// A line's plane reads taken at once with rich capture and pattern keys on
// record what the reads made slot by slot record: each row's pattern
// identity and colour count, and its snapshot key, the store numbering
// patterns in slot order (column by column, plane A's cells before plane
// B's). Plane B shows a new pattern left of plane A's new one, so a pass
// that numbered one plane's cells before the other's would swap their keys;
// plane A shows one pattern unflipped and flipped side by side. Without a
// window the planes are read plane by plane, in 64 KiB or 128 KiB mode; a
// window or per-column vertical scroll takes the column-by-column loop.
TEST_F(VdpRenderTest, RichReadsTakenAtOnceRecordWhatTheSlotsRecord) {
  struct Case {
    const char* name;
    uint8_t reg11, reg17;  // 0x04: per-column vertical scroll; 0x82: window right of pixel 32
    bool wide;             // 128 KiB VRAM
  } cases[] = {{"planes", 0, 0, false},
               {"planes, 128 KiB", 0, 0, true},
               {"window", 0, 0x82, false},
               {"column scroll", 0x04, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VDP> pair[2];
    for (const bool exact : {false, true}) {
      vdp = std::make_unique<VDP>();
      vdp->forceExactRender = exact;
      setUpScreen(true);
      setReg(11, c.reg11);
      setReg(17, c.reg17);
      // Patterns 6 and 7 with two colours, rows told apart.
      for (int n : {6, 7})
        for (int i = 0; i < 32; ++i)
          vdp->vram[n * 32 + i] = static_cast<uint8_t>(i & 4 ? 0x12 : n * 0x10 + 3);
      auto name = [&](uint32_t base, int col, int row, uint16_t word) {
        if (!c.wide) return putName(base, col, row, word);
        const uint32_t a = base + 2u * static_cast<uint32_t>(row * 64 + col);
        vdp->vram[vramByte128k(a) & 0xFFFF] = static_cast<uint8_t>(word >> 8);
        vdp->vram[vramByte128k(a + 1) & 0xFFFF] = static_cast<uint8_t>(word);
      };
      if (c.wide) {
        enableDisplay(0x80);
        // Every pattern's rows opaque and each unlike the others.
        for (int a = 0x20; a < 0xA000; ++a) vdp->vram[a] = static_cast<uint8_t>((a * 37 >> 2) | 0x11);
        for (uint32_t i = 0; i < 4; ++i) vdp->vram[vramByte128k(kHScroll + i) & 0xFFFF] = 0;
      }
      const int row = (vdp->lineNumber + 1) / 8;
      for (int col = 0; col < 64; ++col) {
        name(kPlaneA, col, row, col == 12 ? 0x0806 : col == 13 ? 0x1006 : 1);
        name(kPlaneB, col, row, col == 3 ? 0x1007 : 2);
        name(kWindow, col, row, col == 20 ? 0x8007 : 3);
      }
      for (int i = 0; i < 40; ++i) vdp->vsram[i] = 0;
      renderLine();
      vdp->syncToLineMclk(3360);  // every read of the line due at once
      renderLine();
      vdp->syncToLineMclk(200);  // the line's last pixels leave early in the next
      pair[exact] = std::move(vdp);
    }
    EXPECT_EQ(firstOutputPlaneDifference(*pair[0], *pair[1]), "");
    EXPECT_GE(pair[0]->capture.patternSnapshots.records.size(), 4u);
  }
}

// A flipped sprite's pixel: the place inside the sprite is as on screen, the
// place in the pattern as fetched.
TEST_F(VdpRenderTest, SpriteProvenanceKeepsScreenAndPatternPlacesApart) {
  setUpScreen(true);
  vdp->setDebugPixelProvenanceEnabled(true);
  const int line = vdp->lineNumber + 1;
  // 2x2 cells, flipped vertically, pattern $10, at x 16; the line is its
  // tenth row on screen, which the flip fetches as row 6 of its top cells.
  putSprite(0, 128 + line - 9, 0x05, 0, 0x1010, 128 + 16);
  std::memset(&vdp->vram[0x12 * 32 + 6 * 4], 0x77, 4);  // right column, top cell
  renderLine();
  renderLine();
  const VDPDebugPixelProvenance p = vdp->debugPixelProvenanceAt(26, line);
  ASSERT_EQ(p.source, 4);
  EXPECT_EQ(p.colorIndex, 7);
  EXPECT_EQ(p.tileLocalX, 2);
  EXPECT_EQ(p.tileLocalY, 6);
  const VDPDebugSpriteProvenance& s = p.sprite;
  EXPECT_EQ(s.spriteY, line - 9);
  EXPECT_EQ(s.localX, 10);
  EXPECT_EQ(s.localY, 9);
  EXPECT_EQ(s.cellX, 1);
  EXPECT_EQ(s.cellY, 1);
  EXPECT_EQ(s.vflip, 1);
  EXPECT_EQ(s.patternIndex, 0x12);
  EXPECT_EQ(s.patternAddress, 0x240u);
  EXPECT_EQ(s.patternRowAddress, 0x258);
  EXPECT_EQ(s.patternExact, 0);
}

}  // namespace

namespace {

// The planes show the name-table entries as they were at each column's read
// slot: a write landing after a column's read leaves that column alone on
// this line and changes the columns read later.
TEST_F(VdpRenderTest, NameTableWriteOnlyReachesColumnsReadAfterIt) {
  setUpScreen(true);
  const int line = vdp->lineNumber;
  const int row = line / 8;
  for (int col = 0; col < 40; ++col) putName(kPlaneA, col, row, 3);
  const int readOf10 = kPlaneReadTiming40.time[6 * (10 + 1)];
  vdp->syncToLineMclk(readOf10 + 1);
  for (int col : {4, 36}) {
    setAddress(1, kPlaneA + 2u * static_cast<uint32_t>(row * 64 + col));
    vdp->writeDataWithOrigin(0x0004, VDPDebugMemoryWriteOrigin::M68KData);
  }
  renderLine();
  EXPECT_EQ(pixel(line, 4 * 8), vdp->colorNormal[3]);   // read before the write
  EXPECT_EQ(pixel(line, 36 * 8), vdp->colorNormal[4]);  // read after it
}

}  // namespace

namespace {

// Double-resolution interlace: 16-row cells of 64-byte patterns; one call
// renders both field lines into rows 2L and 2L + 1 and keeps the field bit.
TEST_F(VdpRenderTest, DoubleResolutionRendersBothFieldRows) {
  setUpScreen(true, 0x06);
  // Pattern 1 (64 bytes at 0x40): even rows colour 1, odd rows colour 2.
  for (int r = 0; r < 16; ++r) std::memset(&vdp->vram[64 + r * 4], (r & 1) ? 0x22 : 0x11, 4);
  const int line = vdp->lineNumber;
  putName(kPlaneA, 0, (2 * line) / 16, 1);
  const bool field = vdp->oddField;
  vdp->endScanline();
  vdp->beginScanlineCommon();
  vdp->syncToLineMclk(200);
  EXPECT_EQ(vdp->oddField, field);
  EXPECT_EQ(pixel(2 * line, 0), vdp->colorNormal[1]);
  EXPECT_EQ(pixel(2 * line + 1, 0), vdp->colorNormal[2]);
  EXPECT_EQ(vdp->metadataPlane[static_cast<size_t>(2 * line) * 320] & (1u << 11), 1u << 11);
}

}  // namespace

namespace {

// PAL with 224 lines shows 17 top-border lines above display line 0.
TEST_F(VdpRenderTest, PalTopBorderLinesFillTheFirstRows) {
  vdp->setVideoStandard(VideoStandard::PAL);
  setUpScreen(true);
  // One field start first: the copy needs the same mode at two field starts.
  for (int i = 0; i < 700 && vdp->lineNumber != 0; ++i) renderLine();
  for (int i = 0; i < 700 && vdp->vCounter != 494; ++i) renderLine();
  ASSERT_EQ(vdp->vCounter, 494);
  setReg(7, 7);  // before line 495: a border line is drawn whole at its first change
  for (int i = 0; i < 40 && vdp->lineNumber != 0; ++i) renderLine();
  ASSERT_EQ(vdp->lineNumber, 0);
  setReg(7, 3);
  renderLine();
  vdp->syncToLineMclk(200);
  EXPECT_EQ(pixel(0, 100), vdp->colorNormal[7]);   // V counter 495
  EXPECT_EQ(pixel(16, 100), vdp->colorNormal[7]);  // V counter 511
  EXPECT_EQ(pixel(17, 100), vdp->colorNormal[3]);  // display line 0
}

// PAL with 224 lines: the active frame (17 top-border rows, then display
// lines 0-222) has no row for display line 223, but the overscan frame
// does (row 223 + 38 = 261), and shows the line there as it shows every
// other, whole and not only its last 15 pixels.
TEST_F(VdpRenderTest, PalLastDisplayLineShowsInTheOverscanFrame) {
  for (const bool h40 : {true, false}) {
    SCOPED_TRACE(h40 ? "H40" : "H32");
    vdp->reset();
    vdp->setVideoStandard(VideoStandard::PAL);
    setUpScreen(h40);
    vdp->setFullOutputEnabled(true);
    setReg(7, 7);
    for (int col = 0; col < 64; ++col) putName(kPlaneA, col, 223 / 8, 3);
    for (int i = 0; i < 700 && vdp->lineNumber != 0; ++i) renderLine();
    while (vdp->lineNumber != 224) renderLine();
    vdp->syncToLineMclk(200);  // the last pixels leave early in the next line
    const VDPFullOutput& f = *vdp->capture.fullOutput;
    const int width = h40 ? 320 : 256, left = 13 + (320 - width) / 2;
    EXPECT_EQ(VDPTestAccess::outputRowForLine(*vdp, 223), -1);
    for (const int x : {0, 1, width / 2, width - 16, width - 15, width - 1})
      EXPECT_EQ(f.color[261 * 347 + left + x], vdp->colorNormal[3]) << "x " << x;
    for (const int x : {0, width - 1})
      EXPECT_EQ(f.color[260 * 347 + left + x], vdp->colorNormal[3]) << "x " << x;
    EXPECT_EQ(f.color[261 * 347 + left - 1], vdp->colorNormal[7]);      // left border
    EXPECT_EQ(f.color[261 * 347 + left + width], vdp->colorNormal[7]);  // right border
  }
}

}  // namespace

namespace {

// With the test register selecting plane B, the overscan frame's side
// borders show the plane B cells the VDP fetched just outside the picture.
TEST_F(VdpRenderTest, TestRegisterShowsBorderCellsInTheOverscanFrame) {
  setUpScreen(true);
  setReg(7, 1);
  for (int row = 0; row < 32; ++row)
    for (int col = 0; col < 64; ++col) putName(kPlaneB, col, row, 2);
  vdp->setFullOutputEnabled(true);
  struct Case {
    uint16_t bits;
    int index;
  } cases[] = {{0x000, 1}, {0x180, 2}, {0x080, 0}};
  for (const Case& c : cases) {
    vdp->testRegisterBits = c.bits;
    for (int i = 0; i < 700 && vdp->lineNumber != 20; ++i) renderLine();
    renderLine();
    vdp->syncToLineMclk(200);
    const VDPFullOutput& f = *vdp->capture.fullOutput;
    const int row = 20 + f.topOffset;
    EXPECT_EQ(f.color[row * 347 + 5], vdp->colorNormal[c.index]) << std::hex << c.bits;
    EXPECT_EQ(f.color[row * 347 + 340], vdp->colorNormal[c.index]) << std::hex << c.bits;
  }
}

}  // namespace

namespace {

// The PAL top-border rows are drawn at the end of one frame into the spare
// rows and moved to the top at the next field start with every plane they
// captured; a plane some border line did not capture is not carried over.
TEST_F(VdpRenderTest, PalTopBorderRowsCarryTheirCapturedPlanes) {
  struct Case {
    const char* name;
    bool richOffDuringBorder;
  } cases[] = {{"captured", false}, {"rich capture off on one border line", true}};
  for (const Case& c : cases) {
    vdp->reset();
    vdp->setVideoStandard(VideoStandard::PAL);
    setUpScreen(true);
    setReg(7, 3);
    vdp->setDebugPixelProvenanceEnabled(true);
    for (int i = 0; i < 700 && vdp->lineNumber != 0; ++i) renderLine();
    for (int i = 0; i < 700 && vdp->vCounter != 500; ++i) renderLine();
    ASSERT_EQ(vdp->vCounter, 500) << c.name;
    if (c.richOffDuringBorder) {
      vdp->setRichMetadataCapture(false);
      renderLine();
      vdp->setRichMetadataCapture(true);
    }
    for (int i = 0; i < 40 && vdp->vCounter != 511; ++i) renderLine();
    ASSERT_EQ(vdp->vCounter, 511) << c.name;
    vdp->endScanline();
    ASSERT_TRUE(vdp->capture.patternKeyPlane) << c.name;
    ASSERT_FALSE(vdp->capture.patternSnapshots.records.empty()) << c.name;
    // Marks in the spare rows where the border lines left them.
    for (int k = 0; k < 17; ++k) {
      const size_t i = static_cast<size_t>(480 + k) * 320 + 100;
      vdp->colorPlane[i] = 0xFF000100u + static_cast<uint32_t>(k);
      vdp->layerPlane[i] = 7;
      vdp->metadataPlane[i] = 0x1000u + static_cast<uint32_t>(k);
      vdp->capture.exactProvenancePlane[i] = 0x2000u + static_cast<uint32_t>(k);
      vdp->brightnessPlane[i] = 2;
      vdp->capture.patternKeyPlane[i] = 0x00010001u;  // snapshot 1, renumbered at the field start
      vdp->capture.provenanceRecords[i].valid = 1;
      vdp->capture.provenanceRecords[i].displayY = 1000 + k;
      vdp->capture.provenanceRecords[i].frameRow = 480 + k;
    }
    vdp->beginScanlineCommon();
    ASSERT_EQ(vdp->lineNumber, 0) << c.name;
    const bool carried = !c.richOffDuringBorder;
    for (int k : {0, 9, 16}) {
      const size_t i = static_cast<size_t>(k) * 320 + 100;
      EXPECT_EQ(vdp->colorPlane[i], 0xFF000100u + static_cast<uint32_t>(k)) << c.name << " row " << k;
      EXPECT_EQ(vdp->layerPlane[i], carried ? 7 : 0) << c.name << " row " << k;
      EXPECT_EQ(vdp->metadataPlane[i], carried ? 0x1000u + static_cast<uint32_t>(k) : backdropMetadataWord(3))
          << c.name << " row " << k;
      EXPECT_EQ(vdp->capture.exactProvenancePlane[i], carried ? 0x2000u + static_cast<uint32_t>(k) : 0u)
          << c.name << " row " << k;
      EXPECT_EQ(vdp->brightnessPlane[i], carried ? 2 : 0) << c.name << " row " << k;
      EXPECT_EQ(vdp->capture.patternKeyPlane[i] != 0, carried) << c.name << " row " << k;
      const VDPDebugPixelProvenance& p = vdp->capture.provenanceRecords[i];
      EXPECT_EQ(p.displayY, 1000 + k) << c.name << " row " << k;
      EXPECT_EQ(p.frameRow, k) << c.name << " row " << k;
      EXPECT_EQ(p.framePixel, k * 320 + 100) << c.name << " row " << k;
    }
    // The frame counts as wholly captured only when its border rows were.
    EXPECT_EQ(vdp->capture.exactProvenanceWholeFrame, carried ? 1 : 0) << c.name;
    EXPECT_EQ(vdp->capture.patternKeysWholeFrame, carried ? 1 : 0) << c.name;
  }
}

}  // namespace

namespace {

// A tail holding sprite operator colours is rendered again for the other
// shadow/highlight setting. That extra render must leave the line as it was:
// no status flag raised again, and the shadow/highlight bank the line was
// rendered with still showing what the line's own sprite state drew, also
// when that state was the entry walk (no cell limit) rather than a decode.
TEST_F(VdpRenderTest, OutputTailOperatorRenderKeepsTheLineSpriteState) {
  struct Case {
    const char* name;
    bool undecoded;     // the decoded line was dropped mid-line
    bool shOffAtStart;  // shadow/highlight switched off as the tail leaves
  };
  const Case cases[] = {
      {"decoded", false, false},
      {"decoded, S/H switched off early in the next line", false, true},
      {"walked past the cell limit", true, false},
  };
  for (const Case& c : cases) {
    vdp->reset();
    setUpScreen(true, 0x08);
    const int line = vdp->lineNumber + 1;
    for (int col = 0; col < 64; ++col) putName(kPlaneB, col, line / 8, 0x8003);  // high priority, colour 3
    int i = 0;
    if (c.undecoded) {
      // Ten 4-cell sprites side by side (the first off screen) use the 40
      // cells of the line.
      for (; i < 10; ++i) putSprite(i, 128 + line, 0x0C, static_cast<uint8_t>(i + 1), 0x0001, 96 + 32 * i);
    } else {
      // Two overlapping opaque sprites: the decode sets the collision flag.
      putSprite(i, 128 + line, 0x00, static_cast<uint8_t>(i + 1), 0x0001, 128), ++i;
      putSprite(i, 128 + line, 0x00, static_cast<uint8_t>(i + 1), 0x0002, 128), ++i;
    }
    // High-priority palette 3 colour 15: the shadow operator, over x 308-315.
    putSprite(i, 128 + line, 0x00, 0, 0xE00F, 128 + 308);
    renderLine();
    ASSERT_EQ(vdp->lineNumber, line) << c.name;
    for (int m = 100; m < 3420 && !VDPTestAccess::spriteLine(*vdp).spriteLineDecoded[0]; m += 20)
      vdp->syncToLineMclk(m);
    ASSERT_TRUE(VDPTestAccess::spriteLine(*vdp).spriteLineDecoded[0]) << c.name;
    if (c.undecoded) {
      VDPDebugRenderConfig noWindow = vdp->capture.renderConfig;  // there is no window on the line
      noWindow.window = 0;
      vdp->setDebugRenderConfig(noWindow);  // drops the decoded line
    } else {
      ASSERT_TRUE(vdp->ports.spriteCollision) << c.name;
    }
    vdp->ports.spriteCollision = false;  // as a status read would
    vdp->ports.spriteOverflow = false;
    vdp->endScanline();
    EXPECT_FALSE(vdp->ports.spriteCollision) << c.name;
    EXPECT_FALSE(vdp->ports.spriteOverflow) << c.name;
    vdp->beginScanlineCommon();
    if (c.shOffAtStart) setReg(12, 0x81);
    vdp->syncToLineMclk(200);
    // Without shadow/highlight the operator is an ordinary palette 3 colour.
    const uint32_t expected = c.shOffAtStart ? vdp->colorNormal[0x3F] : vdp->colorShadow[3];
    EXPECT_EQ(pixel(line, 312), expected) << c.name;
    EXPECT_EQ(pixel(line, 318), vdp->colorNormal[3]) << c.name;
  }
}

}  // namespace

namespace {

// In 128 KiB mode the provenance records give the addresses the VDP
// computed and where the interleave really puts them, with the wide flags.
TEST_F(VdpRenderTest, ProvenanceCarriesTranslatedAddressesIn128KMode) {
  // The 128 KiB interleave of a name-table byte and of a pattern row word.
  auto nameByte = [](uint32_t a) { return (((a >> 9) & 2) | (a & 0x3FC) | ((a >> 1) & 0xFC01)) ^ 1; };
  auto patternWord = [](uint32_t a) { return ((a >> 9) & 2) | (a & 0x3FC) | ((a >> 1) & 0xFC00); };
  setUpScreen(true);
  vdp->setDebugPixelProvenanceEnabled(true);
  setReg(6, 0x20);   // sprite patterns from the upper 64 KiB
  setReg(14, 0x11);  // plane B patterns from the upper 64 KiB
  setReg(1, 0xC4);
  const int line = vdp->lineNumber + 2;
  // Each name-table or attribute word shows one byte twice: plane B cell 0
  // of the line is entry 0x0101 (pattern 0x101 in the upper bank, colour 3).
  const uint32_t entry = kPlaneB + 2u * static_cast<uint32_t>((line / 8) * 64);
  vdp->vram[nameByte(entry)] = 0x01;
  const uint32_t planeRow = 0x12020u + 4u * static_cast<uint32_t>(line & 7);
  ASSERT_EQ(patternWord(planeRow), 0x9020u + 4u * static_cast<uint32_t>(line & 7));
  vdp->vram[patternWord(planeRow)] = vdp->vram[patternWord(planeRow) + 1] = 0x33;
  // Sprite 0 (1x1, pattern word 0x0202, X 0x90: x = 16) with its row 0 at
  // 0x14040, which the interleave puts at 0xA040.
  putSprite(0, 128 + line, 0x00, 0, 0, 0);
  vdp->vram[nameByte(kSprites + 4)] = 0x02;
  vdp->vram[nameByte(kSprites + 6)] = 0x90;
  vdp->vram[0xA040] = vdp->vram[0xA041] = 0x55;
  renderLine();
  renderLine();
  renderLine();

  const VDPDebugPixelProvenance plane = vdp->debugPixelProvenanceAt(2, line);
  ASSERT_EQ(plane.source, 2);
  EXPECT_EQ(plane.colorIndex, 3);
  EXPECT_EQ(plane.activeWidth, 320);
  EXPECT_EQ(plane.activeHeight, 224);
  ASSERT_EQ(plane.plane.planeValid, 1);
  EXPECT_EQ(plane.sprite.spriteValid, 0);
  EXPECT_EQ(plane.plane.planeKind, 1);
  EXPECT_EQ(plane.plane.nametableAddress, entry);
  EXPECT_EQ(plane.plane.nametableAddressTranslated, nameByte(entry));
  EXPECT_EQ(plane.plane.nametableSingleByte, 1);
  EXPECT_EQ(plane.plane.patternRowAddress, int32_t(planeRow));
  EXPECT_EQ(plane.plane.patternAddress, 0x12020u);
  // The row's two bytes, each shown twice, lie side by side in one word.
  EXPECT_EQ(plane.plane.patternExact, 1);
  EXPECT_EQ(plane.plane.patternAddressTranslated, patternWord(planeRow) + 1);
  EXPECT_EQ(plane.plane.patternAddressTranslated2, patternWord(planeRow));
  EXPECT_EQ(plane.plane.mapped128K, 1);

  const VDPDebugPixelProvenance sprite = vdp->debugPixelProvenanceAt(17, line);
  ASSERT_EQ(sprite.source, 4);
  EXPECT_EQ(sprite.colorIndex, 5);
  EXPECT_EQ(sprite.activeWidth, 320);
  EXPECT_EQ(sprite.plane.planeValid, 0);
  const VDPDebugSpriteProvenance& s = sprite.sprite;
  ASSERT_EQ(s.spriteValid, 1);
  EXPECT_EQ(s.satIndex, 0);
  EXPECT_EQ(s.satAddress, uint16_t(kSprites));
  EXPECT_EQ(s.satAddress128K, uint32_t(kSprites));
  EXPECT_EQ(s.satMapped128K, 1);
  EXPECT_EQ(s.patternIndex, 0x202);
  EXPECT_EQ(s.patternRowAddress, 0x14040);
  EXPECT_EQ(s.patternAddress, 0x14040u);
  EXPECT_EQ(s.patternExact, 1);
  EXPECT_EQ(s.patternAddressTranslated, 0xA041u);
  EXPECT_EQ(s.patternAddressTranslated2, 0xA040u);
  EXPECT_EQ(s.mapped128K, 1);
  EXPECT_EQ(s.spriteX, 16);
  EXPECT_EQ(s.spriteY, line);
  EXPECT_EQ(s.localX, 1);
  EXPECT_EQ(s.localY, 0);
  // The cell inside the sprite, not the sprite's size.
  EXPECT_EQ(s.cellX, 0);
  EXPECT_EQ(s.cellY, 0);

  const VDPDebugPixelProvenance backdrop = vdp->debugPixelProvenanceAt(100, line);
  EXPECT_EQ(backdrop.source, 1);
  EXPECT_EQ(backdrop.activeWidth, 320);
  EXPECT_EQ(backdrop.activeHeight, 224);
}

}  // namespace

namespace {

// A CRAM write during active display leaves a dot at the pixel being sent:
// in the line itself, or, early in the next line, in the previous line's
// tail that is still leaving.
TEST_F(VdpRenderTest, CramDotsLandAtThePixelBeingSent) {
  struct Case {
    bool nextLine;
    int mclk, x;
  } cases[] = {{false, 1100, 17}, {true, 16, 309}};
  for (const Case& c : cases) {
    vdp->reset();
    setUpScreen(true);
    setReg(7, 1);
    const int line = vdp->lineNumber;
    if (c.nextLine) {
      vdp->endScanline();
      vdp->beginScanlineCommon();
    }
    vdp->syncToLineMclk(c.mclk);
    VDPTestAccess::recordCramDot(*vdp,
                                 0xFF00FF00u);  // what the CRAM write path does with the dots switched on
    if (!c.nextLine) {
      vdp->endScanline();
      vdp->beginScanlineCommon();
    }
    vdp->syncToLineMclk(200);
    EXPECT_EQ(pixel(line, c.x), 0xFF00FF00u) << c.x;
    EXPECT_EQ(pixel(line, c.x + 1), vdp->colorNormal[1]) << c.x;
    EXPECT_EQ(pixel(line, c.x - 1), vdp->colorNormal[1]) << c.x;
  }
}

}  // namespace

namespace {

// A window cell whose row is all transparent leaves its transparent
// candidate only when its pattern has colours elsewhere (as plane cells do).
TEST_F(VdpRenderTest, WindowEmptyRowsLeaveCandidatesOnlyFromPatternsWithColours) {
  setUpScreen(true);
  setReg(18, 0x80);  // every line is window
  const int line = vdp->lineNumber;
  std::memset(&vdp->vram[16 * 32], 0x11, 32);  // pattern 16: colour 1 except this line's row
  std::memset(&vdp->vram[16 * 32 + 4 * (line & 7)], 0, 4);
  putName(kWindow, 0, line / 8, 0x0000);  // pattern 0 has no colours at all
  putName(kWindow, 1, line / 8, 0x0010);
  for (int col = 0; col < 2; ++col) putName(kPlaneB, col, line / 8, 0x0003);
  renderLine();
  const uint32_t* t = &vdp->transparentPlane[static_cast<size_t>(line) * 320];
  EXPECT_EQ(t[2], backdropMetadataWord(0)) << std::hex << t[2];
  EXPECT_EQ(t[10] & 3u, 2u) << std::hex << t[10];  // the window cell's word
  EXPECT_EQ(vdp->colorPlane[static_cast<size_t>(line) * 320 + 10], vdp->colorNormal[3]);
}

}  // namespace

namespace {

// The debugger's provenance reports where a sampled cell was read from: a
// per-column vertical scroll change after the column's read slot, before
// the beam reaches the column, changes neither the pixels nor the cell
// position reported for them.
TEST_F(VdpRenderTest, ProvenanceReportsTheCellAtItsReadSlot) {
  setUpScreen(true);
  vdp->setDebugPixelProvenanceEnabled(true);
  setReg(11, 0x04);  // vertical scroll per 2-cell column
  const int line = vdp->lineNumber;
  const int row = line / 8;
  for (int col = 0; col < 40; ++col) {
    putName(kPlaneA, col, row, 3);
    putName(kPlaneA, col, row + 8, 5);  // what the 64-line scroll shows when read live
  }
  const int patternsOf10 = kPlaneReadTiming40.time[6 * (10 + 1) + 2];
  vdp->syncToLineMclk(patternsOf10 + 1);
  ASSERT_LT(VDPTestAccess::beamPixelAt(*vdp, vdp->lineMclk), 160);
  // The reads due so far are taken (as a write's catch-up to the beam does),
  // then plane A's VSRAM entry of column 10 changes before any of the
  // column's pixels are drawn (a port write would wait for an access slot
  // and land after the beam had passed).
  VDPTestAccess::capturePendingPlaneReadsThroughMclk(*vdp, vdp->lineMclk);
  vdp->vsram[20] = 64;
  renderLine();

  EXPECT_EQ(pixel(line, 164), vdp->colorNormal[3]);
  const VDPDebugPixelProvenance p = vdp->debugPixelProvenanceAt(164, line);
  ASSERT_EQ(p.source, 3);
  EXPECT_EQ(p.plane.planeKind, 0);
  EXPECT_EQ(p.plane.sourceX, 164);
  EXPECT_EQ(p.plane.sourceY, line);
  EXPECT_EQ(p.plane.cellX, 20);
  EXPECT_EQ(p.plane.cellY, row);
  EXPECT_EQ(p.plane.nametableAddress, kPlaneA + 2u * static_cast<uint32_t>(row * 64 + 20));
  EXPECT_EQ(p.plane.patternAddress, 3u * 32);
  EXPECT_EQ(p.plane.patternRowAddress, int32_t(3u * 32 + 4u * static_cast<uint32_t>(line & 7)));
  EXPECT_EQ(p.tileLocalY, line & 7);
}

}  // namespace

namespace {

// The tail keeps the overscan row it was prepared with: enabling the
// overscan frame between a line's end and the moment its last pixels leave
// still puts them into that line's row.
TEST_F(VdpRenderTest, TailKeepsItsOverscanRowWhenTheFrameIsEnabledMeanwhile) {
  setUpScreen(true);
  setReg(7, 0x05);
  const int line = vdp->lineNumber;
  vdp->endScanline();  // the tail of `line` is prepared here
  vdp->setFullOutputEnabled(true);
  vdp->beginScanlineCommon();
  vdp->syncToLineMclk(200);
  ASSERT_EQ(vdp->capture.fullOutput->topOffset, 11);
  const size_t row = static_cast<size_t>(line + 11) * VDPFullOutput::kWidth;
  for (int x : {305, 319})
    EXPECT_EQ(vdp->capture.fullOutput->color[row + 13 + x], vdp->colorNormal[5]) << "x " << x;
}

}  // namespace

namespace {

// A window pixel's provenance names its pattern as a plane pixel's does.
TEST_F(VdpRenderTest, WindowProvenanceCarriesThePatternIdentity) {
  setUpScreen(true);
  vdp->setDebugPixelProvenanceEnabled(true);
  setReg(17, 0x04);  // window over [0, 64)
  const int line = vdp->lineNumber;
  putName(kWindow, 0, line / 8, 3);
  putName(kPlaneA, 12, line / 8, 3);
  renderLine();
  const VDPDebugPixelProvenance w = vdp->debugPixelProvenanceAt(2, line);
  const VDPDebugPixelProvenance a = vdp->debugPixelProvenanceAt(100, line);
  ASSERT_EQ(w.plane.planeKind, 2);  // the window
  ASSERT_EQ(a.source, 3);
  EXPECT_EQ(a.plane.planeKind, 0);
  EXPECT_EQ(w.colorCount, 1);
  EXPECT_NE(w.patternId, 0);
  EXPECT_EQ(w.patternId, a.patternId);
  EXPECT_EQ(w.plane.nametableAddress, kWindow + 2u * static_cast<uint32_t>((line / 8) * 64));
}

}  // namespace

namespace {

// An H32 shadow/highlight scene with random planes and operator sprites,
// checked in every pixel of a frame against a picture worked out here from
// the register rules: each plane's pixel by its scroll, name and pattern;
// the front layer by priority (backdrop, B low, A low, sprite low, B high,
// A high, sprite high; the first opaque sprite of the list takes its x);
// palette 3 colours 14 and 15 of a sprite as highlight and shadow operators
// where the sprite is at or above the front; a pixel whose front is below
// the sprite-high layer and whose plane cells are both low priority is
// shadowed, a highlight operator lifts that by one step and a sprite of
// colour 14 keeps normal brightness. The last 15 pixels of a line leave
// during the first master clocks of the next line and take the brightness
// the chip is in then: those of the last display line leave in vertical
// blank, at normal brightness.
TEST_F(VdpRenderTest, H32ShadowHighlightSceneMatchesTheRegisterRulesInEveryPixel) {
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact renderer" : "fast renderer");
    vdp->reset();
    vdp->forceExactRender = exact;
    setUpScreen(false, 0x08);
    uint32_t seed = 0x5EED;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % n;
    };
    // Patterns 1-8 random (a quarter of the pixels transparent), 9-12 all
    // colour 14, 13-16 all colour 15.
    std::array<std::array<uint8_t, 64>, 17> pattern{};
    for (int n = 1; n <= 16; ++n) {
      for (int i = 0; i < 64; ++i) {
        const uint32_t c = next(4) == 0 ? 0 : 1 + next(15);
        pattern[n][i] = static_cast<uint8_t>(n >= 13 ? 15 : n >= 9 ? 14 : c);
      }
      for (int i = 0; i < 32; ++i)
        vdp->vram[n * 32 + i] = static_cast<uint8_t>(pattern[n][2 * i] << 4 | pattern[n][2 * i + 1]);
    }
    uint16_t names[2][32][64];
    for (int p = 0; p < 2; ++p)
      for (int row = 0; row < 32; ++row)
        for (int col = 0; col < 64; ++col) {
          const uint16_t word = static_cast<uint16_t>((next(3) == 0 ? 0x8000 : 0) | next(4) << 13 |
                                                      next(4) << 11 | (1 + next(8)));
          names[p][row][col] = word;
          putName(p == 0 ? kPlaneA : kPlaneB, col, row, word);
        }
    const int hscroll[2] = {0x3F3, 37}, vscroll[2] = {5, 250};
    for (int p = 0; p < 2; ++p) {
      vdp->vram[kHScroll + 2 * p] = static_cast<uint8_t>(hscroll[p] >> 8);
      vdp->vram[kHScroll + 2 * p + 1] = static_cast<uint8_t>(hscroll[p]);
      vdp->vsram[p] = static_cast<uint16_t>(vscroll[p]);
    }
    // Eight sprites, in list order; three are palette-3 operators.
    struct Sprite {
      int x, y, cells;  // cells wide and high
      uint16_t word;
    } sprites[8] = {
        {40, 20, 2, 0x6009},   {200, 150, 2, 0xE00D}, {12, 100, 1, 0x2003}, {100, 60, 2, 0x8005},
        {230, 170, 2, 0x600D}, {120, 30, 1, 0xC002},  {60, 120, 2, 0x4004}, {150, 90, 2, 0x2001},
    };
    for (int i = 0; i < 8; ++i) {
      const Sprite& s = sprites[i];
      putSprite(i, s.y + 128, static_cast<uint8_t>(s.cells == 2 ? 0x05 : 0x00),
                static_cast<uint8_t>(i < 7 ? i + 1 : 0), s.word, s.x + 128);
    }
    auto planePixel = [&](int p, int x, int y, bool& priority) {
      const int px = (x - hscroll[p]) & 511, py = (y + vscroll[p]) & 255;
      const uint16_t word = names[p][py >> 3][px >> 3];
      priority = (word & 0x8000) != 0;
      const int r = (word & 0x1000) ? 7 - (py & 7) : py & 7, c = (word & 0x0800) ? 7 - (px & 7) : px & 7;
      const int colour = pattern[word & 0x7FF][r * 8 + c];
      return colour ? ((word >> 13) & 3) << 4 | colour : 0;
    };
    auto expected = [&](int x, int y) {
      bool priA = false, priB = false;
      const int a = planePixel(0, x, y, priA), b = planePixel(1, x, y, priB);
      int code = 0, index = vdp->registers.regs[7] & 63;
      auto consider = [&](int c, int value) {
        if (value != 0 && c > code) code = c, index = value;
      };
      consider(priB ? 4 : 1, b);
      consider(priA ? 5 : 2, a);
      bool highlightOp = false, shadowOp = false, spriteColour14 = false;
      for (const Sprite& s : sprites) {
        const int size = 8 * s.cells, sx = x - s.x, sy = y - s.y;
        if (sx < 0 || sx >= size || sy < 0 || sy >= size) continue;
        const int n = (s.word & 0x7FF) + (sx >> 3) * s.cells + (sy >> 3);
        const int colour = pattern[n][(sy & 7) * 8 + (sx & 7)];
        if (colour == 0) continue;
        const int palette = (s.word >> 13) & 3, c = (s.word & 0x8000) ? 6 : 3;
        if (palette == 3 && colour >= 14) {
          if (c >= code) (colour == 14 ? highlightOp : shadowOp) = true;
        } else if (c >= code) {
          code = c, index = palette << 4 | colour;
          spriteColour14 = colour == 14;
        }
        break;  // the first opaque sprite pixel takes x
      }
      const bool tail = y == 223 && x >= 241;
      const bool shadowed = code < 4 && !priA && !priB;
      int brightness = shadowed ? -1 : 0;
      if (highlightOp)
        brightness = shadowed ? 0 : 1;
      else if (shadowOp)
        brightness = -1;
      else if (spriteColour14)
        brightness = 0;
      if (tail) brightness = 0;
      return brightness < 0   ? vdp->colorShadow[index]
             : brightness > 0 ? vdp->colorHighlight[index]
                              : vdp->colorNormal[index];
    };
    // A whole frame for the sprite lists, then the frame that is checked,
    // and the first master clocks of line 224 for the last line's tail.
    for (int i = 0; i < 600 && vdp->lineNumber != 0; ++i) renderLine();
    for (int i = 0; i < 262; ++i) renderLine();
    ASSERT_EQ(vdp->lineNumber, 0);
    while (vdp->lineNumber != 224) renderLine();
    vdp->syncToLineMclk(200);
    int mismatches = 0;
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint32_t want = expected(x, y), got = pixel(y, 32 + x);
        if (got != want && ++mismatches <= 8)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", want " << want;
      }
    EXPECT_EQ(mismatches, 0);
  }
}

// The VDP's saved record (its three blocks) as bytes, through the field
// lists the state files use.
struct SavedRecordBytes {
  static constexpr bool kReading = false;
  bool ok = true;
  std::vector<uint8_t> bytes;

  template <class T>
  void operator()(const T& v) {
    if constexpr (std::is_array_v<T>) {
      for (const auto& e : v) (*this)(e);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      const auto* p = reinterpret_cast<const uint8_t*>(&v);
      bytes.insert(bytes.end(), p, p + sizeof v);
    } else if constexpr (requires { const_cast<T&>(v).visitState(*this); }) {
      const_cast<T&>(v).visitState(*this);
    } else if constexpr (requires { v.begin(); }) {
      for (const auto& e : v) (*this)(e);
    } else {
      visitState(*this, const_cast<T&>(v));
    }
  }
  template <class As, class T>
  void as(const T& v) {
    (*this)(static_cast<As>(v));
  }
  void zero(size_t n) { bytes.insert(bytes.end(), n, uint8_t{0}); }
  void refuseUnless(bool) {}
};

std::vector<uint8_t> savedRecord(VDP& v) {
  SavedRecordBytes f;
  v.visitFirstPart(f);
  v.visitSecondPart(f);
  v.visitExtra(f);
  return f.bytes;
}

// A saved record read back into a VDP through the same lists.
struct LoadedRecordBytes {
  static constexpr bool kReading = true;
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool ok = true;

  template <class T>
  void operator()(T& v) {
    if constexpr (std::is_array_v<T>) {
      for (auto& e : v) (*this)(e);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      std::memcpy(&v, bytes.data() + at, sizeof v);
      at += sizeof v;
    } else if constexpr (requires { v.visitState(*this); }) {
      v.visitState(*this);
    } else if constexpr (requires { v.begin(); }) {
      for (auto& e : v) (*this)(e);
    } else {
      visitState(*this, v);
    }
  }
  template <class As, class T>
  void as(T& v) {
    As a{};
    (*this)(a);
    v = static_cast<T>(a);
  }
  void zero(size_t n) { at += n; }
  void refuseUnless(bool c) { ok = ok && c; }
};

void loadRecord(VDP& v, const std::vector<uint8_t>& bytes) {
  LoadedRecordBytes f{bytes};
  v.visitFirstPart(f);
  v.visitSecondPart(f);
  v.visitExtra(f);
}

// The line's plane reads taken at once and the planes drawn a whole cell row
// at a time (the line and its output tail, with the planes' solo colours)
// against the slot walk and the span renderer (forceExactRender): the same
// output row, the same tail records and the same saved record before and
// after the tail leaves. Random patterns with transparent pixels, an empty
// pattern, every flip, palette and priority, fine scroll on both planes, a
// backdrop and a sprite across the tail; then the same line
// after a switch from H32 to H40 between the two widths' first plane reads
// (the H32 read took the partial column's plane A names, the H40 walk starts
// again from its first read) and a name-table change after it, which the
// names already read must not see; a window right of pixel 160 (runs cut
// by it); and a line after one read at once whose reads stop half-way (a
// write draws the line so far, then the display goes off): its tail is
// drawn from VRAM where no read took the cells. Also fine scrolls that cut
// the first and last cells or leave them whole, both widths, either
// interlace, shadow/highlight, and plane A's name table moved mid-line (the reads before the
// write from the old table); the records compared after the next line's
// start show what it cleared. And with the low or the high priority cells
// left out (the debugger's switches).
TEST_F(VdpRenderTest, WholeLinePassesMatchTheSlotWalk) {
  struct Case {
    const char* name;
    bool h40;
    bool switchWidth;
    uint8_t reg17;
    bool offMidLine;
    uint16_t hscroll[2];
    uint8_t reg12Extra = 0;
    bool movePlaneA = false;
    int hiddenPriority = -1;  // the debugger's switch off for low (0) or high (1) priority cells
  } cases[] = {{"H40", true, false, 0, false, {0x13, 37}},
               {"H40, fine scrolls 0 and 8", true, false, 0, false, {0x20, 8}},
               {"H40, fine scrolls 15 and 9", true, false, 0, false, {0x0F, 0x39}},
               {"H32", false, false, 0, false, {0x13, 37}},
               {"H32, fine scrolls 9 and 0", false, false, 0, false, {0x29, 0x30}},
               {"interlace", true, false, 0, false, {0x13, 37}, 0x02},
               {"double-resolution interlace", true, false, 0, false, {0x13, 37}, 0x06},
               {"shadow/highlight", true, false, 0, false, {0x13, 37}, 0x08},
               {"H32 to H40 after the first read", false, true, 0, false, {0x13, 37}},
               {"window", true, false, 0x8A, false, {0x13, 37}},
               {"display off half-way", true, false, 0, true, {0x13, 37}},
               {"plane A's table moved mid-line", true, false, 0, false, {0x13, 37}, 0, true},
               {"low-priority cells hidden", true, false, 0, false, {0x13, 37}, 0, false, 0},
               {"high-priority cells hidden, H32", false, false, 0, false, {0x0F, 0x39}, 0, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> records[2][2];
    std::vector<uint32_t> rows[2], tails[2];
    for (const bool exact : {false, true}) {
      vdp = std::make_unique<VDP>();
      vdp->forceExactRender = exact;
      vdp->setRichMetadataCapture(false);
      setUpScreen(c.h40, c.reg12Extra);
      setReg(17, c.reg17);
      setReg(18, 0);
      setReg(7, 0x25);  // a backdrop the tail's records carry
      if (c.hiddenPriority >= 0) {
        VDPDebugRenderConfig config = vdp->capture.renderConfig;
        (c.hiddenPriority ? config.highPriority : config.lowPriority) = 0;
        vdp->setDebugRenderConfig(config);
      }
      uint32_t seed = 0x1234;
      auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
      };
      // Patterns 1-15: a third of the pixels transparent; pattern 0 empty.
      for (int a = 32; a < 16 * 32; ++a) {
        const uint32_t hi = next(3) == 0 ? 0 : next(16), lo = next(3) == 0 ? 0 : next(16);
        vdp->vram[a] = static_cast<uint8_t>(hi << 4 | lo);
      }
      // Every third cell shows the empty pattern (the tail holds one of each
      // plane); every row is filled, as interlace reads other rows.
      const int row = (vdp->lineNumber + 1) / 8;
      for (const uint32_t base : {kPlaneA, kPlaneB, kWindow, kPlaneA - 0x2000})
        for (int r = 0; r < 32; ++r)
          for (int col = 0; col < 64; ++col)
            putName(base, col, r,
                    static_cast<uint16_t>(next(2) << 15 | next(4) << 13 | next(4) << 11 |
                                          (col % 3 == 0 ? 0 : next(16))));
      for (int p = 0; p < 2; ++p) {
        vdp->vram[kHScroll + 2 * p] = static_cast<uint8_t>(c.hscroll[p] >> 8);
        vdp->vram[kHScroll + 2 * p + 1] = static_cast<uint8_t>(c.hscroll[p]);
      }
      // A sprite four cells wide across the tail.
      putSprite(0, 128 + vdp->lineNumber + 1, 0x0C, 0, 0x2005, 128 + 296);
      const int line = renderLine();
      if (c.switchWidth) {
        vdp->syncToLineMclk(650);  // past H32's first plane read (630), before H40's (676)
        setReg(12, 0x81);
        for (int col = 0; col < 64; ++col)
          putName(kPlaneA, col, row, static_cast<uint16_t>(0x0800 | (col & 15)));
      }
      if (c.movePlaneA) {
        vdp->syncToLineMclk(1400);
        setReg(2, (kPlaneA - 0x2000) >> 10);
      }
      if (c.offMidLine) {
        vdp->syncToLineMclk(1400);
        setAddress(1, 0x8000);
        vdp->writeDataWithOrigin(0x1234, VDPDebugMemoryWriteOrigin::M68KData);
        vdp->syncToLineMclk(2200);
        setReg(1, 0x04);
      }
      vdp->syncToLineMclk(3360);  // every read of the line due at once
      vdp->endScanline();
      records[exact][0] = savedRecord(*vdp);  // the line's reads and its tail still to leave
      for (const auto& bank : vdp->outputTail.tailRecords)
        for (const VDPTailRecord& r : bank[0])
          tails[exact].insert(tails[exact].end(), {r.front, r.underlay, r.frontCode, r.underlayCode,
                                                   r.priorityTile, r.soloA, r.soloB, r.soloSprite, r.metadata,
                                                   r.underlayMetadata, r.transparent, r.exact, r.key});
      vdp->beginScanlineCommon();
      vdp->syncToLineMclk(200);  // the line's last pixels leave early in the next
      records[exact][1] = savedRecord(*vdp);
      for (int x = 0; x < 320; ++x) rows[exact].push_back(pixel(line + 1, x));
    }
    for (int x = 0; x < 320; ++x) ASSERT_EQ(rows[0][x], rows[1][x]) << "x " << x;
    EXPECT_EQ(tails[0], tails[1]) << "the tail's records";
    for (int at = 0; at < 2; ++at) {
      ASSERT_EQ(records[0][at].size(), records[1][at].size());
      const auto d = std::mismatch(records[0][at].begin(), records[0][at].end(), records[1][at].begin());
      EXPECT_TRUE(d.first == records[0][at].end())
          << (at ? "after the tail left" : "at the line's end") << ": saved records differ at byte "
          << (d.first - records[0][at].begin());
    }
  }
}

// A line start clears the sprite line's pixels only where something drew
// them since the last clear: a loaded state's pixels count as drawn,
// however clean the loading VDP's own were.
TEST_F(VdpRenderTest, LoadedSpriteLineIsClearedAtTheNextLine) {
  setUpScreen(true);
  putSprite(0, 128 + vdp->lineNumber + 1, 0x0C, 0, 0x2005, 128 + 40);
  renderLine();
  vdp->syncToLineMclk(3360);
  vdp->endScanline();
  const auto& taken = VDPTestAccess::spriteLine(*vdp).spriteLineTaken[0];
  ASSERT_NE(std::count(std::begin(taken), std::end(taken), 1), 0) << "the sprite is on the line";
  auto loaded = std::make_unique<VDP>();
  loadRecord(*loaded, savedRecord(*vdp));
  ASSERT_EQ(savedRecord(*loaded), savedRecord(*vdp));
  vdp->beginScanlineCommon();
  loaded->beginScanlineCommon();
  EXPECT_EQ(savedRecord(*loaded), savedRecord(*vdp));
}

}  // namespace
