// The overscan frame: borders and blanking around the active picture,
// emitted pixel pair by pixel pair as the line advances, with the active
// pixels copied in from the rendered spans.
#include <algorithm>

#include "video/vdp.h"

namespace {

// Builds the picture with its borders in a separate buffer. beginFullOutputLine opens a record for
// each line, clockFullOutputThroughMclk lets emitRecord paint the border pixels that have come
// due, and publishFullOutputSpan copies in the active ones. Lines whose counter is 474 or more
// belong above the next picture, so they wait in rows from 588 on, past the largest frame of 294 *
// 2 rows. promoteFullOutputPrefix later moves them to the top. A row of -1 means that the line has
// no place and is not painted.
int fullRowFor(const VDPFullOutput& f, int line, int v) {
  if (line < 0) return -1;
  if (v >= 474) return (v - 474) * f.rowsPerLine + 588;
  const int r = line + f.topOffset;
  if (r >= f.rowCount / std::max(1, f.rowsPerLine)) return -1;
  return r * f.rowsPerLine;
}

}  // namespace

VDPOutputFacts VDP::outputFacts() const {
  VDPOutputFacts o;
  o.activeWidth = registers.activeWidth;
  o.activeLines = registers.activeLines;
  o.pal = isPal();
  o.interlaceMode = registers.interlaceMode;
  o.verticalOutputOffset = outputTail.palRowOffset;
  // The tail fields keep their defaults unless the end of a line is still on its way out.
  if (outputTail.outputTailPending) {
    o.tailLine = outputTail.outputTailLine;
    o.tailRow = outputTail.outputTailActiveRow[0];
    o.tailFullRow = outputTail.outputTailFullRow[0];
    o.tailVCounter = outputTail.outputTailVCounter;
    o.tailEmitted = outputTail.outputTailNextX;
  }
  if (capture.fullOutput) {
    o.hasFullOutput = true;
    o.fullLine = capture.fullOutput->lines[0].line;
    o.fullLineRow = capture.fullOutput->lines[0].row;
    o.fullLineProgress = capture.fullOutput->lines[0].pairsEmitted;
  }
  o.fullOutputEnabled = capture.fullOutputEnabled;
  o.fullOutputRowOfLine0 = capture.fullOutputTopOffset;
  return o;
}

// A 224-line PAL picture is given 240 rows, and interlace doubles the count: 224 lines in
// interlaced PAL make 480 rows.
int VDP::outputRows() const {
  int rows = registers.activeLines;
  if (isPal() && rows == 224) rows = 240;
  if (isInterlaced()) rows *= 2;
  return rows;
}

VDPFrameGeometry VDP::frameGeometry() const {
  VDPFrameGeometry g;
  if (capture.fullOutputEnabled) {
    g.fullOutput = true;
    const VDPFullOutput* full = capture.fullOutput.get();
    // Full output is on but has no buffer yet: the caller gets the flag with the other fields at
    // their defaults.
    if (!full) return g;
    // An H32 frame is 64 pixels narrower and sits centred in the buffer, so it starts 32 columns
    // in. The row stride stays the full width.
    g.columnOffset = full->h40 ? 0 : 32;
    g.width = full->h40 ? VDPFullOutput::kWidth : VDPFullOutput::kWidth - 64;
    g.height = full->rowCount;
    g.rowStride = VDPFullOutput::kWidth;
    g.rowsPerLine = full->rowsPerLine;
    // The 13 border pixels left of the picture, the same 13 that emitRecord and
    // publishFullOutputSpan use.
    g.leftOffset = 13;
    g.topOffset = full->topOffset * full->rowsPerLine;
    g.activeWidth = full->h40 ? 320 : 256;
    g.activeHeight = registers.activeLines * full->rowsPerLine;
    return g;
  }
  g.width = kOutputWidth;
  g.height = outputRows();
  g.rowStride = kOutputWidth;
  g.rowsPerLine = isInterlaced() ? 2 : 1;
  g.leftOffset = (kOutputWidth - registers.activeWidth) / 2;
  g.activeWidth = registers.activeWidth;
  g.activeHeight = g.height;
  return g;
}

// The planes are handed out as pointers into the VDP's own buffers, so the contents change as
// drawing goes on. The full output pointer must not be kept past setFullOutputEnabled(false),
// which drops the buffer.
VDPFramePlanes VDP::framePlanes() const {
  VDPFramePlanes f;
  f.geometry = frameGeometry();
  f.rows = outputRows();
  f.activeWidth = registers.activeWidth;
  f.interlaceMode = registers.interlaceMode;
  f.color = colorPlane.data();
  f.layer = layerPlane.data();
  f.richMetadata = metadataPlane.data();
  f.underlayColor = underlayPlane.data();
  f.underlayMetadata = underlayMetadataPlane.data();
  f.transparentCandidateMetadata = transparentPlane.data();
  f.brightness = brightnessPlane.data();
  f.exactProvenance = capture.exactProvenancePlane.data();
  f.patternKeys = capture.patternKeyPlane.get();
  f.patternSnapshots = capture.patternSnapshots.records;
  f.patternSnapshotOverflow = capture.patternSnapshots.overflowCount;
  f.richMetadataCapture = capture.richMetadataCapture != 0;
  f.exactProvenanceActive = capture.exactProvenanceActive != 0;
  f.exactProvenanceComplete = capture.exactProvenanceComplete != 0;
  f.patternKeyActive = capture.patternKeyActive != 0;
  // Interlace mode 1 is left out, as publishFullOutputSpan copies no pattern keys in that mode.
  f.patternCaptureUsable = capture.patternKeyActive && capture.patternKeyComplete &&
                           registers.interlaceMode != 1 && capture.patternKeyPlane != nullptr;
  f.fullOutput = capture.fullOutputEnabled ? capture.fullOutput.get() : nullptr;
  return f;
}

// Without a buffer, or for a row outside it, the result is a default row, so callers should check
// before using its pointers.
VDPOutputRow VDP::fullOutputRow(int row) {
  VDPOutputRow out;
  if (!capture.fullOutput || row < 0 || row >= VDPFullOutput::kRows) return out;
  VDPFullOutput& f = *capture.fullOutput;
  const size_t base = static_cast<size_t>(row) * VDPFullOutput::kWidth;
  out.color = f.color.data() + base;
  out.layer = f.layer.data() + base;
  out.metadata = f.metadata.data() + base;
  out.underlay = f.underlay.data() + base;
  out.underlayMetadata = f.underlayMetadata.data() + base;
  out.transparentMetadata = f.transparentMetadata.data() + base;
  return out;
}

int VDP::fullOutputRowOfLine(int line) const {
  if (!capture.fullOutputEnabled || !capture.fullOutput) return -1;
  return fullRowFor(*capture.fullOutput, line, verticalCounterForLine(line));
}

// May be called in the middle of a line. An existing buffer is kept and only its layout is set
// again.
void VDP::setFullOutputEnabled(bool enabled) {
  if (!enabled) {
    capture.fullOutput.reset();
    capture.fullOutputEnabled = 0;
    return;
  }
  capture.fullOutputEnabled = 1;
  if (!capture.fullOutput)
    capture.fullOutput =
        std::make_unique<VDPFullOutput>(isPal(), registers.interlaceMode, registers.activeLines, isH40());
  VDPFullOutput& f = *capture.fullOutput;
  f.h40 = isH40();
  f.rowsPerLine = isInterlaced() ? 2 : 1;
  f.topOffset = capture.fullOutputTopOffset;
  f.rowCount = (isPal() ? 294 : 243) << (isInterlaced() ? 1 : 0);
  // Line -1 marks a record as unused and makes beginFullOutputLine open a fresh one for the
  // current line.
  f.lines[0].line = f.lines[1].line = -1;
  beginFullOutputLine();
  VDPFullOutput::Line& cur = f.lines[0];
  // Pairs whose time has passed count as done and are not painted late. In H40 at clock 900, (900
  // - 876) / 16 + 1 skips two pairs, those of 876 and 892.
  if (cur.firstPairMclk <= lineMclk) cur.pairsEmitted = (lineMclk - cur.firstPairMclk) / cur.mclkPerPair + 1;
  remapFullOutputRows();
}

// Does nothing when the line already has its record, so it can be called on every clock step.
void VDP::beginFullOutputLine() {
  if (!capture.fullOutput) return;
  VDPFullOutput& f = *capture.fullOutput;
  if (f.lines[0].line == lineNumber) return;
  // The old record is still needed, because a line's right border leaves during the next line. In
  // H40 the last of 174 pairs is due at 876 + 173 * 16 = 3644, which is 224 clocks past the line's
  // 3420.
  f.lines[1] = f.lines[0];
  VDPFullOutput::Line& l = f.lines[0];
  l = VDPFullOutput::Line{};
  l.line = lineNumber;
  l.vCounter = vCounter;
  l.rowsPerLine = isInterlaced() ? 2 : 1;
  l.row = fullRowFor(f, lineNumber, vCounter);
  l.activeWidth = registers.activeWidth;
  l.firstPairMclk = isH40() ? 876 : 880;
  l.mclkPerPair = isH40() ? 16 : 20;
  // Mode 1 paints the one row of the current field; mode 3 paints both rows of the line.
  l.firstRow = registers.interlaceMode == 1 ? (oddField ? 1 : 0) : 0;
  l.rowCount = registers.interlaceMode == 3 ? 2 : 1;
  l.inVBlank = inVBlank;
  l.blankingLine = lastLineBlank;
  // Only ever raised here: a single 320-pixel line makes the whole frame count as wide.
  if (registers.activeWidth == 320) f.h40 = 1;
}

namespace {

// Border colour index a test-register layer shows at active x `a` (negative
// in the left border).
int borderLayerIndex(const VDP& vdp, const VDPFullOutput::Line& l, int layer, int a) {
  if (l.inVBlank) {
    if (!l.borderUsable) return 0;
    const int d = a - l.borderHOffset[layer];
    // Division rounded down, also for negative d: -1 gives column -1 and cell 1, -17 gives column
    // -2. Plain division would round towards zero and mirror the cells left of the origin.
    const int column = d >= 0 ? d / 16 : -((15 - d) / 16);
    const int cell = (d - 16 * column) / 8;
    const int slot = (4 * layer + l.borderBaseCell + 8 * column + cell) & 63;
    const uint8_t v = l.borderRows[slot * 4 + ((d >> 1) & 3)];
    // Two pixels to a byte, the even one in the high half. The palette goes above the 4-bit pixel
    // to make a 6-bit colour index.
    return ((d & 1) ? (v & 15) : (v >> 4)) | (l.borderPalette[cell & 1] & 15) << 4;
  }
  if (a >= 0 && a < l.activeWidth) return 0;
  const int side = a < 0 ? 0 : 1;
  // Each side has two cells of 8 pixels. On the left they end at the picture's edge, so x = -1 is
  // offset 15, the last pixel of cell 1.
  const int offset = a < 0 ? a + 16 : a - l.activeWidth;
  const VDP::BorderCell& cell = vdp.border.borderCells[side][layer][std::clamp(offset >> 3, 0, 1)];
  if (!cell.bytesValid) return 0;
  // Name bit 0x800 mirrors the cell, so its pixels are read from the other end.
  const int p = (cell.name & 0x800) ? 7 - (offset & 7) : (offset & 7);
  const uint8_t v = cell.bytes[p >> 1];
  return ((p & 1) ? (v & 15) : (v >> 4)) | ((cell.name >> 13) & 3) << 4;
}

// T counts from the start of the record's own line, and each pair with a time up to T is painted
// once. A line is 13 pixels of left border, the active width and 14 of right border.
void emitRecord(VDP& vdp, VDPFullOutput& f, VDPFullOutput::Line& l, int T) {
  if (l.line < 0) return;
  const int width = l.activeWidth;
  // Most calls come between two pixel pairs: leave before the colour setup.
  if (2 * l.pairsEmitted >= width + 27 || l.firstPairMclk + l.mclkPerPair * l.pairsEmitted > T) return;
  const int b = vdp.capture.renderConfig.backdrop ? (vdp.registers.regs[7] & 0x3F) : 0;
  const int sel = (vdp.testRegisterBits >> 7) & 3;
  const bool testLayer = sel != 0;
  const uint32_t word = testLayer ? 0 : backdropMetadataWord(static_cast<unsigned>(b));
  while (2 * l.pairsEmitted < width + 27 && l.firstPairMclk + l.mclkPerPair * l.pairsEmitted <= T) {
    const int p = l.pairsEmitted++;
    if (p == 0 && l.inVBlank && !l.borderCaptured) {
      // The border shows the data at the VDP's last internal fetch address.
      l.borderCaptured = 1;
      l.borderBaseCell = static_cast<uint8_t>(vdp.border.borderReadColumn);
      l.borderPalette[0] = vdp.border.borderPalette[0];
      l.borderPalette[1] = vdp.border.borderPalette[1];
      l.borderHOffset[0] = vdp.border.borderFineOffset[0];
      l.borderHOffset[1] = vdp.border.borderFineOffset[1];
      // Taken once, at the line's first pair, so later VRAM writes cannot change a line already
      // under way. If a write has touched these bytes before, the copy that writeVramByte had
      // saved is used in place of VRAM.
      for (int i = 0; i < 256; ++i)
        l.borderRows[i] = !vdp.border.borderReadActive ? 0
                          : vdp.border.borderCapturedInUse
                              ? vdp.border.borderCapturedWords[i]
                              : vdp.vram[(vdp.border.borderReadAddress + (i >> 2) * 1024 + (i & 3)) & 0xFFFF];
      l.borderUsable = vdp.inVBlank && vdp.border.borderSpriteFirstBlankLine &&
                       vdp.border.borderSpriteFetched && vdp.border.borderReadActive && vdp.borderModeFive();
    }
    // The pair has been counted already, so a line without a row still runs to its end.
    if (l.row < 0) continue;
    // The full width is odd, so the last pair has just one pixel.
    for (int x = 2 * p; x <= 2 * p + 1 && x < width + 27; ++x) {
      const int a = x - 13;
      const bool border = l.inVBlank || (l.blankingLine && !(vdp.testRegisterBits & 0x100)) || x < 13 ||
                          a >= width || !vdp.displayEnabled;
      // Active pixels are left alone here; publishFullOutputSpan fills them.
      if (!border) continue;
      // Test layer 0 shows the backdrop, 1 shows colour 0, and 2 and 3 show the first and second
      // plane's border data.
      int index = b;
      if (sel == 1) index = 0;
      if (sel >= 2) index = borderLayerIndex(vdp, l, sel == 2 ? 0 : 1, a);
      const uint32_t colour = vdp.colorNormal[index & 63];
      for (int k = 0; k < l.rowCount; ++k) {
        const int row = l.row + l.firstRow + k;
        if (row < 0 || row >= VDPFullOutput::kRows) continue;
        const size_t i =
            static_cast<size_t>(row) * VDPFullOutput::kWidth + static_cast<size_t>(x + (320 - width) / 2);
        f.color[i] = colour;
        f.underlay[i] = colour;
        f.layer[i] = testLayer ? 64 : 0;
        f.metadata[i] = word;
        f.underlayMetadata[i] = word;
        f.transparentMetadata[i] = word;
        f.patternKeys[i] = 0;
      }
    }
  }
}

}  // namespace

// Sprite events are run from here even when there is no full output, so the call is needed either
// way.
void VDP::clockFullOutputThroughMclk(int m) {
  if (!capture.fullOutput) {
    if (m >= sprites.spriteNextEventMclk) processSpritePipelineThroughMclk(m);
    return;
  }
  beginFullOutputLine();
  VDPFullOutput& f = *capture.fullOutput;
  if (m >= sprites.spriteNextEventMclk) processSpritePipelineThroughMclk(m);
  // The previous line's clock began one line earlier, so its time is m plus a line. At m = 100 its
  // pairs due up to 3520 are painted.
  emitRecord(*this, f, f.lines[1], m + kLineMclk);
  emitRecord(*this, f, f.lines[0], m);
}

// Copies active pixels from..to-1 of a rendered row. `to` must not be less than `from`, as the
// difference becomes an unsigned count.
void VDP::publishFullOutputSpan(int line, int from, int to, int activeRow) {
  if (!capture.fullOutputEnabled || !capture.fullOutput || activeRow < 0 || activeRow >= kOutputRows ||
      inVBlank)
    return;
  // The same test as in emitRecord, which paints these lines as border.
  if (lastLineBlank && !(testRegisterBits & 0x100)) return;
  VDPFullOutput& f = *capture.fullOutput;
  int row = fullRowFor(f, line, verticalCounterForLine(line));
  if (row < 0) return;
  // An interlaced line goes to the row of the current field.
  if (isInterlaced()) row += oddField ? 1 : 0;
  if (row >= VDPFullOutput::kRows) return;
  const int offset = (320 - registers.activeWidth) / 2;
  const size_t dst =
      static_cast<size_t>(row) * VDPFullOutput::kWidth + static_cast<size_t>(from + offset + 13);
  const size_t src = static_cast<size_t>(activeRow) * kOutputWidth + static_cast<size_t>(from + offset);
  const size_t n = static_cast<size_t>(to - from);
  // Colour is copied for every span, the other planes only on lines drawn with rich capture, since
  // otherwise they were not filled for this line.
  std::copy_n(colorPlane.begin() + src, n, f.color.begin() + dst);
  if (lineRichCapture) {
    std::copy_n(layerPlane.begin() + src, n, f.layer.begin() + dst);
    std::copy_n(metadataPlane.begin() + src, n, f.metadata.begin() + dst);
    std::copy_n(underlayPlane.begin() + src, n, f.underlay.begin() + dst);
    std::copy_n(underlayMetadataPlane.begin() + src, n, f.underlayMetadata.begin() + dst);
    std::copy_n(transparentPlane.begin() + src, n, f.transparentMetadata.begin() + dst);
    if (registers.interlaceMode != 1 && capture.patternKeyActive && capture.patternKeyPlane)
      std::copy_n(capture.patternKeyPlane.get() + src, n,
                  f.patternKeys.begin() + static_cast<std::ptrdiff_t>(dst));
  }
}

// Moves the waiting lines to the top of the frame and applies the layout now in force.
void VDP::promoteFullOutputPrefix() {
  if (!capture.fullOutputEnabled || !capture.fullOutput) return;
  VDPFullOutput& f = *capture.fullOutput;
  // Must be read before the layout is updated below, as the waiting rows were written with the old
  // spacing.
  const int oldRows = f.rowsPerLine;
  f.h40 = isH40();
  f.rowsPerLine = isInterlaced() ? 2 : 1;
  f.topOffset = capture.fullOutputTopOffset;
  f.rowCount = (isPal() ? 294 : 243) << (isInterlaced() ? 1 : 0);
  const size_t n = static_cast<size_t>(f.topOffset * f.rowsPerLine) * VDPFullOutput::kWidth;
  // The waiting area holds 38 lines, counters 474 to 511, and the last topOffset of them are
  // wanted. With an offset of 11 and one row per line, the copy starts at row 615, counter 501,
  // and ends at 625, counter 511.
  const size_t from = static_cast<size_t>(588 + oldRows * (38 - f.topOffset)) * VDPFullOutput::kWidth;
  auto move = [&](auto& plane, auto clearValue) {
    // Rows written with another spacing cannot be used, so the top is cleared instead.
    if (oldRows == f.rowsPerLine && from + n <= plane.size())
      std::copy_n(plane.begin() + from, n, plane.begin());
    else
      std::fill_n(plane.begin(), n, clearValue);
  };
  move(f.color, 0xFF000000u);
  move(f.layer, uint8_t{64});
  move(f.metadata, 0u);
  move(f.underlay, 0xFF000000u);
  move(f.underlayMetadata, 0u);
  move(f.transparentMetadata, 0u);
  move(f.patternKeys, 0u);
  move(f.exactProvenance, 0u);
  move(f.pixelBrightness, uint8_t{0});
  for (auto& l : f.lines)
    if (l.line >= 0 && l.vCounter == 511) l.row = (f.topOffset - 1) * f.rowsPerLine;
  // The unfinished tail of active pixels follows its line in the same way, or is dropped when the
  // spacing has changed.
  if (outputTail.outputTailPending && outputTail.outputTailLine >= 0 && outputTail.outputTailVCounter == 511)
    for (int k = 0; k < outputTail.outputTailRowCount; ++k)
      outputTail.outputTailFullRow[k] =
          oldRows == f.rowsPerLine ? (f.topOffset - 1) * f.rowsPerLine + outputTail.outputTailFirstRow + k
                                   : -1;
}

// Gives the open records and the pending tail their rows again after a layout change.
void VDP::remapFullOutputRows() {
  if (!capture.fullOutput) return;
  VDPFullOutput& f = *capture.fullOutput;
  for (auto& l : f.lines) {
    if (l.line < 0) continue;
    if (l.rowsPerLine != f.rowsPerLine) {
      // The record was opened with another row spacing, so the rest of its line is not painted.
      l.row = -1;
    } else if (l.vCounter == 511) {
      l.row = (l.line != 0 && lineNumber == 0) ? (f.topOffset - 1) * f.rowsPerLine
                                               : (511 - 474) * f.rowsPerLine + 588;
    } else {
      l.row = fullRowFor(f, l.line, l.vCounter);
    }
  }
  // A tail that has reached its end has nothing left to place.
  if (!outputTail.outputTailPending || outputTail.outputTailLine < 0 ||
      outputTail.outputTailNextX >= outputTail.outputTailEnd)
    return;
  // The tail still leaving keeps its own interlace mode.
  const int rowsPerLine = (outputTail.outputTailMode == 1 || outputTail.outputTailMode == 3) ? 2 : 1;
  int row;
  if (rowsPerLine != f.rowsPerLine) {
    row = -1;
  } else if (outputTail.outputTailVCounter == 511) {
    row = (outputTail.outputTailLine != 0 && lineNumber == 0) ? (f.topOffset - 1) * rowsPerLine
                                                              : (511 - 474) * rowsPerLine + 588;
  } else if (outputTail.outputTailVCounter >= 474) {
    row = (outputTail.outputTailVCounter - 474) * rowsPerLine + 588;
  } else {
    row = outputTail.outputTailLine + f.topOffset < f.rowCount / rowsPerLine
              ? (outputTail.outputTailLine + f.topOffset) * rowsPerLine
              : -1;
  }
  // A tail without a row marks each of its rows -1, so none keeps a place from the old layout.
  for (int k = 0; k < outputTail.outputTailRowCount; ++k)
    outputTail.outputTailFullRow[k] = row < 0 ? -1 : row + outputTail.outputTailFirstRow + k;
  if (outputTail.outputTailEnd == 320) f.h40 = 1;
}
