#include "config/config_dir.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>

std::string configDirOverride;

std::optional<std::string> platformDefaultConfigDir() {
  return std::nullopt;
}

std::filesystem::path getConfigDir() {
  std::error_code ignored;
  if (!configDirOverride.empty()) {
    std::filesystem::path dir = configDirOverride;
    std::filesystem::create_directories(dir, ignored);
    return dir;
  }
  if (std::optional<std::string> platformDir = platformDefaultConfigDir()) return *platformDir;

  // A missing or odd HOME must not scatter folders: "./.zudarodi" in whatever
  // folder the program was started from, or a whole invented chain.
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = home != nullptr ? home : "";
  if (base.empty() || base.is_relative() || !std::filesystem::is_directory(base, ignored)) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
      std::fprintf(stderr,
                   "Warning: HOME is not set to an existing folder; running without persistent files\n");
    }
    return {};
  }
  std::filesystem::path dir = base / ".zudarodi";
  std::filesystem::create_directory(dir, ignored);
  return dir;
}
