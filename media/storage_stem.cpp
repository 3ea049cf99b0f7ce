/*
 * Builds the names under which a session's data is stored, from file paths, ROM hashes, disc names
 * and hardware options. The general helpers join a file stem to an identity within a length limit,
 * and the mcd functions compose names from a BIOS hash, region, disc and RAM cart size.
 */
#include "media/storage_stem.h"

#include <cstdio>
#include <filesystem>

#include "media/cartridge.h"
#include "media/lock_on_cartridge_hardware.h"

std::string storageFileStem(const std::string& path) {
  std::string stem = std::filesystem::path(path).stem().string();
  return stem.empty() ? "unknown" : stem;
}

std::string capStorageStem(std::string stem, const std::string& suffix, size_t maxLength) {
  // Only the stem is cut: 10 characters with a 5-character suffix and a limit of 12 keep 7. A
  // suffix that fills the limit alone leaves the result over it.
  if (suffix.size() < maxLength && stem.size() + suffix.size() > maxLength)
    stem.resize(maxLength - suffix.size());
  return stem + suffix;
}

std::string sessionRomIdentity(const Cartridge& cartridge, const LockOnCartridgeHardware* lockOn,
                               bool megaCdInstalled, bool marsInstalled, const std::string& mcdDiscStem) {
  if (lockOn) {
    const std::string& chip = lockOn->chipImageSha1();
    return "lock-on-" + cartridge.romSha1 + "-" + lockOn->lockedCartridge().romSha1 + "-" +
           (chip.empty() ? std::string("upmem-absent") : chip);
  }
  // A cartridge hash wins over the disc. Without a Mega CD the result may be empty.
  if (!cartridge.romSha1.empty() || !megaCdInstalled) return cartridge.romSha1;
  const std::string disc = mcdDiscStem.empty() ? std::string("mcd-bios") : mcdDiscStem;
  return marsInstalled ? "32x-cd+" + disc : disc;
}

std::string romStorageStem(const std::string& romPath, const std::string& identity, size_t maxLength) {
  const std::string stem = storageFileStem(romPath);
  if (identity.empty()) return stem;
  return capStorageStem(stem, "-" + identity, maxLength);
}

std::string romStorageFileStem(const std::string& romPath, const std::string& identity, size_t maxLength) {
  std::string stem = romStorageStem(romPath, identity, maxLength);
  // Enforces the limit where romStorageStem does not: with an empty identity or an oversized
  // suffix.
  if (stem.size() > maxLength) stem.resize(maxLength);
  return stem;
}

std::string mcdBiosStorageStem(std::span<const uint8_t> biosImage, int region) {
  // 64-bit FNV-1a, of which the upper half becomes eight hex digits.
  uint64_t hash = 0xCBF29CE484222325ull;
  for (uint8_t byte : biosImage) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  }
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%08x", uint32_t(hash >> 32));
  if (region <= 0) return std::string("mcd-bios-") + hex;
  const char* name = region == 1 ? "jp" : region == 2 ? "us" : "eu";
  return std::string("mcd-bios-") + name + "-" + hex;
}

std::string mcdStorageStem(const std::string& biosStem, const std::string& discStem, int ramCartKb,
                           bool marsInstalled) {
  std::string stem = biosStem;
  if (!discStem.empty()) stem += "-" + discStem;
  // A size of zero or less adds nothing; 128 adds -ram128.
  if (ramCartKb > 0) stem += "-ram" + std::to_string(ramCartKb);
  return marsInstalled ? "32x-cd-" + stem : stem;
}

std::string mcdRamCartFileName(int ramCartKb) {
  return "mcd-ram-cart-" + std::to_string(ramCartKb) + "k.crm";
}
