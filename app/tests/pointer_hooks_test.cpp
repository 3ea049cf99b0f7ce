// The Mega Mouse and light guns (relative mode, stick and D-pad aiming, the
// mouse mapped onto the picture, the crosshairs, the log caps) and the hooks
// the shell gives the debugger and the lifecycle tour.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/tests/input_test_support.h"

namespace {

using namespace input_test;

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
  explicit PointerShell(const std::string& ini) : InputShell({}, ini) {
    app.pointer.setRelativeModeHook = [this](bool on) {
      ++sets;
      relative = on;
      return true;
    };
    app.pointer.windowFocusHook = [] { return true; };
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
  EXPECT_TRUE(app.relativeModeActive);
  // Each condition in turn switches it off.
  app.ui->setVisible(true);
  shell.pass();
  EXPECT_FALSE(shell.relative);
  app.ui->setVisible(false);
  shell.pass();
  EXPECT_TRUE(shell.relative);
  app.holdPadUntilIdle = true;
  updateMegaMouseCapture(app);
  EXPECT_FALSE(shell.relative);
  app.holdPadUntilIdle = false;
  app.vars.pointer_input_enabled = false;
  shell.pass();
  EXPECT_FALSE(shell.relative);
  app.vars.pointer_input_enabled = true;
  shell.pass();
  EXPECT_TRUE(shell.relative);
  // A light gun on the other port turns it off.
  app.console->bus.setPortDevice(1, IoDeviceType::Menacer);
  shell.pass();
  EXPECT_FALSE(shell.relative);
  EXPECT_FALSE(app.relativeModeActive);
}

TEST(PointerDevices, RelativeMotionReachesTheMouseInNativePixels) {
  PointerShell shell("[input]\nport1_device = mouse\nmouse_sensitivity = 2\n");
  DesktopApp& app = shell.app;
  shell.pass();
  ASSERT_TRUE(app.relativeModeActive);
  app.handover.picture.viewport = {20, 14, 960, 672, 320, 224};
  // 6 window pixels over a 3x picture are 2 native pixels, times 2.
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = app.windowId;
  e.motion.xrel = 6;
  e.motion.yrel = -3;
  SDL_PushEvent(&e);
  const int16_t x = app.console->bus.ports.mouse[0].accumulatedX;
  const int16_t y = app.console->bus.ports.mouse[0].accumulatedY;
  shell.pass();
  EXPECT_EQ(app.console->bus.ports.mouse[0].accumulatedX, x + 4);
  EXPECT_EQ(app.console->bus.ports.mouse[0].accumulatedY, y - 2);
  // Buttons: left, middle, right are bits 0, 1, 2.
  shell.buttons = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
  shell.pass();
  EXPECT_EQ(app.console->bus.ports.mouse[0].buttons, 5);
  // The menu releases everything.
  app.ui->setVisible(true);
  shell.pass();
  EXPECT_EQ(app.console->bus.ports.mouse[0].buttons, 0);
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
  updatePointerDevices(app);
  EXPECT_EQ(app.console->bus.ports.lightgun[1].x, 160);
  EXPECT_EQ(app.console->bus.ports.lightgun[1].y, 112);
  EXPECT_EQ(app.console->bus.ports.lightgun[1].buttons, 2) << "the left button is the trigger";
  EXPECT_TRUE(app.frameStep.pendingPointerInput[1].active);
  EXPECT_TRUE(app.ui->lightgunPointers[1].shown);
  EXPECT_FLOAT_EQ(app.ui->lightgunPointers[1].x, 20 + 160.5f * 3);
  EXPECT_FALSE(app.ui->lightgunPointers[0].shown);
  // Outside the picture the aim stays.
  shell.mouseX = 5;
  updatePointerDevices(app);
  EXPECT_EQ(app.console->bus.ports.lightgun[1].x, 160);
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
    updatePointerDevices(app);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("[POINTER] lightgun aim"); at != std::string::npos;
       at = log.find("[POINTER] lightgun aim", at + 1))
    ++lines;
  EXPECT_EQ(lines, 200u);
}

TEST(ShellHooks, FallbacksBeforeTheTargetsAndTheirBodiesAfter) {
  InputShell shell;
  DesktopApp& app = shell.app;
  DebuggerRuntimeHooks& hooks = app.debugger->hooks;
  // Before start-up installed them: the console's own pause flag, no stop
  // forwarding, no rewind.
  std::function<void(bool)> pause = std::move(app.setPausedFunction);
  std::function<bool()> recapture = std::move(app.rewindRecaptureTarget);
  app.setPausedFunction = nullptr;
  app.rewindRecaptureTarget = nullptr;
  hooks.setPaused(true);
  EXPECT_TRUE(app.console->paused);
  EXPECT_FALSE(hooks.rewindRecapture());
  app.setPausedFunction = pause;
  app.rewindRecaptureTarget = recapture;
  // Resuming drops a pending memory edit and the last stop.
  app.ui->memoryEditPendingAddress = 0xFF0000;
  app.ui->memoryEditInProgress = true;
  app.debugger->stop = {2, 0, 0x248, true};
  hooks.setPaused(false);
  EXPECT_FALSE(app.console->paused);
  EXPECT_FALSE(app.ui->memoryEditInProgress);
  EXPECT_EQ(app.debugger->stop.kind, 0);
  EXPECT_FALSE(app.debugger->stop.valid);
  // The preview refresh clears the taken flag; the stop resets input.
  app.pausedPreviewTaken = true;
  hooks.previewRefresh();
  EXPECT_FALSE(app.pausedPreviewTaken);
  app.frameStep.heldMasks[0] = kUp;
  hooks.debuggerStopped();
  EXPECT_EQ(app.frameStep.heldMasks[0], 0);
  EXPECT_TRUE(hooks.rewindRecapture()) << "the recapture made no checkpoint of the current frame";
}

TEST(ShellHooks, TourResyncDiscPathAndTheDebuggerSwitch) {
  InputShell shell;
  DesktopApp& app = shell.app;
  shell.pass();
  // The menu ends open either way.
  ASSERT_FALSE(app.ui->menuVisible);
  resyncUiHook(app);
  EXPECT_TRUE(app.ui->menuVisible);
  resyncUiHook(app);
  EXPECT_TRUE(app.ui->menuVisible);
  // The later path wins.
  postTourMessage(app, "/discs/one.cue");
  postTourMessage(app, "/discs/two.cue");
  EXPECT_TRUE(app.swapDiscDialog->completed);
  EXPECT_EQ(app.swapDiscDialog->chosenPath, "/discs/two.cue");
  EXPECT_FALSE(app.swapDiscDialog->open);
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
