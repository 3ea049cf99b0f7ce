// The shell's copy of the picture for the debugger's preview (main-loop
// step 13): the output rows of a PAL frame, once while paused, never while
// the debugger is hidden.
#include <gtest/gtest.h>

#include <cstring>

#include "debugger/tests/debugger_test_support.h"

namespace {

using debugger_test::DebuggerShell;

TEST(DebuggerPreviewCopy, PalRowsOncePerPauseAndNothingWhileHidden) {
  DebuggerShell d;
  AppUI& ui = *d.app.ui;
  d.console.setVideoStandard(VideoStandard::PAL);
  for (int i = 0; i < 3; ++i) {
    runEmulatedFrame(d.app.frameScene());
    captureDebuggerPreview(ui, d.console, d.app.debuggerTargets.pausedPreviewTaken);
  }
  ASSERT_EQ(d.console.vdp->registers.activeLines, 224);
  const Genesis::FramePicture picture = d.console.framePicture();
  EXPECT_EQ(ui.frameSnapshot.frameSnapshotWidth, 320);
  EXPECT_EQ(ui.frameSnapshot.frameSnapshotHeight, 240);
  ASSERT_EQ(ui.frameSnapshot.frameSnapshotPixels.size(), size_t(320) * 240);
  EXPECT_EQ(std::memcmp(ui.frameSnapshot.frameSnapshotPixels.data(), picture.pixels, size_t(320) * 240 * 4),
            0);
  EXPECT_NE(ui.frameSnapshot.frameSnapshotTexture, nullptr);

  // Paused: taken once, then again only after the refresh hook.
  d.console.paused = true;
  const uint64_t running = ui.frameSnapshot.frameSnapshotGeneration;
  captureDebuggerPreview(ui, d.console, d.app.debuggerTargets.pausedPreviewTaken);
  EXPECT_EQ(ui.frameSnapshot.frameSnapshotGeneration, running + 1);
  captureDebuggerPreview(ui, d.console, d.app.debuggerTargets.pausedPreviewTaken);
  EXPECT_EQ(ui.frameSnapshot.frameSnapshotGeneration, running + 1);
  d.debugger.hooks.refreshPreviewCapture();
  captureDebuggerPreview(ui, d.console, d.app.debuggerTargets.pausedPreviewTaken);
  EXPECT_EQ(ui.frameSnapshot.frameSnapshotGeneration, running + 2);

  // Hidden: nothing is copied, running or not.
  d.show(false);
  d.console.paused = false;
  const uint64_t hidden = ui.frameSnapshot.frameSnapshotGeneration;
  runEmulatedFrame(d.app.frameScene());
  captureDebuggerPreview(ui, d.console, d.app.debuggerTargets.pausedPreviewTaken);
  EXPECT_EQ(ui.frameSnapshot.frameSnapshotGeneration, hidden);
}

}  // namespace
