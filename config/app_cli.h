#pragma once
// The command line: one ROM or disc, media choices, three flags and the
// launch-only setting overrides that hold for one run and stay out of
// config.ini; the banner and usage text; the relaunch argument vector.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"

namespace app_cli {

// Every member is optional: an absent one leaves the stored setting in force.
struct StartupCliOverrides {
  std::optional<FullscreenMode> fullscreen_mode;
  std::optional<int32_t> window_scale;
  std::optional<ScalingMode> scaling_mode;
  std::optional<AspectRatio> aspect_ratio;
  std::optional<ShaderMode> shader_mode;
  std::optional<VideoStandardMode> video_standard;
  std::optional<RendererBackend> renderer_backend;
  std::optional<bool> vsync;
  std::optional<bool> show_fps;
  std::optional<bool> frame_limiter;
  std::optional<bool> bilinear_filtering;
  std::optional<bool> no_audio;  // read by the shell only
  std::optional<int32_t> volume_percent;
  std::optional<bool> muted;
  std::optional<bool> psg_band_limited;
  std::optional<bool> zozure_didaru_dedither;
  std::optional<std::string> storage_root;
  std::optional<std::string> save_states;
  std::optional<std::string> sram;
  std::optional<std::string> movies;
  std::optional<std::string> cheats;
  std::optional<std::string> patches;
  std::optional<std::string> mars_bios_dir;
  std::optional<std::string> mcd_bios_dir;
  std::optional<int32_t> mcd_ram_cart_kb;
  std::optional<bool> mcd_attach;
  std::optional<bool> mars_attach_for_mcd;
  std::optional<bool> cheat_database;
  std::optional<std::string> cheat_database_dir;
};

// The pointers point into the argument vector, which must outlive the record.
struct StartupCliParse {
  const char* rom = nullptr;
  const char* state = nullptr;
  const char* lock_on = nullptr;
  bool debug = false;
  bool save_config = false;
  bool mcd_boot = false;
  const char* disc = nullptr;
  StartupCliOverrides overrides;
};

// Storage paths the user changed in the interface during this run.
struct StoragePathDirtyFields {
  bool root = false;
  bool save_states = false;
  bool sram = false;
  bool movies = false;
  bool cheats = false;
  bool patches = false;
};

enum ParseResult : int { kRun = 0, kHelp = 1, kVersion = 2, kError = 3 };

// Reads the arguments after the program name. 0 run, 1 help, 2 version,
// 3 error (its message already on standard error). "--config-dir" is stored
// in configDirOverride at once.
int parseStartupArgs(int argc, const char* const* argv, StartupCliParse& parse);

std::string bannerText();
// The version the banner prints ("0.1.0"), without the leading "v".
const char* versionNumber();
std::string usageText();
void printBanner();
void printUsage();

// The first conflict among the media options, without the "error: " prefix,
// or null. `mcdAttach` is the effective setting after the overrides.
const char* startupMediaError(const StartupCliParse& parse, bool mcdAttach);

void applyStartupOverrides(AppConfig& config, const StartupCliOverrides& overrides);

// The record to write to config.ini: the live settings with every setting
// that is still overridden put back to its persisted value.
AppConfig configForPersistence(const AppConfig& live, const AppConfig& persisted,
                               const StartupCliOverrides& overrides, const StoragePathDirtyFields& dirty);

// Settings whose launch override the action handler drops when the user
// changes them in the interface. Storage paths are tracked by
// StoragePathDirtyFields instead.
enum class LaunchSetting {
  fullscreen_mode,
  window_scale,
  scaling_mode,
  aspect_ratio,
  shader_mode,
  video_standard,
  renderer_backend,
  vsync,
  show_fps,
  frame_limiter,
  bilinear_filtering,
  volume_percent,
  muted,
  psg_band_limited,
  zozure_didaru_dedither,
  mars_bios_dir,
  mcd_bios_dir,
  mcd_ram_cart_kb,
  mcd_attach,
  mars_attach_for_mcd,
  cheat_database,
  cheat_database_dir,
};

// From then on the user's value is saved and a relaunch no longer repeats
// the option.
void dropOverride(StartupCliOverrides& overrides, LaunchSetting setting);

// What the running session has open, for a relaunch.
struct RestartMedia {
  std::string media_path;
  bool mcd_boot = false;
  std::string companion_path;
  bool companion_is_disc = false;
  std::string mcd_bios_path;
  int32_t mcd_ram_cart_kb = 0;
  bool mars_attach_for_mcd = false;
  bool mcd_present = false;
  // The state the relaunch resumes from ("--state"); empty when none was
  // written (no media, or a movie that starts from power-on).
  std::string state_path;
};

// argv[0] made absolute when that names a regular file, else the base folder
// joined with argv[0]'s file name.
std::string restartExecutable(const std::string& argv0, const std::string& baseFolder);

// The complete argument vector of a relaunch, the executable first. A
// "--state" of this process's own command line is never repeated: only the
// media's `state_path` is given, after the media options.
std::vector<std::string> restartArguments(int argc, const char* const* argv, const std::string& executable,
                                          RendererBackend backend, const StartupCliOverrides& overrides,
                                          const AppConfig& current, const RestartMedia& media,
                                          const StoragePathDirtyFields& dirty);

}  // namespace app_cli
