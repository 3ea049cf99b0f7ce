#pragma once
// Plugging SVP hardware into a console: the console's load path, the state
// preflight's mirror and the tests.
#include <memory>
#include <span>
#include <vector>

#include "machine/genesis.h"
#include "media/svp_cartridge_hardware.h"

// Builds the hardware for a known dump (detection kind 1), gives it the
// console's master clock and puts it in the Bus's cartridge-hardware slot and
// clocked slot 0. The caller owns the result and must keep it alive while it
// is installed (and take it out with the slots when it goes).
inline std::unique_ptr<SvpCartridgeHardware> installSvpHardware(Genesis& console, const SvpIdentity& identity,
                                                                std::span<const uint8_t> rom) {
  auto hardware =
      std::make_unique<SvpCartridgeHardware>(identity, std::vector<uint8_t>(rom.begin(), rom.end()));
  hardware->setMasterClockFrequencyHz(console.masterClockHz());
  console.bus.cartridgeHardware = hardware.get();
  console.bus.refreshRomReadFastPath();
  console.bus.clockedHardware[0] = hardware.get();
  return hardware;
}
