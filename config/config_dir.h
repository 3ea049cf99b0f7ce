#pragma once
// The per-user configuration folder that holds config.ini and the default
// folders of every other part.
#include <filesystem>
#include <optional>
#include <string>

// Set once by "--config-dir" before anything asks for the folder; empty means
// no override.
extern std::string configDirOverride;

// The configuration folder. An override is created with its parents (the
// user named it). The home default ("$HOME/.zudarodi") is created on its own,
// never the chain above it: without a usable HOME (unset, empty, relative or
// not an existing folder) one warning is printed and the result is empty,
// which callers take as "no persistent files".
std::filesystem::path getConfigDir();

// A platform's own default configuration folder; none on this platform.
std::optional<std::string> platformDefaultConfigDir();
