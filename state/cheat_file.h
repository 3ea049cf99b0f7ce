#pragma once
// The per-game cheat list file ("# Genesis cheat file v1": one line per
// cheat, enabled flag, code and escaped description separated by TABs) and
// its name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "state/formats/cheat_code.h"

namespace Cheats {

// Written whole through a temporary sibling, so a failed save never leaves a
// half-written list behind.
bool saveCheatFile(const std::filesystem::path& path, const std::vector<CheatEntry>& entries,
                   std::string* error = nullptr);
// Cheat lists are small text files; a larger one is refused unread.
inline constexpr uint64_t kMaxCheatFileBytes = 16u << 20;
// A missing file is an empty list; anything but a regular file is refused
// without blocking. After a failure `entries` holds the lines read before the
// bad one.
bool loadCheatFile(const std::filesystem::path& path, std::vector<CheatEntry>& entries,
                   std::string* error = nullptr);

// Longest stem whose cheat list name (stem + ".cht") stays within the 251
// characters every per-game file keeps to.
inline constexpr size_t kCheatStemLimit = 247;

// <cheats>/<stem>.cht: the stem from the ROM path and identity, or the
// identity (the cartridge's SHA-1) alone without a ROM path; empty with neither.
std::filesystem::path getCheatPath(const std::filesystem::path& cheatsDirectory, const std::string& romPath,
                                   const std::string& identity);

// Creates the cheats folder (its message on failure), then writes the list.
bool saveCheatsToFile(const std::filesystem::path& path, const std::vector<CheatEntry>& entries,
                      std::string* error = nullptr);

}  // namespace Cheats
