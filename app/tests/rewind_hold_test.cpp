// The Timeline hold through the real shell with a real rewind history: the
// tap, the scrub back and forward in real time and by fine checkpoints, the
// release and its hand-over of held directions, the failures.
#include <gtest/gtest.h>

#include "app/tests/input_test_support.h"
#include "ui/ui_text.h"

namespace {

using namespace input_test;

constexpr const char* kRealtime = "[emulation]\nrealtime_rewind = true\ntimeline_speed = 2\n";
constexpr const char* kSparse = "[emulation]\nrealtime_rewind = false\ntimeline_speed = 4\n";

// Runs passes until the hold has lasted `seconds` of the shell's clock.
void holdFor(InputShell& shell, double seconds) {
  const uint64_t until = shell.app.rewind.timeline().holdStart + uint64_t(seconds * 1e6);
  while (shell.clock.now < until) shell.pass();
}

TEST(TimelineHold, StatesAndHintOpacity) {
  EXPECT_EQ(timelineStateFor(false, true, 2.0, true, false), 0);
  EXPECT_EQ(timelineStateFor(true, false, 0.0, false, false), 1);
  EXPECT_EQ(timelineStateFor(true, true, 0.2, true, false), 1);
  EXPECT_EQ(timelineStateFor(true, true, 0.25, false, false), 2);
  EXPECT_EQ(timelineStateFor(true, true, 0.3, true, false), 3);
  EXPECT_EQ(timelineStateFor(true, true, 0.3, false, true), 4);
  EXPECT_EQ(timelineStateFor(true, true, 0.3, true, true), 2);
  EXPECT_FLOAT_EQ(timelineHintOpacity(1.0, false), 1.0f);
  EXPECT_FLOAT_EQ(timelineHintOpacity(1.25, false), 0.5f);
  EXPECT_FLOAT_EQ(timelineHintOpacity(1.5, false), 0.0f);
  EXPECT_FLOAT_EQ(timelineHintOpacity(0.5, true), 0.0f);
}

TEST(TimelineHold, ATapOpensTheTimelinePageAndRestoresNothing) {
  InputShell shell({}, kRealtime);
  DesktopApp& app = shell.app;
  shell.pass(30);
  ASSERT_FALSE(app.rewind.manager()->fine.empty()) << "no rewind history";
  const int frame = app.console->frameCount;
  shell.key(SDLK_TAB, true);
  shell.pass();
  EXPECT_TRUE(app.rewind.timeline().held);
  EXPECT_EQ(app.rewind.timeline().state, 1);
  EXPECT_EQ(app.console->frameCount, frame + 1) << "the tap window runs the game";
  shell.key(SDLK_TAB, false);
  shell.pass();
  EXPECT_TRUE(app.rewind.timelinePageOpen());
  EXPECT_FALSE(app.rewind.timeline().held);
  EXPECT_GE(app.console->frameCount, frame + 1) << "a tap restored a checkpoint";
  EXPECT_TRUE(app.console->paused) << "the page holds the game";
}

// The key's own press and release times tell a tap from a hold: passes
// slowed between them (a loaded machine) leave a tap a tap, and a long hold
// whose press and release arrive in one burst is no tap.
TEST(TimelineHold, TheKeysOwnTimesTellATapFromAHold) {
  struct Case {
    const char* what;
    uint64_t heldNs;
    int slowPasses;  // each 0.4 s of the shell's clock
    bool tap;
  };
  for (const Case& c : {Case{"a 0.1 s tap over slow passes", 100000000, 3, true},
                        Case{"a 1 s hold in one burst", 1000000000, 0, false}}) {
    InputShell shell({}, kRealtime);
    DesktopApp& app = shell.app;
    shell.pass(30);
    const uint64_t pressed = shell.keyTime();
    shell.keyAt(SDLK_TAB, true, pressed);
    for (int i = 0; i < c.slowPasses; ++i) {
      shell.pass();
      shell.clock.now += 400000;
    }
    shell.keyAt(SDLK_TAB, false, pressed + c.heldNs);
    shell.pass();
    EXPECT_FALSE(app.rewind.timeline().held) << c.what;
    EXPECT_EQ(app.rewind.timelinePageOpen(), c.tap) << c.what;
  }
}

TEST(TimelineHold, RealtimeLeftRewindsOneCheckpointPerPeriodWithPacingForced) {
  InputShell shell({}, std::string(kRealtime) + "[input]\nslow_motion = true\n");
  DesktopApp& app = shell.app;
  shell.pass(150);
  const int live = app.console->frameCount;
  shell.key(SDLK_TAB, true);
  shell.pass();
  holdFor(shell, 0.3);
  shell.key(SDLK_LEFT, true);
  shell.pass();
  int previous = app.console->frameCount;
  int passes = 0;
  const uint64_t period = app.pacing.ticksPerFrame;
  while (passes < 60) {
    const uint64_t deadline = app.pacing.nextDeadline;
    const int clearsBefore = shell.audio.clears;
    shell.pass();
    ++passes;
    EXPECT_EQ(app.rewind.timeline().state, 3);
    EXPECT_TRUE(app.rewind.holdPaces()) << "pacing not forced";
    EXPECT_EQ(app.pacing.nextDeadline, deadline + period) << "slow motion doubled the rewind period";
    // At the oldest checkpoint (the byte budget keeps about 60 of this
    // program's states) the same one stays shown.
    const int oldest = app.rewind.manager()->fine.front().frame;
    EXPECT_EQ(app.console->frameCount, std::max(previous - 1, oldest)) << "pass " << passes;
    if (previous > oldest) {
      EXPECT_GE(shell.audio.clears, clearsBefore + 1) << "the stream was not cleared at the restore";
    }
    previous = app.console->frameCount;
  }
  EXPECT_LT(app.console->frameCount, live);
  EXPECT_EQ(app.input.heldMasks[0], 0) << "Left reached the game during the hold";
  // Right walks forward again, and at the newest checkpoint the game runs
  // timelineSpeed frames a pass.
  shell.key(SDLK_LEFT, false);
  shell.key(SDLK_RIGHT, true);
  shell.pass();
  EXPECT_EQ(app.console->frameCount, previous + 2);
  shell.pass(40);
  ASSERT_TRUE(app.rewind.timeline().atNewest);
  const int newest = app.console->frameCount;
  shell.pass();
  EXPECT_EQ(app.console->frameCount, newest + 2);
  // Left and Right together: state 2, no scrub, the game runs on.
  shell.key(SDLK_LEFT, true);
  shell.pass();
  EXPECT_EQ(app.rewind.timeline().state, 2);
  const int both = app.console->frameCount;
  shell.pass();
  EXPECT_EQ(app.console->frameCount, both + 2);
  // Releasing with Left still held hands Left to the game on port 0.
  shell.key(SDLK_RIGHT, false);
  shell.key(SDLK_TAB, false);
  shell.pass();
  EXPECT_FALSE(app.rewind.timeline().held);
  EXPECT_FALSE(app.rewind.timelinePageOpen());
  EXPECT_EQ(app.input.heldMasks[0], kLeft);
  EXPECT_EQ(shell.padRead(0), kLeft);
}

TEST(TimelineHold, WithoutRealtimeRewindLeftMovesTimelineSpeedFramesAPass) {
  InputShell shell({}, kSparse);
  DesktopApp& app = shell.app;
  shell.pass(10);
  // Held without a direction the game runs at timelineSpeed and the
  // history grows a checkpoint every half second.
  shell.key(SDLK_TAB, true);
  shell.pass();
  holdFor(shell, 1.5);
  ASSERT_GE(app.rewind.manager()->fine.size(), 3u);
  shell.key(SDLK_LEFT, true);
  shell.pass();
  const int cursor = *app.rewind.manager()->scrubFrame;
  for (int i = 1; i <= 10; ++i) {
    shell.pass();
    EXPECT_EQ(*app.rewind.manager()->scrubFrame, cursor - 4 * i);
    // The picture is the newest fine checkpoint at or before the cursor.
    EXPECT_EQ(app.console->frameCount, app.rewind.timeline().checkpoint->frame);
    EXPECT_LE(app.console->frameCount, *app.rewind.manager()->scrubFrame);
  }
  EXPECT_FALSE(app.rewind.holdPaces()) << "pacing follows the ordinary rule";
  // Releasing commits the shown checkpoint: the history after it goes.
  const int shown = app.console->frameCount;
  shell.key(SDLK_LEFT, false);
  shell.key(SDLK_TAB, false);
  shell.pass();
  EXPECT_GE(app.console->frameCount, shown);
  EXPECT_LE(app.rewind.manager()->fine.back().frame, app.console->frameCount);
}

TEST(TimelineHold, ReleaseOverTheMenuNeitherOpensNorCommitsAndAFailedCaptureRefuses) {
  InputShell shell({}, kRealtime);
  DesktopApp& app = shell.app;
  shell.pass(60);
  shell.key(SDLK_TAB, true);
  shell.pass();
  app.ui->setVisible(true);
  shell.key(SDLK_TAB, false);
  shell.pass();
  EXPECT_FALSE(app.rewind.timeline().held);
  EXPECT_FALSE(app.rewind.timelinePageOpen());
  app.ui->setVisible(false);
  shell.pass();

  // The hint: full at 1 s, half at 1.25 s, gone at 1.5 s.
  shell.key(SDLK_TAB, true);
  shell.pass();
  holdFor(shell, 1.0);
  app.rewind.setHoldStartForTesting(shell.clock.now - 1000000);
  shell.pass();
  EXPECT_NEAR(app.rewind.timeline().hint.opacity, 1.0f, 0.02f);
  app.rewind.setHoldStartForTesting(shell.clock.now - 1250000);
  shell.pass();
  EXPECT_NEAR(app.rewind.timeline().hint.opacity, 0.5f, 0.02f);
  app.rewind.setHoldStartForTesting(shell.clock.now - 1500000);
  shell.pass();
  EXPECT_EQ(app.rewind.timeline().hint.opacity, 0.0f);
  shell.key(SDLK_TAB, false);
  shell.pass();

  // No checkpoint of the current frame can be taken: the hold never starts.
  app.debuggerTargets.rewindRecapture = [] { return false; };
  shell.key(SDLK_TAB, true);
  shell.pass();
  EXPECT_FALSE(app.rewind.timeline().held);
  EXPECT_EQ(shell.status_(), UI::Text::RewindMemoryLimited);
}

TEST(TimelineHold, ScrubbingAnEmptyHistoryReportsTheBoundary) {
  InputShell shell({}, kRealtime);
  DesktopApp& app = shell.app;
  shell.pass(10);
  shell.key(SDLK_TAB, true);
  shell.pass();
  holdFor(shell, 0.3);
  // The scrub comes before the pass's frames, so nothing is captured first.
  app.rewind.reset(app.ui.get());
  ASSERT_TRUE(app.rewind.manager()->fine.empty());
  const int frame = app.console->frameCount;
  shell.key(SDLK_LEFT, true);
  shell.pass();
  EXPECT_EQ(app.rewind.timeline().state, 3);
  EXPECT_EQ(shell.status_(), "Timeline boundary reached");
  EXPECT_EQ(app.console->frameCount, frame) << "the game ran during a scrub";
  EXPECT_FALSE(app.rewind.timeline().atNewest);
}

// GENESIS_REWIND_DEBUG_KEYS: Backspace restores one fine checkpoint back.
TEST(TimelineHold, DebugBackspaceRestoresOneCheckpointBackOnlyWhenEnabled) {
  InputShell shell({}, kRealtime);
  DesktopApp& app = shell.app;
  shell.pass(30);
  ASSERT_GE(app.rewind.manager()->fine.size(), 2u);
  const int live = app.console->frameCount;
  shell.key(SDLK_BACKSPACE, true);
  shell.pass();
  EXPECT_NE(shell.status_().rfind("Rewind debug restore", 0), 0u) << "Backspace acted without the switch";
  EXPECT_GT(app.console->frameCount, live);

  app.input.rewindDebugKeys = true;
  shell.key(SDLK_BACKSPACE, false);
  const int before = app.console->frameCount;
  app.console->paused = true;  // so no frame runs after the restore
  shell.key(SDLK_BACKSPACE, true);
  shell.pass();
  const std::string prefix = "Rewind debug restore: frame ";
  ASSERT_EQ(shell.status_().rfind(prefix, 0), 0u) << shell.status_();
  const int restored = std::stoi(shell.status_().substr(prefix.size()));
  EXPECT_LT(restored, before);
  EXPECT_EQ(app.console->frameCount, restored);
  // A held key repeats without stepping again.
  shell.key(SDLK_BACKSPACE, true, true);
  shell.pass();
  EXPECT_EQ(app.console->frameCount, restored);

  shell.key(SDLK_BACKSPACE, false);
  app.rewind.reset(app.ui.get());
  shell.key(SDLK_BACKSPACE, true);
  shell.pass();
  EXPECT_EQ(shell.status_(), "No rewind checkpoint available");
}

}  // namespace
