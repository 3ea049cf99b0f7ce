/*
 * Tests the chip's state after construction and reset, and the pointers it hands out for one row
 * of output. Row numbers below 514 lead into the chip's own 320-pixel planes, and higher ones into
 * the separate full-output frame, which exists only while that output is enabled. The tests write
 * state directly into public members, call reset or the row lookup, and compare addresses as well
 * as contents. The last test needs the frame switched on halfway, as it first checks the answer
 * without one.
 */
#include <algorithm>

#include "video/tests/vdp_fixture.h"

namespace {

using VdpStateTest = VdpTest;

TEST_F(VdpStateTest, ConstructionFillsPlanesAndRegisters) {
  EXPECT_TRUE(std::all_of(vdp->colorPlane.begin(), vdp->colorPlane.end(), [](uint32_t c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(vdp->underlayPlane.begin(), vdp->underlayPlane.end(),
                          [](uint32_t c) { return c == 0xFF000000u; }));
  for (const auto* plane : {&vdp->metadataPlane, &vdp->underlayMetadataPlane, &vdp->transparentPlane})
    EXPECT_TRUE(std::all_of(plane->begin(), plane->end(), [](uint32_t w) { return w == 0xFF0008u; }));
  EXPECT_TRUE(std::all_of(vdp->layerPlane.begin(), vdp->layerPlane.end(), [](uint8_t b) { return b == 0; }));
  // Every register resets to 0 except register 15, which starts at 2.
  for (int r = 0; r < 24; ++r) EXPECT_EQ(vdp->registers.regs[r], r == 15 ? 2 : 0) << "register " << r;
  EXPECT_EQ(vdp->registers.activeWidth, 256);  // register 12 = 0 decodes as H32
  EXPECT_EQ(vdp->registers.activeLines, 224);
  EXPECT_EQ(vdp->registers.planeWidth, 32);
  EXPECT_EQ(vdp->registers.planeHeight, 32);
  EXPECT_TRUE(vdp->blanked);
  EXPECT_EQ(vdp->lineCycleCount, 488);
  EXPECT_EQ(vdp->capture.patternSnapshots.capacity, 65535u);
  // The key plane is not allocated until a row lookup first asks for pattern keys.
  EXPECT_EQ(vdp->capture.patternKeyPlane, nullptr);
}

TEST(VdpOutputWordsTest, BackdropWordAndLayerByte) {
  // Over the base word 0xFF0008, the 5 of 0x25 lands in bits 12 to 15 and the 2 in bits 8 to 11.
  EXPECT_EQ(backdropMetadataWord(0x25), 0xFF5208u);
  EXPECT_EQ(backdropMetadataWord(0), 0xFF0008u);
  EXPECT_EQ(outputLayerByte(0, 3), 0);
  // Output value 4 is skipped, so codes 4 to 6 give 5 to 7. Entry 0 is only a filler for the loop,
  // which starts at 1.
  const uint8_t expected[7] = {0, 1, 2, 3, 5, 6, 7};
  for (int code = 1; code <= 6; ++code) {
    EXPECT_EQ(outputLayerByte(code, 0), expected[code]);
    EXPECT_EQ(outputLayerByte(code, 2), expected[code] + 16);
  }
}

TEST_F(VdpStateTest, ResetKeepsStandardAndRebuildsFullOutput) {
  vdp->setVideoStandard(VideoStandard::PAL);
  vdp->setFullOutputEnabled(true);
  // These marks must be gone after the reset, which proves that the frame was built anew.
  vdp->capture.fullOutput->color[5000] = 0x12345678;
  vdp->capture.fullOutput->lines[0].line = 7;
  vdp->vram[10] = 1;
  vdp->reset();
  EXPECT_EQ(vdp->registers.videoStandard, VideoStandard::PAL);
  EXPECT_EQ(vdp->capture.fullOutputTopOffset, 38);
  ASSERT_NE(vdp->capture.fullOutput, nullptr);
  EXPECT_EQ(vdp->capture.fullOutput->color[5000], 0xFF000000u);
  EXPECT_EQ(vdp->capture.fullOutput->layer[5000], 64);
  // The rebuilt frame starts its record of the current line at once.
  EXPECT_EQ(vdp->capture.fullOutput->lines[0].line, vdp->lineNumber);
  EXPECT_EQ(vdp->capture.fullOutput->lines[1].line, -1);
  EXPECT_EQ(vdp->vram[10], 0);
  EXPECT_EQ(vdp->registers.regs[15], 2);
}

TEST_F(VdpStateTest, ActiveRowHandlesOnlyCarryRequestedPlanes) {
  // The line number is not used for rows below 514, so even -5 is accepted.
  VDPOutputRow row = vdp->resolveOutputRow(-5, 513, false, false, false);
  EXPECT_EQ(row.color, vdp->colorPlane.data() + 513 * 320);
  EXPECT_EQ(row.layer, nullptr);
  EXPECT_EQ(row.exactProvenance, nullptr);
  EXPECT_EQ(row.patternKeys, nullptr);
  EXPECT_EQ(row.provenance, nullptr);

  row = vdp->resolveOutputRow(0, 2, true, true, true);
  EXPECT_EQ(row.metadata, vdp->metadataPlane.data() + 640);
  EXPECT_EQ(row.transparentMetadata, vdp->transparentPlane.data() + 640);
  EXPECT_EQ(row.pixelBrightness, vdp->brightnessPlane.data() + 640);
  ASSERT_NE(vdp->capture.patternKeyPlane, nullptr);
  EXPECT_EQ(row.patternKeys, vdp->capture.patternKeyPlane.get() + 640);
  // A plane allocated on demand starts zeroed, up to the last pixel of the row.
  EXPECT_EQ(row.patternKeys[319], 0u);
}

TEST_F(VdpStateTest, FullOutputRowsNeedTheFrame) {
  // Row 514 is the first one past the chip's own planes, so without a frame every pointer stays
  // null.
  VDPOutputRow row = vdp->resolveOutputRow(0, 514, true, true, true);
  EXPECT_EQ(row.color, nullptr);
  EXPECT_EQ(row.patternKeys, nullptr);

  vdp->setFullOutputEnabled(true);
  const VDPFullOutput& f = *vdp->capture.fullOutput;
  row = vdp->resolveOutputRow(0, 514, true, false, false);
  // NTSC: display line 0 sits below 11 top-border rows; x = 0 is column 13.
  EXPECT_EQ(row.color, f.color.data() + 11 * 347 + 13);
  EXPECT_NE(row.metadata, nullptr);
  EXPECT_EQ(row.exactProvenance, nullptr);
  EXPECT_EQ(row.provenance, nullptr);
  EXPECT_EQ(vdp->resolveOutputRow(-1, 514, true, true, true).color, nullptr);
  // 243 rows: line 232 + 11 is the last row that exists.
  EXPECT_NE(vdp->resolveOutputRow(231, 600, false, false, false).color, nullptr);
  EXPECT_EQ(vdp->resolveOutputRow(232, 600, false, false, false).color, nullptr);
  // Lines with V counter 474 and up go to the bottom band from row 588:
  // NTSC line 250 has V counter 485 + 15 = 500.
  EXPECT_EQ(VDPTestAccess::verticalCounterForLine(*vdp, 250), 500);
  // Row 614 is 588 + (500 - 474), with one row per line as the picture is not interlaced.
  EXPECT_EQ(vdp->resolveOutputRow(250, 600, false, false, false).color, f.color.data() + 614 * 347 + 13);
}

}  // namespace
