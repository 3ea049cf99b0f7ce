/*
 * Holds a cartridge's ROM image and save memory, and answers reads that fall back from ROM to
 * SRAM. Loading reports its failures through printLoadError, which prints the text and also keeps
 * it per thread, so that load() can hand it to the caller afterwards.
 */
#include "media/cartridge.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "config/user_file.h"
#include "media/soft_patch.h"

Cartridge::Cartridge() = default;
Cartridge::Cartridge(const Cartridge& other) = default;
Cartridge& Cartridge::operator=(const Cartridge& other) = default;
Cartridge::~Cartridge() {
  unload();
}

// The serial bus idles with SDA released and no transfer in progress.
void Cartridge::resetEepromTransfer() {
  eepromTransfer = {};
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

// Maps a bus address to a position in `sram`, or -1 where nothing answers; sramEnd is inclusive.
// Lanes 24 answers at odd addresses only, 16 at even ones. The mirror mask applies before the
// halving, so it counts bus addresses, not stored bytes. With sramStart 0x200001, lanes 24 and no
// mask, 0x200003 gives offset 2 and index 1.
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
  // The size test comes first because size - 1 would wrap around for an empty image.
  if (size >= 2 && address < size - 1) return uint16_t((romImage[address] << 8) | romImage[address + 1]);
  const uint8_t high = address < size ? romImage[address] : sramByte(address);
  // Here address + 1 is already past the ROM, so a ROM of odd size pairs its last byte with SRAM,
  // or with 0xFF.
  const uint8_t low = sramByte(address + 1);
  return uint16_t((high << 8) | low);
}

namespace {

std::string& lastLoadError() {
  thread_local std::string text;
  return text;
}

}  // namespace

void printLoadError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up `args`, so the second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? size_t(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  const bool newline = !text.empty() && text.back() == '\n';
  // Taken off before the text is made printable and put back on output only. The stored error has
  // neither newline nor prefix: "Error: Could not read entire file\n" is kept as "Could not read
  // entire file".
  if (newline) text.pop_back();
  text = UserFile::printable(text);
  std::fputs(text.c_str(), stdout);
  if (newline) std::fputc('\n', stdout);
  constexpr std::string_view kPrefix = "Error: ";
  lastLoadError() = text.compare(0, kPrefix.size(), kPrefix) == 0 ? text.substr(kPrefix.size()) : text;
}

bool Cartridge::load(const char* path, const std::filesystem::path& patchDirectory, std::string* error) {
  // Cleared first, so a failure that prints nothing can't return the message of an earlier load.
  lastLoadError().clear();
  if (loadFile(path, patchDirectory)) {
    // No writer of user files may replace the running game or a patch it
    // would pick up at its next load.
    std::vector<std::filesystem::path> media{path};
    for (const SoftPatchSidecarCandidate& candidate : softPatchSidecarPaths(path, patchDirectory))
      media.push_back(candidate.path);
    UserFile::protectFiles(media);
    return true;
  }
  if (error != nullptr) *error = lastLoadError();
  return false;
}

bool readWholeFile(const char* path, std::vector<uint8_t>& bytes, uint64_t maxBytes) {
  switch (UserFile::readRegularFile(path, maxBytes, bytes)) {
    case UserFile::ReadStatus::Ok: return true;
    case UserFile::ReadStatus::NotOpened: printLoadError("Error: Could not open file: %s\n", path); break;
    case UserFile::ReadStatus::TooLarge:
      printLoadError("Error: File too large to be a valid ROM: %s\n", path);
      break;
    case UserFile::ReadStatus::NotRead: printLoadError("Error: Could not read entire file\n"); break;
  }
  return false;
}
