/*
 * Supplies the Library list with what it needs per file: header bytes, media kind and region,
 * order, names and size texts. readHeaderBytes yields at most 512 canonical bytes whatever the
 * container, classifyMedia packs kind and region from them into one number, and sortItems orders
 * by that kind, by recent use or by name. Nothing is cached here, so each header read goes to the
 * disk again. The title rules at the end are also used by the detail pane's scan.
 */
#include "ui/library_shelf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "media/mars_boot_roms.h"
#include "media/rom_path.h"
#include "media/svp_cartridge_hardware.h"
#include "ui/library_preview.h"
#include "ui/ui_text.h"

namespace {

constexpr size_t kHeaderBytes = 512;
constexpr size_t kSmdHeader = 512;
constexpr size_t kSmdBlock = 16384;

// Changes only A to Z and no byte from 128 up, so UTF-8 names stay intact and the result does not
// depend on the locale.
uint8_t foldAscii(uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? uint8_t(c - 'A' + 'a') : c;
}

uint8_t upperAscii(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c;
}

// All or nothing: a header that ends inside the field gives an empty string, not a part of it.
std::string bytesText(std::span<const uint8_t> header, size_t offset, size_t count) {
  if (header.size() < offset + count) return {};
  return std::string(reinterpret_cast<const char*>(header.data() + offset), count);
}

}  // namespace

namespace LibraryShelf {

// Counts attempts, so a file that then fails to open is included. Paths turned away by type
// beforehand are not.
int headerOpens = 0;

// An empty result covers every failure. A short plain file gives the bytes it has, so callers must
// test the size before indexing.
std::vector<uint8_t> readHeaderBytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  const std::string extension = RomPath::lowerExtension(path);
  if (extension == ".7z") return {};
  if (extension == ".zip" || extension == ".gz") {
    ++headerOpens;
    LibraryRomPreview::Result preview;
    if (!LibraryRomPreview::readCanonicalCompressedPreview(path, preview)) return {};
    const size_t n = std::min(preview.bytes.size(), kHeaderBytes);
    return std::vector<uint8_t>(preview.bytes.begin(), preview.bytes.begin() + std::ptrdiff_t(n));
  }
  if (extension != ".smd" && RomPath::isSupportedDiscPath(path)) return {};
  ++headerOpens;
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  if (extension == ".smd") {
    // The first 512 canonical bytes lie in both halves of the block, 256 at its start and 256 from
    // byte 8192, so a whole block has to be there.
    std::vector<uint8_t> block(kSmdBlock);
    file.seekg(std::streamoff(kSmdHeader));
    file.read(reinterpret_cast<char*>(block.data()), std::streamsize(kSmdBlock));
    if (!file || size_t(file.gcount()) != kSmdBlock) return {};
    std::vector<uint8_t> header(kHeaderBytes);
    for (size_t i = 0; i < kHeaderBytes / 2; ++i) {
      header[2 * i] = block[kSmdBlock / 2 + i];
      header[2 * i + 1] = block[i];
    }
    return header;
  }
  std::vector<uint8_t> header(kHeaderBytes);
  file.read(reinterpret_cast<char*>(header.data()), std::streamsize(kHeaderBytes));
  // Cuts the buffer to what was read; otherwise its zero filling would pass for header bytes.
  header.resize(size_t(file.gcount()));
  return header;
}

// Returns bit 1 for Japan, 2 for USA and 4 for Europe. The letters come before the hex digits, so
// 'E' means Europe alone and not the digit 14, which would give 6.
uint8_t regionBits(uint8_t code) {
  const uint8_t c = upperAscii(code);
  switch (c) {
    case 'E': return 4;
    case 'J': return 1;
    case 'U': return 2;
    case 'W': return 7;
    default: break;
  }
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  if (v < 0) return 0;
  // Bit 0 of the digit is Japan, bits 2 and 3 become USA and Europe, and bit 1 is dropped: '4'
  // gives 2, '8' gives 4, 'F' gives 7 and '2' gives 0.
  return uint8_t((v & 1) | (((v >> 2) & 3) << 1));
}

// The kind is in the low byte and the region bits in the high one. Disc tests come first, then
// SVP, then the other cartridges; the first match decides.
uint16_t classifyMedia(const std::filesystem::path& path, std::span<const uint8_t> header, bool isDisc) {
  auto result = [](uint8_t kind, uint8_t region) { return uint16_t(region << 8 | kind); };
  if (isDisc) return result(Disc, 0);
  static const char kDiscMagic[] = "SEGADISCSYSTEM";
  // A raw CD sector: the sync pattern of 00, ten FF and 00, three address bytes that are not
  // checked, mode 1, then the data from byte 16. Hence 16 + 14 = 30 bytes at least.
  if (header.size() >= 30 && header[0] == 0x00 && header[11] == 0x00 && header[15] == 0x01 &&
      std::all_of(header.begin() + 1, header.begin() + 11, [](uint8_t b) { return b == 0xFF; }) &&
      std::memcmp(header.data() + 16, kDiscMagic, 14) == 0) {
    return result(Disc, 0);
  }
  // An image without sector headers has the same mark right at the start.
  if (header.size() >= 14 && std::memcmp(header.data(), kDiscMagic, 14) == 0) return result(Disc, 0);

  SvpRomMetadata metadata;
  metadata.systemType = bytesText(header, 0x100, 16);
  metadata.domesticTitle = bytesText(header, 0x120, 48);
  metadata.overseasTitle = bytesText(header, 0x150, 48);
  // Asking for the full 512 bytes also keeps the region bytes at 0x1F0 to 0x1F2 within bounds.
  const bool cartridge = header.size() >= 512 && std::memcmp(header.data() + 0x100, "SEGA", 4) == 0;
  uint8_t region = 0;
  if (cartridge) {
    region = regionBits(header[0x1F0]) | regionBits(header[0x1F1]) | regionBits(header[0x1F2]);
  }
  if (detectSvpCartridge(metadata).kind != SvpDetectionResult::NotSvp) return result(Svp, region);
  if (cartridge) {
    const std::vector<uint8_t> rom(header.begin(), header.end());
    return result(detectMarsCartridge(rom, path, {}) ? ThirtyTwoX : MegaDrive, region);
  }
  return result(Unknown, 0);
}

// Compares without case first, then puts the shorter name ahead, then compares raw bytes. Only
// identical names tie, so "ABC" comes before "abc" in any starting order.
bool nameBefore(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = foldAscii(uint8_t(a[i])), y = foldAscii(uint8_t(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return uint8_t(x) < uint8_t(y); });
}

void sortItems(std::vector<SortItem>& items, SortMode mode) {
  std::stable_sort(items.begin(), items.end(), [mode](const SortItem& a, const SortItem& b) {
    // Directories stay on top in every mode and are ordered by name alone.
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    if (!a.isDirectory) {
      if (mode == SortBySystem && a.mediaKind != b.mediaKind) return a.mediaKind < b.mediaKind;
      if (mode == SortByRecent) {
        // A negative index means not recently played. Such files follow the recent ones, by name;
        // among the recent ones the lowest index leads.
        const bool ra = a.recentIndex >= 0, rb = b.recentIndex >= 0;
        if (ra != rb) return ra;
        if (ra && a.recentIndex != b.recentIndex) return a.recentIndex < b.recentIndex;
      }
    }
    return nameBefore(a.name, b.name);
  });
}

}  // namespace LibraryShelf

bool textContainsInsensitive(const std::string& text, const char* needle) {
  // A null or empty search text matches everything, so an empty filter hides nothing.
  if (!needle || !needle[0]) return true;
  const std::string_view n(needle);
  auto it = std::search(text.begin(), text.end(), n.begin(), n.end(),
                        [](char x, char y) { return foldAscii(uint8_t(x)) == foldAscii(uint8_t(y)); });
  return it != text.end();
}

std::string romDisplayName(const std::filesystem::path& path) {
  std::filesystem::path stem = path.filename().stem();
  // A gzip file usually carries the inner extension as well, so two are removed: "Game.bin.gz"
  // becomes "Game".
  if (RomPath::lowerExtension(path) == ".gz" && stem.has_extension()) stem = stem.stem();
  const std::string name = stem.string();
  return name.empty() ? path.filename().string() : name;
}

std::vector<std::string> distinctDisplayNames(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const std::filesystem::path& f : files) names.push_back(romDisplayName(f));
  // The counting uses this untouched copy, because names changes during the loop and later
  // duplicates must still find their partners. "A.md", "A.bin" and "B.md" become "A.md", "A.bin"
  // and "B".
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < files.size(); ++i) {
    const auto range = std::equal_range(sorted.begin(), sorted.end(), names[i]);
    if (range.second - range.first > 1) names[i] = files[i].filename().string();
  }
  return names;
}

std::string formatFileSize(uint64_t bytes) {
  char buffer[32];
  if (bytes >= 1048576) {
    std::snprintf(buffer, sizeof buffer, "%.1f MB", double(bytes) / 1048576.0);
  } else if (bytes < 1024) {
    std::snprintf(buffer, sizeof buffer, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    // Whole kilobytes, rounded down: 1,536 bytes show as "1 KB" and 1,048,575 as "1023 KB".
    std::snprintf(buffer, sizeof buffer, "%llu KB", static_cast<unsigned long long>(bytes / 1024));
  }
  return buffer;
}

std::string saveSlotLabel(int slot) {
  if (slot == 0) return UI::tr(UI::Text::Auto);
  return std::string(UI::tr(UI::Text::Slot)) + std::to_string(slot);
}

namespace LockOnUiPolicy {

// Runs of spaces, zero bytes and control blanks shrink to one space, and ASCII letters become
// capitals, so padded header fields can be compared directly.
std::string normalizeHeaderTitle(std::string_view title) {
  std::string out;
  bool pending = false;
  for (const char ch : title) {
    const auto c = uint8_t(ch);
    if (c == 0 || c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      // A space is only noted here and written before the next visible character. Leading blanks
      // are dropped because out is still empty, trailing ones because no character follows.
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    out.push_back(char(upperAscii(c)));
    pending = false;
  }
  return out;
}

// One matching title is enough, but it has to match in full: a longer title that merely contains
// the name does not count.
bool isSonicAndKnuckles(std::string_view domesticTitle, std::string_view overseasTitle) {
  static constexpr std::string_view kMatch = "SONIC & KNUCKLES";
  return normalizeHeaderTitle(domesticTitle) == kMatch || normalizeHeaderTitle(overseasTitle) == kMatch;
}

}  // namespace LockOnUiPolicy
