// The 24Cxx serial EEPROM as the console drives it: SCL/SDA line writes
// through map windows, the bit-level protocol, page writes committed at the
// stop condition, and the save-state block that carries the part.
#include <cstring>
#include <istream>
#include <ostream>

#include "media/cartridge.h"

namespace {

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
  kDataAck = 10,
};

template <typename T>
void putLE(std::ostream& out, T value) {
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
  out.write(reinterpret_cast<const char*>(bytes), sizeof(T));
}

template <typename T>
bool getLE(std::istream& in, T& value) {
  uint8_t bytes[sizeof(T)];
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof(T))) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(bytes[i]) << (8 * i);
  value = T(v);
  return true;
}

}  // namespace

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

void Cartridge::eepromStart() {
  eepromPageDirty = 0;
  eepromSdaOut = true;
  eepromBitCount = 8;
  eepromState = kControl;
}

void Cartridge::eepromStop() {
  for (uint32_t i = 0; i < 32; ++i) {
    if (!(eepromPageDirty & (1u << i))) continue;
    const size_t target = size_t(eepromPageBase) + i;
    if (target < eeprom.size()) eeprom[target] = eepromPage[i];
  }
  eepromPageDirty = 0;
  eepromState = kIdle;
  eepromSdaOut = true;
}

bool Cartridge::eepromReceiveBit() {
  eepromShift = uint8_t((eepromShift << 1) | (eepromSdaIn ? 1 : 0));
  if (eepromBitCount > 0) --eepromBitCount;
  return eepromBitCount == 0;
}

void Cartridge::setEEPROMScl(bool level) {
  const uint32_t size = uint32_t(eeprom.size());
  const uint32_t mask = size ? size - 1 : 0;
  if (level && !eepromScl) {
    switch (eepromState) {
      case kControl:
        if (eepromReceiveBit())
          eepromState = ((eepromShift >> 4) == 0xA || size <= 255) ? kControlAck : kIdle;
        break;
      case kControlAck: {
        const uint8_t control = eepromShift;
        if (control & 1) {
          eepromBitCount = 8;
          eepromState = kSending;
          if (size <= 255) eepromAddress = control >> 1;
          eepromShift = eepromByteAt(eepromAddress);
        } else {
          if (size <= 255) {
            eepromAddress = control >> 1;
            eepromState = kData;
          } else if (size > 4095) {
            eepromState = kAddressHigh;
          } else {
            // Block bits 1-3 of the control byte are address bits 8-10.
            eepromAddress = (uint32_t(control) << 7) & mask & 0x700;
            eepromState = kAddressLow;
          }
          eepromBitCount = 8;
        }
        break;
      }
      case kAddressHigh:
        if (eepromReceiveBit()) {
          eepromAddress = (uint32_t(eepromShift) << 8) & mask;
          eepromState = kAddressHighAck;
        }
        break;
      case kAddressHighAck:
        eepromBitCount = 8;
        eepromState = kAddressLow;
        break;
      case kAddressLow:
        if (eepromReceiveBit()) {
          eepromAddress = (eepromAddress | eepromShift) & mask;
          eepromState = kAddressLowAck;
        }
        break;
      case kAddressLowAck:
        eepromState = kData;
        eepromAddress &= mask;
        eepromBitCount = 8;
        break;
      case kSending:
        if (eepromBitCount > 0) --eepromBitCount;
        if (eepromBitCount == 0) eepromState = kConsoleAck;
        break;
      case kConsoleAck:
        eepromState = eepromSdaIn ? kIdle : kSending;
        eepromBitCount = 8;
        eepromAddress = (eepromAddress + 1) & mask;
        eepromShift = eepromByteAt(eepromAddress);
        break;
      case kData:
        if (eepromReceiveBit()) {
          if (const uint32_t page = eepromPageSize(size)) {
            const uint32_t slot = eepromAddress & (page - 1);
            eepromPageBase = eepromAddress & ~(page - 1);
            eepromPage[slot] = eepromShift;
            eepromPageDirty |= 1u << slot;
          }
          eepromState = kDataAck;
        }
        break;
      case kDataAck:
        eepromBitCount = 8;
        eepromState = kData;
        if (const uint32_t page = eepromPageSize(size)) {
          // Page writes wrap inside the page rather than run into the next.
          eepromAddress = (eepromAddress & ~(page - 1)) | ((eepromAddress + 1) & (page - 1));
        }
        break;
      default: break;
    }
  } else if (!level && eepromScl) {
    switch (eepromState) {
      case kControlAck:
      case kAddressHighAck:
      case kAddressLowAck:
      case kDataAck: eepromSdaOut = false; break;
      case kSending:
        eepromSdaOut = (eepromShift & 0x80) != 0;
        eepromShift = uint8_t(eepromShift << 1);
        break;
      default: eepromSdaOut = true; break;
    }
  }
  eepromScl = level;
}

void Cartridge::driveEEPROMLines(const EEPROMMap& map, uint16_t value, uint16_t laneMask) {
  // SCL first: a clock edge made by this write samples the SDA level of the
  // previous write, as on the cartridge.
  if (map.sclMask & laneMask) setEEPROMScl((value & map.sclMask) != 0);
  if (map.sdaInMask & laneMask) {
    const bool level = (value & map.sdaInMask) != 0;
    if (eepromScl) {
      if (level && !eepromSdaIn) {
        eepromStop();
      } else if (!level && eepromSdaIn) {
        eepromStart();
      }
    }
    eepromSdaIn = level;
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
  if (address & 1) {
    driveEEPROMLines(*map, value, 0x00FF);
  } else {
    driveEEPROMLines(*map, uint16_t(value << 8), 0xFF00);
  }
}

uint16_t Cartridge::readEEPROM16(uint32_t address) const {
  const EEPROMMap* map = eepromEnabled ? eepromMapFor(address) : nullptr;
  if (!map || map->sdaOutBit > 15 || !eepromSdaIn) return 0;
  return uint16_t((eepromSdaOut ? 1u : 0u) << map->sdaOutBit);
}

uint8_t Cartridge::readEEPROM8(uint32_t address) const {
  const uint16_t word = readEEPROM16(address);
  return (address & 1) ? uint8_t(word) : uint8_t(word >> 8);
}

void Cartridge::saveState(std::ostream& out) const {
  const uint32_t n = eepromEnabled ? uint32_t(eeprom.size()) : 0;
  putLE<uint16_t>(out, kEEPROMStateVersion);
  putLE<uint8_t>(out, eepromEnabled ? 1 : 0);
  putLE<uint32_t>(out, n);
  putLE<uint8_t>(out, eepromSdaOut ? 1 : 0);
  putLE<uint8_t>(out, eepromSdaIn ? 1 : 0);
  putLE<uint8_t>(out, eepromScl ? 1 : 0);
  putLE<uint32_t>(out, eepromAddress);
  putLE<uint8_t>(out, eepromShift);
  putLE<uint32_t>(out, eepromBitCount);
  putLE<uint8_t>(out, uint8_t(eepromState));
  putLE<uint32_t>(out, eepromPageBase);
  putLE<uint32_t>(out, eepromPageDirty);
  out.write(reinterpret_cast<const char*>(eepromPage), sizeof(eepromPage));
  if (n) out.write(reinterpret_cast<const char*>(eeprom.data()), std::streamsize(n));
}

bool Cartridge::loadState(std::istream& in) {
  uint16_t version = 0;
  uint8_t enabled = 0, sdaOut = 0, sdaIn = 0, scl = 0, shift = 0, state = 0;
  uint32_t n = 0, address = 0, bitCount = 0, pageBase = 0, dirty = 0;
  uint8_t page[32];
  if (!getLE(in, version) || !getLE(in, enabled) || !getLE(in, n) || !getLE(in, sdaOut) ||
      !getLE(in, sdaIn) || !getLE(in, scl) || !getLE(in, address) || !getLE(in, shift) ||
      !getLE(in, bitCount) || !getLE(in, state) || !getLE(in, pageBase) || !getLE(in, dirty) ||
      !in.read(reinterpret_cast<char*>(page), sizeof(page))) {
    return false;
  }
  if (version != kEEPROMStateVersion) return false;
  if (enabled > 1 || sdaOut > 1 || sdaIn > 1 || scl > 1 || state > kDataAck) return false;
  if (enabled) {
    const bool powerOfTwo = n >= 128 && n <= 8192 && (n & (n - 1)) == 0;
    if (!powerOfTwo || address >= n) return false;
  } else if (n != 0) {
    return false;
  }
  const uint32_t pageSize = eepromPageSize(n);
  if (pageSize) {
    if (pageBase >= n || (pageBase & (pageSize - 1)) != 0) return false;
  } else if (pageBase != 0) {
    return false;
  }
  if (bitCount > 8) return false;
  const bool receiving = state == kControl || state == kAddressHigh || state == kAddressLow ||
                         state == kSending || state == kData;
  if (receiving && bitCount < 1) return false;
  if (state != kIdle && !receiving && bitCount != 0) return false;
  if (dirty != 0) {
    if (!pageSize || pageBase != (address & ~(pageSize - 1))) return false;
    if (pageSize < 32 && (dirty >> pageSize) != 0) return false;
    if (state != kData && state != kDataAck) return false;
  }
  if (sourceRomSize != 0 && ((enabled != 0) != eepromEnabled || n != eeprom.size())) return false;
  std::vector<uint8_t> contents(n);
  if (n && !in.read(reinterpret_cast<char*>(contents.data()), std::streamsize(n))) return false;
  if (!eepromEnabled || !enabled) return true;
  // Without a ROM the sizes were not compared above; never install a part of
  // another size.
  if (n != eeprom.size()) return true;
  eeprom = std::move(contents);
  eepromSdaOut = sdaOut != 0;
  eepromSdaIn = sdaIn != 0;
  eepromScl = scl != 0;
  eepromAddress = address;
  eepromShift = shift;
  eepromBitCount = bitCount;
  eepromState = state;
  eepromPageBase = pageBase;
  eepromPageDirty = dirty;
  std::memcpy(eepromPage, page, sizeof(page));
  return true;
}

void Cartridge::mirrorSaveDeviceForStateLoadFrom(const Cartridge& other) {
  unload();
  sourceRomSize = other.sourceRomSize;
  eepromEnabled = other.eepromEnabled;
  eeprom.assign(other.eeprom.size(), 0);
}
