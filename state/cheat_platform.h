#pragma once
// What the cheat engine and the RAM search need of a console: typed access
// to its writable memory and word access to its ROM image. The console's
// bridge implements it; tests use a small double.
#include <cstdint>
#include <vector>

#include "state/formats/cheat_code.h"

namespace Cheats {

// Kinds: 0 68000 work RAM, 1 Z80 RAM, 2 cartridge SRAM window. `last` is inclusive.
struct MemoryRange {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t kind = 0;
};

// "68K RAM", "Z80 RAM", "SRAM"; "RAM" for any other kind.
const char* memoryRegionName(uint32_t kind);

class CheatMemoryInterface {
 public:
  virtual ~CheatMemoryInterface() = default;
  virtual bool read8(uint32_t address, uint8_t& out) const = 0;
  virtual bool read16(uint32_t address, uint16_t& out) const = 0;
  virtual bool write8(uint32_t address, uint8_t value) = 0;
  virtual bool write16(uint32_t address, uint16_t value) = 0;
  virtual void enumerateWritableRanges(std::vector<MemoryRange>& out) const = 0;
};

class CheatPlatformInterface : public CheatMemoryInterface {
 public:
  virtual uint32_t romImageSize() const = 0;
  virtual bool readRom16(uint32_t address, uint16_t& out) const = 0;
  virtual bool patchRom16(uint32_t address, uint16_t value, uint16_t& replaced) = 0;
  virtual bool restoreRom16(uint32_t address, uint16_t word) = 0;
};

// U8/S8 one byte, U16/S16 one word, U32/S32 the high word and then, only if
// that succeeded, the low word at address + 2.
bool writeTypedValue(CheatMemoryInterface& memory, uint32_t address, CheatValueType type, uint32_t value);

// A typed read: U32/S32 is two word reads combined high word first.
bool readTypedValue(const CheatMemoryInterface& memory, uint32_t address, CheatValueType type, uint32_t& out);

}  // namespace Cheats
