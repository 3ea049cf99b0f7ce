#include "config/storage_paths.h"

#include <system_error>

#include "config/config_dir.h"

namespace StoragePaths {

namespace {

std::filesystem::path configuredOrDefault(const std::string& configured,
                                          const std::filesystem::path& fallback) {
  return configured.empty() ? fallback : std::filesystem::path(configured);
}

}  // namespace

Resolved resolve(const Settings& settings) {
  const std::filesystem::path configDir = getConfigDir();
  Resolved resolved;
  resolved.root = configuredOrDefault(settings.root, configDir);
  resolved.saves = configuredOrDefault(settings.save_states, resolved.root / "saves");
  resolved.sram = configuredOrDefault(settings.sram, resolved.root / "sram");
  resolved.movies = configuredOrDefault(settings.movies, resolved.root / "movies");
  resolved.cheats = configuredOrDefault(settings.cheats, resolved.root / "cheats");
  resolved.patches = configuredOrDefault(settings.patches, resolved.root / "patches");
  return resolved;
}

bool ensureDirectoryForUse(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!ec) return true;
  if (error != nullptr) *error = "Failed to create " + path.string() + ": " + ec.message();
  return false;
}

}  // namespace StoragePaths
