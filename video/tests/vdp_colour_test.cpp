/*
 * Checks the colour cache and the VDP's debugger-facing side: memory pokes, the raster position of
 * a pixel, the write log, pixel provenance and the render switches. A CRAM poke is masked, stored
 * and at once converted into the normal, shadow and highlight tables under the same index, which
 * the colour tests read back. Pokes also reach the pattern metadata, the sprite cache and, while
 * logging is on, the write ring. The tests act on the fixture's `vdp` and look at its fields
 * directly or through VDPTestAccess.
 */
#include "video/tests/vdp_fixture.h"

namespace {

using VdpColourTest = VdpTest;

TEST_F(VdpColourTest, CacheEntriesFollowCram) {
  struct Case {
    uint16_t cram;
    uint32_t normal, shadow, highlight;
  };
  // Each channel has 3 bits, with blue highest in CRAM but lowest in the cached value. 0x0A60 has
  // blue 5 and green 3, so 182 and 109: 0xFF006DB6. Shadow halves each channel (91, 54) and
  // highlight adds 128 to that half (219, 182).
  const Case cases[] = {
      {0x0EEE, 0xFFFFFFFF, 0xFF7F7F7F, 0xFFFFFFFF},
      {0x0002, 0xFF240000, 0xFF120000, 0xFF928080},
      {0x0000, 0xFF000000, 0xFF000000, 0xFF808080},
      {0x0FFF, 0xFFFFFFFF, 0xFF7F7F7F, 0xFFFFFFFF},  // bits outside 0xEEE do not count
      {0x0A60, 0xFF006DB6, 0xFF00365B, 0xFF80B6DB},
  };
  for (const Case& c : cases) {
    vdp->writeDebugCRAMEntry(9, c.cram);
    EXPECT_EQ(vdp->colorNormal[9], c.normal) << std::hex << c.cram;
    EXPECT_EQ(vdp->colorShadow[9], c.shadow) << std::hex << c.cram;
    EXPECT_EQ(vdp->colorHighlight[9], c.highlight) << std::hex << c.cram;
  }
  const uint32_t levels[8] = {0, 36, 73, 109, 146, 182, 219, 255};
  // Shifting by 9 puts the level in the blue field, the low byte of the result, so it can be
  // compared without a shift.
  for (uint16_t c = 0; c < 8; ++c)
    EXPECT_EQ(VDP::cramToRGB(static_cast<uint16_t>(c << 9)), 0xFF000000u | levels[c]);
}

TEST_F(VdpColourTest, PokesMaskAndRefresh) {
  vdp->writeDebugCRAMEntry(1, 0x0E00);
  // Only the low byte is replaced: 0x0E00 becomes 0x0EFF, which the CRAM mask cuts to 0x0EEE.
  vdp->writeDebugMemoryByte(MemoryDebugRegion::CRAM, 3, 0xFF);  // odd byte of entry 1
  EXPECT_EQ(vdp->cram[1], 0x0EEE);
  EXPECT_EQ(vdp->colorNormal[1], 0xFFFFFFFFu);
  // VSRAM entries keep 11 bits, so 0xFF in the high byte leaves 0x07.
  vdp->writeDebugMemoryByte(MemoryDebugRegion::VSRAM, 78, 0xFF);  // entry 39, high byte
  EXPECT_EQ(vdp->vsram[39], 0x0700);
  vdp->writeDebugMemoryByte(MemoryDebugRegion::Z80Ram, 0, 0xFF);  // ignored
  // The address wraps at 64 KiB, so 0x10005 lands on byte 5.
  vdp->writeDebugMemoryByte(MemoryDebugRegion::VRAM, 0x10005, 0xAB);
  EXPECT_EQ(vdp->vram[5], 0xAB);
}

TEST_F(VdpColourTest, VramPokeKeepsCacheWhenByteUnchanged) {
  vdp->vram[0x20] = 0x12;
  // Fills the metadata for the 32 bytes at 0x20, which are pattern 1, so that the pokes below have
  // an entry to keep or drop.
  VDPTestAccess::patternRenderMetadata(*vdp, 0x20, 32, false, nullptr, 0);
  ASSERT_TRUE(VDPTestAccess::patternMetaValid(*vdp, 0, 1));
  // Sprite table at 0 (register 5 = 0): the byte lies inside it.
  vdp->writeDebugMemoryByte(MemoryDebugRegion::VRAM, 0x20, 0x12);
  EXPECT_TRUE(VDPTestAccess::patternMetaValid(*vdp, 0, 1));
  // The refresh is requested even though the byte did not change.
  EXPECT_TRUE(vdp->sprites.spriteCacheRefreshPending);
  // 0x21 lies in the same pattern, so a changed byte there drops its metadata.
  vdp->writeDebugMemoryByte(MemoryDebugRegion::VRAM, 0x21, 0x34);
  EXPECT_FALSE(VDPTestAccess::patternMetaValid(*vdp, 0, 1));
}

TEST_F(VdpColourTest, RasterMappingOfActivePixels) {
  setReg(1, 0x04);
  setReg(12, 0x81);
  VDP::DebugRasterTarget t;
  ASSERT_TRUE(vdp->debugMapActivePixelToRasterTarget(0, 10, t));
  EXPECT_EQ(t.line, 10);
  EXPECT_EQ(t.lineMclk, 972);
  EXPECT_EQ(t.hCounter, cycle2hc40[972]);
  EXPECT_EQ(t.vCounter, 10);
  ASSERT_TRUE(vdp->debugMapActivePixelToRasterTarget(319, 10, t));
  EXPECT_EQ(t.line, 11);
  EXPECT_EQ(t.lineMclk, 112);
  EXPECT_FALSE(vdp->debugMapActivePixelToRasterTarget(320, 10, t));
  EXPECT_FALSE(vdp->debugMapActivePixelToRasterTarget(0, 224, t));
  EXPECT_FALSE(vdp->debugMapActivePixelToRasterTarget(-1, 0, t));
  setReg(12, 0x00);  // H32: 880 + 20 x 6
  ASSERT_TRUE(vdp->debugMapActivePixelToRasterTarget(0, 10, t));
  EXPECT_EQ(t.lineMclk, 1000);
}

TEST_F(VdpColourTest, LoggingOffEmptiesTheWriteRing) {
  vdp->writeDebugCRAMEntry(0, 0x0222);
  EXPECT_EQ(vdp->capture.memoryWriteLog.total, 0u);  // logging is off by default
  vdp->setDebugEventLoggingEnabled(true);
  vdp->writeDebugMemoryByte(MemoryDebugRegion::VRAM, 0x10, 1);
  vdp->writeDebugCRAMEntry(2, 0x0222);
  // The write made before logging was turned on is not counted.
  ASSERT_EQ(vdp->capture.memoryWriteLog.total, 2u);
  EXPECT_EQ(vdp->capture.memoryWriteLog.entries[0].origin, VDPDebugMemoryWriteOrigin::DebuggerPoke);
  // CRAM writes are logged by byte address, so entry 2 is at 4.
  EXPECT_EQ(vdp->capture.memoryWriteLog.entries[1].address, 4u);
  EXPECT_EQ(vdp->capture.memoryWriteLog.entries[1].byteCount, 2u);
  vdp->setDebugEventLoggingEnabled(false);
  vdp->setDebugEventLoggingEnabled(true);
  EXPECT_EQ(vdp->capture.memoryWriteLog.total, 0u);
  EXPECT_EQ(vdp->capture.memoryWriteLog.head, 0u);
}

TEST_F(VdpColourTest, ProvenanceLookupsStayInsideThePicture) {
  setReg(1, 0x04);
  setReg(12, 0x81);
  EXPECT_EQ(vdp->debugPixelProvenanceAt(0, 0).sprite.satIndex, -1);  // capture off
  vdp->setDebugPixelProvenanceEnabled(true);
  ASSERT_NE(vdp->capture.provenanceRecords, nullptr);
  // Records are stored by row, 320 to a row, while the lookups take the column first.
  vdp->capture.provenanceRecords[5 * 320 + 7].valid = 1;
  vdp->capture.provenanceRecords[5 * 320 + 7].sprite.satIndex = 3;
  EXPECT_EQ(vdp->debugPixelProvenanceAt(7, 5).sprite.satIndex, 3);
  EXPECT_EQ(vdp->debugPixelProvenanceAtFramebufferPixel(7, 5).valid, 1);
  EXPECT_EQ(vdp->debugPixelProvenanceAtFramebufferPixel(7, 224).sprite.satIndex, -1);
  // Without a bounds check, column 320 of row 5 would index row 6, column 0.
  EXPECT_EQ(vdp->debugPixelProvenanceAtFramebufferPixel(320, 5).sprite.satIndex, -1);
  vdp->setDebugPixelProvenanceEnabled(false);
  EXPECT_EQ(vdp->capture.provenanceRecords, nullptr);
}

TEST_F(VdpColourTest, RenderConfigComparesAllSwitches) {
  VDPDebugRenderConfig c;
  // A default-built config must equal the VDP's initial one, so the single switch changed next is
  // what makes them differ.
  EXPECT_EQ(c, vdp->capture.renderConfig);
  c.highPriority = 0;
  EXPECT_FALSE(c == vdp->capture.renderConfig);
  vdp->setDebugRenderConfig(c);
  EXPECT_EQ(vdp->capture.renderConfig.highPriority, 0);
}

}  // namespace
