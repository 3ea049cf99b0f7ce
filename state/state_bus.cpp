#include "state/state_bus.h"

#include <cstdint>

#include "machine/bus.h"
#include "state/state_io.h"

namespace bus_state {

using zudarodi::state_io::readBool;
using zudarodi::state_io::readLE;
using zudarodi::state_io::writeLE;

namespace {

constexpr size_t kPortDeviceRecordBytes = 32;
constexpr size_t kLightgunLatchBytes = 16;

bool readBytes(std::istream& is, uint8_t* out, size_t n) {
  is.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
  return static_cast<size_t>(is.gcount()) == n && !is.fail();
}
void writeBytes(std::ostream& os, const uint8_t* in, size_t n) {
  os.write(reinterpret_cast<const char*>(in), static_cast<std::streamsize>(n));
}

}  // namespace

void write(std::ostream& os, const Bus& bus) {
  writeBytes(os, bus.workRam.data(), bus.workRam.size());
  writeBytes(os, bus.z80Ram, sizeof bus.z80Ram);
  writeLE<uint32_t>(os, bus.z80BankRegister);
  writeBytes(os, bus.romBanks, sizeof bus.romBanks);
  writeLE<uint8_t>(os, bus.sramEnabled);
  writeLE<uint8_t>(os, bus.sramWriteProtect);
  writeBytes(os, bus.ioData, 3);
  writeBytes(os, bus.ioControl, 3);
  // Six u16 of port state, pairs of per-port bytes; the device types last.
  for (const uint8_t* pair : {bus.padButtons, bus.padExtraButtons, bus.sixButtonPhase, bus.sixButtonTimeout,
                              bus.lastTh, bus.portDevice})
    writeBytes(os, pair, 2);
  // Pointer-device records: this console has only pads, so they stay at
  // their power-on form.
  for (int port = 0; port < 2; ++port) {
    uint8_t record[kPortDeviceRecordBytes] = {0x60};
    writeBytes(os, record, sizeof record);
  }
  const uint8_t latches[kLightgunLatchBytes] = {};
  writeBytes(os, latches, sizeof latches);
  writeLE<uint8_t>(os, bus.z80BusRequested);
  writeLE<uint8_t>(os, bus.z80BusGranted);
  writeLE<uint32_t>(os, bus.z80CycleCounter);
  writeLE<uint32_t>(os, bus.requestZ80Cycle);
  writeLE<uint32_t>(os, bus.releaseZ80Cycle);
  writeLE<uint64_t>(os, bus.requestMclk);
  writeLE<uint64_t>(os, bus.releaseMclk);
  writeLE<uint8_t>(os, bus.z80ResetHeld);
}

bool read(std::istream& is, Bus& bus, int timeline) {
  (void)timeline;  // no pointer device keeps motion across a load here
  uint32_t bank = 0;
  bool protect = false;
  if (!readBytes(is, bus.workRam.data(), bus.workRam.size()) ||
      !readBytes(is, bus.z80Ram, sizeof bus.z80Ram) || !readLE(is, bank) ||
      !readBytes(is, bus.romBanks, sizeof bus.romBanks) || !readBool(is, bus.sramEnabled) ||
      !readBool(is, protect))
    return false;
  bus.z80BankRegister = static_cast<uint16_t>(bank & 0x1FF);
  bus.sramWriteProtect = protect;
  bus.refreshRomReadFastPath();
  if (!readBytes(is, bus.ioData, 3) || !readBytes(is, bus.ioControl, 3)) return false;
  for (uint8_t* pair : {bus.padButtons, bus.padExtraButtons, bus.sixButtonPhase, bus.sixButtonTimeout,
                        bus.lastTh, bus.portDevice})
    if (!readBytes(is, pair, 2)) return false;
  uint8_t ignored[2 * kPortDeviceRecordBytes + kLightgunLatchBytes];
  if (!readBytes(is, ignored, sizeof ignored)) return false;
  if (!readBool(is, bus.z80BusRequested) || !readBool(is, bus.z80BusGranted) ||
      !readLE(is, bus.z80CycleCounter) || !readLE(is, bus.requestZ80Cycle) ||
      !readLE(is, bus.releaseZ80Cycle) || !readLE(is, bus.requestMclk) || !readLE(is, bus.releaseMclk) ||
      !readBool(is, bus.z80ResetHeld))
    return false;
  // Cached answers about the VDP FIFO belong to the console that made them.
  bus.fifoReadMemoValid = false;
  return true;
}

}  // namespace bus_state
