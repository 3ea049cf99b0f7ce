#include "media/cartridge.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

Cartridge::Cartridge() = default;
Cartridge::Cartridge(const Cartridge& other) = default;
Cartridge& Cartridge::operator=(const Cartridge& other) = default;
Cartridge::~Cartridge() {
  unload();
}

// The serial bus idles with SDA released and no transfer in progress.
void Cartridge::resetEepromTransfer() {
  eepromSdaOut = true;
  eepromSdaIn = false;
  eepromScl = false;
  eepromAddress = 0;
  eepromShift = 0;
  eepromBitCount = 0;
  eepromState = 0;
  std::memset(eepromPage, 0, sizeof(eepromPage));
  eepromPageDirty = 0;
  eepromPageBase = 0;
}

void Cartridge::resetSaveDevices() {
  sramEnabled = false;
  sramStart = 0;
  sramEnd = 0;
  sramMirrorMask = 0;
  sramLanes = 0;
  sramMapping = 0;
  sram.clear();

  eepromEnabled = false;
  resetEepromTransfer();
  eeprom.clear();
  eepromMaps.clear();
}

void Cartridge::unload() {
  romImage.clear();
  softPatch.reset();
  archiveEntryName.clear();
  romSha1.clear();
  sourceRomSha1.clear();
  sourceRomSize = 0;
  std::memset(&sourceHeader, 0, sizeof(sourceHeader));
  std::memset(&header, 0, sizeof(header));
  resetSaveDevices();
}

int64_t Cartridge::sramIndex(uint32_t address) const {
  if (!sramEnabled || address < sramStart || address > sramEnd) return -1;
  if (sramLanes == 24 && !(address & 1)) return -1;
  if (sramLanes == 16 && (address & 1)) return -1;
  uint32_t index = address - sramStart;
  if (sramMirrorMask != 0) index &= sramMirrorMask;
  if (sramLanes != 0) index >>= 1;
  return index < sram.size() ? int64_t(index) : -1;
}

uint8_t Cartridge::sramByte(uint32_t address) const {
  const int64_t index = sramIndex(address);
  return index < 0 ? 0xFF : sram[size_t(index)];
}

uint16_t Cartridge::read16(uint32_t address) const {
  const size_t size = romImage.size();
  if (size >= 2 && address < size - 1) return uint16_t((romImage[address] << 8) | romImage[address + 1]);
  const uint8_t high = address < size ? romImage[address] : sramByte(address);
  const uint8_t low = sramByte(address + 1);
  return uint16_t((high << 8) | low);
}

bool readWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::printf("Error: Could not open file: %s\n", path);
    return false;
  }
  // A folder opens for reading on POSIX systems but has no bytes to give;
  // its end position is meaningless and must not size a buffer.
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(file);
    std::printf("Error: Could not read entire file\n");
    bytes.clear();
    return false;
  }
  if (std::fseek(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    return false;
  }
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return false;
  }
  bytes.resize(size_t(end));
  const size_t got = end > 0 ? std::fread(bytes.data(), 1, size_t(end), file) : 0;
  std::fclose(file);
  if (got != size_t(end)) {
    std::printf("Error: Could not read entire file\n");
    bytes.clear();
    return false;
  }
  return true;
}
