// Planes A and B and the window: name-table and pattern samples taken at
// the line's plane read slots, and drawing from them (or from VRAM at
// render time where no sample exists).
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <type_traits>

#include "video/vdp.h"
#include "video/vdp_vram128k.h"

namespace {

// A name-table entry: two bytes, through the interleave in 128 KiB mode.
inline uint16_t readNameWord(const uint8_t* vram, uint32_t address, bool wide) {
  if (wide)
    return static_cast<uint16_t>(vram[vramByte128k(address & 0xFFFF) & 0xFFFF] << 8 |
                                 vram[vramByte128k((address + 1) & 0xFFFF) & 0xFFFF]);
  return static_cast<uint16_t>(vram[address & 0xFFFF] << 8 | vram[(address + 1) & 0xFFFF]);
}

// The parts of a plane or window pixel's provenance that follow from its
// name-table word once the addresses it was read from are known.
inline void finishCellProvenance(VDPDebugPixelProvenance& r, uint16_t name, bool hflip, uint32_t rowAddress,
                                 bool patternWide) {
  VDPDebugPlaneProvenance& q = r.plane;
  q.planeValid = 1;
  q.rawCell = name;
  q.nametableAddressTranslated =
      static_cast<uint16_t>(q.nametableSingleByte ? vramByte128k(q.nametableAddress) : q.nametableAddress);
  q.patternIndex = name & 0x7FF;
  notePatternRow(q, rowAddress, r.tileLocalY, patternWide);
  q.hflip = hflip;
  q.vflip = (name >> 12) & 1;
}

// Eight pixels side by side, one byte or word lane each (the upper eight
// byte lanes stay zero): a whole cell's row drawn at once.
typedef uint8_t CellBytes __attribute__((vector_size(16)));
typedef int8_t CellCodes __attribute__((vector_size(16)));
typedef uint16_t CellWords __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "the lanes follow the bytes' order in memory");

// A pattern row's four bytes as read from memory (`row`, in memory order)
// as the pixel pairs shown left to right, each pair's left pixel in the
// high nibble: a flipped row shows its bytes reversed, each pair swapped.
inline uint32_t cellRowPairs(uint32_t row, bool hflip) {
  if (!hflip) return row;
  row = __builtin_bswap32(row);
  return (row >> 4 & 0x0F0F0F0Fu) | (row & 0x0F0F0F0Fu) << 4;
}

typedef uint32_t CellLongs __attribute__((vector_size(16)));
typedef uint64_t CellQuads __attribute__((vector_size(16)));

// Each palette line's bits in all eight word lanes.
constexpr CellWords kPaletteWords[4] = {
    CellWords{0, 0, 0, 0, 0, 0, 0, 0}, CellWords{16, 16, 16, 16, 16, 16, 16, 16},
    CellWords{32, 32, 32, 32, 32, 32, 32, 32}, CellWords{48, 48, 48, 48, 48, 48, 48, 48}};

// A row's eight pixels (cellRowPairs' pairs, in memory order) drawn over a
// line's colours and layer codes: an opaque pixel wins where the layer
// below is not above its code (`codes`, in every lane), as the pixel loop
// decides one by one. `palWords` holds the palette bits in every lane. With
// `solo`, every pixel's palette and colour go there too. The vectors are
// built from scalars in their low lanes, not copied in through memory.
[[gnu::always_inline]] inline void drawCellRow(uint16_t* color, uint8_t* layer, uint8_t* solo, uint32_t pairs,
                                               CellWords palWords, CellCodes codes) {
  // The pairs' high nibbles are pixels 0, 2, 4, 6 and their low ones 1, 3, 5, 7.
  const CellLongs p = {pairs, 0, 0, 0};
  const CellBytes even = reinterpret_cast<CellBytes>(p >> 4 & 0x0F0F0F0Fu);
  const CellBytes odd = reinterpret_cast<CellBytes>(p & 0x0F0F0F0Fu);
  const CellBytes n =
      __builtin_shufflevector(even, odd, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  // Layer codes are below 8: a signed compare serves.
  uint64_t belowBits;
  std::memcpy(&belowBits, layer, 8);
  const CellCodes below = reinterpret_cast<CellCodes>(CellQuads{belowBits, 0});
  const CellCodes keep = (reinterpret_cast<CellCodes>(n) == 0) | (below > codes);
  const CellCodes layers = (below & keep) | (codes & ~keep);
  const uint64_t layerBits = reinterpret_cast<CellQuads>(layers)[0];
  std::memcpy(layer, &layerBits, 8);
  if (solo) {
    const uint64_t soloBits = reinterpret_cast<CellQuads>(n | static_cast<uint8_t>(palWords[0]))[0];
    std::memcpy(solo, &soloBits, 8);
  }
  const CellBytes none{};
  const CellWords drawn = reinterpret_cast<CellWords>(__builtin_shufflevector(
                              n, none, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)) |
                          palWords;
  const CellWords keepWords = reinterpret_cast<CellWords>(
      __builtin_shufflevector(keep, keep, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7));
  CellWords colours;
  std::memcpy(&colours, color, 16);
  colours = (colours & keepWords) | (drawn & ~keepWords);
  std::memcpy(color, &colours, 16);
}

inline int floorDiv16(int v) {
  return v >= 0 ? v / 16 : -((15 - v) / 16);
}

}  // namespace

int VDP::planeLineCoordinate(int line) const {
  const int y =
      (registers.interlaceMode == 1 || registers.interlaceMode == 3) ? line : verticalCounterForLine(line);
  return registers.interlaceMode == 3 ? 2 * y + (oddField ? 1 : 0) : y;
}

VDP::WindowSpan VDP::windowRegion(int y) const {
  const int v = registers.regs[18] & 0x1F, h = registers.regs[17] & 0x1F;
  const bool down = registers.regs[18] & 0x80, right = registers.regs[17] & 0x80;
  if ((v != 0 && (down != (y < 8 * v))) || (v == 0 && down)) return {0, registers.activeWidth};
  const int edge = std::min(registers.activeWidth, 16 * h);
  if (right) return h ? WindowSpan{edge, registers.activeWidth} : WindowSpan{0, registers.activeWidth};
  return h ? WindowSpan{0, edge} : WindowSpan{0, 0};
}

uint16_t VDP::planeHScrollForLine(int plane) {
  return plane == 0 ? lineHScrollA : lineHScrollB;
}

void VDP::samplePlaneName(ColumnTileFetch& cell, int plane, int column, int k, int x, int y, int s, int m,
                          bool inWindow, int hscroll, bool wide) {
  columnRecordsWritten = 2;
  uint32_t address;
  int row;
  if (inWindow) {
    const int w = isH40() ? 6 : 5;
    address = registers.windowBase + 2u * static_cast<uint32_t>(((y >> s) << w) + 2 * column + k);
    row = y & m;
    cell.windowCell = 1;
    cell.planeX[0] = x;
    cell.planeRow[0] = y;
    cell.cellColumn[0] = 2 * column + k;
    cell.cellRow[0] = y >> s;
  } else {
    int v;
    if (registers.vscrollColumns) {
      const int i = 2 * column + plane;
      v = i < 0 ? (isH40() ? (vsram[38] & vsram[39]) : 0)
                : (i <= 39 ? vsram[i] : (plane ? lineVScrollB : lineVScrollA));
    } else {
      v = plane ? lineVScrollB : lineVScrollA;
    }
    v &= 0x3FF;
    const int pw = registers.planeWidth, ph = registers.planeHeight;
    const int h = m + 1;
    const int planeX = (x - hscroll) & (pw * 8 - 1);
    const int planeRow = (y + v) & (ph * h - 1);
    address = (plane ? registers.planeBBase : registers.planeABase) +
              2u * static_cast<uint32_t>((planeRow >> s) * pw + (planeX >> 3));
    row = planeRow & m;
    if (plane == 0) cell.windowCell = 0;
    cell.planeX[plane] = planeX;
    cell.planeRow[plane] = planeRow;
    cell.cellColumn[plane] = planeX >> 3;
    cell.cellRow[plane] = planeRow >> s;
  }
  const uint16_t name = readNameWord(vram, address, wide);
  lastNameTableAddress = address & 0xFFFF;
  cell.nametableAddress[plane] = address & 0xFFFF;
  cell.nametableWide[plane] = wide;
  cell.nameWord[plane] = name;
  cell.rowInCell[plane] = static_cast<uint8_t>((name & 0x1000) ? m - row : row);
  cell.sampled |= plane == 0 ? 1 : 2;
}

void VDP::samplePlaneNametablePair(int plane, int column, ColumnTileFetch* fetch, unsigned short hscroll,
                                   int line) {
  if (column > 20) return;
  const bool mode3 = registers.interlaceMode == 3;
  const int rawY = (registers.interlaceMode == 1 || mode3) ? line : verticalCounterForLine(line);
  const int y = mode3 ? 2 * rawY + (oddField ? 1 : 0) : rawY;
  const int s = mode3 ? 4 : 3, h = mode3 ? 16 : 8, m = h - 1;
  const WindowSpan win = plane == 0 ? windowRegion(rawY) : WindowSpan{};
  const bool wide = registers.regs[1] & 0x80;
  const uint8_t bit = plane == 0 ? 1 : 2;
  for (int k = 0; k < 2; ++k) {
    const int x = 16 * column + 8 * k;
    if (x >= registers.activeWidth) continue;
    ColumnTileFetch& cell = fetch[k];
    if (cell.sampled & bit) continue;
    samplePlaneName(cell, plane, column, k, x, y, s, m,
                    plane == 0 && win.start < win.end && x >= win.start && x < win.end, hscroll & 0x3FF,
                    wide);
  }
}

bool VDP::readBorderNamePair(int layer, int column, VDPBorderCell (&cells)[2]) {
  const bool mode3 = registers.interlaceMode == 3;
  const int rawY = (registers.interlaceMode == 1 || mode3) ? lineNumber : verticalCounterForLine(lineNumber);
  if (layer == 0 && column >= 0) {
    // Left of the picture no window reaches; on the right one may.
    const WindowSpan win = windowRegion(rawY);
    if (win.start < win.end) return false;
  }
  const int y = mode3 ? 2 * rawY + (oddField ? 1 : 0) : rawY;
  const int s = mode3 ? 4 : 3, m = mode3 ? 15 : 7;
  int v;
  if (registers.vscrollColumns) {
    const int i = 2 * column + layer;
    v = i < 0 ? (isH40() ? (vsram[38] & vsram[39]) : 0)
              : (i <= 39 ? vsram[i] : (layer ? lineVScrollB : lineVScrollA));
  } else {
    v = layer ? lineVScrollB : lineVScrollA;
  }
  const int pw = registers.planeWidth;
  const int planeRow = (y + (v & 0x3FF)) & (registers.planeHeight * (m + 1) - 1);
  const uint32_t rowBase = (layer ? registers.planeBBase : registers.planeABase) +
                           2u * static_cast<uint32_t>((planeRow >> s) * pw);
  const int hscroll = planeHScrollForLine(layer) & 0x3F0;
  const bool wide = registers.regs[1] & 0x80;
  const uint8_t row = static_cast<uint8_t>(planeRow & m), flipped = static_cast<uint8_t>(m - (planeRow & m));
  uint32_t address = 0;
  for (int k = 0; k < 2; ++k) {
    address = rowBase + 2u * static_cast<uint32_t>(((16 * column + 8 * k - hscroll) & (pw * 8 - 1)) >> 3);
    const uint16_t name = readNameWord(vram, address, wide);
    VDPBorderCell& cell = cells[k];
    cell.name = name;
    cell.row = (name & 0x1000) ? flipped : row;
    cell.nameValid = 1;
    cell.bytesValid = 0;
  }
  lastNameTableAddress = address & 0xFFFF;
  return true;
}

namespace {

[[gnu::always_inline]] inline void readPatternRow(const uint8_t* vram, uint32_t address, bool wide,
                                                  uint8_t (&bytes)[4]) {
  if (wide) {
    // Each byte of the word shows twice: byte 1, byte 1, byte 0, byte 0.
    const uint32_t base = patternWord128k(address & 0x1FFFF) & 0xFFFF;
    bytes[0] = bytes[1] = vram[(base + 1) & 0xFFFF];
    bytes[2] = bytes[3] = vram[base & 0xFFFF];
    return;
  }
  const uint32_t a = address & 0xFFFF;
  // A row that does not run past the top of VRAM is one four-byte copy
  // rather than four masked reads.
  if (a <= 0xFFFC) {
    std::memcpy(bytes, vram + a, 4);
    return;
  }
  for (int i = 0; i < 4; ++i) bytes[i] = vram[(address + static_cast<uint32_t>(i)) & 0xFFFF];
}

}  // namespace

void VDP::writeDeferredCellRecords() {
  DeferredCellRecords& d = deferredCellRecords;
  if ((d.names[0] | d.names[1] | d.patterns[0] | d.patterns[1]) != 0) columnRecordsWritten = 2;
  for (int plane = 0; plane < 2; ++plane) {
    for (uint64_t bits = d.names[plane]; bits != 0; bits &= bits - 1) {
      const int index = std::countr_zero(bits);
      ColumnTileFetch& cell = columnFetch[index];
      const int x = index >= 40 ? 8 * (index - 40) - 16 : 8 * index;
      const int planeX = (x - d.hscroll[plane]) & d.planeXMask;
      const uint32_t address = d.rowAddress[plane] + 2u * static_cast<uint32_t>(planeX >> 3);
      cell.planeX[plane] = planeX;
      cell.planeRow[plane] = d.planeRow[plane];
      cell.cellColumn[plane] = planeX >> 3;
      cell.cellRow[plane] = d.cellRow[plane];
      cell.nametableAddress[plane] = address & 0xFFFF;
      cell.nametableWide[plane] = d.wide;
    }
    for (uint64_t bits = d.patterns[plane]; bits != 0; bits &= bits - 1) {
      ColumnTileFetch& cell = columnFetch[std::countr_zero(bits)];
      const uint32_t rowAddr =
          (d.bank[plane] |
           ((static_cast<uint32_t>(cell.nameWord[plane] & 0x7FF) << d.patternShift) & 0xFFF0)) +
          4u * cell.rowInCell[plane];
      cell.patternAddress[plane][0] = rowAddr;
      cell.patternAddress[plane][1] = rowAddr | 2;
      cell.patternWide[plane][0] = cell.patternWide[plane][1] = d.wide;
    }
    d.names[plane] = d.patterns[plane] = 0;
  }
}

// The line's plane reads in their slot order (per column: plane A's name
// pair and two pattern rows, then plane B's), all at one instant: what
// samplePlaneNametablePair and capturePlanePatternCell record, with the
// line's constants worked out once. Provenance records are not written.
void VDP::capturePlaneReadsWholeLine(int count) {
  const bool mode3 = registers.interlaceMode == 3;
  const int rawY = (registers.interlaceMode == 1 || mode3) ? lineNumber : verticalCounterForLine(lineNumber);
  const int y = mode3 ? 2 * rawY + (oddField ? 1 : 0) : rawY;
  const int s = mode3 ? 4 : 3, h = mode3 ? 16 : 8, m = h - 1;
  const WindowSpan win = windowRegion(rawY);
  const bool hasWin = win.start < win.end;
  const bool wide = registers.regs[1] & 0x80;
  const int width = registers.activeWidth;
  const uint32_t patternShift = mode3 ? 6 : 5;
  const uint32_t bank[2] = {wide && (registers.regs[14] & 1) ? 0x10000u : 0u,
                            wide && (registers.regs[14] & 0x11) == 0x11 ? 0x10000u : 0u};
  const int hscroll[2] = {planeHScrollForLine(0) & 0x3F0, planeHScrollForLine(1) & 0x3F0};
  const int lastPatternColumn = width / 16;  // pattern rows are read for columns below this
  // Rich capture takes each row's pattern identity and colour count at its
  // read, and with pattern keys its snapshot, interned in slot order (the
  // store numbers patterns as they first come).
  const bool rich = lineRichCapture != 0;
  const bool keys = capturePatternKeys();
  const int patternLength = mode3 ? 64 : 32;
  // Without per-column vertical scroll a plane's cells share their row: its
  // place in the name table is worked out once here, not per cell (the
  // cells' byte stores would otherwise make every register be read again).
  const bool columnScroll = registers.vscrollColumns;
  const int pw = registers.planeWidth;
  const int planeXMask = pw * 8 - 1;
  int planeRow[2], cellRow[2], unflippedRow[2];
  uint32_t rowAddress[2];
  for (int plane = 0; plane < 2; ++plane) {
    const int v = (plane ? lineVScrollB : lineVScrollA) & 0x3FF;
    planeRow[plane] = (y + v) & (registers.planeHeight * h - 1);
    cellRow[plane] = planeRow[plane] >> s;
    unflippedRow[plane] = planeRow[plane] & m;
    rowAddress[plane] = (plane ? registers.planeBBase : registers.planeABase) +
                        2u * static_cast<uint32_t>(cellRow[plane] * pw);
  }
  // The plain passes below write only the records' leading fields.
  columnRecordsWritten = std::max<uint8_t>(columnRecordsWritten, !columnScroll && !hasWin && !rich ? 1 : 2);
  if (!columnScroll && !hasWin) {
    // No window and one row per plane: each plane's cells in one pass, with
    // the plane's constants held in locals. The reads are all at one
    // instant, so only the last name address depends on the order: it is
    // the one the column-by-column order would read last.
    int lastKey = -1;
    uint32_t lastAddress = 0;
    bool captured = false;
    const int columns = std::min(count / 6, 22);  // names stop after column 20
    uint64_t passPatterns[2] = {};
    // A line none of whose cells has a sample yet (the usual case: every
    // read of the line due at once) needs no test per cell of what it has:
    // its cells in slot order are the partial column's 40 and 41, then 0 on
    // while their x is inside the picture, and the cells of the columns
    // before lastPatternColumn take their rows too.
    uint8_t anySampled = 0;
    for (const ColumnTileFetch& cell : columnFetch) anySampled |= cell.sampled;
    const bool fresh = anySampled == 0;
    const int nameEnd = columns > 0 ? std::min(2 * (columns - 1), (width + 7) / 8) : 0;
    const int patternEnd = std::min(nameEnd, 2 * lastPatternColumn);
    uint64_t freshNames = 0, freshPatterns = 0;
    if (columns > 0) {
      freshNames = (uint64_t{3} << 40) | ((uint64_t{1} << nameEnd) - 1);
      freshPatterns = (uint64_t{3} << 40) | ((uint64_t{1} << patternEnd) - 1);
    }
    // One plane, with the plane, the 128 KiB mode, rich capture and a fresh
    // line fixed at compile time.
    auto planePass = [&](auto planeTag, auto wideTag, auto richTag, auto freshTag) {
      constexpr int plane = decltype(planeTag)::value;
      constexpr bool wideMode = decltype(wideTag)::value;
      constexpr bool richMode = decltype(richTag)::value;
      constexpr bool freshLine = decltype(freshTag)::value;
      constexpr uint8_t nameBit = plane == 0 ? 1 : 2;
      constexpr uint8_t capBits = plane == 0 ? 0x0C : 0x30;
      const int hs = hscroll[plane], pr = planeRow[plane], cr = cellRow[plane];
      const uint8_t straight = static_cast<uint8_t>(unflippedRow[plane]);
      const uint8_t flipped = static_cast<uint8_t>(m - unflippedRow[plane]);
      const uint32_t rowBase = rowAddress[plane], bk = bank[plane];
      uint16_t* const snapshotIds = lineBuffers.planeSnapshotIds[plane];
      const uint8_t* const mem = vram;
      // The line's constants in this pass's own locals: the cells' byte stores
      // could alias the enclosing frame's, which would be read again per cell.
      const int xMask = planeXMask, pEnd = patternEnd, nEnd = nameEnd;
      const uint32_t shift = patternShift;
      uint64_t names = 0, patterns = 0;
      // The last row's identity and colour count: within one plane's pass a
      // row's bytes follow from its pattern and row (VRAM holds still), and
      // neighbouring cells often show the same row.
      uint32_t metaKey = ~0u;
      uint16_t meta = 0;
      // The cell's name at plane x `x`; its address.
      auto readName = [&](ColumnTileFetch& cell, int x) {
        const int planeX = (x - hs) & xMask;
        const uint32_t address = rowBase + 2u * static_cast<uint32_t>(planeX >> 3);
        uint16_t name;
        if constexpr (wideMode) {
          name = readNameWord(mem, address, true);
        } else {
          // The table and its entries are word-aligned: one two-byte load.
          uint16_t word;
          std::memcpy(&word, mem + (address & 0xFFFE), 2);
          name = __builtin_bswap16(word);
        }
        if (plane == 0) cell.windowCell = 0;
        cell.nameWord[plane] = name;
        cell.rowInCell[plane] = (name & 0x1000) ? flipped : straight;
        return address & 0xFFFF;
      };
      // The row of a cell whose name is taken.
      auto readRow = [&](ColumnTileFetch& cell, int index) {
        const uint16_t name = cell.nameWord[plane];
        const uint32_t rowAddr =
            (bk | ((static_cast<uint32_t>(name & 0x7FF) << shift) & 0xFFF0)) + 4u * cell.rowInCell[plane];
        if constexpr (wideMode) {
          readPatternRow(mem, rowAddr, true, cell.pattern[plane]);
        } else {
          // A pattern's last row ends at 0xFFFC at most (0xFFE0 + 7 * 4, or
          // 0xFFC0 + 15 * 4 in interlace mode 3): it never wraps.
          std::memcpy(cell.pattern[plane], mem + rowAddr, 4);
        }
        if constexpr (richMode) {
          const uint32_t patternAddress = (static_cast<uint32_t>(name & 0x7FF) << shift) & 0xFFF0;
          const uint32_t key = patternAddress | static_cast<uint32_t>(cell.rowInCell[plane]) << 16;
          if (key != metaKey) {
            meta = patternRenderMetadata(patternAddress, patternLength, wideMode, cell.pattern[plane],
                                         cell.rowInCell[plane]);
            metaKey = key;
          }
          cell.patternId[plane] = static_cast<uint8_t>(meta);
          cell.colorCount[plane] = static_cast<uint8_t>(meta >> 8);
          cell.patternMetaTaken |= static_cast<uint8_t>(1u << plane);
        }
        if constexpr (!freshLine) snapshotIds[index] = 0;
      };
      if constexpr (freshLine) {
        uint32_t address = 0;
        auto both = [&](int index, int x) {
          ColumnTileFetch& cell = columnFetch[index];
          address = readName(cell, x);
          readRow(cell, index);
          cell.sampled |= nameBit | capBits;
        };
        if (columns > 0) both(40, -16), both(41, -8);
        for (int index = 0; index < pEnd; ++index) both(index, 8 * index);
        // None of the cells read here has a snapshot yet (those that took
        // their rows get one after the pass when pattern keys are captured).
        if (columns > 0) snapshotIds[40] = snapshotIds[41] = 0;
        std::fill(snapshotIds, snapshotIds + nEnd, uint16_t{0});
        for (int index = pEnd; index < nEnd; ++index) {
          ColumnTileFetch& cell = columnFetch[index];
          address = readName(cell, 8 * index);
          cell.sampled |= nameBit;
        }
        names = freshNames;
        patterns = freshPatterns;
        if (patterns != 0) captured = true;
        if (plane == 1 && columns > 0) wholeSampledEnd = patternEnd + 2;
        // Plane B's last cell is the last read of the slot order.
        if (plane == 1 && columns > 0) lastKey = 0, lastAddress = address;
      } else {
        for (int j = 0; j < columns; ++j) {
          const int column = j - 1;
          for (int k = 0; k < 2; ++k) {
            const int x = 16 * column + 8 * k;
            const int index = column < 0 ? 40 + k : 2 * column + k;
            ColumnTileFetch& cell = columnFetch[index];
            uint8_t sampled = cell.sampled;
            if (x < width && !(sampled & nameBit)) {
              const uint32_t address = readName(cell, x);
              names |= uint64_t{1} << index;
              sampled |= nameBit;
              cell.sampled = sampled;
              const int key = 4 * j + 2 * plane + k;
              if (key > lastKey) lastKey = key, lastAddress = address;
            }
            if (column >= lastPatternColumn || !(sampled & nameBit) || (sampled & capBits) == capBits)
              continue;
            readRow(cell, index);
            patterns |= uint64_t{1} << index;
            cell.sampled = sampled | capBits;
            captured = true;
          }
        }
      }
      passPatterns[plane] = patterns;
      DeferredCellRecords& d = deferredCellRecords;
      d.names[plane] |= names;
      d.patterns[plane] |= patterns;
      d.hscroll[plane] = hs;
      d.planeRow[plane] = pr;
      d.cellRow[plane] = cr;
      d.rowAddress[plane] = rowBase;
      d.bank[plane] = bk;
    };
    // Records deferred from an earlier pass of the line keep their own
    // constants: write them out before this pass replaces the constants.
    if ((deferredCellRecords.names[0] | deferredCellRecords.names[1] | deferredCellRecords.patterns[0] |
         deferredCellRecords.patterns[1]) != 0)
      writeDeferredCellRecords();
    deferredCellRecords.planeXMask = planeXMask;
    deferredCellRecords.patternShift = patternShift;
    deferredCellRecords.wide = wide;
    using A = std::integral_constant<int, 0>;
    using B = std::integral_constant<int, 1>;
    using Narrow = std::false_type;
    using Wide = std::true_type;
    using Plain = std::false_type;
    using Rich = std::true_type;
    using Fresh = std::true_type;
    using Resumed = std::false_type;
    auto bothPlanes = [&](auto wideTag, auto richTag) {
      if (fresh) {
        planePass(A{}, wideTag, richTag, Fresh{});
        planePass(B{}, wideTag, richTag, Fresh{});
      } else {
        planePass(A{}, wideTag, richTag, Resumed{});
        planePass(B{}, wideTag, richTag, Resumed{});
      }
    };
    if (wide && rich)
      bothPlanes(Wide{}, Rich{});
    else if (wide)
      bothPlanes(Wide{}, Plain{});
    else if (rich)
      bothPlanes(Narrow{}, Rich{});
    else
      bothPlanes(Narrow{}, Plain{});
    if (keys && (passPatterns[0] | passPatterns[1]) != 0) {
      for (int j = 0; j < columns; ++j)
        for (int plane = 0; plane < 2; ++plane)
          for (int k = 0; k < 2; ++k) {
            const int index = j == 0 ? 40 + k : 2 * (j - 1) + k;
            if (!((passPatterns[plane] >> index) & 1)) continue;
            const ColumnTileFetch& cell = columnFetch[index];
            const uint16_t name = cell.nameWord[plane];
            lineBuffers.planeSnapshotIds[plane][index] =
                internPattern(bank[plane] | ((static_cast<uint32_t>(name & 0x7FF) << patternShift) & 0xFFF0),
                              wide, name & 0x800, name & 0x1000, cell.rowInCell[plane], cell.pattern[plane]);
          }
    }
    if (lastKey >= 0) lastNameTableAddress = lastAddress;
    if (captured) planePatternsCaptured = true;
    return;
  }
  for (int j = 0; j < count / 6; ++j) {
    const int column = j - 1;
    ColumnTileFetch* fetch = &columnFetch[column < 0 ? 40 : 2 * column];
    for (int plane = 0; plane < 2; ++plane) {
      const uint8_t nameBit = plane == 0 ? 1 : 2;
      const uint8_t capBits = plane == 0 ? 0x0C : 0x30;
      if (column <= 20) {
        for (int k = 0; k < 2; ++k) {
          const int x = 16 * column + 8 * k;
          if (x >= width) continue;
          ColumnTileFetch& cell = fetch[k];
          if (cell.sampled & nameBit) continue;
          const bool inWindow = plane == 0 && hasWin && x >= win.start && x < win.end;
          if (inWindow || columnScroll) {
            samplePlaneName(cell, plane, column, k, x, y, s, m, inWindow, hscroll[plane], wide);
            continue;
          }
          // samplePlaneName's plane cell with the row worked out above.
          const int planeX = (x - hscroll[plane]) & planeXMask;
          const uint32_t address = rowAddress[plane] + 2u * static_cast<uint32_t>(planeX >> 3);
          if (plane == 0) cell.windowCell = 0;
          cell.planeX[plane] = planeX;
          cell.planeRow[plane] = planeRow[plane];
          cell.cellColumn[plane] = planeX >> 3;
          cell.cellRow[plane] = cellRow[plane];
          const uint16_t name = readNameWord(vram, address, wide);
          lastNameTableAddress = address & 0xFFFF;
          cell.nametableAddress[plane] = address & 0xFFFF;
          cell.nametableWide[plane] = wide;
          cell.nameWord[plane] = name;
          cell.rowInCell[plane] =
              static_cast<uint8_t>((name & 0x1000) ? m - unflippedRow[plane] : unflippedRow[plane]);
          cell.sampled |= nameBit;
        }
      }
      if (column >= lastPatternColumn) continue;
      for (int k = 0; k < 2; ++k) {
        ColumnTileFetch& f = fetch[k];
        if (!(f.sampled & nameBit) || (f.sampled & capBits) == capBits) continue;
        const uint32_t base =
            bank[plane] | ((static_cast<uint32_t>(f.nameWord[plane] & 0x7FF) << patternShift) & 0xFFF0);
        const uint32_t rowAddress = base + 4u * f.rowInCell[plane];
        readPatternRow(vram, rowAddress, wide, f.pattern[plane]);
        f.patternAddress[plane][0] = rowAddress;
        f.patternAddress[plane][1] = rowAddress | 2;
        f.patternWide[plane][0] = f.patternWide[plane][1] = wide;
        if (rich) {
          const uint16_t pm =
              patternRenderMetadata(base & 0xFFFF, patternLength, wide, f.pattern[plane], f.rowInCell[plane]);
          f.patternId[plane] = static_cast<uint8_t>(pm);
          f.colorCount[plane] = static_cast<uint8_t>(pm >> 8);
          f.patternMetaTaken |= static_cast<uint8_t>(1u << plane);
        }
        f.sampled |= capBits;
        planePatternsCaptured = true;
        lineBuffers.planeSnapshotIds[plane][column < 0 ? 40 + k : 2 * column + k] =
            keys ? internPattern(base, wide, f.nameWord[plane] & 0x800, f.nameWord[plane] & 0x1000,
                                 f.rowInCell[plane], f.pattern[plane])
                 : 0;
      }
    }
  }
}

// The pattern now on top at pixel px; the one it covers becomes the underlay.
// `ownBits` marks the layer (bit 2: the window).
inline void VDP::notePixelPattern(int px, uint16_t name, uint16_t snapshot, uint8_t ownBits) {
  if (lineBuffers.linePatternFlags[px] & 1) {
    lineBuffers.lineUnderlayPatternIndex[px] = lineBuffers.linePatternIndex[px];
    lineBuffers.lineUnderlaySnapshotId[px] = lineBuffers.lineSnapshotId[px];
  }
  lineBuffers.linePatternFlags[px] = static_cast<uint8_t>(
      (lineBuffers.linePatternFlags[px] & 1 ? 2 : lineBuffers.linePatternFlags[px] & 2) | ownBits);
  lineBuffers.linePatternIndex[px] = name & 0x7FF;
  lineBuffers.lineSnapshotId[px] = snapshot;
  lineBuffers.lineSpriteIndex[px] = 0;
}

uint16_t VDP::internPattern(uint32_t base, bool wide, bool hflip, bool vflip, int row,
                            const uint8_t (&rowBytes)[4]) {
  const int height = registers.interlaceMode == 3 ? 16 : 8;
  uint16_t* cached = nullptr;
  if (!wide && (base & 0x10000) == 0) {
    const int table = height == 16 ? 1 : 0;
    const int tile = static_cast<int>((base >> (height == 16 ? 6 : 5)) & 2047);
    const int flips = (hflip ? 1 : 0) | (vflip ? 2 : 0);
    const uint32_t rowAddress = (base + static_cast<uint32_t>(row) * 4) & 0xFFFF;
    // A row fetched before a later VRAM write differs from memory: no cache.
    if (std::equal(rowBytes, rowBytes + 4, vram + rowAddress) && rowAddress + 4 <= 0x10000) {
      if (capture.snapshotCacheGen[table][tile][flips] == capture.snapshotCacheGeneration)
        return capture.snapshotCache[table][tile][flips];
      capture.snapshotCacheGen[table][tile][flips] = capture.snapshotCacheGeneration;
      cached = &capture.snapshotCache[table][tile][flips];
    }
  }
  uint8_t bytes[64];
  for (int i = 0; i < height * 4; ++i) {
    const uint32_t a = base + static_cast<uint32_t>(i);
    bytes[i] = wide ? vram[vramByte128k(a & 0x1FFFF) & 0xFFFF] : vram[a & 0xFFFF];
  }
  const uint16_t id = capture.patternSnapshots.intern(
      std::span<const uint8_t>(bytes, static_cast<size_t>(height) * 4), static_cast<uint8_t>(height), hflip,
      vflip, static_cast<uint8_t>(row), rowBytes);
  if (cached) *cached = id;
  return id;
}

void VDP::capturePlanePatternCell(int plane, int column, int cell) {
  if (inVBlank || blanked || cell < 0 || cell > 1 || column < -1 || column >= registers.activeWidth / 16)
    return;
  ColumnTileFetch& f = columnFetch[column < 0 ? 40 + cell : 2 * column + cell];
  const uint8_t nameBit = plane == 0 ? 1 : 2;
  const uint8_t capBits = plane == 0 ? 0x0C : 0x30;
  if (!(f.sampled & nameBit) || (f.sampled & capBits) == capBits) return;
  columnRecordsWritten = 2;
  const bool wide = registers.regs[1] & 0x80;
  const uint16_t name = f.nameWord[plane];
  uint32_t base = ((static_cast<uint32_t>(name & 0x7FF) << (registers.interlaceMode == 3 ? 6 : 5)) & 0xFFF0);
  if (wide && (plane == 0 ? (registers.regs[14] & 1) : ((registers.regs[14] & 0x11) == 0x11)))
    base |= 0x10000;
  const uint32_t rowAddress = base + 4u * f.rowInCell[plane];
  readPatternRow(vram, rowAddress, wide, f.pattern[plane]);
  f.patternAddress[plane][0] = rowAddress;
  f.patternAddress[plane][1] = rowAddress | 2;
  f.patternWide[plane][0] = f.patternWide[plane][1] = wide;
  if (lineRichCapture || capture.provenanceEnabled) {
    const uint16_t pm = patternRenderMetadata(base & 0xFFFF, registers.interlaceMode == 3 ? 64 : 32, wide,
                                              f.pattern[plane], f.rowInCell[plane]);
    f.patternId[plane] = static_cast<uint8_t>(pm);
    f.colorCount[plane] = static_cast<uint8_t>(pm >> 8);
    f.patternMetaTaken |= static_cast<uint8_t>(1u << plane);
  }
  f.sampled |= capBits;
  planePatternsCaptured = true;
  lineBuffers.planeSnapshotIds[plane][column < 0 ? 40 + cell : 2 * column + cell] =
      capturePatternKeys()
          ? internPattern(base, wide, name & 0x800, name & 0x1000, f.rowInCell[plane], f.pattern[plane])
          : 0;
}

// One plane over pixels [from, to) of a line drawn in one pass, every cell
// from the sample its read slot took: colour, layer and priority only (and
// the plane's solo colours for the output tail), or with rich capture also
// what renderBackground's general loop records (metadata, underlay,
// transparent candidates, and the patterns when they are tracked). False,
// with nothing drawn, when a cell has no usable sample (or the left window
// moves plane A cells): renderBackground then draws the span.
template <bool Rich>
bool VDP::renderPlaneWholeLine(int line, int plane, int from, int to, bool solo) {
  if (!planePatternsCaptured || !planeSamplesUsable) return false;
  const bool mode3 = registers.interlaceMode == 3;
  const int rawY = (registers.interlaceMode == 1 || mode3) ? line : verticalCounterForLine(line);
  const int f = planeHScrollForLine(plane) & 15;
  const WindowSpan win = plane == 0 ? windowRegion(rawY) : WindowSpan{};
  const bool hasWin = win.start < win.end;
  if (plane == 0 && hasWin && win.start == 0 && win.end > 0 && win.end < registers.activeWidth && f != 0)
    return false;
  // The spans outside the window, as renderBackground walks them.
  int runs[2][2];
  int runCount = 0;
  if (!hasWin) {
    runs[runCount][0] = from, runs[runCount++][1] = to;
  } else {
    if (from < win.start) runs[runCount][0] = from, runs[runCount++][1] = std::min(to, win.start);
    if (win.end < to) runs[runCount][0] = std::max(from, win.end), runs[runCount++][1] = to;
  }
  // Name and both rows taken, and (plane A) not a window cell. Screen cell
  // k is the partial column's cell 40 + k for k < 2, else cell k - 2.
  const uint8_t need = plane == 0 ? 0x0D : 0x32;
  const uint8_t windowMask = plane == 0 ? 1 : 0;
  auto unusable = [&](int index) {
    const ColumnTileFetch& c = columnFetch[index];
    return ((c.sampled & need) ^ need) | (c.windowCell & windowMask);
  };
  for (int r = 0; r < runCount; ++r) {
    if (runs[r][0] >= runs[r][1]) continue;
    const int first = (runs[r][0] - f + 16) >> 3, last = (runs[r][1] - 1 - f + 16) >> 3;
    if (last > 43) return false;
    if (last < wholeSampledEnd) continue;
    for (int k = first; k <= std::min(last, 1); ++k)
      if (unusable(40 + k)) return false;
    for (int index = std::max(first, 2) - 2; index <= last - 2; ++index)
      if (unusable(index)) return false;
  }
  auto cellOf = [&](int k) -> const ColumnTileFetch& { return columnFetch[k < 2 ? 40 + k : k - 2]; };
  uint16_t* const color = lineBuffers.lineColor;
  uint8_t* const layer = lineBuffers.lineLayer;
  const bool high = capture.renderConfig.highPriority, low = capture.renderConfig.lowPriority;
  // Rich capture's constants, as renderBackground works them out.
  [[maybe_unused]] const bool wide = registers.regs[1] & 0x80;
  [[maybe_unused]] const uint32_t bank =
      (wide && (plane == 0 ? (registers.regs[14] & 1) : ((registers.regs[14] & 0x11) == 0x11))) ? 0x10000u
                                                                                                : 0u;
  [[maybe_unused]] const bool track = Rich && trackPatterns();
  [[maybe_unused]] const bool keys = Rich && capturePatternKeys();
  [[maybe_unused]] const uint8_t nameBit = plane == 0 ? 1 : 2;
  [[maybe_unused]] const int m = mode3 ? 15 : 7;
  if constexpr (!Rich) {
    // Colour, layer and priority only: a whole cell's row at once, and the
    // pixel loop for the cells a run's ends cut.
    const uint8_t codeLow = plane == 0 ? 2 : 1, codeHigh = plane == 0 ? 5 : 4;
    const bool bothPriorities = high && low;
    uint8_t* const soloColor = lineBuffers.planeSoloColor[plane];
    const CellCodes codesLow = CellCodes{} + static_cast<int8_t>(codeLow);
    const CellCodes codesHigh = CellCodes{} + static_cast<int8_t>(codeHigh);
    auto plainPass = [&](auto soloTag, auto bothTag) {
      constexpr bool Solo = decltype(soloTag)::value;
      // Both priorities shown (the usual case): no cell is left out.
      constexpr bool Both = decltype(bothTag)::value;
      for (int r = 0; r < runCount; ++r) {
        const int a = runs[r][0], b = runs[r][1];
        if (a >= b) continue;
        // The cell at screen x `x` that the run's ends may cut.
        auto drawCell = [&](const ColumnTileFetch& c, int x) __attribute__((always_inline)) {
          const uint16_t name = c.nameWord[plane];
          const bool pri = name & 0x8000;
          if (!Both && (pri ? !high : !low)) return;
          const int x0 = std::max(a, x), x1 = std::min(b, x + 8);
          const bool whole = x1 - x0 == 8;
          if (pri) {
            if (whole)
              std::memset(lineBuffers.linePriorityTile + x0, 1, 8);
            else
              std::fill(lineBuffers.linePriorityTile + x0, lineBuffers.linePriorityTile + x1, uint8_t{1});
          }
          uint32_t row;
          std::memcpy(&row, c.pattern[plane], 4);
          const int pal = (name >> 13) & 3;
          const uint16_t palBits = static_cast<uint16_t>(pal << 4);
          if (row == 0) {
            if constexpr (Solo) std::fill(soloColor + x0, soloColor + x1, static_cast<uint8_t>(palBits));
            return;
          }
          if (whole) {
            drawCellRow(color + x0, layer + x0, Solo ? soloColor + x0 : nullptr,
                        cellRowPairs(row, name & 0x800), kPaletteWords[pal], pri ? codesHigh : codesLow);
            return;
          }
          const uint8_t code = pri ? codeHigh : codeLow;
          // The row's pixels from the first one drawn, leftmost in the top nibble.
          uint32_t pix = patternRowPixels(c.pattern[plane], name & 0x800) << (4 * ((x0 - f) & 7));
          for (int px = x0; px < x1; ++px, pix <<= 4) {
            const int n = static_cast<int>(pix >> 28);
            if constexpr (Solo) soloColor[px] = static_cast<uint8_t>(palBits | n);
            if (n == 0 || layer[px] > code) continue;
            color[px] = static_cast<uint16_t>(palBits | n);
            layer[px] = code;
          }
        };
        // A cell inside the run: all eight pixels, nothing cut.
        auto drawWhole = [&](const ColumnTileFetch& c, int x) __attribute__((always_inline)) {
          const uint16_t name = c.nameWord[plane];
          const bool pri = name & 0x8000;
          if (!Both && (pri ? !high : !low)) return;
          if (pri) std::memset(lineBuffers.linePriorityTile + x, 1, 8);
          uint32_t row;
          std::memcpy(&row, c.pattern[plane], 4);
          const int pal = (name >> 13) & 3;
          if (row == 0) {
            if constexpr (Solo) std::memset(soloColor + x, pal << 4, 8);
            return;
          }
          drawCellRow(color + x, layer + x, Solo ? soloColor + x : nullptr, cellRowPairs(row, name & 0x800),
                      kPaletteWords[pal], pri ? codesHigh : codesLow);
        };
        // Screen cell k spans x from 8k - 16 + f to 8k - 8 + f: the
        // partial column's two (screen cells 0 and 1) come first, then the
        // cells in order. Those from wholeFirst to wholeLast lie inside
        // [a, b); only the ones before and after may be cut.
        const int first = (a - f + 16) >> 3, last = (b - 1 - f + 16) >> 3;
        const int wholeFirst = (a - f + 23) >> 3, wholeLast = std::min(last, (b - f + 8) >> 3);
        int k = first;
        for (; k <= last && k < wholeFirst; ++k) drawCell(cellOf(k), 8 * k - 16 + f);
        for (; k <= wholeLast && k < 2; ++k) drawWhole(columnFetch[40 + k], 8 * k - 16 + f);
        if (k <= wholeLast) {
          const ColumnTileFetch* c = &columnFetch[k - 2];
          const ColumnTileFetch* const end = &columnFetch[wholeLast - 1];
          for (int x = 8 * k - 16 + f; c != end; ++c, x += 8) drawWhole(*c, x);
          k = wholeLast + 1;
        }
        for (; k <= last; ++k) drawCell(cellOf(k), 8 * k - 16 + f);
      }
    };
    if (solo)
      bothPriorities ? plainPass(std::true_type{}, std::true_type{})
                     : plainPass(std::true_type{}, std::false_type{});
    else
      bothPriorities ? plainPass(std::false_type{}, std::true_type{})
                     : plainPass(std::false_type{}, std::false_type{});
    return true;
  }
  for (int r = 0; r < runCount; ++r) {
    const int a = runs[r][0], b = runs[r][1];
    if (a >= b) continue;
    for (int k = (a - f + 16) >> 3, last = (b - 1 - f + 16) >> 3; k <= last; ++k) {
      const ColumnTileFetch& c = cellOf(k);
      const int x0 = std::max(a, 8 * k - 16 + f), x1 = std::min(b, 8 * k - 8 + f);
      const uint16_t name = c.nameWord[plane];
      const bool pri = name & 0x8000;
      if (pri ? !high : !low) continue;
      if (pri) std::fill(lineBuffers.linePriorityTile + x0, lineBuffers.linePriorityTile + x1, uint8_t{1});
      const uint8_t(&bytes)[4] = c.pattern[plane];
      const bool emptyRow = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) == 0;
      const uint8_t code = static_cast<uint8_t>(plane == 0 ? (pri ? 5 : 2) : (pri ? 4 : 1));
      const uint16_t palBits = static_cast<uint16_t>(((name >> 13) & 3) << 4);
      {
        const int rowInCell = c.rowInCell[plane];
        const uint16_t pm =
            (c.patternMetaTaken & nameBit)
                ? static_cast<uint16_t>(c.patternId[plane] | c.colorCount[plane] << 8)
                : patternRenderMetadata(((static_cast<uint32_t>(name & 0x7FF) << (mode3 ? 6 : 5)) & 0xFFF0),
                                        mode3 ? 64 : 32, wide, bytes, rowInCell);
        const int colourCount = pm >> 8;
        const int unflippedRow = (name & 0x1000) ? m - rowInCell : rowInCell;
        const uint32_t metaBase = static_cast<uint32_t>(plane == 0 ? 2 : 1) | (pri ? 4u : 0u) |
                                  static_cast<uint32_t>(colourCount & 15) << 4 |
                                  static_cast<uint32_t>(palBits) << 4 | (mode3 ? 1u << 11 : 0u) |
                                  static_cast<uint32_t>(unflippedRow & 15) << 20 |
                                  static_cast<uint32_t>(pm & 0xFF) << 24;
        int p = (x0 - f) & 7;
        if (emptyRow) {
          // Only transparent candidates, and only from a pattern with colours.
          if (colourCount != 0)
            for (int px = x0; px < x1; ++px, ++p)
              if (layer[px] <= code)
                lineBuffers.lineTransparentMetadata[px] = metaBase | static_cast<uint32_t>(p & 7) << 16;
          continue;
        }
        const uint16_t snapshot = keys ? lineBuffers.planeSnapshotIds[plane][k < 2 ? 40 + k : k - 2] : 0;
        const uint32_t pix = patternRowPixels(bytes, name & 0x800);
        for (int px = x0; px < x1; ++px, ++p) {
          const int n = static_cast<int>(pix >> (28 - 4 * (p & 7))) & 15;
          const uint32_t meta =
              metaBase | static_cast<uint32_t>(n) << 12 | static_cast<uint32_t>(p & 7) << 16;
          if (n == 0) {
            if (layer[px] <= code) lineBuffers.lineTransparentMetadata[px] = meta;
            continue;
          }
          if (layer[px] > code) continue;
          lineBuffers.lineUnderlayColor[px] = color[px];
          lineBuffers.lineUnderlayLayer[px] = layer[px];
          lineBuffers.lineUnderlayMetadata[px] = lineBuffers.lineMetadata[px];
          color[px] = static_cast<uint16_t>(palBits | n);
          layer[px] = code;
          lineBuffers.lineMetadata[px] = meta;
          if (track) notePixelPattern(px, name, snapshot, 1);
        }
      }
    }
  }
  return true;
}

template bool VDP::renderPlaneWholeLine<false>(int, int, int, int, bool);
template bool VDP::renderPlaneWholeLine<true>(int, int, int, int, bool);

void VDP::renderBackground(int line, int plane, int from, int to, uint16_t* color, uint8_t* layer,
                           uint32_t* metadata, uint16_t* underlayColor, uint8_t* underlayLayer,
                           uint32_t* underlayMetadata, uint32_t* transparentMetadata) {
  const bool mode3 = registers.interlaceMode == 3;
  const int rawY = (registers.interlaceMode == 1 || mode3) ? line : verticalCounterForLine(line);
  const int y = mode3 ? 2 * rawY + (oddField ? 1 : 0) : rawY;
  const int s = mode3 ? 4 : 3, h = mode3 ? 16 : 8, m = h - 1;
  const int H = planeHScrollForLine(plane) & 0x3FF;
  const int f = H & 15;
  const WindowSpan win = plane == 0 ? windowRegion(rawY) : WindowSpan{};
  const bool hasWin = win.start < win.end;
  // Left window with fine scroll: plane A just right of it shows data from
  // 16 pixels further on, and every plane A cell of the line is read live.
  const bool zone =
      plane == 0 && hasWin && win.start == 0 && win.end > 0 && win.end < registers.activeWidth && f != 0;
  const int zoneEnd = zone ? std::min(registers.activeWidth, win.end + f) : 0;
  const bool wide = registers.regs[1] & 0x80;
  const uint32_t bank =
      (wide && (plane == 0 ? (registers.regs[14] & 1) : ((registers.regs[14] & 0x11) == 0x11))) ? 0x10000u
                                                                                                : 0u;
  const uint8_t nameBit = plane == 0 ? 1 : 2;
  const uint8_t capBits = plane == 0 ? 0x0C : 0x30;
  const uint32_t planeBase = plane ? registers.planeBBase : registers.planeABase;
  const int pw = registers.planeWidth, ph = registers.planeHeight;
  const bool rich = metadata != nullptr;
  const bool fullUnder = rich && underlayColor && underlayLayer && underlayMetadata;
  const int layerSel = (testRegisterBits >> 7) & 3;
  const bool solo = outputTail.renderTargetBank >= 0 || layerSel == (plane == 0 ? 2 : 3);
  const int source = plane == 0 ? 2 : 1;
  const bool track = rich && trackPatterns();
  const bool keys = rich && capturePatternKeys();
  const TracePixelTarget& trace = tracePixelTarget();
  // Only colour, layer and perhaps the solo colours to write: no metadata,
  // provenance, pattern tracking or pixel trace wants anything per pixel. The
  // exact renderer keeps solo spans on the general loop.
  const bool plain = !rich && (!solo || !forceExactRender) && !transparentMetadata &&
                     !capture.provenanceEnabled && !track && !trace.on;

  int x = from;
  while (x < to) {
    if (hasWin && x >= win.start && x < win.end) {
      x = win.end;
      continue;
    }
    int runEnd = to;
    if (hasWin && x < win.start) runEnd = std::min(runEnd, win.start);
    const bool inZone = zone && x >= win.end && x < zoneEnd;
    if (inZone) runEnd = std::min(runEnd, zoneEnd);
    int v;
    const int col = floorDiv16(x - f);
    if (registers.vscrollColumns) {
      const int i = 2 * col + plane;
      v = i < 0 ? (isH40() ? (vsram[38] & vsram[39]) : 0)
                : (i <= 39 ? vsram[i] : (plane ? lineVScrollB : lineVScrollA));
      runEnd = std::min(runEnd, 16 * (col + 1) + f);
    } else {
      v = plane ? lineVScrollB : lineVScrollA;
    }
    v &= 0x3FF;

    const int k = (x - f + 16) >> 3;
    const int idx = k < 2 ? 40 + k : k - 2;
    uint16_t name;
    uint8_t bytes[4];
    int rowInCell, p, cellEnd;
    const ColumnTileFetch* sample = nullptr;
    if (!zone && planePatternsCaptured && planeSamplesUsable && idx <= 41) {
      const ColumnTileFetch& c = columnFetch[idx];
      if ((c.sampled & nameBit) && (c.sampled & capBits) == capBits && (plane == 1 || !c.windowCell))
        sample = &c;
    }
    uint32_t patternBase;
    uint16_t snapshot = 0;
    if (sample) {
      name = sample->nameWord[plane];
      std::copy_n(sample->pattern[plane], 4, bytes);
      rowInCell = sample->rowInCell[plane];
      p = (x - f) & 7;
      cellEnd = f + 8 * (k - 1);
      patternBase = bank | ((static_cast<uint32_t>(name & 0x7FF) << (mode3 ? 6 : 5)) & 0xFFF0);
      if (keys) snapshot = lineBuffers.planeSnapshotIds[plane][idx];
    } else {
      const int xs = inZone ? x + 16 : x;
      p = (xs - H) & 7;
      cellEnd = x - p + 8;
      const int planeX = (xs - H) & (pw * 8 - 1);
      const int planeRow = (y + v) & (ph * h - 1);
      const uint32_t a = planeBase + 2u * static_cast<uint32_t>((planeRow >> s) * pw + (planeX >> 3));
      name = readNameWord(vram, a, wide);
      const int row = planeRow & m;
      rowInCell = (name & 0x1000) ? m - row : row;
      patternBase = bank | ((static_cast<uint32_t>(name & 0x7FF) << (mode3 ? 6 : 5)) & 0xFFF0);
      readPatternRow(vram, patternBase + 4u * static_cast<uint32_t>(rowInCell), wide, bytes);
      if (keys) snapshot = internPattern(patternBase, wide, name & 0x800, name & 0x1000, rowInCell, bytes);
    }
    const int e = std::min(runEnd, cellEnd);
    const bool pri = name & 0x8000;
    if ((pri && !capture.renderConfig.highPriority) || (!pri && !capture.renderConfig.lowPriority)) {
      x = e;
      continue;
    }
    const uint8_t code = static_cast<uint8_t>(plane == 0 ? (pri ? 5 : 2) : (pri ? 4 : 1));
    const int pal = (name >> 13) & 3;
    const bool hflip = name & 0x800;
    if (pri) std::fill(lineBuffers.linePriorityTile + x, lineBuffers.linePriorityTile + e, uint8_t{1});
    uint32_t metaBase = 0;
    int colourCount = 0;
    if (rich || capture.provenanceEnabled) {
      const uint16_t pm =
          sample && (sample->patternMetaTaken & nameBit)
              ? static_cast<uint16_t>(sample->patternId[plane] | sample->colorCount[plane] << 8)
              : patternRenderMetadata(patternBase & 0xFFFF, mode3 ? 64 : 32, wide, bytes, rowInCell);
      colourCount = pm >> 8;
      const int unflippedRow = (name & 0x1000) ? m - rowInCell : rowInCell;
      metaBase = static_cast<uint32_t>(source) | (pri ? 4u : 0u) |
                 static_cast<uint32_t>(colourCount & 15) << 4 | static_cast<uint32_t>(pal) << 8 |
                 (mode3 ? 1u << 11 : 0u) | static_cast<uint32_t>(unflippedRow & 15) << 20 |
                 static_cast<uint32_t>(pm & 0xFF) << 24;
    }
    const bool emptyRow = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) == 0;
    if (emptyRow && !solo && !transparentMetadata) {
      x = e;  // nothing to draw or record
      continue;
    }
    const uint32_t pix = patternRowPixels(bytes, hflip);
    if (plain) {
      const uint16_t palBits = static_cast<uint16_t>(pal << 4);
      if (solo)
        for (int px = x, q = p; px < e; ++px, ++q)
          lineBuffers.planeSoloColor[plane][px] =
              static_cast<uint8_t>(palBits | ((pix >> (28 - 4 * (q & 7))) & 15));
      for (int px = x; px < e; ++px, ++p) {
        const int c = static_cast<int>(pix >> (28 - 4 * (p & 7))) & 15;
        if (c == 0 || layer[px] > code) continue;
        color[px] = static_cast<uint16_t>(palBits | c);
        layer[px] = code;
      }
      x = e;
      continue;
    }
    if (emptyRow && !solo && !capture.provenanceEnabled) {
      // Only transparent candidates: no pixel of this row is drawn.
      if (colourCount != 0)
        for (int px = x; px < e; ++px, ++p)
          if (layer[px] <= code) transparentMetadata[px] = metaBase | static_cast<uint32_t>(p & 7) << 16;
      x = e;
      continue;
    }
    for (int px = x; px < e; ++px, ++p) {
      const int c = static_cast<int>(pix >> (28 - 4 * (p & 7))) & 15;
      if (solo) lineBuffers.planeSoloColor[plane][px] = static_cast<uint8_t>(pal << 4 | c);
      const uint32_t meta = metaBase | static_cast<uint32_t>(c) << 12 | static_cast<uint32_t>(p & 7) << 16;
      if (c == 0) {
        if (transparentMetadata && layer[px] <= code && (!emptyRow || colourCount != 0))
          transparentMetadata[px] = meta;
        continue;
      }
      if (layer[px] > code) continue;
      if (fullUnder) {
        underlayColor[px] = color[px];
        underlayLayer[px] = layer[px];
        underlayMetadata[px] = metadata[px];
      }
      color[px] = static_cast<uint16_t>(pal << 4 | c);
      layer[px] = code;
      if (metadata) metadata[px] = meta;
      if (!sample && trace.on && trace.frame == frameNumber && trace.line == line && trace.x == px) {
        const uint32_t ra = patternBase + 4u * static_cast<uint32_t>(rowInCell);
        const int planeX = ((inZone ? px + 16 : px) - H) & (pw * 8 - 1);
        const int planeRow = (y + v) & (ph * h - 1);
        std::fprintf(
            stderr,
            "[TRACE-PIXEL] src=plane%c frame=%d ln=%d x=%d rank=%d nt=%04X ntAddr=%04X pat=%03X patAddr=%04X "
            "row=%02X%02X%02X%02X pal=%d color=%d tileX=%d tileY=%d scY=%d\n",
            plane == 0 ? 'A' : 'B', frameNumber, line, px, code, name,
            (planeBase + 2u * static_cast<uint32_t>((planeRow >> s) * pw + (planeX >> 3))) & 0xFFFF,
            name & 0x7FF, ra & 0xFFFF, bytes[0], bytes[1], bytes[2], bytes[3], pal, c, planeX >> 3,
            planeRow >> s, v);
      }
      if (capture.provenanceEnabled) {
        VDPDebugPixelProvenance& r = capture.provenanceLine[px];
        r = VDPDebugPixelProvenance{};
        r.valid = 1;
        r.displayX = px;
        r.displayY = line;
        r.source = static_cast<uint8_t>(plane == 0 ? 3 : 2);
        r.priority = pri;
        r.paletteLine = static_cast<uint8_t>(pal);
        r.colorIndex = static_cast<uint8_t>(c);
        r.tileInfoValid = 1;
        r.tileLocalX = static_cast<uint8_t>(hflip ? 7 - (p & 7) : (p & 7));
        r.tileLocalY = static_cast<uint8_t>(rowInCell);
        r.patternId = static_cast<uint8_t>(metaBase >> 24);
        r.colorCount = static_cast<uint8_t>(colourCount);
        r.activeWidth = static_cast<int16_t>(registers.activeWidth);
        r.activeHeight = static_cast<int16_t>(registers.activeLines);
        VDPDebugPlaneProvenance& q = r.plane;
        q.planeKind = plane;
        uint32_t rowAddress;
        bool patternWide;
        if (sample) {
          // Where the cell was read from, as recorded at its read slot.
          q.sourceX = (sample->planeX[plane] + (p & 7)) & (pw * 8 - 1);
          q.sourceY = sample->planeRow[plane];
          q.cellX = sample->cellColumn[plane];
          q.cellY = sample->cellRow[plane];
          q.nametableAddress = static_cast<uint16_t>(sample->nametableAddress[plane]);
          q.nametableSingleByte = sample->nametableWide[plane];
          rowAddress = sample->patternAddress[plane][0];
          patternWide = sample->patternWide[plane][0];
        } else {
          q.sourceX = ((inZone ? px + 16 : px) - H) & (pw * 8 - 1);
          q.sourceY = (y + v) & (ph * h - 1);
          q.cellX = q.sourceX >> 3;
          q.cellY = q.sourceY >> s;
          q.nametableAddress =
              static_cast<uint16_t>(planeBase + 2u * static_cast<uint32_t>(q.cellY * pw + q.cellX));
          q.nametableSingleByte = wide;
          rowAddress = patternBase + 4u * static_cast<uint32_t>(rowInCell);
          patternWide = wide;
        }
        finishCellProvenance(r, name, hflip, rowAddress, patternWide);
      }
      if (track) notePixelPattern(px, name, snapshot, 1);
    }
    x = e;
  }
}

void VDP::renderWindow(int line, int from, int to, bool rich) {
  const bool mode3 = registers.interlaceMode == 3;
  const int rawY = (registers.interlaceMode == 1 || mode3) ? line : verticalCounterForLine(line);
  const int y = mode3 ? 2 * rawY + (oddField ? 1 : 0) : rawY;
  const int s = mode3 ? 4 : 3, h = mode3 ? 16 : 8, m = h - 1;
  const WindowSpan win = windowRegion(rawY);
  const int r = y >> s;
  const int a = std::max(win.start, from), b = std::min(win.end, to);
  if (r >= 32 || a >= b) return;
  const bool wide = registers.regs[1] & 0x80;
  const uint32_t bank = (wide && (registers.regs[14] & 1)) ? 0x10000u : 0u;
  const int w = isH40() ? 6 : 5;
  const bool solo = outputTail.renderTargetBank >= 0 || ((testRegisterBits >> 7) & 3) == 2;
  for (int x = a; x < b;) {
    const int c = x >> 3;
    const int e = std::min(b, (c + 1) * 8);
    uint16_t name;
    uint8_t bytes[4];
    int rowInCell;
    uint16_t snapshot = 0;
    const ColumnTileFetch* sample = nullptr;
    if (c <= 41 && planePatternsCaptured && planeSamplesUsable) {
      const ColumnTileFetch& cf = columnFetch[c];
      if (cf.windowCell && (cf.sampled & 1) && (cf.sampled & 0x0C) == 0x0C) sample = &cf;
    }
    if (sample) {
      name = sample->nameWord[0];
      std::copy_n(sample->pattern[0], 4, bytes);
      rowInCell = sample->rowInCell[0];
      if (rich && capturePatternKeys()) snapshot = lineBuffers.planeSnapshotIds[0][c];
    } else {
      const uint32_t addr = registers.windowBase + 2u * static_cast<uint32_t>(c + (r << w));
      name = readNameWord(vram, addr, wide);
      const int row = y & m;
      rowInCell = (name & 0x1000) ? m - row : row;
      readPatternRow(vram,
                     bank | (((static_cast<uint32_t>(name & 0x7FF) << (mode3 ? 6 : 5)) & 0xFFF0) +
                             4u * static_cast<uint32_t>(rowInCell)),
                     wide, bytes);
      if (rich && capturePatternKeys())
        snapshot = internPattern(bank | ((static_cast<uint32_t>(name & 0x7FF) << (mode3 ? 6 : 5)) & 0xFFF0),
                                 wide, name & 0x800, name & 0x1000, rowInCell, bytes);
    }
    const bool pri = name & 0x8000;
    if ((pri && !capture.renderConfig.highPriority) || (!pri && !capture.renderConfig.lowPriority)) {
      x = e;
      continue;
    }
    const uint8_t code = pri ? 5 : 2;
    const bool track = rich && trackPatterns();
    const int pal = (name >> 13) & 3;
    const bool hflip = name & 0x800;
    if (pri) std::fill(lineBuffers.linePriorityTile + x, lineBuffers.linePriorityTile + e, uint8_t{1});
    uint32_t metaBase = 0;
    int colourCount = 0;
    if (rich || capture.provenanceEnabled) {
      const uint32_t pb = bank | ((static_cast<uint32_t>(name & 0x7FF) << (mode3 ? 6 : 5)) & 0xFFF0);
      const uint16_t pm = sample && (sample->patternMetaTaken & 1)
                              ? static_cast<uint16_t>(sample->patternId[0] | sample->colorCount[0] << 8)
                              : patternRenderMetadata(pb & 0xFFFF, mode3 ? 64 : 32, wide, bytes, rowInCell);
      colourCount = pm >> 8;
      const int unflippedRow = (name & 0x1000) ? m - rowInCell : rowInCell;
      metaBase = 2u | (pri ? 4u : 0u) | static_cast<uint32_t>((pm >> 8) & 15) << 4 |
                 static_cast<uint32_t>(pal) << 8 | (mode3 ? 1u << 11 : 0u) |
                 static_cast<uint32_t>(unflippedRow & 15) << 20 | static_cast<uint32_t>(pm & 0xFF) << 24;
    }
    // An all-transparent row leaves candidates only from a pattern with colours.
    const bool emptyRow = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) == 0;
    const bool candidates = rich && (!emptyRow || colourCount != 0);
    if (emptyRow && !solo) {
      if (candidates)
        for (int px = x; px < e; ++px)
          if (lineBuffers.lineLayer[px] <= code)
            lineBuffers.lineTransparentMetadata[px] = metaBase | static_cast<uint32_t>(px & 7) << 16;
      x = e;
      continue;
    }
    const uint32_t pix = patternRowPixels(bytes, hflip);
    for (int px = x; px < e; ++px) {
      const int p = px & 7;
      const int q = hflip ? 7 - p : p;
      const int col = static_cast<int>(pix >> (28 - 4 * p)) & 15;
      if (solo) lineBuffers.planeSoloColor[0][px] = static_cast<uint8_t>(pal << 4 | col);
      const uint32_t meta = metaBase | static_cast<uint32_t>(col) << 12 | static_cast<uint32_t>(p) << 16;
      if (col == 0) {
        if (candidates && lineBuffers.lineLayer[px] <= code) lineBuffers.lineTransparentMetadata[px] = meta;
        continue;
      }
      if (lineBuffers.lineLayer[px] > code) continue;
      if (rich) {
        lineBuffers.lineUnderlayColor[px] = lineBuffers.lineColor[px];
        lineBuffers.lineUnderlayLayer[px] = lineBuffers.lineLayer[px];
        lineBuffers.lineUnderlayMetadata[px] = lineBuffers.lineMetadata[px];
        lineBuffers.lineMetadata[px] = meta;
      }
      lineBuffers.lineColor[px] = static_cast<uint16_t>(pal << 4 | col);
      lineBuffers.lineLayer[px] = code;
      if (capture.provenanceEnabled) {
        VDPDebugPixelProvenance& pr = capture.provenanceLine[px];
        pr = VDPDebugPixelProvenance{};
        pr.valid = 1;
        pr.displayX = px;
        pr.displayY = line;
        pr.source = 3;
        pr.priority = pri;
        pr.paletteLine = static_cast<uint8_t>(pal);
        pr.colorIndex = static_cast<uint8_t>(col);
        pr.tileInfoValid = 1;
        pr.tileLocalX = static_cast<uint8_t>(q);
        pr.tileLocalY = static_cast<uint8_t>(rowInCell);
        pr.patternId = static_cast<uint8_t>(metaBase >> 24);
        pr.colorCount = static_cast<uint8_t>(colourCount);
        pr.activeWidth = static_cast<int16_t>(registers.activeWidth);
        pr.activeHeight = static_cast<int16_t>(registers.activeLines);
        VDPDebugPlaneProvenance& wp = pr.plane;
        wp.planeKind = 2;
        wp.sourceX = px;
        uint32_t rowAddress;
        bool patternWide;
        if (sample) {
          wp.sourceY = sample->planeRow[0];
          wp.cellX = sample->cellColumn[0];
          wp.cellY = sample->cellRow[0];
          wp.nametableAddress = static_cast<uint16_t>(sample->nametableAddress[0]);
          wp.nametableSingleByte = sample->nametableWide[0];
          rowAddress = sample->patternAddress[0][0];
          patternWide = sample->patternWide[0][0];
        } else {
          wp.sourceY = y;
          wp.cellX = c;
          wp.cellY = r;
          wp.nametableAddress =
              static_cast<uint16_t>(registers.windowBase + 2u * static_cast<uint32_t>(c + (r << w)));
          wp.nametableSingleByte = wide;
          rowAddress = (bank | ((static_cast<uint32_t>(name & 0x7FF) << (mode3 ? 6 : 5)) & 0xFFF0)) +
                       4u * static_cast<uint32_t>(rowInCell);
          patternWide = wide;
        }
        finishCellProvenance(pr, name, hflip, rowAddress, patternWide);
      }
      if (track) notePixelPattern(px, name, snapshot, 5);
    }
    x = e;
  }
}
