#pragma once
// Every persisted setting of the program and the config.ini that holds them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings_types.h"
#include "config/storage_paths.h"
#include "config/ui_theme_defaults.h"

enum class UpdateConsent : int32_t { Unasked = 0, Disabled = 1, Enabled = 2 };

// A setting's value is at most this long (the longest path a system takes),
// and at most this many themes are kept, built-in ones included.
inline constexpr std::size_t kMaxSettingValueBytes = 4096;
inline constexpr std::size_t kMaxThemes = 32;

// The accepted rewind lengths in seconds.
inline constexpr std::array<int32_t, 6> kRewindDurations = {5, 10, 30, 60, 120, 300};

// Default construction is the table of defaults. A plain value: copies own
// their strings and the theme list.
struct AppConfig {
  UpdateConsent consent = UpdateConsent::Unasked;
  int64_t last_attempt_unix_seconds = 0;
  std::string dismissed_version;
  int32_t window_scale = 3;
  RendererBackend renderer_backend = RendererBackend::Auto;
  ScalingMode scaling_mode = ScalingMode::Integer;
  AspectRatio aspect_ratio = AspectRatio::Auto;
  bool full_borders = false;
  bool zozure_didaru_dedither = true;
  bool zozure_didaru_welcome_shown = false;
  bool vsync = false;
  bool bilinear_filtering = false;
  bool show_fps = false;
  ProfilerMode profiler_mode = ProfilerMode::Simple;
  VideoStandardMode video_standard = VideoStandardMode::Auto;
  bool fast_32x = true;
  bool frame_limiter = true;
  int32_t timeline_speed = 2;
  bool realtime_rewind = false;
  int32_t rewind_duration_seconds = 120;
  int32_t buffer_ms = 250;
  int32_t volume_percent = 100;
  bool muted = false;
  bool psg_band_limited = false;
  AudioConsoleModel audio_circuit = AudioConsoleModel::Model1;
  FullscreenMode fullscreen_mode = FullscreenMode::Windowed;
  int32_t fullscreen_width = 0;
  int32_t fullscreen_height = 0;
  int32_t fullscreen_refresh = 0;
  bool auto_save_state = true;
  bool auto_load_state = false;
  bool auto_record_on_startup = false;
  bool cheat_database = false;
  std::string cheat_database_dir;
  std::string mars_bios_dir;
  std::string mcd_bios_dir;
  int32_t mcd_ram_cart_kb = 0;
  bool mcd_attach = false;
  bool mars_attach_for_mcd = false;
  std::string cartridge_hardware_dir;
  ShaderMode shader_mode = ShaderMode::None;
  float zozure_didaru_composite_luma = 0.0f;
  float zozure_didaru_composite_chroma = 0.0f;
  float zozure_didaru_composite_cross = 0.0f;
  std::string zozure_didaru_composite_profile = "consumer_tv";
  float zozure_didaru_composite_custom_luma_mhz = 3.2f;
  float zozure_didaru_composite_custom_chroma_mhz = 0.487f;
  float ui_scale = 1.25f;
  int32_t gui_opacity = 85;
  bool reduce_motion = false;
  int32_t language = 0;  // 0 English, 1 Japanese
  UI::InputPreference input_preference = UI::InputPreference::Auto;
  bool confirm_console_reset = true;
  UI::WeatherBackground weather_background = UI::WeatherBackground::Off;
  std::string theme = "vozuze_zide";
  std::vector<UITheme::ThemeDefinition> themes = UITheme::defaultThemes();
  StoragePaths::Settings storage;
  IoDeviceType port1_device = IoDeviceType::Gamepad;
  IoDeviceType port2_device = IoDeviceType::Gamepad;
  bool pointer_input_enabled = true;
  float mouse_sensitivity = 1.0f;
  int32_t lightgun_offset_x = 0;
  int32_t lightgun_offset_y = 0;
  bool show_lightgun_cursor = true;
  bool hide_system_cursor = true;
  bool hold_to_toggle = false;
  bool auto_fire = false;
  int32_t auto_fire_rate_hz = 12;
  bool slow_motion = false;
  bool debugger_open = false;

  bool operator==(const AppConfig&) const = default;
};

// Fills a default-constructed record from the OS language and then from
// config.ini in the configuration folder. Never fails. A value holding a NUL
// or control byte, or longer than kMaxSettingValueBytes, keeps its default
// and is named once on standard error; so are themes past kMaxThemes. A
// file that cannot be read is kept aside as "config.ini.bad" (said once),
// so that the next save does not replace it with defaults.
void loadAppConfig(AppConfig& config);

// Writes the whole config.ini from the record, carrying over the [bindings]
// section of the existing file. True when the file was replaced; a failure
// is said once on standard error, with the path and the reason. A file that
// exists but cannot be read is never replaced.
bool saveAppConfig(const AppConfig& config);

// Another program on the same folder may have saved since this one last read
// or wrote the file: the file is read again, each key whose value in
// `config` differs from `base` (this program's settings as it last read or
// wrote them) is put over it, and every other key keeps what the file holds
// now (a missing or empty file takes every key of `config`); then it is
// replaced whole, atomically. On success `onDisk` is the record of what the
// file now holds. Fails as saveAppConfig does, leaving `onDisk` alone.
bool saveAppConfigChanges(const AppConfig& config, const AppConfig& base, AppConfig& onDisk);

// The same on an explicit file, for callers and tests that own the path.
// saveAppConfigChangesFile reads the file over the `onDisk` it is given (the
// defaults to start from) and answers in it as above.
void loadAppConfigFile(AppConfig& config, const std::filesystem::path& path);
bool saveAppConfigFile(const AppConfig& config, const std::filesystem::path& path,
                       std::string* error = nullptr);
bool saveAppConfigChangesFile(const AppConfig& config, const AppConfig& base,
                              const std::filesystem::path& path, AppConfig& onDisk,
                              std::string* error = nullptr);

// "consumer_tv", "broadcast", "rf", "custom"; any other text gives `fallback`.
ZozureDidaruCompositeProfile zozureDidaruCompositeProfileFromConfigName(
    const std::string& name, ZozureDidaruCompositeProfile fallback);
const char* zozureDidaruCompositeProfileConfigName(ZozureDidaruCompositeProfile profile);
