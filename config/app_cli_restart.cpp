/*
 * Builds the argument vector with which the program starts itself again, carrying over the launch
 * options still in force and the media the session has open. The old command line is walked once,
 * and a table says of an option whether it takes a value and which override must still be set for
 * it to be repeated. Renderer, cheat database, media and state are not copied but written from the
 * caller's records. A separate function works out an executable path fit for the first place in
 * that vector. Nothing is kept between calls.
 */
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/app_cli.h"

namespace app_cli {

namespace {

// The condition under which an option of the old command line is repeated. An If value stands for
// a launch override that must still be set; for the storage folders the matching dirty flag must
// also be clear. A new value needs its case in shouldCopy, which otherwise answers false and drops
// the option.
enum class Copy {
  Always,
  Never,
  IfFullscreen,
  IfScale,
  IfScalingMode,
  IfAspectRatio,
  IfShader,
  IfRegion,
  IfVsync,
  IfShowFps,
  IfFrameLimiter,
  IfBilinear,
  IfNoAudio,
  IfVolume,
  IfMuted,
  IfPsgBandLimited,
  IfDedither,
  IfStorageRoot,
  IfSaveStates,
  IfSram,
  IfMovies,
  IfCheats,
  IfPatches,
  IfMarsBiosDir,
  IfMcdBiosDir,
  IfMcdRamCart,
  IfMarsAttach,
};

struct RelaunchEntry {
  const char* argument;
  // Makes the walk in restartArguments consume the next argument together with the option, whether
  // or not the pair is copied.
  bool takesValue;
  Copy copy;
};

// An option with a value needs a row even if it is copied without condition, as --config-dir is:
// lacking one, its value would look like a positional path and be dropped. Options without a value
// and without a row pass through.
constexpr RelaunchEntry kRelaunchTable[] = {
    {"-f", false, Copy::IfFullscreen},
    {"--fullscreen", false, Copy::IfFullscreen},
    {"--windowed", false, Copy::IfFullscreen},
    {"--scale", true, Copy::IfScale},
    {"--scaling-mode", true, Copy::IfScalingMode},
    {"--aspect-ratio", true, Copy::IfAspectRatio},
    {"--shader", true, Copy::IfShader},
    {"--region", true, Copy::IfRegion},
    {"--renderer", true, Copy::Never},
    {"--vsync", false, Copy::IfVsync},
    {"--no-vsync", false, Copy::IfVsync},
    {"--show-fps", false, Copy::IfShowFps},
    {"--no-frame-limiter", false, Copy::IfFrameLimiter},
    {"--bilinear", false, Copy::IfBilinear},
    {"--no-bilinear", false, Copy::IfBilinear},
    {"--no-audio", false, Copy::IfNoAudio},
    {"--volume", true, Copy::IfVolume},
    {"--mute", false, Copy::IfMuted},
    {"--unmute", false, Copy::IfMuted},
    {"--psg-band-limited", false, Copy::IfPsgBandLimited},
    {"--no-psg-band-limited", false, Copy::IfPsgBandLimited},
    {"--dedither", false, Copy::IfDedither},
    {"--storage-root", true, Copy::IfStorageRoot},
    {"--save-state-dir", true, Copy::IfSaveStates},
    {"--sram-dir", true, Copy::IfSram},
    {"--movie-dir", true, Copy::IfMovies},
    {"--cheat-dir", true, Copy::IfCheats},
    {"--patch-dir", true, Copy::IfPatches},
    {"--32x-bios-dir", true, Copy::IfMarsBiosDir},
    {"--mcd-bios", true, Copy::IfMcdBiosDir},
    // A RAM-cart option whose override the user dropped must not come back.
    {"--mcd-ram-cart", false, Copy::IfMcdRamCart},
    {"--no-mcd-ram-cart", false, Copy::IfMcdRamCart},
    {"--mcd-attach", false, Copy::Never},
    {"--no-mcd-attach", false, Copy::Never},
    {"--lock-on", true, Copy::Never},
    {"--32x-attach", false, Copy::IfMarsAttach},
    {"--no-32x-attach", false, Copy::IfMarsAttach},
    {"--cheat-db", true, Copy::Never},
    {"--no-cheat-db", false, Copy::Never},
    {"--state", true, Copy::Never},
    {"--save-config", false, Copy::Never},
    {"--mcd-boot", false, Copy::Never},
    {"--config-dir", true, Copy::Always},
    {"--disc", true, Copy::Never},
};

constexpr const char* kRamCartPrefix = "--mcd-ram-cart=";

// Decides from the override record, not from the old arguments. Once the vsync override has been
// dropped, neither --vsync nor --no-vsync is repeated and the stored setting holds in the new run.
bool shouldCopy(Copy copy, const StartupCliOverrides& o, const StoragePathDirtyFields& dirty) {
  switch (copy) {
    case Copy::Always: return true;
    case Copy::Never: return false;
    case Copy::IfFullscreen: return o.fullscreen_mode.has_value();
    case Copy::IfScale: return o.window_scale.has_value();
    case Copy::IfScalingMode: return o.scaling_mode.has_value();
    case Copy::IfAspectRatio: return o.aspect_ratio.has_value();
    case Copy::IfShader: return o.shader_mode.has_value();
    case Copy::IfRegion: return o.video_standard.has_value();
    case Copy::IfVsync: return o.vsync.has_value();
    case Copy::IfShowFps: return o.show_fps.has_value();
    case Copy::IfFrameLimiter: return o.frame_limiter.has_value();
    case Copy::IfBilinear: return o.bilinear_filtering.has_value();
    case Copy::IfNoAudio: return o.no_audio.has_value();
    case Copy::IfVolume: return o.volume_percent.has_value();
    case Copy::IfMuted: return o.muted.has_value();
    case Copy::IfPsgBandLimited: return o.psg_band_limited.has_value();
    case Copy::IfDedither: return o.zozure_didaru_dedither.has_value();
    // Changing a folder in the interface sets a dirty flag instead of dropping the override, so
    // both are tested; otherwise the old folder would come back.
    case Copy::IfStorageRoot: return o.storage_root.has_value() && !dirty.root;
    case Copy::IfSaveStates: return o.save_states.has_value() && !dirty.save_states;
    case Copy::IfSram: return o.sram.has_value() && !dirty.sram;
    case Copy::IfMovies: return o.movies.has_value() && !dirty.movies;
    case Copy::IfCheats: return o.cheats.has_value() && !dirty.cheats;
    case Copy::IfPatches: return o.patches.has_value() && !dirty.patches;
    case Copy::IfMarsBiosDir: return o.mars_bios_dir.has_value();
    case Copy::IfMcdBiosDir: return o.mcd_bios_dir.has_value();
    case Copy::IfMcdRamCart: return o.mcd_ram_cart_kb.has_value();
    case Copy::IfMarsAttach: return o.mars_attach_for_mcd.has_value();
  }
  return false;
}

// Gives the row for an option, or null for a positional path and for an option the table lacks.
// The rows are static, so the pointer stays good.
const RelaunchEntry* findEntry(const char* argument) {
  for (const RelaunchEntry& entry : kRelaunchTable) {
    if (std::strcmp(argument, entry.argument) == 0) return &entry;
  }
  // The joined size form is the same option as "--mcd-ram-cart".
  static constexpr RelaunchEntry kJoinedRamCart = {kRamCartPrefix, false, Copy::IfMcdRamCart};
  // Here only the prefix is compared, so "--mcd-ram-cart=256" is found. Its size is part of the
  // same argument, hence the row takes no value and the next argument is left alone.
  if (std::strncmp(argument, kRamCartPrefix, std::strlen(kRamCartPrefix)) == 0) return &kJoinedRamCart;
  return nullptr;
}

}  // namespace

std::string restartExecutable(const std::string& argv0, const std::string& baseFolder) {
  std::error_code ec;
  // A relative argv[0] is resolved against the current folder. The error_code overloads report
  // failure without throwing, and the base folder is used then: "emu" and "/opt/app" give
  // "/opt/app/emu".
  const std::filesystem::path absolute = std::filesystem::absolute(argv0, ec);
  if (!ec && std::filesystem::is_regular_file(absolute, ec)) return absolute.string();
  return (std::filesystem::path(baseFolder) / std::filesystem::path(argv0).filename()).string();
}

std::vector<std::string> restartArguments(int argc, const char* const* argv, const std::string& executable,
                                          RendererBackend backend, const StartupCliOverrides& overrides,
                                          const AppConfig& current, const RestartMedia& media,
                                          const StoragePathDirtyFields& dirty) {
  // The renderer is stated even without an override. Its table row is Never, so an old --renderer
  // cannot appear beside it.
  std::vector<std::string> args{executable, "--renderer",
                                backend == RendererBackend::Vulkan   ? "vulkan"
                                : backend == RendererBackend::OpenGL ? "opengl"
                                                                     : "auto"};

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (const RelaunchEntry* entry = findEntry(arg)) {
      const bool copy = shouldCopy(entry->copy, overrides, dirty);
      if (copy) args.emplace_back(arg);
      // The value is stepped over even when the option is dropped, or it would be examined next as
      // an argument of its own. The bound covers an option that ends the command line without its
      // value.
      if (entry->takesValue && i + 1 < argc) {
        ++i;
        if (copy) args.emplace_back(argv[i]);
      }
      continue;
    }
    if (arg[0] == '-') args.emplace_back(arg);
    // The positional path is dropped: the session's media follows below.
  }

  // The folder comes from the current settings, so one changed during the run is passed on. When
  // the database has since been switched off, both options are given, folder first.
  if (overrides.cheat_database_dir || (overrides.cheat_database && *overrides.cheat_database)) {
    args.emplace_back("--cheat-db");
    args.push_back(current.cheat_database_dir);
    if (!current.cheat_database) args.emplace_back("--no-cheat-db");
  } else if (overrides.cheat_database) {
    args.emplace_back("--no-cheat-db");
  }

  if (overrides.storage_root && !dirty.root) {
    // The kept "--storage-root" would otherwise empty the folders the user
    // moved in the interface.
    const struct {
      bool dirty;
      const char* option;
      const std::string& value;
    } kFolders[] = {
        {dirty.save_states, "--save-state-dir", current.storage.save_states},
        {dirty.sram, "--sram-dir", current.storage.sram},
        {dirty.movies, "--movie-dir", current.storage.movies},
        {dirty.cheats, "--cheat-dir", current.storage.cheats},
        {dirty.patches, "--patch-dir", current.storage.patches},
    };
    for (const auto& folder : kFolders) {
      if (!folder.dirty) continue;
      args.emplace_back(folder.option);
      args.push_back(folder.value);
    }
  }

  // The attach option is stated either way, from what the session has open, so the stored setting
  // does not decide for the new run.
  if (!media.media_path.empty()) {
    args.push_back(media.media_path);
    args.emplace_back(media.companion_is_disc ? "--mcd-attach" : "--no-mcd-attach");
  } else if (media.mcd_boot) {
    args.emplace_back("--mcd-boot");
  }

  if (media.mcd_present || media.companion_is_disc || media.mcd_boot) {
    if (!media.mcd_bios_path.empty()) {
      args.emplace_back("--mcd-bios");
      args.push_back(media.mcd_bios_path);
    }
    // A size of 0 is stated as --no-mcd-ram-cart instead of being left out; 256 gives
    // "--mcd-ram-cart=256".
    if (media.mcd_ram_cart_kb != 0) {
      args.push_back(kRamCartPrefix + std::to_string(media.mcd_ram_cart_kb));
    } else {
      args.emplace_back("--no-mcd-ram-cart");
    }
    args.emplace_back(media.mars_attach_for_mcd ? "--32x-attach" : "--no-32x-attach");
  }

  if (!media.companion_path.empty()) {
    args.emplace_back(media.companion_is_disc ? "--disc" : "--lock-on");
    args.push_back(media.companion_path);
  }

  // The running game comes back where it was, not at power-on; a state is
  // only loaded into media, so without any it has nothing to go into.
  if (!media.state_path.empty() && (!media.media_path.empty() || media.mcd_boot)) {
    args.emplace_back("--state");
    args.push_back(media.state_path);
  }
  return args;
}

}  // namespace app_cli
