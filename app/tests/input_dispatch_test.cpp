// Keys and gamepads through the real shell: the pad state the 68000 program
// reads in the same pass, every hotkey with its status, the fixed keys, the
// gamepad press and release pairing and file drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/input_test_support.h"
#include "imgui_internal.h"
#include "input/sdl_input.h"
#include "machine/genesis.h"
#include "state/cheat_engine.h"
#include "ui/ui_text.h"

namespace {

using namespace input_test;
using input::BindableAction;

TEST(InputDispatch, DefaultKeysDriveThePadInTheFrameOfTheSamePass) {
  InputShell shell;
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  DesktopApp& app = shell.app;
  ASSERT_TRUE(app.session.romLoaded);
  ASSERT_FALSE(app.ui->menuVisible);
  shell.pass(3);
  ASSERT_GT(shell.frames(), 0) << "the program's V-interrupt never ran";
  EXPECT_EQ(shell.padRead(0), 0);
  struct Row {
    SDL_Keycode key;
    uint16_t bit;
  } rows[] = {{SDLK_UP, kUp}, {SDLK_DOWN, kDown}, {SDLK_LEFT, kLeft}, {SDLK_RIGHT, kRight},
              {SDLK_Z, kA},   {SDLK_X, kB},       {SDLK_C, kC},       {SDLK_RETURN, kStart}};
  for (const Row& r : rows) {
    SCOPED_TRACE(SDL_GetKeyName(r.key));
    const uint16_t before = shell.frames();
    shell.key(r.key, true);
    shell.pass();
    EXPECT_EQ(shell.frames(), before + 1);
    EXPECT_EQ(shell.padRead(0), r.bit) << "not in the frame of the pass it arrived in";
    EXPECT_EQ(shell.padRead(1), 0);
    shell.pass(2);
    EXPECT_EQ(shell.padRead(0), r.bit) << "a held key did not stay held";
    shell.key(r.key, false);
    shell.pass();
    EXPECT_EQ(shell.padRead(0), 0);
  }
  // A, W, D and Q are the six-button pad's X, Y, Z and Mode: bits 8 to 11,
  // read by the program after the third TH fall.
  EXPECT_TRUE(shell.sixButtonMark(0)) << "port 1 does not answer as a six-button pad";
  EXPECT_TRUE(shell.sixButtonMark(1));
  EXPECT_EQ(shell.sixButtonRead(0), 0);
  const struct {
    SDL_Keycode key;
    uint16_t bit;
  } extra[] = {{SDLK_A, kX}, {SDLK_W, kY}, {SDLK_D, kZ}, {SDLK_Q, kMode}};
  for (const auto& r : extra) {
    SCOPED_TRACE(SDL_GetKeyName(r.key));
    shell.key(r.key, true);
    shell.pass();
    EXPECT_EQ(app.input.appliedMasks[0], r.bit);
    EXPECT_EQ(shell.sixButtonRead(0), r.bit) << "not in the frame of the pass it arrived in";
    EXPECT_EQ(shell.padRead(0), 0) << "a six-button key showed in the three-button reads";
    EXPECT_EQ(shell.sixButtonRead(1), 0);
    shell.key(r.key, false);
    shell.pass();
    EXPECT_EQ(shell.sixButtonRead(0), 0);
  }
}

TEST(InputDispatch, InputHandlingOfAPassWithoutEventsTakesWellUnderATenthOfAMillisecond) {
  zudarodi::test::TempDir dir;
  ShellArgs args({"zudarodi", "--config-dir", dir.path().string(), "--no-audio", padReadsRom()});
  writeAnsweredConfig(dir.path());
  DesktopApp app(DesktopApp::Options{.hiddenWindow = true});  // SDL's own counter
  ASSERT_EQ(app.startup(args.argc(), args.argv()), DesktopApp::kContinue);
  app.settings.vars.frame_limiter = false;
  for (int i = 0; i < 120; ++i) app.runPass();
  std::printf("input handling per pass: %.4f ms (smoothed)\n", app.mainLoop.stats.sdl);
  EXPECT_LT(app.mainLoop.stats.sdl, 0.1f);
  app.shutdown();
  configDirOverride.clear();
}

TEST(InputDispatch, KeysDuringTheMenuOrAHoldNeverReachTheGame) {
  InputShell shell;
  DesktopApp& app = shell.app;
  shell.pass(2);
  // Escape opens the menu and pauses; Return while it shows is the menu's.
  shell.tap(SDLK_ESCAPE);
  ASSERT_TRUE(app.ui->menuVisible);
  EXPECT_TRUE(app.console->paused);
  shell.key(SDLK_RETURN, true);
  shell.pass();
  EXPECT_EQ(app.input.heldMasks[0], 0);
  // Escape closes it: neither Escape nor the Return still down reach the game.
  shell.key(SDLK_ESCAPE, true);
  shell.pass();
  EXPECT_FALSE(app.ui->menuVisible);
  EXPECT_FALSE(app.console->paused);
  shell.pass(2);
  EXPECT_EQ(shell.padRead(0), 0);
  shell.key(SDLK_ESCAPE, false);
  shell.key(SDLK_RETURN, false);
  shell.pass();
  // The session's hold after the menu: keys wait until every key is up
  // (SDL's keyboard state, empty here, ends it in the same pass).
  app.input.holdKeysUntilReleased = true;
  shell.key(SDLK_Z, true);
  shell.pass();
  EXPECT_FALSE(app.input.holdKeysUntilReleased);
  EXPECT_EQ(shell.padRead(0), 0) << "a key during the hold reached the game";
  shell.key(SDLK_Z, false);
  shell.key(SDLK_Z, true);
  shell.pass();
  EXPECT_EQ(shell.padRead(0), kA);
}

TEST(InputDispatch, TheMenuOpensWithThePausedFrameAsItsPicture) {
  // Escape and the quick menu (F1): the pages' picture of the game is the
  // frame the menu paused on, opaque, from the menu's first frame.
  for (const SDL_Keycode k : {SDLK_ESCAPE, SDLK_F1}) {
    SCOPED_TRACE(SDL_GetKeyName(k));
    InputShell shell;
    DesktopApp& app = shell.app;
    shell.pass(3);
    ASSERT_EQ(app.ui->frameSnapshot.frameSnapshotTexture, nullptr);
    shell.tap(k);
    ASSERT_TRUE(app.ui->menuVisible);
    const AppUI::FrameSnapshot& snap = app.ui->frameSnapshot;
    ASSERT_NE(snap.frameSnapshotTexture, nullptr) << "the menu opened without a picture of the game";
    const Genesis::FramePicture picture = app.console->framePicture();
    ASSERT_EQ(snap.frameSnapshotWidth, 320);
    ASSERT_EQ(snap.frameSnapshotHeight, std::min(app.console->outputRows(), picture.rows));
    for (int y = 0; y < snap.frameSnapshotHeight; y += 37)
      for (int x = 0; x < 320; x += 29)
        ASSERT_EQ(snap.frameSnapshotPixels[size_t(y) * 320 + size_t(x)],
                  picture.pixels[size_t(y) * size_t(picture.stride) + size_t(x)] | 0xFF000000u);
  }
}

TEST(InputDispatch, F9AndF12AreTestedBeforeTheBindings) {
  // A [bindings] section that gives F9 to QuickSave and F12 to Pause.
  input::InputBindings b;
  b.loadDefaults();
  b.hotkeyKeyboard[size_t(int(BindableAction::QuickSave) - 12)] = input::InputSource::fromKey(SDLK_F9);
  b.hotkeyKeyboard[size_t(int(BindableAction::Pause) - 12)] = input::InputSource::fromKey(SDLK_F12);
  b.hotkeyKeyboard[size_t(int(BindableAction::ToggleFPS) - 12)] = input::InputSource::none();
  InputShell shell({}, "[bindings]\n" + input::saveBindingsSection(b));
  DesktopApp& app = shell.app;
  ASSERT_EQ(app.bindings->resolveKeyboard(SDLK_F9).action, BindableAction::QuickSave);
  shell.pass();
  shell.tap(SDLK_F9);
  EXPECT_TRUE(app.ui->debuggerVisible);
  EXPECT_EQ(shell.status_(), "Debugger panel");
  EXPECT_FALSE(app.console->hasState(1)) << "F9 reached its binding";
  shell.tap(SDLK_F9);
  EXPECT_FALSE(app.ui->debuggerVisible);
  EXPECT_EQ(shell.status_(), "Debugger hidden");
  // F12 steps an active tour (Shift: back) instead of pausing.
  app.ui->guiTour.active = true;
  app.ui->guiTour.currentStep = 5;
  app.ui->guiTour.frameInStep = 9;
  shell.tap(SDLK_F12);
  EXPECT_EQ(app.ui->guiTour.currentStep, 6);
  EXPECT_EQ(app.ui->guiTour.frameInStep, 1) << "staged, then the tap's pass counted";
  EXPECT_TRUE(app.ui->guiTour.capturePending);
  shell.key(SDLK_F12, true, false, SDL_KMOD_LSHIFT);
  shell.pass();
  EXPECT_EQ(app.ui->guiTour.currentStep, 5);
  EXPECT_FALSE(app.console->paused);
  // Without a tour F12 is an ordinary key (the staged steps opened the menu).
  app.ui->guiTour.active = false;
  app.ui->menuVisible = false;
  shell.tap(SDLK_F12);
  EXPECT_TRUE(app.console->paused);
}

TEST(InputDispatch, BindingCaptureAndTheTemporarilyHiddenMenuTakeKeysFirst) {
  InputShell shell;
  DesktopApp& app = shell.app;
  shell.pass();
  // A captured key is stored and saved, and reaches neither the game nor a
  // hotkey: F5 does not quick-save.
  app.ui->controls.bindingCapture = {AppUI::BindingCaptureMode::PlayerKeyboard, 0, 0, 33};
  shell.tap(SDLK_F5);
  EXPECT_EQ(app.bindings->keyboard[0][0], input::InputSource::fromKey(SDLK_F5));
  EXPECT_EQ(shell.status_(), "Saved input bindings");
  EXPECT_FALSE(app.ui->controls.bindingCapture.listening());
  app.ui->controls.bindingCapture = {AppUI::BindingCaptureMode::PlayerKeyboard, 0, 1, 33};
  shell.tap(SDLK_Z);
  EXPECT_EQ(app.input.heldMasks[0], 0);
  EXPECT_EQ(app.bindings->keyboard[0][1], input::InputSource::fromKey(SDLK_Z));
  // OpenMenu only ends the hidden state, restoring what it remembered.
  app.ui->temporarilyHidden = true;
  app.ui->temporarilyHiddenRestoreVisible = true;
  shell.tap(SDLK_ESCAPE);
  EXPECT_FALSE(app.ui->temporarilyHidden);
  EXPECT_TRUE(app.ui->menuVisible);
  EXPECT_FALSE(app.menuPause.held) << "the toggle ran as well";
}

TEST(Hotkeys, SlotsSaveAndLoad) {
  InputShell shell;
  DesktopApp& app = shell.app;
  shell.pass(5);
  EXPECT_EQ(app.input.selectedSlot, 1);
  // PrevSlot from 1 gives 9, NextSlot from 9 gives 1.
  shell.tap(SDLK_F4);
  EXPECT_EQ(app.input.selectedSlot, 9);
  EXPECT_EQ(shell.status_(), "Slot 9 selected");
  shell.tap(SDLK_F8);
  EXPECT_EQ(app.input.selectedSlot, 1);
  EXPECT_EQ(shell.status_(), "Slot 1 selected");

  app.ui->selectedSlot = 7;
  shell.tap(SDLK_F5);
  EXPECT_EQ(shell.status_(), "State saved to slot 1");
  EXPECT_EQ(app.ui->selectedSlot, 1) << "the interface's slot did not follow the save";
  const std::string path = app.console->getStatePath(1);
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  const int savedFrame = app.console->frameCount;
  shell.pass(10);
  // Held input goes with a load.
  shell.key(SDLK_UP, true);
  shell.pass();
  ASSERT_NE(app.input.heldMasks[0], 0);
  shell.audio.pauses = 0;
  shell.tap(SDLK_F7);
  EXPECT_EQ(shell.status_(), "State loaded from slot 1");
  EXPECT_EQ(app.input.heldMasks[0], 0);
  EXPECT_GE(app.console->frameCount, savedFrame);
  EXPECT_LE(app.console->frameCount, savedFrame + 1) << "the load did not restore the console";
  // Slot 3 is empty.
  shell.tap(SDLK_F8);
  shell.tap(SDLK_F8);
  shell.tap(SDLK_F7);
  EXPECT_EQ(shell.status_(), "No save state in slot 3");

  // The file loads in the headless runner.
  const std::string runner = std::string(ZUDARODI_HEADLESS_RUNNER);
  const std::string command = runner + " --rom " + padReadsRom() + " --load-state " + path + " --frames 2";
  EXPECT_EQ(std::system((command + " > /dev/null").c_str()), 0) << command;
}

TEST(Hotkeys, MenusPauseAndTheirPauseComesBack) {
  // One shell at a time: each shuts its own interface down.
  {
    InputShell noMedia({}, "", false);
    ASSERT_EQ(noMedia.status, DesktopApp::kContinue);
    noMedia.app.ui->setVisible(false);
    noMedia.tap(SDLK_F1);
    EXPECT_EQ(noMedia.status_(), "Load a ROM before opening Quick Menu");
    EXPECT_FALSE(noMedia.app.ui->menuVisible);
  }

  InputShell shell;
  DesktopApp& app = shell.app;
  shell.pass(2);
  shell.key(SDLK_UP, true);
  shell.pass();
  shell.audio.clears = 0;
  shell.tap(SDLK_F1);
  EXPECT_TRUE(app.ui->menuVisible);
  EXPECT_EQ(app.ui->currentPanel, AppUI::NowPlaying);
  EXPECT_TRUE(app.console->paused);
  EXPECT_TRUE(app.menuPause.held);
  EXPECT_FALSE(app.menuPause.pausedBefore);
  EXPECT_EQ(app.input.heldMasks[0], 0) << "pad input was not released";
  EXPECT_GE(shell.audio.clears, 1);
  // Closing the overlay gives the pause state back (main loop step 3).
  app.ui->setVisible(false);
  shell.pass();
  EXPECT_FALSE(app.console->paused);
  EXPECT_FALSE(app.menuPause.held);

  // The picker keeps a pause the user had.
  shell.tap(SDLK_SPACE);
  ASSERT_TRUE(app.console->paused);
  shell.tap(SDLK_F6);
  EXPECT_EQ(app.ui->currentPanel, AppUI::SaveStates);
  app.ui->setVisible(false);
  shell.pass();
  EXPECT_TRUE(app.console->paused);
}

TEST(Hotkeys, PauseFrameStepAndSingleStep) {
  InputShell shell;
  DesktopApp& app = shell.app;
  shell.pass(3);
  shell.audio.clears = 0;
  shell.tap(SDLK_SPACE);
  EXPECT_TRUE(app.console->paused);
  EXPECT_EQ(shell.audio.clears, 1);
  const int frame = app.console->frameCount;
  shell.pass(3);
  EXPECT_EQ(app.console->frameCount, frame) << "a paused console ran";
  // FrameStep: exactly one frame, paused again.
  shell.tap(SDLK_F);
  EXPECT_EQ(app.console->frameCount, frame + 1);
  EXPECT_TRUE(app.console->paused);
  // SingleStep: one instruction, a stop of kind 2 at the new program counter.
  // (The first step after a frame may finish the instruction the frame
  // ended in; the program's loop is nop, bra: 0x260 and 0x262.)
  shell.tap(SDLK_S);
  const uint32_t pc = app.console->programCounter();
  shell.tap(SDLK_S);
  EXPECT_NE(app.console->programCounter(), pc);
  EXPECT_TRUE(app.console->programCounter() == 0x260 || app.console->programCounter() == 0x262);
  EXPECT_EQ(app.debugger->service.stop, (DebuggerStopInfo{DebuggerStopReason::StepComplete,
                                                          app.console->programCounter() & 0xFFFFFF, 1}));
  // A step that ran says so; only a refused one says it waits.
  EXPECT_EQ(app.ui->overlay.statusText, "Stepped M68K instruction");
  // Resuming drops the stop.
  shell.tap(SDLK_SPACE);
  EXPECT_FALSE(app.console->paused);
  EXPECT_EQ(app.debugger->service.stop.reason, DebuggerStopReason::None);
  // Neither step acts on a running console.
  const int running = app.console->frameCount;
  shell.key(SDLK_F, true);
  shell.pass();
  EXPECT_EQ(app.console->frameCount, running + 1);
}

TEST(Hotkeys, SettingsTogglesAndTheirStatuses) {
  // One shell at a time: each shuts its own interface down.
  {
    InputShell shell;
    DesktopApp& app = shell.app;
    shell.pass();
    // ToggleTurbo: the setting flips and reaches config.ini.
    const bool turbo = app.settings.vars.auto_fire;
    shell.tap(SDLK_LSHIFT);
    EXPECT_EQ(app.settings.vars.auto_fire, !turbo);
    EXPECT_EQ(app.ui->inputCopies.autoFire, !turbo) << "the interface's mirror";
    EXPECT_EQ(shell.status_(), turbo ? "Turbo fire off" : "Turbo fire on");
    {
      std::ifstream ini(shell.dir.path() / "config.ini");
      std::stringstream text;
      text << ini.rdbuf();
      EXPECT_NE(text.str().find(std::string("auto_fire = ") + (turbo ? "false" : "true")), std::string::npos);
    }
    // ToggleFrameLimiter re-arms the deadline a period from now.
    shell.tap(SDLK_T);
    EXPECT_FALSE(app.settings.vars.frame_limiter);
    app.pacing.nextDeadline = 0;
    shell.tap(SDLK_T);
    EXPECT_TRUE(app.settings.vars.frame_limiter);
    EXPECT_GT(app.pacing.nextDeadline, shell.clock.now - 2 * app.pacing.ticksPerFrame);
    // ToggleFPS with the detailed profiler switches the console's profiling.
    app.settings.vars.profiler_mode = ProfilerMode::Detailed;
    app.settings.vars.show_fps = false;
    shell.tap(SDLK_F12);
    EXPECT_TRUE(app.settings.vars.show_fps);
    EXPECT_TRUE(app.console->profilingEnabled);
    shell.tap(SDLK_F12);
    EXPECT_FALSE(app.console->profilingEnabled);
    EXPECT_EQ(app.console->timings.m68k, 0.0);
    // ToggleCheats with media.
    ASSERT_TRUE(app.console->cheatEngine);
    shell.tap(SDLK_BACKSLASH);
    EXPECT_FALSE(app.console->cheats().enabled);
    EXPECT_EQ(shell.status_(), "Cheats disabled");
    shell.tap(SDLK_BACKSLASH);
    EXPECT_EQ(shell.status_(), "Cheats enabled");
    // The four shader hotkeys do nothing.
    const std::string before = shell.status_();
    for (SDL_Keycode k : {SDLK_H, SDLK_J, SDLK_MINUS, SDLK_EQUALS}) shell.tap(k);
    EXPECT_EQ(shell.status_(), before);
  }

  InputShell noMedia({}, "", false);
  noMedia.app.ui->setVisible(false);
  noMedia.tap(SDLK_BACKSLASH);
  EXPECT_EQ(noMedia.status_(), "Load a ROM before toggling cheats");
}

// Counts the shell's session leaves in `leaves`: F10 asks for one, unforced.
void countLeaves(DesktopApp& app, int& leaves) {
  leaves = 0;
  app.seams.leaveSession = [&leaves](bool force) {
    EXPECT_FALSE(force);
    ++leaves;
    return true;
  };
}

// F10 pressed: the session is left once, the loop ends and the shell shuts
// down cleanly.
void expectF10Quits(InputShell& shell, const int& leaves) {
  DesktopApp& app = shell.app;
  shell.key(SDLK_F10, true);
  app.runPass();
  EXPECT_EQ(leaves, 1);
  EXPECT_FALSE(app.running);
  EXPECT_TRUE(app.sessionLeft);
  EXPECT_EQ(app.shutdown(), 0);
  app.display.sdlInitialized = false;
}

TEST(Hotkeys, QuitLeavesTheSessionAndEndsTheLoopWithOrWithoutTheMenu) {
  // In play, over the in-game menu, and on the Home page of a start without
  // media.
  const struct { bool rom, menu; } cases[] = {{true, false}, {true, true}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rom ? "game" : "no media") + (c.menu ? ", menu open" : ""));
    InputShell shell({}, "", c.rom);
    DesktopApp& app = shell.app;
    int leaves = 0;
    countLeaves(app, leaves);
    shell.pass();
    app.ui->setVisible(c.menu);
    shell.pass();
    ASSERT_EQ(app.ui->menuVisible, c.menu);
    expectF10Quits(shell, leaves);
  }
}

TEST(Hotkeys, QuitWorksOverTheFirstRunWelcome) {
  // The welcome holds every other key back from the game, with a game held
  // paused behind it or over the Home page of a start without media.
  for (bool rom : {true, false}) {
    SCOPED_TRACE(rom ? "game" : "no media");
    InputShell shell({}, "", rom, true);
    DesktopApp& app = shell.app;
    ASSERT_TRUE(app.ui->showWelcome);
    int leaves = 0;
    countLeaves(app, leaves);
    shell.pass();
    shell.key(SDLK_F10, true, true);  // a repeat is no press
    shell.key(SDLK_Z, true);
    shell.pass();
    EXPECT_EQ(leaves, 0);
    EXPECT_EQ(app.input.heldMasks[0], 0);
    expectF10Quits(shell, leaves);
  }
}

TEST(Hotkeys, QuitOverTheWelcomeAsksWhenTheSaveFails) {
  InputShell shell({}, "", true, true);
  DesktopApp& app = shell.app;
  ASSERT_TRUE(app.ui->showWelcome);
  shell.pass();
  app.settings.vars.auto_save_state = true;
  // A regular file where the saves folder should be.
  std::filesystem::remove_all(app.settings.storage.saves);
  std::ofstream(app.settings.storage.saves) << "x";
  shell.key(SDLK_F10, true);
  shell.key(SDLK_F10, false);
  shell.pass();
  EXPECT_TRUE(app.running);
  ASSERT_TRUE(app.ui->confirmations.quitFailedModalOpen);
  // Its question is drawn in the welcome's place, where it can be answered.
  shell.pass();
  const auto drawn = [](const char* title) {
    ImGuiWindow* w = ImGui::FindWindowByName((std::string("##modal_blocker/") + title).c_str());
    return w && w->Active;
  };
  EXPECT_TRUE(drawn(UI::Text::CouldNotSaveBeforeQuitting));
  EXPECT_FALSE(drawn(UI::Text::ZozureDidaru));
  // Escape cancels the quit question alone; the welcome comes back.
  shell.tap(SDLK_ESCAPE);
  shell.pass();
  EXPECT_FALSE(app.ui->confirmations.quitFailedModalOpen);
  EXPECT_TRUE(app.ui->showWelcome);
  EXPECT_TRUE(drawn(UI::Text::ZozureDidaru));
  // Quit without saving ends the program from there.
  shell.key(SDLK_F10, true);
  shell.key(SDLK_F10, false);
  shell.pass();
  ASSERT_TRUE(app.ui->confirmations.quitFailedModalOpen);
  AppUI::Action quit;
  quit.type = AppUI::QuitWithoutSaving;
  handleAppAction(app, quit);
  EXPECT_FALSE(app.running);
}

TEST(Hotkeys, InputDeviceCycleStartsFromTheConfiguredDevices) {
  EXPECT_EQ(initialInputDeviceCycle(IoDeviceType::Gamepad, IoDeviceType::Gamepad), 0);
  EXPECT_EQ(initialInputDeviceCycle(IoDeviceType::Mouse, IoDeviceType::Gamepad), 1);
  EXPECT_EQ(initialInputDeviceCycle(IoDeviceType::Gamepad, IoDeviceType::Menacer), 2);
  EXPECT_EQ(initialInputDeviceCycle(IoDeviceType::Mouse, IoDeviceType::Justifier), 3);

  // From a Menacer on port 2 the next press gives the Justifier.
  InputShell shell({}, "[input]\nport2_device = menacer\n");
  DesktopApp& app = shell.app;
  ASSERT_EQ(app.console->portDevice(1), IoDeviceType::Menacer);
  shell.pass();
  struct Step {
    IoDeviceType p0, p1;
    const char* status;
  } steps[] = {{IoDeviceType::Gamepad, IoDeviceType::Justifier, "Input device: Justifier on Port 2"},
               {IoDeviceType::Gamepad, IoDeviceType::Gamepad, "Input device: Gamepad"},
               {IoDeviceType::Mouse, IoDeviceType::Gamepad, "Input device: Mega Mouse on Port 1"},
               {IoDeviceType::Gamepad, IoDeviceType::Menacer, "Input device: Menacer on Port 2"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.status);
    shell.key(SDLK_GRAVE, true);
    shell.key(SDLK_GRAVE, true, true);  // a repeat moves nothing
    shell.key(SDLK_GRAVE, false);
    shell.pass();
    EXPECT_EQ(shell.status_(), s.status);
    EXPECT_EQ(app.console->portDevice(0), s.p0);
    EXPECT_EQ(app.console->portDevice(1), s.p1);
    EXPECT_EQ(app.settings.vars.port1_device, s.p0);
    EXPECT_EQ(app.settings.vars.port2_device, s.p1);
  }
  std::ifstream ini(shell.dir.path() / "config.ini");
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("port2_device = menacer"), std::string::npos);
}

TEST(Hotkeys, NoRepeatHotkeysActOncePerPressQuickSaveRepeats) {
  InputShell shell;
  DesktopApp& app = shell.app;
  shell.pass();
  int saves = 0;
  // QuickSave repeats with the key.
  shell.key(SDLK_F5, true);
  shell.key(SDLK_F5, true, true);
  shell.key(SDLK_F5, true, true);
  shell.pass();
  saves = app.console->hasState(1) ? 1 : 0;
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(shell.status_(), "State saved to slot 1");
  // NextSlot repeats too: three events, three slots on.
  shell.key(SDLK_F8, true);
  shell.key(SDLK_F8, true, true);
  shell.key(SDLK_F8, true, true);
  shell.pass();
  EXPECT_EQ(app.input.selectedSlot, 4);
  // ToggleTurbo and ToggleCheats act once for a press and its repeats.
  const bool turbo = app.settings.vars.auto_fire;
  shell.key(SDLK_LSHIFT, true);
  shell.key(SDLK_LSHIFT, true, true);
  shell.key(SDLK_BACKSLASH, true);
  shell.key(SDLK_BACKSLASH, true, true);
  shell.pass();
  EXPECT_EQ(app.settings.vars.auto_fire, !turbo);
  EXPECT_FALSE(app.console->cheats().enabled);
  // QuickMenu: the repeat while the menu shows changes nothing.
  shell.key(SDLK_F1, true);
  shell.key(SDLK_F1, true, true);
  shell.pass();
  EXPECT_TRUE(app.ui->menuVisible);
}

TEST(Gamepads, StickAndDpadHoldADirectionUntilTheLastOfThemLetsGo) {
  InputShell shell;
  DesktopApp& app = shell.app;
  VirtualPad pad("Shell Test Pad");
  shell.pass(2);
  ASSERT_EQ(input::controllerRegistry.portOf(pad.id), 0) << "the added event was not handled";
  // Inside the dead zone nothing; past 8000 Right.
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 8000);
  shell.pass();
  EXPECT_EQ(shell.padRead(0), 0);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 8001);
  shell.pass();
  EXPECT_EQ(shell.padRead(0), kRight);
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
  shell.pass();
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
  shell.pass();
  EXPECT_EQ(shell.padRead(0), kRight) << "centring the stick let go of the D-pad's Right";
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
  shell.pass();
  EXPECT_EQ(shell.padRead(0), 0);
  // The other way round: the D-pad's release is not dispatched while the stick holds.
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  shell.pass();
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
  shell.pass();
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
  shell.pass();
  EXPECT_EQ(shell.padRead(0), kLeft);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
  shell.pass();
  EXPECT_EQ(shell.padRead(0), 0);
  // Face buttons: South is B, Start is Start.
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.button(SDL_GAMEPAD_BUTTON_START, true);
  shell.pass();
  EXPECT_EQ(shell.padRead(0), kB | kStart);
  // Removing the pad releases its port and forgets its records.
  pad.unplug();
  shell.pass();
  EXPECT_EQ(input::controllerRegistry.portOf(pad.id), -1);
  EXPECT_EQ(app.input.heldMasks[0], 0);
  EXPECT_EQ(shell.padRead(0), 0);
  EXPECT_TRUE(app.input.heldPadButtons.empty());
  EXPECT_TRUE(app.input.heldPadAxes.empty());
}

TEST(Gamepads, WithTheOverlayShownPadHotkeysActAndKeysOtherThanTheMenuKeyDoNot) {
  InputShell shell;
  DesktopApp& app = shell.app;
  VirtualPad pad("Shell Test Pad");
  shell.pass(2);
  shell.tap(SDLK_ESCAPE);
  ASSERT_TRUE(app.ui->menuVisible);
  // Keys: QuickSave and a pad key do nothing.
  shell.tap(SDLK_F5);
  EXPECT_FALSE(app.console->hasState(1));
  // Pad player buttons do nothing either.
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  shell.pass();
  EXPECT_EQ(app.input.heldMasks[0], 0);
  EXPECT_TRUE(app.input.heldPadButtons.empty());
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  // Guide (OpenMenu on the pad) closes the menu.
  pad.button(SDL_GAMEPAD_BUTTON_GUIDE, true);
  shell.pass();
  EXPECT_FALSE(app.ui->menuVisible);
  pad.button(SDL_GAMEPAD_BUTTON_GUIDE, false);
  shell.pass();
}

TEST(FileDrop, OneDragHandsOnlyItsFirstFileToTheInterface) {
  InputShell shell;
  DesktopApp& app = shell.app;
  shell.pass();
  size_t seen = 0;
  int type = 0;
  app.ui->testSeams.platformFrameHook = [&] {
    seen = std::max(seen, app.ui->actionQueue.size());
    if (!app.ui->actionQueue.empty()) type = app.ui->actionQueue.front().type;
  };
  const std::string rom = padReadsRom();
  auto drop = [&](SDL_EventType t, const char* path) {
    SDL_Event e{};
    e.type = t;
    e.drop.windowID = app.display.id;
    e.drop.data = path;
    SDL_PushEvent(&e);  // SDL copies the text
  };
  drop(SDL_EVENT_DROP_BEGIN, nullptr);
  for (int i = 0; i < 3; ++i) drop(SDL_EVENT_DROP_FILE, rom.c_str());
  drop(SDL_EVENT_DROP_COMPLETE, nullptr);
  shell.pass();
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(type, AppUI::OpenMedia);
  // A new drag hands over again; one during an interface modal does not.
  seen = 0;
  drop(SDL_EVENT_DROP_BEGIN, nullptr);
  drop(SDL_EVENT_DROP_FILE, rom.c_str());
  shell.pass();
  EXPECT_EQ(seen, 1u);
  seen = 0;
  drop(SDL_EVENT_DROP_COMPLETE, nullptr);
  app.ui->confirmations.consoleResetModalOpen = true;
  drop(SDL_EVENT_DROP_FILE, rom.c_str());
  shell.pass();
  app.ui->confirmations.consoleResetModalOpen = false;
  EXPECT_EQ(seen, 0u);
}

// The words of `text` a Japanese player would read as English: runs of
// Latin letters, less the names that stay as they are in Japanese.
std::vector<std::string> englishWords(const std::string& text) {
  static const char* const kNames[] = {"ZudaroDI", "ROM", "CD", "BIOS", "Menacer", "Justifier"};
  std::vector<std::string> found;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      word += c;
      continue;
    }
    if (word.size() >= 2 &&
        std::none_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return word == n; }))
      found.push_back(word);
    word.clear();
  }
  return found;
}

// Every status a hotkey shows and the window title, composed in Japanese
// as the player reads them: no English word may be left in a message whose
// pieces were translated apart ("スロット 2 selected").
TEST(Hotkeys, StatusesAndTheTitleReadWhollyInJapanese) {
  const auto expectJapanese = [](const std::string& text, const char* what) {
    EXPECT_FALSE(text.empty()) << what << ": nothing shown";
    const std::vector<std::string> words = englishWords(text);
    EXPECT_TRUE(words.empty()) << what << ": \"" << text << "\" keeps \"" << (words.empty() ? "" : words[0])
                               << "\"";
  };
  const std::string japanese = "[ui]\nlanguage = ja\n";
  {
    InputShell shell({}, japanese);
    ASSERT_EQ(UI::activeLanguage(), UI::Japanese);
    shell.pass();
    const struct {
      SDL_Keycode key;
      const char* what;
    } taps[] = {{SDLK_F4, "previous slot"},
                {SDLK_F8, "next slot"},
                {SDLK_F8, "next slot"},
                {SDLK_F5, "quick save"},
                {SDLK_F7, "quick load"},
                {SDLK_F8, "next slot"},
                {SDLK_F7, "load of an empty slot"},
                {SDLK_LSHIFT, "turbo"},
                {SDLK_LSHIFT, "turbo"},
                {SDLK_GRAVE, "input device"},
                {SDLK_GRAVE, "input device"},
                {SDLK_GRAVE, "input device"},
                {SDLK_GRAVE, "input device"},
                {SDLK_BACKSLASH, "cheats"},
                {SDLK_BACKSLASH, "cheats"}};
    for (const auto& t : taps) {
      shell.app.ui->setStatus("");
      shell.tap(t.key);
      expectJapanese(shell.status_(), t.what);
    }
  }
  {
    InputShell noMedia({}, japanese, false);
    expectJapanese(SDL_GetWindowTitle(noMedia.app.display.window), "the title without a ROM");
    noMedia.app.ui->setVisible(false);
    for (SDL_Keycode key : {SDLK_F1, SDLK_BACKSLASH}) {
      noMedia.app.ui->setStatus("");
      noMedia.tap(key);
      expectJapanese(noMedia.status_(), "a hotkey that needs a ROM");
    }
  }
  UI::setActiveLanguage(UI::English);
}

// A file's name in the window title as the status line and standard output
// give it: a newline escaped, a right-to-left override left out (it would
// show "evil" and then "line2exe.png" reversed). Hostile names opened one
// after the other: no control, separator or bidirectional control reaches
// the title, not even one made of the bytes around another left out.
TEST(Hotkeys, TheWindowTitleEscapesAFileName) {
  zudarodi::test::TempDir files;
  std::ifstream in(padReadsRom(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 0x200u);
  bytes.replace(0x100, 16, std::string(16, ' '));  // no console header: the file's name is the game's
  const auto write = [&](const std::string& name) {
    std::ofstream(files.path() / name, std::ios::binary) << bytes;
    return (files.path() / name).string();
  };
  const std::string first = "evil\nline2\xE2\x80\xAEgnp\xE2\x81\xA6\xE2\x80\x8F.bin";
  InputShell shell({write(first)}, "", false);
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  ASSERT_TRUE(shell.app.session.romLoaded);
  EXPECT_STREQ(SDL_GetWindowTitle(shell.app.display.window), "ZudaroDI - evil\\x0Aline2gnp.bin");
  const struct {
    const char* what;
    std::string name, title;
  } cases[] = {
      {"U+202E inside U+202E's bytes", "a\xE2\xE2\x80\xAE\x80\xAEz.bin", "a\\xE2\\x80\\xAEz.bin"},
      {"U+2066 inside U+2066's bytes", "a\xE2\xE2\x81\xA6\x81\xA6z.bin", "a\\xE2\\x81\\xA6z.bin"},
      {"U+061C inside its bytes", "a\xD8\xD8\x9C\x9Cz.bin", "a\\xD8\\x9Cz.bin"},
      {"line and paragraph separators", "a\xE2\x80\xA8z\xE2\x80\xA9.bin",
       "a\\xE2\\x80\\xA8z\\xE2\\x80\\xA9.bin"},
      {"C1 controls: NEL, CSI", "a\xC2\x85z\xC2\x9B[2J.bin", "a\\xC2\\x85z\\xC2\\x9B[2J.bin"},
      {"bytes that are not UTF-8", "\xFF\xFE\xC3\x28.bin", "\\xFF\\xFE\\xC3(.bin"},
      {"overlong forms of a newline and of U+202E", "a\xC0\x8Az\xF0\x82\x80\xAE.bin",
       "a\\xC0\\x8Az\\xF0\\x82\\x80\\xAE.bin"},
      {"a surrogate and a sequence cut short", "a\xED\xA0\x80z\xE2\x80.bin",
       "a\\xED\\xA0\\x80z\\xE2\\x80.bin"},
      {"a name in Japanese, a no-break space", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xC2\xA0\xC3\xBC.bin",
       "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xC2\xA0\xC3\xBC.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppUI::Action open;
    open.type = AppUI::OpenMedia;
    open.text = write(c.name);
    handleAppAction(shell.app, open);
    ASSERT_EQ(shell.app.session.media.path, open.text);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(shell.app.display.window)), "ZudaroDI - " + c.title);
  }
}

}  // namespace
