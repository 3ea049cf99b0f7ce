/*
 * Captures stretches of the console's memories into rows of bytes, and answers watches, searches
 * and hex edits from data already copied. Capture reads the live sources; typed reads and the
 * search functions look only at a snapshot, so they agree with each other however far the machine
 * has run since. A search begins by collecting a candidate for each value in the snapshot and is
 * then narrowed against later snapshots. Addresses wrap at the region's size throughout, which
 * lets a capture run past the end of a memory and continue at its start.
 */
#include "debugger/data/memory_view.h"

#include <algorithm>
#include <cstdio>

#include "config/utf8.h"

namespace {

// Takes an address not yet reduced and wraps it to the region here. A source that is not set reads
// as 0xFF.
uint8_t readByte(const MemoryDebugView::Sources& sources, MemoryDebugRegion region, uint64_t address) {
  switch (region) {
    case MemoryDebugRegion::M68KBus:
      return sources.read68k ? sources.read68k(uint32_t(address & 0xFFFFFF)) : 0xFF;
    case MemoryDebugRegion::M68KRam: return sources.mainRam ? sources.mainRam[address & 0xFFFF] : 0xFF;
    case MemoryDebugRegion::Z80Ram: return sources.z80Ram ? sources.z80Ram[address & 0x1FFF] : 0xFF;
    case MemoryDebugRegion::VRAM: return sources.vram ? sources.vram[address & 0xFFFF] : 0xFF;
    case MemoryDebugRegion::CRAM: {
      if (!sources.cram) return 0xFF;
      // The words are listed high byte first: address 3 selects word 1 and, being odd, its low
      // byte.
      const uint16_t word = sources.cram[(address >> 1) & 0x3F];
      return (address & 1) ? uint8_t(word) : uint8_t(word >> 8);
    }
    case MemoryDebugRegion::VSRAM: {
      if (!sources.vsram) return 0xFF;
      // 80 is no power of two, so this needs a remainder where the other regions use a mask.
      const uint64_t offset = address % 80;
      const uint16_t word = sources.vsram[offset / 2];
      return (offset & 1) ? uint8_t(word) : uint8_t(word >> 8);
    }
  }
  return 0xFF;
}

// The byte at `address` (already reduced) of a snapshot that may wrap: the
// first row whose distance from its own address covers it.
bool findSnapshotByte(const MemoryDebugSnapshot& snapshot, uint32_t size, uint32_t address, uint8_t& out) {
  for (const MemoryDebugRow& row : snapshot.rows) {
    // The second form handles a row that crosses the end. In a region of 0x10000 bytes, address 4
    // against a 16-byte row at 0xFFF8 gives 4 + 0x10000 - 0xFFF8 = 12, the row's byte 12.
    const uint32_t distance = address >= row.address ? address - row.address : address + size - row.address;
    if (distance < row.bytes.size()) {
      out = row.bytes[distance];
      return true;
    }
  }
  return false;
}

// Builds a big-endian value, looking up each byte separately because a value may span two rows or
// wrap to address 0. If a byte is missing it returns false, and `value` then holds only a part.
bool readSnapshotValue(const MemoryDebugSnapshot& snapshot, uint32_t size, uint32_t address, uint32_t width,
                       uint32_t& value) {
  value = 0;
  uint32_t a = address % size;
  for (uint32_t i = 0; i < width; ++i) {
    uint8_t byte = 0;
    if (!findSnapshotByte(snapshot, size, a, byte)) return false;
    value = (value << 8) | byte;
    a = a + 1 == size ? 0 : a + 1;
  }
  return true;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace MemoryDebugView {

// A row count below 1 gives a snapshot without rows but with its region, start and width set; a
// width below 1 becomes 1.
MemoryDebugSnapshot capture(const Sources& sources, MemoryDebugRegion region, uint32_t address, int rows,
                            int bytesPerRow) {
  const uint32_t size = regionByteSize(region);
  MemoryDebugSnapshot snapshot;
  snapshot.region = region;
  snapshot.startAddress = address % size;
  snapshot.bytesPerRow = bytesPerRow < 1 ? 1 : bytesPerRow;
  if (rows < 1) return snapshot;
  const uint32_t width = uint32_t(snapshot.bytesPerRow);
  snapshot.rows.resize(size_t(rows));
  for (int k = 0; k < rows; ++k) {
    // Unreduced in 64 bits, so that VSRAM's 80 bytes wrap right however far
    // the capture reaches.
    const uint64_t rowStart = uint64_t(snapshot.startAddress) + uint64_t(k) * width;
    MemoryDebugRow& row = snapshot.rows[size_t(k)];
    row.address = uint32_t(rowStart % size);
    if (sources.symbolLabel) row.label = sources.symbolLabel(region, row.address);
    row.bytes.resize(width);
    row.ascii.resize(width);
    row.cdlFlags.resize(width);
    for (uint32_t i = 0; i < width; ++i) {
      const uint64_t g = rowStart + i;
      // Bytes are read by the unreduced address, while labels and flags get the reduced one, so
      // callbacks never see an address beyond the region.
      const uint8_t byte = readByte(sources, region, g);
      row.bytes[i] = byte;
      row.ascii[i] = byte >= 0x20 && byte <= 0x7E ? char(byte) : '.';
      row.cdlFlags[i] = sources.cdlFlags ? sources.cdlFlags(region, uint32_t(g % size)) : 0;
    }
  }
  return snapshot;
}

}  // namespace MemoryDebugView

const char* debuggerRamWatchTypeName(DebuggerRamWatchType type) {
  switch (type) {
    case DebuggerRamWatchType::U8: return "u8";
    case DebuggerRamWatchType::S8: return "s8";
    case DebuggerRamWatchType::U16: return "u16";
    case DebuggerRamWatchType::S16: return "s16";
    case DebuggerRamWatchType::U32: return "u32";
    case DebuggerRamWatchType::S32: return "s32";
  }
  return nullptr;
}

uint32_t debuggerRamWatchTypeWidth(DebuggerRamWatchType type) {
  switch (type) {
    case DebuggerRamWatchType::U16:
    case DebuggerRamWatchType::S16: return 2;
    case DebuggerRamWatchType::U32:
    case DebuggerRamWatchType::S32: return 4;
    default: return 1;
  }
}

// Returns raw bits, zero-extended even for signed types; the sign is applied only on formatting.
// The first member is 1 when the snapshot is of another region or lacks a byte of the value.
MemorySnapshotTypedValue readTypedValueFromSnapshot(const MemoryDebugSnapshot& snapshot,
                                                    MemoryDebugRegion region, uint32_t address,
                                                    DebuggerRamWatchType type) {
  if (region != snapshot.region || snapshot.rows.empty()) return {1, 0};
  uint32_t value = 0;
  if (!readSnapshotValue(snapshot, MemoryDebugView::regionByteSize(region), address,
                         debuggerRamWatchTypeWidth(type), value)) {
    return {1, 0};
  }
  return {0, value};
}

std::string defaultDebuggerRamWatchName(MemoryDebugRegion region, uint32_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "%s $%0*X", MemoryDebugView::regionName(region),
                MemoryDebugView::addressDigits(region),
                unsigned(address % MemoryDebugView::regionByteSize(region)));
  return text;
}

// Replaces each ill-formed stretch with U+FFFD and copies the well-formed text between them in
// whole runs. A length of 0 from readChar marks such a stretch, and the loop advances only by the
// count it reports.
std::string validUtf8(std::string_view text) {
  std::string out;
  bool repaired = false;
  size_t copied = 0;  // text[copied, at) is well formed and not yet in `out`
  for (size_t at = 0; at < text.size();) {
    uint32_t codePoint = 0;
    size_t illFormed = 0;
    const size_t length = utf8::readChar(text, at, codePoint, illFormed);
    if (length != 0) {
      at += length;
      continue;
    }
    out.append(text.substr(copied, at - copied));
    out += "\xEF\xBF\xBD";
    at += illFormed;
    copied = at;
    repaired = true;
  }
  if (!repaired) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Finds the longest prefix within maxBytes that splits no character: with a limit of 2, "a"
// followed by a two-byte character gives 1. An ill-formed byte counts as one, so the loop always
// advances.
size_t utf8FitLength(std::string_view text, size_t maxBytes) {
  size_t at = 0;
  while (at < text.size()) {
    uint32_t codePoint = 0;
    size_t illFormed = 0;
    const size_t length = std::max<size_t>(utf8::readChar(text, at, codePoint, illFormed), 1);
    // `at` never exceeds maxBytes, so the subtraction cannot wrap.
    if (length > maxBytes - at) break;
    at += length;
  }
  return at;
}

std::string formatDebuggerRamWatchValue(const MemorySnapshotTypedValue& value,
                                        const DebuggerRamWatchEntry& entry) {
  if (!entry.enabled) return "(disabled)";
  if (value.notCaptured != 0) return "not captured";
  char text[16];
  switch (entry.type) {
    // Narrowing before widening restores the sign: 0xFF as S8 prints -1.
    case DebuggerRamWatchType::S8: std::snprintf(text, sizeof text, "%d", int(int8_t(value.value))); break;
    case DebuggerRamWatchType::S16: std::snprintf(text, sizeof text, "%d", int(int16_t(value.value))); break;
    case DebuggerRamWatchType::S32: std::snprintf(text, sizeof text, "%d", int(int32_t(value.value))); break;
    default: std::snprintf(text, sizeof text, "%u", unsigned(value.value)); break;
  }
  return text;
}

// Values start at multiples of the width counted from each row's own start, so 16-byte rows yield
// four 32-bit values each. Both value fields get the same number, which gives the first refinement
// its baseline.
std::vector<DebuggerRamSearchCandidate> collectSnapshotSearchValues(const MemoryDebugSnapshot& snapshot,
                                                                    DebuggerRamWatchType type) {
  const uint32_t width = debuggerRamWatchTypeWidth(type);
  const uint32_t size = MemoryDebugView::regionByteSize(snapshot.region);
  std::vector<DebuggerRamSearchCandidate> out;
  for (const MemoryDebugRow& row : snapshot.rows) {
    for (size_t offset = 0; offset + width <= row.bytes.size(); offset += width) {
      const uint32_t address = uint32_t((uint64_t(row.address) + offset) % size);
      uint32_t value = 0;
      if (!readSnapshotValue(snapshot, size, address, width, value)) continue;
      out.push_back({address, value, value});
    }
  }
  return out;
}

// Compares raw zero-extended bits, so `value` must come in that form: -1 as S8 is 0xFF. It is used
// only by Equal and NotEqual.
std::vector<DebuggerRamSearchCandidate> refineRamSearchCandidates(
    const std::vector<DebuggerRamSearchCandidate>& candidates, const MemoryDebugSnapshot& snapshot,
    DebuggerRamWatchType type, DebuggerRamSearchCompare compare, uint32_t value) {
  const uint32_t width = debuggerRamWatchTypeWidth(type);
  const uint32_t size = MemoryDebugView::regionByteSize(snapshot.region);
  std::vector<DebuggerRamSearchCandidate> out;
  out.reserve(candidates.size());
  for (const DebuggerRamSearchCandidate& candidate : candidates) {
    uint32_t now = 0;
    // A candidate the snapshot does not cover is dropped for good.
    if (!readSnapshotValue(snapshot, size, candidate.address, width, now)) continue;
    bool keep = false;
    switch (compare) {
      case DebuggerRamSearchCompare::Changed: keep = now != candidate.previous; break;
      case DebuggerRamSearchCompare::Unchanged: keep = now == candidate.previous; break;
      case DebuggerRamSearchCompare::Increased: keep = now > candidate.previous; break;
      case DebuggerRamSearchCompare::Decreased: keep = now < candidate.previous; break;
      case DebuggerRamSearchCompare::Equal: keep = now == value; break;
      case DebuggerRamSearchCompare::NotEqual: keep = now != value; break;
    }
    // The baseline is passed on unchanged and only the newest value is replaced, so a further pass
    // over this result compares with the same baseline unless the caller moves it.
    if (keep) out.push_back({candidate.address, candidate.previous, now});
  }
  return out;
}

MemoryEditHexParse parseMemoryEditHex(std::string_view text) {
  constexpr size_t kMaxBytes = 4096;
  MemoryEditHexParse result;
  // The first digit of an unfinished byte, or -1. Whitespace does not reset it, so "1 2" is the
  // byte 0x12.
  int held = -1;
  for (const char c : text) {
    if (isSpace(c)) continue;
    const int digit = hexValue(c);
    if (digit < 0) {
      result.bytes.clear();
      result.error = "Paste contains a non-hex character";
      return result;
    }
    if (held < 0) {
      held = digit;
      continue;
    }
    // Checked when a byte is completed, so exactly 4096 bytes pass. As on every failure, the bytes
    // are emptied so that no partial paste can be applied.
    if (result.bytes.size() == kMaxBytes) {
      result.bytes.clear();
      result.error = "Paste exceeds 4096 bytes";
      return result;
    }
    result.bytes.push_back(uint8_t(held * 16 + digit));
    held = -1;
  }
  // A digit left over means an odd count, and text of whitespace alone has no bytes.
  if (held >= 0 || result.bytes.empty()) {
    result.bytes.clear();
    result.error = "Paste needs complete hex bytes";
  }
  return result;
}

std::string formatMemoryEditHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  if (bytes.empty()) return text;
  // Two digits per byte and a space between neighbours: 3 bytes take 8 characters. Empty input has
  // to return earlier, as 0 * 3 - 1 would wrap to a huge size.
  text.reserve(bytes.size() * 3 - 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text.push_back(' ');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}
