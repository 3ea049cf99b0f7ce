#pragma once
// The facts the Library's detail pane shows about a ROM file, worked out by
// reading it once: CRC-32 and header checksum over the canonical image (an
// ".smd" file after its 512-byte header, de-interleaved block by block), the
// region text and the two normalised header titles. Texts come out in the
// active interface language.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

// The detail pane's one cached record (AppUI::LibraryRomLocalInfo).
struct LibraryRomLocalInfo {
  std::filesystem::path path;
  std::filesystem::file_time_type modifiedTime{};
  uint64_t fileSize = 0;
  bool valid = false;
  int language = 0;  // the interface language the texts were made in
  bool isDisc = false;
  std::string domesticTitle;
  std::string overseasTitle;
  std::string regionText;
  std::string crc32Text;
  std::string checksumText;
  std::string infoText;
};

struct RomScanAccumulator {
  uint32_t crc = 0;
  uint32_t sum = 0;
  uint64_t offset = 0;
  bool hasPendingByte = false;
  uint8_t pendingByte = 0;
  std::vector<uint8_t> header;

  void reset();
  void add(const uint8_t* bytes, size_t count);
};

// Plain image: false when the file cannot be opened or a read fails before
// its end (facts of part of a file would read as the file's own).
bool scanRomFile(const std::filesystem::path& path, LibraryRomLocalInfo& info);
bool scanRomStream(std::istream& in, LibraryRomLocalInfo& info);
// SMD image: false also without a whole 16 KiB block or with a partial one.
bool scanSmdRomFile(const std::filesystem::path& path, LibraryRomLocalInfo& info);
void fillRomScanInfo(LibraryRomLocalInfo& info, RomScanAccumulator& acc, const char* note);
// "Japan / USA / Europe (JUE)"; "Unknown" below 499 header bytes.
std::string describeRomRegion(const std::vector<uint8_t>& header);

// Rebuilds the detail pane's record for a file: reset, the key (path, size,
// time, language), then the facts by extension (".gz"/".zip" preview,
// ".smd" scan, else the plain scan) or the unreadable texts.
void rebuildLibraryRomInfo(LibraryRomLocalInfo& info, const std::filesystem::path& path, uint64_t size,
                           std::filesystem::file_time_type modified, bool isDisc);
// The pane's per-frame texts: "%.1f Mbit" below 10 megabits, "%.0f Mbit"
// from 10, "Unknown" for 0; the last extension as written, or "Unknown".
std::string libraryCapacityText(uint64_t bytes);
// The same for a file: "Unknown" for an archive (.zip, .7z, .gz), whose size
// says nothing of the cartridge inside it.
std::string libraryCapacityText(const std::filesystem::path& file, uint64_t bytes);
std::string libraryFormatText(const std::filesystem::path& path);
