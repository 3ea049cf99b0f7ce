// Typed access through the cheat memory interface.
#include "state/cheat_platform.h"

namespace Cheats {

const char* memoryRegionName(uint32_t kind) {
  switch (kind) {
    case 0: return "68K RAM";
    case 1: return "Z80 RAM";
    case 2: return "SRAM";
    default: return "RAM";
  }
}

// Signed and unsigned types of one width share a branch because only the bits are stored. The cast
// drops the rest, so 0x1234 as U8 writes 0x34.
bool writeTypedValue(CheatMemoryInterface& memory, uint32_t address, CheatValueType type, uint32_t value) {
  switch (type) {
    case CheatValueType::U8:
    case CheatValueType::S8: return memory.write8(address, uint8_t(value));
    case CheatValueType::U16:
    case CheatValueType::S16: return memory.write16(address, uint16_t(value));
    case CheatValueType::U32:
    case CheatValueType::S32:
      // 0x12345678 at 0xFF0010 puts 0x1234 there and 0x5678 at 0xFF0012, the 68000's big-endian
      // order.
      return memory.write16(address, uint16_t(value >> 16)) && memory.write16(address + 2, uint16_t(value));
  }
  return false;
}

// Values come back zero-extended, so an S8 byte of 0xFF yields 255, not -1; formatValueDecimal is
// what applies the sign. `out` changes only when the whole read succeeds.
bool readTypedValue(const CheatMemoryInterface& memory, uint32_t address, CheatValueType type,
                    uint32_t& out) {
  switch (type) {
    case CheatValueType::U8:
    case CheatValueType::S8: {
      uint8_t b = 0;
      if (!memory.read8(address, b)) return false;
      out = b;
      return true;
    }
    case CheatValueType::U16:
    case CheatValueType::S16: {
      uint16_t w = 0;
      if (!memory.read16(address, w)) return false;
      out = w;
      return true;
    }
    case CheatValueType::U32:
    case CheatValueType::S32: {
      uint16_t hi = 0, lo = 0;
      if (!memory.read16(address, hi) || !memory.read16(address + 2, lo)) return false;
      out = (uint32_t(hi) << 16) | lo;
      return true;
    }
  }
  // Reached only when the type holds a number outside the enum.
  return false;
}

}  // namespace Cheats
