// Step back: which checkpoint it restores, the replay to the target, and
// the shell's wiring around them.
#include <gtest/gtest.h>

#include "app/rewind_session.h"
#include "debugger/tests/debugger_test_support.h"
#include "state/rewind_manager.h"

namespace {

using namespace debugger_test;

// Each case pushes a checkpoint list into a fresh manager and compares the chosen frame, with -1
// standing for a null result.
TEST(DebuggerStepBack, CheckpointChoice) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, bool>> checkpoints;  // frame, debugger break
    int target;
    int chosen;  // -1: none
  };
  // With target 99 and margin 8, an ordinary checkpoint has to lie at or before frame 91, so 90
  // wins over 80. A break checkpoint may sit inside the margin, as 95 does, but not past the
  // target. Target 1 puts the limit at -7, so the choice falls back to the oldest checkpoint,
  // frame 0.
  const Case cases[] = {
      {"margin", {{80, false}, {90, false}, {100, false}}, 99, 90},
      {"break preferred", {{80, false}, {90, false}, {95, true}, {100, false}}, 99, 95},
      {"break older than the margin's choice", {{80, true}, {90, false}, {100, false}}, 99, 90},
      {"break after the target", {{80, false}, {90, false}, {100, true}}, 99, 90},
      {"oldest when the margin leaves none", {{95, false}, {97, false}}, 99, 95},
      {"oldest after the target", {{100, false}}, 99, -1},
      {"empty", {}, 99, -1},
      {"frame 0 at target 1", {{0, false}}, 1, 0},
  };
  DebuggerService service{};
  service.stepBackMargin = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RewindManager rewind;
    for (const auto& [frame, flag] : c.checkpoints) {
      RewindCheckpoint checkpoint;
      checkpoint.frame = frame;
      checkpoint.captureFlag = flag;
      // The cases list their frames in ascending order, so the deque's front is the oldest
      // checkpoint, which the fallback cases rely on.
      rewind.fine.push_back(checkpoint);
    }
    const RewindCheckpoint* chosen = service.stepBackRestoreCheckpoint(rewind, c.target);
    EXPECT_EQ(chosen ? chosen->frame : -1, c.chosen);
  }
}

TEST(DebuggerStepBack, AReplayThatCannotAdvanceFailsAndRestoresTheConsole) {
  DebuggerShell s;
  // The prologue needs an enabled breakpoint to install the probe whose return is checked after
  // the failed replay.
  s.send(s.action(113, 0, 0, "D0 == 1000000"));
  ASSERT_TRUE(s.debugger.runDynamicBreakpointFramePrologue());
  // Both flags start out set so that their restoration shows. The replay has to lift the pause
  // itself, or not even the first frame would run.
  s.console.paused = true;
  s.console.breakPending = true;
  DebuggerService& service = s.debugger.service;
  int frames = 0;
  service.replayBeforeFrame = [&] {
    // The second replayed frame cannot run.
    if (++frames == 2) s.console.paused = true;
  };
  const int from = s.console.frameCount;
  EXPECT_FALSE(service.replayFramesForStepBack(s.console, from + 5));
  // One of the five requested frames ran. Failure puts back the pause, the pending break and the
  // probe, but does not rewind the frame count.
  EXPECT_EQ(s.console.frameCount, from + 1);
  EXPECT_TRUE(s.console.paused);
  EXPECT_TRUE(s.console.breakPending);
  EXPECT_EQ(s.console.dynamicBreakpointProbe, &dynamicBreakpointProbe);
  // Behind the console, and the current frame at once.
  EXPECT_FALSE(service.replayFramesForStepBack(s.console, from));
  EXPECT_TRUE(service.replayFramesForStepBack(s.console, from + 1));
  // The hook ran for the replayed frame and for the one that failed; the last two calls returned
  // before reaching it.
  EXPECT_EQ(frames, 2);
}

TEST(DebuggerStepBack, ABreakMarksItsCheckpointAndTheObserversComeBack) {
  DebuggerShell s;
  DesktopApp& app = s.app;
  // A fixed 8 GiB answer keeps the rewind budget independent of the host's free memory.
  app.rewind.availableMemory = [] { return std::optional<uint64_t>(uint64_t(8) << 30); };
  app.rewind.configureBudget(app.rewindScene(), true, true);
  // The capture follows the frame, so a break during that frame can mark its checkpoint.
  const auto frame = [&] {
    runEmulatedFrame(app.frameScene());
    app.rewind.captureFrame(app.rewindScene(), false, false);
  };
  for (int i = 0; i < 3; ++i) frame();
  // A write breakpoint on the counter ends the next frame early.
  s.send(s.action(119, 1, 0x1000, "write", "1003"));
  frame();
  ASSERT_TRUE(s.console.paused);
  ASSERT_FALSE(app.rewind.manager()->fine.empty());
  EXPECT_EQ(app.rewind.manager()->fine.back().frame, s.console.frameCount);
  EXPECT_TRUE(app.rewind.manager()->fine.back().captureFlag);
  EXPECT_FALSE(app.rewind.manager()->fine.front().captureFlag);
  // Step back replays without the observers and puts them back after.
  s.send(s.action(121, 1));
  s.send(s.action(119, 3, 0xE000, "write", "EFFF"));
  ASSERT_TRUE(s.debugger.vdpObserverInstalled);
  const int before = s.console.frameCount;
  s.send(s.action(126));
  EXPECT_EQ(s.console.frameCount, before - 1);
  EXPECT_EQ(app.ui->overlay.statusText, "Stepped back to frame " + std::to_string(before - 1));
  EXPECT_TRUE(s.debugger.vdpObserverInstalled);
  EXPECT_EQ(s.stop(), stopOf(DebuggerStopReason::StepComplete, s.pc(), 1));
}

}  // namespace
