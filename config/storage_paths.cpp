/*
 * Works out where game data goes from the configured texts and the configuration folder, and makes
 * a folder when one is about to be used. Resolving creates nothing itself; an empty path that
 * comes out of it is refused later, with an error, by the creating step.
 */
#include "config/storage_paths.h"

#include <system_error>

#include "config/config_dir.h"

namespace StoragePaths {

namespace {

std::filesystem::path configuredOrDefault(const std::string& configured,
                                          const std::filesystem::path& fallback) {
  if (!configured.empty()) return std::filesystem::path(configured);
  return fallback;
}

}  // namespace

Resolved resolve(const Settings& settings) {
  const std::filesystem::path configDir = getConfigDir();
  Resolved resolved;
  resolved.root = configuredOrDefault(settings.root, configDir);
  // Without a root (no usable home) a default stays empty: no persistent
  // files, rather than folders relative to wherever the program started.
  const auto under = [&](const char* name) {
    // With the root "/data" the saves go to "/data/saves"; joining "saves" to an empty root would
    // give the relative path "saves".
    return resolved.root.empty() ? std::filesystem::path() : resolved.root / name;
  };
  resolved.saves = configuredOrDefault(settings.save_states, under("saves"));
  resolved.sram = configuredOrDefault(settings.sram, under("sram"));
  resolved.movies = configuredOrDefault(settings.movies, under("movies"));
  resolved.cheats = configuredOrDefault(settings.cheats, under("cheats"));
  resolved.patches = configuredOrDefault(settings.patches, under("patches"));
  return resolved;
}

bool ensureDirectoryForUse(const std::filesystem::path& path, std::string* error) {
  if (path.empty()) {
    if (error != nullptr) *error = "No folder for persistent files (HOME is not usable)";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // A folder that is already there passes too: create_directories then returns false but leaves ec
  // clear, so ec is tested and not the result.
  if (!ec) return true;
  if (error != nullptr) *error = "Failed to create " + path.string() + ": " + ec.message();
  return false;
}

}  // namespace StoragePaths
