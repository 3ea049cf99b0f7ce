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

  enum ConsoleRegion : uint8_t { Japan = 0, Americas = 1, Europe = 2 };

  Cartridge();
  Cartridge(const Cartridge& other);
  Cartridge& operator=(const Cartridge& other);
  ~Cartridge();

  // Loads a ROM file (plain, SMD, gzip, ZIP or 7z) and its soft-patch
  // sidecar. On failure a message was printed and the record is unchanged.
  bool load(const char* path, const std::filesystem::path& patchDirectory);
  void unload();

  uint16_t read16(uint32_t address) const;

  static bool detectSMD(const std::vector<uint8_t>& image);
  static void convertSMD(std::vector<uint8_t>& image);

  // Header, names and region.
  void parseHeader(const std::string& sourceSha1);
  std::string getGameName() const;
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
  bool eepromSdaOut = true;
  bool eepromSdaIn = false;
  bool eepromScl = false;
  uint32_t eepromAddress = 0;
  uint8_t eepromShift = 0;
  uint32_t eepromBitCount = 0;
  uint32_t eepromState = 0;
  uint8_t eepromPage[32] = {};
  uint32_t eepromPageDirty = 0;
  uint32_t eepromPageBase = 0;
  std::vector<uint8_t> eeprom;
  std::vector<EEPROMMap> eepromMaps;

 private:
  void resetSaveDevices();
  // SRAM byte by window, lanes and mirror mask; 0xFF when not mapped.
  uint8_t sramByte(uint32_t address) const;
};

bool readWholeFile(const char* path, std::vector<uint8_t>& bytes);
ROMHeader readRomHeader(const std::vector<uint8_t>& image);
std::string displaySafeHeaderField(const char* field, size_t length);
