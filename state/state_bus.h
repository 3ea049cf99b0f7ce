#pragma once
// Save-state block of the memories, the bus and the I/O ports: work RAM, Z80
// RAM, the Z80 bank window, the ROM mapper, the SRAM window register, the
// three ports with their pad state, and the Z80 bus arbitration.
// Little-endian.
#include <istream>
#include <ostream>

class Bus;

namespace bus_state {

void write(std::ostream& os, const Bus& bus);
// `timeline` 0 begins a new timeline: pending pointer-device state (mouse
// motion, light-gun latches) is dropped rather than loaded.
bool read(std::istream& is, Bus& bus, int timeline);

}  // namespace bus_state
