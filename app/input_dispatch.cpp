/*
 * Turns SDL events into pad buttons on the console, Timeline scrubbing, hotkey actions and
 * requests to the interface. handleInputEvent notes the event's time and picks a handler by type;
 * the key and pad handlers first let the interface claim the input, then resolve it through the
 * bindings and pass it to dispatchResolvedInput, which sets a port's button or runs or releases a
 * hotkey. Pad buttons and stick directions are also kept as held records in InputRecord, so that
 * letting go of one control does not release a button the other still holds. resetInputState
 * empties all of that state whenever the menu opens, a state is loaded or the devices change.
 */
#include "app/input_dispatch.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/audio_output.h"
#include "app/desktop_app.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "app/storage_folders.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "state/cheat_engine.h"
#include "state/rewind_manager.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/zozure_didaru_panel.h"

using input::BindableAction;
using input::GenesisButton;
using input::ResolvedInput;
using input::ResolvedInputKind;

namespace {

// A resolved key, button or axis: the Timeline's scrub, a pad button, or a
// hotkey's press or release.
void dispatchResolvedInput(DesktopApp& app, const ResolvedInput& r, bool pressed, bool repeat);
// The release of a held hotkey (the Timeline's hold ends).
void releaseHeldAction(DesktopApp& app, BindableAction action);

// Each row gives port 0's device, port 1's device and the status text. The row order is tied to
// the numbers initialInputDeviceCycle returns, so the two have to change together.
constexpr InputDeviceCycleEntry kDeviceCycle[4] = {
    {IoDeviceType::Mouse, IoDeviceType::Gamepad, "Input device: Mega Mouse on Port 1"},
    {IoDeviceType::Gamepad, IoDeviceType::Menacer, "Input device: Menacer on Port 2"},
    {IoDeviceType::Gamepad, IoDeviceType::Justifier, "Input device: Justifier on Port 2"},
    {IoDeviceType::Gamepad, IoDeviceType::Gamepad, "Input device: Gamepad"},
};

bool isPointerDevice(IoDeviceType device) {
  return device == IoDeviceType::Mouse || ioDeviceIsLightgun(device);
}

IoDeviceType consolePortDevice(const DesktopApp& app, int port) {
  return app.console->portDevice(size_t(port));
}

bool isHotkey(const ResolvedInput& r, BindableAction action) {
  return r.kind == ResolvedInputKind::Hotkey && r.action == action;
}

// A modal of the interface is up: its keys are the modal's.
bool interfaceModalOpen(const AppUI& ui) {
  return ui.confirmations.consoleResetModalOpen || ui.confirmations.overwriteModalOpen ||
         ui.confirmations.sessionLeaveModalOpen || ui.confirmations.quitFailedModalOpen;
}

// True when any focused widget wants keys, which is wider than textFieldTakesKeys. The context is
// tested first because GetIO needs one.
bool wantsKeyboard() {
  return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard;
}

// True only while text is being typed, so Quit still works when some other widget merely has the
// focus.
bool textFieldTakesKeys() {
  return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
}

void clearDebuggerStop(DesktopApp& app) {
  if (app.debugger) app.debugger->clearStopAndRasterCrossing();
}

// The menu opened over the game by a hotkey: the console held paused until
// the overlay closes (the main loop gives the pause back).
void openMenuOverGame(DesktopApp& app, int panel, bool keepEarlierPauseValue) {
  AppUI& ui = *app.ui;
  // When a hold is already running, the console is paused because of it. Reading paused again
  // would store true and leave the game paused after the menu closes, so a caller can ask to keep
  // the earlier value.
  if (!keepEarlierPauseValue || !app.menuPause.held) app.menuPause.pausedBefore = app.console->paused;
  app.console->paused = true;
  app.menuPause.held = true;
  refreshSaveSlotInfo(*app.console, *app.ui, app.slotCards, app.session);
  refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.settings.storage);
  if (panel == AppUI::NowPlaying) {
    app.pushPointerSettingsToUi();
    refreshCheatList(*app.console, *app.ui);
  }
  refreshFrameSnapshot(ui, app.handover, app.renderer.get(), *app.console, app.session.romLoaded);
  // The timeline is ended before the menu page takes its place.
  if (ui.timeline.rewindTimelineOpen) ui.finishRewindTimeline(false, true);
  ui.setVisible(true);
  ui.showPage(panel, 0);
  // While the menu is visible keyUp passes on no pad keys, so a button held at this moment would
  // otherwise stay pressed in the game.
  resetInputState(*app.console, app.input, app.pointer);
  clearAudioStream(app.audioDevice, app.audio);
}

void setSlotStatus(DesktopApp& app) {
  // One text with its number inside: the words around the number follow
  // the language's order.
  char text[96];
  // The translated text is itself the format string, so every language's version must take the
  // slot number as its single argument. Longer texts are cut to fit the buffer.
  std::snprintf(text, sizeof text, UI::tr(UI::Text::SlotSelected), app.input.selectedSlot);
  app.showStatus(text);
}

void cycleInputDevice(DesktopApp& app) {
  InputRecord& in = app.input;
  // The index names the entry to apply now; it is advanced only after the entry has been read.
  // From 3 this selects the two gamepads and wraps to 0, so the next press brings the mouse.
  const InputDeviceCycleEntry& entry = kDeviceCycle[std::clamp(in.inputDeviceCycle, 0, 3)];
  in.inputDeviceCycle = in.inputDeviceCycle >= 3 ? 0 : in.inputDeviceCycle + 1;
  app.settings.vars.port1_device = entry.port0;
  app.settings.vars.port2_device = entry.port1;
  app.input.portDevices = {entry.port0, entry.port1};
  // Buttons are released while the old devices are still on the ports; the new ones are plugged in
  // below.
  resetInputState(*app.console, app.input, app.pointer);
  releasePointerInput(app.pointerScene());
  for (int port = 0; port < 2; ++port)
    app.console->setPortDevice(port, port == 0 ? entry.port0 : entry.port1);
  app.pushPointerSettingsToUi();
  // The save callback is optional and may be empty.
  if (app.settings.saveSettings) app.settings.saveSettings(app.snapshotSettings());
  app.showStatus(entry.status);
}

void runHotkey(DesktopApp& app, BindableAction action, bool repeat) {
  AppUI& ui = *app.ui;
  Genesis& console = *app.console;
  InputRecord& in = app.input;
  // Key repeats arrive here as well. Cases that must act once per press test repeat themselves,
  // while stepping through the slots goes on as long as the key is held.
  switch (action) {
    case BindableAction::OpenMenu: {
      // An open timeline settles Escape itself (Cancel, with its Action),
      // also one the screenshot tour staged without the shell's record; the
      // command palette closes on it and gives the menu back as it was.
      if (interfaceModalOpen(ui) || app.ui->controls.bindingCapture.listening() ||
          app.rewind.timelinePageOpen() || ui.timeline.rewindTimelineOpen || ui.palette.paletteOpen)
        return;
      // Visibility is compared on both sides of resyncUiFromEmulator, so choosing the page and
      // resetting the input happen only when the menu opens, not when it closes.
      const bool wasVisible = ui.menuVisible;
      app.resyncUiFromEmulator();
      if (!wasVisible && ui.menuVisible) {
        if (app.session.romLoaded) ui.showPage(AppUI::NowPlaying, 0);
        resetInputState(*app.console, app.input, app.pointer);
      }
      return;
    }
    case BindableAction::QuickMenu:
      if (repeat) return;
      if (!app.session.romLoaded) {
        app.showStatus("Load a ROM before opening Quick Menu");
        return;
      }
      openMenuOverGame(app, AppUI::NowPlaying, true);
      return;
    case BindableAction::QuickSave: {
      const int slot = in.selectedSlot;
      std::string error;
      // The current picture is stored along with the state. The interface's selected slot follows
      // only after a successful save.
      if (console.saveState(slot, console.framePicture().pixels, &error)) {
        app.showStatus("State saved to slot " + std::to_string(slot));
        app.ui->selectedSlot = slot;
        refreshSaveSlotInfo(*app.console, *app.ui, app.slotCards, app.session);
      } else {
        std::printf("Failed to save state: %s\n", error.c_str());
        app.showStatus("Failed to save state: " + error);
      }
      return;
    }
    case BindableAction::QuickLoad: {
      const int slot = in.selectedSlot;
      // Nothing else has been touched at this point, so a failed load leaves the input, the rewind
      // history and the movie as they were.
      if (!console.loadState(slot)) {
        app.showStatus("No save state in slot " + std::to_string(slot));
        return;
      }
      // From here on, everything tied to the moment before the load is dropped: held input, the
      // debugger's stop, queued sound, the rewind history and a running movie.
      releasePointerInput(app.pointerScene());
      resetInputState(*app.console, app.input, app.pointer);
      // The loaded state may have other devices on its ports, so the interface is brought into
      // line with the console.
      app.syncPortDevicesToUi();
      clearDebuggerStop(app);
      std::string text = std::move(console.stateLoadWarning);
      // A moved-from string has no specified content, so it is emptied explicitly; otherwise an
      // old warning could show up at a later load.
      console.stateLoadWarning.clear();
      app.showStatus(text.empty() ? "State loaded from slot " + std::to_string(slot) : text);
      pauseAudioForStateLoad(app.audioDevice, app.audio);
      app.rewind.reset(app.ui.get());
      stopMovie(app.movieScene(), "state load", true);
      return;
    }
    case BindableAction::SaveStatePicker: openMenuOverGame(app, AppUI::SaveStates, false); return;
    case BindableAction::ToggleFPS:
      app.settings.vars.show_fps = !app.settings.vars.show_fps;
      console.profilingEnabled =
          app.settings.vars.show_fps && app.settings.vars.profiler_mode == ProfilerMode::Detailed;
      // Zeroed so that the last measured times do not linger once measuring stops.
      if (!console.profilingEnabled) console.timings = Genesis::Timings{};
      return;
    case BindableAction::ToggleFrameLimiter:
      app.settings.vars.frame_limiter = !app.settings.vars.frame_limiter;
      // Pacing starts afresh from the current time instead of from a deadline left over from
      // before the limiter was switched off.
      if (app.settings.vars.frame_limiter)
        rearmDeadline(app.pacing, app.clock->counter(), app.settings.vars.slow_motion);
      return;
    case BindableAction::Pause:
      // Does the same side work as setPausedAndClearAudio: queued sound goes on pausing, the
      // pending memory edit and the debugger's stop go on resuming. A change to one belongs in the
      // other.
      console.paused = !console.paused;
      if (console.paused) {
        clearAudioStream(app.audioDevice, app.audio);
      } else {
        ui.cancelPendingDebuggerMemoryEdit();
        clearDebuggerStop(app);
      }
      return;
    case BindableAction::Quit: app.quitRequested(); return;
    case BindableAction::FrameStep:
      // Stepping makes sense only from a pause, and the pause is restored at the end, so the key
      // can be pressed again for the next frame.
      if (!app.session.romLoaded || !console.paused) return;
      clearDebuggerStop(app);
      app.frameStep.debuggerStopped = false;
      // A stop left over from before would otherwise be taken for one raised by the stepped frame.
      console.breakPending = false;
      console.paused = false;
      // The flag is up for exactly this one call, so code reached from the frame can tell a step
      // from normal running.
      app.frameStep.stepping = true;
      runEmulatedFrame(app.frameScene());
      app.frameStep.stepping = false;
      app.rewind.captureFrame(app.rewindScene(), true, false);
      console.paused = true;
      // Drops the sound the single frame queued, as the game stands still again.
      clearAudioStream(app.audioDevice, app.audio);
      return;
    case BindableAction::SingleStep:
      if (!console.paused) return;
      // As the debugger's own step: the waiting text only when the
      // instruction could not run.
      clearDebuggerStop(app);
      // Without a debugger the console steps by itself.
      if (app.debugger)
        app.debugger->stepInstruction();
      else
        console.step();
      return;
    case BindableAction::Timeline:
      // Only the first press starts the hold; the matching release arrives through
      // releaseHeldAction. Both pass on the event's own time, from which the length of the press
      // is judged.
      if (!repeat) app.rewind.timelinePress(app.rewindScene(), in.eventTimeNs);
      return;
    case BindableAction::ToggleTurbo:
      if (repeat) return;
      app.settings.vars.auto_fire = !app.settings.vars.auto_fire;
      // The interface keeps its own copy of the setting, which has to be changed with it.
      app.ui->inputCopies.autoFire = app.settings.vars.auto_fire;
      if (app.settings.saveSettings) app.settings.saveSettings(app.snapshotSettings());
      app.showStatus(app.settings.vars.auto_fire ? "Turbo fire on" : "Turbo fire off");
      return;
    case BindableAction::NextSlot:
      // Slots run from 1 to 9 and wrap: 9 goes to 1 here, and 1 goes back to 9 in the case below.
      in.selectedSlot = in.selectedSlot >= 9 ? 1 : in.selectedSlot + 1;
      setSlotStatus(app);
      return;
    case BindableAction::PrevSlot:
      in.selectedSlot = in.selectedSlot <= 1 ? 9 : in.selectedSlot - 1;
      setSlotStatus(app);
      return;
    case BindableAction::CycleInputDevice:
      if (!repeat) cycleInputDevice(app);
      return;
    case BindableAction::ToggleCheats:
      if (repeat) return;
      if (!app.session.romLoaded) {
        app.showStatus("Load a ROM before toggling cheats");
        return;
      }
      // The flag is flipped first and the ROM patches then follow it, put in when cheats are on
      // and taken out when they are off. Changing the flag alone would leave the ROM in its former
      // condition.
      console.cheats().enabled = !console.cheats().enabled;
      if (console.cheats().enabled)
        console.cheats().syncRomPatches();
      else
        console.cheats().restoreAllRomPatches();
      refreshCheatList(*app.console, *app.ui);
      app.showStatus(console.cheats().enabled ? "Cheats enabled" : "Cheats disabled");
      return;
    // The four presentation-shader hotkeys are bindable but do nothing: the
    // developer panel chooses the debug view.
    default: return;
  }
}

// Forgets the records only and releases nothing on the console; gamepadRemoved does that itself
// before calling this.
void dropHeldRecordsOf(InputRecord& in, uint32_t id) {
  std::erase_if(in.heldPadButtons, [id](const HeldPadButton& b) { return b.id == id; });
  std::erase_if(in.heldPadAxes, [id](const HeldPadAxis& a) { return a.id == id; });
  in.axisTracker.removeInstance(id);
}

// Here button is the Genesis button and not the pad's own, which lets a D-pad press be matched
// with a stick direction bound to the same thing.
bool padButtonHeld(const InputRecord& in, uint32_t id, int32_t player, int32_t button) {
  return std::any_of(in.heldPadButtons.begin(), in.heldPadButtons.end(), [&](const HeldPadButton& b) {
    return b.id == id && b.player == player && b.button == button;
  });
}

// Hotkey records in this list carry player -1 with an action number in button, so comparing the
// player keeps them from matching a pad button.
bool padAxisHeld(const InputRecord& in, uint32_t id, int32_t player, int32_t button) {
  return std::any_of(in.heldPadAxes.begin(), in.heldPadAxes.end(), [&](const HeldPadAxis& a) {
    return a.id == id && a.player == player && a.button == button;
  });
}

// The tests run in order of priority and the first that claims the key returns, so moving one
// changes who gets the key.
void keyDown(DesktopApp& app, const SDL_KeyboardEvent& key) {
  AppUI& ui = *app.ui;
  const bool repeat = key.repeat;
  // 1: F12 steps an active GUI tour (Shift: back).
  if (key.key == SDLK_F12 && !repeat && ui.guiTour.active) {
    ui.stepGuiTourByHand((key.mod & SDL_KMOD_SHIFT) != 0);
    return;
  }
  // 2: the Controls page is waiting for a key.
  if (ui.controls.bindingCapture.listening()) {
    // The raw key is handed over without resolving it, so even a key that is already bound can be
    // chosen.
    ui.feedInputForRebind(input::InputSource::fromKey(int32_t(key.key)));
    return;
  }
  // 3: F9 is the debugger's, before any binding.
  if (key.key == SDLK_F9) {
    // Holding F9 toggles the debugger once, and the repeats are swallowed so that no binding sees
    // them.
    if (!repeat) setDebuggerOpen(app, !ui.debuggerVisible);
    return;
  }
  // 4.
  const ResolvedInput r = app.bindings->resolveKeyboard(key.key);
  if (isHotkey(r, BindableAction::OpenMenu)) {
    // With the interface hidden for a moment, this key only brings it back and does not also
    // toggle the menu.
    if (ui.temporarilyHidden) {
      ui.endTemporarilyHidden();
      return;
    }
    // Escape over an open drop-down or context menu closes only that popup
    // (the interface does, in its next frame); the next Escape is the menu's.
    if (key.key == SDLK_ESCAPE && ImGui::GetCurrentContext() &&
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
      return;
    // The debugger's panel keeps the key it holds: the menu would open (or
    // close) beneath it. Its own Escape leaves a maximised pane.
    if (app.debugger && app.debugger->hasKeyboard()) return;
    // Sent on before the menuVisible test below, since the same key must be able to close an open
    // menu.
    dispatchResolvedInput(app, r, true, repeat);
    return;
  }
  // 5: Quit works from everywhere: over the menu (the Home page of a start
  // without media is the menu), the debugger and the picture panel too,
  // except while a text field takes the keys.
  if (isHotkey(r, BindableAction::Quit)) {
    if (!repeat && !textFieldTakesKeys()) app.quitRequested();
    return;
  }
  // From here on the menu keeps every key for itself.
  if (ui.menuVisible) return;
  // The open panel alone does not block the game's keys, only a focused widget does.
  if (ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen && wantsKeyboard()) return;
  // A focused debugger widget takes its keys: the hex digits typed into the
  // memory view (F is a hotkey) and the arrows that move its cursor.
  if (ui.debuggerVisible && wantsKeyboard()) return;
  // 6: the developers' rewind probe.
  if (app.input.rewindDebugKeys && key.key == SDLK_BACKSPACE) {
    if (repeat) return;
    RewindManager* history = app.rewind.manager();
    // No history and no earlier checkpoint both end in the same message, and Backspace is used up
    // either way.
    const RewindCheckpoint* c = history ? history->stepFineByFrames(-1) : nullptr;
    if (c && app.rewind.restore(app.rewindScene(), *c, false)) {
      clearAudioStream(app.audioDevice, app.audio);
      app.showStatus("Rewind debug restore: frame " + std::to_string(c->frame));
    } else {
      app.showStatus("No rewind checkpoint available");
    }
    return;
  }
  // 7.
  dispatchResolvedInput(app, r, true, repeat);
}

void keyUp(DesktopApp& app, const SDL_KeyboardEvent& key) {
  const ResolvedInput r = app.bindings->resolveKeyboard(key.key);
  // Let through even with the menu open; otherwise a Timeline hold whose key is let go there would
  // never end.
  if (isHotkey(r, BindableAction::Timeline)) {
    releaseHeldAction(app, BindableAction::Timeline);
    return;
  }
  // Dropping these releases does no harm, because opening the menu already released all buttons
  // through resetInputState.
  if (!app.ui->menuVisible) dispatchResolvedInput(app, r, false, false);
}

void gamepadButton(DesktopApp& app, const SDL_GamepadButtonEvent& e, bool pressed) {
  InputRecord& in = app.input;
  if (app.ui->controls.bindingCapture.listening()) {
    // The press is offered as the new binding, and the release is swallowed so that it triggers
    // nothing.
    if (pressed) app.ui->feedInputForRebind(input::InputSource::fromPadButton(e.button));
    return;
  }
  const int32_t port = input::controllerRegistry.portOf(e.which);
  const ResolvedInput r = app.bindings->resolveControllerButton(port, SDL_GamepadButton(e.button));
  if (r.kind == ResolvedInputKind::PlayerButton) {
    if (app.ui->menuVisible) return;
    // During a movie the held records stay untouched, yet the input still goes on to
    // dispatchResolvedInput, where the Timeline may use Left and Right.
    if (!app.movies.playback.active) {
      const int32_t button = int32_t(r.button);
      if (pressed) {
        // One record per control keeps a repeated press from adding a duplicate.
        if (!padButtonHeld(in, e.which, r.player, button))
          in.heldPadButtons.push_back({e.which, r.player, button});
      } else {
        std::erase_if(in.heldPadButtons, [&](const HeldPadButton& b) {
          return b.id == e.which && b.player == r.player && b.button == button;
        });
        // The stick still holds the same direction: the button's release is not the game's.
        if (padAxisHeld(in, e.which, r.player, button)) return;
      }
    }
  }
  // Hotkeys get this far with the menu open as well; only player buttons were turned back above.
  dispatchResolvedInput(app, r, pressed, false);
}

void gamepadAxis(DesktopApp& app, const SDL_GamepadAxisEvent& e) {
  InputRecord& in = app.input;
  const int32_t port = input::controllerRegistry.portOf(e.which);
  // A negative port means the registry assigned none to this pad.
  if (port < 0 || app.ui->menuVisible) return;
  const bool leftStick = e.axis == SDL_GAMEPAD_AXIS_LEFTX || e.axis == SDL_GAMEPAD_AXIS_LEFTY;
  // With a mouse or light gun on the port and pointer input enabled, the left stick does not act
  // as a direction pad here.
  if (leftStick && app.settings.vars.pointer_input_enabled && isPointerDevice(consolePortDevice(app, port)))
    return;
  const SDL_GamepadAxis axis = SDL_GamepadAxis(e.axis);
  // Both directions are checked on every event, because a stick can swing across the centre
  // between two events: going from far left to far right has to release one and press the other.
  for (const input::ControllerAxisDirection dir :
       {input::ControllerAxisDirection::Negative, input::ControllerAxisDirection::Positive}) {
    const bool negative = dir == input::ControllerAxisDirection::Negative;
    // The dead zone's edge itself counts as centred; a value must lie strictly beyond it.
    const bool active = negative ? e.value < -kStickDeadZone : e.value > kStickDeadZone;
    const ResolvedInput r = app.bindings->resolveControllerAxis(port, axis, dir);
    const int32_t kind = negative ? 0 : 1;
    if (r.kind == ResolvedInputKind::Hotkey) {
      // Hotkeys on a stick act on entering the direction and release on leaving it.
      const int32_t action = int32_t(r.action);
      // The record in heldPadAxes marks that the stick is already in this direction. Axis events
      // keep arriving while it moves, and only a difference between the record and the current
      // position triggers anything.
      auto found = std::find_if(in.heldPadAxes.begin(), in.heldPadAxes.end(), [&](const HeldPadAxis& a) {
        return a.id == e.which && a.axis == e.axis && a.kind == kind && a.player < 0;
      });
      if (active && found == in.heldPadAxes.end()) {
        in.heldPadAxes.push_back({e.which, e.axis, kind, -1, action});
        dispatchResolvedInput(app, r, true, false);
      } else if (!active && found != in.heldPadAxes.end()) {
        in.heldPadAxes.erase(found);
        dispatchResolvedInput(app, r, false, false);
      }
      continue;
    }
    if (active) {
      // When the tracker returns false the direction is neither recorded nor pressed, so a stick
      // that is merely held does not press again with each event.
      if (!in.axisTracker.setActive(e.which, axis, dir, r)) continue;
      in.heldPadAxes.push_back({e.which, e.axis, kind, r.player, int32_t(r.button)});
      // The record above is kept during a movie too, so that the later release finds it, but the
      // press does not reach the console.
      if (!app.movies.playback.active) dispatchResolvedInput(app, r, true, false);
      continue;
    }
    // The release is built from what the tracker returns and not from r, so it does not depend on
    // what the stick is bound to by now.
    for (const auto& gone : in.axisTracker.setInactive(e.which, axis, dir)) {
      std::erase_if(in.heldPadAxes, [&](const HeldPadAxis& a) {
        return a.id == gone.instanceId && a.axis == e.axis && a.kind == kind && a.player == gone.player &&
               a.button == gone.button;
      });
      // The D-pad still holds it: stays pressed.
      if (padButtonHeld(in, e.which, gone.player, gone.button)) continue;
      ResolvedInput released;
      released.kind = ResolvedInputKind::PlayerButton;
      released.player = gone.player;
      released.button = GenesisButton(gone.button);
      if (app.movies.playback.active) {
        // Only a direction the Timeline holds is let go during a movie.
        const bool timelineDirection =
            gone.player == 0 &&
            ((released.button == GenesisButton::Left && app.rewind.timelineHoldsDirection(false)) ||
             (released.button == GenesisButton::Right && app.rewind.timelineHoldsDirection(true)));
        // A movie drives the console's buttons, so other stick releases end here. The Timeline's
        // own must pass, or its scrub would continue after the stick is centred.
        if (!timelineDirection) continue;
      }
      dispatchResolvedInput(app, released, false, false);
    }
  }
}

// Stick motion accumulators of a port: the pointer code's pending motion.
void zeroStickAccumulator(DesktopApp& app, int port) {
  // The port serves as an index into a two-element array, so any other value, such as a pad
  // without a port, is turned away.
  if (port != 0 && port != 1) return;
  app.input.pendingPointerInput[size_t(port)].dx = 0;
  app.input.pendingPointerInput[size_t(port)].dy = 0;
}

void gamepadAdded(DesktopApp& app, uint32_t id) {
  // A copy and not a reference, because openGamepad changes this very list and the ports before
  // and after are compared.
  const std::vector<input::ConnectedController> before = input::controllerRegistry.connected;
  input::openGamepad(id);
  for (const input::ConnectedController& now : input::controllerRegistry.connected) {
    const auto old = std::find_if(before.begin(), before.end(), [&](const input::ConnectedController& c) {
      return c.instanceId == now.instanceId;
    });
    // The new pad itself and pads that kept their port need nothing. Only a pad that was moved has
    // state tied to its former port.
    if (old == before.end() || old->port == now.port) continue;
    zeroStickAccumulator(app, old->port);
    dropHeldRecordsOf(app.input, now.instanceId);
  }
}

void gamepadRemoved(DesktopApp& app, uint32_t id) {
  // Asked before closeGamepad, while the registry still knows the pad.
  const int32_t port = input::controllerRegistry.portOf(id);
  if (port == 0 || port == 1) {
    zeroStickAccumulator(app, port);
    // A pad that is unplugged sends no button releases, so whatever it held is let go here.
    input::releasePort(*app.console, app.input.heldMasks, port);
    // The Timeline is scrubbed with port 0's directions only.
    if (port == 0) app.rewind.releaseTimelineDirections();
  }
  dropHeldRecordsOf(app.input, id);
  input::closeGamepad(id);
}

bool dialogOpen(const DesktopApp& app) {
  // The lock is held just long enough to read the flag, which may be written from another thread.
  // A null state means that no such dialog was started.
  auto busy = [](const auto& state) {
    if (!state) return false;
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->pending;
  };
  auto pickerOpen = [](const auto& state) {
    if (!state) return false;
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->open;
  };
  return busy(app.dialogs.openRom) || pickerOpen(app.dialogs.swapDisc) || busy(app.dialogs.storageFolder);
}

void fileDropped(DesktopApp& app, const SDL_DropEvent& drop) {
  InputRecord& in = app.input;
  if (drop.windowID != app.display.id) return;
  // The latch is cleared at both ends of a drop, so each drop gesture may deliver one file.
  if (drop.type == SDL_EVENT_DROP_BEGIN || drop.type == SDL_EVENT_DROP_COMPLETE) {
    in.dropHandled = false;
    return;
  }
  // When several files are dropped together, the first accepted one sets the latch and the rest
  // are ignored.
  if (drop.type != SDL_EVENT_DROP_FILE || in.dropHandled || !drop.data) return;
  // The open rewind timeline counts as a modal of the interface: a drop
  // would otherwise close it and start other media.
  if (app.startupModalOpen() || app.ui->controls.bindingCapture.listening() || interfaceModalOpen(*app.ui) ||
      app.ui->timeline.rewindTimelineOpen || dialogOpen(app) || app.discExtractionActive())
    return;
  in.dropHandled = true;
  app.ui->requestMediaDrop(drop.data);
}

}  // namespace

// Returns the row that the next press will apply, one past the current one. With a Menacer on port
// 1, which is row 1, it returns 2, so the next press brings the Justifier; two gamepads give 0 and
// the mouse comes next. Port 1 is looked at first, so a light gun there wins over a mouse on port
// 0.
int initialInputDeviceCycle(IoDeviceType port0, IoDeviceType port1) {
  if (port1 == IoDeviceType::Menacer) return 2;
  if (port1 == IoDeviceType::Justifier) return 3;
  return port0 == IoDeviceType::Mouse ? 1 : 0;
}

const InputDeviceCycleEntry& inputDeviceCycleEntry(int index) {
  // Clamped, so an index outside 0 to 3 yields the nearest row instead of reading beyond the
  // table.
  return kDeviceCycle[std::clamp(index, 0, 3)];
}

namespace {

// Only the Quit hotkey acts on the key, and not while a text field takes it.
void quitKeyAlone(DesktopApp& app, const SDL_Event& event, bool textField) {
  // The caller supplies the text field's state, since the main window and the debugger's window
  // each have their own source for it.
  if (event.type != SDL_EVENT_KEY_DOWN || event.key.repeat || textField) return;
  if (isHotkey(app.bindings->resolveKeyboard(event.key.key), BindableAction::Quit)) app.quitRequested();
}

}  // namespace

void keyDuringInputHold(DesktopApp& app, const SDL_Event& event) {
  quitKeyAlone(app, event, textFieldTakesKeys());
}

void keyInDebuggerWindow(DesktopApp& app, const SDL_Event& event) {
  quitKeyAlone(app, event, app.debugger && app.debugger->host.takesTextInput());
}

// Returns true for every event type it has a handler for, even when that handler then ignored the
// event; false means the type is not handled here.
bool handleInputEvent(DesktopApp& app, const SDL_Event& event) {
  // The Timeline judges a tap by its key's own times.
  app.input.eventTimeNs = event.common.timestamp;
  switch (event.type) {
    case SDL_EVENT_KEY_DOWN: keyDown(app, event.key); return true;
    case SDL_EVENT_KEY_UP: keyUp(app, event.key); return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: gamepadButton(app, event.gbutton, true); return true;
    case SDL_EVENT_GAMEPAD_BUTTON_UP: gamepadButton(app, event.gbutton, false); return true;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: gamepadAxis(app, event.gaxis); return true;
    case SDL_EVENT_GAMEPAD_ADDED: gamepadAdded(app, event.gdevice.which); return true;
    case SDL_EVENT_GAMEPAD_REMOVED: gamepadRemoved(app, event.gdevice.which); return true;
    // All three share one handler, which needs the begin and complete events to reset its latch.
    case SDL_EVENT_DROP_BEGIN:
    case SDL_EVENT_DROP_COMPLETE:
    case SDL_EVENT_DROP_FILE: fileDropped(app, event.drop); return true;
    case SDL_EVENT_MOUSE_MOTION: accumulateHostMotion(app.pointerScene(), event.motion); return true;
    default: return false;
  }
}

namespace {

void dispatchResolvedInput(DesktopApp& app, const ResolvedInput& r, bool pressed, bool repeat) {
  if (r.kind == ResolvedInputKind::PlayerButton) {
    // 1: while the Timeline is held, player 1's Left and Right scrub.
    if (r.player == 0 && (r.button == GenesisButton::Left || r.button == GenesisButton::Right) &&
        app.rewind.timelineDirection(r.button == GenesisButton::Right, pressed, repeat))
      return;
    // 2.
    if (!app.running) return;
    // Covers both a player without a port and numbers beyond the console's two ports.
    const int32_t port = r.player;
    if (port != 0 && port != 1) return;
    // Pad buttons do not act on a port that holds a mouse or a light gun.
    if (isPointerDevice(consolePortDevice(app, port))) return;
    // 3.
    const int32_t button = int32_t(r.button);
    // Checked because the number comes straight from the binding; only real pad buttons may be
    // passed on to the held masks.
    if (button >= 0 && button < input::kPadButtonCount)
      input::setTrackedButton(*app.console, app.input.heldMasks, port, button, pressed);
    return;
  }
  if (r.kind != ResolvedInputKind::Hotkey) return;
  // Releases never reach runHotkey, so each action runs on the press alone.
  if (!pressed) {
    releaseHeldAction(app, r.action);
    return;
  }
  runHotkey(app, r.action, repeat);
}

void releaseHeldAction(DesktopApp& app, BindableAction action) {
  // The Timeline is the only action with a hold to end, so releasing any other hotkey does
  // nothing.
  if (action == BindableAction::Timeline)
    app.rewind.timelineRelease(app.rewindScene(), app.input.eventTimeNs);
}

}  // namespace

void resetInputState(Genesis& console, InputRecord& input, PointerRecord& pointer) {
  // The console lets go of the buttons first, before the masks that record them are zeroed.
  for (int port = 0; port < 2; ++port) input::releasePort(console, input.heldMasks, port);
  input.heldMasks = {};
  // Also drops the hold-to-toggle latch, which would otherwise keep a face button pressed with
  // nobody touching it.
  input.toggle = {};
  input.pendingPointerInput = {};
  pointer.hostMotionX = pointer.hostMotionY = 0;
  pointer.lastAimValid = false;
  // The held records and the axis tracker are emptied together, because gamepadAxis relies on them
  // agreeing about which stick directions are active.
  input.heldPadButtons.clear();
  input.heldPadAxes.clear();
  input.axisTracker.active.clear();
}
