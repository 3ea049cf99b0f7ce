#pragma once
// The cheat database: a folder of .cht files in the public per-console layout
// (cheatN_desc / cheatN_code / cheatN_enable), the file that matches a ROM,
// and the merge of its cheats into the engine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "state/formats/cheat_code.h"

namespace Cheats {
class CheatEngine;

enum class CheatDatabaseSystem : uint32_t { MegaDrive = 0, ThirtyTwoX = 1, MegaCd = 2 };

struct CheatDatabaseCheat {
  std::string description;
  bool enabled = false;
  std::vector<CheatEntry> codes;
};

struct CheatDatabaseApplySummary {
  size_t loaded = 0;
  size_t skipped = 0;
  size_t rejected = 0;
  std::string firstRejection;
};

// Reads every database file that matches the ROM in the system's folder.
// Only a missing database folder is an error.
bool loadCheatDatabaseForRom(const std::filesystem::path& databaseDirectory,
                             const std::filesystem::path& romPath, CheatDatabaseSystem system,
                             std::vector<CheatDatabaseCheat>& out, std::string* error = nullptr);

// Adds the cheats, skipping repeated names and cheats that overlap the list.
CheatDatabaseApplySummary applyCheatDatabaseEntries(CheatEngine& engine,
                                                    const std::vector<CheatDatabaseCheat>& cheats);

}  // namespace Cheats
