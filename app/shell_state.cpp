// The shell state that moves between the live variables, the interface and
// config.ini: window title, status texts, the media label, the settings
// snapshot and save, the in-game menu toggle and the pointer settings.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/desktop_app.h"
#include "app/session.h"
#include "config/user_file.h"
#include "machine/genesis.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

std::string DesktopApp::windowTitle() const {
  if (!session.romLoaded) return translateStatusText("ZudaroDI - No ROM loaded");
  std::string name;
  if (console->hasMcd() && !console->hasCartridgeRom())
    name = discTitle.empty() ? translateStatusText("CD (no disc)") : discTitle;
  else
    name = cartridgeName();
  return "ZudaroDI - " + name;
}

void DesktopApp::updateWindowTitle() {
  if (display.window) SDL_SetWindowTitle(display.window, windowTitle().c_str());
}

std::string DesktopApp::translateStatusText(const std::string& text) const {
  return UI::trMessage(text);
}

std::string DesktopApp::cartridgeName() const {
  if (console->cartridgeHasConsoleHeader()) return console->cartridgeTitle();
  const std::filesystem::path path(session.media.path);
  return path.filename().empty() ? console->cartridgeTitle() : path.filename().string();
}

std::string DesktopApp::describeLoadedMedia() const {
  if (console->hasMcd() && !console->hasCartridgeRom())
    return discTitle.empty() ? translateStatusText("CD booted") : discTitle + " (CD)";
  // A file without a console header has no title or regions to show: its
  // bytes there are whatever the file holds.
  if (!console->cartridgeHasConsoleHeader()) {
    char text[1024];
    std::snprintf(text, sizeof text, UI::tr(UI::Text::NoConsoleHeaderRunningHeaderless),
                  UserFile::printable(cartridgeName()).c_str());
    return text;
  }
  // The regions in words, each once: "Japan, USA, Europe".
  std::string regions;
  const std::string codes = console->cartridgeRegion();
  for (const char* region : {"Japan", "USA", "Europe"}) {
    if (codes.find(region) == std::string::npos) continue;
    if (!regions.empty()) regions += UI::tr(UI::Text::ListSeparator);
    regions += UI::tr(region);
  }
  return regions.empty() ? cartridgeName() : cartridgeName() + " (" + regions + ")";
}

AppConfig DesktopApp::snapshotSettings() const {
  AppConfig c;
  // [video]
  c.window_scale = vars.window_scale;
  c.renderer_backend = configuredBackend;
  c.scaling_mode = vars.scaling_mode;
  c.aspect_ratio = vars.aspect_ratio;
  c.full_borders = vars.full_borders;
  c.vsync = vars.vsync;
  c.bilinear_filtering = vars.bilinear_filtering;
  c.show_fps = vars.show_fps;
  c.profiler_mode = vars.profiler_mode;
  c.shader_mode = vars.shader_mode;
  c.zozure_didaru_dedither = vars.zozure_didaru_dedither;
  c.fullscreen_mode = fullscreenMode;
  c.fullscreen_width = vars.fullscreen_width;
  c.fullscreen_height = vars.fullscreen_height;
  c.fullscreen_refresh = vars.fullscreen_refresh;
  c.zozure_didaru_composite_luma = ui->tuning.compositeLuma;
  c.zozure_didaru_composite_chroma = ui->tuning.compositeChroma;
  c.zozure_didaru_composite_cross = ui->tuning.compositeCross;
  c.zozure_didaru_composite_custom_luma_mhz = ui->tuning.compositeCustomLumaMHz;
  c.zozure_didaru_composite_custom_chroma_mhz = ui->tuning.compositeCustomChromaMHz;
  switch (ui->tuning.compositeProfile) {
    case 1: c.zozure_didaru_composite_profile = "broadcast"; break;
    case 2: c.zozure_didaru_composite_profile = "rf"; break;
    case 3: c.zozure_didaru_composite_profile = "custom"; break;
    default: c.zozure_didaru_composite_profile = "consumer_tv"; break;
  }
  // [audio]
  c.volume_percent = vars.volume_percent;
  c.muted = vars.muted;
  c.buffer_ms = vars.buffer_ms;
  c.psg_band_limited = vars.psg_band_limited;
  c.audio_circuit = vars.audio_circuit;
  // [emulation]
  c.frame_limiter = vars.frame_limiter;
  c.video_standard = vars.video_standard;
  c.timeline_speed = vars.timeline_speed;
  c.rewind_duration_seconds = vars.rewind_duration_seconds;
  c.realtime_rewind = vars.realtime_rewind;
  c.auto_save_state = vars.auto_save_state;
  c.auto_load_state = vars.auto_load_state;
  c.cheat_database = vars.cheat_database;
  c.cheat_database_dir = vars.cheat_database_dir;
  c.mars_bios_dir = vars.mars_bios_dir;
  c.mcd_bios_dir = vars.mcd_bios_dir;
  c.cartridge_hardware_dir = vars.cartridge_hardware_dir;
  c.fast_32x = console->fast32xEnabled;
  c.mars_attach_for_mcd = ui->marsAttachForMcd;
  c.mcd_ram_cart_kb = effective.mcd_ram_cart_kb;
  c.mcd_attach = effective.mcd_attach;
  c.storage = effective.storage;
  c.zozure_didaru_welcome_shown = effective.zozure_didaru_welcome_shown;
  // [movies]
  c.auto_record_on_startup = vars.auto_record_on_startup;
  // [input]
  c.hold_to_toggle = vars.hold_to_toggle;
  c.auto_fire = vars.auto_fire;
  c.auto_fire_rate_hz = vars.auto_fire_rate_hz;
  c.slow_motion = vars.slow_motion;
  c.port1_device = vars.port1_device;
  c.port2_device = vars.port2_device;
  c.pointer_input_enabled = vars.pointer_input_enabled;
  c.mouse_sensitivity = vars.mouse_sensitivity;
  c.lightgun_offset_x = vars.lightgun_offset_x;
  c.lightgun_offset_y = vars.lightgun_offset_y;
  c.show_lightgun_cursor = vars.show_lightgun_cursor;
  c.hide_system_cursor = vars.hide_system_cursor;
  // [ui]
  c.ui_scale = vars.ui_scale;
  c.language = vars.language;
  c.input_preference = vars.input_preference;
  c.confirm_console_reset = vars.confirm_console_reset;
  c.theme = vars.theme;
  c.themes = vars.themes;
  c.gui_opacity = ui->gui_opacity;
  c.reduce_motion = ui->reduceMotion;
  c.weather_background = UI::WeatherBackground(ui->weatherBackground);
  // [debugger]
  c.debugger_open = ui->debuggerVisible;
  // [updates]
  c.consent = updatePreferences.consent;
  c.last_attempt_unix_seconds = updatePreferences.lastAttemptUnixSeconds;
  c.dismissed_version = updatePreferences.dismissedVersion;
  return c;
}

void DesktopApp::applyStoragePaths(const AppConfig& config) {
  effective.storage = config.storage;
  effective.cartridge_hardware_dir = config.cartridge_hardware_dir;
  storage = StoragePaths::resolve(config.storage);
  if (console) console->storagePaths = storage;
  if (ui) ui->setStorageSettings(config.storage);
  const AppConfig written = app_cli::configForPersistence(config, persisted, parse.overrides, storageDirty);
  // A failed write leaves the persisted record as the file still is.
  if (saveAppConfig(written)) persisted = written;
}

void DesktopApp::resyncUiFromEmulator() {
  if (startupModalOpen()) return;
  if (ui->menuVisible) {
    ui->setVisible(false);
    if (menuPause.held) {
      console->paused = menuPause.pausedBefore;
      menuPause.held = false;
    }
    return;
  }
  menuPause.pausedBefore = console->paused;
  console->paused = true;
  menuPause.held = true;
  if (display.window) fullscreenMode = activeFullscreenMode(display.window);
  refreshFullscreenResolutions();
  ui->autoFireRateHz = clampAutoFireRate(vars.auto_fire_rate_hz);
  ui->audioAvailable = audioDevice.stream != nullptr;
  ui->setStorageSettings(effective.storage);
  // The Settings page's copies of what its Audio, System and GUI tabs edit.
  ui->audioLatencyMs = vars.buffer_ms;
  ui->audioCircuitModel = vars.audio_circuit == AudioConsoleModel::Model2 ? 1 : 0;
  ui->psgBandLimited = vars.psg_band_limited;
  ui->frameLimiter = vars.frame_limiter;
  ui->showFps = vars.show_fps;
  ui->profilerMode = vars.profiler_mode == ProfilerMode::Detailed ? 1 : 0;
  ui->fast32x = console->fast32xEnabled;
  ui->autoSaveOnLeave = vars.auto_save_state;
  ui->loadLatestState = vars.auto_load_state;
  ui->recordMovieOnStart = vars.auto_record_on_startup;
  ui->marsBiosDir = vars.mars_bios_dir;
  ui->cartridgeHardwareDir = vars.cartridge_hardware_dir;
  pushPointerSettingsToUi();
  pushVideoSettingsToUi();
  refreshCheatList(*console, *ui);
  refreshMovieList(*ui, movies, *console, session, storage);
  refreshSaveSlotInfo(*console, *ui, slotCards, session);
  ui->setVisible(true);
  if (audioDevice.stream) SDL_ClearAudioStream(audioDevice.stream);
}

void DesktopApp::syncPortDevicesToUi() {
  input.portDevices = {console->portDevice(0), console->portDevice(1)};
  if (input.portDevices[1] == IoDeviceType::Menacer || input.portDevices[1] == IoDeviceType::Justifier)
    input.pointerDeviceKind = int(input.portDevices[1]);
  else
    input.pointerDeviceKind = input.portDevices[0] == IoDeviceType::Mouse ? 1 : 0;
  pushPointerSettingsToUi();
}

void DesktopApp::pushVideoSettingsToUi() {
  ui->scalingMode = vars.scaling_mode;
  ui->aspectRatio = vars.aspect_ratio;
  ui->fullBorders = vars.full_borders;
  ui->vsync = vars.vsync;
  ui->bilinearFiltering = vars.bilinear_filtering;
  ui->shaderMode = vars.shader_mode;
  ui->savedRendererBackend = configuredBackend;
}

void DesktopApp::pushPointerSettingsToUi() {
  ui->portDevices = {vars.port1_device, vars.port2_device};
  ui->pointerInputEnabled = vars.pointer_input_enabled;
  ui->mouseSensitivity = clampMouseSensitivity(vars.mouse_sensitivity);
  ui->lightgunOffsetX = clampLightgunOffset(vars.lightgun_offset_x);
  ui->lightgunOffsetY = clampLightgunOffset(vars.lightgun_offset_y);
  ui->showLightgunCursor = vars.show_lightgun_cursor;
  ui->hideSystemCursor = vars.hide_system_cursor;
}
