// The four-entry write FIFO: enqueue, drains at external slots, waits.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cpu/debug_mode.h"
#include "video/vdp.h"
#include "video/vdp_vram128k.h"

namespace {

// Carries queued memory writes through a four-place ring into VRAM, CRAM or VSRAM at the external
// slots. enqueueFIFOEntryWithWriter fills the ring, processExternalSlot spends one slot on it, and
// applyFIFOEntryWithWriter changes memory after catching up with the beam.
// advanceFifoForCpuBoundaryWait can move the ring on early; the memory effects it owes then sit in
// the committed list, which processExternalSlot works off before it touches the ring again. The
// wait functions therefore count that list too. The last part walks a line's timed plane reads,
// which have to be caught up before a write changes what they see.
bool cramDotsEnabled() {
  static const bool enabled = zudarodi::devSwitchOn("GENESIS_CRAM_DOTS");
  return enabled;
}

}  // namespace

// Returns false and changes nothing when four words are waiting, so the caller must keep the write
// and try again. The queueing line goes with the entry because applyFIFOEntryWithWriter compares
// it with the line of the drain.
bool VDP::enqueueFIFOEntryWithWriter(uint16_t value, uint32_t address, uint8_t code,
                                     const VDPDebugMemoryWriteEvent& writer) {
  if (fifoCount > 3) return false;
  writeFifo.fifo[writeFifo.fifoWriteIndex] =
      VDPFifoEntry{value, static_cast<int>(address & 0x1FFFF), code, lineNumber, lineCycle, lineMclk};
  VDPDebugMemoryWriteEvent& w = writeFifo.fifoWriter[writeFifo.fifoWriteIndex];
  w = writer;
  // The writer record takes the queued word, whatever value it arrived with, so record and entry
  // agree.
  w.value = value;
  writeFifo.fifoWriteIndex = (writeFifo.fifoWriteIndex + 1) & 3;
  ++fifoCount;
  ++fifoActivity;
  if (capture.dev.logFifoTiming)
    std::fprintf(stderr, "[FIFO-ENQ] ln=%d cyc=%d slot=%d addr=%04X code=%02X val=%04X fifoN=%d byte=%d\n",
                 lineNumber, lineCycle, currentSlot, address & 0xFFFF, code, value, fifoCount, 0);
  if (capture.dev.portTraceOn(frameNumber, lineNumber)) [[unlikely]] {
    // Byte writes reach the FIFO as whole words (the Bus repeats the byte).
    std::fprintf(
        stderr,
        "[VDP-FIFO-ENQ] frame=%d ln=%d cyc=%d addr=%04X code=%02X(%s) val=%04X byte=%d low=%d fifo=%d\n",
        frameNumber, lineNumber, lineCycle, address & 0xFFFF, code, vdpAccessName(code), value, 0, 0,
        fifoCount);
  }
  return true;
}

// One write can wait outside a full ring. Room is checked here, so the enqueue below cannot refuse
// the write after the flag has been cleared.
void VDP::enterHeldWrite() {
  if (!heldWriteValid || fifoCount > 3) return;
  heldWriteValid = false;
  enqueueFIFOEntryWithWriter(writeFifo.heldWrite.value, static_cast<uint32_t>(writeFifo.heldWrite.address),
                             writeFifo.heldWrite.code, writeFifo.heldWriter);
}

// The offset is relative to the sprite table's base. The table holds 80 entries of 8 bytes, and
// only the first 4 bytes of each are cached: offset 9 goes to cache byte 5, offset 12 is ignored.
// An address below the base gives a negative offset, which the mask turns into a large one, so it
// is ignored as well.
void VDP::spriteCacheWriteByte(int offset, uint8_t value) {
  const int d = offset & 0x1FFFF;
  if (d <= 639 && (d & 4) == 0) {
    sprites.spriteAttributeCache[(d >> 3) * 4 + (d & 3)] = value;
    // The forecast was worked out from the old cache contents, so it is dropped.
    spriteScanOverflowForecast = -1;
  }
}

void VDP::writeVramByte(uint32_t address, uint8_t value) {
  address &= 0xFFFF;
  if (vram[address] != value) {
    // The border shows 64 groups of 4 bytes, 1024 bytes apart. They must be saved before the first
    // write that alters one of them. With a read address of 0x010, a write to 0x412 matches, since
    // 0x412 & 0x3FC is 0x010.
    if (border.borderReadActive && !border.borderCapturedInUse &&
        static_cast<int>(address & 0x3FC) == border.borderReadAddress)
      captureBorderRows();
    vram[address] = value;
    invalidatePatternMetadata(address);
  }
  // Observers hear of the write even when the byte keeps its value.
  if (capture.memoryObserver) notifyObserver(MemoryDebugRegion::VRAM, address, 1, true);
}

void VDP::applyFIFOEntryWithWriter(const VDPFifoEntry& entry, const VDPDebugMemoryWriteEvent& writer,
                                   FifoCachePhase phase) {
  // Plane reads and pixels that were due before this moment must use the old memory, so both are
  // brought up to date before anything below is stored.
  if (!inVBlank && !blanked && displayEnabled) capturePendingPlaneReadsThroughMclk(lineMclk);
  renderUpToBeam();

  const uint32_t address = static_cast<uint32_t>(entry.address);
  const bool wide = (registers.regs[1] & 0x80) != 0;
  if (capture.dev.logFifoTiming || capture.dev.scanlineEventsOn(lineNumber)) {
    const int c = entry.code & 0x0F;
    const char* target = c == 1 ? "VRAM" : c == 3 ? "CRAM" : c == 5 ? "VSRAM" : "???";
    if (capture.dev.logFifoTiming)
      std::fprintf(stderr, "[FIFO-APPLY] ln=%d cyc=%d slot=%d addr=%04X val=%04X target=%s px=%d\n",
                   lineNumber, lineCycle, currentSlot, address & 0xFFFF, entry.value, target,
                   currentVisiblePixel());
    if (capture.dev.scanlineEventsOn(lineNumber))
      std::fprintf(stderr,
                   "[EVT] ln=%d cyc=%d event=FIFO-DRAIN slot=%d addr=%04X val=%04X target=%s fifoN=%d\n",
                   lineNumber, lineCycle, currentSlot, address & 0xFFFF, entry.value, target, fifoCount);
  }
  MemoryDebugRegion region = MemoryDebugRegion::VRAM;
  // Stays 0 when nothing is stored, which also keeps the write out of the event log.
  uint8_t size = 0;
  switch (entry.code & 0x0F) {
    case 5: {
      const int idx = static_cast<int>((address >> 1) & 0x3F);
      // VSRAM has 40 words but the index can reach 63; words 40 to 63 are dropped.
      if (idx > 39) break;
      const uint16_t oldScroll = vsram[idx];
      vsram[idx] = entry.value & 0x7FF;
      if (capture.dev.portTraceOn(frameNumber, lineNumber)) [[unlikely]]
        std::fprintf(stderr,
                     "[VDP-VSRAM-APPLY] frame=%d ln=%d cyc=%d idx=%d old=%03X new=%03X entry=%04X addr=%04X "
                     "code=%02X px=%d rend=%d\n",
                     frameNumber, lineNumber, lineCycle, idx, oldScroll, vsram[idx], entry.value,
                     address & 0xFFFF, entry.code, currentVisiblePixel(), renderedPixel);
      if (capture.dev.logFifoTiming)
        std::fprintf(stderr, "[VSRAM-SET] ln=%d cyc=%d idx=%d val=%03X px=%d renderedPx=%d\n", lineNumber,
                     lineCycle, idx, vsram[idx], currentVisiblePixel(), renderedPixel);
      region = MemoryDebugRegion::VSRAM;
      size = 2;
      // A full-screen scroll word from an earlier line still reaches this
      // line when it lands before the first column fetches.
      if (!inVBlank && !blanked && !registers.vscrollColumns && entry.line != lineNumber &&
          currentSlot <= (isH40() ? 65 : 40)) {
        const bool changed = lineVScrollA != vsram[0] || lineVScrollB != vsram[1];
        lineVScrollA = vsram[0];
        lineVScrollB = vsram[1];
        // Pixels already drawn on this line used the old scroll, so drawing starts again from the
        // left edge.
        if (changed && renderedPixel > 0) renderedPixel = 0;
      }
      if (capture.memoryObserver) notifyObserver(region, static_cast<uint32_t>(idx * 2), 2, true);
      break;
    }
    case 3: {
      const int idx = static_cast<int>((address >> 1) & 0x3F);
      const uint16_t old = cram[idx];
      cram[idx] = entry.value & 0x0EEE;
      updateCachedColor(idx);
      // One bit for each of the 64 colours, set only when the stored colour really differs.
      if (cram[idx] != old) cramChangedMask |= uint64_t{1} << idx;
      if (capture.dev.logHintTimingAlways && idx == registers.backdropIndex)
        std::fprintf(stderr, "[CRAM-BG] ln=%d cyc=%d px=%d idx=%02X val=%04X dispEn=%d\n", lineNumber,
                     lineCycle, currentVisiblePixel(), idx, entry.value, displayEnabled ? 1 : 0);
      region = MemoryDebugRegion::CRAM;
      size = 2;
      if (!inVBlank) {
        if (capture.debugEventLogging) recordCramContention(idx, entry.value, true);
        if (cramDotsEnabled()) recordCramDot(colorNormal[idx]);
      }
      if (capture.memoryObserver) notifyObserver(region, static_cast<uint32_t>(idx * 2), 2, true);
      break;
    }
    case 1: {
      const int base = static_cast<int>(registers.spriteBase);
      const uint8_t hi = static_cast<uint8_t>(entry.value >> 8), lo = static_cast<uint8_t>(entry.value);
      // The first half slot has already put the low byte in the sprite cache at address ^ 1, so
      // only the high byte is left. Wide mode has no first half and takes the other branch.
      if (phase == FifoSecondHalf && !wide) {
        spriteCacheWriteByte(static_cast<int>(address) - base, hi);
      } else {
        // An odd address swaps the bytes within the word: a write of 0x1234 to address 5 puts 0x34
        // at 4 and 0x12 at 5. The VRAM writes below follow the same rule.
        const bool swap = !wide && (address & 1);
        spriteCacheWriteByte(static_cast<int>(address & ~1u) - base, swap ? lo : hi);
        spriteCacheWriteByte(static_cast<int>(address | 1u) - base, swap ? hi : lo);
      }
      uint32_t first, second;
      if (wide) {
        // In wide mode only the low byte is stored, at the remapped address, though the sprite
        // cache above received both bytes.
        first = second = vramByte128k(address) & 0xFFFF;
        writeVramByte(first, lo);
        size = 1;
      } else if ((address & 1) == 0) {
        first = address & 0xFFFF;
        second = (address + 1) & 0xFFFF;
        writeVramByte(first, hi);
        writeVramByte(second, lo);
        size = 2;
      } else {
        first = (address - 1) & 0xFFFF;
        second = address & 0xFFFF;
        writeVramByte(first, lo);
        writeVramByte(second, hi);
        size = 2;
      }
      // Sprite table size in bytes: 80 entries of 8 in H40, 64 in H32. The 16-bit mask below makes
      // addresses under the base wrap to large distances, so they fail the test.
      const uint32_t limit = isH40() ? 640 : 512;
      if (((first - registers.spriteBase) & 0xFFFF) < limit ||
          ((second - registers.spriteBase) & 0xFFFF) < limit)
        sprites.spriteTableWritten = true;
      break;
    }
    default: return;
  }
  if (capture.debugEventLogging && size) {
    VDPDebugMemoryWriteEvent e = writer;
    e.region = region;
    e.address = address;
    e.byteCount = size;
    e.value = entry.value;
    if (writer.origin == VDPDebugMemoryWriteOrigin::None) {
      // Queued before logging was on, or before a state load: the entry's
      // own queue time is all there is.
      e.queuedLine = entry.line;
      e.queuedLineMclk = entry.mclk;
    }
    recordMemoryWrite(e);
  }
}

// Spends one external slot. Committed work comes first, then the ring's head, and a DMA fill or
// copy gets the slot when the head cannot use it. It can also step in a slot where a word has just
// left the ring.
void VDP::processExternalSlot() {
  if (writeFifo.committedDrainCount > 0) {
    const VDPCommittedDrain work = writeFifo.committedDrains[writeFifo.committedDrainHead];
    // Bit 0 of each mask belongs to the committed list's head. The shifts below must stay in step
    // with the head index, or the flags would describe the wrong entry.
    const bool apply = committedApplyMask & 1, cacheOnly = writeFifo.committedCacheOnlyMask & 1;
    const bool secondHalf = writeFifo.committedSecondHalfMask & 1, dmaStep = writeFifo.committedDmaMask & 1;
    committedApplyMask >>= 1;
    writeFifo.committedCacheOnlyMask >>= 1;
    writeFifo.committedSecondHalfMask >>= 1;
    writeFifo.committedDmaMask >>= 1;
    writeFifo.committedDrainHead = (writeFifo.committedDrainHead + 1) & 31;
    --writeFifo.committedDrainCount;
    if (cacheOnly)
      spriteCacheWriteByte((work.entry.address ^ 1) - static_cast<int>(registers.spriteBase),
                           static_cast<uint8_t>(work.entry.value));
    else if (apply)
      applyFIFOEntryWithWriter(work.entry, work.writer, secondHalf ? FifoSecondHalf : FifoWhole);
    // The step was granted when the entry was committed, but the DMA may have ended since, so it
    // is checked again.
    if (dmaStep && dmaFillOrCopyActive()) processDMASlot();
    return;
  }
  enterHeldWrite();
  if (fifoCount == 0 || lineMclk < fifoHeadEarliestService()) {
    if (dmaFillOrCopyActive()) processDMASlot();
    return;
  }
  const VDPFifoEntry& head = writeFifo.fifo[writeFifo.fifoReadIndex];
  // A VRAM word takes two slots unless wide mode is on. The first only updates the sprite cache;
  // VRAM itself receives both bytes in the second.
  const bool split = (head.code & 0x0F) == 1 && !(registers.regs[1] & 0x80);
  if (split && !writeFifo.vramWriteHalfDone) {
    spriteCacheWriteByte((head.address ^ 1) - static_cast<int>(registers.spriteBase),
                         static_cast<uint8_t>(head.value));
    writeFifo.vramWriteHalfDone = true;
    return;
  }
  // Entry and writer are copied because their place in the ring is given up before the write is
  // applied.
  const VDPFifoEntry entry = head;
  const VDPDebugMemoryWriteEvent writer = writeFifo.fifoWriter[writeFifo.fifoReadIndex];
  writeFifo.fifoReadIndex = (writeFifo.fifoReadIndex + 1) & 3;
  --fifoCount;
  ++fifoActivity;
  writeFifo.vramWriteHalfDone = false;
  applyFIFOEntryWithWriter(entry, writer, split ? FifoSecondHalf : FifoWhole);
  enterHeldWrite();
  // If the held write has just filled the ring again, the fill or copy gets no step in this slot.
  if (dmaFillOrCopyActive() && fifoCount < 4) processDMASlot();
}

// Time until the next slot that serves the head of a full ring, after the slots owed to committed
// work. That slot may only do the first half of a VRAM word, so the ring can still be full
// afterwards; fifoRoomWaitMclk counts both halves.
int VDP::fifoWaitMclk() const {
  if (fifoCount < 4) return 0;
  const VDPSlotTable& t = currentSlotTable();
  const int s = firstExternalSlotAtOrAfter(t, currentSlot + 1, writeFifo.committedDrainCount,
                                           fifoHeadEarliestService());
  if (s < t.slotCount) return std::max(1, t.mclk[s] - lineMclk);
  return mclkToNextLineFirstExternalSlot();
}

// Time until the head has left the ring. With one committed entry and an untouched VRAM word at
// the head, that is the third external slot from here: one skipped, two needed.
int VDP::fifoRoomWaitMclk() const {
  if (fifoCount == 0) return 0;
  const VDPFifoEntry& head = writeFifo.fifo[writeFifo.fifoReadIndex];
  const bool split = (head.code & 0x0F) == 1 && !(registers.regs[1] & 0x80);
  int need = (split && !writeFifo.vramWriteHalfDone) ? 2 : 1;
  int skip = writeFifo.committedDrainCount;
  const int earliest = fifoHeadEarliestService();
  const VDPSlotTable& t = currentSlotTable();
  // nextExternal gives the first external slot at or after an index, and slotCount when there is
  // none, which ends the loop.
  for (int s = t.nextExternal[std::clamp(currentSlot + 1, 0, t.slotCount)]; s < t.slotCount;
       s = t.nextExternal[s + 1]) {
    if (skip > 0) {
      --skip;
    } else if (t.mclk[s] >= earliest && --need == 0) {
      return std::max(1, t.mclk[s] - lineMclk);
    }
  }
  // Carry on into the next line.
  const VDPSlotTable& nt = nextLineSlotTable();
  for (int s = nt.nextExternal[0]; s < nt.slotCount; s = nt.nextExternal[s + 1]) {
    if (skip > 0) {
      --skip;
    } else if (--need == 0) {
      return std::max(1, kLineMclk - lineMclk + nt.mclk[s]);
    }
  }
  // Too few slots in both lines: wait for the line's end. The caller has to ask again from there.
  return std::max(1, kLineMclk - lineMclk);
}

// Time, in units of 7 master clocks, until everything queued, held and committed has been written.
// It is measured from the start of the next line; slots left on the current one are not looked at.
// The walk assumes that the display settings stay as they are now.
int VDP::fifoReadBoundaryWaitCycles() const {
  if (fifoCount == 0 && !heldWriteValid) return 0;
  const bool wide = (registers.regs[1] & 0x80) != 0;
  auto slotsFor = [&](const VDPFifoEntry& e) { return ((e.code & 0x0F) == 1 && !wide) ? 2 : 1; };
  int s = 0;
  for (int i = 0; i < fifoCount; ++i) s += slotsFor(writeFifo.fifo[(writeFifo.fifoReadIndex + i) & 3]);
  if (heldWriteValid) s += slotsFor(writeFifo.heldWrite);
  // The head's first half is already done and needs no second slot.
  if (fifoCount > 0 && writeFifo.vramWriteHalfDone) s -= 1;
  s += writeFifo.committedDrainCount;
  if (s < 1) return 1;

  int line = lineNumber;
  int v = vCounter;
  bool odd = oddField;
  bool vblank = inVBlank;
  // On the current line the field flips only if vblankLinePhase is non-zero. Each later line makes
  // its own flip, because the field affects how the line counter goes on.
  bool toggleDue = vblankLinePhase != 0;
  const int maxLines = isPal() ? 313 : 262;
  for (int i = 0; i < maxLines; ++i) {
    if (isInterlaced() && v == registers.activeLines && toggleDue) odd = !odd;
    toggleDue = true;
    const int nl = nextLineNumber(line, v);
    v = (nl == 0 && !isPal() && registers.activeLines == 240) ? 0 : nextVCounter(v, odd);
    line = nl;
    if (v == registers.activeLines) vblank = true;
    if (v == 511) vblank = false;
    const VDPSlotTable& t = slotTableFor(!vblank && (registers.regs[1] & 0x40), vblank);
    for (int slot = t.nextExternal[0]; slot < t.slotCount; slot = t.nextExternal[slot + 1]) {
      // Adding 6 rounds up, so the wait never ends before the slot: 100 master clocks give 15
      // units, not 14.
      if (--s == 0) return std::max(1, (i * kLineMclk + t.mclk[slot] + 6) / 7);
    }
  }
  // One whole frame, rounded up: 313 or 262 lines of 3420 master clocks, divided by 7.
  return isPal() ? 152923 : 128006;
}

// Does the ring's side of one future slot now and records the memory side for processExternalSlot.
// A lone VRAM word takes two calls: the first records a cache-only step, the second removes the
// word and records its write. Returns false when the ring is empty or the list is full.
bool VDP::advanceFifoForCpuBoundaryWait() {
  if (fifoCount == 0 || writeFifo.committedDrainCount >= 32) return false;
  const int k = writeFifo.committedDrainCount;
  VDPCommittedDrain& work = writeFifo.committedDrains[(writeFifo.committedDrainHead + k) & 31];
  // Bit k matches the k-th entry behind the head. With one mask bit for each entry, the list
  // cannot grow past 32.
  const uint32_t bit = uint32_t{1} << k;
  const VDPFifoEntry& head = writeFifo.fifo[writeFifo.fifoReadIndex];
  const bool split = (head.code & 0x0F) == 1 && !(registers.regs[1] & 0x80);
  committedApplyMask &= ~bit;
  writeFifo.committedCacheOnlyMask &= ~bit;
  writeFifo.committedSecondHalfMask &= ~bit;
  writeFifo.committedDmaMask &= ~bit;
  if (split && !writeFifo.vramWriteHalfDone) {
    writeFifo.vramWriteHalfDone = true;
    work.entry = head;
    work.writer = writeFifo.fifoWriter[writeFifo.fifoReadIndex];
    writeFifo.committedCacheOnlyMask |= bit;
  } else {
    work.entry = head;
    work.writer = writeFifo.fifoWriter[writeFifo.fifoReadIndex];
    writeFifo.fifoReadIndex = (writeFifo.fifoReadIndex + 1) & 3;
    --fifoCount;
    ++fifoActivity;
    writeFifo.vramWriteHalfDone = false;
    committedApplyMask |= bit;
    if (split) writeFifo.committedSecondHalfMask |= bit;
    enterHeldWrite();
    // Decided after the held write has moved in, the same order as in a live slot.
    if (dma.dmaActive && dma.dmaRemaining > 0 && fifoCount < 4) writeFifo.committedDmaMask |= bit;
  }
  ++writeFifo.committedDrainCount;
  return true;
}

namespace {

// Column (-1 for the partial one) and kind of each plane read of a line, so
// that the read walk needs no division.
struct PlaneReadSteps {
  // Six reads to a column, 21 columns numbered from -1 to 19: read 7 is column 0, kind 1. Kinds 0
  // to 2 belong to the first plane and 3 to 5 to the second, each a nametable read followed by two
  // pattern cells.
  int8_t column[126];
  uint8_t kind[126];
};
constexpr PlaneReadSteps makePlaneReadSteps() {
  PlaneReadSteps t{};
  for (int k = 0; k < 126; ++k) {
    t.column[k] = static_cast<int8_t>(k / 6 - 1);
    t.kind[k] = static_cast<uint8_t>(k % 6);
  }
  return t;
}
constexpr PlaneReadSteps kPlaneReadSteps = makePlaneReadSteps();

}  // namespace

// Performs the line's plane reads that are due by mclk, in order. The cursor never moves back
// here, so repeated calls with the same clock do nothing more.
void VDP::capturePendingPlaneReadsThroughMclk(int mclk) {
  const VDPPlaneReadTiming& pt = isH40() ? kPlaneReadTiming40 : kPlaneReadTiming32;
  if (inVBlank || blanked || !displayEnabled) {
    // No reads are performed on such a line: only the cursor moves on.
    while (planeReadCursor < pt.count && pt.time[planeReadCursor] <= mclk) ++planeReadCursor;
    return;
  }
  // Every read of the line due at once, and no provenance wanted: the whole
  // line in one pass.
  if (planeReadCursor == 0 && pt.count > 0 && pt.time[pt.count - 1] <= mclk && !forceExactRender &&
      !capture.provenanceEnabled) {
    capturePlaneReadsWholeLine(pt.count);
    planeReadCursor = pt.count;
    return;
  }
  while (planeReadCursor < pt.count && pt.time[planeReadCursor] <= mclk) {
    const int k = planeReadCursor++;
    const int j = kPlaneReadSteps.kind[k];
    const int plane = j >= 3 ? 1 : 0;
    const int column = kPlaneReadSteps.column[k];
    if (j == 0 || j == 3) {
      // The partial column is kept at index 40, behind the full columns, which start at every
      // second entry.
      ColumnTileFetch* fetch = &columnFetch[column < 0 ? 40 : 2 * column];
      samplePlaneNametablePair(plane, column, fetch,
                               static_cast<unsigned short>(planeHScrollForLine(plane) & 0xFFF0), lineNumber);
    } else {
      capturePlanePatternCell(plane, column, j == 2 || j == 5 ? 1 : 0);
    }
  }
}
