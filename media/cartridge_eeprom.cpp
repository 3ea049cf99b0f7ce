// The 24Cxx serial EEPROM as the console drives it: SCL/SDA line writes
// through map windows, the bit-level protocol, page writes committed at the
// stop condition, and the range checks of the part's save-state block.

#include "media/cartridge.h"

namespace {

// Follows a serial memory part by watching the edges that console writes make on its clock and
// data lines. A write finds its map window, driveEEPROMLines turns it into line levels, and
// setEEPROMScl moves the state machine on each clock edge: a rise samples or advances, a fall sets
// the part's output. Data changes under a high clock start or stop a transfer. Progress lives in
// eepromTransfer; received bytes wait in its page buffer until eepromStop copies them into eeprom.
enum EEPROMState : uint32_t {
  kIdle = 0,
  kControl = 1,
  kControlAck = 2,
  kAddressHigh = 3,
  kAddressHighAck = 4,
  kAddressLow = 5,
  kAddressLowAck = 6,
  kSending = 7,
  kConsoleAck = 8,
  kData = 9,
  // Save states store these numbers and savedEepromConsistent takes kDataAck as the highest, so
  // adding a state must not renumber the others.
  kDataAck = 10,
};

}  // namespace

// A size of 512 gives 16 and 8192 gives 32, the capacity of the page buffer. On 0, kData
// acknowledges bytes without storing them.
uint32_t Cartridge::eepromPageSize(uint32_t size) {
  if (size == 128) return 4;
  if (size < 256) return 0;
  if (size == 256) return 8;
  if (size <= 2048) return 16;
  return 32;
}

const Cartridge::EEPROMMap* Cartridge::eepromMapFor(uint32_t address) const {
  const uint32_t a = address & 0xFFFFFF;
  for (const EEPROMMap& map : eepromMaps) {
    if (a >= map.first && a <= map.last) return &map;
  }
  return nullptr;
}

uint8_t Cartridge::eepromByteAt(uint32_t address) const {
  return eeprom.empty() ? 0xFF : eeprom[address & uint32_t(eeprom.size() - 1)];
}

// Also serves a start in mid-transfer: uncommitted page bytes are dropped but the address stays,
// so the console can write an address, start again and read from it.
void Cartridge::eepromStart() {
  eepromTransfer.pageDirty = 0;
  eepromTransfer.sdaOut = true;
  eepromTransfer.bitCount = 8;
  eepromTransfer.state = kControl;
}

// Commits only the slots marked dirty, so other bytes of the page keep their contents. A byte cut
// off before its eighth bit is lost.
void Cartridge::eepromStop() {
  for (uint32_t i = 0; i < 32; ++i) {
    if (!(eepromTransfer.pageDirty & (1u << i))) continue;
    const size_t target = size_t(eepromTransfer.pageBase) + i;
    if (target < eeprom.size()) eeprom[target] = eepromTransfer.page[i];
  }
  eepromTransfer.pageDirty = 0;
  eepromTransfer.state = kIdle;
  eepromTransfer.sdaOut = true;
}

bool Cartridge::eepromReceiveBit() {
  eepromTransfer.shift = uint8_t((eepromTransfer.shift << 1) | (eepromTransfer.sdaIn ? 1 : 0));
  if (eepromTransfer.bitCount > 0) --eepromTransfer.bitCount;
  return eepromTransfer.bitCount == 0;
}

void Cartridge::setEEPROMScl(bool level) {
  const uint32_t size = uint32_t(eeprom.size());
  const uint32_t mask = size ? size - 1 : 0;
  if (level && !eepromTransfer.scl) {
    switch (eepromTransfer.state) {
      case kControl:
        // Larger parts answer only to 1010 in the top four bits; up to 255 bytes the control byte
        // carries the memory address itself, so any value is accepted.
        if (eepromReceiveBit())
          eepromTransfer.state = ((eepromTransfer.shift >> 4) == 0xA || size <= 255) ? kControlAck : kIdle;
        break;
      case kControlAck: {
        const uint8_t control = eepromTransfer.shift;
        // Bit 0 set means read. Parts of 256 bytes and more then go on from the address already
        // held.
        if (control & 1) {
          eepromTransfer.bitCount = 8;
          eepromTransfer.state = kSending;
          if (size <= 255) eepromTransfer.address = control >> 1;
          eepromTransfer.shift = eepromByteAt(eepromTransfer.address);
        } else {
          if (size <= 255) {
            eepromTransfer.address = control >> 1;
            eepromTransfer.state = kData;
          } else if (size > 4095) {
            eepromTransfer.state = kAddressHigh;
          } else {
            // Block bits 1-3 of the control byte are address bits 8-10.
            eepromTransfer.address = (uint32_t(control) << 7) & mask & 0x700;
            // Control byte 0xA6, for example, has block bits 011, so a 2048-byte part starts from
            // 0x300 and the low byte is ORed in next.
            eepromTransfer.state = kAddressLow;
          }
          eepromTransfer.bitCount = 8;
        }
        break;
      }
      case kAddressHigh:
        if (eepromReceiveBit()) {
          eepromTransfer.address = (uint32_t(eepromTransfer.shift) << 8) & mask;
          eepromTransfer.state = kAddressHighAck;
        }
        break;
      case kAddressHighAck:
        eepromTransfer.bitCount = 8;
        eepromTransfer.state = kAddressLow;
        break;
      case kAddressLow:
        if (eepromReceiveBit()) {
          eepromTransfer.address = (eepromTransfer.address | eepromTransfer.shift) & mask;
          eepromTransfer.state = kAddressLowAck;
        }
        break;
      case kAddressLowAck:
        eepromTransfer.state = kData;
        eepromTransfer.address &= mask;
        eepromTransfer.bitCount = 8;
        break;
      case kSending:
        if (eepromTransfer.bitCount > 0) --eepromTransfer.bitCount;
        if (eepromTransfer.bitCount == 0) eepromTransfer.state = kConsoleAck;
        break;
      case kConsoleAck:
        // Data low from the console asks for the next byte, high ends the read. The address
        // advances either way, so a later read continues after the last byte sent.
        eepromTransfer.state = eepromTransfer.sdaIn ? kIdle : kSending;
        eepromTransfer.bitCount = 8;
        eepromTransfer.address = (eepromTransfer.address + 1) & mask;
        eepromTransfer.shift = eepromByteAt(eepromTransfer.address);
        break;
      case kData:
        if (eepromReceiveBit()) {
          if (const uint32_t page = eepromPageSize(size)) {
            const uint32_t slot = eepromTransfer.address & (page - 1);
            eepromTransfer.pageBase = eepromTransfer.address & ~(page - 1);
            eepromTransfer.page[slot] = eepromTransfer.shift;
            eepromTransfer.pageDirty |= 1u << slot;
          }
          eepromTransfer.state = kDataAck;
        }
        break;
      case kDataAck:
        eepromTransfer.bitCount = 8;
        eepromTransfer.state = kData;
        // With 8-byte pages, address 0x17 is followed by 0x10, not 0x18.
        if (const uint32_t page = eepromPageSize(size)) {
          // Page writes wrap inside the page rather than run into the next.
          eepromTransfer.address =
              (eepromTransfer.address & ~(page - 1)) | ((eepromTransfer.address + 1) & (page - 1));
        }
        break;
      default: break;
    }
  } else if (!level && eepromTransfer.scl) {
    // Low data acknowledges the byte and holds until the next falling edge; the rise in between
    // has moved the state on by then.
    switch (eepromTransfer.state) {
      case kControlAck:
      case kAddressHighAck:
      case kAddressLowAck:
      case kDataAck: eepromTransfer.sdaOut = false; break;
      case kSending:
        eepromTransfer.sdaOut = (eepromTransfer.shift & 0x80) != 0;
        eepromTransfer.shift = uint8_t(eepromTransfer.shift << 1);
        break;
      default: eepromTransfer.sdaOut = true; break;
    }
  }
  eepromTransfer.scl = level;
}

void Cartridge::driveEEPROMLines(const EEPROMMap& map, uint16_t value, uint16_t laneMask) {
  // SCL first: a clock edge made by this write samples the SDA level of the
  // previous write, as on the cartridge.
  if (map.sclMask & laneMask) setEEPROMScl((value & map.sclMask) != 0);
  if (map.sdaInMask & laneMask) {
    const bool level = (value & map.sdaInMask) != 0;
    // scl already holds the level from this write. Data rising under a high clock is a stop,
    // falling is a start; under a low clock it only sets up the next bit.
    if (eepromTransfer.scl) {
      if (level && !eepromTransfer.sdaIn) {
        eepromStop();
      } else if (!level && eepromTransfer.sdaIn) {
        eepromStart();
      }
    }
    eepromTransfer.sdaIn = level;
  }
}

void Cartridge::writeEEPROM16(uint32_t address, uint16_t value) {
  if (!eepromEnabled) return;
  if (const EEPROMMap* map = eepromMapFor(address)) driveEEPROMLines(*map, value, 0xFFFF);
}

void Cartridge::writeEEPROM8(uint32_t address, uint8_t value) {
  if (!eepromEnabled) return;
  const EEPROMMap* map = eepromMapFor(address);
  if (!map) return;
  // An even address is the high byte of the word, so the value moves to bits 8-15, and the lane
  // mask leaves lines wired to the other byte as they were.
  if (address & 1) {
    driveEEPROMLines(*map, value, 0x00FF);
  } else {
    driveEEPROMLines(*map, uint16_t(value << 8), 0xFF00);
  }
}

uint16_t Cartridge::readEEPROM16(uint32_t address) const {
  const EEPROMMap* map = eepromEnabled ? eepromMapFor(address) : nullptr;
  // The console holding its data line low wins over the part's output. The default sdaOutBit of
  // 0xFF reads as 0 too.
  if (!map || map->sdaOutBit > 15 || !eepromTransfer.sdaIn) return 0;
  return uint16_t((eepromTransfer.sdaOut ? 1u : 0u) << map->sdaOutBit);
}

uint8_t Cartridge::readEEPROM8(uint32_t address) const {
  const uint16_t word = readEEPROM16(address);
  return (address & 1) ? uint8_t(word) : uint8_t(word >> 8);
}

bool Cartridge::savedEepromConsistent(bool enabled, uint32_t n, const EEPROMTransfer& t) const {
  if (t.state > kDataAck) return false;
  if (enabled) {
    const bool powerOfTwo = n >= 128 && n <= 8192 && (n & (n - 1)) == 0;
    if (!powerOfTwo || t.address >= n) return false;
  } else if (n != 0) {
    return false;
  }
  const uint32_t pageSize = eepromPageSize(n);
  if (pageSize) {
    if (t.pageBase >= n || (t.pageBase & (pageSize - 1)) != 0) return false;
  } else if (t.pageBase != 0) {
    return false;
  }
  if (t.bitCount > 8) return false;
  const bool receiving = t.state == kControl || t.state == kAddressHigh || t.state == kAddressLow ||
                         t.state == kSending || t.state == kData;
  if (receiving && t.bitCount < 1) return false;
  // Acknowledge states are entered with the count at 0. Idle may hold a leftover count, since a
  // stop can cut a byte short.
  if (t.state != kIdle && !receiving && t.bitCount != 0) return false;
  if (t.pageDirty != 0) {
    // Dirty bytes exist only while data is received, and in the page of the current address. The
    // next test skips 32 because shifting a 32-bit value by 32 is undefined.
    if (!pageSize || t.pageBase != (t.address & ~(pageSize - 1))) return false;
    if (pageSize < 32 && (t.pageDirty >> pageSize) != 0) return false;
    if (t.state != kData && t.state != kDataAck) return false;
  }
  return true;
}

bool Cartridge::savedEepromPartMatches(bool enabled, uint32_t n) const {
  // Without a ROM (a bare mirror) the part's presence and size are not compared.
  return sourceRomSize == 0 || (enabled == eepromEnabled && n == eeprom.size());
}

// Takes over only what the load checks compare: the part's presence and size, with zeroed
// contents, and the source size, which must be nonzero for savedEepromPartMatches to compare them.
void Cartridge::mirrorSaveDeviceForStateLoadFrom(const Cartridge& other) {
  unload();
  sourceRomSize = other.sourceRomSize;
  eepromEnabled = other.eepromEnabled;
  eeprom.assign(other.eeprom.size(), 0);
}
