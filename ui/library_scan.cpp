/*
 * Works out the texts the detail pane shows for one file. rebuildLibraryRomInfo resets the record
 * and picks a reader by extension: plain and SMD files are read in blocks that pass through a
 * RomScanAccumulator, and fillRomScanInfo turns its totals into text. Blocks must be added in
 * image order, and fillRomScanInfo comes last because it closes an odd final byte. Archives yield
 * only what their preview holds, so they get titles and a region but no CRC or checksum. The last
 * functions format size and extension without opening the file.
 */
#include "ui/library_scan.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>

#include "media/rom_path.h"
#include "ui/library_preview.h"
#include "ui/library_shelf.h"
#include "ui/ui_text.h"

namespace {

constexpr size_t kHeaderBytes = 512;
constexpr size_t kPlainRead = 65536;
constexpr size_t kSmdBlock = 16384;

// room limits snprintf and must not exceed the 12 bytes of the buffer. Eight digits and the
// terminator need 9.
std::string hex(const char* format, unsigned value, size_t room) {
  char buffer[12];
  std::snprintf(buffer, room, format, value);
  return buffer;
}

}  // namespace

// 0 is also zlib's starting value for a CRC. Reserving the header once saves it from growing while
// the first bytes arrive.
void RomScanAccumulator::reset() {
  crc = 0;
  sum = 0;
  offset = 0;
  hasPendingByte = false;
  pendingByte = 0;
  header.clear();
  header.reserve(kHeaderBytes);
}

// Takes chunks of any length, even or odd. The CRC covers every byte, the sum only those from
// offset 512 on, and the first 512 are also kept as the header.
void RomScanAccumulator::add(const uint8_t* bytes, size_t count) {
  crc = uint32_t(crc32(crc, bytes, uInt(count)));
  if (header.size() < kHeaderBytes) {
    const size_t take = std::min(count, kHeaderBytes - header.size());
    header.insert(header.end(), bytes, bytes + take);
  }
  // Words are the big-endian pairs at canonical offsets 512, 514, ...,
  // whatever the read boundaries.
  size_t i = 0;
  // Skips the part of this chunk that still belongs to the header: at offset 500, a chunk of 20
  // bytes starts summing at its index 12.
  if (offset < kHeaderBytes) i = size_t(std::min<uint64_t>(count, kHeaderBytes - offset));
  for (; i < count; ++i) {
    if (!hasPendingByte) {
      // The high byte waits here for its partner, which may come with the next call. Bytes 0x12
      // and 0x34 add 0x1234. The sum may wrap at 32 bits, as only its low 16 are used.
      pendingByte = bytes[i];
      hasPendingByte = true;
    } else {
      sum += uint32_t(pendingByte) * 256 + bytes[i];
      hasPendingByte = false;
    }
  }
  // Moved on only now, because the header skip above needs the offset at which the chunk began.
  offset += count;
}

// info is written only after the whole stream was read. An empty stream succeeds, with a CRC of
// 00000000 and no checksum.
bool scanRomStream(std::istream& in, LibraryRomLocalInfo& info) {
  RomScanAccumulator acc;
  acc.reset();
  const auto buffer = std::make_unique<uint8_t[]>(kPlainRead);
  while (in.good()) {
    in.read(reinterpret_cast<char*>(buffer.get()), std::streamsize(kPlainRead));
    const auto got = size_t(in.gcount());
    // The last read usually comes up short and sets fail, yet its bytes count, so they are added
    // before the loop tests the stream.
    if (got) acc.add(buffer.get(), got);
  }
  // The end of the file sets eof and fail together; anything else is a read
  // error.
  if (in.bad() || !in.eof()) return false;
  fillRomScanInfo(info, acc, nullptr);
  return true;
}

bool scanRomFile(const std::filesystem::path& path, LibraryRomLocalInfo& info) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  return scanRomStream(file, info);
}

// Adds only whole de-interleaved blocks, so CRC and checksum are those of the canonical image and
// not of the file as stored.
bool scanSmdRomFile(const std::filesystem::path& path, LibraryRomLocalInfo& info) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  if (!file.seekg(512)) return false;
  RomScanAccumulator acc;
  acc.reset();
  std::vector<uint8_t> raw(kSmdBlock), canonical(kSmdBlock);
  bool any = false;
  for (;;) {
    file.read(reinterpret_cast<char*>(raw.data()), std::streamsize(kSmdBlock));
    const auto got = size_t(file.gcount());
    // Nothing more to read is the normal end after a whole block, but a failure when no block came
    // before it.
    if (got == 0) {
      if (!any || file.bad()) return false;
      break;
    }
    if (got < kSmdBlock) return false;
    for (size_t k = 0; k < kSmdBlock / 2; ++k) {
      // The second half of a block holds the even bytes and the first half the odd ones: canonical
      // byte 0 is raw byte 8192, byte 1 is raw byte 0, byte 2 is raw byte 8193.
      canonical[2 * k] = raw[kSmdBlock / 2 + k];
      canonical[2 * k + 1] = raw[k];
    }
    acc.add(canonical.data(), kSmdBlock);
    any = true;
    if (!file.good()) break;
  }
  fillRomScanInfo(info, acc, UI::Text::SMDDeinterleavedForLocalVerification);
  return true;
}

void fillRomScanInfo(LibraryRomLocalInfo& info, RomScanAccumulator& acc, const char* note) {
  // An odd last byte counts as the high byte of a word whose low byte is zero. Clearing the flag
  // keeps a second call from adding it twice.
  if (acc.hasPendingByte) {
    acc.sum += uint32_t(acc.pendingByte) * 256;
    acc.hasPendingByte = false;
  }
  const std::vector<uint8_t>& h = acc.header;
  // The overseas title ends at 0x150 + 48 = 384, so this one test covers both titles.
  if (h.size() >= 384) {
    info.domesticTitle =
        LockOnUiPolicy::normalizeHeaderTitle(std::string_view(reinterpret_cast<const char*>(&h[0x120]), 48));
    info.overseasTitle =
        LockOnUiPolicy::normalizeHeaderTitle(std::string_view(reinterpret_cast<const char*>(&h[0x150]), 48));
  }
  info.regionText = describeRomRegion(h);
  info.crc32Text = hex("%08X", acc.crc, 12);
  if (h.size() >= kHeaderBytes) {
    // The stored checksum is big-endian and is compared with the low 16 bits of the sum.
    const unsigned stored = unsigned(h[0x18E]) << 8 | h[0x18F];
    const unsigned calculated = acc.sum & 0xFFFFu;
    if (stored == calculated) {
      info.checksumText = "OK (" + hex("%04X", stored, 8) + ")";
    } else {
      info.checksumText = std::string(UI::tr(UI::Text::MismatchHeader)) + hex("%04X", stored, 8) +
                          UI::tr(UI::Text::Calculated) + hex("%04X", calculated, 8) + ")";
    }
  } else {
    info.checksumText = UI::tr(UI::Text::Unavailable);
  }
  if (note) info.infoText = UI::tr(note);
}

std::string describeRomRegion(const std::vector<uint8_t>& header) {
  // 499 is 0x1F3, the first size that includes all three region bytes.
  if (header.size() < 499) return UI::tr(UI::Text::Unknown);
  std::string raw;
  uint8_t bits = 0;
  for (size_t i = 0x1F0; i <= 0x1F2 && i < header.size(); ++i) {
    const uint8_t b = header[i];
    if (b != 0 && b != ' ') raw.push_back(char(b));
    // Codes add up, so "JUE" gives 1 | 2 | 4 and names all three regions. The raw codes are kept
    // as well, so an unknown one still shows behind "Unknown".
    bits |= LibraryShelf::regionBits(b);
  }
  std::string text;
  const char* names[3] = {UI::Text::Japan, UI::Text::USA, UI::Text::Europe};
  for (int i = 0; i < 3; ++i) {
    if (!(bits & (1 << i))) continue;
    if (!text.empty()) text += " / ";
    text += UI::tr(names[i]);
  }
  if (text.empty()) text = UI::tr(UI::Text::Unknown);
  if (!raw.empty()) text += " (" + raw + ")";
  return text;
}

namespace {

// Replaces only the texts; path, size, time and valid stay, so the record still stands for this
// file.
void unreadable(LibraryRomLocalInfo& info) {
  info.regionText = UI::tr(UI::Text::Unknown);
  info.crc32Text = UI::tr(UI::Text::Unavailable);
  info.checksumText = UI::tr(UI::Text::Unavailable);
  info.infoText = UI::tr(UI::Text::CouldNotReadROMHeader);
}

// Does not check the length: the caller must have at least offset + 48 bytes.
std::string titleAt(const std::vector<uint8_t>& bytes, size_t offset) {
  return LockOnUiPolicy::normalizeHeaderTitle(
      std::string_view(reinterpret_cast<const char*>(bytes.data() + offset), 48));
}

}  // namespace

void rebuildLibraryRomInfo(LibraryRomLocalInfo& info, const std::filesystem::path& path, uint64_t size,
                           std::filesystem::file_time_type modified, bool isDisc) {
  // Clears texts left from the previous file. path must not refer to info.path, which is emptied
  // here before it is copied.
  info = LibraryRomLocalInfo{};
  info.path = path;
  info.fileSize = size;
  info.modifiedTime = modified;
  info.valid = true;
  info.language = UI::activeLanguage();
  info.isDisc = isDisc;
  info.regionText = UI::tr(UI::Text::Unknown);
  info.crc32Text = UI::tr(UI::Text::Unavailable);
  info.checksumText = UI::tr(UI::Text::Unavailable);
  const std::string lower = RomPath::lowerExtension(path);
  if (lower == ".gz" || lower == ".zip") {
    LibraryRomPreview::Result preview;
    if (!LibraryRomPreview::readCanonicalCompressedPreview(path, preview)) {
      unreadable(info);
      return;
    }
    if (preview.bytes.size() >= 384) {
      info.domesticTitle = titleAt(preview.bytes, 0x120);
      info.overseasTitle = titleAt(preview.bytes, 0x150);
    }
    info.regionText = describeRomRegion(preview.bytes);
    info.crc32Text = UI::tr(UI::Text::NotCalculated);
    info.checksumText = UI::tr(UI::Text::PreviewOnly);
    info.infoText = UI::tr(preview.note.c_str());
  } else if (lower == ".smd") {
    if (!scanSmdRomFile(path, info)) unreadable(info);
  } else if (!scanRomFile(path, info)) {
    unreadable(info);
  }
}

std::string libraryCapacityText(uint64_t bytes) {
  if (bytes == 0) return UI::tr(UI::Text::Unknown);
  char buffer[32];
  // A megabit is 1,048,576 bits here, so 524,288 bytes show as "4.0 Mbit" and 2,097,152 as "16
  // Mbit".
  const double megabits = double(bytes) * 8.0 / 1048576.0;
  std::snprintf(buffer, sizeof buffer, megabits < 10.0 ? "%.1f Mbit" : "%.0f Mbit", megabits);
  return buffer;
}

std::string libraryCapacityText(const std::filesystem::path& file, uint64_t bytes) {
  const std::string extension = RomPath::lowerExtension(file);
  if (extension == ".zip" || extension == ".7z" || extension == ".gz") return UI::tr(UI::Text::Unknown);
  return libraryCapacityText(bytes);
}

std::string libraryFormatText(const std::filesystem::path& path) {
  // Keeps the dot and the case, unlike lowerExtension: "game.MD" gives ".MD".
  const std::string extension = path.extension().string();
  return extension.empty() ? std::string(UI::tr(UI::Text::Unknown)) : extension;
}
