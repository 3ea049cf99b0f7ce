#pragma once
// The cartridge in the console's slot: the ROM image the 68000 runs, its
// identity (hashes, patch, archive entry), the decoded header and the
// battery-backed save device. A plain value: copies are fully independent.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/video_standard.h"

// Mirror of the 256-byte header area at ROM offset 0x100. Text fields carry
// no terminator; numbers are in host order; reserved areas stay zero.
struct ROMHeader {
  char systemType[16];
  char copyright[16];
  char domesticTitle[48];
  char overseasTitle[48];
  char serial[14];
  uint16_t checksum;
  uint8_t ioSupport[16];
  uint32_t romStart;
  uint32_t romEnd;
  uint32_t ramStart;
  uint32_t ramEnd;
  uint8_t extraMemory[8];
  uint8_t extraMemoryEnd[4];
  uint8_t reserved1[52];
  char regionCodes[3];
  uint8_t reserved2[13];
};

class Cartridge {
 public:
  struct SoftPatchInfo {
    std::string path;
    std::string sha1;
    bool operator==(const SoftPatchInfo&) const = default;
  };

  struct EEPROMMap {
    uint32_t first = 0;
    uint32_t last = 0;
    uint16_t sdaInMask = 0;
    uint16_t sclMask = 0;
    uint8_t sdaOutBit = 0xFF;
    bool operator==(const EEPROMMap&) const = default;
  };

  // The serial part's lines and the transfer in progress (page writes
  // collect in `page` until the stop condition).
  struct EEPROMTransfer {
    bool sdaOut = true;
    bool sdaIn = false;
    bool scl = false;
    uint32_t address = 0;
    uint8_t shift = 0;
    uint32_t bitCount = 0;
    uint32_t state = 0;
    uint8_t page[32] = {};
    uint32_t pageDirty = 0;
    uint32_t pageBase = 0;

    template <class F>
    void visitState(F& f) {
      f(sdaOut), f(sdaIn), f(scl), f(address), f(shift), f(bitCount);
      f.template as<uint8_t>(state);
      f(pageBase), f(pageDirty), f(page);
    }
  };

  enum ConsoleRegion : uint8_t { Japan = 0, Americas = 1, Europe = 2 };

  // One row of the known-EEPROM table: games whose header does not describe
  // their EEPROM, found by serial (contained in the header's) or by SHA-1.
  struct KnownEEPROM {
    enum Kind : uint8_t { Serial = 0, Sha1 = 1 };
    const char* key;
    Kind kind;
    uint32_t size;
    EEPROMMap maps[2];
    uint8_t mapCount;
  };
  static constexpr uint16_t kEEPROMStateVersion = 3;

  Cartridge();
  Cartridge(const Cartridge& other);
  Cartridge& operator=(const Cartridge& other);
  ~Cartridge();

  // Loads a ROM file (plain, SMD, gzip, ZIP or 7z) and its soft-patch
  // sidecar. On failure a message was printed, `error` (when given) holds
  // its text without the "Error: " prefix, and the record is unchanged.
  bool load(const char* path, const std::filesystem::path& patchDirectory, std::string* error = nullptr);
  void unload();

  uint16_t read16(uint32_t address) const;

  // ---- Save devices ----
  // Enables the EEPROM of the first matching row of the built-in table.
  bool applyKnownEEPROMMetadata(const std::string& sourceSha1);
  // The same search over a given table (tests inject rows with it).
  bool applyKnownEEPROMMetadata(const std::string& sourceSha1, std::span<const KnownEEPROM> table);
  static std::span<const KnownEEPROM> knownEEPROMTable();
  void enableEEPROM(uint32_t size, const EEPROMMap* maps, size_t mapCount);
  void enableSRAM(uint32_t start, uint32_t end, uint32_t size, uint8_t lanes, uint32_t mirrorMask);
  void applyKnownSRAMOverrides();
  uint16_t readSRAM16(uint32_t address) const;
  void writeSRAM16(uint32_t address, uint16_t value);
  // SRAM byte by window, lanes and mirror mask; 0xFF when not mapped.
  uint8_t readSRAM8(uint32_t address) const { return sramByte(address); }
  void writeSRAM8(uint32_t address, uint8_t value);
  // The EEPROM's lines as the console drives them through a map window.
  void writeEEPROM16(uint32_t address, uint16_t value);
  void writeEEPROM8(uint32_t address, uint8_t value);
  void setEEPROMScl(bool level);
  // First map window that holds the address, or null.
  const EEPROMMap* eepromMapFor(uint32_t address) const;
  // The data line as a read through a map window sees it (word and byte lanes).
  uint16_t readEEPROM16(uint32_t address) const;
  uint8_t readEEPROM8(uint32_t address) const;
  // Bytes per page write for a part of `size` bytes; 0 for none.
  static uint32_t eepromPageSize(uint32_t size);

  // Save-state block of the save device (60 + EEPROM bytes, little-endian):
  // version, the part's presence and size, the transfer, then the contents.
  // A load that fits the part installs the contents and transfer together; a
  // console without the part, or with one of another size, keeps its own.
  // A block for another part is refused, unless `otherPart` is given: then it
  // is read whole and *otherPart says so, for a caller that names the reason
  // (another board) only once it has read further.
  template <class F>
  void visitEepromState(F& f, bool* otherPart = nullptr) {
    uint16_t version = kEEPROMStateVersion;
    bool enabled = eepromEnabled;
    uint32_t size = eepromEnabled ? uint32_t(eeprom.size()) : 0;
    EEPROMTransfer transfer = eepromTransfer;
    f(version), f(enabled), f(size), f(transfer);
    std::vector<uint8_t> contents;
    if constexpr (F::kReading) {
      const bool samePart = savedEepromPartMatches(enabled, size);
      f.refuseUnless(version == kEEPROMStateVersion && savedEepromConsistent(enabled, size, transfer) &&
                     (samePart || otherPart != nullptr));
      if (otherPart) *otherPart = !samePart;
      if (f.ok) contents.resize(size);
    }
    std::span<uint8_t> bytes =
        F::kReading ? std::span<uint8_t>(contents) : std::span<uint8_t>(eeprom.data(), size);
    f(bytes);
    if constexpr (F::kReading) {
      if (f.ok && eepromEnabled && enabled && size == eeprom.size()) {
        eeprom = std::move(contents);
        eepromTransfer = transfer;
      }
    }
  }
  // The range checks of a saved EEPROM block: its own consistency, and its
  // part (presence and size) being this cartridge's.
  bool savedEepromConsistent(bool enabled, uint32_t size, const EEPROMTransfer& transfer) const;
  bool savedEepromPartMatches(bool enabled, uint32_t size) const;
  // Prepares a throw-away cartridge so a state load checks it as this one.
  void mirrorSaveDeviceForStateLoadFrom(const Cartridge& other);

  static bool detectSMD(const std::vector<uint8_t>& image);
  static void convertSMD(std::vector<uint8_t>& image);

  // Header, names and region.
  void parseHeader(const std::string& sourceSha1);
  std::string getGameName() const;
  // "SEGA" (after blanks, any case) opens the system type at $100. Without
  // it the image still runs (headerless homebrew, raw dumps), but its header
  // fields are whatever bytes sit there and mean nothing.
  bool hasConsoleHeader() const;
  void printInfo() const;
  std::string getRegion() const;
  VideoStandard preferredVideoStandard() const;
  ConsoleRegion resolveConsoleRegion(ConsoleRegion requested) const;
  // Sum of the image's big-endian words past the header area.
  uint16_t calculateChecksum() const;
  bool verifyChecksum() const;

  std::vector<uint8_t> romImage;
  std::optional<SoftPatchInfo> softPatch;
  std::string archiveEntryName;
  std::string romSha1;
  std::string sourceRomSha1;
  uint64_t sourceRomSize = 0;
  ROMHeader sourceHeader{};
  ROMHeader header{};

  bool sramEnabled = false;
  uint32_t sramStart = 0;
  uint32_t sramEnd = 0;
  uint32_t sramMirrorMask = 0;
  uint8_t sramLanes = 0;
  uint32_t sramMapping = 0;
  std::vector<uint8_t> sram;

  bool eepromEnabled = false;
  EEPROMTransfer eepromTransfer;
  std::vector<uint8_t> eeprom;
  std::vector<EEPROMMap> eepromMaps;

 private:
  bool loadFile(const char* path, const std::filesystem::path& patchDirectory);
  void resetSaveDevices();
  void resetEepromTransfer();
  void detectSaveDevice(const std::string& sourceSha1);
  uint8_t sramByte(uint32_t address) const;
  // SRAM index of a byte address, or -1 when not mapped.
  int64_t sramIndex(uint32_t address) const;
  void driveEEPROMLines(const EEPROMMap& map, uint16_t value, uint16_t laneMask);
  void eepromStart();
  void eepromStop();
  bool eepromReceiveBit();
  uint8_t eepromByteAt(uint32_t address) const;
};

// No cartridge image (and no file that holds one) is larger than 64 MiB.
inline constexpr uint64_t kMaxRomFileBytes = 0x4000000;
// A regular file of at most `maxBytes` bytes, read whole in one buffer; a
// FIFO, device or folder is refused without blocking. Prints the reason.
// Prints an "Error: ..." line of a cartridge load on standard output, with
// non-printable bytes escaped, and keeps its text for Cartridge::load's
// caller.
void printLoadError(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool readWholeFile(const char* path, std::vector<uint8_t>& bytes, uint64_t maxBytes = kMaxRomFileBytes);
ROMHeader readRomHeader(const std::vector<uint8_t>& image);
std::string displaySafeHeaderField(const char* field, size_t length);
