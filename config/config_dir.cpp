#include "config/config_dir.h"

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

  const char* home = std::getenv("HOME");
  std::filesystem::path dir = std::filesystem::path(home != nullptr ? home : ".") / ".zudarodi";
  std::filesystem::create_directories(dir, ignored);
  return dir;
}
