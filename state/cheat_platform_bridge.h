#pragma once
// The console side of the cheat platform: work RAM, Z80 RAM and the
// cartridge SRAM window through the Bus as 68000 accesses, and the words of
// the ROM image the 68000 reads.
#include <filesystem>

#include "state/cheat_platform.h"

class Genesis;

class GenesisCheatPlatformBridge final : public Cheats::CheatPlatformInterface {
 public:
  explicit GenesisCheatPlatformBridge(Genesis& genesis) : genesis(genesis) {}

  bool read8(uint32_t address, uint8_t& out) const override;
  bool read16(uint32_t address, uint16_t& out) const override;
  bool write8(uint32_t address, uint8_t value) override;
  bool write16(uint32_t address, uint16_t value) override;
  void enumerateWritableRanges(std::vector<Cheats::MemoryRange>& out) const override;

  uint32_t romImageSize() const override;
  bool readRom16(uint32_t address, uint16_t& out) const override;
  bool patchRom16(uint32_t address, uint16_t value, uint16_t& replaced) override;
  bool restoreRom16(uint32_t address, uint16_t word) override;

  Genesis& genesis;

 private:
  bool sramMapped() const;
  bool sramWritable() const;
  int32_t cycle() const;
};

namespace Cheats {
// The console's per-game cheat list: <cheats>/<ROM storage stem>.cht, named
// after the ROM path and the cartridge's SHA-1.
std::filesystem::path getCheatPath(const Genesis& genesis, const std::filesystem::path& cheatsDirectory);
}  // namespace Cheats
