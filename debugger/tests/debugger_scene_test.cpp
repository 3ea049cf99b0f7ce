// The Visual / Core workspace's path end to end on the real shell with a
// self-made picture (roms/scene.s): a pixel of its sprite selected as the
// preview's click leaves it, the inspector's records after the next
// capture, "Break Here" stopping the next frame on that line, and the
// program's KDebug message.
#include <gtest/gtest.h>

#include "debugger/tests/debugger_test_support.h"

namespace {

using debugger_test::DebuggerShell;
using debugger_test::testRom;

TEST(DebuggerScene, SpritePixelInspectedBrokenOnAndMessageShown) {
  DebuggerShell d(testRom("scene"));
  AppUI& ui = *d.app.ui;
  DebuggerPanel& panel = d.app.debugger->panel;
  DebuggerSnapshots& snaps = d.app.debugger->snapshots;
  for (int i = 0; i < 3; ++i) {
    runEmulatedFrame(d.app.frameScene());
    captureDebuggerPreview(ui, d.console, d.app.debuggerTargets.pausedPreviewTaken);
  }
  d.debugger.syncSnapshots();
  ASSERT_EQ(ui.frameSnapshot.frameSnapshotHeight, 224);
  // The preview shows the sprite's green at (153, 105) and plane A's red.
  EXPECT_EQ(ui.frameSnapshot.frameSnapshotPixels[105 * 320 + 153] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(ui.frameSnapshot.frameSnapshotPixels[26 * 320 + 20] & 0xFFFFFF, 0xFF0000u);

  // What a click on frame pixel (161, 113) selects (no border: the same
  // display pixel); the capture before the next interface frame fills the
  // inspector's records.
  panel.pane<PreviewPane>().view.selectedPixelValid = true;
  panel.pane<PreviewPane>().view.selectedDisplayX = panel.pane<PreviewPane>().view.selectedFrameX = 161;
  panel.pane<PreviewPane>().view.selectedDisplayY = panel.pane<PreviewPane>().view.selectedFrameY = 113;
  d.debugger.syncSnapshots();
  const VDPDebugPixelProvenance& p = snaps.selectedPixelProvenance;
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.source, 4);  // Sprite
  EXPECT_TRUE(p.sprite.spriteValid);
  EXPECT_EQ(p.sprite.satIndex, 0);
  EXPECT_EQ(p.sprite.satAddress, 0xF800);
  EXPECT_EQ(p.paletteLine, 2);
  EXPECT_EQ(p.colorIndex, 6);  // the right-hand column's patterns 4 and 5: (9, 9) lies in pattern 5
  EXPECT_EQ(p.sprite.patternIndex, 5);
  EXPECT_EQ(p.sprite.patternRowAddress, 5 * 32 + 1 * 4);  // row 1 of pattern 5
  EXPECT_EQ(p.sprite.localX, 9);
  EXPECT_EQ(p.sprite.localY, 9);
  ASSERT_TRUE(snaps.selectedPixelWriters.valid);
  EXPECT_TRUE(snaps.selectedPixelWriters.spriteTable.found);
  EXPECT_EQ(snaps.selectedPixelWriters.spriteTable.event.origin, VDPDebugMemoryWriteOrigin::M68KData);

  // "Break Here": the raster breakpoint stops the next frame on line 113.
  EXPECT_EQ(d.send(d.action(AppUI::AddRasterBreakpoint, 161, 113)), "Raster breakpoint added");
  EXPECT_LE(d.runUntilPaused(3), 2);
  ASSERT_TRUE(d.console.paused);
  EXPECT_EQ(d.stop().reason, DebuggerStopReason::RasterBreakpoint);
  // The beam as the probe saw it when it stopped: just past the pixel.
  const RasterBreakpointTarget& at = d.debugger.service.rasterCrossing.previous;
  EXPECT_EQ(at.scanline, 113);
  EXPECT_GE(at.lineMclk, 2268);  // H40 pixel 161: 876 + 16 x ((161 + 13) / 2)
  EXPECT_LT(at.lineMclk, 2268 + 100);
  d.debugger.syncSnapshots();

  // The program's KDebug message.
  ASSERT_EQ(snaps.vdpStatusSnapshot.messages.size(), 1u);
  EXPECT_EQ(snaps.vdpStatusSnapshot.messages[0].text, "HELLO");
}

}  // namespace
