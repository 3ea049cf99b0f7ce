/*
 * Copies saved images into the two memories and serves the cartridge's main-CPU accesses, where a
 * write must first be enabled through bit 0 of one register before it reaches the data and marks
 * it dirty.
 */
#include "addons/mcd/mcd_backup_ram.h"

#include <cstring>

bool McdBackupRam::loadImage(const uint8_t* bytes, size_t length) {
  if (length != kSize || !bytes) return false;
  std::memcpy(data, bytes, kSize);
  dirty = false;
  return true;
}

bool McdRamCart::isValidSize(uint32_t bytes) {
  return bytes >= 8192 && bytes <= 524288 && (bytes & (bytes - 1)) == 0;
}

// The size code is the power of two by which 8 KiB must grow, so 131072 bytes give 4.
McdRamCart::McdRamCart(uint32_t bytes) : data(bytes, 0) {
  while ((uint64_t{8192} << sizeCode) < bytes) ++sizeCode;
}

// Offset bits 20-21 choose the register: 3 write enable ($700000), 2 data
// ($600000), else the size code; only odd bytes are wired.
uint8_t McdRamCart::readByteMain(uint32_t offset) const {
  if (!(offset & 1)) return 0xFF;
  switch ((offset >> 20) & 3) {
    case 3: return writeEnable;
    // The size is a power of two, so size - 1 works as a mask and a small cartridge repeats
    // through the window.
    case 2: return data[(offset >> 1) & (data.size() - 1)];
    default: return sizeCode;
  }
}

void McdRamCart::writeByteMain(uint32_t offset, uint8_t value) {
  if (!(offset & 1)) return;
  switch ((offset >> 20) & 3) {
    case 3: writeEnable = value; break;
    case 2:
      if (writeEnable & 1) {
        data[(offset >> 1) & (data.size() - 1)] = value;
        dirty = true;
      }
      break;
    default: break;
  }
}

void McdRamCart::writeWordMain(uint32_t offset, uint16_t value) {
  writeByteMain(offset | 1, uint8_t(value));
}

bool McdRamCart::loadImage(const uint8_t* bytes, size_t length) {
  if (length != data.size() || !bytes) return false;
  std::memcpy(data.data(), bytes, length);
  dirty = false;
  return true;
}
