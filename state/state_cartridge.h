#pragma once
// Save-state records of the cartridge side: the save-device block of the
// cartridge in the slot (written with the bus), and the SVP and lock-on
// records of the add-on section. The field lists live with the hardware;
// these run them in the record's byte order. A refused load changes nothing.
#include <iosfwd>

class Cartridge;
class LockOnCartridgeHardware;
class SvpCartridgeHardware;

namespace cartridge_state {

// Little-endian, 60 bytes plus the EEPROM's contents. A block for another
// part than the cartridge's is refused, or with `otherPart` read whole and
// flagged there.
void writeSaveDevice(std::ostream& os, const Cartridge& cartridge);
bool readSaveDevice(std::istream& is, Cartridge& cartridge, bool* otherPart = nullptr);

// Big-endian, SvpCartridgeHardware::kStateRecordBytes.
void writeSvp(std::ostream& os, const SvpCartridgeHardware& svp);
bool readSvp(std::istream& is, SvpCartridgeHardware& svp);

// The bank register, then the locked cartridge's save-device block.
void writeLockOn(std::ostream& os, const LockOnCartridgeHardware& lockOn);
bool readLockOn(std::istream& is, LockOnCartridgeHardware& lockOn);

}  // namespace cartridge_state
