#pragma once
// The per-user configuration folder that holds config.ini and the default
// folders of every other part.
#include <filesystem>
#include <optional>
#include <string>

// Set once by "--config-dir" before anything asks for the folder; empty means
// no override.
extern std::string configDirOverride;

// The configuration folder, created (with its parents) when it is the
// override or the home default. Never fails: a folder that cannot be created
// is returned anyway and later writes into it fail where they happen.
std::filesystem::path getConfigDir();

// A platform's own default configuration folder; none on this platform.
std::optional<std::string> platformDefaultConfigDir();
