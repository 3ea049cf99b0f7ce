/*
 * Puts a second cartridge into the console's 0x200000-0x3FFFFF range and prepares the files that
 * pairing needs. A read ends in readMapped8, which picks one source per byte: chip image, EEPROM,
 * SRAM, then ROM. Writes rule out the chip image first and then go to the save device, either as a
 * whole EEPROM word or byte by byte through writeSaveDeviceByte. Both directions depend on
 * bankRegister_: bit 0 switches in the chip image and switched SRAM, bit 1 blocks writes to
 * switched SRAM. prepareLockOn comes earlier, loading and checking everything before it builds the
 * hardware object.
 */
#include "media/lock_on_cartridge_hardware.h"

#include <cctype>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "config/config_dir.h"
#include "config/folder_readme.h"
#include "config/user_file.h"
#include "media/sha1.h"
#include "media/svp_cartridge_hardware.h"

namespace {

// The register is the byte at the odd address; the even one matters because a word write there
// carries that byte in its low half.
constexpr uint32_t kRegisterEven = 0xA130F0;
constexpr uint32_t kRegisterOdd = 0xA130F1;
constexpr uint32_t kWindowStart = 0x200000;
constexpr uint32_t kChipStart = 0x300000;
constexpr uint32_t kWindowEnd = 0x3FFFFF;

// Expects an address already cut to 24 bits.
bool inWindow(uint32_t a) {
  return a >= kWindowStart && a <= kWindowEnd;
}

}  // namespace

LockOnCartridgeHardware::LockOnCartridgeHardware(Cartridge cartridge, std::vector<uint8_t> chipImage)
    : cartridge_(std::move(cartridge)), chipImage_(std::move(chipImage)) {
  // An empty image is legal and means no chip. Any other size is refused because readMapped8 masks
  // offsets with kChipImageSize - 1 and indexes without a further check.
  if (!chipImage_.empty() && chipImage_.size() != kChipImageSize) {
    throw std::invalid_argument("Lock-On UPMEM image must be exactly 256 KiB");
  }
  if (!chipImage_.empty()) chipImageSha1_ = sha1Bytes(chipImage_);
}

LockOnCartridgeHardware::~LockOnCartridgeHardware() = default;

bool LockOnCartridgeHardware::claimsAddress(uint32_t address) const {
  // Only 24 address bits count, so 0xFF200000 is handled as 0x200000.
  const uint32_t a = address & 0xFFFFFF;
  return inWindow(a) || a == kRegisterEven || a == kRegisterOdd;
}

// The order of the tests is the priority of the devices. Live reads and debug peeks both come
// through here, so a peek shows the byte the console would get.
uint8_t LockOnCartridgeHardware::readMapped8(uint32_t address) const {
  const uint32_t a = address & 0xFFFFFF;
  if (!inWindow(a)) return 0xFF;  // includes 0xA130F1: the register is write-only
  const bool bankOn = (bankRegister_ & 1) != 0;
  // The 256 KiB image repeats four times across the 1 MiB area: 0x340010 & 0x3FFFF gives offset
  // 0x10. Without an image the area reads 0xFF, not the ROM beneath it.
  if (a >= kChipStart && bankOn) return chipImage_.empty() ? 0xFF : chipImage_[a & (kChipImageSize - 1)];
  const Cartridge& c = cartridge_;
  if (c.eepromEnabled && c.eepromMapFor(a)) return c.readEEPROM8(a);
  // Mapping 1 is SRAM that is visible whatever the register holds; mapping 2 needs bit 0, and
  // while that is clear the read falls through to ROM.
  if (c.sramEnabled && a >= c.sramStart && a <= c.sramEnd && (bankOn || c.sramMapping == 1))
    return c.readSRAM8(a);
  // An empty ROM has to leave here, since the modulo below would divide by zero.
  if (c.romImage.empty()) return 0xFF;
  // Smaller ROMs repeat through the window: with 1 MiB, 0x200000 reads offset 0 and 0x312345 reads
  // offset 0x12345.
  return c.romImage[a % c.romImage.size()];
}

bool LockOnCartridgeHardware::read8(uint32_t address, const HardwareAccessContext&, uint8_t& value) {
  if (!claimsAddress(address)) return false;
  value = readMapped8(address);
  return true;
}

bool LockOnCartridgeHardware::read16(uint32_t address, const HardwareAccessContext&, uint16_t& value) {
  if (!claimsAddress(address)) return false;
  value = debugPeek16(address);
  return true;
}

uint16_t LockOnCartridgeHardware::debugPeek16(uint32_t address) const {
  // Each half picks its own source, so a word may straddle two devices. At 0xA130F0 both halves
  // fall outside the window and the word reads 0xFFFF.
  return uint16_t((readMapped8(address) << 8) | readMapped8(address + 1));
}

// The caller passes a masked address inside the window and has already dropped bytes meant for the
// chip image.
void LockOnCartridgeHardware::writeSaveDeviceByte(uint32_t a, uint8_t value) {
  Cartridge& c = cartridge_;
  if (c.eepromEnabled && c.eepromMapFor(a)) {
    c.writeEEPROM8(a, value);
    return;
  }
  if (c.sramEnabled && a >= c.sramStart && a <= c.sramEnd) {
    const bool bankOn = (bankRegister_ & 1) != 0;
    // Bit 1 protects switched SRAM only. Register value 1 lets writes through; value 3 blocks them
    // while reads still see the SRAM.
    const bool protectedSwitched = (bankRegister_ & 2) != 0 && c.sramMapping == 2;
    if (c.sramMapping == 1 || (bankOn && !protectedSwitched)) c.writeSRAM8(a, value);
  }
  // Anything else is ROM: writes are ignored.
}

bool LockOnCartridgeHardware::write8(uint32_t address, uint8_t value, const HardwareAccessContext&) {
  const uint32_t a = address & 0xFFFFFF;
  if (a == kRegisterOdd) {
    // Keeping two bits holds the register to 0-3, the range visitState accepts when a state is
    // loaded.
    bankRegister_ = value & 3;
    return true;
  }
  if (!inWindow(a)) return false;
  // Returning true claims the write and drops it, so it cannot reach a save device mapped under
  // the chip image.
  if (a >= kChipStart && (bankRegister_ & 1)) return true;  // the chip image is read-only
  writeSaveDeviceByte(a, value);
  return true;
}

bool LockOnCartridgeHardware::write16(uint32_t address, uint16_t value, const HardwareAccessContext&) {
  const uint32_t a = address & 0xFFFFFF;
  if (a == kRegisterEven) {
    bankRegister_ = value & 3;
    return true;
  }
  if (a == kRegisterOdd) {
    // At the odd address the register byte is the high half of the word. Writing 0x0103 here
    // stores 1, while the same word at the even address stores 3.
    bankRegister_ = (value >> 8) & 3;
    return true;
  }
  if (!inWindow(a)) return false;
  const bool bankOn = (bankRegister_ & 1) != 0;
  const bool dropHigh = bankOn && a >= kChipStart;
  // The two flags differ only at odd edges. At 0x2FFFFF with the bank on, the high byte still
  // reaches the save device and the low byte is dropped.
  const bool dropLow = bankOn && a + 1 >= kChipStart && a + 1 <= kWindowEnd;
  Cartridge& c = cartridge_;
  // An EEPROM gets the word in one piece because its two lines can sit in different bytes, as with
  // masks 0x0001 and 0x0100; split writes would change them one after the other.
  if (!dropHigh && !dropLow && c.eepromEnabled) {
    for (const Cartridge::EEPROMMap& map : c.eepromMaps) {
      if (map.first <= a + 1 && a <= map.last) {
        c.writeEEPROM16(a, value);
        return true;
      }
    }
  }
  if (!dropHigh) writeSaveDeviceByte(a, uint8_t(value >> 8));
  if (!dropLow && inWindow(a + 1)) writeSaveDeviceByte(a + 1, uint8_t(value));
  return true;
}

// ---- Folder, README and chip image ----

std::filesystem::path defaultCartridgeHardwareDirectory() {
  // An empty configuration path stays empty; appending to it would give a relative path under the
  // working directory.
  const std::filesystem::path config = getConfigDir();
  return config.empty() ? config : config / "bios" / "cartridge";
}

std::filesystem::path resolveCartridgeHardwareDirectory(const std::string& configured) {
  return configured.empty() ? defaultCartridgeHardwareDirectory() : std::filesystem::path(configured);
}

const std::string& cartridgeHardwareReadmeText() {
  static const std::string text =
      "ZudaroDI \xE2\x80\x94 Lock-On cartridge hardware files\n"
      "==============================================\n"
      "\n"
      "Sonic 2 lock-on requires a separately dumped 256 KiB UPMEM image.\n"
      "ZudaroDI cannot provide the copyrighted dump.\n"
      "\n"
      "Accepted file in this directory:\n"
      "\n"
      "  sk2chip.bin  \xE2\x80\x94 exact lowercase name, exactly 262144 bytes\n"
      "\n"
      "ZudaroDI does not download, replace, or emulate this image. Use a dump\n"
      "made from hardware you own or a personal backup where lawful.\n";
  return text;
}

bool ensureCartridgeHardwareDirectoryReadme(const std::filesystem::path& folder) {
  return ensureFolderReadme(folder, cartridgeHardwareReadmeText());
}

// Lists the folder instead of testing folder / name, since a file system that ignores case would
// accept other spellings there.
std::optional<std::filesystem::path> upmemPath(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    if (it->path().filename().string() != kLockOnChipFileName) continue;
    std::error_code statusError;
    if (std::filesystem::is_regular_file(it->path(), statusError)) return it->path();
    return std::nullopt;
  }
  return std::nullopt;
}

bool loadLockOnUpmem(const std::filesystem::path& folder, std::vector<uint8_t>& image, std::string* error) {
  // The image is emptied here and again on failure, so the caller never keeps stale or partial
  // bytes.
  image.clear();
  if (error) error->clear();
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    image.clear();
    return false;
  };
  const std::string unreadable = std::string("could not read file: ") + kLockOnChipFileName;
  const std::optional<std::filesystem::path> path = upmemPath(folder);
  if (!path) return fail(std::string("missing file: ") + kLockOnChipFileName);
  // Opened without blocking: the name may have become a FIFO since the listing.
  uint64_t size = 0;
  // The size is asked for first so the message can quote it. The read below checks the length
  // again because the file may change in between.
  if (!UserFile::regularFileSize(*path, size)) return fail(unreadable);
  if (size != LockOnCartridgeHardware::kChipImageSize) {
    return fail(std::string("wrong size for ") + kLockOnChipFileName + " (found " + std::to_string(size) +
                " bytes, expected " + std::to_string(LockOnCartridgeHardware::kChipImageSize) + " bytes)");
  }
  std::vector<uint8_t> bytes;
  if (UserFile::readRegularFile(*path, LockOnCartridgeHardware::kChipImageSize, bytes) !=
          UserFile::ReadStatus::Ok ||
      bytes.size() != LockOnCartridgeHardware::kChipImageSize)
    return fail(unreadable);
  image = std::move(bytes);
  return true;
}

// ---- Titles ----

std::string normalizedTitle(const char (&field)[48]) {
  std::string out;
  bool pendingSpace = false;
  for (char raw : field) {
    // std::isspace and std::toupper are undefined for negative values, which a plain char above
    // 0x7F can be.
    const unsigned char c = static_cast<unsigned char>(raw);
    if (c == 0 || std::isspace(c)) {
      // A gap is only remembered, and written once another character follows. That drops leading
      // and trailing blanks and turns any run into one space.
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    out.push_back(char(std::toupper(c)));
  }
  return out;
}

bool hasNormalizedTitle(const ROMHeader& header, const std::string& title) {
  // Only the header side is normalized, so `title` must already be upper case with single spaces.
  return normalizedTitle(header.domesticTitle) == title || normalizedTitle(header.overseasTitle) == title;
}

// ---- Loading a lock-on pair ----

bool prepareLockOn(const char* lowerPath, const char* upperPath, const std::filesystem::path& patchDirectory,
                   const std::filesystem::path& hardwareFolder, bool mcdModeOneAttach, LockOnPair& out,
                   std::string& loadError, bool (*lowerNeedsExpansion)(const Cartridge&, const char*)) {
  loadError.clear();
  // Resetting first means a pair left in `out` by an earlier call is gone even when this one
  // fails.
  out = LockOnPair{};
  if (mcdModeOneAttach) {
    loadError = "Lock-On cartridge cannot be combined with the Mega-CD (Mode 1) attach";
    return false;
  }
  Cartridge lower;
  if (!lower.load(lowerPath, patchDirectory)) {
    loadError = "Failed to load Lock-On lower cartridge";
    return false;
  }
  Cartridge upper;
  if (!upper.load(upperPath, patchDirectory)) {
    loadError = "Failed to load Lock-On upper cartridge";
    return false;
  }
  if (!hasNormalizedTitle(lower.header, "SONIC & KNUCKLES")) {
    loadError = "Lock-On lower cartridge is not Sonic & Knuckles";
    return false;
  }
  const bool expansion = lowerNeedsExpansion ? lowerNeedsExpansion(lower, lowerPath)
                                             : detectSvpCartridge(svpMetadataForCartridge(lower)).kind !=
                                                   SvpDetectionResult::NotSvp;
  if (expansion) {
    loadError = "Lock-On lower cartridge conflicts with expansion hardware";
    return false;
  }
  std::vector<uint8_t> image;
  std::string chipError;
  if (!loadLockOnUpmem(hardwareFolder, image, &chipError)) {
    // A missing or faulty chip image is fatal only under Sonic 2. Other upper cartridges go on
    // with an empty image.
    if (hasNormalizedTitle(upper.header, "SONIC THE HEDGEHOG 2")) {
      loadError = "Sonic 2 Lock-On requires valid sk2chip.bin: " + chipError;
      return false;
    }
    image.clear();
  }
  // The image is now empty or exactly 256 KiB, so the constructor's size check passes. `upper` is
  // moved from here and must not be read afterwards.
  out.hardware = std::make_unique<LockOnCartridgeHardware>(std::move(upper), std::move(image));
  out.lower = std::move(lower);
  return true;
}
