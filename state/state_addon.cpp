#include "state/state_addon.h"

#include <sstream>

#include "state/state_bytes.h"
#include "state/state_stream.h"

namespace state_addon {

using zudarodi::state_bytes::readLE;
using zudarodi::state_bytes::writeLE;

namespace {

// Loads a payload and requires that the record consumed all of it.
bool loadWhole(const Record& record, const std::string& payload) {
  std::istringstream in(payload);
  if (!record.load(in)) return false;
  return in.peek() == std::char_traits<char>::eof();
}

// What a state was saved on, or what the running console is, as the
// sections tell it: the board kind, the cartridge-ROM flag beside a 32X or
// a Mega-CD, and the Mega-CD beside an SVP or a 32X.
struct Machine {
  uint8_t kind = state_io::kAddOnNone;
  bool cartridgeRom = false;
  bool megaCd = false;
  bool operator==(const Machine&) const = default;
};

Machine machineOf(uint8_t kind, bool cartridgeRom, bool megaCd) {
  Machine m{kind};
  if (kind == state_io::kAddOnMars || kind == state_io::kAddOnMegaCd) m.cartridgeRom = cartridgeRom;
  if (kind == state_io::kAddOnSvp || kind == state_io::kAddOnMars) m.megaCd = megaCd;
  return m;
}

const char* machineName(const Machine& m) {
  switch (m.kind) {
    case state_io::kAddOnSvp: return m.megaCd ? "SVP cartridge + Mega-CD" : "SVP cartridge";
    case state_io::kAddOnMars:
      if (!m.megaCd) return "32X cartridge";
      return m.cartridgeRom ? "32X cartridge + Mega-CD" : "Mega-CD + 32X";
    case state_io::kAddOnLockOn: return "lock-on cartridge";
    case state_io::kAddOnMegaCd: return m.cartridgeRom ? "cartridge + Mega-CD" : "Mega-CD";
    default: return "plain cartridge";
  }
}

std::string boardMismatch(uint8_t stateKind, bool stateCartridgeRom, bool stateMegaCd, const Console& c) {
  return std::string("Save state cartridge board mismatch (state for ") +
         machineName(machineOf(stateKind, stateCartridgeRom, stateMegaCd)) + ", running " +
         machineName(machineOf(c.boardKind, c.cartridgeRomPresent, static_cast<bool>(c.megaCd))) + ")";
}

}  // namespace

bool write(std::ostream& os, const Console& c) {
  using namespace state_io;
  const uint8_t kind = c.boardKind;
  writeLE<uint8_t>(os, kind);
  writeLE<uint16_t>(os, CARTRIDGE_HARDWARE_STATE_VERSION);
  if (!os) return false;
  const Record* record = kind == kAddOnMegaCd ? &c.megaCd : kind != kAddOnNone ? &c.cartridgeSide : nullptr;
  if (!record || !*record) {
    if (kind != kAddOnNone) return false;
    writeLE<uint32_t>(os, 0);
  } else {
    const int flag = (kind == kAddOnMars || kind == kAddOnMegaCd) ? (c.cartridgeRomPresent ? 1 : 0) : -1;
    if (!writeMeasured(os, record->save, flag)) return false;
  }
  if (kind == kAddOnSvp || kind == kAddOnMars) {
    writeLE<uint8_t>(os, c.megaCd ? 1 : 0);
    if (c.megaCd) {
      writeLE<uint16_t>(os, CARTRIDGE_HARDWARE_STATE_VERSION);
      if (!writeMeasured(os, c.megaCd.save)) return false;
    }
  }
  return static_cast<bool>(os);
}

bool read(std::istream& is, Console& c, bool probeOnly, std::string& error) {
  using namespace state_io;
  uint8_t kind = 0;
  uint16_t version = 0;
  uint32_t length = 0;
  if (!readLE(is, kind) || !readLE(is, version) || !readLE(is, length) || kind > kAddOnMegaCd ||
      version != CARTRIDGE_HARDWARE_STATE_VERSION || length > kAddOnSectionLimit)
    return false;
  uint8_t romPresent = 0;
  if (kind == kAddOnMars || kind == kAddOnMegaCd) {
    if (!readLE(is, romPresent) || romPresent > 1) return false;
  }
  std::string payload;
  if (!readPayload(is, length, payload)) return false;
  // The Mega-CD beside an SVP or a 32X: read whole before anything is
  // applied, so that the state's machine is known for the check below.
  uint8_t mcdPresent = 0;
  std::string mcdRecord;
  if (kind == kAddOnSvp || kind == kAddOnMars) {
    if (!readLE(is, mcdPresent) || mcdPresent > 1) return false;
    if (mcdPresent) {
      uint32_t mcdLength = 0;
      if (!readLE(is, version) || version != CARTRIDGE_HARDWARE_STATE_VERSION || !readLE(is, mcdLength) ||
          mcdLength == 0 || mcdLength > kAddOnSectionLimit)
        return false;
      if (!readPayload(is, mcdLength, mcdRecord)) return false;
    }
  }
  if (probeOnly) return true;
  // A state of another machine (another board, the Mega-CD present or not,
  // a cartridge under the 32X or the Mega-CD or not) names both.
  if (machineOf(kind, romPresent != 0, mcdPresent != 0) !=
      machineOf(c.boardKind, c.cartridgeRomPresent, static_cast<bool>(c.megaCd))) {
    error = boardMismatch(kind, romPresent != 0, mcdPresent != 0, c);
    return false;
  }
  if (kind == kAddOnNone) {
    if (length != 0 || c.cartridgeSide || c.megaCd) return false;
  } else {
    const Record& record = kind == kAddOnMegaCd ? c.megaCd : c.cartridgeSide;
    if (!record || length == 0 || !loadWhole(record, payload)) return false;
  }
  return !mcdPresent || loadWhole(c.megaCd, mcdRecord);
}

}  // namespace state_addon
