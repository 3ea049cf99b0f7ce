// A self-made program drawn by the whole console: patterns from the data
// port, a DMA fill and a DMA copy, a sprite chain and a backdrop change made
// by an H-int, every pixel computed by hand from the program's comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "machine/genesis.h"
#include "video/vdp.h"

namespace {

uint32_t colour(uint16_t cram) {
  return VDP::cramToRGB(cram);
}

TEST(VdpConsolePictures, RenderChecksProgramDrawsItsPicture) {
  auto g = std::make_unique<Genesis>();
  ASSERT_TRUE(g->loadROM(ZUDARODI_VIDEO_ROM_DIR "/video_rom_render_checks.bin"));
  for (int f = 0; f < 3; ++f) g->runFrame();
  const VDP& v = *g->vdp;
  const uint32_t black = colour(0x000), red = colour(0x00E), green = colour(0x0E0), blue = colour(0xE00),
                 yellow = colour(0x0EE);
  auto at = [&](int x, int y) { return v.colorPlane[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)]; };
  int mismatches = 0;
  auto expectPixel = [&](int x, int y, uint32_t want) {
    if (at(x, y) != want && ++mismatches <= 5)
      ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << at(x, y) << ", want " << want;
  };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 320; ++x)
      expectPixel(x, y, x < 80 ? red : x < 160 ? green : x < 240 ? yellow : black);
  // Backdrop before and after the H-int of line 99 (line 99 itself and
  // line 100 hold the write's landing point and are left out).
  for (int y = 32; y < 99; ++y)
    for (int x = 0; x < 320; x += 7) expectPixel(x, y, black);
  for (int y = 101; y < 224; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint32_t want = blue;
      if (y >= 160 && y < 168 && x >= 160 && x < 168) want = green;  // sprite 0 in front
      if (y >= 160 && y < 168 && x >= 168 && x < 172) want = red;    // sprite 1's right half
      expectPixel(x, y, want);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(VdpConsolePictures, ScrollWindowShadowProgramDrawsItsPicture) {
  auto g = std::make_unique<Genesis>();
  ASSERT_TRUE(g->loadROM(ZUDARODI_VIDEO_ROM_DIR "/video_rom_scroll_window_sh.bin"));
  for (int f = 0; f < 3; ++f) g->runFrame();
  const VDP& v = *g->vdp;
  const uint16_t cram[4] = {0x000, 0x00E, 0x0E0, 0xE00};
  auto shade = [&](int index, int brightness) {
    // Shadow halves each component; highlight adds half of full scale to that.
    const uint32_t c = VDP::cramToRGB(cram[index]);
    if (brightness == 0) return c;
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) {
      const uint32_t x = (c >> s) & 0xFF;
      out |= (brightness < 0 ? x >> 1 : (x >> 1) + 128) << s;
    }
    return out;
  };
  int mismatches = 0;
  for (int y = 0; y < 224; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint32_t want;
      if (x >= 256) {
        want = VDP::cramToRGB(cram[3]);  // high-priority window: the shadow operator does nothing
      } else {
        const int f = y & 7;
        const int column = x >= f ? (x - f) / 16 : -1;
        const int vscroll = column == 2 ? 4 : 0;
        const int row = (y + vscroll) & 7;
        const int p = (x - f) & 7;
        const int colour = (row < 4) == (p < 4) ? 1 : 2;
        const bool highlight = y >= 160 && y < 168 && x >= 100 && x < 108;
        want = shade(colour, highlight ? 0 : -1);  // low plane B is shadowed
      }
      const uint32_t got = v.colorPlane[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)];
      if (got != want && ++mismatches <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// A 68000-to-VRAM transfer is limited by the FIFO to one word per two
// external slots: 9 words on an active H40 line (18 slots), 8 in H32.
TEST(VdpConsolePictures, ActiveLineDmaBandwidth) {
  for (const bool h40 : {true, false}) {
    SCOPED_TRACE(h40 ? "H40" : "H32");
    auto g = std::make_unique<Genesis>();
    ASSERT_TRUE(g->loadROM(ZUDARODI_VIDEO_ROM_DIR "/video_rom_render_checks.bin"));
    g->runFrame();
    VDP& v = *g->vdp;
    ASSERT_NE(v.dmaSource, nullptr);
    v.writeControl(h40 ? 0x8C81 : 0x8C00);
    v.writeControl(0x8F02);
    v.writeControl(0x93C8);  // 200 words from 0x000200
    v.writeControl(0x9400);
    v.writeControl(0x9500);
    v.writeControl(0x9601);
    v.writeControl(0x9700);
    v.beginScanlineCommon();  // display line 0
    v.writeControl(0x4000);
    v.writeControl(0x0082);  // VRAM 0x8000 with CD5
    ASSERT_TRUE(v.dma.dmaActive);
    auto written = [&] { return static_cast<int>(200 - v.dma.dmaRemaining) - v.fifoCount; };
    v.endScanline();
    v.beginScanlineCommon();
    const int before = written();
    v.endScanline();
    EXPECT_EQ(written() - before, h40 ? 9 : 8);
    // The words arrive in order from the ROM.
    EXPECT_EQ(v.vram[0x8000] << 8 | v.vram[0x8001],
              g->cartridge.romImage[0x200] << 8 | g->cartridge.romImage[0x201]);
  }
}

}  // namespace
