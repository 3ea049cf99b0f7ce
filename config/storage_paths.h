#pragma once
// The six folders of game data (save states, battery saves, movies, cheat
// lists, soft patches under one root), each movable on its own.
#include <filesystem>
#include <string>

namespace StoragePaths {

// Configured folders as the [storage] section holds them; empty means the
// default. Texts are used as written: no "~" expansion, relative to the
// working folder.
struct Settings {
  std::string root;
  std::string save_states;
  std::string sram;
  std::string movies;
  std::string cheats;
  std::string patches;

  bool operator==(const Settings&) const = default;
};

struct Resolved {
  std::filesystem::path root;
  std::filesystem::path saves;
  std::filesystem::path sram;
  std::filesystem::path movies;
  std::filesystem::path cheats;
  std::filesystem::path patches;
};

// Defaults follow the root; a configured folder does not. Creates none of
// the storage folders.
Resolved resolve(const Settings& settings);

// Creates the folder with its parents right before a file goes into it. On
// failure `error` (when given) becomes "Failed to create <path>: <reason>".
bool ensureDirectoryForUse(const std::filesystem::path& path, std::string* error);

}  // namespace StoragePaths
