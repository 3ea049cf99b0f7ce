// The output tail as a state carries it, and the checks a load makes of the
// VDP's own blocks.
#include <algorithm>
#include <cstring>

#include "video/vdp.h"

// Moves the output tail between the live VDP and a flat SavedOutputTail, and tests whether loaded
// values fit together. The save and apply methods mirror each other, so a field added to one
// belongs in the other, and in visitState, which carries the struct through the file. inRange
// looks only at the struct, so it can run before anything is applied, while
// drainedHalvesAreVramWrites reads the live FIFO and needs its masks, entries and head loaded
// first.
bool VDP::drainedHalvesAreVramWrites() const {
  for (int i = 0; i < writeFifo.committedDrainCount; ++i) {
    // Bit i means the i-th entry counted from the head, not ring slot i: with head 30, bit 3
    // selects slot 1.
    if (((writeFifo.committedSecondHalfMask | writeFifo.committedCacheOnlyMask) >> i & 1) == 0) continue;
    if ((writeFifo.committedDrains[(writeFifo.committedDrainHead + i) & 31].entry.code & 0x0F) != 1)
      return false;
  }
  return true;
}

VDP::SavedOutputTail VDP::savedOutputTail() const {
  SavedOutputTail a;
  a.line = outputTail.outputTailLine, a.vCounter = outputTail.outputTailVCounter,
  a.end = outputTail.outputTailEnd;
  a.mode = outputTail.outputTailMode, a.firstRow = outputTail.outputTailFirstRow,
  a.rowCount = outputTail.outputTailRowCount;
  std::copy(std::begin(outputTail.outputTailActiveRow), std::end(outputTail.outputTailActiveRow),
            a.activeRow);
  std::copy(std::begin(outputTail.outputTailFullRow), std::end(outputTail.outputTailFullRow), a.fullRow);
  a.start = outputTail.outputTailStart, a.nextX = outputTail.outputTailNextX;
  a.pending = outputTail.outputTailPending, a.display = outputTail.outputTailDisplay;
  std::memcpy(a.records, outputTail.tailRecords, sizeof a.records);
  a.cramMask = outputTail.outputTailCramMask;
  std::copy(std::begin(outputTail.outputTailCramColour), std::end(outputTail.outputTailCramColour),
            a.cramColour);
  a.topOffset = uint32_t(capture.fullOutputTopOffset);
  return a;
}

void VDP::applySavedOutputTail(const SavedOutputTail& a) {
  outputTail.outputTailLine = a.line, outputTail.outputTailVCounter = a.vCounter,
  outputTail.outputTailEnd = a.end;
  outputTail.outputTailMode = a.mode, outputTail.outputTailFirstRow = a.firstRow,
  outputTail.outputTailRowCount = a.rowCount;
  std::copy(std::begin(a.activeRow), std::end(a.activeRow), outputTail.outputTailActiveRow);
  std::copy(std::begin(a.fullRow), std::end(a.fullRow), outputTail.outputTailFullRow);
  outputTail.outputTailStart = a.start, outputTail.outputTailNextX = a.nextX;
  outputTail.outputTailPending = a.pending, outputTail.outputTailDisplay = a.display;
  // The saved records hold no exact or key bytes, so both flags must drop with them.
  outputTail.outputTailExact = outputTail.outputTailKeyByte = 0;
  std::memcpy(outputTail.tailRecords, a.records, sizeof a.records);
  outputTail.outputTailCramMask = a.cramMask;
  std::copy(std::begin(a.cramColour), std::end(a.cramColour), outputTail.outputTailCramColour);
  capture.fullOutputTopOffset = int(a.topOffset);
}

bool VDP::SavedOutputTail::inRange(bool pal) const {
  auto within = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
  bool ok = within(line, -1, 511) && within(vCounter, -1, 511) && (end == 256 || end == 320) &&
            within(mode, 0, 3) && within(firstRow, 0, 1) && within(rowCount, 1, 2) &&
            firstRow + rowCount <= 2 && display <= 1 && cramMask <= 0x7FFF;
  for (int k = 0; k < 2; ++k) ok = ok && within(activeRow[k], -1, 513) && within(fullRow[k], -1, 663);
  ok = ok && within(start, 0, end);
  // A line of -1 needs only the loose limits above. From 0 up, end 320 demands start 305 and nextX
  // from 305 to 320.
  if (line >= 0) ok = ok && vCounter >= 0 && start == end - 15 && within(nextX, start, end);
  // Accepting only these small values also keeps the later cast to int lossless.
  return ok && (pal ? topOffset == 30 || topOffset == 38 : topOffset == 3 || topOffset == 11);
}
