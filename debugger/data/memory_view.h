#pragma once
// The debugger's memory data: hex-view captures of one region, the
// code/data log over the 68000's address space, typed reads for RAM
// watches, the memory panel's own RAM search over one capture, and the hex
// text of copy, paste and byte edits. Values and pure functions; the
// console's memory arrives through MemoryDebugView::Sources.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "video/vdp_debug.h"

struct MemoryDebugRow {
  uint32_t address = 0;  // the row's first byte, reduced into the region
  std::string label;
  std::vector<uint8_t> bytes;
  std::string ascii;  // one character per byte, "." outside $20-$7E
  std::vector<uint8_t> cdlFlags;
};

struct MemoryDebugSnapshot {
  MemoryDebugRegion region = MemoryDebugRegion::M68KBus;
  uint32_t startAddress = 0;
  int32_t bytesPerRow = 1;
  std::vector<MemoryDebugRow> rows;
};

namespace MemoryDebugView {

// Where a capture reads from; any member may be absent (its bytes read $FF,
// its flags 0, its labels empty).
struct Sources {
  std::function<uint8_t(uint32_t address)> read68k;  // 24-bit address, no side effects
  const uint8_t* mainRam = nullptr;                  // 65,536 bytes
  const uint8_t* z80Ram = nullptr;                   // 8,192 bytes
  const uint8_t* vram = nullptr;                     // 65,536 bytes
  const uint16_t* cram = nullptr;                    // 64 words
  const uint16_t* vsram = nullptr;                   // 40 words
  std::function<uint8_t(MemoryDebugRegion, uint32_t address)> cdlFlags;
  std::function<std::string(MemoryDebugRegion, uint32_t address)> symbolLabel;
};

// `rows` rows of `bytesPerRow` bytes (at least 1) from `address`, wrapping
// at the region's end inside a row and from row to row.
MemoryDebugSnapshot capture(const Sources& sources, MemoryDebugRegion region, uint32_t address, int rows,
                            int bytesPerRow);

}  // namespace MemoryDebugView

// Code/data log over the 68000's 24-bit space, in 4 KiB pages allocated on
// first use.
enum MemoryCDLFlag : uint8_t {
  CdlCode = 1,       // both bytes of every prefetched instruction word
  CdlDmaSource = 4,  // every byte a VDP DMA reads from the 68000 bus
};

struct MemoryCDLMap {
  static constexpr uint32_t kPageCount = 4096;
  static constexpr uint32_t kPageSize = 4096;
  using Page = std::array<uint8_t, kPageSize>;

  std::array<std::unique_ptr<Page>, kPageCount> pages;

  // The address is not masked first: a run past $FFFFFF continues at page 0.
  void addFlags(uint32_t address, uint32_t byteCount, uint8_t flag) {
    for (uint32_t i = 0; i < byteCount; ++i) {
      const uint32_t a = address + i;
      std::unique_ptr<Page>& page = pages[(a >> 12) & 0xFFF];
      if (!page) page = std::make_unique<Page>();  // value-initialised: zero
      (*page)[a & 0xFFF] |= flag;
    }
  }
  uint8_t flagsAt(uint32_t address) const {
    const std::unique_ptr<Page>& page = pages[(address >> 12) & 0xFFF];
    return page ? (*page)[address & 0xFFF] : 0;
  }
  void clear() {
    for (std::unique_ptr<Page>& page : pages) page.reset();
  }
};

struct MemorySnapshotTypedValue {
  uint32_t notCaptured = 0;  // 1 when some byte was not in the snapshot
  uint32_t value = 0;        // big-endian, zero-extended
};

enum class DebuggerRamWatchType : uint32_t { U8 = 0, S8 = 1, U16 = 2, S16 = 3, U32 = 4, S32 = 5 };

// "u8" .. "s32"; nullptr above 5.
const char* debuggerRamWatchTypeName(DebuggerRamWatchType type);
// 1, 2 or 4 bytes; 1 for an unknown type.
uint32_t debuggerRamWatchTypeWidth(DebuggerRamWatchType type);

struct DebuggerRamWatchEntry {
  MemoryDebugRegion region = MemoryDebugRegion::M68KRam;
  uint32_t address = 0;
  DebuggerRamWatchType type = DebuggerRamWatchType::U8;
  bool enabled = true;
  std::string name;  // UTF-8, as the session file holds it
  bool operator==(const DebuggerRamWatchEntry&) const = default;
};

// The most RAM watches a debugger session holds. Watches are added one at
// a time by hand, so a few hundred is already far more than anyone keeps;
// yet every watch costs each frame of the Memory tab its row and its
// capture (about 2.6 us each: 150,000 of them took 390 ms a frame and
// seconds to open the ROM). At this cap a full list costs the tab about
// 1.3 ms. Adding past it is refused; a session file over it does not load.
constexpr size_t kMaxDebuggerRamWatches = 512;

// `text` with each ill-formed UTF-8 sequence (its longest start that could
// still have become a character) replaced by U+FFFD: what a watch name is
// made before it is stored, so that the session file can always hold it.
std::string validUtf8(std::string_view text);
// The length of the longest start of `text` of at most `maxBytes` bytes
// that does not split a character (an ill-formed byte counts as one).
size_t utf8FitLength(std::string_view text, size_t maxBytes);

struct DebuggerRamSearchCandidate {
  uint32_t address = 0;
  uint32_t previous = 0;  // the first pass's value; refinements keep it
  uint32_t current = 0;
  bool operator==(const DebuggerRamSearchCandidate&) const = default;
};

enum class DebuggerRamSearchCompare : uint32_t {
  Changed = 0,
  Unchanged = 1,
  Increased = 2,
  Decreased = 3,
  Equal = 4,
  NotEqual = 5,
};

struct MemoryEditHexParse {
  std::vector<uint8_t> bytes;
  std::string error;  // empty on success
};

MemorySnapshotTypedValue readTypedValueFromSnapshot(const MemoryDebugSnapshot& snapshot,
                                                    MemoryDebugRegion region, uint32_t address,
                                                    DebuggerRamWatchType type);
// "<region name> $<address>", six digits for the 68K bus and four otherwise.
std::string defaultDebuggerRamWatchName(MemoryDebugRegion region, uint32_t address);
std::string formatDebuggerRamWatchValue(const MemorySnapshotTypedValue& value,
                                        const DebuggerRamWatchEntry& entry);
std::vector<DebuggerRamSearchCandidate> collectSnapshotSearchValues(const MemoryDebugSnapshot& snapshot,
                                                                    DebuggerRamWatchType type);
// Compares with each candidate's `previous` (or with `value`), unsigned.
std::vector<DebuggerRamSearchCandidate> refineRamSearchCandidates(
    const std::vector<DebuggerRamSearchCandidate>& candidates, const MemoryDebugSnapshot& snapshot,
    DebuggerRamWatchType type, DebuggerRamSearchCompare compare, uint32_t value);

// Hex digit pairs, white space anywhere; 1 to 4,096 bytes.
MemoryEditHexParse parseMemoryEditHex(std::string_view text);
// "00 1F A0".
std::string formatMemoryEditHex(std::span<const uint8_t> bytes);
