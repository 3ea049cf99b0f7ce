// The shell state that moves between the live variables, the interface and
// config.ini: window title, status texts, the media label, the settings
// snapshot and save, the in-game menu toggle and the pointer settings.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/desktop_app.h"
#include "app/session.h"
#include "app/session_record.h"
#include "config/user_file.h"
#include "config/utf8.h"
#include "machine/genesis.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace {

// The bidirectional controls: U+061C, U+200E-200F, U+202A-202E, U+2066-2069.
bool isBidiControl(uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The controls (C0, DEL, C1) and the line and paragraph separators.
bool breaksTheLine(uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// A name from a file or a header as the title bar shows it: controls and
// separators escaped ("\x0A", "\xE2\x80\xA8") as the status line and
// standard output give control bytes, bytes that are not UTF-8 escaped
// alike, and the bidirectional controls left out, so that no file name can
// break the title's line or turn its text around. The name is read whole
// before anything is left out, and what stays is whole characters and
// escapes: no bytes left beside each other can make a new control.
std::string titleName(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    uint32_t c = 0;
    size_t illFormed = 0;
    const size_t n = utf8::readChar(name, i, c, illFormed);
    if (n == 0) {
      UserFile::appendEscaped(kept, name.substr(i++, 1));
      continue;
    }
    if (breaksTheLine(c))
      UserFile::appendEscaped(kept, name.substr(i, n));
    else if (!isBidiControl(c))
      kept.append(name, i, n);
    i += n;
  }
  return kept;
}

}  // namespace

std::string windowTitle(const Genesis& console, const SessionRecord& session) {
  if (!session.romLoaded) return UI::trMessage("ZudaroDI - No ROM loaded");
  std::string name;
  // A disc is known by its image's name (every load keeps it in the
  // session): the header's title can be blank, and then the player would
  // read "no disc" over a disc that runs.
  if (console.hasMcd() && !console.hasCartridgeRom())
    name = session.discImageStem.empty() ? UI::trMessage("CD (no disc)") : session.discImageStem;
  else
    name = cartridgeName(console, session);
  return "ZudaroDI - " + titleName(name);
}

void updateWindowTitle(SDL_Window* window, const Genesis& console, const SessionRecord& session) {
  if (window) SDL_SetWindowTitle(window, windowTitle(console, session).c_str());
}

std::string DesktopApp::windowTitle() const {
  return ::windowTitle(*console, session);
}

void DesktopApp::updateWindowTitle() {
  ::updateWindowTitle(display.window, *console, session);
}

std::string DesktopApp::translateStatusText(const std::string& text) const {
  return UI::trMessage(text);
}

std::string runningMediaPath(const Genesis& console, const SessionRecord& session) {
  return console.romPath.empty() ? session.media.path : console.romPath;
}

std::string cartridgeName(const Genesis& console, const SessionRecord& session) {
  if (console.cartridgeHasConsoleHeader()) return console.cartridgeTitle();
  const std::filesystem::path path(session.media.path);
  return path.filename().empty() ? console.cartridgeTitle() : path.filename().string();
}

std::string DesktopApp::cartridgeName() const {
  return ::cartridgeName(*console, session);
}

std::string DesktopApp::describeLoadedMedia() const {
  return ::describeLoadedMedia(*console, session);
}

std::string describeLoadedMedia(const Genesis& console, const SessionRecord& session) {
  if (console.hasMcd() && !console.hasCartridgeRom())
    return session.discImageStem.empty() ? UI::trMessage("CD booted") : session.discImageStem + " (CD)";
  // A file without a console header has no title or regions to show: its
  // bytes there are whatever the file holds.
  if (!console.cartridgeHasConsoleHeader()) {
    char text[1024];
    std::snprintf(text, sizeof text, UI::tr(UI::Text::NoConsoleHeaderRunningHeaderless),
                  UserFile::printable(cartridgeName(console, session)).c_str());
    return text;
  }
  // The regions in words, each once: "Japan, USA, Europe".
  std::string regions;
  const std::string codes = console.cartridgeRegion();
  for (const char* region : {"Japan", "USA", "Europe"}) {
    if (codes.find(region) == std::string::npos) continue;
    if (!regions.empty()) regions += UI::tr(UI::Text::ListSeparator);
    regions += UI::tr(region);
  }
  const std::string name = cartridgeName(console, session);
  return regions.empty() ? name : name + " (" + regions + ")";
}

AppConfig snapshotSettings(const SettingsSources& s) {
  AppConfig c;
  // A GUI tour's staged values are shown, never saved.
  const AppUI::TourSettings shown = s.ui.tourSettingsForSave();
  // [video]
  c.window_scale = s.vars.window_scale;
  c.renderer_backend = s.configuredBackend;
  c.scaling_mode = s.vars.scaling_mode;
  c.aspect_ratio = s.vars.aspect_ratio;
  c.full_borders = s.vars.full_borders;
  c.vsync = s.vars.vsync;
  c.bilinear_filtering = s.vars.bilinear_filtering;
  c.show_fps = s.vars.show_fps;
  c.profiler_mode = s.vars.profiler_mode;
  c.shader_mode = s.vars.shader_mode;
  c.zozure_didaru_dedither = s.vars.zozure_didaru_dedither;
  c.fullscreen_mode = s.fullscreenMode;
  c.fullscreen_width = s.vars.fullscreen_width;
  c.fullscreen_height = s.vars.fullscreen_height;
  c.fullscreen_refresh = s.vars.fullscreen_refresh;
  c.zozure_didaru_composite_luma = shown.compositeLuma;
  c.zozure_didaru_composite_chroma = shown.compositeChroma;
  c.zozure_didaru_composite_cross = shown.compositeCross;
  c.zozure_didaru_composite_custom_luma_mhz = s.ui.tuning.compositeCustomLumaMHz;
  c.zozure_didaru_composite_custom_chroma_mhz = s.ui.tuning.compositeCustomChromaMHz;
  switch (s.ui.tuning.compositeProfile) {
    case 1: c.zozure_didaru_composite_profile = "broadcast"; break;
    case 2: c.zozure_didaru_composite_profile = "rf"; break;
    case 3: c.zozure_didaru_composite_profile = "custom"; break;
    default: c.zozure_didaru_composite_profile = "consumer_tv"; break;
  }
  // [audio]
  c.volume_percent = s.vars.volume_percent;
  c.muted = s.vars.muted;
  c.buffer_ms = s.vars.buffer_ms;
  c.psg_band_limited = s.vars.psg_band_limited;
  c.audio_circuit = s.vars.audio_circuit;
  // [emulation]
  c.frame_limiter = s.vars.frame_limiter;
  c.video_standard = s.vars.video_standard;
  c.timeline_speed = s.vars.timeline_speed;
  c.rewind_duration_seconds = s.vars.rewind_duration_seconds;
  c.realtime_rewind = s.vars.realtime_rewind;
  c.auto_save_state = s.vars.auto_save_state;
  c.auto_load_state = s.vars.auto_load_state;
  c.cheat_database = s.vars.cheat_database;
  c.cheat_database_dir = s.vars.cheat_database_dir;
  c.mars_bios_dir = s.vars.mars_bios_dir;
  c.mcd_bios_dir = s.vars.mcd_bios_dir;
  c.cartridge_hardware_dir = s.vars.cartridge_hardware_dir;
  c.fast_32x = s.fast32x;
  c.mars_attach_for_mcd = shown.marsAttachForMcd;
  c.mcd_ram_cart_kb = s.effective.mcd_ram_cart_kb;
  c.mcd_attach = s.effective.mcd_attach;
  c.storage = s.effective.storage;
  c.zozure_didaru_welcome_shown = s.effective.zozure_didaru_welcome_shown;
  // [movies]
  c.auto_record_on_startup = s.vars.auto_record_on_startup;
  // [input]
  c.hold_to_toggle = s.vars.hold_to_toggle;
  c.auto_fire = s.vars.auto_fire;
  c.auto_fire_rate_hz = s.vars.auto_fire_rate_hz;
  c.slow_motion = s.vars.slow_motion;
  c.port1_device = s.vars.port1_device;
  c.port2_device = s.vars.port2_device;
  c.pointer_input_enabled = s.vars.pointer_input_enabled;
  c.mouse_sensitivity = s.vars.mouse_sensitivity;
  c.lightgun_offset_x = s.vars.lightgun_offset_x;
  c.lightgun_offset_y = s.vars.lightgun_offset_y;
  c.show_lightgun_cursor = s.vars.show_lightgun_cursor;
  c.hide_system_cursor = s.vars.hide_system_cursor;
  // [ui]
  c.ui_scale = s.vars.ui_scale;
  c.language = s.vars.language;
  c.input_preference = s.vars.input_preference;
  c.confirm_console_reset = s.vars.confirm_console_reset;
  c.theme = s.vars.theme;
  c.themes = s.vars.themes;
  c.gui_opacity = s.ui.systemCopies.gui_opacity;
  c.reduce_motion = s.ui.reduceMotion;
  c.weather_background = UI::WeatherBackground(s.ui.weather.weatherBackground);
  // [debugger]
  c.debugger_open = shown.debuggerVisible;
  // [updates]
  c.consent = s.updatePreferences.consent;
  c.last_attempt_unix_seconds = s.updatePreferences.lastAttemptUnixSeconds;
  c.dismissed_version = s.updatePreferences.dismissedVersion;
  return c;
}

AppConfig DesktopApp::snapshotSettings() const {
  return ::snapshotSettings(settingsSources());
}

void DesktopApp::applyStoragePaths(const AppConfig& config) {
  settings.effective.storage = config.storage;
  settings.effective.cartridge_hardware_dir = config.cartridge_hardware_dir;
  settings.storage = StoragePaths::resolve(config.storage);
  if (console) console->storagePaths = settings.storage;
  if (ui) ui->setStorageSettings(config.storage);
  const AppConfig written = app_cli::configForPersistence(config, settings.ownSaved, settings.parse.overrides,
                                                          settings.storageDirty);
  // A failed write leaves both records as the file still is.
  if (saveAppConfigChanges(written, settings.ownSaved, settings.persisted)) settings.ownSaved = written;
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
  if (display.window) window.fullscreenMode = activeFullscreenMode(display.window);
  refreshFullscreenResolutions(window, display.window, settings.vars, ui.get());
  ui->inputCopies.autoFireRateHz = clampAutoFireRate(settings.vars.auto_fire_rate_hz);
  ui->systemCopies.audioAvailable = audioDevice.stream != nullptr;
  ui->setStorageSettings(settings.effective.storage);
  // The Settings page's copies of what its Audio, System and GUI tabs edit.
  ui->systemCopies.audioLatencyMs = settings.vars.buffer_ms;
  ui->systemCopies.audioCircuitModel = settings.vars.audio_circuit == AudioConsoleModel::Model2 ? 1 : 0;
  ui->systemCopies.psgBandLimited = settings.vars.psg_band_limited;
  ui->systemCopies.frameLimiter = settings.vars.frame_limiter;
  ui->systemCopies.showFps = settings.vars.show_fps;
  ui->systemCopies.profilerMode = settings.vars.profiler_mode == ProfilerMode::Detailed ? 1 : 0;
  ui->systemCopies.fast32x = console->fast32xEnabled;
  ui->systemCopies.autoSaveOnLeave = settings.vars.auto_save_state;
  ui->systemCopies.loadLatestState = settings.vars.auto_load_state;
  ui->movies.recordMovieOnStart = settings.vars.auto_record_on_startup;
  ui->pathCopies.marsBiosDir = settings.vars.mars_bios_dir;
  ui->pathCopies.cartridgeHardwareDir = settings.vars.cartridge_hardware_dir;
  pushPointerSettingsToUi();
  pushVideoSettingsToUi();
  refreshCheatList(*console, *ui);
  refreshMovieList(*ui, movies, *console, session, settings.storage);
  refreshSaveSlotInfo(*console, *ui, slotCards, session);
  // The pages show the frame the menu paused on from their first frame.
  refreshFrameSnapshot(*ui, handover, renderer.get(), *console, session.romLoaded);
  ui->setVisible(true);
  if (audioDevice.stream) SDL_ClearAudioStream(audioDevice.stream);
}

void syncPortDevicesToUi(const Genesis& console, InputRecord& input, AppUI& ui, const AppConfig& vars) {
  input.portDevices = {console.portDevice(0), console.portDevice(1)};
  if (input.portDevices[1] == IoDeviceType::Menacer || input.portDevices[1] == IoDeviceType::Justifier)
    input.pointerDeviceKind = int(input.portDevices[1]);
  else
    input.pointerDeviceKind = input.portDevices[0] == IoDeviceType::Mouse ? 1 : 0;
  pushPointerSettingsToUi(ui, vars);
}

void DesktopApp::syncPortDevicesToUi() {
  ::syncPortDevicesToUi(*console, input, *ui, settings.vars);
}

void DesktopApp::pushVideoSettingsToUi() {
  ui->videoCopies.scalingMode = settings.vars.scaling_mode;
  ui->videoCopies.aspectRatio = settings.vars.aspect_ratio;
  ui->videoCopies.fullBorders = settings.vars.full_borders;
  ui->videoCopies.vsync = settings.vars.vsync;
  ui->videoCopies.bilinearFiltering = settings.vars.bilinear_filtering;
  ui->shaderMode = settings.vars.shader_mode;
  ui->videoCopies.savedRendererBackend = settings.configuredBackend;
}

void pushPointerSettingsToUi(AppUI& ui, const AppConfig& vars) {
  ui.inputCopies.portDevices = {vars.port1_device, vars.port2_device};
  ui.overlay.pointerInputEnabled = vars.pointer_input_enabled;
  ui.inputCopies.mouseSensitivity = clampMouseSensitivity(vars.mouse_sensitivity);
  ui.inputCopies.lightgunOffsetX = clampLightgunOffset(vars.lightgun_offset_x);
  ui.inputCopies.lightgunOffsetY = clampLightgunOffset(vars.lightgun_offset_y);
  ui.overlay.showLightgunCursor = vars.show_lightgun_cursor;
  ui.inputCopies.hideSystemCursor = vars.hide_system_cursor;
}

void DesktopApp::pushPointerSettingsToUi() {
  ::pushPointerSettingsToUi(*ui, settings.vars);
}
