// The settings Actions: window and picture (13, 19, 20, 44-49, 51-58) and
// audio, system, interface, input and update settings (12, 14-17, 50,
// 59-62, 64-66, 71-81, 84-90, 131). Each stores the shell's live value of
// its config.ini key and applies it at once; the dispatcher's persistence
// step then saves the persisted ones.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/desktop_app.h"
#include "app/session.h"
#include "debugger/debugger_runtime.h"
#include "input/sdl_input.h"
#include "machine/genesis.h"
#include "render/game_renderer.h"
#include "render/vulkan_context.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "video/vdp.h"

using A = AppUI::ActionType;

namespace {

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The window-mode calls, or the test's stand-ins for them.
bool presentationMode(DesktopApp& app, FullscreenMode mode) {
  if (app.windowModeSeam.apply) return app.windowModeSeam.apply(mode);
  return applyPresentationMode(app.display.window, mode, app.vars.window_scale, app.resolutions,
                               app.resolutionIndex, app.vars.fullscreen_width, app.vars.fullscreen_height,
                               app.vars.fullscreen_refresh);
}

FullscreenMode windowMode(DesktopApp& app) {
  if (app.windowModeSeam.active) return app.windowModeSeam.active();
  return app.display.window ? activeFullscreenMode(app.display.window) : FullscreenMode::Windowed;
}

void windowedSize(DesktopApp& app) {
  if (app.windowModeSeam.applyWindowed)
    app.windowModeSeam.applyWindowed();
  else if (app.display.window)
    applyWindowedSize(app.display.window, app.vars.window_scale);
}

// The detailed share table collects only while both settings ask for it,
// and starts from zero after every switch-off.
void syncDetailedProfiling(DesktopApp& app) {
  Genesis& console = *app.console;
  console.profilingEnabled = app.vars.show_fps && app.vars.profiler_mode == ProfilerMode::Detailed;
  if (!console.profilingEnabled) console.timings = Genesis::Timings{};
}

void presentationModeAction(DesktopApp& app, int value) {
  app.fullscreenMode = FullscreenMode(value);
  if (!presentationMode(app, app.fullscreenMode)) {
    app.showStatus("Failed to switch display mode");
    // What is saved must be what the window really is.
    app.fullscreenMode = windowMode(app);
  }
  if (app.ui) app.ui->fullscreenMode = app.fullscreenMode;
  app.refreshFullscreenResolutions();
}

void fullscreenResolutionAction(DesktopApp& app, int value) {
  if (value < 0 || size_t(value) >= app.resolutions.size()) return;
  const FullscreenResolution& entry = app.resolutions[size_t(value)];
  app.resolutionIndex = value;
  app.vars.fullscreen_width = entry.width;
  app.vars.fullscreen_height = entry.height;
  app.vars.fullscreen_refresh = entry.refresh;
  // Windowed and borderless only remember the choice for the next exclusive
  // switch.
  if (app.fullscreenMode != FullscreenMode::Exclusive) {
    if (app.ui)
      app.ui->setFullscreenResolutions(app.resolutions, app.resolutionIndex, app.ui->fullscreenDisplayName);
    return;
  }
  if (!presentationMode(app, FullscreenMode::Exclusive)) {
    app.showStatus("Failed to switch fullscreen resolution");
    app.fullscreenMode = windowMode(app);
  }
  if (app.ui) app.ui->fullscreenMode = app.fullscreenMode;
  app.refreshFullscreenResolutions();
}

// A power-on in the new timing; unlike Action 4 the RAM search and the
// code/data log stay.
void videoStandardAction(DesktopApp& app, int value) {
  Genesis& console = *app.console;
  app.vars.video_standard = VideoStandardMode(value);
  console.setVideoStandard(resolveVideoStandard(app.vars.video_standard, console));
  console.reset(ConsoleResetKind::PowerOn);
  resetFrameDiagnostics(app.captureCounters);
  // The reset may have re-read the cartridge's own preference.
  console.setVideoStandard(resolveVideoStandard(app.vars.video_standard, console));
  console.setVDPDebugRenderConfig(VDPDebugRenderConfig{});
  if (app.debugger) app.debugger->noteConsoleReset();
  stopMovie(app.movieScene(), "video-standard reset", false);
  resetRewindHistory(app.rewind, app.ui.get());
  if (app.audioDevice.stream) SDL_ClearAudioStream(app.audioDevice.stream);
  app.refreshFrameTiming();
  refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.storage);
  app.showStatus(console.isPal() ? "Switched to PAL timing" : "Switched to NTSC timing");
}

void vsyncAction(DesktopApp& app, bool on) {
  app.vars.vsync = on;
  if (app.backend == RendererBackend::OpenGL) {
    if (app.display.glContext) SDL_GL_SetSwapInterval(on ? 1 : 0);
    return;
  }
  if (g_vkCtx.vsync == on) return;
  g_vkCtx.vsync = on;
  // The next frame rebuilds the swapchain with the matching present mode.
  if (g_vkCtx.device != VK_NULL_HANDLE) g_vkCtx.presentModeChangePending = true;
}

void pauseMenuLookAction(DesktopApp& app, int value) {
  AppUI& ui = *app.ui;
  app.vars.shader_mode = value == 2 ? ShaderMode::ZozureDidaru : ShaderMode::None;
  ui.shaderMode = app.vars.shader_mode;
  // Look 1 is the composite signal over the plain picture.
  const float composite = value == 1 ? 1.0f : 0.0f;
  ui.tuning.compositeLuma = composite;
  ui.tuning.compositeChroma = composite;
  ui.tuning.compositeCross = 0.0f;
  app.shaderBypass = false;
  refreshPresentationShader(*app.ui, app.renderer.get(), app.vars.shader_mode, app.shaderBypass);
  syncMenuPause(app.pauseEffects(), app.panelPause, app.menuPause,
                shaderPanelHoldsGame(app.handover, app.vars.shader_mode, app.shaderBypass));
}

void rendererBackendAction(DesktopApp& app, int value) {
  AppUI& ui = *app.ui;
  app.configuredBackend = RendererBackend(value);
  ui.savedRendererBackend = app.configuredBackend;
  // An unapplied choice in the Video tab's combo stays where the user left it.
  if (!ui.rendererSelectionPending) ui.selectedRendererBackend = app.configuredBackend;
  app.showStatus("Renderer change saved; restart to apply");
}

void pictureTuningAction(DesktopApp& app, const AppUI::Action& action) {
  AppUI& ui = *app.ui;
  if (GameRenderer* r = app.renderer.get()) {
    r->setZozureDidaruDebugMode(action.value);
    ui.zozureDidaruDebugMode = r->debugMode;
    r->setZozureDidaruTuning(action.tuning);
    r->previewDirty = true;
    r->profileUniforms = action.profileUniforms;  // the 608-byte block, whole
    // The sliders show what the renderer accepted.
    ui.tuning = r->tuning;
  } else {
    ui.zozureDidaruDebugMode = std::clamp(action.value, 0, 42);
    ui.tuning = action.tuning;
  }
  refreshPresentationShader(*app.ui, app.renderer.get(), app.vars.shader_mode, app.shaderBypass);
}

void deditherAction(DesktopApp& app, bool on) {
  app.vars.zozure_didaru_dedither = on;
  bool active = false;
  if (GameRenderer* r = app.renderer.get()) {
    r->previewDirty = true;
    active = on && r->deditherAvailable;
    r->deditherEnabled = active;
  }
  app.ui->deditherEnabled = active;
}

void welcomeChoiceAction(DesktopApp& app, bool useIt) {
  app.effective.zozure_didaru_welcome_shown = true;
  app.vars.zozure_didaru_welcome_shown = true;
  if (useIt) app.vars.shader_mode = ShaderMode::ZozureDidaru;
  app.ui->shaderMode = app.vars.shader_mode;
  refreshPresentationShader(*app.ui, app.renderer.get(), app.vars.shader_mode, app.shaderBypass);
  // Not in the persisted set: this answer saves itself.
  if (!app.saveSettings) throw std::logic_error("settings-save function not installed");
  app.saveSettings(app.snapshotSettings());
  releaseStartupModal(app.pauseEffects(), app.input, app.startupPause,
                      app.session.romLoaded && app.vars.pointer_input_enabled);
}

// ---- Audio, system, interface, input ----

void muteAction(DesktopApp& app) {
  app.vars.muted = !app.vars.muted;
  AppUI& ui = *app.ui;
  ui.audioAvailable = app.audioDevice.stream != nullptr;
  ui.audioMuted = app.vars.muted;
  ui.audioVolume = app.vars.volume_percent;
  if (app.audioDevice.stream) SDL_ClearAudioStream(app.audioDevice.stream);
  app.showStatus(app.vars.muted ? "Audio muted" : "Audio unmuted");
}

void fast32xAction(DesktopApp& app, bool on) {
  app.console->setFast32x(on);
}

void slowMotionAction(DesktopApp& app, bool on) {
  app.vars.slow_motion = on;
  app.ui->slowMotion = on;
  if (app.audioDevice.stream) {
    SDL_ClearAudioStream(app.audioDevice.stream);
    if (!SDL_SetAudioStreamFrequencyRatio(app.audioDevice.stream, on ? 0.5f : 1.0f))
      std::fprintf(stderr, "Warning: Could not set slow-motion audio ratio: %s\n", SDL_GetError());
  }
  rearmDeadline(app.pacing, app.clock->counter(), on);
}

// 2 or 3 for a light gun on the second port, else 1 for a mouse on the
// first, else 0.
int pointerDeviceKindFor(IoDeviceType port0, IoDeviceType port1) {
  if (port1 == IoDeviceType::Menacer || port1 == IoDeviceType::Justifier) return int(port1);
  return port0 == IoDeviceType::Mouse ? 1 : 0;
}

void portDeviceAction(DesktopApp& app, int port, int device) {
  Genesis& console = *app.console;
  if (port == 0 || port == 1) {
    const IoDeviceType type = IoDeviceType(device);
    (port == 0 ? app.vars.port1_device : app.vars.port2_device) = type;
    console.setPortDevice(port, type);
    console.applyLightgunCalibration(port);
  }
  app.input.portDevices = {app.vars.port1_device, app.vars.port2_device};
  app.input.pointerDeviceKind = pointerDeviceKindFor(app.vars.port1_device, app.vars.port2_device);
  app.pushPointerSettingsToUi();
}

void padRouteAction(DesktopApp& app, int instanceId, int port) {
  using input::controllerRegistry;
  const std::vector<input::ConnectedController> before = controllerRegistry.connected;
  input::setControllerAssignedPort(*app.console, app.input.heldMasks, uint32_t(instanceId), port);
  const std::vector<input::ConnectedController> after = controllerRegistry.connected;
  for (const input::ConnectedController& old : before) {
    const auto now = std::find_if(after.begin(), after.end(), [&](const input::ConnectedController& c) {
      return c.instanceId == old.instanceId;
    });
    if (now == after.end() || now->port == old.port) continue;
    if (old.port == 0 || old.port == 1) app.input.toggle[size_t(old.port)].latched = 0;
    // Nothing stays pressed on the port the pad left.
    auto& buttons = app.input.heldPadButtons;
    buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                 [&](const HeldPadButton& b) { return b.id == old.instanceId; }),
                  buttons.end());
    auto& axes = app.input.heldPadAxes;
    axes.erase(std::remove_if(axes.begin(), axes.end(),
                              [&](const HeldPadAxis& a) { return a.id == old.instanceId; }),
               axes.end());
  }
  bool saved = false;
  if (app.bindings) {
    controllerRegistry.writeControllerRoutes(*app.bindings);
    saved = app.bindings->save();
  }
  app.ui->setInputBindingStatus(saved ? "Saved hardware pad route" : "Could not save input bindings", saved);
  publishConnectedControllers(*app.ui);
}

// ---- Updates ----

void persistCheckerPreferences(DesktopApp& app) {
  persistUpdatePreferences(app.updateChecker->preferences, app.updatePreferences, app.settingsSave(),
                           app.persisted, *app.ui);
}

void updateConsentAction(DesktopApp& app, Updates::Checker& checker, bool enabled) {
  checker.preferences.consent = enabled ? UpdateConsent::Enabled : UpdateConsent::Disabled;
  // A running check drops its result; the About page shows nothing.
  if (!enabled) checker.cancelAndForget();
  persistCheckerPreferences(app);
  if (enabled && checker.check(false, unixNow(), Updates::programVersion())) persistCheckerPreferences(app);
  releaseStartupModal(app.pauseEffects(), app.input, app.startupPause,
                      app.session.romLoaded && app.vars.pointer_input_enabled);
}

void updateAction(DesktopApp& app, const AppUI::Action& action) {
  if (action.type == A::OpenDownloadPage) {
    if (!openUrl(app.urlOpener, Updates::kDownloadUrl)) app.showStatus("Could not open the download page.");
    return;
  }
  Updates::Checker* checker = app.updateChecker.get();
  if (!checker) return;
  switch (action.type) {
    case A::SetUpdateConsent: updateConsentAction(app, *checker, action.flag); break;
    case A::CheckForUpdates:
      if (checker->check(true, unixNow(), Updates::programVersion())) persistCheckerPreferences(app);
      break;
    case A::DismissUpdateNotice:
      if (checker->status == Updates::CheckStatus::UpdateAvailable)
        checker->preferences.dismissedVersion = checker->latestVersion;
      checker->showNotification = false;
      persistCheckerPreferences(app);
      break;
    default: break;
  }
}

}  // namespace

void publishConnectedControllers(AppUI& ui) {
  const std::vector<input::ConnectedController>& registry = input::controllerRegistry.connected;
  std::vector<AppUI::ConnectedPad>& copy = ui.connectedControllers;
  const bool same =
      std::equal(registry.begin(), registry.end(), copy.begin(), copy.end(),
                 [](const input::ConnectedController& c, const AppUI::ConnectedPad& p) {
                   return c.instanceId == p.instanceId && c.port == p.port && c.identity.name == p.name;
                 });
  if (same) return;
  copy.clear();
  for (const input::ConnectedController& c : registry)
    copy.push_back({c.instanceId, c.identity.name, c.port});
}

void refreshPresentationShader(AppUI& ui, GameRenderer* renderer, ShaderMode shaderMode, bool shaderBypass) {
  ui.rawComparisonBypass = shaderBypass;
  if (!renderer) return;
  renderer->setShaderMode(shaderBypass ? ShaderMode::None : shaderMode);
  ZozureDidaruTuning tuning = ui.tuning;
  if (shaderBypass) tuning.compositeLuma = tuning.compositeChroma = tuning.compositeCross = 0.0f;
  renderer->setZozureDidaruTuning(tuning);
}

bool startupModalOpen(const AppUI& ui) {
  return ui.showUpdateConsent || ui.showWelcome;
}

void releaseStartupModal(const PauseEffects& e, InputRecord& input, PauseHold& startupPause,
                         bool pointerInput) {
  // The click or key that closed the modal must not reach the game.
  input.holdKeysUntilReleased = true;
  if (pointerInput) input.holdPadUntilIdle = true;
  if (!startupPause.held || startupModalOpen(e.ui)) return;
  e.console.paused = startupPause.pausedBefore;
  if (!e.console.paused) {
    e.ui.cancelPendingDebuggerMemoryEdit();
    if (e.debugger) e.debugger->clearStopAndRasterCrossing();
  } else if (e.device.stream) {
    SDL_ClearAudioStream(e.device.stream);
  }
  startupPause.held = false;
}

bool openUrl(const UrlOpener& opener, const std::string& url) {
  return opener ? opener(url) : SDL_OpenURL(url.c_str());
}

void persistUpdatePreferences(const Updates::Preferences& wanted, Updates::Preferences& copy,
                              const SettingsSave& save, const AppConfig& persisted, AppUI& ui) {
  copy = wanted;
  if (!save.write) throw std::logic_error("settings-save function not installed");
  save.write(snapshotSettings(save.sources));
  // The persisted copy changes only when the write succeeded.
  if (persisted.consent != wanted.consent ||
      persisted.last_attempt_unix_seconds != wanted.lastAttemptUnixSeconds ||
      persisted.dismissed_version != wanted.dismissedVersion)
    showStatus(ui, "Could not save the update preference. It applies to this session only.");
}

bool setVolumeAction(const AudioDevice& audioDevice, AppUI& ui, AppConfig& vars,
                     app_cli::StartupCliOverrides& overrides, const AppUI::Action& action) {
  const int32_t volume = std::clamp(action.value, 0, 100);
  ui.audioAvailable = audioDevice.stream != nullptr;
  ui.audioMuted = vars.muted;
  if (!audioDevice.stream) {
    ui.audioVolume = vars.volume_percent;
    showStatus(ui, "Audio output is unavailable or disabled.");
    return false;
  }
  if (!SDL_SetAudioStreamGain(audioDevice.stream, float(volume) / 100.0f)) {
    ui.audioVolume = vars.volume_percent;
    showStatus(ui, std::string(UI::tr("Audio volume could not be changed: ")) + SDL_GetError());
    return false;
  }
  vars.volume_percent = volume;
  ui.audioVolume = volume;
  app_cli::dropOverride(overrides, app_cli::LaunchSetting::volume_percent);
  return true;
}

void videoSettingAction(DesktopApp& app, const AppUI::Action& action) {
  AppConfig& v = app.vars;
  switch (action.type) {
    case A::SetWindowScale:
      v.window_scale = action.value;
      // Fullscreen keeps the scale for when the window comes back.
      if (app.fullscreenMode == FullscreenMode::Windowed) windowedSize(app);
      break;
    case A::SetShowFps:
      v.show_fps = action.flag;
      syncDetailedProfiling(app);
      break;
    case A::SetProfilerMode:
      v.profiler_mode = action.value == 1 ? ProfilerMode::Detailed : ProfilerMode::Simple;
      syncDetailedProfiling(app);
      break;
    case A::SetPresentationMode: presentationModeAction(app, action.value); break;
    case A::SetFullscreenResolution: fullscreenResolutionAction(app, action.value); break;
    case A::SetScalingMode: v.scaling_mode = ScalingMode(action.value); break;
    case A::SetAspectRatio: v.aspect_ratio = AspectRatio(action.value); break;
    case A::SetFullBorders:
      v.full_borders = action.flag;
      app.console->setFullOutputEnabled(action.flag);
      if (app.renderer) app.renderer->previewDirty = true;
      break;
    case A::SetVideoStandard: videoStandardAction(app, action.value); break;
    case A::SetVsync: vsyncAction(app, action.flag); break;
    case A::SetBilinear:
      v.bilinear_filtering = action.flag;
      if (app.renderer) app.renderer->setFilterMode(action.flag);
      break;
    case A::SetShaderMode:
      v.shader_mode = ShaderMode(action.value);
      app.ui->shaderMode = v.shader_mode;
      app.shaderBypass = false;
      refreshPresentationShader(*app.ui, app.renderer.get(), app.vars.shader_mode, app.shaderBypass);
      syncMenuPause(app.pauseEffects(), app.panelPause, app.menuPause,
                    shaderPanelHoldsGame(app.handover, app.vars.shader_mode, app.shaderBypass));
      break;
    case A::SetPauseMenuLook: pauseMenuLookAction(app, action.value); break;
    case A::SetRendererBackend: rendererBackendAction(app, action.value); break;
    case A::ApplyPictureTuning: pictureTuningAction(app, action); break;
    case A::SetDedither: deditherAction(app, action.flag); break;
    case A::ZozureDidaruWelcomeChoice: welcomeChoiceAction(app, action.flag); break;
    default: break;
  }
}

bool settingsAction(DesktopApp& app, const AppUI::Action& action) {
  AppConfig& v = app.vars;
  AppUI& ui = *app.ui;
  Genesis& console = *app.console;
  switch (action.type) {
    // Audio.
    case A::SetVolume:
      return setVolumeAction(app.audioDevice, *app.ui, app.vars, app.parse.overrides, action);
    case A::SetAudioLatency: v.buffer_ms = action.value; break;
    case A::SetAudioCircuitModel:
      v.audio_circuit = action.value == 1 ? AudioConsoleModel::Model2 : AudioConsoleModel::Model1;
      console.setAudioConsoleModel(action.value == 1 ? Genesis::AudioConsoleModel::Model2
                                                     : Genesis::AudioConsoleModel::Model1);
      break;
    case A::SetPsgBandLimited:
      v.psg_band_limited = action.flag;
      console.psg.setBandLimitedOutput(action.flag);
      break;
    case A::ToggleMute: muteAction(app); break;
    // System.
    case A::SetFrameLimiter:
      v.frame_limiter = action.flag;
      if (action.flag) rearmDeadline(app.pacing, app.clock->counter(), v.slow_motion);
      break;
    case A::SetFast32X: fast32xAction(app, action.flag); break;
    case A::SetAutoSaveOnLeave: v.auto_save_state = action.flag; break;
    case A::SetConfirmConsoleReset:
      v.confirm_console_reset = action.flag;
      ui.confirmConsoleReset = action.flag;
      break;
    case A::SetLoadLatestState: v.auto_load_state = action.flag; break;
    // Input behaviour.
    case A::SetHoldToToggle:
      v.hold_to_toggle = action.flag;
      ui.holdToToggle = action.flag;
      if (!action.flag)
        for (ToggleState& t : app.input.toggle) t.latched = 0;
      break;
    case A::SetAutoFire:
      v.auto_fire = action.flag;
      app.ui->autoFire = action.flag;
      break;
    case A::SetAutoFireRate:
      v.auto_fire_rate_hz = std::clamp(action.value, 5, 30);
      ui.autoFireRateHz = v.auto_fire_rate_hz;
      break;
    case A::SetSlowMotion: slowMotionAction(app, action.flag); break;
    // Interface.
    case A::SetUiScale:
      v.ui_scale = std::clamp(float(action.value) / 100.0f, 0.5f, 5.0f);
      ui.preferredUiScale = std::max(v.ui_scale, 0.5f);
      ui.scaleMetricsDirty = false;
      ui.updateScaleMetrics(true);
      break;
    case A::SetGuiOpacity:
      ui.gui_opacity = std::clamp(action.value, 40, 100);
      v.gui_opacity = ui.gui_opacity;
      UITheme::surfaceOpacity = float(ui.gui_opacity) / 100.0f;
      ui.scaleMetricsDirty = true;
      break;
    case A::SetReduceMotion:
      ui.reduceMotion = action.flag;
      v.reduce_motion = action.flag;
      break;
    case A::SetLanguage:
      UI::setActiveLanguage(action.value);
      v.language = action.value;
      app.updateWindowTitle();
      break;
    case A::SetInputPreference:
      v.input_preference = UI::InputPreference(action.value);
      ui.inputPreference = action.value;
      break;
    case A::SetTheme:
      v.theme = action.text.empty() ? "vozuze_zide" : action.text;
      ui.setUIThemes(v.theme, v.themes);
      break;
    case A::SetWeather:
      if (action.value != ui.weatherBackground) ui.restartWeather(action.value);
      v.weather_background = UI::WeatherBackground(ui.weatherBackground);
      break;
    // Ports and pointer.
    case A::AssignPadToPort: padRouteAction(app, action.value, action.value2); break;
    case A::SetPortDevice: portDeviceAction(app, action.value, action.value2); break;
    case A::SetPointerInput:
      v.pointer_input_enabled = action.flag;
      app.pushPointerSettingsToUi();
      break;
    case A::SetPointerSensitivity:
      v.mouse_sensitivity = clampMouseSensitivity(action.floatValue);
      app.pushPointerSettingsToUi();
      break;
    case A::SetLightgunOffset:
      v.lightgun_offset_x = clampLightgunOffset(action.value);
      v.lightgun_offset_y = clampLightgunOffset(action.value2);
      console.lightgunOffsetX = v.lightgun_offset_x;
      console.lightgunOffsetY = v.lightgun_offset_y;
      console.applyLightgunCalibrationForAllPorts();
      app.pushPointerSettingsToUi();
      break;
    case A::SetCrosshair:
      v.show_lightgun_cursor = action.flag;
      app.pushPointerSettingsToUi();
      break;
    case A::SetHideCursor:
      v.hide_system_cursor = action.flag;
      app.pushPointerSettingsToUi();
      break;
    // Updates.
    case A::SetUpdateConsent:
    case A::CheckForUpdates:
    case A::DismissUpdateNotice:
    case A::OpenDownloadPage: updateAction(app, action); break;
    default: break;
  }
  return true;
}
