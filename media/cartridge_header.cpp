// ROM header fields, display names, region and the checksum test.
#include <cstdio>
#include <cstring>

#include "media/cartridge.h"

namespace {

// Decodes the fixed header area of a ROM image and answers questions from it: names, regions,
// video standard and checksum. parseHeader has to fill the header field first, because the name
// and region getters work on it, while hasConsoleHeader and calculateChecksum read romImage
// directly. Region codes are letters or hexadecimal digits; they are reduced to a bit mask so that
// a requested console region can be matched or replaced.
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

char asciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Value of an old-style hexadecimal region digit, or -1.
int hexRegionValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum RegionMask : uint8_t { kJapanMask = 1, kAmericasMask = 2, kEuropeMask = 4 };

uint8_t regionCharToMask(char raw) {
  const char c = asciiUpper(raw);
  switch (c) {
    case 'J': return kJapanMask;
    case 'U': return kAmericasMask;
    case 'E': return kEuropeMask;
    case 'W': return kJapanMask | kAmericasMask | kEuropeMask;
    default: break;
  }
  // 'E' never gets here: as a digit it is 14, which has the Americas bit set. 'A' does, and its
  // value 10 gives Europe alone; '5' gives Japan and the Americas.
  const int v = hexRegionValue(c);
  if (v < 0) return 0;
  uint8_t mask = 0;
  if (v & 1) mask |= kJapanMask;
  if (v & 4) mask |= kAmericasMask;
  if (v & 8) mask |= kEuropeMask;
  return mask;
}

uint8_t maskOf(Cartridge::ConsoleRegion region) {
  switch (region) {
    case Cartridge::Japan: return kJapanMask;
    case Cartridge::Americas: return kAmericasMask;
    case Cartridge::Europe: return kEuropeMask;
  }
  return 0;
}

// Walks a preference order that depends on the request. A game for Japan and the Americas asked to
// run as Europe gets the Americas; a Europe-only game asked to run as Japan gets Europe.
Cartridge::ConsoleRegion fallbackRegionForPreferred(uint8_t mask, Cartridge::ConsoleRegion requested) {
  using R = Cartridge::ConsoleRegion;
  static const R kJapanOrder[] = {R::Japan, R::Americas, R::Europe};
  static const R kAmericasOrder[] = {R::Americas, R::Japan, R::Europe};
  static const R kEuropeOrder[] = {R::Europe, R::Americas, R::Japan};
  const R* order = nullptr;
  switch (requested) {
    case R::Japan: order = kJapanOrder; break;
    case R::Americas: order = kAmericasOrder; break;
    case R::Europe: order = kEuropeOrder; break;
    default: return R::Americas;
  }
  for (int i = 0; i < 3; ++i) {
    if (mask & maskOf(order[i])) return order[i];
  }
  return requested;
}

}  // namespace

ROMHeader readRomHeader(const std::vector<uint8_t>& image) {
  ROMHeader h;
  std::memset(&h, 0, sizeof(h));
  // The header ends at 0x200, so a shorter image yields the all-zero header rather than a read
  // past its end.
  if (image.size() < 512) return h;
  const uint8_t* a = image.data() + 0x100;
  std::memcpy(h.systemType, a + 0x00, 16);
  std::memcpy(h.copyright, a + 0x10, 16);
  std::memcpy(h.domesticTitle, a + 0x20, 48);
  std::memcpy(h.overseasTitle, a + 0x50, 48);
  std::memcpy(h.serial, a + 0x80, 14);
  h.checksum = uint16_t((a[0x8E] << 8) | a[0x8F]);
  std::memcpy(h.ioSupport, a + 0x90, 16);
  h.romStart = be32(a + 0xA0);
  h.romEnd = be32(a + 0xA4);
  h.ramStart = be32(a + 0xA8);
  h.ramEnd = be32(a + 0xAC);
  std::memcpy(h.extraMemory, a + 0xB0, 8);
  std::memcpy(h.extraMemoryEnd, a + 0xB8, 4);
  std::memcpy(h.regionCodes, a + 0xF0, 3);
  return h;
}

std::string displaySafeHeaderField(const char* field, size_t length) {
  size_t begin = 0;
  size_t end = length;
  while (begin < end && (field[begin] == 0x00 || field[begin] == 0x20)) ++begin;
  while (end > begin && (field[end - 1] == 0x00 || field[end - 1] == 0x20)) --end;
  std::string text;
  // An inner zero ends the text, and blanks before it are trimmed below: "AB  ", a zero and "CD"
  // give "AB". One unprintable byte empties the whole result.
  for (size_t i = begin; i < end && field[i] != 0x00; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c < 0x20 || c > 0x7E) return {};
    text.push_back(char(c));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// sourceSha1 is the hash from before soft patching. A short image leaves header unchanged and no
// save device is looked for.
void Cartridge::parseHeader(const std::string& sourceSha1) {
  if (romImage.size() < 512) return;
  header = readRomHeader(romImage);
  detectSaveDevice(sourceSha1);
}

// A title with a byte outside printable ASCII comes back empty, so the next field is tried.
std::string Cartridge::getGameName() const {
  std::string name = displaySafeHeaderField(header.overseasTitle, sizeof(header.overseasTitle));
  if (name.empty()) name = displaySafeHeaderField(header.domesticTitle, sizeof(header.domesticTitle));
  if (name.empty()) name = displaySafeHeaderField(header.serial, sizeof(header.serial));
  if (name.empty()) name = "Unknown Game";
  return name;
}

std::string Cartridge::getRegion() const {
  std::string text;
  for (char c : header.regionCodes) {
    if (c == '4' || c == 'U')
      text += "USA ";
    else if (c == 'J')
      text += "Japan ";
    else if (c == 'A' || c == 'E')
      text += "Europe ";
  }
  return text.empty() ? "Unknown" : text;
}

VideoStandard Cartridge::preferredVideoStandard() const {
  bool europe = false;
  bool ntsc = false;
  for (char raw : header.regionCodes) {
    if (raw == 0x00 || raw == 0x20) continue;
    const char c = asciiUpper(raw);
    // Letters are tested before digits: 'E' as the digit 14 would also match the NTSC bits and
    // lose PAL. 'F' sets both flags and gives NTSC, since PAL needs Europe alone.
    if (c == 'A' || c == 'E') {
      europe = true;
    } else if (c == 'J' || c == 'U') {
      ntsc = true;
    } else if (const int v = hexRegionValue(c); v >= 0) {
      if (v & 8) europe = true;
      if (v & 5) ntsc = true;
    }
  }
  return (europe && !ntsc) ? VideoStandard::PAL : VideoStandard::NTSC;
}

Cartridge::ConsoleRegion Cartridge::resolveConsoleRegion(ConsoleRegion requested) const {
  uint8_t mask = 0;
  for (char c : header.regionCodes) mask |= regionCharToMask(c);
  if (mask == 0) return requested;
  if (mask & maskOf(requested)) return requested;
  return fallbackRegionForPreferred(mask, requested);
}

uint16_t Cartridge::calculateChecksum() const {
  uint32_t sum = 0;
  const size_t size = romImage.size();
  size_t i = 512;
  for (; i + 1 < size; i += 2) sum += uint32_t((romImage[i] << 8) | romImage[i + 1]);
  // An odd last byte counts as the high half of a word, so 0x12 adds 0x1200. The return keeps the
  // low 16 bits: 0xFFFF plus 0x0002 gives 0x0001.
  if (i < size) sum += uint32_t(romImage[i]) << 8;
  return uint16_t(sum);
}

// A mismatch only prints a warning; loadFile ignores the result, so such a ROM still loads.
bool Cartridge::verifyChecksum() const {
  const uint16_t calculated = calculateChecksum();
  if (calculated == header.checksum) return true;
  std::printf("Warning: Checksum mismatch (header: %04X, calculated: %04X)\n", header.checksum, calculated);
  return false;
}

bool Cartridge::hasConsoleHeader() const {
  if (romImage.size() < 0x200) return false;
  size_t i = 0x100;
  while (i < 0x110 && romImage[i] == ' ') ++i;
  static constexpr char kSega[] = "SEGA";
  // All four letters must fit in the 16-byte field: after 13 blanks only three bytes remain and
  // the test fails.
  for (size_t k = 0; k < 4; ++k)
    if (i + k >= 0x110 || asciiUpper(char(romImage[i + k])) != kSega[k]) return false;
  return true;
}

void Cartridge::printInfo() const {
  if (!hasConsoleHeader()) {
    std::printf("\nNo console header at $100: running the file as a headerless image (%zu bytes)\n\n",
                romImage.size());
    return;
  }
  std::printf("\n=== ROM Information ===\n");
  // The precisions here and below are needed because the fields have no terminator; without them
  // printf would run on into the next field.
  std::printf("System: %.16s\n", header.systemType);
  std::printf("Copyright: %.16s\n", header.copyright);
  std::printf("Game (JP): %.48s\n", header.domesticTitle);
  std::printf("Game (US): %.48s\n", header.overseasTitle);
  std::printf("Serial: %.14s\n", header.serial);
  std::printf("Checksum: %04X\n", header.checksum);
  // romEnd is the last byte, not one past it, so 0 to 0x7FFFF counts as 512 KB.
  std::printf("ROM: %08X - %08X (%u KB)\n", header.romStart, header.romEnd,
              uint32_t(header.romEnd - header.romStart + 1) >> 10);
  std::printf("Region: %s\n", getRegion().c_str());
  std::printf("=======================\n\n");
}
