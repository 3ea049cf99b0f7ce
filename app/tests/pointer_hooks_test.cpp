// The Mega Mouse and light guns (relative mode, stick and D-pad aiming, the
// mouse mapped onto the picture, the crosshairs, the log caps) and the hooks
// the shell gives the debugger and the lifecycle tour.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/input_test_support.h"
#include "debugger/debugger_runtime.h"
#include "debugger/panels/debugger_panel.h"

namespace {

using namespace input_test;

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PointerMath, StickAimMotionAndTheMappedMouse) {
  EXPECT_EQ(normalizedStick(8000), 0.0f);
  EXPECT_FLOAT_EQ(normalizedStick(32767), 1.0f);
  EXPECT_FLOAT_EQ(normalizedStick(-32767), -1.0f);
  // Full deflection: (32767 - 8000) / 24767 = 1, times 8 pixels a pass.
  EXPECT_EQ(stickMouseDelta(32767, 1.0f), 8);
  EXPECT_EQ(stickMouseDelta(-32767, 0.5f), -4);
  EXPECT_EQ(stickMouseDelta(5000, 4.0f), 0);
  // A stick fully right aims at the last column, fully up at the top line.
  EXPECT_EQ(stickAim(32767, 320), 319);
  EXPECT_EQ(stickAim(-32767, 224), 0);
  // The window point (500, 350) over a picture at (20, 14, 960, 672).
  int x = 0, y = 0;
  EXPECT_TRUE(mapToNative(500, 350, 20, 14, 960, 672, 320, 224, x, y));
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 112);
  EXPECT_FALSE(mapToNative(10, 350, 20, 14, 960, 672, 320, 224, x, y));
  EXPECT_EQ(x, 0) << "outside, clamped to the edge";
  // A gun at native (0, 0): the middle of the first source pixel, 3 window
  // pixels wide here, so 1.5 in from the picture's corner.
  CrosshairInput in;
  in.pictureX = 20;
  in.pictureY = 14;
  in.pictureWidth = 960;
  in.pictureHeight = 672;
  in.sourceWidth = 320;
  in.sourceHeight = 224;
  float cx = 0, cy = 0;
  crosshairPoint(in, 0, 0, cx, cy);
  EXPECT_FLOAT_EQ(cx, 21.5f);
  EXPECT_FLOAT_EQ(cy, 15.5f);
  in.leftOffset = 32;  // H32 centred in the 320-wide plane
  crosshairPoint(in, 0, 0, cx, cy);
  EXPECT_FLOAT_EQ(cx, 117.5f);
}

struct PointerShell : InputShell {
  bool relative = false;
  int sets = 0;
  std::vector<bool> calls;   // every switch asked for, in order
  bool systemAllows = true;  // what the system answers to a switch
  bool focused = true;
  explicit PointerShell(const std::string& ini) : InputShell({}, ini) {
    app.pointer.setRelativeModeHook = [this](bool on) {
      ++sets;
      calls.push_back(on);
      if (!systemAllows) {
        SDL_SetError("refused by the test");
        return false;
      }
      relative = on;
      return true;
    };
    app.pointer.windowFocusHook = [this] { return focused; };
    app.pointer.mouseStateHook = [this](float& x, float& y) {
      x = mouseX;
      y = mouseY;
      return buttons;
    };
    app.pointer.windowOffsetOverride = true;
  }
  float mouseX = 0, mouseY = 0;
  SDL_MouseButtonFlags buttons = 0;
};

TEST(PointerDevices, RelativeModeOnlyForAMegaMouseWithoutALightGun) {
  PointerShell shell("[input]\nport1_device = mouse\n");
  DesktopApp& app = shell.app;
  shell.pass();
  EXPECT_TRUE(shell.relative);
  EXPECT_TRUE(app.input.relativeModeActive);
  // Each condition in turn switches it off.
  app.ui->setVisible(true);
  shell.pass();
  EXPECT_FALSE(shell.relative);
  app.ui->setVisible(false);
  shell.pass();
  EXPECT_TRUE(shell.relative);
  app.input.holdPadUntilIdle = true;
  updateMegaMouseCapture(app.pointerScene());
  EXPECT_FALSE(shell.relative);
  app.input.holdPadUntilIdle = false;
  app.settings.vars.pointer_input_enabled = false;
  shell.pass();
  EXPECT_FALSE(shell.relative);
  app.settings.vars.pointer_input_enabled = true;
  shell.pass();
  EXPECT_TRUE(shell.relative);
  // A light gun on the other port turns it off.
  app.console->setPortDevice(1, IoDeviceType::Menacer);
  shell.pass();
  EXPECT_FALSE(shell.relative);
  EXPECT_FALSE(app.input.relativeModeActive);
}

TEST(PointerDevices, RelativeMotionReachesTheMouseInNativePixels) {
  PointerShell shell("[input]\nport1_device = mouse\nmouse_sensitivity = 2\n");
  DesktopApp& app = shell.app;
  shell.pass();
  ASSERT_TRUE(app.input.relativeModeActive);
  app.handover.picture.viewport = {20, 14, 960, 672, 320, 224};
  // 6 window pixels over a 3x picture are 2 native pixels, times 2.
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = app.display.id;
  e.motion.xrel = 6;
  e.motion.yrel = -3;
  SDL_PushEvent(&e);
  const int16_t x = app.console->mouse(0).accumulatedX;
  const int16_t y = app.console->mouse(0).accumulatedY;
  shell.pass();
  EXPECT_EQ(app.console->mouse(0).accumulatedX, x + 4);
  EXPECT_EQ(app.console->mouse(0).accumulatedY, y - 2);
  // Buttons: left, middle, right are bits 0, 1, 2.
  shell.buttons = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
  shell.pass();
  EXPECT_EQ(app.console->mouse(0).buttons, 5);
  // The menu releases everything.
  app.ui->setVisible(true);
  shell.pass();
  EXPECT_EQ(app.console->mouse(0).buttons, 0);
}

TEST(PointerDevices, TheMouseAimsALightGunAndTheCrosshairFollows) {
  PointerShell shell("[input]\nport2_device = menacer\n");
  DesktopApp& app = shell.app;
  shell.pass();
  EXPECT_FALSE(shell.relative);
  app.handover.picture.viewport = {20, 14, 960, 672, 320, 224};
  app.handover.geometry = {0, 320, 0, 224};
  shell.mouseX = 500;
  shell.mouseY = 350;
  shell.buttons = SDL_BUTTON_LMASK;
  // The viewport is rewritten by each draw; keep it for the pointer stage.
  updatePointerDevices(app.pointerScene());
  EXPECT_EQ(app.console->lightgun(1).x, 160);
  EXPECT_EQ(app.console->lightgun(1).y, 112);
  EXPECT_EQ(app.console->lightgun(1).buttons, 2) << "the left button is the trigger";
  EXPECT_TRUE(app.input.pendingPointerInput[1].active);
  EXPECT_TRUE(app.ui->overlay.lightgunPointers[1].shown);
  EXPECT_FLOAT_EQ(app.ui->overlay.lightgunPointers[1].x, 20 + 160.5f * 3);
  EXPECT_FALSE(app.ui->overlay.lightgunPointers[0].shown);
  // Outside the picture the aim stays.
  shell.mouseX = 5;
  updatePointerDevices(app.pointerScene());
  EXPECT_EQ(app.console->lightgun(1).x, 160);
}

TEST(PointerDevices, LogLinesStopAtTheirCaps) {
  PointerShell shell("[input]\nport2_device = menacer\n");
  DesktopApp& app = shell.app;
  shell.pass();
  app.pointer.logEnabled = true;
  app.handover.picture.viewport = {0, 0, 320, 224, 320, 224};
  testing::internal::CaptureStderr();
  for (int i = 0; i < 250; ++i) {
    shell.mouseX = float(i % 300);
    updatePointerDevices(app.pointerScene());
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(countOf(log, "[POINTER] lightgun aim"), 200u);
}

TEST(PointerDevices, HostMotionAndFrameDeltaLogsStopAt400And200Lines) {
  PointerShell shell("[input]\nport1_device = mouse\n");
  DesktopApp& app = shell.app;
  shell.pass();
  ASSERT_TRUE(app.input.relativeModeActive);
  app.pointer.logEnabled = true;
  SDL_MouseMotionEvent motion{};
  motion.windowID = app.display.id;
  motion.xrel = 3;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 450; ++i) {
    accumulateHostMotion(app.pointerScene(), motion);
    if (i < 250) updatePointerDevices(app.pointerScene());
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(countOf(log, "[POINTER] host motion pos="), 400u);
  EXPECT_EQ(countOf(log, "[POINTER] frame relative delta="), 200u);
  EXPECT_EQ(countOf(log, "[POINTER] addMouseMotion port=0"), 250u) << "the motion line has no cap";
}

// A gamepad on a light-gun port: the stick aims absolutely, the D-pad moves
// the aim 2 native pixels a pass, West pulls the trigger. On a Mega Mouse
// port the stick moves the mouse.
TEST(PointerDevices, GamepadSticksAndDpadsAimAndMoveThroughTheShell) {
  PointerShell shell("[input]\nport1_device = menacer\n");
  DesktopApp& app = shell.app;
  VirtualPad pad("Shell Aim Pad");
  ASSERT_NE(pad.id, 0u) << SDL_GetError();
  shell.mouseX = shell.mouseY = -100;  // the host mouse stays off the picture
  shell.pass(2);
  ASSERT_EQ(input::controllerRegistry.portOf(pad.id), 0);
  const LightgunPortState& gun = app.console->lightgun(0);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
  shell.pass();
  // Native 320 x 224: (1 * 0.5 + 0.5) * 319 = 319; round(0.5 * 223) = 112.
  EXPECT_EQ(gun.x, 319);
  EXPECT_EQ(gun.y, 112);
  EXPECT_EQ(app.input.appliedMasks[0], 0) << "a pointer port's stick reached the pad bits";
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
  shell.pass();
  EXPECT_EQ(gun.x, 319) << "a centred stick moved the aim";
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
  shell.pass();
  EXPECT_EQ(gun.x, 319) << "clamped at the last column";
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  shell.pass(3);
  EXPECT_EQ(gun.x, 319 - 3 * 2);
  EXPECT_EQ(gun.y, 112 - 3 * 2);
  EXPECT_EQ(app.input.appliedMasks[0], 0);
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
  // West is the trigger (bit 1): the overlay's mark outlasts it by six frames.
  pad.button(SDL_GAMEPAD_BUTTON_WEST, true);
  shell.pass();
  EXPECT_EQ(gun.buttons, 0x02);
  const LightgunDiagnostic& d = app.console->lightgunDiagnostic(0);
  EXPECT_EQ(d.holdFrames, kLightgunTriggerHoldFrames - 1) << "set by the pass, counted down by its frame";
  pad.button(SDL_GAMEPAD_BUTTON_WEST, false);
  shell.pass(2);
  EXPECT_EQ(gun.buttons, 0);
  EXPECT_EQ(d.holdFrames, kLightgunTriggerHoldFrames - 3) << "one frame a pass since the release";
  EXPECT_EQ(app.input.appliedMasks[0], 0);

  // The same pad on a Mega Mouse: full deflection is 8 native pixels a pass.
  app.input.portDevices[0] = IoDeviceType::Mouse;
  app.console->setPortDevice(0, IoDeviceType::Mouse);
  shell.pass();
  const MousePortState& mouse = app.console->mouse(0);
  const int16_t x = mouse.accumulatedX, y = mouse.accumulatedY;
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -32767);
  shell.pass(2);
  EXPECT_EQ(mouse.accumulatedX, int16_t(x + 16));
  EXPECT_EQ(mouse.accumulatedY, int16_t(y - 16));
}

TEST(PointerDevices, MinimiseAndFocusLossLeaveRelativeMode) {
  PointerShell shell("[input]\nport1_device = mouse\n");
  DesktopApp& app = shell.app;
  shell.pass();
  ASSERT_EQ(shell.calls, std::vector<bool>{true});
  auto windowEvent = [&](SDL_EventType type) {
    SDL_Event e{};
    e.type = type;
    e.window.windowID = app.display.id;
    SDL_PushEvent(&e);
  };
  // Minimised: off at the event; the pass's second check takes it back
  // while the window still reports focus.
  windowEvent(SDL_EVENT_WINDOW_MINIMIZED);
  shell.pass();
  EXPECT_EQ(shell.calls, (std::vector<bool>{true, false, true}));
  // Motion before the focus loss never reaches the mouse.
  const int16_t x = app.console->mouse(0).accumulatedX;
  SDL_Event m{};
  m.type = SDL_EVENT_MOUSE_MOTION;
  m.motion.windowID = app.display.id;
  m.motion.xrel = 30;
  SDL_PushEvent(&m);
  windowEvent(SDL_EVENT_WINDOW_FOCUS_LOST);
  shell.focused = false;
  shell.pass(2);
  EXPECT_EQ(shell.calls, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(app.input.relativeModeActive);
  EXPECT_EQ(app.pointer.hostMotionX, 0.0f);
  shell.focused = true;
  shell.pass();
  EXPECT_TRUE(app.input.relativeModeActive);
  EXPECT_EQ(app.console->mouse(0).accumulatedX, x);
  // Another window's event changes nothing.
  SDL_Event other{};
  other.type = SDL_EVENT_WINDOW_FOCUS_LOST;
  other.window.windowID = app.display.id + 100;
  SDL_PushEvent(&other);
  shell.pass();
  EXPECT_EQ(shell.calls.size(), 5u);
}

TEST(PointerDevices, RefusedRelativeModeWarnsOnceAndTheMouseFollowsThePointer) {
  PointerShell shell("[input]\nport1_device = mouse\n");
  DesktopApp& app = shell.app;
  shell.systemAllows = false;
  testing::internal::CaptureStdout();
  shell.pass(3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(countOf(out, "Mega Mouse relative mode unavailable: refused by the test\n"), 1u) << out;
  EXPECT_GE(shell.sets, 3) << "each pass asks again";
  EXPECT_FALSE(app.input.relativeModeActive);
  // Without relative mode the mouse takes the pointer's moves over the
  // picture (3 window pixels a native one here).
  app.handover.picture.viewport = {0, 0, 960, 672, 320, 224};
  shell.mouseX = 300;
  shell.mouseY = 300;
  updatePointerDevices(app.pointerScene());
  const MousePortState& mouse = app.console->mouse(0);
  const int16_t x = mouse.accumulatedX, y = mouse.accumulatedY;
  shell.mouseX = 330;
  shell.mouseY = 315;
  updatePointerDevices(app.pointerScene());
  EXPECT_EQ(mouse.accumulatedX, int16_t(x + 10));
  EXPECT_EQ(mouse.accumulatedY, int16_t(y + 5));
  // A success clears the warning: the next refusal warns again.
  shell.systemAllows = true;
  shell.pass();
  ASSERT_TRUE(app.input.relativeModeActive);
  testing::internal::CaptureStdout();
  shell.systemAllows = false;
  app.ui->setVisible(true);
  shell.pass();
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(countOf(out, "Could not disable Mega Mouse relative mode: refused by the test\n"), 1u) << out;
  EXPECT_FALSE(app.input.relativeModeActive) << "the shell's record is cleared anyway";
  testing::internal::CaptureStdout();
  app.ui->setVisible(false);
  shell.pass(2);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(countOf(out, "Mega Mouse relative mode unavailable"), 1u) << out;
}

TEST(ShellHooks, FallbacksBeforeTheTargetsAndTheirBodiesAfter) {
  InputShell shell;
  DesktopApp& app = shell.app;
  DebuggerRuntimeHooks& hooks = app.debugger->hooks;
  // Before start-up installed them: the console's own pause flag, no stop
  // forwarding, no rewind.
  std::function<void(bool)> pause = std::move(app.debuggerTargets.setPaused);
  std::function<bool()> recapture = std::move(app.debuggerTargets.rewindRecapture);
  app.debuggerTargets.setPaused = nullptr;
  app.debuggerTargets.rewindRecapture = nullptr;
  hooks.setPaused(true);
  EXPECT_TRUE(app.console->paused);
  EXPECT_FALSE(hooks.recaptureCurrentCheckpoint());
  app.debuggerTargets.setPaused = pause;
  app.debuggerTargets.rewindRecapture = recapture;
  // Resuming drops a pending memory edit, the last stop and the raster
  // crossing.
  app.debugger->panel.pane<MemoryPane>().view.memoryPendingNibble = 0xA;
  app.debugger->panel.pane<MemoryPane>().view.memoryPastePending = true;
  app.debugger->service.stop = {DebuggerStopReason::StepComplete, 0x260, 1};
  app.debugger->service.rasterCrossing.valid = true;
  hooks.setPaused(false);
  EXPECT_FALSE(app.console->paused);
  EXPECT_FALSE(app.debugger->panel.pane<MemoryPane>().view.memoryPastePending);
  EXPECT_EQ(app.debugger->panel.pane<MemoryPane>().view.memoryPendingNibble, -1);
  EXPECT_EQ(app.debugger->service.stop, DebuggerStopInfo{});
  EXPECT_FALSE(app.debugger->service.rasterCrossing.valid);
  // The preview refresh clears the taken flag; the stop resets input.
  app.debuggerTargets.pausedPreviewTaken = true;
  hooks.refreshPreviewCapture();
  EXPECT_FALSE(app.debuggerTargets.pausedPreviewTaken);
  app.input.heldMasks[0] = kUp;
  hooks.notifyPaused();
  EXPECT_EQ(app.input.heldMasks[0], 0);
  EXPECT_TRUE(hooks.recaptureCurrentCheckpoint()) << "the recapture made no checkpoint of the current frame";
}

TEST(ShellHooks, TourResyncDiscPathAndTheDebuggerSwitch) {
  InputShell shell;
  DesktopApp& app = shell.app;
  shell.pass();
  // The menu ends open either way.
  ASSERT_FALSE(app.ui->menuVisible);
  app.resyncUiForTour();
  EXPECT_TRUE(app.ui->menuVisible);
  app.resyncUiForTour();
  EXPECT_TRUE(app.ui->menuVisible);
  // An open confirmation or timeline keeps the menu as it is, open or shut.
  app.ui->confirmations.sessionLeaveModalOpen = true;
  app.resyncUiForTour();
  EXPECT_TRUE(app.ui->menuVisible && app.ui->confirmations.sessionLeaveModalOpen);
  app.ui->confirmations.sessionLeaveModalOpen = false;
  app.ui->setVisible(false);
  app.ui->timeline.rewindTimelineOpen = true;
  app.resyncUiForTour();
  EXPECT_FALSE(app.ui->menuVisible);
  app.ui->timeline.rewindTimelineOpen = false;
  // The later path wins.
  postTourMessage(app.dialogs.swapDisc.get(), "/discs/one.cue");
  postTourMessage(app.dialogs.swapDisc.get(), "/discs/two.cue");
  EXPECT_TRUE(app.dialogs.swapDisc->completed);
  EXPECT_EQ(app.dialogs.swapDisc->chosenPath, "/discs/two.cue");
  EXPECT_FALSE(app.dialogs.swapDisc->open);
  // The debugger switch saves its state.
  setDebuggerOpen(app, true);
  EXPECT_TRUE(app.ui->debuggerVisible);
  EXPECT_EQ(shell.status_(), "Debugger panel");
  std::ifstream ini(shell.dir.path() / "config.ini");
  std::stringstream text;
  text << ini.rdbuf();
  const std::string s = text.str();
  const size_t section = s.find("[debugger]");
  ASSERT_NE(section, std::string::npos);
  EXPECT_NE(s.find("open = true", section), std::string::npos);
}

}  // namespace
