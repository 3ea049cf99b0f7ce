#pragma once
// The lock-on cartridge: a second cartridge slot on top of the lower game.
// The lower cartridge stays the console's ROM below 2 MiB; the locked-on
// (upper) cartridge answers from 0x200000 on, with its own save device, and
// a 256 KiB chip image ("UPMEM", sk2chip.bin) can be switched in at
// 0x300000-0x3FFFFF through the register at 0xA130F1.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/cartridge.h"
#include "media/cartridge_hardware.h"

class LockOnCartridgeHardware final : public CartridgeHardware {
 public:
  static constexpr size_t kChipImageSize = 0x40000;

  // Throws std::invalid_argument for a non-empty image of the wrong size.
  LockOnCartridgeHardware(Cartridge cartridge, std::vector<uint8_t> chipImage);
  ~LockOnCartridgeHardware() override;

  bool claimsAddress(uint32_t address) const override;
  uint32_t romReadFastPathLimit() const override { return 0x200000; }
  void reset() override { bankRegister_ = 0; }
  bool read8(uint32_t address, const HardwareAccessContext& context, uint8_t& value) override;
  bool read16(uint32_t address, const HardwareAccessContext& context, uint16_t& value) override;
  bool write8(uint32_t address, uint8_t value, const HardwareAccessContext& context) override;
  bool write16(uint32_t address, uint16_t value, const HardwareAccessContext& context) override;
  uint8_t debugPeek8(uint32_t address) const override { return readMapped8(address); }
  uint16_t debugPeek16(uint32_t address) const override;
  // The save-state record: one byte (the bank register), then the locked
  // cartridge's save-device block; the bank changes only with the block.
  template <class F>
  void visitState(F& f) {
    uint8_t bank = bankRegister_;
    f(bank);
    f.refuseUnless(bank <= 3);
    cartridge_.visitEepromState(f);
    if constexpr (F::kReading) {
      if (f.ok) bankRegister_ = bank;
    }
  }

  uint8_t readMapped8(uint32_t address) const;

  const Cartridge& lockedCartridge() const { return cartridge_; }
  Cartridge& lockedCartridge() { return cartridge_; }
  const std::vector<uint8_t>& chipImage() const { return chipImage_; }
  const std::string& chipImageSha1() const { return chipImageSha1_; }
  uint8_t bankRegister() const { return bankRegister_; }

 private:
  // Steps 4-6 of a byte write (save device, then ROM which ignores it).
  void writeSaveDeviceByte(uint32_t address, uint8_t value);

  Cartridge cartridge_;
  std::vector<uint8_t> chipImage_;
  std::string chipImageSha1_;
  uint8_t bankRegister_ = 0;
};

// ---- The cartridge-hardware folder ----
inline constexpr const char* kLockOnChipFileName = "sk2chip.bin";
// <configuration folder>/bios/cartridge.
std::filesystem::path defaultCartridgeHardwareDirectory();
// The configured folder, or the default when the setting is empty.
std::filesystem::path resolveCartridgeHardwareDirectory(const std::string& configured);
// Creates the folder and writes README.txt when there is none (an existing
// one is never rewritten).
bool ensureCartridgeHardwareDirectoryReadme(const std::filesystem::path& folder);
// The text of that README.
const std::string& cartridgeHardwareReadmeText();
// "sk2chip.bin" in the folder, matched byte for byte, when it is (or links
// to) a regular file.
std::optional<std::filesystem::path> upmemPath(const std::filesystem::path& folder);
// Reads the 262,144-byte chip image; false with "missing file: ...",
// "could not read file: ..." or "wrong size for ..." in `error`.
bool loadLockOnUpmem(const std::filesystem::path& folder, std::vector<uint8_t>& image, std::string* error);

// ---- Header titles ----
// Trimmed, inner runs of blanks and NULs as one space, upper case.
std::string normalizedTitle(const char (&field)[48]);
// The domestic title, failing that the overseas title, equals `title`.
bool hasNormalizedTitle(const ROMHeader& header, const std::string& title);

// ---- Loading a lock-on pair ----
// Everything a lock-on load decides before the console changes: both
// cartridges loaded, the lower one checked to be Sonic & Knuckles without
// expansion hardware, the chip image read (required under Sonic 2), the
// hardware built with the upper cartridge. On failure `loadError` holds the
// message and nothing was built.
struct LockOnPair {
  Cartridge lower;
  std::unique_ptr<LockOnCartridgeHardware> hardware;
};
// `lowerNeedsExpansion` answers whether the lower cartridge (loaded from the
// given path) would need SVP or 32X hardware (null: SVP detection only).
bool prepareLockOn(const char* lowerPath, const char* upperPath, const std::filesystem::path& patchDirectory,
                   const std::filesystem::path& hardwareFolder, bool mcdModeOneAttach, LockOnPair& out,
                   std::string& loadError,
                   bool (*lowerNeedsExpansion)(const Cartridge&, const char* path) = nullptr);
