// Which battery-backed save device a cartridge carries (known games first,
// then the header's "RA" descriptor) and the SRAM's byte addressing.
#include <cstdio>
#include <cstring>

#include "media/cartridge.h"

namespace {

inline uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

using Map = Cartridge::EEPROMMap;
using Row = Cartridge::KnownEEPROM;

constexpr Map kWide01{0x200000, 0x3FFFFF, 0x0001, 0x0002, 1};
constexpr Map kPair0{0x200000, 0x200001, 0x0001, 0x0100, 0};
constexpr Map kWide7{0x200000, 0x3FFFFF, 0x0080, 0x0040, 7};
constexpr Map kWide00{0x200000, 0x3FFFFF, 0x0001, 0x0002, 0};
// Cartridges with the EEPROM lines on separate windows: the console drives
// SCL/SDA in the first and reads SDA from the second.
constexpr Map kLinesIn{0x300000, 0x37FFFF, 0x0001, 0x0002, 0xFF};
constexpr Map kReadWide{0x380000, 0x3FFFFF, 0, 0, 7};
constexpr Map kReadNarrow{0x380000, 0x387FFF, 0, 0, 7};

// Games whose headers do not describe their EEPROM. Searched in order; the
// first match wins.
constexpr Row kKnownEEPROM[] = {
    {"T-081326", Row::Serial, 256, {kWide01, {}}, 1},
    {"T-81033", Row::Serial, 256, {kWide01, {}}, 1},
    {"T-8102B", Row::Serial, 256, {kPair0, {}}, 1},
    {"T-081276", Row::Serial, 256, {kPair0, {}}, 1},
    {"T-81406", Row::Serial, 512, {kPair0, {}}, 1},
    {"T-81576", Row::Serial, 8192, {kPair0, {}}, 1},
    {"T-81476", Row::Serial, 8192, {kPair0, {}}, 1},
    {"T-50176", Row::Serial, 128, {kWide7, {}}, 1},
    {"T-50396", Row::Serial, 128, {kWide7, {}}, 1},
    {"T-50446", Row::Serial, 128, {kWide7, {}}, 1},
    {"T-50516", Row::Serial, 128, {kWide7, {}}, 1},
    {"T-50606", Row::Serial, 128, {kWide7, {}}, 1},
    {"00001211", Row::Serial, 128, {kWide00, {}}, 1},
    {"PR-1993", Row::Serial, 128, {kWide00, {}}, 1},
    {"T-120106", Row::Serial, 1024, {kLinesIn, kReadWide}, 2},
    {"T-120146", Row::Serial, 8192, {kLinesIn, kReadWide}, 2},
    // Three dumps known only by their digests. The digests are not known to
    // this program yet: an empty key never matches, so these rows stay inert
    // until they are filled in.
    {"", Row::Sha1, 2048, {kLinesIn, kReadNarrow}, 2},
    {"", Row::Sha1, 2048, {kLinesIn, kReadWide}, 2},
    {"", Row::Sha1, 1024, {kLinesIn, kReadNarrow}, 2},
    {"T-120096", Row::Serial, 2048, {kLinesIn, kReadNarrow}, 2},
};

// Real SRAM windows lie in the cartridge area; a descriptor that reaches
// past it is clamped there so a corrupt end cannot size a huge buffer.
constexpr uint32_t kCartridgeAreaEnd = 0x3FFFFF;

}  // namespace

std::span<const Cartridge::KnownEEPROM> Cartridge::knownEEPROMTable() {
  return kKnownEEPROM;
}

bool Cartridge::applyKnownEEPROMMetadata(const std::string& sourceSha1) {
  return applyKnownEEPROMMetadata(sourceSha1, kKnownEEPROM);
}

bool Cartridge::applyKnownEEPROMMetadata(const std::string& sourceSha1, std::span<const KnownEEPROM> table) {
  const std::string serial = displaySafeHeaderField(sourceHeader.serial, sizeof(sourceHeader.serial));
  for (const KnownEEPROM& row : table) {
    if (!row.key || row.key[0] == 0) continue;
    const bool match =
        row.kind == KnownEEPROM::Sha1 ? sourceSha1 == row.key : serial.find(row.key) != std::string::npos;
    if (!match) continue;
    enableEEPROM(row.size, row.maps, row.mapCount);
    return true;
  }
  return false;
}

void Cartridge::detectSaveDevice(const std::string& sourceSha1) {
  if (applyKnownEEPROMMetadata(sourceSha1)) return;
  const uint8_t* d = sourceHeader.extraMemory;  // ROM offsets 0x1B0-0x1B7
  if (d[0] != 'R' || d[1] != 'A') {
    applyKnownSRAMOverrides();
    return;
  }
  const uint8_t t = d[2] & 0x18;
  if (t != 8) {
    const uint32_t start = (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | uint32_t(d[7] & 0xFE);
    uint32_t end = be32(sourceHeader.extraMemoryEnd) | 1;
    // A malformed descriptor gets no SRAM rather than a wrapped size.
    if (end < start || start > kCartridgeAreaEnd) return;
    if (end > kCartridgeAreaEnd) end = kCartridgeAreaEnd;
    uint32_t size = end - start + 1;
    if (t != 0) size /= 2;
    enableSRAM(start, end, size, t, 0);
    return;
  }
  const uint32_t start = be32(d + 4);
  if (start < 0x200000) return;
  const uint32_t end = be32(sourceHeader.extraMemoryEnd);
  if (!(start & 1) && end == start + 1) {
    const EEPROMMap map{start, end, 0x0001, 0x0100, 0};
    enableEEPROM(2048, &map, 1);
  } else if ((start & 1) && end == start) {
    const EEPROMMap map{start - 1, 0x3FFFFF, 0x0001, 0x0002, 0};
    enableEEPROM(128, &map, 1);
  }
}

void Cartridge::applyKnownSRAMOverrides() {
  const std::string serial = displaySafeHeaderField(sourceHeader.serial, sizeof(sourceHeader.serial));
  if (serial.find("T-50286") != std::string::npos) enableSRAM(0x200000, 0x3FFFFF, 8192, 24, 0x3FFF);
}

void Cartridge::enableSRAM(uint32_t start, uint32_t end, uint32_t size, uint8_t lanes, uint32_t mirrorMask) {
  sramEnabled = true;
  sramStart = start;
  sramEnd = end;
  sramMirrorMask = mirrorMask;
  sramLanes = lanes;
  // Switched SRAM: the window overlaps the ROM, or a 2 MiB game that is known
  // to switch its SRAM in at 0x200000 through the mapping register.
  bool switched = start < sourceRomSize;
  if (!switched && start == 0x200000 && sourceRomSize == 0x200000) {
    const std::string domestic =
        displaySafeHeaderField(sourceHeader.domesticTitle, sizeof(sourceHeader.domesticTitle));
    const std::string overseas =
        displaySafeHeaderField(sourceHeader.overseasTitle, sizeof(sourceHeader.overseasTitle));
    const std::string serial = displaySafeHeaderField(sourceHeader.serial, sizeof(sourceHeader.serial));
    switched = domestic == "SONIC THE HEDGEHOG 3" || overseas == "SONIC THE HEDGEHOG 3" ||
               serial.find("MK-1079") != std::string::npos;
  }
  sramMapping = switched ? 2 : 1;
  sram.assign(size, 0xFF);
  std::printf("SRAM enabled: %08X-%08X (%u bytes", start, end, size);
  if (mirrorMask != 0) std::printf(", mirror mask %06X", mirrorMask);
  std::printf(")\n");
}

void Cartridge::enableEEPROM(uint32_t size, const EEPROMMap* maps, size_t mapCount) {
  eepromEnabled = true;
  resetEepromTransfer();
  eeprom.assign(size, 0xFF);
  eepromMaps.assign(maps, maps + mapCount);
  std::printf("EEPROM enabled: %u bytes (%zu map%s)\n", size, mapCount, mapCount == 1 ? "" : "s");
}

uint16_t Cartridge::readSRAM16(uint32_t address) const {
  if (!sramEnabled) return 0xFFFF;
  return uint16_t((sramByte(address) << 8) | sramByte(address + 1));
}

void Cartridge::writeSRAM8(uint32_t address, uint8_t value) {
  const int64_t index = sramIndex(address);
  if (index >= 0) sram[size_t(index)] = value;
}

void Cartridge::writeSRAM16(uint32_t address, uint16_t value) {
  if (!sramEnabled) return;
  writeSRAM8(address, uint8_t(value >> 8));
  writeSRAM8(address + 1, uint8_t(value));
}
