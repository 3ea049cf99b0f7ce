// The VDP's clock: slot walks, interrupts, counters and the line sequence.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "video/vdp.h"

// The active schedule needs both display on and no V-blank; either condition alone failing selects
// the blank table with its many external slots.
const VDPSlotTable& VDP::slotTableFor(bool displayOn, bool vblank) const {
  const bool active = displayOn && !vblank;
  if (isH40()) return active ? kH40Active : kH40Blank;
  return active ? kH32Active : kH32Blank;
}

const VDPSlotTable& VDP::currentSlotTable() const {
  return slotTableFor(displayEnabled, inVBlank);
}

// The next line's table follows its blanking and any display switch queued
// for its start.
const VDPSlotTable& VDP::nextLineSlotTable() const {
  const int nextLine = nextLineNumber(lineNumber, vCounter);
  const int nv =
      (nextLine == 0 && !isPal() && registers.activeLines == 240) ? 0 : nextVCounter(vCounter, oddField);
  bool display = displayEnabled;
  // Looks through the queue without removing anything. Later entries overwrite earlier ones, so
  // with several switches due at the line's start the newest decides.
  for (int i = 0; i < displayEnableCount; ++i) {
    const DisplayEnableChange& c = displayEnableQueue[(displayEnableRead + i) & 7];
    if (c.line == nextLine && c.mclk <= 0) display = c.enable;
  }
  const bool vblank = nv == registers.activeLines ? true : (nv == 511 ? false : inVBlank);
  return slotTableFor(display, vblank);
}

const std::array<int, kLineMclk + 1>& VDP::currentDmaSourceTable() const {
  const bool active = displayEnabled && !inVBlank;
  if (isH40()) return active ? dmaSource40Active : dmaSource40Blank;
  return active ? dmaSource32Active : dmaSource32Blank;
}

// Multiplies by 7, but sends the line's end to 3420 so that the final cycle absorbs the leftover
// mclk. With a 488-cycle line, cycle 487 is 3409 and cycle 488 is 3420 instead of 3416.
int VDP::cycleToMclk(int cycle) const {
  const int L = effectiveLineCycleCount();
  if (cycle < 1) return 0;
  if (cycle < L && cycle < 489) return cycle * 7;
  return kLineMclk;
}

int VDP::beamPixelAt(int mclk) const {
  const int origin = isH40() ? 876 : 880;
  const int step = isH40() ? 16 : 20;
  if (mclk < origin) return 0;
  // Each step covers two pixels, and the first six steps give none. In H40, 972 gives q = 6 and
  // pixel 1, and 988 gives pixel 3. At 3419 the result is 305 before the width cap.
  const int q = (std::min(mclk, kLineMclk - 1) - origin) / step;
  return q > 5 ? std::min(2 * q - 11, registers.activeWidth) : 0;
}

int VDP::currentVisiblePixel() const {
  if (inVBlank) return registers.activeWidth;
  // beginScanlineCommon sets currentSlot to -1, so a negative slot means that nothing of the line
  // has run yet.
  if (currentSlot < 0) return 0;
  return beamPixelAt(lineMclk);
}

// Mode 1 puts bit 8 of the counter into bit 0, and mode 3 rotates the low byte left by one. For
// 0x1EA they give 0xEB and 0xD5.
uint8_t VDP::vCounterByte(int v) const {
  if (registers.interlaceMode == 1) return static_cast<uint8_t>((v & 0xFE) | ((v >> 8) & 1));
  if (registers.interlaceMode == 3) return static_cast<uint8_t>((v << 1) | ((v >> 7) & 1));
  return static_cast<uint8_t>(v);
}

// The 9-bit counter skips a range so that it ends each frame at 511. Without interlace NTSC 224
// goes from 234 to 485, which makes 235 + 27 = 262 lines; an odd interlaced field lands on 484 and
// gains one line. NTSC 240 has no jump, so callers force 0 when the line number wraps.
int VDP::nextVCounter(int v, bool odd) const {
  const int m = (isInterlaced() && odd) ? 1 : 0;
  const int il = isInterlaced() ? 1 : 0;
  if (isPal()) {
    const bool l240 = registers.activeLines == 240;
    if (v == (l240 ? 266 : 258) - il) return (l240 ? 466 : 458) - m;
  } else if (registers.activeLines == 224) {
    if (v == 234) return 485 ^ m;
  }
  return (v + 1) & 511;
}

int VDP::nextLineNumber(int line, int v) const {
  if (isPal() || registers.activeLines == 224) return v == 511 ? 0 : line + 1;
  return line < 261 ? line + 1 : 0;
}

bool VDP::inVSyncWindow() const {
  const int v = vCounter;
  if (!isPal()) {
    if (registers.activeLines == 240) return true;
    // The window lies across the counter's jump: three values up to 234 and six from 485 make nine
    // lines. The PAL ranges are built the same way around their own jumps.
    return (v >= 232 && v <= 234) || (v >= 485 && v <= 490);
  }
  if (registers.activeLines == 224) return (v >= 256 && v <= 258) || (v >= 458 && v <= 463);
  return (v >= 264 && v <= 266) || (v >= 466 && v <= 471);
}

int VDP::verticalCounterForOtherLine(int line) const {
  int l = lineNumber;
  int v = vCounter;
  bool odd = oddField;
  // The current line toggles the field only while its toggle is still due.
  bool toggleDue = vblankLinePhase != 0;
  // Walks forward only, so an earlier line is found by passing through the end of the frame. The
  // limit of 512 steps ends the search for a line number that does not occur.
  for (int i = 0; i < 512 && l != line; ++i) {
    // The field flips on the first blank line, as in runVBlankStartLine, and must flip before the
    // counter steps because nextVCounter's jump depends on it.
    if (isInterlaced() && v == registers.activeLines && toggleDue) odd = !odd;
    const int nl = nextLineNumber(l, v);
    v = (nl == 0 && !isPal() && registers.activeLines == 240) ? 0 : nextVCounter(v, odd);
    l = nl;
    toggleDue = true;
  }
  return v;
}

// Without full output, sprite work is skipped until its next event is due, which keeps frequent
// calls cheap. A pending output tail is advanced in both cases.
void VDP::bringOutputTo(int mclk) {
  if (capture.fullOutputEnabled)
    clockFullOutputThroughMclk(mclk);
  else if (mclk >= sprites.spriteNextEventMclk)
    processSpritePipelineThroughMclk(mclk);
  if (outputTail.outputTailPending) emitActiveOutputTailThroughMclk(mclk);
}

void VDP::runDmaSourceReadsTo(int mclk) {
  if (dma68kActive() && lineMclk < mclk) clockDmaSourceThroughMclk(mclk);
}

// Output and DMA source reads are brought up to the slot's time before the slot acts, so they run
// on the state from before its access. lineMclk must move after runDmaSourceReadsTo, which does
// nothing once lineMclk has reached the target.
void VDP::serviceSlot(const VDPSlotTable& table, int slot) {
  currentSlot = slot;
  const int m = table.mclk[slot];
  bringOutputTo(m);
  runDmaSourceReadsTo(m);
  lineCycle = table.m68kCycle[slot];
  lineMclk = m;
  hCounter = table.hCounter[std::min(slot, table.slotCount - 1)];
  noteScrollCrossing();
  switch (table.kind[slot]) {
    case SlotSpritePattern: processSpritePatternSlot(slot); break;
    case SlotExternal: processExternalSlot(); break;
    case SlotScrollLatch:
      if (!inVBlank && !blanked && !registers.vscrollColumns && !isH40()) {
        lineVScrollA = vsram[0];
        lineVScrollB = vsram[1];
      }
      break;
    default: break;
  }
}

void VDP::processSlotsThroughMclk(int mclk, const VDPSlotTable& table) {
  const int target = std::clamp(mclk, 0, kLineMclk);
  // Resumes after the last slot served, and at slot 0 when currentSlot is -1. The target is
  // inclusive: a slot that starts exactly there is served.
  int s = currentSlot < 0 ? 0 : currentSlot + 1;
  while (s < table.slotCount && table.mclk[s] <= target) {
    serviceSlot(table, s);
    s = currentSlot + 1;
  }
}

// Tells whether a slot could still have work: queued or held writes, DMA words, committed drains
// or sprite patterns. When it is false, clockM68K moves currentSlot without visiting slots.
bool VDP::slotWalkNeeded() const {
  if (capture.dev.disableIdleFastPath) return true;
  return fifoCount > 0 || heldWriteValid || (dma.dmaActive && dma.dmaRemaining > 0) ||
         writeFifo.committedDrainCount > 0 || sprites.spritePatternPending;
}

void VDP::runVBlankStartLine(int d) {
  if (!vintArmed && vblankLinePhase == 0) return;
  // Phase 1 checks at 788 or 770 that this is the first blank line, and phase 2 flips the field 8
  // or 10 mclk later. The tests follow one another so that a single large step passes both. The
  // H40 choice is the one stored at the line's start.
  if (vblankLinePhase == 1 && d >= (vblankLineH40 ? 788 : 770)) {
    if (vCounter == registers.activeLines) {
      vblankLinePhase = 2;
    } else {
      vblankLinePhase = 0;
      vblankLineH40 = false;
    }
  }
  if (vblankLinePhase == 2 && d >= (vblankLineH40 ? 796 : 780)) {
    if (isInterlaced()) oddField = !oddField;
    vblankLinePhase = 0;
    vblankLineH40 = false;
  }
  if (vintArmed && d >= vintMclk) {
    vintArmed = false;
    // The line start arms the interrupt at both 224 and 240, so this test lets only the one that
    // matches activeLines at this moment through.
    if (vCounter == registers.activeLines) {
      vintPending = true;
      z80VintPending = true;
      if (capture.dev.logHintTiming)
        std::fprintf(stderr, "[VINT-ASSERT] ln=%d cyc=%d newCyc=%d delay=%d\n", lineNumber, lineCycle, d / 7,
                     capture.dev.vintDelayCycles);
      if (capture.dev.scanlineEventsOn(lineNumber))
        std::fprintf(stderr, "[EVT] ln=%d cyc=%d event=VINT-ASSERT\n", lineNumber, lineCycle);
      if (capture.dev.logMegaTiming) megaTimingLog("VINT-ASSERT");
    }
  }
}

void VDP::applyDueDisplayEnableChanges(int mclk) {
  while (displayEnableCount > 0) {
    // The entry is copied and removed before it is applied, so slots that run inside
    // applyDisplayEnableAtMclk see a queue without it. The loop stops at the first entry that is
    // not due, which relies on time order.
    const DisplayEnableChange c = displayEnableQueue[displayEnableRead];
    if (c.line != lineNumber || c.mclk > mclk) break;
    displayEnableRead = (displayEnableRead + 1) & 7;
    --displayEnableCount;
    applyDisplayEnableAtMclk(c.enable, c.mclk, c.pixel);
    lastAppliedDisplayLine = c.line;
    lastAppliedDisplayPixel = c.pixel;
    lastAppliedDisplayValue = c.enable;
    ++appliedDisplayChanges;
  }
}

void VDP::pushDisplayEnableChange(const DisplayEnableChange& change) {
  // In a full ring the write index is back at the oldest record, so the newest lies one place
  // before it, at write + 7 modulo 8.
  if (displayEnableCount == 8) {
    // Full: the newest record is replaced in place.
    displayEnableQueue[(displayEnableWrite + 7) & 7] = change;
    return;
  }
  displayEnableQueue[displayEnableWrite] = change;
  displayEnableWrite = (displayEnableWrite + 1) & 7;
  ++displayEnableCount;
}

// Needed after a display switch, because the active and blank tables place the same slot number at
// different times.
void VDP::recomputeSlotForMclk(int m) {
  const VDPSlotTable& t = currentSlotTable();
  if (m < 1) {
    currentSlot = 0;
  } else if (m >= kLineMclk) {
    currentSlot = t.slotCount - 1;
  } else {
    int s = 0;
    while (s + 1 < t.slotCount && t.mclk[s + 1] <= m) ++s;
    currentSlot = s;
  }
}

// Advances up to n CPU cycles in steps and stops at the line's end; cycles left over are not
// carried into the next line.
void VDP::clockM68K(int n) {
  if (n <= 0) return;
  const int L = effectiveLineCycleCount();
  while (lineCycle < L && n > 0) {
    const int c = lineCycle;
    int target = std::min(c + n, L);

    if (displayEnableCount > 0) {
      const DisplayEnableChange& head = displayEnableQueue[displayEnableRead];
      if (head.line == lineNumber) {
        // The switch is rounded up to a whole cycle, and a step that would pass it is cut there.
        // It is applied before the slot table is fetched below, since it can change which table is
        // in force.
        const int f = (head.mclk + 6) / 7;
        if (c < f && f < target) target = f;
        if (target >= f) applyDueDisplayEnableChanges(cycleToMclk(target));
      }
    }

    const int d = cycleToMclk(target);
    runVBlankStartLine(d);

    // The counter raises the interrupt on the line where it is already 0 and then reloads. With
    // register 10 at 3 it goes 3, 2, 1, 0, so every fourth line asserts. hintPending is set
    // without regard to hintEnabled.
    if (!hintDoneThisLine && target >= hintCycle && !inVBlank) {
      hintDoneThisLine = true;
      if (hintCounter > 0) {
        --hintCounter;
      } else {
        hintCounter = registers.regs[10];
        hintPending = true;
        if (capture.dev.scanlineEventsOn(lineNumber))
          std::fprintf(stderr, "[EVT] ln=%d cyc=%d event=HINT-ASSERT hc=%d reg0A=%02X\n", lineNumber, c,
                       hCounter, registers.regs[10]);
        if (capture.dev.logMegaTiming) megaTimingLog("HINT-ASSERT");
        if (capture.dev.logHintTiming)
          std::fprintf(
              stderr,
              "[HINT] ln=%d cyc=%d newCyc=%d hintCyc=%d reg0A=%02X bgIdx=%02X dispEn=%d blank=%d dma=%d "
              "dmaMode=%d dmaRem=%u enabled=%d\n",
              lineNumber, c, target, hintCycle, registers.regs[10], registers.backdropIndex,
              displayEnabled ? 1 : 0, blanked ? 1 : 0, dma.dmaActive ? 1 : 0, dma.dmaMode, dma.dmaRemaining,
              registers.hintEnabled ? 1 : 0);
      }
    }

    const VDPSlotTable& table = currentSlotTable();
    // target can be 488 at the line's end, one past the last index of cycleToSlot.
    const int t = table.cycleToSlot[std::min(target, kCpuCyclesPerLine - 1)];
    if (slotWalkNeeded() && currentSlot < t) {
      const bool spritePending = sprites.spritePatternPending;
      const bool onlyDma = fifoCount == 0 && !heldWriteValid && writeFifo.committedDrainCount == 0;
      // Picks the column that visits just the slots the pending work needs. Sprite pattern slots
      // are included only while patterns are pending, and a blanked line with nothing but DMA
      // visits external slots alone and stops when the DMA is done.
      const int* next = spritePending ? table.nextExternalPlaneOrSprite : table.nextExternalOrPlane;
      const bool stopWhenIdle = onlyDma && !spritePending && blanked && !capture.dev.slotDriveDma;
      if (stopWhenIdle) next = table.nextExternal;
      int s = next[currentSlot + 1];
      while (s <= t && s < table.slotCount) {
        serviceSlot(table, s);
        if (stopWhenIdle && fifoCount == 0 && !heldWriteValid && writeFifo.committedDrainCount == 0 &&
            !(dma.dmaActive && dma.dmaRemaining > 0))
          break;
        s = next[s + 1];
      }
    }
    // Steps over the slots that were not visited, so that a later walk does not serve them after
    // the fact.
    if (t > currentSlot) currentSlot = t;
    noteScrollCrossing();
    setLineCyclePosition(target);
    hCounter = table.hCounter[std::min(currentSlot, table.slotCount - 1)];

    const int advanced = target - c;
    // Guards against an endless loop when the step made no progress.
    if (advanced <= 0) break;
    n -= advanced;
  }
}

void VDP::syncToLineMclk(int a) {
  if (lineMclk >= a) return;
  const int f = std::min(a, kLineMclk);
  const int L = effectiveLineCycleCount();
  const int g = a < kLineMclk ? std::min(f / 7, L - 1) : L;
  if (a < kLineMclk && syncIsQuiet(g)) {
    // The general path below with every idle branch resolved: the same
    // steps in the same order, output brought up at the same two points.
    const VDPSlotTable& table = currentSlotTable();
    if (lineCycle < g) {
      const int t = table.cycleToSlot[std::min(g, kCpuCyclesPerLine - 1)];
      if (t > currentSlot) currentSlot = t;
      const int m = g * 7;
      bringOutputTo(m);
      lineCycle = g;
      lineMclk = m;
      hCounter = table.hCounter[std::min(currentSlot, table.slotCount - 1)];
    }
    // Can be worked out once, because on this quiet path nothing changes blanking or mode between
    // slots.
    const bool latch = !inVBlank && !blanked && !registers.vscrollColumns && !isH40();
    while (currentSlot + 1 < table.slotCount && table.mclk[currentSlot + 1] <= f) {
      ++currentSlot;
      hCounter = table.hCounter[currentSlot];
      if (latch && table.kind[currentSlot] == SlotScrollLatch) {
        lineVScrollA = vsram[0];
        lineVScrollB = vsram[1];
      }
    }
    noteScrollCrossing();
    bringOutputTo(f);
    lineCycle = g;
    lineMclk = f;
    return;
  }
  if (lineCycle < g) clockM68K(g - lineCycle);

  // clockM68K stops on a whole cycle, so events in the last few mclk up to f are handled here.
  // They come before the table is fetched because a display switch may replace it.
  runVBlankStartLine(f);
  applyDueDisplayEnableChanges(f);

  const VDPSlotTable& table = currentSlotTable();
  const bool idle = !capture.dev.disableIdleFastPath && fifoCount == 0 && !heldWriteValid &&
                    !dma68kActive() && writeFifo.committedDrainCount == 0 && !sprites.spritePatternPending;
  // With no pending work the slots only move the H counter and the scroll latch, so serviceSlot
  // and its output calls are left out.
  if (idle) {
    while (currentSlot + 1 < table.slotCount && table.mclk[currentSlot + 1] <= f) {
      ++currentSlot;
      hCounter = table.hCounter[currentSlot];
      if (table.kind[currentSlot] == SlotScrollLatch && !inVBlank && !blanked && !registers.vscrollColumns &&
          !isH40()) {
        lineVScrollA = vsram[0];
        lineVScrollB = vsram[1];
      }
    }
    noteScrollCrossing();
  } else {
    processSlotsThroughMclk(f, table);
  }
  bringOutputTo(f);
  runDmaSourceReadsTo(f);
  lineCycle = g;
  lineMclk = f;
}

void VDP::setLineCyclePosition(int c) {
  const int m = cycleToMclk(c);
  bringOutputTo(m);
  runDmaSourceReadsTo(m);
  lineCycle = c;
  lineMclk = m;
}

int VDP::cpuAccessLineMclk(int offset) const {
  offset = std::max(offset, 0);
  // A valid mclk base keeps a position between two CPU cycles; otherwise the position is computed
  // from whole cycles. Negative offsets count as 0.
  if (accessBaseValid) return std::clamp(accessBaseMclk + 7 * offset, 0, kLineMclk);
  return cycleToMclk(accessBaseCycle + offset);
}

int VDP::firstExternalSlotAtOrAfter(const VDPSlotTable& t, int fromSlot, int skip, int earliest) const {
  // First passes over skip external slots, which callers use for drains already committed, and
  // then applies the earliest time. Returns slotCount when the line has no such slot left.
  int s = t.nextExternal[std::clamp(fromSlot, 0, t.slotCount)];
  for (int k = 0; k < skip && s < t.slotCount; ++k) s = t.nextExternal[s + 1];
  while (s < t.slotCount && t.mclk[s] < earliest) s = t.nextExternal[s + 1];
  return s;
}

int VDP::fifoHeadEarliestService() const {
  const VDPFifoEntry& head = writeFifo.fifo[writeFifo.fifoReadIndex];
  // An entry written on this line must wait 48 or 60 mclk, three steps of 16 or 20. One from
  // another line is ready from the start.
  return head.line == lineNumber ? head.mclk + (isH40() ? 48 : 60) : 0;
}

// Gives the nearest point in this line at which something the CPU could notice may happen, or 3420
// if there is none. DMA counts from the next free external slot, while a FIFO entry must also
// reach its earliest service time.
int VDP::nextCpuEventMclk() const {
  int r = kLineMclk;
  const VDPSlotTable& t = currentSlotTable();
  if (fifoCount > 0 || (dma.dmaActive && dma.dmaRemaining > 0)) {
    const int s = firstExternalSlotAtOrAfter(t, currentSlot + 1, writeFifo.committedDrainCount, 0);
    if (dma.dmaActive && dma.dmaRemaining > 0) {
      r = s < t.slotCount ? t.mclk[s] : kLineMclk;
    } else {
      const int e = firstExternalSlotAtOrAfter(t, s, 0, fifoHeadEarliestService());
      r = e < t.slotCount ? t.mclk[e] : kLineMclk;
    }
  }
  auto consider = [&](int x) {
    // Points already reached are ignored, as they would otherwise hold the result in the past.
    if (x > lineMclk) r = std::min(r, x);
  };
  if (hintCycle >= 1 && !hintDoneThisLine && !inVBlank) consider(hintCycle * 7);
  if (vintArmed) consider(vintMclk);
  if (isInterlaced()) {
    if (vblankLinePhase == 1) consider(vblankLineH40 ? 788 : 770);
    if (vblankLinePhase == 2) consider(vblankLineH40 ? 796 : 780);
  }
  if (lightgunBeamMclk >= 0) consider(lightgunBeamMclk);
  for (int i = 0; i < displayEnableCount; ++i) {
    const DisplayEnableChange& c = displayEnableQueue[(displayEnableRead + i) & 7];
    // Returning at the first match relies on the queue being in time order; the match is already
    // earlier than every other candidate.
    if (c.line == lineNumber && c.mclk > lineMclk && c.mclk < r) return c.mclk;
  }
  return r;
}

// The next slot after the current one at which H32 latches the line's
// vertical scroll (kLineMclk when none will): output brought up across it
// depends on where the step that crosses it begins.
int VDP::nextScrollLatchMclk() const {
  if (inVBlank || blanked || registers.vscrollColumns || isH40()) return kLineMclk;
  const VDPSlotTable& t = currentSlotTable();
  for (int s = currentSlot + 1; s < t.slotCount; ++s)
    if (t.kind[s] == SlotScrollLatch) return t.mclk[s];
  return kLineMclk;
}

int VDP::mclkToNextLineFirstExternalSlot() const {
  const VDPSlotTable& t = nextLineSlotTable();
  const int s = firstExternalSlotAtOrAfter(t, 0, writeFifo.committedDrainCount, 0);
  // With no free slot in the next line the result is the distance to its start. From 3400 with a
  // first slot at 352 it is 20 + 352 = 372, and it is at least 1.
  const int h = s < t.slotCount ? t.mclk[s] : 0;
  return std::max(1, h + std::max(0, kLineMclk - lineMclk));
}

void VDP::applyDisplayEnableAtMclk(bool enable, int m, int pixel) {
  spriteScanOverflowForecast = -1;
  // Slots, output, DMA reads and plane reads up to m must finish under the old display state, and
  // the pixels up to the switch are drawn with it, before displayEnabled changes below.
  processSlotsThroughMclk(m, currentSlotTable());
  bringOutputTo(m);
  if (dma68kActive() && lineMclk < m) clockDmaSourceThroughMclk(m);
  lineMclk = m;
  if (displayEnabled) capturePendingPlaneReadsThroughMclk(m);
  if (!inVBlank || (isPal() && vCounter > 494)) {
    const int to = std::min(std::max(pixel, 0), registers.activeWidth);
    if (to > renderedPixel) {
      renderScanlineSegment(lineNumber, renderedPixel, to);
      renderedPixel = to;
    }
  } else {
    renderedPixel = registers.activeWidth;
  }
  lineCycle = m / 7;
  displayEnabled = enable;
  blanked = !enable || inVBlank;
  // The switch may have changed the table, so the old slot number no longer fits the time.
  recomputeSlotForMclk(m);
  // A switch-off at pixel 0 blanks the whole line, including pixels drawn
  // before the write landed.
  if (!enable && pixel == 0 && renderedPixel > 0 && !inVBlank)
    renderScanlineSegment(lineNumber, 0, renderedPixel);
}

void VDP::beginScanlineCommon() {
  // Kept because inVBlank is about to change, while the first line after V-blank still needs the
  // old value for lastLineBlank and the interrupt counter.
  const bool prevVBlank = inVBlank;
  const int v = verticalCounterForLine(lineNumber);
  if (v == 511)
    inVBlank = false;
  else if (v == registers.activeLines)
    inVBlank = true;
  else if (lineNumber == 0 && !isPal() && registers.activeLines == 240)
    inVBlank = false;  // NTSC 240-line frames never reach V counter 511
  lastLineBlank = prevVBlank && v == 511;

  bringOutputTo(0);
  planeReadCursor = 0;
  lineMclk = 0;
  lineCycle = 0;
  currentSlot = -1;
  hintDoneThisLine = false;
  renderedPixel = 0;
  // The records' defaults are all zero.
  static_assert(std::is_trivially_copyable_v<ColumnTileFetch> && offsetof(ColumnTileFetch, hscroll) == 16);
  // Clears only what the last line wrote: level 2 or a forced exact render clears whole records,
  // level 1 the 16 bytes before hscroll, and level 0 nothing.
  if (columnRecordsWritten == 2 || forceExactRender)
    std::memset(static_cast<void*>(columnFetch), 0, sizeof columnFetch);
  else if (columnRecordsWritten == 1)
    for (ColumnTileFetch& c : columnFetch)
      std::memset(static_cast<void*>(&c), 0, offsetof(ColumnTileFetch, hscroll));
  columnRecordsWritten = 0;
  wholeSampledEnd = 0;
  deferredCellRecords = DeferredCellRecords{};
  std::fill(&linePatternIdentityCache[0][0], &linePatternIdentityCache[0][0] + 2 * 64, uint16_t{0});
  cramDotCount = 0;
  sprites.spriteTableWritten = false;
  clearSpriteLineBuffers();
  lineRichCapture = capture.richMetadataCapture;

  if (vCounter == 224 || vCounter == 240) {
    vblankLinePhase = 1;
    vblankLineH40 = isH40();
    vintMclk = isH40() ? 788 : 770;
  } else {
    vblankLinePhase = 0;
  }

  if (lineNumber == 0) lineZeroCaptureBookkeeping();

  // VSRAM words queued on an earlier line land before the line's scroll is
  // latched in H32 and after it in H40.
  auto drainOldVsramWrites = [&]() {
    while (fifoCount > 0) {
      const VDPFifoEntry& head = writeFifo.fifo[writeFifo.fifoReadIndex];
      // Stops at the first entry that is no VSRAM write or belongs to this line, so the FIFO order
      // is kept and newer writes wait for their slots.
      if ((head.code & 0x0F) != 5 || head.line == lineNumber) break;
      // Copied because the read index moves on and the FIFO place may be filled again.
      const VDPFifoEntry e = head;
      const VDPDebugMemoryWriteEvent w = writeFifo.fifoWriter[writeFifo.fifoReadIndex];
      writeFifo.fifoReadIndex = (writeFifo.fifoReadIndex + 1) & 3;
      --fifoCount;
      ++fifoActivity;
      writeFifo.vramWriteHalfDone = false;
      applyFIFOEntryWithWriter(e, w, FifoWhole);
      enterHeldWrite();
    }
  };
  const bool fullScreenVScroll = !registers.vscrollColumns && !inVBlank && lineNumber > 0;
  if (!isH40() && fullScreenVScroll) drainOldVsramWrites();
  // H40 shows the copy endScanline took, so VSRAM writes landing after that copy do not alter this
  // line's scroll. H32 reads VSRAM now.
  if (nextLineVScrollLatchValid && isH40() && !registers.vscrollColumns && !inVBlank) {
    lineVScrollA = nextLineVScrollLatch[0];
    lineVScrollB = nextLineVScrollLatch[1];
  } else {
    lineVScrollA = vsram[0];
    lineVScrollB = vsram[1];
  }
  traceVScrollA = lineVScrollA;
  traceVScrollB = lineVScrollB;
  nextLineVScrollLatchValid = false;
  if (isH40() && fullScreenVScroll) drainOldVsramWrites();
  if (capture.dev.portTraceOn(frameNumber, lineNumber)) [[unlikely]]
    traceLineLatch();

  // Switches due at or before mclk 0 take effect without drawing, since no pixel of the line
  // exists yet. They must come before blanked is computed.
  while (displayEnableCount > 0) {
    const DisplayEnableChange c = displayEnableQueue[displayEnableRead];
    if (c.line != lineNumber || c.mclk > 0) break;
    displayEnableRead = (displayEnableRead + 1) & 7;
    --displayEnableCount;
    displayEnabled = c.enable;
    if (capture.dev.logHintTiming)
      std::fprintf(stderr, "[DISP-APPLY] ln=%d px=0 val=%d reason=line-start-queue\n", lineNumber,
                   c.enable ? 1 : 0);
    lastAppliedDisplayLine = c.line;
    lastAppliedDisplayPixel = 0;
    lastAppliedDisplayValue = c.enable;
    ++appliedDisplayChanges;
  }

  blanked = inVBlank || !displayEnabled;
  hCounter = isH40() ? 0xA5 : 0x85;
  if (capture.dev.logMegaTiming) [[unlikely]]
    megaTimingLog("LINE-START");
  hintCycle = capture.dev.hintAssertCycle >= 0 ? capture.dev.hintAssertCycle : 0;

  // Reloaded throughout V-blank and on the line that leaves it, so the count starts afresh for the
  // picture. The line at 511 itself does not count down.
  if (inVBlank || prevVBlank) hintCounter = registers.regs[10];
  if (!inVBlank && prevVBlank && vCounter == 511) hintDoneThisLine = true;

  if (vCounter == 224 || vCounter == 240) {
    vintArmed = true;
    vintMclk = isH40() ? 788 : 770;
    if (capture.dev.logMegaTiming) [[unlikely]]
      megaTimingLog("VINT-ARM");
    const int delay = capture.dev.vintDelayCycles;
    // A delay of 0 or more replaces the normal point with that many CPU cycles, and 0 raises the
    // interrupt at once.
    if (delay >= 0) {
      vintMclk = 7 * delay;
      // The line starts at 0, so only a point moved to 0 is already reached.
      if (capture.dev.logMegaTiming && lineMclk >= vintMclk) megaTimingLog("VINT-SOURCE-PASSED");
      if (delay == 0) {
        if (capture.dev.logMegaTiming) megaTimingLog("VINT-IMMEDIATE");
        runVBlankStartLine(0);
      }
    }
  } else {
    vintArmed = false;
    vintMclk = 0;
    if (capture.dev.logMegaTiming) [[unlikely]]
      megaTimingLog("VINT-DISARM");
  }

  prepareSpriteLine();
}

void VDP::endScanline() {
  // The line is completed first, because the latch and the next counter below must see its final
  // VSRAM and field.
  if (lineCycle < kCpuCyclesPerLine) clockM68K(kCpuCyclesPerLine - lineCycle);
  if (!inVBlank && lineNumber >= registers.activeLines) capturePendingPlaneReadsThroughMclk(lineMclk);
  prepareActiveOutputTail();

  const int nextLine = nextLineNumber(lineNumber, vCounter);
  const int nextV =
      (nextLine == 0 && !isPal() && registers.activeLines == 240) ? 0 : nextVCounter(vCounter, oddField);

  // Taken when the next line is outside V-blank: either its counter is 511, or this line is not
  // blank and the next does not start V-blank.
  if (isH40() && !registers.vscrollColumns &&
      (nextV == 511 || (nextV != registers.activeLines && !inVBlank))) {
    nextLineVScrollLatch[0] = vsram[0];
    nextLineVScrollLatch[1] = vsram[1];
    nextLineVScrollLatchValid = true;
  } else {
    nextLineVScrollLatchValid = false;
  }

  if (capture.debugEventLogging) {
    capture.memoryWriteLog.loggingClock += kLineMclk;
    if (dma68kActive() && lineNumber == registers.activeLines - 1) {
      DMABandwidthEvent e;
      e.fromLine = lineNumber;
      e.toLine = lineNumber + 1;
      // These are the external slot counts of the active and blank tables, so they must change
      // together with those.
      e.activeSlotsPerLine = isH40() ? 18 : 16;
      e.blankSlotsPerLine = isH40() ? 204 : 166;
      e.wordsRemaining = dma.dmaRemaining;
      e.frame = static_cast<uint64_t>(frameNumber);
      e.frameMclk = static_cast<uint64_t>(lineNumber) * kLineMclk + static_cast<uint64_t>(lineMclk);
      capture.dmaBandwidthLog.record(e);
    }
  }

  border.borderReadColumn = (border.borderReadColumn + (isH40() ? 18 : 43)) & 63;
  if (nextLine == 0) frameEndCaptureBookkeeping();
  lineNumber = nextLine;
  vCounter = static_cast<uint16_t>(nextV);
  vblankLinePhase = 0;
  vblankLineH40 = false;
  if (nextLine == 0) {
    previousCramChangedMask = cramChangedMask;
    cramChangedMask = 0;
    ++vdpFrameCount;
  }
}

uint16_t VDP::readHVCounter() {
  const bool trace =
      capture.dev.logHvcRead &&
      DevSwitches::inWindow(frameNumber, capture.dev.hvcFrameFirst, capture.dev.hvcFrameLast) &&
      DevSwitches::inWindow(lineNumber, capture.dev.hvcLineFirst, capture.dev.hvcLineLast);
  auto log = [&](const char* form, uint16_t hv) {
    if (trace)
      std::fprintf(stderr, "[HVC-READ] frame=%d ln=%d cyc=%d mclk=%d %s hv=%04X hc=%02X vc=%02X\n",
                   frameNumber, lineNumber, lineCycle, lineMclk, form, hv, hv & 0xFF, hv >> 8);
    return hv;
  };
  // A latched value wins over everything. Next comes a light gun hold, which returns the stored
  // value until its frame, line and mclk are reached and is then cancelled; after that the live
  // counters are read.
  if (hvLatchActive) return log("latched=1", latchedHV);
  if (lightgunHoldFrame >= 0) {
    const bool before =
        frameNumber < lightgunHoldFrame ||
        (frameNumber == lightgunHoldFrame &&
         (lineNumber < lightgunHoldLine || (lineNumber == lightgunHoldLine && lineMclk < lightgunHoldMclk)));
    if (before) return log("hlHeld=1", latchedHV);
    lightgunHoldFrame = -1;
  }
  // lineMclk can be 3420 at the line's end, one past the last entry of the H tables.
  const int m = std::clamp(lineMclk, 0, kLineMclk - 1);
  const uint8_t h = isH40() ? cycle2hc40[m] : cycle2hc32[m];
  return log("latched=0", static_cast<uint16_t>(vCounterByte(vCounter) << 8 | h));
}

void VDP::latchLightgunHVCounterAtBeamEvent(int hold) {
  if (lightgunBeamMclk < 0) return;
  const int m = std::min(lightgunBeamMclk, kLineMclk - 1);
  const uint8_t h = isH40() ? cycle2hc40[m] : cycle2hc32[m];
  latchedHV = static_cast<uint16_t>(vCounterByte(vCounter) << 8 | h);
  if (registers.regs[0] & 2) hvLatchActive = true;
  if (hold > 0) {
    int mclk = lightgunBeamMclk + hold;
    int line = lineNumber;
    int v = vCounter;
    int frame = frameNumber;
    // Carries the hold time over line and frame ends: a beam at 3400 with a hold of 100 ends at
    // mclk 80 of the next line.
    while (mclk >= kLineMclk) {
      mclk -= kLineMclk;
      const int nl = nextLineNumber(line, v);
      v = (nl == 0 && !isPal() && registers.activeLines == 240) ? 0 : nextVCounter(v, oddField);
      if (nl == 0) ++frame;
      line = nl;
    }
    lightgunHoldFrame = frame;
    lightgunHoldLine = line;
    lightgunHoldMclk = mclk;
  }
}

void VDP::setVideoStandard(VideoStandard standard) {
  if (standard == registers.videoStandard) return;
  registers.videoStandard = standard;
  // Gives 38 for PAL and 11 for NTSC, or 30 and 3 with 240 lines. It must follow the assignment
  // above so that it uses the new standard.
  if (!capture.fullOutputTopOffsetOverride)
    capture.fullOutputTopOffset = (isPal() ? 38 : 11) - (registers.activeLines == 240 ? 8 : 0);
  if (capture.fullOutputEnabled) {
    capture.fullOutput.reset();
    capture.fullOutputEnabled = 0;
    setFullOutputEnabled(true);
  }
}

void VDP::logScrollSample() {
  const VDPDevSwitches& d = capture.dev;
  // Visible lines only (the line before the first is out of V-blank too).
  if (inVBlank || blanked || vCounter >= registers.activeLines || capture.scrollTracedLine == lineNumber)
    return;
  capture.scrollTracedLine = lineNumber;
  if (!VDPDevSwitches::inWindow(frameNumber, d.scrollFrameFirst, d.scrollFrameLast) ||
      !VDPDevSwitches::inWindow(lineNumber, d.scrollLineFirst, d.scrollLineLast))
    return;
  unsigned hsA = 0, hsB = 0;
  lineHScrollWords(hsA, hsB);
  std::fprintf(stderr, "[SCROLL] ln=%d vsA=%d vsB=%d rawA=%d rawB=%d hsA=%d hsB=%d\n", lineNumber,
               traceVScrollA, traceVScrollB, vsram[0], vsram[1], hsA, hsB);
}

void VDP::lineHScrollWords(unsigned& a, unsigned& b) const {
  // The interlaced modes index the table by line number instead of V counter. In mode 2 eight
  // lines share an entry: 21 gives 84 & 0x3E0 = 64, while mode 3 gives 84. Other modes read the
  // first entry.
  const int v = (registers.interlaceMode == 1 || registers.interlaceMode == 3) ? lineNumber : vCounter;
  uint32_t offset = 0;
  if (registers.hscrollMode == 2) offset = static_cast<uint32_t>(v << 2) & 0x3E0;
  if (registers.hscrollMode == 3) offset = static_cast<uint32_t>(v & 255) << 2;
  const uint32_t at = registers.hscrollBase + offset;
  // Words are stored high byte first, and addresses wrap at 64 KB.
  auto word = [&](uint32_t w) { return unsigned(vram[w & 0xFFFF] << 8 | vram[(w + 1) & 0xFFFF]); };
  a = word(at);
  b = word(at + 2);
}

// The line start's scroll values: VSRAM now, what the line shows, the copy
// the previous line's end took, and the line's horizontal scroll words.
void VDP::traceLineLatch() const {
  unsigned hsA = 0, hsB = 0;
  lineHScrollWords(hsA, hsB);
  std::fprintf(
      stderr,
      "[VDP-LINE-LATCH] frame=%d ln=%d cyc=%d vs0=%03X vs1=%03X vis0=%03X vis1=%03X lat0=%03X lat1=%03X "
      "hs0=%03X hs1=%03X fifo=%d\n",
      frameNumber, lineNumber, lineCycle, vsram[0], vsram[1], lineVScrollA, lineVScrollB,
      nextLineVScrollLatch[0], nextLineVScrollLatch[1], hsA & 0x3FF, hsB & 0x3FF, fifoCount);
}
