#pragma once
// The running game's cheat list: ROM patches written into (and taken out of)
// the console's ROM image, RAM writes the console repeats at every scanline,
// one-off typed access and the RAM search, all through the platform
// interface so that nothing here knows the console's types.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "state/cheat_platform.h"
#include "state/formats/cheat_code.h"
#include "state/ram_search.h"

namespace Cheats {
class CheatEngine {
 public:
  explicit CheatEngine(CheatPlatformInterface* platform = nullptr) : platform(platform) {}

  bool addRawCheat(const std::string& code, const std::string& description, std::string* error = nullptr);
  bool addOrUpdateCheat(const CheatEntry& entry, std::string* error = nullptr);
  bool validateCheatEntry(const CheatEntry& entry, std::string* error = nullptr) const;
  bool removeCheat(size_t index);
  void restoreAllRomPatches();
  void syncRomPatches();
  void clearCheats();
  // Replaces the list with a cheat file's contents; on any failure the list
  // and the ROM image stay as they were.
  bool loadFromFile(const std::filesystem::path& path, std::string* error = nullptr, size_t* count = nullptr);
  bool readValue(uint32_t address, CheatValueType type, uint32_t& out) const;
  bool writeValueOnce(uint32_t address, CheatValueType type, uint32_t value);
  bool freezeSearchResult(size_t index, uint32_t value, const std::string& description,
                          std::string* error = nullptr);

  // The console's per-scanline step: with the master switch on, patches in
  // line and every enabled RAM write in list order; off, every patch out.
  void applyScanline() {
    if (!enabled) {
      restoreAllRomPatches();
      return;
    }
    syncRomPatches();
    if (!platform) return;
    for (const CheatEntry& c : cheats)
      if (c.enabled && c.kind == CheatKind::RamWrite) writeTypedValue(*platform, c.address, c.type, c.value);
  }

  CheatPlatformInterface* platform = nullptr;
  std::vector<CheatEntry> cheats;
  RamSearchSession search;
  bool enabled = true;

 private:
  // Whether a span of the width lies inside one writable range.
  bool inWritableMemory(uint32_t address, uint32_t width) const;
};

}  // namespace Cheats
