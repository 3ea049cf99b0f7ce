// Border fetches: the reads the VDP makes outside the active display (the
// horizontal scroll table, the plane cells just outside the picture, the
// next line's sprite patterns), and the fetch state the test register shows
// in the border.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "video/vdp.h"
#include "video/vdp_vram128k.h"

namespace {

constexpr int mPrime(bool h40, int s) {
  if (h40) return s < 23 ? s + 175 : s < 34 ? s + 176 : s < 38 ? s + 177 : s == 38 ? 216 : 220;
  return s < 13 ? s + 143 : s < 26 ? s + 144 : s < 30 ? s + 146 : s == 30 ? 177 : 181;
}

constexpr int mSprite(bool h40, int c) {
  if (h40) return c <= 22 ? 81 - c : c <= 33 ? 80 - c : c <= 37 ? 79 - c : c == 38 ? 40 : 36;
  return c <= 12 ? 113 - c : c <= 25 ? 112 - c : c <= 29 ? 110 - c : c == 30 ? 79 : 75;
}

// mPrime and mSprite of every column in one table each (0 H32, 1 H40), for
// the batched sprite-source reads.
struct BorderColumnTables {
  int prime[2][40];
  int sprite[2][40];
};
constexpr BorderColumnTables makeBorderColumnTables() {
  BorderColumnTables t{};
  for (int h = 0; h < 2; ++h)
    for (int c = 0; c < 40; ++c) {
      t.prime[h][c] = mPrime(h != 0, c);
      t.sprite[h][c] = mSprite(h != 0, c);
    }
  return t;
}
constexpr BorderColumnTables kBorderColumns = makeBorderColumnTables();

// A sprite-source read points the border read at its latched row A (the
// read address A's low bits, the column A's upper bits plus the source
// offset) and then takes the value column, the read offset beyond it: the
// two column offsets of a column add up to 256 and the two bases too, so
// the value read is the latched row itself.
constexpr bool sourceAndValueColumnsCancel() {
  for (int h = 0; h < 2; ++h)
    for (int c = 4; c < 40; ++c)
      if ((kBorderColumns.prime[h][c] + kBorderColumns.sprite[h][c]) % 64 != 0) return false;
  return (210 + 46) % 64 == 0 && (171 + 85) % 64 == 0;
}
static_assert(sourceAndValueColumnsCancel());

// The four VRAM bytes from `base` on, wrapping at 64 KiB; one copy when
// they do not wrap (the usual case: the read address is below 0x400).
inline void borderReadBytes(const uint8_t* vram, int base, uint8_t* out) {
  if (base >= 0 && base <= 0xFFFC) {
    std::memcpy(out, vram + base, 4);
    return;
  }
  for (int b = 0; b < 4; ++b) out[b] = vram[(base + b) & 0xFFFF];
}

}  // namespace

void VDP::pointBorderRead(uint32_t address, int k) {
  if (!borderModeFive()) {
    border.borderReadActive = false;
    return;
  }
  border.borderReadAddress = static_cast<int>(address & 0x3FC);
  border.borderReadActive = true;
  border.borderCapturedInUse = false;
  border.borderReadColumn = static_cast<int>(((address >> 10) + static_cast<uint32_t>(k)) & 63);
}

void VDP::captureBorderRows() {
  // A write is about to change the word the border shows: keep the old data.
  for (int i = 0; i < 64; ++i)
    for (int b = 0; b < 4; ++b)
      border.borderCapturedWords[i * 4 + b] = vram[(border.borderReadAddress + i * 1024 + b) & 0xFFFF];
  border.borderCapturedInUse = true;
}

void VDP::captureBorderTileNames(int side, int layer) {
  if (!displayEnabled || inVBlank || blanked) return;
  const int column = side ? registers.activeWidth / 16 - 1 : -1;
  if (forceExactRender || !readBorderNamePair(layer, column, border.borderCells[side][layer])) {
    ColumnTileFetch pair[2] = {};
    samplePlaneNametablePair(layer, column, pair,
                             static_cast<unsigned short>(planeHScrollForLine(layer) & 0xFFF0), lineNumber);
    for (int c = 0; c < 2; ++c) {
      BorderCell& cell = border.borderCells[side][layer][c];
      cell.name = pair[c].nameWord[layer];
      cell.row = pair[c].rowInCell[layer];
      cell.nameValid = 1;
      cell.bytesValid = 0;
    }
  }
  const int k = (side ? ((registers.activeWidth / 16 * 8) ^ 0xFB) : 251) - 4 * layer + 15;
  pointBorderRead(lastNameTableAddress, k);
}

void VDP::captureBorderTileBytes(int side, int layer, int c) {
  if (!displayEnabled || inVBlank || blanked) return;
  BorderCell& cell = border.borderCells[side][layer][c];
  if (!cell.nameValid) return;
  const bool wide = registers.regs[1] & 0x80;
  uint32_t bank = 0;
  if (wide && (layer == 0 ? (registers.regs[14] & 1) : ((registers.regs[14] & 0x11) == 0x11))) bank = 0x10000;
  const uint32_t a =
      bank + ((static_cast<uint32_t>(cell.name & 0x7FF) << (registers.interlaceMode == 3 ? 6 : 5)) & 0xFFF0) +
      static_cast<uint32_t>(cell.row) * 4;
  if (!wide && a <= 0xFFFC)
    std::memcpy(cell.bytes, vram + a, 4);
  else
    for (uint32_t i = 0; i < 4; ++i)
      cell.bytes[i] = wide ? vram[vramByte128k((a + i) & 0x1FFFF) & 0xFFFF] : vram[(a + i) & 0xFFFF];
  cell.bytesValid = 1;
  const int k = (side ? ((registers.activeWidth / 16 * 8) ^ 0xF9) : 249) - 4 * layer - c + 15;
  pointBorderRead(a, k);
}

void VDP::processBorderSpriteSource(int c) {
  const bool h40 = isH40();
  int line;
  if (c == 0) {
    if (inVBlank) return;
    border.borderSpriteLine = (isPal() || registers.activeLines == 224)
                                  ? (vCounter == 511 ? 0 : lineNumber + 1)
                                  : (lineNumber < 261 ? lineNumber + 1 : 0);
    border.borderSpriteAddressCount = border.borderSpriteReadIndex = 0;
    border.borderSpriteFetched = false;
    const int nv = verticalCounterForLine(border.borderSpriteLine);
    border.borderSpriteFirstBlankLine = nv == registers.activeLines && nv != 511;
    if (border.borderSpriteLine == sprites.spriteMappingLine) {
      const bool mode3 = registers.interlaceMode == 3;
      const int f = mode3 && oddField ? 1 : 0;
      const int limit = h40 ? 40 : 32;
      const int v = spriteLineValue(border.borderSpriteLine, f);
      for (int i = 0; i < sprites.spriteBackCount[f] && border.borderSpriteAddressCount < limit; ++i) {
        const SpriteEntry& e = sprites.spriteBack[f][i];
        int r = (v - e.rowBase) & 0xFFFF;
        if (e.vflip) r = (e.vCells * (mode3 ? 16 : 8) - 1 - r) & (mode3 ? 63 : 31);
        for (int cell = 0; cell < e.hCells && border.borderSpriteAddressCount < limit; ++cell) {
          const int tile = (cell * e.vCells + e.pattern + (r >> (mode3 ? 4 : 3))) & 0x7FF;
          int a = ((tile << (mode3 ? 6 : 5)) & 0xFFF0) + (r & (mode3 ? 15 : 7)) * 4;
          if ((registers.regs[1] & 0x80) && (registers.regs[6] & 0x20)) a += 0x10000;
          border.borderSpriteAddresses[border.borderSpriteAddressCount++] = a;
        }
      }
    }
    line = border.borderSpriteLine;
  } else if (c == 1) {
    line = border.borderSpriteLine;
  } else {
    line = lineNumber;
  }
  const bool firstBlank = c > 3 && vCounter == 511 && border.borderSpriteFirstBlankLine;
  if (!displayEnabled || (c >= 4 && inVBlank) || !(line == border.borderSpriteLine || firstBlank)) return;
  if (firstBlank && c == 4) border.borderSpriteReadIndex = 0;
  if (border.borderSpriteReadIndex < border.borderSpriteAddressCount)
    border.borderSpriteLatched[c] = border.borderSpriteAddresses[border.borderSpriteReadIndex++];
  const int A = border.borderSpriteLatched[c];
  if (borderModeFive()) {
    border.borderReadAddress = A & 0x3FC;
    border.borderReadActive = true;
    border.borderCapturedInUse = false;
    border.borderReadColumn = (mSprite(h40, c) + (A >> 10) + (c < 2 ? 0 : (h40 ? 210 : 171)) + 15) & 63;
  } else {
    border.borderReadActive = false;
  }
  border.borderSpriteFetched = true;
}

void VDP::processExtraBorderRead(int type, int column) {
  const bool notBlank = displayEnabled && !inVBlank && !blanked;
  auto readValue = [&](int slot, int index) {
    if (slot < 0 || slot >= 40) return;
    uint8_t* out = border.borderSourceValues[slot];
    if (!border.borderReadActive) {
      std::fill_n(out, 4, uint8_t{0});
    } else if (border.borderCapturedInUse) {
      std::copy_n(&border.borderCapturedWords[index * 4], 4, out);
    } else {
      borderReadBytes(vram, border.borderReadAddress + index * 1024, out);
    }
  };
  switch (type) {
    case 0:
      if (!isH40() && column == 33) {
        readValue(column, (border.borderReadColumn + 48) & 63);
      } else if (column < 40) {
        processBorderSpriteSource(column);
        readValue(column, (mPrime(isH40(), column) + border.borderReadColumn +
                           (column < 2 ? 0 : (isH40() ? 46 : 85)) - 15) &
                              63);
      }
      break;
    case 1: {
      if (!notBlank) break;
      readHorizontalScroll();
      const int v = (registers.interlaceMode == 1 || registers.interlaceMode == 3) ? lineNumber : vCounter;
      uint32_t offset = 0;
      if (registers.hscrollMode == 2) offset = static_cast<uint32_t>(v << 2) & 0x3E0;
      if (registers.hscrollMode == 3) offset = static_cast<uint32_t>(v & 255) << 2;
      pointBorderRead(registers.hscrollBase + offset, 15);
      break;
    }
    // The left cells' names (captureBorderTileNames' column offset for
    // them, 266 or 262, is this read's 10 or 6 taken modulo the 64 columns).
    case 2: captureBorderTileNames(0, 0); break;
    case 5: captureBorderTileNames(0, 1); break;
    case 3:
    case 4: captureBorderTileBytes(0, 0, type - 3); break;
    case 6:
    case 7: captureBorderTileBytes(0, 1, type - 6); break;
    case 8: captureBorderTileNames(1, 0); break;
    case 9:
    case 10: captureBorderTileBytes(1, 0, type - 9); break;
    case 11:
    case 12: captureBorderTileBytes(1, 1, type - 11); break;
    default: break;
  }
}

// The sprite-source extra reads from `cursor` on that are due at `last`, as
// processExtraBorderRead runs them one by one, in one loop: the line's
// conditions are worked out once and the border read is kept in locals.
// Stops at the first read of another kind, or one the loop does not cover
// (H32's column 33, columns below 4); returns the next cursor.
int VDP::runSpriteSourceReads(int cursor, int last, int limit) {
  const bool h40 = isH40();
  const VDPBorderExtraTiming& ex = h40 ? kBorderExtraTiming40 : kBorderExtraTiming32;
  // For each cursor, where its run of reads this loop covers ends: the
  // loop then tests only the clock. A run's columns follow one another.
  struct RunEnds {
    uint8_t end[2][49];
  };
  static const RunEnds runs = [] {
    RunEnds r{};
    for (int h = 0; h < 2; ++h) {
      const VDPBorderExtraTiming& t = h ? kBorderExtraTiming40 : kBorderExtraTiming32;
      int end = t.count;
      r.end[h][t.count] = static_cast<uint8_t>(end);
      for (int k = t.count - 1; k >= 0; --k) {
        const int c = t.reads[k].column;
        if (t.reads[k].extraId != 0 || c < 4 || c >= 40 || (h == 0 && c == 33))
          end = k;
        else if (k + 1 < end && t.reads[k + 1].column != c + 1)
          end = k + 1;
        r.end[h][k] = static_cast<uint8_t>(end);
      }
    }
    return r;
  }();
  if (cursor >= limit) return cursor;
  const int end = std::min<int>(limit, runs.end[h40][cursor]);
  const bool firstBlank = vCounter == 511 && border.borderSpriteFirstBlankLine;
  const bool step = displayEnabled && !inVBlank && (lineNumber == border.borderSpriteLine || firstBlank);
  const bool modeFive = borderModeFive();
  const int sourceBase = h40 ? 210 : 171, valueBase = h40 ? 46 : 85;
  const int* const prime = kBorderColumns.prime[h40];
  const int* const sprite = kBorderColumns.sprite[h40];
  uint64_t done = border.borderDoneMask;
  int readIndex = border.borderSpriteReadIndex;
  const int count = border.borderSpriteAddressCount;
  int address = border.borderReadAddress, column = border.borderReadColumn;
  bool active = border.borderReadActive, captured = border.borderCapturedInUse;
  bool fetched = border.borderSpriteFetched;
  const uint8_t* const mem = vram;
  // A read of a stepping line latches the next sprite's row for its column.
  auto latchRow = [&](int c) {
    if (firstBlank && c == 4) readIndex = 0;
    if (readIndex < count) border.borderSpriteLatched[c] = border.borderSpriteAddresses[readIndex++];
  };
  if (step && modeFive) {
    // Every read points the border read at its latched row, the last one
    // where the loop ends: only the rows' bytes are taken in the loop.
    int lastColumn = -1;
    int due = cursor;
    while (due < end && ex.reads[due].mclk <= last) ++due;
    const int n = due - cursor, first = n > 0 ? ex.reads[cursor].column : 0;
    const uint64_t bits = n > 0 ? ((uint64_t{1} << n) - 1) << first : 0;
    if (n > 0 && (done & bits) == 0 && !(firstBlank && first <= 4 && 4 < first + n)) {
      // Columns first to first + n - 1, none read yet, none starting the
      // list again: the rows left in the list are latched in column order,
      // then every column's bytes taken.
      done |= bits;
      int* const latched = border.borderSpriteLatched;
      for (int c = first; c < first + n && readIndex < count; ++c)
        latched[c] = border.borderSpriteAddresses[readIndex++];
      for (int c = first; c < first + n; ++c)
        std::memcpy(border.borderSourceValues[c], mem + (latched[c] & 0xFFFC), 4);
      lastColumn = first + n - 1;
      cursor = due;
    }
    for (; cursor < end && ex.reads[cursor].mclk <= last; ++cursor) {
      const int c = ex.reads[cursor].column;
      const uint64_t bit = uint64_t{1} << c;
      if (done & bit) continue;
      done |= bit;
      latchRow(c);
      // The value column cancels the source column: the latched row's bytes.
      std::memcpy(border.borderSourceValues[c], mem + (border.borderSpriteLatched[c] & 0xFFFC), 4);
      lastColumn = c;
    }
    if (lastColumn >= 0) {
      const int A = border.borderSpriteLatched[lastColumn];
      address = A & 0x3FC;
      column = (sprite[lastColumn] + (A >> 10) + sourceBase + 15) & 63;
      active = fetched = true;
      captured = false;
    }
  }
  for (; cursor < end && ex.reads[cursor].mclk <= last; ++cursor) {
    const int c = ex.reads[cursor].column;
    const uint64_t bit = uint64_t{1} << c;
    if (done & bit) continue;
    done |= bit;
    if (step) {
      // Outside mode 5 the read only latches its row.
      latchRow(c);
      fetched = true;
      active = false;
    }
    uint8_t* out = border.borderSourceValues[c];
    const int i = (prime[c] + column + valueBase - 15) & 63;
    if (!active)
      std::fill_n(out, 4, uint8_t{0});
    else if (captured)
      std::copy_n(&border.borderCapturedWords[i * 4], 4, out);
    else
      borderReadBytes(mem, address + i * 1024, out);
  }
  border.borderDoneMask = done;
  border.borderSpriteReadIndex = readIndex;
  border.borderReadAddress = address;
  border.borderReadColumn = column;
  border.borderReadActive = active;
  border.borderCapturedInUse = captured;
  border.borderSpriteFetched = fetched;
  return cursor;
}

void VDP::processBorderSourcesThroughMclk(int mclk, bool early) {
  const std::array<int, 7>& src = isH40() ? kBorderSourceTiming40 : kBorderSourceTiming32;
  const VDPBorderExtraTiming& ex = isH40() ? kBorderExtraTiming40 : kBorderExtraTiming32;
  const int extraLimit = early ? (isH40() ? 43 : 36) : ex.count;
  for (;;) {
    const int ts = (border.borderSourceCursor < 5 && !(early && border.borderSourceCursor >= 2))
                       ? src[border.borderSourceCursor]
                       : 3421;
    const int te = border.borderExtraCursor < extraLimit ? ex.reads[border.borderExtraCursor].mclk : 3421;
    if (mclk < std::min(ts, te)) break;
    if (te < ts) {
      if (ex.reads[border.borderExtraCursor].extraId == 0 && !forceExactRender) {
        const int before = border.borderExtraCursor;
        border.borderExtraCursor = runSpriteSourceReads(before, std::min(mclk, ts - 1), extraLimit);
        if (border.borderExtraCursor != before) continue;
      }
      const VDPBorderExtraRead& r = ex.reads[border.borderExtraCursor++];
      const int bit = r.extraId == 0 ? r.column : 39 + r.extraId;
      if (!(border.borderDoneMask & (uint64_t{1} << bit))) {
        border.borderDoneMask |= uint64_t{1} << bit;
        processExtraBorderRead(r.extraId, r.column);
      }
      continue;
    }
    const int s = border_timing::kSourceSlot[border.borderSourceCursor++];
    if (s < 0) {
      if (!displayEnabled || inVBlank || blanked) continue;
      captureBorderTileNames(1, 1);
      border.borderPalette[0] = static_cast<uint8_t>((border.borderCells[1][1][0].name >> 13) & 3);
      border.borderPalette[1] = static_cast<uint8_t>((border.borderCells[1][1][1].name >> 13) & 3);
      border.borderFineOffset[0] = static_cast<uint8_t>(lineHScrollA & 15);
      border.borderFineOffset[1] = static_cast<uint8_t>(lineHScrollB & 15);
    } else {
      processBorderSpriteSource(s);
      const int i =
          (mPrime(isH40(), s) + border.borderReadColumn + (s < 2 ? 0 : (isH40() ? 46 : 85)) - 15) & 63;
      uint8_t* out = border.borderSourceValues[s];
      if (!border.borderReadActive)
        std::fill_n(out, 4, uint8_t{0});
      else if (border.borderCapturedInUse)
        std::copy_n(&border.borderCapturedWords[i * 4], 4, out);
      else
        borderReadBytes(vram, border.borderReadAddress + i * 1024, out);
    }
  }
}

uint8_t VDP::borderFetchColour(int p, int x) const {
  const int d = x - border.borderFineOffset[p];
  const int column = d >= 0 ? d / 16 : -((15 - d) / 16);
  const int cell = (d - 16 * column) / 8;
  const int byte = (d >> 1) & 3;
  const int slot = (4 * p + border.borderReadColumn + 8 * column + cell) & 63;
  const uint8_t v = border.borderCapturedInUse
                        ? border.borderCapturedWords[slot * 4 + byte]
                        : vram[(border.borderReadAddress + slot * 1024 + byte) & 0xFFFF];
  const int nibble = (d & 1) ? (v & 15) : (v >> 4);
  return static_cast<uint8_t>(nibble | (border.borderPalette[cell & 1] & 15) << 4);
}

const VDP::TracePixelTarget& VDP::tracePixelTarget() {
  static const TracePixelTarget target = [] {
    TracePixelTarget t;
    if (const char* v = std::getenv("GENESIS_TRACE_PIXEL"))
      t.on = std::sscanf(v, "%d:%d:%d", &t.frame, &t.line, &t.x) == 3;
    return t;
  }();
  return target;
}

bool VDP::spritePipelineLogEnabledForFrameLine(int frame, int line) {
  struct Window {
    bool on = false;
    int frameFirst = 0, frameLast = 0, lineFirst = 0, lineLast = 0;
  };
  static const Window w = [] {
    Window r;
    // A line per sprite entry and per cell drawn: only in the developer mode.
    r.on = debugMode && zudarodi::devSwitchOn("GENESIS_LOG_SPRITE_PIPELINE");
    r.frameFirst = zudarodi::devSwitchInteger("GENESIS_LOG_SPRITE_FRAME_FIRST");
    r.frameLast = zudarodi::devSwitchInteger("GENESIS_LOG_SPRITE_FRAME_LAST");
    r.lineFirst = zudarodi::devSwitchInteger("GENESIS_LOG_SPRITE_LINE_FIRST");
    r.lineLast = zudarodi::devSwitchInteger("GENESIS_LOG_SPRITE_LINE_LAST");
    return r;
  }();
  return w.on && DevSwitches::inWindow(frame, w.frameFirst, w.frameLast) &&
         DevSwitches::inWindow(line, w.lineFirst, w.lineLast);
}
