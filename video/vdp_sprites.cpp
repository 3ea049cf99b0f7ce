// Sprites: the scan of the attribute cache, the mapping of found sprites,
// the pattern fetch, the decoded sprite line and its compositing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "video/vdp.h"
#include "video/vdp_vram128k.h"

namespace {

// Provenance of a sprite pixel at (x, line): q and row are its column and
// row in the pattern as fetched, (localX, localY) the pixel inside the
// sprite as on screen (localY in the line values the VDP compares),
// lineValue the line's value, cellHeight 8 or 16 (double-resolution
// interlace), rowAddress the VDP's row address (bit 16 from register 6 in
// 128 KiB mode).
void spriteProvenance(VDPDebugPixelProvenance& r, const SpriteEntry& e, int x, int line, int n, int q,
                      int row, int localY, int lineValue, int cellHeight, int tile, uint32_t rowAddress,
                      bool wide, int width, int height) {
  // Resetting the whole record first keeps fields not set below from carrying over from an earlier
  // sprite at this pixel.
  r = VDPDebugPixelProvenance{};
  r.valid = 1;
  r.displayX = x;
  r.displayY = line;
  r.activeWidth = static_cast<int16_t>(width);
  r.activeHeight = static_cast<int16_t>(height);
  r.source = 4;
  r.priority = e.priority;
  r.paletteLine = e.palette;
  r.colorIndex = static_cast<uint8_t>(n);
  r.tileInfoValid = 1;
  r.tileLocalX = static_cast<uint8_t>(q);
  r.tileLocalY = static_cast<uint8_t>(row);
  VDPDebugSpriteProvenance& s = r.sprite;
  s.spriteValid = 1;
  s.satIndex = e.number;
  // The table address can need 17 bits, so this field holds only the low 16 and satAddress128K
  // holds the full value.
  s.satAddress = static_cast<uint16_t>(e.tableAddress);
  s.satAddress128K = static_cast<uint32_t>(e.tableAddress);
  s.satMapped128K = e.wide;
  s.spriteX = e.x;
  s.spriteY = lineValue - localY;
  // localX counts screen columns from the sprite's left edge and ignores the flip. The pattern
  // column, with the flip applied, is in tileLocalX.
  s.localX = x - e.x;
  s.localY = localY;
  s.cellX = s.localX >> 3;
  s.cellY = localY / cellHeight;
  s.patternIndex = static_cast<uint16_t>(tile);
  notePatternRow(s, rowAddress, row, wide);
  s.hflip = e.hflip;
  s.vflip = e.vflip;
}

}  // namespace

int VDP::spriteLineValue(int line, int field) const {
  const int v =
      (registers.interlaceMode == 1 || registers.interlaceMode == 3) ? line : verticalCounterForLine(line);
  return registers.interlaceMode == 3 ? 2 * v + field : v;
}

// A pattern takes 32 bytes, or 64 in interlace mode 3, with 4 bytes per row. The mask wraps the
// pattern address within 64 KiB, so in mode 3 tile 0x400 lands on address 0 again. rowInCell is
// the row after any vertical flip.
uint32_t VDP::spriteRowAddress(int tile, int rowInCell) const {
  const bool mode3 = registers.interlaceMode == 3;
  uint32_t a =
      ((static_cast<uint32_t>(tile) << (mode3 ? 6 : 5)) & 0xFFF0) + static_cast<uint32_t>(rowInCell) * 4;
  if ((registers.regs[1] & 0x80) && (registers.regs[6] & 0x20)) a |= 0x10000;
  return a;
}

// Patterns of a sprite are numbered down each column, then across. With 3 cells of height, pattern
// 0x100, cell 1 and r = 10, the tile is 3 * 1 + 1 + 0x100 = 0x104; if the sprite is two cells wide
// and hflip is set, the column becomes 0 and the tile 0x101. The caller has already applied the
// vertical flip to r. The bytes stay in stored order, because hflip within a cell is left to
// patternRowPixels.
void VDP::readSpriteRow(const SpriteEntry& e, int cell, int r, uint8_t (&bytes)[4]) const {
  const bool mode3 = registers.interlaceMode == 3;
  const int cc = e.hflip ? e.hCells - 1 - cell : cell;
  const int tile = (e.vCells * cc + (r >> (mode3 ? 4 : 3)) + e.pattern) & 0x7FF;
  uint32_t a = ((static_cast<uint32_t>(tile) << (mode3 ? 6 : 5)) & 0xFFF0) +
               static_cast<uint32_t>(r & (mode3 ? 15 : 7)) * 4;
  const bool wide = registers.regs[1] & 0x80;
  if (wide) {
    if (registers.regs[6] & 0x20) a |= 0x10000;
    // In this mode a row is built from one 16-bit word: each of its two bytes fills two of the
    // four, the one at base + 1 first.
    const uint32_t base = patternWord128k(a) & 0xFFFF;
    bytes[0] = bytes[1] = vram[(base + 1) & 0xFFFF];
    bytes[2] = bytes[3] = vram[base & 0xFFFF];
    return;
  }
  if (a <= 0xFFFC) {
    std::memcpy(bytes, vram + a, 4);  // the usual row: no wrap at the top of VRAM
    return;
  }
  for (int i = 0; i < 4; ++i) bytes[i] = vram[(a + static_cast<uint32_t>(i)) & 0xFFFF];
}

// Clears field f's line only when something has been written since the last clear. Bit 0 of
// spriteLineClean covers the colour, layer, solo and taken arrays, bit 1 the metadata, which is
// cleared only when rich capture wants it. Code that writes these arrays must zero the flags, as
// spriteCellPixels does, or old pixels survive into the next line. The pattern index, snapshot and
// sprite index arrays are not cleared, so read them only where spriteLineTaken is set.
void VDP::clearSpriteLinePixels(int f) {
  if (forceExactRender) spriteLineClean[f] = 0;  // the exact renderer clears every time
  if (!(spriteLineClean[f] & 1)) {
    std::fill(std::begin(spriteLine.spriteSoloColor[f]), std::end(spriteLine.spriteSoloColor[f]), uint8_t{0});
    std::fill(std::begin(spriteLine.spriteLineColor[f]), std::end(spriteLine.spriteLineColor[f]),
              uint16_t{0});
    std::fill(std::begin(spriteLine.spriteLineLayer[f]), std::end(spriteLine.spriteLineLayer[f]), uint8_t{0});
    std::fill(std::begin(spriteLine.spriteLineTaken[f]), std::end(spriteLine.spriteLineTaken[f]), uint8_t{0});
    spriteLineClean[f] |= 1;
  }
  if (lineRichCapture && !(spriteLineClean[f] & 2)) {
    std::fill(std::begin(spriteLine.spriteLineMetadata[f]), std::end(spriteLine.spriteLineMetadata[f]),
              kBackdropMetadata);
    spriteLineClean[f] |= 2;
  }
}

void VDP::clearSpriteLineBuffers() {
  for (int f = 0; f < 2; ++f) {
    clearSpriteLinePixels(f);
    spriteLine.spriteLineDecoded[f] = false;
    spriteLine.spriteLineRichAtDecode[f] = false;
    // Line -1 matches no real line, so compositeSprites will not take the empty buffer for a
    // decoded one.
    spriteLine.spriteLineDecodedLine[f] = -1;
    spriteLine.spriteDotCount[f] = 0;
    spriteLine.spriteDotLimitReached[f] = false;
  }
}

// Fills an entry from two sources: the vertical position and size come from the attribute cache,
// the attribute word and horizontal position from VRAM at the moment of the mapping step. A table
// write before that step therefore still changes pattern, flips, palette and x.
void VDP::mapSpriteLineEntry(SpriteEntry& e, int line, int field) {
  const bool wide = registers.regs[1] & 0x80;
  const uint32_t address = (registers.spriteBase + 8u * e.number) & 0x1FFFF;
  auto rd = [&](uint32_t a) { return wide ? vram[vramByte128k(a & 0x1FFFF) & 0xFFFF] : vram[a & 0xFFFF]; };
  const uint16_t word = static_cast<uint16_t>(rd(address + 4) << 8 | rd(address + 5));
  // Nine bits of position, so after the subtraction of 128 below x runs from -128 to 383. A raw
  // value of 0 becomes -128, which the masking tests look for.
  const int X = (rd(address + 6) & 1) << 8 | rd(address + 7);
  const uint8_t* c = &sprites.spriteAttributeCache[e.number * 4];
  const int v = spriteLineValue(line, field);
  const int mask = registers.interlaceMode == 3 ? 63 : 31;
  // Stores the line value of the sprite's top row. The low byte of y is enough, because the 128 or
  // 256 line offset is a multiple of the mask's range and drops out. With v = 20 and c[1] = 144,
  // (20 - 144) & 31 is row 4 and rowBase is 16. A sprite that starts above the screen wraps to a
  // large 16-bit value, and the & 0xFFFF in later subtractions undoes that.
  e.rowBase = static_cast<uint16_t>(v - ((v - c[1]) & mask));
  e.hCells = static_cast<uint8_t>(((c[2] >> 2) & 3) + 1);
  e.vCells = static_cast<uint8_t>((c[2] & 3) + 1);
  e.priority = word >> 15;
  e.palette = (word >> 13) & 3;
  e.vflip = (word >> 12) & 1;
  e.hflip = (word >> 11) & 1;
  e.pattern = word & 0x7FF;
  e.x = static_cast<int16_t>(X - 128);
  e.tableAddress = static_cast<int>(address);
  e.wide = wide;
  // Until the pattern slot fills rowBytes, spriteCellPixels has to read this sprite's rows from
  // VRAM.
  e.fetched = 0;
}

void VDP::processSpriteScanSlot(bool lastSlot) {
  if (scanSpriteSlot(sprites.spritePipelines, lastSlot)) ports.spriteOverflow = true;
}

// Follows the link list by up to two sprites per pipeline and slot, and stores those that cross
// the pipeline's line. It changes only the pipelines passed in and reports overflow as its result,
// so the forecast can run it on copies without touching the status flag.
bool VDP::scanSpriteSlot(SpriteLinePipeline (&pipelines)[2], bool lastSlot) const {
  const bool mode3 = registers.interlaceMode == 3;
  const int limit = isH40() ? 80 : 64;
  const int perLine = isH40() ? 20 : 16;
  const int yMask = mode3 ? 0x3FF : 0x1FF;
  const int cellHeight = mode3 ? 16 : 8;
  bool overflow = false;
  for (int pi = 0; pi < (mode3 ? 2 : 1); ++pi) {
    SpriteLinePipeline& p = pipelines[pi];
    if (p.done || p.line < 0) continue;
    const int value = spriteLineValue(p.line, pi);
    for (int step = 0; step < 2 && !p.done; ++step) {
      // A link at or beyond the table size ends the list, which also keeps the cache index below
      // within range.
      if (p.examined >= limit || p.nextLink >= limit) {
        p.done = 1;
        break;
      }
      const uint8_t* c = &sprites.spriteAttributeCache[p.nextLink * 4];
      const int y = (c[0] << 8 | c[1]) & 0x3FF;
      const int vCells = (c[2] & 3) + 1;
      // The masked subtraction tests top and bottom in one comparison. With value 20 and y 144 the
      // row is 4, a hit. With value 10 it is -6, which wraps to 506 and lies beyond any sprite
      // height.
      const int row = (value + (mode3 ? 256 : 128) - y) & yMask;
      if (row < vCells * cellHeight) {
        // The line is full only when one more sprite is found: 20 sprites in 40-column mode raise
        // nothing, the 21st sets overflow, is not stored and ends the scan.
        if (p.foundCount >= perLine) {
          overflow = true;
          p.done = 1;
        } else {
          p.found[p.foundCount++] = {p.nextLink,
                                     c[2],
                                     static_cast<uint8_t>(c[3] & 0x7F),
                                     static_cast<uint16_t>(y),
                                     static_cast<uint8_t>(vCells),
                                     static_cast<uint8_t>(row)};
        }
      }
      ++p.examined;
      const uint8_t link = c[3] & 0x7F;
      p.nextLink = link;
      // Link 0 closes the list. The examined count is what stops a list whose links form a loop
      // without passing 0.
      if (link == 0 || p.examined >= limit) p.done = 1;
    }
    // The scan cannot run past its last slot, even if links remain.
    if (lastSlot) p.done = 1;
  }
  return overflow;
}

// Finds the master clock time within the line at which the scan will set overflow, or kLineMclk if
// it will not. The result is kept until prepareSpriteLine sets it back to -1, so whatever changes
// the scan's input in the middle of a line must reset it too.
int VDP::spriteScanOverflowMclk() const {
  if (spriteScanOverflowForecast >= 0) return spriteScanOverflowForecast;
  // The scan's slots left, on a copy, as processSpritePipelineThroughMclk
  // runs them: nothing they read changes while the forecast is kept.
  const VDPSpriteTiming& st = isH40() ? kSpriteTiming40 : kSpriteTiming32;
  SpriteLinePipeline p[2] = {sprites.spritePipelines[0], sprites.spritePipelines[1]};
  int at = kLineMclk;
  for (int cursor = sprites.spriteScanCursor; cursor < st.scanCount && p[0].line >= 0 && !p[0].done;
       ++cursor) {
    if (scanSpriteSlot(p, cursor + 1 == st.scanCount)) {
      at = st.scan[cursor];
      break;
    }
  }
  spriteScanOverflowForecast = at;
  return at;
}

// Maps at most one sprite per field, placed so that F found sprites use the last F steps. With 20
// steps and 3 found, steps 17, 18 and 19 do the work, since n is then 3, 2 and 1.
void VDP::runSpriteMappingStep(int j) {
  const int count = isH40() ? 20 : 16;
  const int n = count - j;
  for (int f = 0; f < (registers.interlaceMode == 3 ? 2 : 1); ++f) {
    const SpriteLinePipeline& p = sprites.spritePipelines[f];
    // A pipeline that points at a line other than the one being mapped counts as having found
    // nothing.
    const int F = p.line == sprites.spriteMappingLine ? std::min(p.foundCount, 20) : 0;
    if (F >= n && sprites.spriteBackCount[f] < F) {
      SpriteEntry& e = sprites.spriteBack[f][sprites.spriteBackCount[f]];
      e = SpriteEntry{};
      e.number = p.found[sprites.spriteBackCount[f]].number;
      e.link = p.found[sprites.spriteBackCount[f]].link;
      mapSpriteLineEntry(e, sprites.spriteMappingLine, f);
      ++sprites.spriteBackCount[f];
    }
  }
  // Goes false on the last step, after which the remaining slots only move the cursor.
  sprites.spriteMappingActive = n > 1;
}

// Latches both planes' scroll words for the line. While the display is off or blanked it returns
// early and the previous values stay.
void VDP::readHorizontalScroll() {
  if (!displayEnabled || inVBlank || blanked) return;
  const int v = (registers.interlaceMode == 1 || registers.interlaceMode == 3) ? lineNumber : vCounter;
  uint32_t offset = 0;
  if (registers.hscrollMode == 2) offset = static_cast<uint32_t>(v << 2) & 0x3E0;
  if (registers.hscrollMode == 3) offset = static_cast<uint32_t>(v & 255) << 2;
  const uint32_t a = registers.hscrollBase + offset;
  const bool wide = registers.regs[1] & 0x80;
  uint8_t b[4];
  for (uint32_t i = 0; i < 4; ++i)
    b[i] = wide ? vram[vramByte128k((a + i) & 0x1FFFF) & 0xFFFF] : vram[(a + i) & 0xFFFF];
  lineHScrollA = static_cast<uint16_t>(b[0] << 8 | b[1]);
  lineHScrollB = static_cast<uint16_t>(b[2] << 8 | b[3]);
}

// Catches up on the line's sprite and border events due by mclk. The cursors remember what has
// run, so calls may come at any spacing as long as time does not go backwards within a line. The
// scan runs before the mapping because mapping reads the scan's found counts.
void VDP::processSpritePipelineThroughMclk(int mclk) {
  if (mclk < sprites.spriteNextEventMclk) return;
  const bool h40 = isH40();
  const VDPSpriteTiming& st = h40 ? kSpriteTiming40 : kSpriteTiming32;
  const VDPBorderExtraTiming& ex = h40 ? kBorderExtraTiming40 : kBorderExtraTiming32;
  const std::array<int, 7>& src = h40 ? kBorderSourceTiming40 : kBorderSourceTiming32;
  const bool lineBlank = !displayEnabled || inVBlank || blanked;
  // Most events are one read of one kind: the border walk is entered only
  // when one of its reads is due (the early walk stops before the third
  // source and the late extra reads).
  auto borderDue = [&](bool early) {
    const int extraLimit = early ? (h40 ? 43 : 36) : ex.count;
    return (border.borderSourceCursor < (early ? 2 : 5) && src[border.borderSourceCursor] <= mclk) ||
           (border.borderExtraCursor < extraLimit && ex.reads[border.borderExtraCursor].mclk <= mclk);
  };
  if (borderDue(true)) processBorderSourcesThroughMclk(mclk, true);
  // Once the scan is idle (no line to scan, or it is done) its slots only
  // move the cursor.
  while (sprites.spriteScanCursor < st.scanCount && st.scan[sprites.spriteScanCursor] <= mclk) {
    if (lineBlank || sprites.spritePipelines[0].line < 0 || sprites.spritePipelines[0].done) {
      int cursor = sprites.spriteScanCursor;
      do ++cursor;
      while (cursor < st.scanCount && st.scan[cursor] <= mclk);
      sprites.spriteScanCursor = cursor;
      break;
    }
    ++sprites.spriteScanCursor;
    // The cursor has already moved on, so equality with scanCount marks the slot being run as the
    // last one.
    processSpriteScanSlot(sprites.spriteScanCursor == st.scanCount);
  }
  if (sprites.spriteMappingCursor < st.mappingCount && st.mapping[sprites.spriteMappingCursor] <= mclk) {
    int cursor = sprites.spriteMappingCursor;
    if (lineBlank || !sprites.spriteMappingActive) {
      // Nothing to map: the steps only move the cursor.
      while (cursor < st.mappingCount && st.mapping[cursor] <= mclk) ++cursor;
    } else {
      // Step j maps a field's next sprite once no more steps remain than the
      // field has found sprites: the steps before the first that maps only
      // note whether more follow (only a step that maps moves what sets it).
      const int count = h40 ? 20 : 16;
      // The value count means that no step maps anything. With 3 sprites found and 20 steps it
      // drops to 17, and when two fields are in use the earlier start wins. The exact renderer
      // starts at 0, so it runs every step in full.
      int firstMapping = forceExactRender ? 0 : count;
      for (int f = 0; f < (registers.interlaceMode == 3 ? 2 : 1) && firstMapping > 0; ++f) {
        const SpriteLinePipeline& p = sprites.spritePipelines[f];
        const int F = p.line == sprites.spriteMappingLine ? std::min(p.foundCount, 20) : 0;
        if (sprites.spriteBackCount[f] < F) firstMapping = std::min(firstMapping, count - F);
      }
      while (cursor < st.mappingCount && st.mapping[cursor] <= mclk) {
        const int j = cursor++;
        if (!sprites.spriteMappingActive) continue;
        if (j < firstMapping)
          sprites.spriteMappingActive = count - j > 1;
        else
          runSpriteMappingStep(j);
      }
    }
    sprites.spriteMappingCursor = cursor;
  }
  if (borderDue(false)) processBorderSourcesThroughMclk(mclk, false);
  // The nearest event still to come allows the early return at the top. With no events left it is
  // the end of the line, so further calls within the line cost one comparison.
  int next = kLineMclk;
  if (border.borderSourceCursor < 5) next = std::min(next, src[border.borderSourceCursor]);
  if (sprites.spriteScanCursor < st.scanCount) next = std::min(next, st.scan[sprites.spriteScanCursor]);
  if (sprites.spriteMappingCursor < st.mappingCount)
    next = std::min(next, st.mapping[sprites.spriteMappingCursor]);
  if (border.borderExtraCursor < ex.count) next = std::min(next, ex.reads[border.borderExtraCursor].mclk);
  sprites.spriteNextEventMclk = next;
}

// Turns the sprite state over at the start of a line. The front lists hold the sprites shown on
// this line; the back lists and pipelines are then pointed at the next one. The hand-over must
// come first, since the back counts are reset further down.
void VDP::prepareSpriteLine() {
  spriteScanOverflowForecast = -1;
  const int M = lineNumber;
  const bool mode3 = registers.interlaceMode == 3;
  planePatternsCaptured = false;
  border.borderExtraCursor = 0;
  border.borderSourceCursor = 0;
  border.borderDoneMask = 0;
  for (int f = 0; f < 2; ++f) {
    // The masking rule needs to know whether the previous line used up its cell budget, so the
    // flag is moved before this line's decode sets it anew.
    spriteLine.spriteDotsFullPreviousLine[f] = spriteLine.spriteDotsFull[f];
    spriteLine.spriteDotsFull[f] = false;
  }
  auto handOver = [&]() {
    for (int f = 0; f < 2; ++f) {
      if (f == 1 && !mode3) {
        sprites.spriteFrontCount[1] = 0;
        sprites.spriteFrontReady[1] = 0;
        sprites.spriteFrontLine[1] = -1;
        break;
      }
      sprites.spriteFrontCount[f] = sprites.spriteBackCount[f];
      sprites.spriteFrontReady[f] = 1;
      sprites.spriteFrontLine[f] = M;
      std::copy_n(sprites.spriteBack[f], sprites.spriteBackCount[f], sprites.spriteFront[f]);
    }
  };
  if (inVBlank || vCounter == 511) {
    for (int f = 0; f < 2; ++f) {
      sprites.spriteFrontCount[f] = 0;
      sprites.spriteFrontReady[f] = 0;
      sprites.spriteFrontLine[f] = -1;
    }
  } else if (M >= 0 && M < (isPal() ? 313 : 262)) {
    if (M == sprites.spriteMappingLine) {
      handOver();
    } else if (!blanked) {
      // The previous line did not prepare this one: do all of it now.
      SpriteLinePipeline saved[2] = {sprites.spritePipelines[0], sprites.spritePipelines[1]};
      sprites.spritePipelines[0].pointAt(M);
      sprites.spritePipelines[1].pointAt(mode3 ? M : -1);
      // Outside mode 3 the second pipeline has to count as done, or the loop below would not end
      // early.
      if (!mode3) sprites.spritePipelines[1].done = 1;
      const int steps = isH40() ? 40 : 32;
      for (int i = 1; i <= steps && !(sprites.spritePipelines[0].done && sprites.spritePipelines[1].done);
           ++i)
        processSpriteScanSlot(i == steps);
      // The mapping steps compare each pipeline's line with spriteMappingLine and ignore found
      // sprites if they differ, so this must be set before they run.
      sprites.spriteMappingLine = M;
      sprites.spriteBackCount[0] = sprites.spriteBackCount[1] = 0;
      const int maps = isH40() ? 20 : 16;
      for (int j = 0; j < maps; ++j) runSpriteMappingStep(j);
      if (M == sprites.spriteMappingLine && !inVBlank) handOver();
      sprites.spritePipelines[0] = saved[0];
      sprites.spritePipelines[1] = saved[1];
    } else {
      // Marks the line as ready but empty, which gives compositing a valid list with nothing to
      // draw.
      sprites.spriteFrontCount[0] = sprites.spriteFrontCount[1] = 0;
      sprites.spriteFrontReady[0] = 1;
      sprites.spriteFrontLine[0] = M;
      sprites.spriteFrontReady[1] = mode3 ? 1 : 0;
      sprites.spriteFrontLine[1] = mode3 ? M : -1;
    }
  }
  sprites.spriteScanCursor = sprites.spriteMappingCursor = 0;
  sprites.spriteNextEventMclk = 0;
  // With no sprites on the line the pattern slot has nothing to do and skips the decode as well;
  // spriteDotsFull then keeps the false set above.
  sprites.spritePatternPending = (sprites.spriteFrontReady[0] && sprites.spriteFrontCount[0] > 0) ||
                                 (mode3 && sprites.spriteFrontReady[1] && sprites.spriteFrontCount[1] > 0);
  if (inVBlank || blanked) {
    // Nothing is prepared for the next line, so if that line is visible the mismatch sends it
    // through the full scan and mapping above.
    sprites.spriteMappingLine = -1;
    sprites.spritePipelines[0].pointAt(-1);
    sprites.spritePipelines[1].pointAt(-1);
    return;
  }
  int N;
  if (isPal() || registers.activeLines == 224)
    N = vCounter == 511 ? 0 : M + 1;
  else
    N = M < 261 ? M + 1 : 0;
  sprites.spriteMappingLine = N;
  sprites.spriteMappingActive = true;
  sprites.spriteBackCount[0] = sprites.spriteBackCount[1] = 0;
  const bool inRange = N >= 0 && N < (isPal() ? 313 : 262);
  sprites.spritePipelines[0].pointAt(N);
  sprites.spritePipelines[1].pointAt(N);
  if (!inRange) sprites.spritePipelines[0].done = 1;
  if (!inRange || !mode3) sprites.spritePipelines[1].done = 1;
}

// Draws the part of one sprite cell that lies in [from, to), for both the line decode and the
// early walk. Call it in list order: the first opaque pixel at an x wins. The caller supplies seen
// and taken, at least as wide as the picture and zeroed before the first sprite, and gets keep
// called once for each pixel that wins. r is the row after the vertical flip, r0 the row on
// screen.
template <class Keep>
void VDP::spriteCellPixels(int f, const SpriteEntry& e, int c, int r, int r0, int from, int to, bool rich,
                           bool drawClass, uint8_t* seen, uint8_t* taken, Keep&& keep) {
  const bool mode3 = registers.interlaceMode == 3;
  const int m = mode3 ? 15 : 7;
  const int x0 = e.x + 8 * c;
  uint8_t bytes[4];
  if (e.fetched && c < 4)
    std::copy_n(e.rowBytes[c], 4, bytes);
  else
    readSpriteRow(e, c, r, bytes);
  uint32_t metaBase = 0;
  const int tile = (e.vCells * (e.hflip ? e.hCells - 1 - c : c) + (r >> (mode3 ? 4 : 3)) + e.pattern) & 0x7FF;
  const uint16_t snap =
      (rich && capturePatternKeys())
          ? internPattern(((static_cast<uint32_t>(tile) << (mode3 ? 6 : 5)) & 0xFFF0) |
                              ((registers.regs[1] & 0x80) && (registers.regs[6] & 0x20) ? 0x10000u : 0u),
                          registers.regs[1] & 0x80, e.hflip, e.vflip, r & m, bytes)
          : 0;
  if (rich) {
    const uint32_t pb = (static_cast<uint32_t>(tile) << (mode3 ? 6 : 5)) & 0xFFF0;
    const uint16_t pm = patternRenderMetadata(pb, mode3 ? 64 : 32, registers.regs[1] & 0x80, bytes, r & m);
    // Bits 12 to 15 and 16 to 18 are left zero here; the callers add the pixel's colour and its
    // screen column in the cell.
    metaBase = 3u | static_cast<uint32_t>(e.priority) << 2 | static_cast<uint32_t>((pm >> 8) & 15) << 4 |
               static_cast<uint32_t>(e.palette) << 8 | (mode3 ? 1u << 11 : 0u) |
               static_cast<uint32_t>(r0 & m) << 20 | static_cast<uint32_t>(pm & 0xFF) << 24;
  }
  const uint32_t pix = patternRowPixels(bytes, e.hflip);
  // The cell's pixels inside [from, to) and the picture, bounds read once:
  // the byte stores below could alias any field of the chip.
  const int kFrom = std::max({0, from - x0, -x0});
  const int kTo = std::min({8, to - x0, registers.activeWidth - x0});
  if (kFrom >= kTo) return;
  // Must be reset before the first store below, even if all pixels turn out transparent, because
  // the solo array receives attribute bits anyway.
  spriteLineClean[f] = 0;
  uint8_t* const solo = spriteLine.spriteSoloColor[f];
  const uint8_t soloBits = static_cast<uint8_t>(e.priority << 6 | e.palette << 4);
  const bool hflip = e.hflip;
  // kFrom is at most 7 here, so the shift is at most 28 bits and stays defined for a 32-bit value.
  uint32_t rest = pix << (4 * kFrom);  // the pixels from kFrom on, leftmost in the top nibble
  for (int k = kFrom; k < kTo; ++k, rest <<= 4) {
    const int x = x0 + k;
    const int n = static_cast<int>(rest >> 28);
    // Keeps the first non-zero colour, whatever the render filters say. A transparent pixel stores
    // only priority and palette, which a later sprite may still replace.
    if ((solo[x] & 15) == 0) solo[x] = static_cast<uint8_t>(soloBits | n);
    if (n == 0) continue;
    // Tested before the filter and the taken check, so hiding a class of sprites in the renderer
    // does not change the collision flag that a program can read.
    if (seen[x])
      ports.spriteCollision = true;
    else
      seen[x] = 1;
    // A filtered sprite does not claim the pixel, so a sprite further down the list can show
    // there.
    if (!drawClass || taken[x]) continue;
    taken[x] = 1;
    keep(x, n, k, hflip ? 7 - k : k, tile, snap, metaBase);
  }
}

// Fetches the rows of all front sprites in one go and decodes the line at once. Only the first
// call in a line does the work, as the pending flag is cleared at the end. VRAM writes after this
// point no longer affect the line's sprites.
void VDP::processSpritePatternSlot(int) {
  if (!sprites.spritePatternPending) return;
  const bool mode3 = registers.interlaceMode == 3;
  const int ch = mode3 ? 16 : 8;
  const int mask = mode3 ? 63 : 31;
  for (int f = 0; f < (mode3 ? 2 : 1); ++f) {
    if (!sprites.spriteFrontReady[f] || sprites.spriteFrontLine[f] != lineNumber) continue;
    const int v = spriteLineValue(lineNumber, f);
    for (int i = 0; i < sprites.spriteFrontCount[f]; ++i) {
      SpriteEntry& e = sprites.spriteFront[f][i];
      int r = (v - e.rowBase) & 0xFFFF;
      // Counts from the bottom of the whole sprite, not of one cell: two cells high, row 3 becomes
      // 16 - 1 - 3 = 12.
      if (e.vflip) r = (e.vCells * ch - 1 - r) & mask;
      for (int j = 0; j < e.hCells && j < 4; ++j) readSpriteRow(e, j, r, e.rowBytes[j]);
      e.fetched = 1;
    }
    decodeSpriteLineBuffer(f);
  }
  sprites.spritePatternPending = false;
}

// Builds the whole line for field f from the front list, applying masking and the cell limit. The
// decoded mark is set only at the end, so an early return leaves a cleared buffer that compositing
// will not take for this line.
void VDP::decodeSpriteLineBuffer(int f) {
  if (f < 0 || f > 1) return;
  clearSpriteLinePixels(f);
  const bool rich = lineRichCapture;
  spriteLine.spriteLineDecoded[f] = false;
  spriteLine.spriteLineRichAtDecode[f] = false;
  spriteLine.spriteLineDecodedLine[f] = -1;
  spriteLine.spriteDotCount[f] = 0;
  spriteLine.spriteDotLimitReached[f] = false;
  if (!sprites.spriteFrontReady[f] || sprites.spriteFrontLine[f] != lineNumber) return;

  const bool mode3 = registers.interlaceMode == 3;
  const int ch = mode3 ? 16 : 8;
  const int mask = mode3 ? 63 : 31;
  const int v = spriteLineValue(lineNumber, f);
  // Despite its name, spriteDotCount counts cells of 8 pixels, so the limit of 40 or 32 stands for
  // 320 or 256 pixels.
  const int limit = isH40() ? 40 : 32;
  const int width = registers.activeWidth;
  const bool provenance = capture.provenanceEnabled;
  uint8_t seen[320] = {};
  bool masking = false, otherX = false;
  for (int i = 0; i < sprites.spriteFrontCount[f] && !spriteLine.spriteDotLimitReached[f]; ++i) {
    const SpriteEntry& e = sprites.spriteFront[f][i];
    // A sprite at raw position 0 masks itself and those after it, but only if an earlier sprite on
    // this line had another position or the previous line used its full budget. Otherwise it has
    // no masking effect.
    if (e.x == -128 && (otherX || spriteLine.spriteDotsFullPreviousLine[f])) masking = true;
    if (e.x != -128) otherX = true;
    const int r0 = (v - e.rowBase) & 0xFFFF;
    const int r = e.vflip ? (e.vCells * ch - 1 - r0) & mask : r0 & mask;
    if (masking) {
      // Masked sprites draw nothing but still use up the budget, so they can raise overflow and
      // affect masking on the next line.
      for (int j = 0; j < e.hCells; ++j) {
        if (spriteLine.spriteDotCount[f] == limit) {
          spriteLine.spriteDotLimitReached[f] = true;
          ports.spriteOverflow = true;
          break;
        }
        ++spriteLine.spriteDotCount[f];
      }
      continue;
    }
    const bool drawClass = capture.renderConfig.sprites && (e.priority ? capture.renderConfig.highPriority
                                                                       : capture.renderConfig.lowPriority);
    const uint8_t code = e.priority ? 6 : 3;
    // Operator colours: palette 3, colours 14 and 15 with shadow/highlight on.
    const bool operators = registers.shadowHighlight && e.palette == 3;
    for (int j = 0; j < e.hCells; ++j) {
      // Checked before counting: exactly 40 cells fit without overflow, the 41st sets it. The full
      // flag at the end is already true at 40.
      if (spriteLine.spriteDotCount[f] == limit) {
        spriteLine.spriteDotLimitReached[f] = true;
        ports.spriteOverflow = true;
        break;
      }
      ++spriteLine.spriteDotCount[f];
      const int cx = e.x + 8 * j;
      // Cells outside the picture are skipped only after they were counted, so sprites off screen
      // also use the budget.
      if (cx <= -8 || cx >= width) continue;
      spriteCellPixels(f, e, j, r, r0, 0, width, rich, drawClass, seen, spriteLine.spriteLineTaken[f],
                       [&](int x, int n, int k, int q, int tile, uint16_t snap, uint32_t metaBase) {
                         spriteLine.spriteLineLayer[f][x] = code;
                         if (provenance)
                           spriteProvenance(capture.spriteLineProvenance[f][x], e, x, lineNumber, n, q,
                                            r & (ch - 1), r0 & mask, v, ch, tile,
                                            spriteRowAddress(tile, r & (ch - 1)), registers.regs[1] & 0x80,
                                            registers.activeWidth, registers.activeLines);
                         if (operators && n >= 14) {
                           // Operator pixels store a flag in the top bits instead of a colour.
                           // Ordinary values reach at most 0x3F, so the two cannot be confused.
                           // Metadata and pattern fields stay unset, as place() does not use them
                           // for these.
                           spriteLine.spriteLineColor[f][x] = n == 15 ? 0x4000 : 0x8000;
                           return;
                         }
                         spriteLine.spriteLineColor[f][x] = static_cast<uint16_t>(e.palette << 4 | n);
                         if (rich)
                           spriteLine.spriteLineMetadata[f][x] =
                               metaBase | static_cast<uint32_t>(n) << 12 | static_cast<uint32_t>(k) << 16;
                         spriteLine.spriteLinePatternIndex[f][x] = static_cast<uint16_t>(tile);
                         spriteLine.spriteLineSnapshotId[f][x] = snap;
                         spriteLine.spriteLineIndex[f][x] = e.number;
                       });
    }
  }
  spriteLine.spriteDotsFull[f] = spriteLine.spriteDotCount[f] >= limit;
  spriteLine.spriteLineDecoded[f] = true;
  spriteLine.spriteLineRichAtDecode[f] = rich;
  spriteLine.spriteLineDecodedLine[f] = lineNumber;
}

// Merges field f's sprites into the line buffers for [from, to). A decoded line is copied from its
// buffers; otherwise the front list is walked directly. Both ways end in place(), which compares
// layer codes, so the planes' codes in lineLayer must be in place first.
void VDP::compositeSprites(int line, int from, int to, int f, bool rich) {
  if (!sprites.spriteFrontReady[f] || sprites.spriteFrontLine[f] != line) {
    // A list for another line is replaced by an empty one, so old sprites are not drawn here.
    sprites.spriteFrontCount[f] = 0;
    sprites.spriteFrontReady[f] = 1;
    sprites.spriteFrontLine[f] = line;
    spriteLine.spriteLineDecoded[f] = false;
    spriteLine.spriteLineDecodedLine[f] = -1;
  }
  const bool decoded = spriteLine.spriteLineDecoded[f] && spriteLine.spriteLineDecodedLine[f] == line;
  // The walk below fills only solo pixels whose colour is still zero, so the range must start
  // empty.
  if (!decoded)
    std::fill(spriteLine.spriteSoloColor[f] + from, spriteLine.spriteSoloColor[f] + to, uint8_t{0});

  const bool track = rich && trackPatterns();
  const VDPDebugPixelProvenance* record = nullptr;
  auto place = [&](int x, uint8_t code, uint16_t w, uint32_t meta, uint16_t pattern, uint16_t snap,
                   uint8_t index) {
    if (w & 0xC000) {
      // An operator changes the pixel beneath by adding its flag and leaves colour and layer
      // alone. If what is there ranks higher, it has no effect.
      if (code >= lineBuffers.lineLayer[x]) {
        lineBuffers.lineColor[x] |= w & 0xC000;
        if (record && record->valid) capture.provenanceLine[x] = *record;
      }
      return;
    }
    if (code < lineBuffers.lineLayer[x]) {
      // A losing pixel is still recorded as the underlay if it ranks above the current one, so the
      // underlay is the best of the pixels that lost.
      if (rich && lineBuffers.lineUnderlayLayer[x] < code) {
        lineBuffers.lineUnderlayColor[x] = w;
        lineBuffers.lineUnderlayLayer[x] = code;
        lineBuffers.lineUnderlayMetadata[x] = meta;
        if (track && (lineBuffers.linePatternFlags[x] & 1)) {
          lineBuffers.lineUnderlayPatternIndex[x] = pattern;
          lineBuffers.lineUnderlaySnapshotId[x] = snap;
          lineBuffers.linePatternFlags[x] |= 2;
        }
      }
      return;
    }
    if (rich) {
      // The former top pixel moves down before its fields are overwritten; storing the new colour
      // first would lose it.
      lineBuffers.lineUnderlayColor[x] = lineBuffers.lineColor[x];
      lineBuffers.lineUnderlayLayer[x] = lineBuffers.lineLayer[x];
      lineBuffers.lineUnderlayMetadata[x] = lineBuffers.lineMetadata[x];
      lineBuffers.lineMetadata[x] = meta;
    }
    if (track) {
      if (lineBuffers.linePatternFlags[x] & 1) {
        lineBuffers.lineUnderlayPatternIndex[x] = lineBuffers.linePatternIndex[x];
        lineBuffers.lineUnderlaySnapshotId[x] = lineBuffers.lineSnapshotId[x];
        lineBuffers.linePatternFlags[x] |= 2;
      }
      lineBuffers.linePatternIndex[x] = pattern;
      lineBuffers.lineSnapshotId[x] = snap;
      lineBuffers.lineSpriteIndex[x] = index;
      // Bit 0 says the top pixel has a pattern, bit 1 the underlay. Bits 1 and 2 are kept,
      // including a bit 1 set just above.
      lineBuffers.linePatternFlags[x] = static_cast<uint8_t>((lineBuffers.linePatternFlags[x] & 6) | 1);
    }
    lineBuffers.lineColor[x] = w;
    lineBuffers.lineLayer[x] = code;
    if (record && record->valid) capture.provenanceLine[x] = *record;
  };

  if (decoded) {
    if (!capture.renderConfig.sprites) return;
    const int end = std::min(to, registers.activeWidth);
    const uint8_t* const taken = spriteLine.spriteLineTaken[f];
    for (int x = from; x < end; ++x) {
      if (!taken[x]) {
        // Most of a line has no sprite pixel: step over empty runs eight at a time.
        uint64_t eight;
        // Looks at the eight bytes after x, so a first hit at 20 moves x from 0 to 8 to 16, and
        // the loop then steps singly to 20. The bound keeps the read inside the part being drawn.
        while (x + 8 < end) {
          std::memcpy(&eight, taken + x + 1, 8);
          if (eight != 0) break;
          x += 8;
        }
        continue;
      }
      const uint8_t code = spriteLine.spriteLineLayer[f][x];
      if (!(code == 6 ? capture.renderConfig.highPriority : capture.renderConfig.lowPriority)) continue;
      // The decode wrote a record for each of its pixels while provenance
      // was on (rich metadata or not); switching it on clears them.
      record = capture.provenanceEnabled ? &capture.spriteLineProvenance[f][x] : nullptr;
      place(x, code, spriteLine.spriteLineColor[f][x], spriteLine.spriteLineMetadata[f][x],
            spriteLine.spriteLinePatternIndex[f][x], spriteLine.spriteLineSnapshotId[f][x],
            spriteLine.spriteLineIndex[f][x]);
    }
    return;
  }

  // Before the pattern fetch: walk the entries with render-time reads.
  const bool mode3 = registers.interlaceMode == 3;
  const int h = mode3 ? 16 : 8, m = h - 1;
  const int yv = spriteLineValue(line, f);
  uint8_t seen[320] = {};
  // A local array, because this walk covers only part of the line and must not mark pixels in the
  // buffer that the decode will fill.
  uint8_t taken[320] = {};
  const TracePixelTarget& trace = tracePixelTarget();
  bool masking = false, otherX = false;
  for (int i = 0; i < sprites.spriteFrontCount[f]; ++i) {
    const SpriteEntry& e = sprites.spriteFront[f][i];
    if (masking) break;
    // The same condition as in the decode, but here masking can simply end the walk, since no
    // cells are counted.
    if (e.x == -128 && (otherX || spriteLine.spriteDotsFullPreviousLine[f])) {
      masking = true;
      break;
    }
    if (e.x != -128) otherX = true;
    const int r0 = (yv - e.rowBase) & 0xFFFF;
    const int r = e.vflip ? (e.vCells * h - 1 - r0) & (mode3 ? 63 : 31) : r0 & (mode3 ? 63 : 31);
    const bool drawClass = capture.renderConfig.sprites && (e.priority ? capture.renderConfig.highPriority
                                                                       : capture.renderConfig.lowPriority);
    const uint8_t code = e.priority ? 6 : 3;
    const bool log = spritePipelineLogEnabledForFrameLine(frameNumber, line);
    if (log)
      std::fprintf(stderr,
                   "[SPR-MAP] frame=%d ln=%d slot=%d index=%u rawX=%03X attr=%04X pat=%03X width=%u\n",
                   frameNumber, line, i, e.number, (e.x + 128) & 0x1FF,
                   e.priority << 15 | e.palette << 13 | e.vflip << 12 | e.hflip << 11 | e.pattern, e.pattern,
                   e.hCells);
    for (int c = 0; c < e.hCells; ++c) {
      const int x0 = e.x + 8 * c;
      if (x0 <= -8 || x0 >= registers.activeWidth || x0 + 8 <= from || x0 >= to) continue;
      if (log)
        std::fprintf(
            stderr, "[SPR-PAT] frame=%d ln=%d slot=%d index=%u cell=%d x=%d pat=%03X row=%d\n", frameNumber,
            line, i, e.number, c, x0,
            (e.vCells * (e.hflip ? e.hCells - 1 - c : c) + (r >> (mode3 ? 4 : 3)) + e.pattern) & 0x7FF,
            r & m);
      spriteCellPixels(
          f, e, c, r, r0, from, to, rich, drawClass, seen, taken,
          [&](int x, int n, int k, int q, int tile, uint16_t snap, uint32_t metaBase) {
            VDPDebugPixelProvenance walkRecord;
            if (capture.provenanceEnabled) {
              spriteProvenance(walkRecord, e, x, line, n, q, r & m, r0 & (mode3 ? 63 : 31), yv, h, tile,
                               spriteRowAddress(tile, r & m), registers.regs[1] & 0x80, registers.activeWidth,
                               registers.activeLines);
              // The pointer is good only while this lambda runs; each pixel sets it again before
              // place() reads it.
              record = &walkRecord;
            }
            if (registers.shadowHighlight && e.palette == 3 && n >= 14) {
              place(x, code, n == 15 ? 0x4000 : 0x8000, 0, 0, 0, 0);
              return;
            }
            // Traced only if the pixel is about to win its place, which is the same comparison
            // that place() makes.
            if (trace.on && trace.frame == frameNumber && trace.line == line && trace.x == x &&
                code >= lineBuffers.lineLayer[x])
              std::fprintf(
                  stderr,
                  "[TRACE-PIXEL] src=sprite frame=%d ln=%d x=%d rank=%d pat=%03X pal=%d color=%d sprX=%d "
                  "sprY=%d tileRow=%d\n",
                  frameNumber, line, x, code, tile, e.palette, n, e.x, e.rowBase, r & m);
            place(x, code, static_cast<uint16_t>(e.palette << 4 | n),
                  metaBase | static_cast<uint32_t>(n) << 12 | static_cast<uint32_t>(k) << 16,
                  static_cast<uint16_t>(tile), snap, e.number);
          });
    }
  }
}
