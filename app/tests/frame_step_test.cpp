// The emulated frame step: turbo and hold-to-toggle, movie input, the
// palette-cycling ring, the debugger's stop, the replay hooks and the
// presentation-shader panel's pause hold.
#include "app/frame_step.h"

#include <gtest/gtest.h>

#include <string>

#include "app/desktop_app.h"
#include "app/session.h"
#include "app/tests/shell_test_support.h"
#include "config/config_dir.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "state/rewind_manager.h"
#include "tests/support/temp_dir.h"
#include "ui/zozure_didaru_panel.h"

namespace {

using zudarodi::test::TempDir;

// These are bit positions in the pad masks that the frame step reads from heldMasks and writes to
// appliedMasks. kNtscFps works out to about 59.9227.
constexpr uint16_t kA = 1u << 4, kStart = 1u << 7, kUp = 1u << 0, kLeft = 1u << 2, kRight = 1u << 3;
constexpr double kNtscFps = 53693175.0 / (3420.0 * 262.0);

TEST(Turbo, TwelveHertzOnNtscAlternatesEveryTwoAndAHalfFrames) {
  // floor((2h - 2) x 12 / 59.92) for h = 1..11: 0 0 0 1 1 2 2 2 3 3 4.
  const bool released[11] = {false, false, false, true, true, false, false, false, true, true, false};
  for (int h = 1; h <= 11; ++h) EXPECT_EQ(turboReleases(h, 12, kNtscFps), released[h - 1]) << "h=" << h;
  ToggleState toggle;
  for (int h = 1; h <= 11; ++h) {
    // Hold-to-toggle is off and turbo on here. Start is held throughout and must survive the
    // released frames, since turbo blinks A but not Start.
    const uint16_t out = liveOutputMask(kA | kStart, toggle, false, true, 12, kNtscFps, h);
    EXPECT_EQ(out, released[h - 1] ? kStart : uint16_t(kA | kStart)) << "h=" << h;
  }
}

TEST(Turbo, RateIsClampedAndAStoppedClockNeverReleases) {
  // Rate 1 acts as 5: floor(2 x 5 / 59.92) = 0 at h = 2, floor(12 x 5 / 59.92) = 1 at h = 7.
  EXPECT_FALSE(turboReleases(2, 1, kNtscFps));
  // Without the lower clamp, 12 x 1 / 59.92 would floor to 0 and the button would still be down.
  EXPECT_TRUE(turboReleases(7, 1, kNtscFps));
  // Rate 100 acts as 30: floor(2 x 30 / 59.92) = 1 at h = 2.
  EXPECT_TRUE(turboReleases(2, 100, kNtscFps));
  // A frame rate of zero would be a division by zero in the formula; the expected answer is a
  // button that stays pressed.
  EXPECT_FALSE(turboReleases(2, 12, 0.0));
}

TEST(HoldToToggle, OnePressLatchesUntilTheNextAndOthersPass) {
  // One ToggleState runs through all the steps, because a new press can only be told from a held
  // button by what the previous frame left in it. Reordering the rows changes what they expect.
  ToggleState toggle;
  struct Step {
    uint16_t held, expected;
  } steps[] = {
      {kA, kA},                           // press: latched
      {0, kA},                            // released: stays pressed
      {kStart | kUp, kA | kStart | kUp},  // Start and directions pass through
      {kA, 0},                            // pressed again: unlatched (A itself is masked out)
      {kA, 0},                            // still held: no new press
      {0, 0},
  };
  int h = 1;
  for (const Step& s : steps) {
    EXPECT_EQ(liveOutputMask(s.held, toggle, true, false, 12, kNtscFps, h), s.expected) << "frame " << h;
    ++h;
  }
}

TEST(HoldToToggle, LatchedButtonBlinksAtTheTurboRate) {
  ToggleState toggle;
  // The press on frame 1 sets the latch. From frame 2 on nothing is held, so any A in the output
  // comes from the latch alone, with the turbo phase still counted from the frame number h.
  liveOutputMask(kA, toggle, true, true, 12, kNtscFps, 1);
  for (int h = 2; h <= 11; ++h)
    EXPECT_EQ(liveOutputMask(0, toggle, true, true, 12, kNtscFps, h), turboReleases(h, 12, kNtscFps) ? 0 : kA)
        << "h=" << h;
}

TEST(CramCycling, OrCoversExactlyTheLastEightFrames) {
  CramCyclingRing ring;
  // Each frame gets a bit of its own, so the combined mask shows exactly which frames are still in
  // the ring.
  for (int i = 0; i < 8; ++i) ring.push(uint64_t{1} << i);
  EXPECT_EQ(ring.combined, 0xFFu);
  ring.push(uint64_t{1} << 40);  // frame 9 replaces frame 1's bit 0
  EXPECT_EQ(ring.combined, 0xFEu | (uint64_t{1} << 40));
  // Seven empty frames push out bits 1 to 7 and leave bit 40 as the oldest entry; the eighth,
  // below, drops that too.
  for (int i = 0; i < 7; ++i) ring.push(0);
  EXPECT_EQ(ring.combined, uint64_t{1} << 40);
  ring.push(0);
  EXPECT_EQ(ring.combined, 0u);
}

// A change holds from its own frame up to the next change: A covers frames 5 to 7 and Start takes
// over at 8. Nothing follows the change at 8, so its mask lasts that single frame and frame 9 is
// back to zero.
TEST(MovieInput, MaskBeforeTheFirstAndAfterTheLastChangeIsZero) {
  movie::Movie m;
  m.changes = {{5, kA}, {8, kStart}};
  const uint16_t expected[11] = {0, 0, 0, 0, kA, kA, kA, kStart, 0, 0, 0};
  for (int h = 1; h <= 11; ++h) EXPECT_EQ(moviePlaybackMask(m, h), expected[h - 1]) << "h=" << h;
  EXPECT_EQ(moviePlaybackMask(movie::Movie{}, 3), 0);
}

// A headless shell (a console without media runs its frames all the same).
struct StepShell {
  TempDir dir;
  // The initializer reads dir, so dir has to be declared before args. It is then also destroyed
  // after app, which keeps the folder in place until the app is gone.
  ShellArgs args{{"zudarodi", "--config-dir", dir.path().string()}};
  DesktopApp app{DesktopApp::Options{.headless = true}};
  // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used in a
  // constructor. A failed startup is therefore reported, but the test body still runs.
  StepShell() { EXPECT_EQ(app.startup(args.argc(), args.argv()), DesktopApp::kContinue); }
  // The app is shut down before the members are destroyed. The override is not a member and would
  // otherwise carry this folder over into the next test.
  ~StepShell() {
    app.shutdown();
    configDirOverride.clear();
  }
};

TEST(RunEmulatedFrame, MoviePlaysPortZeroLeavesPortOneAndEndsAfterItsLastChange) {
  StepShell shell;
  DesktopApp& app = shell.app;
  app.movies.playback.active = true;
  app.movies.playback.movie.changes = {{5, kA}, {6, kStart}};
  // Both ports hold a live direction: the movie must replace Up on port 0, while Left on port 1
  // must come through untouched.
  app.input.heldMasks = {kUp, kLeft};
  for (int h = 1; h <= 6; ++h) {
    runEmulatedFrame(app.frameScene());
    const uint16_t expected = h < 5 ? 0 : h == 5 ? kA : kStart;
    EXPECT_EQ(app.input.appliedMasks[0], expected) << "h=" << h;
    EXPECT_EQ(app.input.appliedMasks[1], kLeft) << "h=" << h;
  }
  // Frame 6 still applies the last change's Start, and playback is already inactive once that same
  // frame has run.
  EXPECT_FALSE(app.movies.playback.active) << "playback did not end at its last change";
  EXPECT_EQ(app.console->frameCount, 6);
}

TEST(RunEmulatedFrame, RecordingAppendsOnlyWhenPortZeroChanges) {
  StepShell shell;
  DesktopApp& app = shell.app;
  app.movies.recorder.start({});
  const uint16_t held[6] = {0, 0, kA, kA, 0, 0};
  for (uint16_t mask : held) {
    app.input.heldMasks[0] = mask;
    // Flipping Start on port 1 every frame would add an entry per frame if that port were compared
    // too.
    app.input.heldMasks[1] = uint16_t(app.input.heldMasks[1] ^ kStart);  // port 1 never counts
    runEmulatedFrame(app.frameScene());
  }
  // The first recorded frame gets an entry even though its mask is zero; after that only frames 3
  // and 5 differ from the one before.
  const std::vector<movie::StateChange> expected = {{1, 0}, {3, kA}, {5, 0}};
  EXPECT_EQ(app.movies.recorder.movie.changes, expected);
}

TEST(RunEmulatedFrame, TimelineHoldClearsLeftAndRightOfPortZeroOnly) {
  StepShell shell;
  DesktopApp& app = shell.app;
  // A is held along with the directions to show that the hold removes just those two bits, so port
  // 0 keeps A.
  app.input.heldMasks = {uint16_t(kLeft | kRight | kA), uint16_t(kLeft | kRight)};
  app.frameStep.timelineHoldsDirections = true;
  runEmulatedFrame(app.frameScene());
  EXPECT_EQ(app.input.appliedMasks[0], kA);
  EXPECT_EQ(app.input.appliedMasks[1], kLeft | kRight);
}

TEST(RunEmulatedFrame, ArmedBreakpointStopPausesAndCallsTheHooks) {
  StepShell shell;
  DesktopApp& app = shell.app;
  int stopped = 0, previews = 0;
  app.debugger->hooks.notifyPaused = [&] { ++stopped; };
  app.debugger->hooks.refreshPreviewCapture = [&] { ++previews; };
  // Not armed (the debugger hidden): a stale stop flag is dropped and the
  // frame runs whole.
  app.console->breakPending = true;
  runEmulatedFrame(app.frameScene());
  EXPECT_FALSE(app.console->paused);
  EXPECT_FALSE(app.frameStep.debuggerStopped);
  EXPECT_EQ(stopped, 0);
  // Armed by a memory breakpoint while the debugger is shown: the console
  // pauses and both hooks run once.
  app.ui->debuggerVisible = true;
  // The visible flag is set before this call, so the instrumentation is synced with the debugger
  // already shown.
  app.debugger->syncInstrumentation();
  app.debugger->service.breakpoints.addMemoryBreakpoint(MemoryDebugRegion::M68KRam, 0x8000, 0x8000,
                                                        MemoryBreakpointAccess::Write);
  // The stop is raised by hand, as in the first half. The breakpoint is there to arm it and does
  // not have to be hit by a program.
  app.console->breakPending = true;
  runEmulatedFrame(app.frameScene());
  EXPECT_TRUE(app.console->paused);
  EXPECT_FALSE(app.console->breakPending);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(previews, 1);
}

TEST(ReplayHooks, UnknownFrameChangesNothingAndAKnownOneAppliesItsRecord) {
  StepShell shell;
  DesktopApp& app = shell.app;
  app.input.appliedMasks = {kA, kStart};
  app.frameStep.inputFrameCounter = 17;
  // Nothing has been recorded in this shell, so frame 99 has no entry and the masks and the
  // counter must keep the values set above.
  applyRecordedFrameInputs(*app.console, app.frameStep, app.input, app.movies, 99);
  EXPECT_EQ(app.input.appliedMasks[0], kA);
  EXPECT_EQ(app.input.appliedMasks[1], kStart);
  EXPECT_EQ(app.frameStep.inputFrameCounter, 17);

  RewindManager::FrameInputs r;
  r.frame = 40;
  r.portMasks = {kUp, kLeft};
  r.portDevices = {IoDeviceType::Gamepad, IoDeviceType::Mouse};
  r.pointerInputs[1].dx = 5;
  // 0x13 has bits 0, 1 and 4 set. The console's mouse is expected to report 0x3, so bit 4 does not
  // get through.
  r.pointerInputs[1].buttons = 0x13;
  app.frameStep.recordedInputs[40] = r;
  applyRecordedFrameInputs(*app.console, app.frameStep, app.input, app.movies, 40);
  EXPECT_EQ(app.input.appliedMasks[0], kUp);
  // The counter takes the number of the replayed frame, jumping from 17 to 40 instead of counting
  // up by one.
  EXPECT_EQ(app.frameStep.inputFrameCounter, 40);
  EXPECT_EQ(app.console->portDevice(1), IoDeviceType::Mouse);
  EXPECT_EQ(app.console->mouse(1).buttons, 0x3);
  EXPECT_EQ(app.console->mouse(1).accumulatedX, 5);
}

// The hold needs the panel open, the matching shader mode and no bypass. Taking it remembers the
// console's pause flag, and letting go hands that flag back, or merges it into the menu's own
// remembered flag while the menu holds the pause.
TEST(SyncMenuPause, PanelHoldPausesEveryPassAndGivesThePauseBack) {
  StepShell shell;
  DesktopApp& app = shell.app;
  app.settings.vars.shader_mode = ShaderMode::ZozureDidaru;
  ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen = true;
  app.console->paused = false;
  // This first pass takes the hold and remembers that the game was running. The later renewal must
  // not overwrite that with the paused state.
  syncMenuPause(app.pauseEffects(), app.panelPause, app.menuPause,
                shaderPanelHoldsGame(ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen,
                                     app.settings.vars.shader_mode, app.shaderBypass));
  EXPECT_TRUE(app.console->paused);
  EXPECT_TRUE(app.panelPause.held);
  app.console->paused = false;  // something resumed it meanwhile
  syncMenuPause(app.pauseEffects(), app.panelPause, app.menuPause,
                shaderPanelHoldsGame(ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen,
                                     app.settings.vars.shader_mode, app.shaderBypass));
  EXPECT_TRUE(app.console->paused) << "the hold is renewed every pass";
  ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen = false;
  syncMenuPause(app.pauseEffects(), app.panelPause, app.menuPause,
                shaderPanelHoldsGame(ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen,
                                     app.settings.vars.shader_mode, app.shaderBypass));
  EXPECT_FALSE(app.console->paused) << "the remembered pause flag was not given back";
  EXPECT_FALSE(app.panelPause.held);

  // With the menu's restore pending, the release is ANDed into it.
  ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen = true;
  app.console->paused = false;
  syncMenuPause(app.pauseEffects(), app.panelPause, app.menuPause,
                shaderPanelHoldsGame(ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen,
                                     app.settings.vars.shader_mode, app.shaderBypass));
  // This stands for a menu opened while the panel already had the game paused, so the menu
  // remembered "paused". On release the panel's remembered false is ANDed in: true and false give
  // false, and the game can resume when the menu closes.
  app.menuPause.held = true;
  app.menuPause.pausedBefore = true;
  ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen = false;
  syncMenuPause(app.pauseEffects(), app.panelPause, app.menuPause,
                shaderPanelHoldsGame(ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen,
                                     app.settings.vars.shader_mode, app.shaderBypass));
  EXPECT_FALSE(app.menuPause.pausedBefore);
  EXPECT_TRUE(app.console->paused) << "the pending restore decides, not the release";

  // The bypass turns the hold off.
  app.shaderBypass = true;
  ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen = true;
  app.console->paused = false;
  // The panel is open in the right mode, but the bypass makes the hold condition false, so the
  // cleared pause flag has to stay cleared.
  syncMenuPause(app.pauseEffects(), app.panelPause, app.menuPause,
                shaderPanelHoldsGame(ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen,
                                     app.settings.vars.shader_mode, app.shaderBypass));
  EXPECT_FALSE(app.console->paused);
}

}  // namespace
