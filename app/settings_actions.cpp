// The settings Actions: window and picture (13, 19, 20, 44-49, 51-58) and
// audio, system, interface, input and update settings (12, 14-17, 50,
// 59-62, 64-66, 71-81, 84-90, 131). Each stores the shell's live value of
// its config.ini key and applies it at once; the dispatcher's persistence
// step then saves the persisted ones.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/desktop_app.h"
#include "app/session.h"
#include "debugger/debugger_runtime.h"
#include "input/sdl_input.h"
#include "machine/genesis.h"
#include "render/game_renderer.h"
#include "render/vulkan_context.h"
#include "ui/app_ui.h"
#include "ui/gui_tour_driver.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/zozure_didaru_panel.h"

using A = AppUI::ActionType;

namespace {

// Whole seconds since the Unix epoch from the system's wall clock, the time handed to the update
// checker for its checks.
int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gathers what pausing and resuming touch into one bundle. The callers here pass the same
// SessionScene twice, once for its live part and once for its host part.
PauseEffects pauseEffects(const LiveSession& live, const SessionHost& host, DebuggerRuntime* debugger) {
  return {live.console, live.ui, debugger, host.audioDevice, host.audio};
}

// The window-mode calls, or the test's stand-ins for them.
bool presentationMode(const SettingsScene& s, FullscreenMode mode) {
  AppConfig& v = s.session.vars;
  if (s.window.seam.apply) return s.window.seam.apply(mode);
  return applyPresentationMode(s.session.display.window, mode, v.window_scale, s.window.resolutions,
                               s.window.resolutionIndex, v.fullscreen_width, v.fullscreen_height,
                               v.fullscreen_refresh);
}

// Asks the window itself rather than the recorded mode, which is why the failure paths use it to
// correct the record. With no window the answer is Windowed.
FullscreenMode windowMode(const SettingsScene& s) {
  if (s.window.seam.active) return s.window.seam.active();
  SDL_Window* window = s.session.display.window;
  return window ? activeFullscreenMode(window) : FullscreenMode::Windowed;
}

void windowedSize(const SettingsScene& s) {
  if (s.window.seam.applyWindowed)
    s.window.seam.applyWindowed();
  else if (s.session.display.window)
    applyWindowedSize(s.session.display.window, s.session.vars.window_scale);
}

void refreshResolutions(const SettingsScene& s) {
  refreshFullscreenResolutions(s.window, s.session.display.window, s.session.vars, &s.session.ui);
}

// The detailed share table collects only while both settings ask for it,
// and starts from zero after every switch-off.
void syncDetailedProfiling(Genesis& console, const AppConfig& vars) {
  // Runs after either setting changes and works the flag out from both. With the FPS display on
  // and the mode Simple, the flag is false and the timings are zeroed; switching on while already
  // on keeps the totals.
  console.profilingEnabled = vars.show_fps && vars.profiler_mode == ProfilerMode::Detailed;
  if (!console.profilingEnabled) console.timings = Genesis::Timings{};
}

// The record takes the requested mode first and is replaced by the window's real mode if the
// switch fails. The UI copy is taken only after that, so it shows the outcome and not the request.
void presentationModeAction(const SettingsScene& s, int value) {
  s.window.fullscreenMode = FullscreenMode(value);
  if (!presentationMode(s, s.window.fullscreenMode)) {
    showStatus(s.session.ui, "Failed to switch display mode");
    // What is saved must be what the window really is.
    s.window.fullscreenMode = windowMode(s);
  }
  s.session.ui.videoCopies.fullscreenMode = s.window.fullscreenMode;
  refreshResolutions(s);
}

// Value is an index into the window record's resolution list. The choice is stored in the record
// and the settings first, and the display is switched only when exclusive fullscreen is already
// active.
void fullscreenResolutionAction(const SettingsScene& s, int value) {
  WindowRecord& w = s.window;
  AppConfig& v = s.session.vars;
  AppUI& ui = s.session.ui;
  // An index outside the list changes nothing, and with an empty list that is any index.
  if (value < 0 || size_t(value) >= w.resolutions.size()) return;
  // This refers into the list itself, so its fields are copied out before anything that could
  // rebuild the list.
  const FullscreenResolution& entry = w.resolutions[size_t(value)];
  w.resolutionIndex = value;
  v.fullscreen_width = entry.width;
  v.fullscreen_height = entry.height;
  v.fullscreen_refresh = entry.refresh;
  // Windowed and borderless only remember the choice for the next exclusive
  // switch.
  if (w.fullscreenMode != FullscreenMode::Exclusive) {
    // The list and the display name go back unchanged; only the selected index is new.
    ui.setFullscreenResolutions(w.resolutions, w.resolutionIndex, ui.videoCopies.fullscreenDisplayName);
    return;
  }
  // The switch reads the index and size stored above, so it has to come after them.
  if (!presentationMode(s, FullscreenMode::Exclusive)) {
    showStatus(ui, "Failed to switch fullscreen resolution");
    // After a failed switch the window may no longer be in exclusive mode, so the mode is read
    // back before it is copied to the UI.
    w.fullscreenMode = windowMode(s);
  }
  ui.videoCopies.fullscreenMode = w.fullscreenMode;
  refreshResolutions(s);
}

// A power-on in the new timing; unlike Action 4 the RAM search and the
// code/data log stay.
void videoStandardAction(const SessionScene& s, int value) {
  // The order matters: the standard is set before the reset so that the power-on runs in it, and
  // everything derived from the timing is refreshed after the reset. A pause held by the menu
  // stays, whereas resetConsoleAction releases it.
  Genesis& console = s.console;
  s.vars.video_standard = VideoStandardMode(value);
  console.setVideoStandard(resolveVideoStandard(s.vars.video_standard, console));
  console.reset(ConsoleResetKind::PowerOn);
  resetFrameDiagnostics(s.captureCounters);
  // The reset may have re-read the cartridge's own preference.
  console.setVideoStandard(resolveVideoStandard(s.vars.video_standard, console));
  // The debugger's layer switches return to their defaults, and the debugger hears of the reset,
  // as resetDebuggerView does for a soft reset.
  console.setVDPDebugRenderConfig(VDPDebugRenderConfig{});
  if (s.debugger) s.debugger->noteConsoleReset();
  // The movie and the rewind history both describe the run that the power-on has just ended, so
  // neither can carry on into the new one.
  stopMovie(s.movieScene(), "video-standard reset", false);
  s.rewind.reset(&s.ui);
  // Sound still queued comes from before the reset and would otherwise play over the new start.
  if (s.audioDevice.stream) SDL_ClearAudioStream(s.audioDevice.stream);
  // This has to follow the second setVideoStandard call, because only then is the console's
  // standard final.
  refreshFrameTiming(console, s.pacing, s.clock.counter(), s.vars.slow_motion, &s.ui, s.rewind.manager());
  refreshMovieList(s.ui, s.movies, console, s.session, s.storage);
  // The message names the timing the console ended up with, since the requested mode goes through
  // resolveVideoStandard and need not name PAL or NTSC itself.
  showStatus(s.ui, console.isPal() ? "Switched to PAL timing" : "Switched to NTSC timing");
}

// The wish is stored whatever the backend. OpenGL applies it at once through the swap interval
// when a context exists, while Vulkan defers it to a swapchain rebuild.
void vsyncAction(const SettingsScene& s, bool on) {
  s.session.vars.vsync = on;
  if (s.backend == RendererBackend::OpenGL) {
    if (s.session.display.glContext) SDL_GL_SetSwapInterval(on ? 1 : 0);
    return;
  }
  // An unchanged value returns here, so repeating the same choice does not cause a swapchain
  // rebuild.
  if (g_vkCtx.vsync == on) return;
  // Without a device only the value is stored, as there is no swapchain to rebuild.
  g_vkCtx.vsync = on;
  // The next frame rebuilds the swapchain with the matching present mode.
  if (g_vkCtx.device != VK_NULL_HANDLE) g_vkCtx.presentModeChangePending = true;
}

// The Raw bypass goes with a new shader choice, and the panel's hold follows.
void shaderChoiceChanged(const SettingsScene& s) {
  // Callers store the new shader mode before calling this. The bypass is cleared first because
  // both calls below read it: left on, it would make the renderer get ShaderMode::None instead of
  // the new choice.
  const SessionScene& ss = s.session;
  s.shaderBypass = false;
  refreshPresentationShader(ss.ui, ss.renderer, ss.vars.shader_mode, s.shaderBypass);
  syncMenuPause(pauseEffects(ss, ss, ss.debugger), s.panelPause, ss.menuPause,
                shaderPanelHoldsGame(ZozureDidaruPanel::of(ss.ui).zozureDidaruPanelOpen, ss.vars.shader_mode,
                                     s.shaderBypass));
}

// Turns one menu value into a shader mode and composite strengths. Value 0 gives no shader and
// strengths of 0, value 1 no shader with luma and chroma at 1, and value 2 the ZozureDidaru shader
// with strengths of 0.
void pauseMenuLookAction(const SettingsScene& s, int value) {
  AppUI& ui = s.session.ui;
  s.session.vars.shader_mode = value == 2 ? ShaderMode::ZozureDidaru : ShaderMode::None;
  ui.shaderMode = s.session.vars.shader_mode;
  // Look 1 is the composite signal over the plain picture.
  const float composite = value == 1 ? 1.0f : 0.0f;
  // Only the three composite fields are overwritten; the rest of the player's tuning stays as it
  // was.
  ui.tuning.compositeLuma = composite;
  ui.tuning.compositeChroma = composite;
  ui.tuning.compositeCross = 0.0f;
  // Comes last because it passes the shader mode and the tuning set above on to the renderer.
  shaderChoiceChanged(s);
}

// Changes the configured backend only. The running one, s.backend, stays until a restart, and
// quitAction passes the configured one to the new process.
void rendererBackendAction(const SettingsScene& s, int value) {
  AppUI& ui = s.session.ui;
  s.configuredBackend = RendererBackend(value);
  ui.videoCopies.savedRendererBackend = s.configuredBackend;
  // An unapplied choice in the Video tab's combo stays where the user left it.
  if (!ui.videoCopies.rendererSelectionPending) ui.videoCopies.selectedRendererBackend = s.configuredBackend;
  // Written here, ahead of the save every persisted setting gets, so that
  // the status says what the file now holds: a restart from this session
  // carries the choice on its command line, a later start only from the file.
  app_cli::dropOverride(s.save.overrides, app_cli::LaunchSetting::renderer_backend);
  // The check stands before the call so that a missing save function ends in a clear error rather
  // than in a status message about a save that never ran.
  if (!s.save.write) throw std::logic_error("settings-save function not installed");
  s.save.write(snapshotSettings(s.save.sources));
  // Success is judged by comparing the persisted copy with the choice, because that copy changes
  // only when the write succeeded.
  showStatus(ui, s.persisted.renderer_backend == s.configuredBackend
                     ? "Renderer change saved; restart to apply"
                     : "Could not save the renderer change. It applies only to a restart from this session.");
}

// With a renderer, the values go to it first and are read back, so the UI holds what it accepted.
// Without one, the values are kept in the UI alone and the profile uniforms are not used.
void pictureTuningAction(const SettingsScene& s, const AppUI::Action& action) {
  AppUI& ui = s.session.ui;
  if (GameRenderer* r = s.session.renderer) {
    r->setZozureDidaruDebugMode(action.value);
    ui.pictureTuning.zozureDidaruDebugMode = r->debugMode;
    r->setZozureDidaruTuning(action.tuning);
    r->previewDirty = true;
    r->profileUniforms = action.profileUniforms;  // the 608-byte block, whole
    // The sliders show what the renderer accepted.
    ui.tuning = r->tuning;
  } else {
    // No renderer is there to limit the mode, so it is limited here: 99 becomes 42 and -1 becomes
    // 0.
    ui.pictureTuning.zozureDidaruDebugMode = std::clamp(action.value, 0, 42);
    ui.tuning = action.tuning;
  }
  // Must follow the tuning assignment, since it sends ui.tuning to the renderer again. With the
  // bypass on, it zeroes the composite part on the way, and the sliders keep their values.
  refreshPresentationShader(ui, s.session.renderer, s.session.vars.shader_mode, s.shaderBypass);
}

// The setting keeps the player's wish while the UI shows the effect. Switched on with a renderer
// that has no dedither available, the setting is true but both the renderer and the UI say off.
void deditherAction(AppConfig& vars, AppUI& ui, GameRenderer* renderer, bool on) {
  vars.zozure_didaru_dedither = on;
  bool active = false;
  if (GameRenderer* r = renderer) {
    r->previewDirty = true;
    active = on && r->deditherAvailable;
    r->deditherEnabled = active;
  }
  ui.videoCopies.deditherEnabled = active;
}

void welcomeChoiceAction(const SettingsScene& s, bool useIt) {
  const SessionScene& ss = s.session;
  // Either answer counts as shown, in the effective settings as well as the live ones. Declining
  // leaves the shader mode as it was.
  s.effective.zozure_didaru_welcome_shown = true;
  ss.vars.zozure_didaru_welcome_shown = true;
  if (useIt) ss.vars.shader_mode = ShaderMode::ZozureDidaru;
  ss.ui.shaderMode = ss.vars.shader_mode;
  refreshPresentationShader(ss.ui, ss.renderer, ss.vars.shader_mode, s.shaderBypass);
  // Not in the persisted set: this answer saves itself.
  if (!s.save.write) throw std::logic_error("settings-save function not installed");
  s.save.write(snapshotSettings(s.save.sources));
  // Gives back the start-up pause, unless another start-up modal is still open.
  releaseStartupModal(pauseEffects(ss, ss, ss.debugger), ss.input, s.startupPause,
                      ss.session.romLoaded && ss.vars.pointer_input_enabled);
}

// ---- Audio, system, interface, input ----

void muteAction(AppConfig& vars, AppUI& ui, const AudioDevice& audioDevice) {
  // Only the flag flips; the volume is left alone, so unmuting returns to the same level.
  vars.muted = !vars.muted;
  ui.systemCopies.audioAvailable = audioDevice.stream != nullptr;
  ui.systemCopies.audioMuted = vars.muted;
  ui.systemCopies.audioVolume = vars.volume_percent;
  // Drops what is already queued, so that sound from before the switch does not play on after it.
  if (audioDevice.stream) SDL_ClearAudioStream(audioDevice.stream);
  showStatus(ui, vars.muted ? "Audio muted" : "Audio unmuted");
}

void slowMotionAction(AppConfig& vars, AppUI& ui, const AudioDevice& audioDevice, PacingRecord& pacing,
                      HostClock& clock, bool on) {
  // The setting and its UI copy hold even if SDL refuses the new ratio; that failure is only a
  // warning and affects the sound alone.
  vars.slow_motion = on;
  ui.inputCopies.slowMotion = on;
  if (audioDevice.stream) {
    // Queued samples were made for the old speed. At ratio 0.5 the stream uses up its input half
    // as fast, so a frame's sound lasts twice as long, at a lower pitch.
    SDL_ClearAudioStream(audioDevice.stream);
    if (!SDL_SetAudioStreamFrequencyRatio(audioDevice.stream, on ? 0.5f : 1.0f))
      std::fprintf(stderr, "Warning: Could not set slow-motion audio ratio: %s\n", SDL_GetError());
  }
  // The pending deadline was worked out for the previous speed, so pacing starts afresh from now
  // with the new one.
  rearmDeadline(pacing, clock.counter(), on);
}

// 2 or 3 for a light gun on the second port, else 1 for a mouse on the
// first, else 0.
int pointerDeviceKindFor(IoDeviceType port0, IoDeviceType port1) {
  // The gun's enum value is returned directly, so renumbering IoDeviceType changes this result. A
  // gun on the second port wins over a mouse on the first, and a mouse on the second port alone
  // gives 0.
  if (port1 == IoDeviceType::Menacer || port1 == IoDeviceType::Justifier) return int(port1);
  return port0 == IoDeviceType::Mouse ? 1 : 0;
}

// A port other than 0 or 1 changes no device, but the values derived from the settings are still
// published again.
void portDeviceAction(Genesis& console, InputRecord& input, AppUI& ui, AppConfig& v, int port, int device) {
  if (port == 0 || port == 1) {
    const IoDeviceType type = IoDeviceType(device);
    (port == 0 ? v.port1_device : v.port2_device) = type;
    // The device goes in before the calibration, which is applied to that port.
    console.setPortDevice(port, type);
    console.applyLightgunCalibration(port);
  }
  // Both derived values are rebuilt from the two stored settings, so they stay in step whichever
  // port changed.
  input.portDevices = {v.port1_device, v.port2_device};
  input.pointerDeviceKind = pointerDeviceKindFor(v.port1_device, v.port2_device);
  pushPointerSettingsToUi(ui, v);
}

// Moves a pad to another port, then finds which pads really moved by comparing the registry before
// and after. This covers any other pad the assignment displaced as well as the one named.
void padRouteAction(const SettingsScene& s, int instanceId, int port) {
  using input::controllerRegistry;
  InputRecord& in = s.session.input;
  // This has to be a copy: the assignment changes the registry, and a reference would show the new
  // ports on both sides of the comparison.
  const std::vector<input::ConnectedController> before = controllerRegistry.connected;
  input::setControllerAssignedPort(s.session.console, in.heldMasks, uint32_t(instanceId), port);
  const std::vector<input::ConnectedController> after = controllerRegistry.connected;
  for (const input::ConnectedController& old : before) {
    const auto now = std::find_if(after.begin(), after.end(), [&](const input::ConnectedController& c) {
      return c.instanceId == old.instanceId;
    });
    // Pads that are gone from the list or kept their port need no clean-up.
    if (now == after.end() || now->port == old.port) continue;
    // The old port can be something other than 0 or 1, which must not be used as an index.
    // Example: when pad 5 moves from port 0 to port 1, the latches of port 0 are cleared, and so
    // are the held buttons and axes with id 5.
    if (old.port == 0 || old.port == 1) in.toggle[size_t(old.port)].latched = 0;
    // Nothing stays pressed on the port the pad left.
    auto& buttons = in.heldPadButtons;
    buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                 [&](const HeldPadButton& b) { return b.id == old.instanceId; }),
                  buttons.end());
    auto& axes = in.heldPadAxes;
    axes.erase(std::remove_if(axes.begin(), axes.end(),
                              [&](const HeldPadAxis& a) { return a.id == old.instanceId; }),
               axes.end());
  }
  // Stays false when there are no bindings to write to, and the status then says the save failed.
  bool saved = false;
  if (s.bindings) {
    controllerRegistry.writeControllerRoutes(*s.bindings);
    // While a tour step shows staged bindings the player's own record is
    // the one saved and given back: the route is the player's, it goes there.
    GuiTourDriver* tour = s.session.ui.guiTourDriver();
    if (input::InputBindings* held = tour ? tour->heldBindings() : nullptr)
      controllerRegistry.writeControllerRoutes(*held);
    // The UI's own save is used when it has bindings attached; otherwise the bindings object saves
    // itself.
    saved = s.session.ui.inputBindings ? s.session.ui.saveInputBindings() : s.bindings->save();
  }
  s.session.ui.setInputBindingStatus(saved ? "Saved hardware pad route" : "Could not save input bindings",
                                     saved);
  // Comes after the move so that the UI's list carries the new port numbers.
  publishConnectedControllers(s.session.ui);
}

// ---- Updates ----

void persistCheckerPreferences(const SettingsScene& s) {
  // The checker's preferences are the source here; they are copied to the scene's own set and
  // written from there. Call this after each change to them.
  persistUpdatePreferences(s.updateChecker->preferences, s.updatePreferences, s.save, s.persisted,
                           s.session.ui);
}

void updateConsentAction(const SettingsScene& s, Updates::Checker& checker, bool enabled) {
  const SessionScene& ss = s.session;
  checker.preferences.consent = enabled ? UpdateConsent::Enabled : UpdateConsent::Disabled;
  // A running check drops its result; the About page shows nothing.
  if (!enabled) checker.cancelAndForget();
  // The answer is saved before any check starts, so it does not depend on how the check goes.
  persistCheckerPreferences(s);
  // A check that returns true is followed by a second save, because the preferences also carry the
  // time of the last attempt.
  if (enabled && checker.check(false, unixNow(), Updates::programVersion())) persistCheckerPreferences(s);
  releaseStartupModal(pauseEffects(ss, ss, ss.debugger), ss.input, s.startupPause,
                      ss.session.romLoaded && ss.vars.pointer_input_enabled);
}

void updateAction(const SettingsScene& s, const AppUI::Action& action) {
  // Handled ahead of the null test below, because opening the page needs no checker.
  if (action.type == A::OpenDownloadPage) {
    if (!openUrl(s.urlOpener, Updates::kDownloadUrl))
      showStatus(s.session.ui, "Could not open the download page.");
    return;
  }
  Updates::Checker* checker = s.updateChecker;
  if (!checker) return;
  switch (action.type) {
    case A::SetUpdateConsent: updateConsentAction(s, *checker, action.flag); break;
    case A::CheckForUpdates:
      if (checker->check(true, unixNow(), Updates::programVersion())) persistCheckerPreferences(s);
      break;
    case A::DismissUpdateNotice:
      // A version is marked as dismissed only while an update is on offer. The notice is hidden in
      // either case.
      if (checker->status == Updates::CheckStatus::UpdateAvailable)
        checker->preferences.dismissedVersion = checker->latestVersion;
      checker->showNotification = false;
      persistCheckerPreferences(s);
      break;
    default: break;
  }
}

}  // namespace

void publishConnectedControllers(AppUI& ui) {
  // A screenshot-tour step holds the list it staged until the next step.
  if (const GuiTourDriver* tour = ui.guiTourDriver(); tour && tour->holdsControllers()) return;
  const std::vector<input::ConnectedController>& registry = input::controllerRegistry.connected;
  std::vector<AppUI::ConnectedPad>& copy = ui.inputCopies.connectedControllers;
  // The four-iterator form also compares lengths, so a pad added or removed counts as a change and
  // neither list is read past its end.
  const bool same =
      std::equal(registry.begin(), registry.end(), copy.begin(), copy.end(),
                 [](const input::ConnectedController& c, const AppUI::ConnectedPad& p) {
                   return c.instanceId == p.instanceId && c.port == p.port && c.identity.name == p.name;
                 });
  if (same) return;
  // The copy is rebuilt whole in the registry's order, so references into the old list do not
  // survive this call.
  copy.clear();
  for (const input::ConnectedController& c : registry)
    copy.push_back({c.instanceId, c.identity.name, c.port});
}

// Sends the shader mode and tuning to the renderer, with the bypass applied on the way. The bypass
// flag reaches the UI even when there is no renderer.
void refreshPresentationShader(AppUI& ui, GameRenderer* renderer, ShaderMode shaderMode, bool shaderBypass) {
  ui.videoCopies.rawComparisonBypass = shaderBypass;
  if (!renderer) return;
  renderer->setShaderMode(shaderBypass ? ShaderMode::None : shaderMode);
  // The composite strengths are zeroed in a local copy, so ui.tuning keeps the player's values for
  // when the bypass ends.
  ZozureDidaruTuning tuning = ui.tuning;
  if (shaderBypass) tuning.compositeLuma = tuning.compositeChroma = tuning.compositeCross = 0.0f;
  renderer->setZozureDidaruTuning(tuning);
}

// The consent and welcome modals share one start-up pause, which is why they are tested together.
bool startupModalOpen(const AppUI& ui) {
  return ui.showUpdateConsent || ui.showWelcome;
}

// Runs after a start-up modal is answered. The input holds are set on every call, but the pause is
// given back once, and only when no start-up modal remains open.
void releaseStartupModal(const PauseEffects& e, InputRecord& input, PauseHold& startupPause,
                         bool pointerInput) {
  // The click or key that closed the modal must not reach the game.
  input.holdKeysUntilReleased = true;
  if (pointerInput) input.holdPadUntilIdle = true;
  if (!startupPause.held || startupModalOpen(e.ui)) return;
  // Restores the earlier state instead of simply resuming: a console that was paused before the
  // modal stays paused.
  e.console.paused = startupPause.pausedBefore;
  if (!e.console.paused) {
    // The game is about to run, so a pending memory edit and a recorded debugger stop, which
    // belong to the paused console, are dropped.
    e.ui.cancelPendingDebuggerMemoryEdit();
    if (e.debugger) e.debugger->clearStopAndRasterCrossing();
  } else if (e.device.stream) {
    // The console stays paused, so leftover queued sound must not play into the pause.
    SDL_ClearAudioStream(e.device.stream);
  }
  startupPause.held = false;
}

// A supplied opener replaces SDL entirely, and its result is what the caller sees.
bool openUrl(const UrlOpener& opener, const std::string& url) {
  return opener ? opener(url) : SDL_OpenURL(url.c_str());
}

void persistUpdatePreferences(const Updates::Preferences& wanted, Updates::Preferences& copy,
                              const SettingsSave& save, const AppConfig& persisted, AppUI& ui) {
  // The session's copy takes the new preferences even if the write then fails, which is what the
  // message below tells the player.
  copy = wanted;
  if (!save.write) throw std::logic_error("settings-save function not installed");
  save.write(snapshotSettings(save.sources));
  // The persisted copy changes only when the write succeeded.
  if (persisted.consent != wanted.consent ||
      persisted.last_attempt_unix_seconds != wanted.lastAttemptUnixSeconds ||
      persisted.dismissed_version != wanted.dismissedVersion)
    showStatus(ui, "Could not save the update preference. It applies to this session only.");
}

// Returns false when the volume could not be applied, and settingsAction passes that on. The
// settings then keep the old volume and the UI is put back to it.
bool setVolumeAction(const AudioDevice& audioDevice, AppUI& ui, AppConfig& vars,
                     app_cli::StartupCliOverrides& overrides, const AppUI::Action& action) {
  // Out-of-range values are pulled in first: 150 becomes 100, a gain of 1.0, while 35 gives 0.35.
  const int32_t volume = std::clamp(action.value, 0, 100);
  ui.systemCopies.audioAvailable = audioDevice.stream != nullptr;
  ui.systemCopies.audioMuted = vars.muted;
  if (!audioDevice.stream) {
    ui.systemCopies.audioVolume = vars.volume_percent;
    showStatus(ui, "Audio output is unavailable or disabled.");
    return false;
  }
  if (!SDL_SetAudioStreamGain(audioDevice.stream, float(volume) / 100.0f)) {
    ui.systemCopies.audioVolume = vars.volume_percent;
    showStatus(ui, std::string(UI::tr("Audio volume could not be changed: ")) + SDL_GetError());
    return false;
  }
  // Stored only once SDL has accepted the gain. The start-up override is dropped with it, since
  // the player's choice now replaces the command line's.
  vars.volume_percent = volume;
  ui.systemCopies.audioVolume = volume;
  app_cli::dropOverride(overrides, app_cli::LaunchSetting::volume_percent);
  return true;
}

// Handles the window and picture group. The simple settings are stored and applied in place, and
// those with several dependent steps go to their own functions.
void videoSettingAction(const SettingsScene& s, const AppUI::Action& action) {
  const SessionScene& ss = s.session;
  AppConfig& v = ss.vars;
  switch (action.type) {
    case A::SetWindowScale:
      v.window_scale = action.value;
      // Fullscreen keeps the scale for when the window comes back.
      if (s.window.fullscreenMode == FullscreenMode::Windowed) windowedSize(s);
      break;
    case A::SetShowFps:
      v.show_fps = action.flag;
      syncDetailedProfiling(ss.console, v);
      break;
    case A::SetProfilerMode:
      // Any value other than 1 means Simple.
      v.profiler_mode = action.value == 1 ? ProfilerMode::Detailed : ProfilerMode::Simple;
      syncDetailedProfiling(ss.console, v);
      break;
    case A::SetPresentationMode: presentationModeAction(s, action.value); break;
    case A::SetFullscreenResolution: fullscreenResolutionAction(s, action.value); break;
    case A::SetScalingMode: v.scaling_mode = ScalingMode(action.value); break;
    case A::SetAspectRatio: v.aspect_ratio = AspectRatio(action.value); break;
    case A::SetFullBorders:
      v.full_borders = action.flag;
      ss.console.setFullOutputEnabled(action.flag);
      // The picture's extent has changed, so the renderer's preview must be drawn again.
      if (ss.renderer) ss.renderer->previewDirty = true;
      break;
    case A::SetVideoStandard: videoStandardAction(ss, action.value); break;
    case A::SetVsync: vsyncAction(s, action.flag); break;
    case A::SetBilinear:
      v.bilinear_filtering = action.flag;
      if (ss.renderer) ss.renderer->setFilterMode(action.flag);
      break;
    case A::SetShaderMode:
      // The setting and its UI copy are both in place before the call below, which reads the
      // stored mode.
      v.shader_mode = ShaderMode(action.value);
      ss.ui.shaderMode = v.shader_mode;
      shaderChoiceChanged(s);
      break;
    case A::SetPauseMenuLook: pauseMenuLookAction(s, action.value); break;
    case A::SetRendererBackend: rendererBackendAction(s, action.value); break;
    case A::ApplyPictureTuning: pictureTuningAction(s, action); break;
    case A::SetDedither: deditherAction(ss.vars, ss.ui, ss.renderer, action.flag); break;
    case A::ZozureDidaruWelcomeChoice: welcomeChoiceAction(s, action.flag); break;
    default: break;
  }
}

// Returns true except when the volume change was refused; action types not listed here also return
// true and change nothing.
bool settingsAction(const SettingsScene& s, const AppUI::Action& action) {
  const SessionScene& ss = s.session;
  AppConfig& v = ss.vars;
  AppUI& ui = ss.ui;
  Genesis& console = ss.console;
  switch (action.type) {
    // Audio.
    case A::SetVolume: return setVolumeAction(ss.audioDevice, ui, v, s.save.overrides, action);
    case A::SetAudioLatency: v.buffer_ms = action.value; break;
    case A::SetAudioCircuitModel:
      // The settings and the console each have their own enum for the model, so the value is
      // translated twice. Anything but 1 is Model1.
      v.audio_circuit = action.value == 1 ? AudioConsoleModel::Model2 : AudioConsoleModel::Model1;
      console.setAudioConsoleModel(action.value == 1 ? Genesis::AudioConsoleModel::Model2
                                                     : Genesis::AudioConsoleModel::Model1);
      break;
    case A::SetPsgBandLimited:
      v.psg_band_limited = action.flag;
      console.psg.setBandLimitedOutput(action.flag);
      break;
    case A::ToggleMute: muteAction(ss.vars, ss.ui, ss.audioDevice); break;
    // System.
    case A::SetFrameLimiter:
      v.frame_limiter = action.flag;
      // While the limiter was off the deadline went stale, so pacing restarts from the current
      // time.
      if (action.flag) rearmDeadline(ss.pacing, ss.clock.counter(), v.slow_motion);
      break;
    // Applied to the console alone; no setting is stored here.
    case A::SetFast32X: console.setFast32x(action.flag); break;
    case A::SetAutoSaveOnLeave: v.auto_save_state = action.flag; break;
    case A::SetConfirmConsoleReset:
      v.confirm_console_reset = action.flag;
      ui.confirmConsoleReset = action.flag;
      break;
    case A::SetLoadLatestState: v.auto_load_state = action.flag; break;
    // Input behaviour.
    case A::SetHoldToToggle:
      v.hold_to_toggle = action.flag;
      ui.inputCopies.holdToToggle = action.flag;
      // A button latched by the toggle mode would otherwise stay down after the mode is switched
      // off.
      if (!action.flag)
        for (ToggleState& t : ss.input.toggle) t.latched = 0;
      break;
    case A::SetAutoFire:
      v.auto_fire = action.flag;
      ui.inputCopies.autoFire = action.flag;
      break;
    case A::SetAutoFireRate:
      // The rate is held to 5 to 30 Hz, and the UI copies the limited value, so a request for 60
      // shows as 30.
      v.auto_fire_rate_hz = std::clamp(action.value, 5, 30);
      ui.inputCopies.autoFireRateHz = v.auto_fire_rate_hz;
      break;
    case A::SetSlowMotion:
      slowMotionAction(ss.vars, ss.ui, ss.audioDevice, ss.pacing, ss.clock, action.flag);
      break;
    // Interface.
    case A::SetUiScale:
      // The action carries a percentage: 250 becomes 2.5, and 20 is raised to the lower limit of
      // 0.5.
      v.ui_scale = std::clamp(float(action.value) / 100.0f, 0.5f, 5.0f);
      ui.scaleMetrics.preferredUiScale = std::max(v.ui_scale, 0.5f);
      ui.scaleMetrics.dirty = false;
      ui.updateScaleMetrics(true);
      break;
    case A::SetGuiOpacity:
      // The limit of 40 keeps the interface from becoming nearly invisible. The theme takes a
      // fraction, so 40 becomes 0.4.
      ui.systemCopies.gui_opacity = std::clamp(action.value, 40, 100);
      v.gui_opacity = ui.systemCopies.gui_opacity;
      UITheme::surfaceOpacity = float(ui.systemCopies.gui_opacity) / 100.0f;
      ui.scaleMetrics.dirty = true;
      break;
    case A::SetReduceMotion:
      ui.reduceMotion = action.flag;
      v.reduce_motion = action.flag;
      break;
    case A::SetLanguage:
      // The language is switched before the title is rebuilt, because the title is translated.
      UI::setActiveLanguage(action.value);
      v.language = action.value;
      updateWindowTitle(ss.display.window, console, ss.session);
      break;
    case A::SetInputPreference:
      v.input_preference = UI::InputPreference(action.value);
      ui.inputCopies.inputPreference = action.value;
      break;
    case A::SetTheme:
      // An empty name selects the default theme, and that name is what gets stored.
      v.theme = action.text.empty() ? "vozuze_zide" : action.text;
      ui.setUIThemes(v.theme, v.themes);
      break;
    case A::SetWeather:
      // Choosing the weather already showing does not restart it. The setting is then read back
      // from the UI's own value rather than from the action.
      if (action.value != ui.weather.weatherBackground) ui.restartWeather(action.value);
      v.weather_background = UI::WeatherBackground(ui.weather.weatherBackground);
      break;
    // Ports and pointer.
    case A::AssignPadToPort: padRouteAction(s, action.value, action.value2); break;
    case A::SetPortDevice:
      portDeviceAction(ss.console, ss.input, ss.ui, ss.vars, action.value, action.value2);
      break;
    case A::SetPointerInput:
      v.pointer_input_enabled = action.flag;
      pushPointerSettingsToUi(ui, v);
      break;
    case A::SetPointerSensitivity:
      v.mouse_sensitivity = clampMouseSensitivity(action.floatValue);
      pushPointerSettingsToUi(ui, v);
      break;
    case A::SetLightgunOffset:
      // The limited offsets go to the settings, then to the console, and only then is the
      // calibration applied, so that both ports use the new values.
      v.lightgun_offset_x = clampLightgunOffset(action.value);
      v.lightgun_offset_y = clampLightgunOffset(action.value2);
      console.lightgunOffsetX = v.lightgun_offset_x;
      console.lightgunOffsetY = v.lightgun_offset_y;
      console.applyLightgunCalibrationForAllPorts();
      pushPointerSettingsToUi(ui, v);
      break;
    case A::SetCrosshair:
      v.show_lightgun_cursor = action.flag;
      pushPointerSettingsToUi(ui, v);
      break;
    case A::SetHideCursor:
      v.hide_system_cursor = action.flag;
      pushPointerSettingsToUi(ui, v);
      break;
    // Updates.
    case A::SetUpdateConsent:
    // These four share updateAction, which separates them again by type.
    case A::CheckForUpdates:
    case A::DismissUpdateNotice:
    case A::OpenDownloadPage: updateAction(s, action); break;
    default: break;
  }
  return true;
}
