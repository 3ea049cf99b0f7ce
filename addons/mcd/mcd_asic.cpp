/*
 * Sets up a stamp conversion and renders it one output line at a time. start() latches the trace
 * base and fixes the line count and tick cost; convertLine() follows one trace vector through the
 * stamp map and writes 4-bit pixels to the image buffer in the same word RAM. It reads the size,
 * offset and map registers on each call, so changing them between lines alters the lines still to
 * come.
 */
#include "addons/mcd/mcd_asic.h"

#include "addons/mcd/mcd_gate_array.h"

void McdAsic::start(uint16_t value, bool oneMegMode, uint8_t pm) {
  traceVectorBase = value;
  reserved = false;
  // A write while busy starts over.
  busy = false;
  if (oneMegMode || vDotSize == 0) return;
  priorityMode = pm;
  lineCount = vDotSize;
  currentLine = 0;
  const uint32_t offset = imageBufferOffset;
  // Offset 0 with 256 dots gives 4 * (63 * 9) + 52 = 2320 ticks. Zero dots is split off because
  // hDotSize - 1 could wrap in unsigned arithmetic.
  ticksPerLine = hDotSize == 0 ? 0 : 4 * ((offset & 3) * 2 + (((offset & 7) + hDotSize - 1) >> 2) * 9) + 52;
  startTime = 0;
  elapsed = 0;
  busy = true;
}

void McdAsic::convertLine(uint32_t line, McdWordRam& wordRam, McdPriorityMode mode) const {
  if (hDotSize == 0) return;
  constexpr uint32_t kMask = McdWordRam::kSize - 1;
  uint8_t* ram = wordRam.data;
  auto word = [ram](uint32_t a) { return uint32_t(ram[a & kMask] << 8 | ram[(a + 1) & kMask]); };

  const uint32_t trace = ((uint32_t(traceVectorBase) >> 1) + line) * 8;
  // Start points carry 3 fraction bits and deltas 11; the shift by 8 aligns them, so x >> 11 is a
  // whole dot.
  uint32_t x = word(trace) << 8, y = word(trace + 2) << 8;
  // The deltas are signed: a turn past 90 degrees steps backwards.
  const uint32_t dx = uint32_t(int32_t(int16_t(word(trace + 4)))),
                 dy = uint32_t(int32_t(int16_t(word(trace + 6))));

  const bool repeat = stampSize & 1, big = stampSize & 2, bigMap = stampSize & 4;
  static constexpr uint16_t kBaseMasks[4] = {0xFF80, 0xFFE0, 0x8000, 0xE000};
  const uint32_t mapBase = uint32_t(stampMapBase & kBaseMasks[(stampSize >> 1) & 3]) * 4;
  const uint32_t mapSize = bigMap ? 4096 : 256;
  const uint32_t s = big ? 5 : 4;
  // Log2 of the stamps in a map row: 256 dots of 32-dot stamps make 8, so k is 3.
  const uint32_t k = (bigMap ? 8 : 4) - (big ? 1 : 0);
  const uint32_t e = big ? 31 : 15;
  const uint32_t cellsPerColumn = big ? 4 : 2;
  const uint32_t numberMask = big ? 0x7FC : 0x7FF;

  uint32_t m = imageBufferOffset & 7;
  const uint32_t r = ((imageBufferOffset >> 3) & 7) + line;
  const uint32_t rowBase = 32 * ((imageBufferStart >> 3) + (r >> 3)) + 4 * (r & 7);
  // Cells run down a column first, so moving 8 dots right skips vCellSize + 1 cells.
  const uint32_t columnStride = 32 * (uint32_t(vCellSize) + 1);

  for (uint32_t i = 0; i < hDotSize; ++i) {
    uint32_t u = x >> 11, w = y >> 11;
    // Stays 0 outside a non-repeating map or for stamp 0, and Replace still writes it.
    uint8_t pixel = 0;
    if (repeat) {
      u &= mapSize - 1;
      w &= mapSize - 1;
    }
    if (u < mapSize && w < mapSize) {
      const uint32_t entry = word((mapBase + 2 * ((u >> s) + ((w >> s) << k))) & 0x3FFFE);
      const uint32_t n = entry & numberMask;
      if (n != 0) {
        // The stamp turned anticlockwise by 90 degrees x (R0 + 2 x R1), then
        // mirrored by H-flip.
        const uint32_t a0 = u & e, b0 = w & e;
        const bool hflip = entry & 0x8000, r0 = entry & 0x2000, r1 = entry & 0x4000;
        const uint32_t flip = r1 ? e : 0;
        // XOR with e mirrors a coordinate within the stamp: 3 ^ 15 = 12.
        const uint32_t a = a0 ^ flip ^ (hflip ? e : 0), b = b0 ^ flip;
        uint32_t px = a, py = b;
        if (r0) {
          px = b0 ^ e ^ flip;
          py = a;
        }
        const uint8_t byte =
            ram[(n * 128 + ((px >> 3) * cellsPerColumn + (py >> 3)) * 32 + (py & 7) * 4 + ((px & 7) >> 1)) &
                kMask];
        pixel = (px & 1) ? byte & 0xF : byte >> 4;
      }
    }
    uint8_t& dest = ram[(rowBase + columnStride * (m >> 3) + ((m >> 1) & 3)) & kMask];
    const uint32_t shift = (m & 1) ? 0 : 4;
    const uint8_t stored = (dest >> shift) & 0xF;
    bool write = true;
    switch (mode) {
      case McdPriorityMode::Replace: break;
      case McdPriorityMode::Underwrite: write = stored == 0; break;
      case McdPriorityMode::Overwrite: write = pixel != 0; break;
      case McdPriorityMode::NoChange: write = false; break;
    }
    if (write) dest = uint8_t((dest & ~(0xF << shift)) | pixel << shift);
    ++m;
    x = (x + dx) & 0xFFFFFF;
    y = (y + dy) & 0xFFFFFF;
  }
}
