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
  if (kind == kAddOnMars || kind == kAddOnMegaCd) {
    uint8_t present = 0;
    if (!readLE(is, present) || present > 1) return false;
    if (!probeOnly && (present != 0) != c.cartridgeRomPresent) return false;
  }
  std::string payload;
  if (!readPayload(is, length, payload)) return false;
  if (!probeOnly) {
    if (kind != kAddOnMegaCd && kind != c.boardKind) {
      error = "Save state cartridge board mismatch";
      return false;
    }
    if (kind == kAddOnNone) {
      if (length != 0 || c.cartridgeSide || c.megaCd) return false;
    } else {
      const Record& record = kind == kAddOnMegaCd ? c.megaCd : c.cartridgeSide;
      if (!record || length == 0 || !loadWhole(record, payload)) return false;
    }
  }
  if (kind == kAddOnSvp || kind == kAddOnMars) {
    uint8_t present = 0;
    if (!readLE(is, present) || present > 1) return false;
    if (present) {
      if (!probeOnly && !c.megaCd) return false;
      uint32_t mcdLength = 0;
      if (!readLE(is, version) || version != CARTRIDGE_HARDWARE_STATE_VERSION || !readLE(is, mcdLength) ||
          mcdLength == 0 || mcdLength > kAddOnSectionLimit)
        return false;
      std::string record;
      if (!readPayload(is, mcdLength, record)) return false;
      if (!probeOnly && !loadWhole(c.megaCd, record)) return false;
    } else if (c.megaCd && !probeOnly) {
      return false;
    }
  }
  return true;
}

}  // namespace state_addon
