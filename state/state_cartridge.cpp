#include "state/state_cartridge.h"

#include <sstream>
#include <string>

#include "media/cartridge.h"
#include "media/lock_on_cartridge_hardware.h"
#include "media/svp_cartridge_hardware.h"
#include "state/state_visitor.h"

namespace cartridge_state {

using state_visitor::BigEndianReader;
using state_visitor::BigEndianWriter;
using state_visitor::Reader;
using state_visitor::Writer;

void writeSaveDevice(std::ostream& os, const Cartridge& cartridge) {
  Writer w{os};
  const_cast<Cartridge&>(cartridge).visitEepromState(w);
}

bool readSaveDevice(std::istream& is, Cartridge& cartridge, bool* otherPart) {
  Reader r{is};
  cartridge.visitEepromState(r, otherPart);
  return r.ok;
}

void writeSvp(std::ostream& os, const SvpCartridgeHardware& svp) {
  BigEndianWriter w{os};
  w(svp);
}

bool readSvp(std::istream& is, SvpCartridgeHardware& svp) {
  std::string record(SvpCartridgeHardware::kStateRecordBytes, '\0');
  if (!is.read(record.data(), std::streamsize(record.size()))) return false;
  // The list reads into the fields it names, so the record is first taken
  // by a copy of the board without its ROM; the board itself reads it only
  // once that copy found every field in range.
  {
    SvpCartridgeHardware trial(svp.identity, {});
    std::istringstream in(record);
    BigEndianReader r{in};
    r(trial);
    if (!r.ok || in.peek() != std::char_traits<char>::eof()) return false;
  }
  std::istringstream in(record);
  BigEndianReader r{in};
  r(svp);
  return r.ok;
}

void writeLockOn(std::ostream& os, const LockOnCartridgeHardware& lockOn) {
  Writer w{os};
  w(lockOn);
}

bool readLockOn(std::istream& is, LockOnCartridgeHardware& lockOn) {
  Reader r{is};
  r(lockOn);
  return r.ok;
}

}  // namespace cartridge_state
