#pragma once
// A plain 64 KiB memory for the Z80: what the exercisers, the instruction
// vectors and the benchmark run against. No waits, no ports, no observers.
#include <array>
#include <cstdint>

#include "cpu/z80.h"

namespace zudarodi {

struct Z80FlatBus {
  std::array<uint8_t, 0x10000> memory{};

  uint8_t z80Read(uint16_t address) { return memory[address]; }
  void z80Write(uint16_t address, uint8_t value) { memory[address] = value; }
};

using FlatZ80 = Z80Core<Z80FlatBus>;

}  // namespace zudarodi
