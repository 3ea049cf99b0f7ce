// The VDP's save-state lists: one list per block serves both directions.
// F is the state code's writer or reader (f(x) visits a field, f.zero(n)
// stands for n bytes this VDP does not keep, F::kReading tells the
// direction, f.refuseUnless(c) fails a load). The block layouts are fixed
// by the file format.
#pragma once

#include <cstddef>
#include <cstring>

#include "video/vdp.h"

// Sizes of the second part's rows 69-96, which this VDP keeps in other
// shapes (they travel in "VDX1"); written as zero to keep the record sizes.
inline constexpr size_t kVdpStateTableRowBytes =
    320 + 2400 + (8 + 2 + 8 + 8) + 1000 + 2400 + 4 + 4 + 4 + 320 + 4 + 4 + 4 + 4 + 2 + 2 + 1 + 1 + 4 + 256 +
    4 + 4 + 8 + 160 + 4 + 72 + 3 + (640 + 1280 + 640 + 640) + (2 + 8 + 2 + 2 + 8 + 2);

// The first part: the plane read samples.
template <class F>
void VDP::visitFirstPart(F& f) {
  // A load replaces the names the deferred records are worked out from.
  writeDeferredCellRecords();
  if constexpr (F::kReading) wholeSampledEnd = 0, columnRecordsWritten = 2;
  f(planeReadCaptured);
  f(lineHScrollA), f(lineHScrollB);
  f.zero(168);
  // 82-byte column record; this VDP keeps 19 of its bytes, the rest is zero.
  for (auto& c : columnFetch) {
    f(c.nameWord[0]), f(c.nameWord[1]);
    f(c.pattern[0]), f(c.pattern[1]);
    f(c.rowInCell[0]), f(c.rowInCell[1]), f(c.sampled), f(c.windowCell);
    f.template as<uint32_t>(c.hscroll), f.template as<uint32_t>(c.valid);
    f.zero(8 * 4 + 2 + 16 + 4 + 4);
  }
}

// A FIFO entry in the second part's shape.
template <class F>
void VDP::visitFifoRecord(F& f, VDPFifoEntry& e) {
  f(e.value), f(e.address), f(e.code);
  f.zero(3);  // two bytes this FIFO does not keep, then the zero byte
  f(e.line), f(e.cycle), f(e.mclk);
}

// The second part (rows 1-68): memories, registers, ports, DMA, FIFO,
// counters, interrupts, the display-enable queue and the drained writes.
template <class F>
void VDP::visitSecondPart(F& f) {
  f(vram);
  if constexpr (F::kReading) std::memset(patternMetaValid, 0, sizeof patternMetaValid);
  f(cram), f(vsram);
  f(traceVScrollA), f(traceVScrollB), f(lineVScrollA), f(lineVScrollB);
  f(registers.regs);
  f(lineRichCapture), f(testRegisterBits);
  f(renderedPixel);
  if constexpr (F::kReading) f.refuseUnless(renderedPixel >= 0 && renderedPixel <= 320);
  f(ports.controlPending), f(ports.controlLatch), f(ports.addressHighBits), f(ports.accessCode),
      f(ports.accessAddress);
  f(ports.cachedControlWrite), f(ports.cachedControlValue), f(dma.dmaActive), f(dma.dmaMode);
  if constexpr (F::kReading) {
    int32_t tail = 0;
    f(tail);
    dma.dmaDropTail = static_cast<uint8_t>(tail < 0 ? 0 : tail > 255 ? 255 : tail);
  } else {
    f.template as<uint32_t>(dma.dmaDropTail);
  }
  f(dma.dmaRemaining), f(dma.dmaReadPending), f(dma.dmaPendingWord), f(dma.dmaReadyMclk);
  f.zero(8);
  f(dma.fillPending), f(dma.fillValue), f(dma.dmaCode);
  for (auto& e : writeFifo.fifo) visitFifoRecord(f, e);
  f(fifoCount), f(writeFifo.fifoReadIndex), f(writeFifo.fifoWriteIndex);
  if constexpr (F::kReading) {
    if (fifoCount < 0 || fifoCount > 4) fifoCount = 0;
    if (writeFifo.fifoReadIndex < 0 || writeFifo.fifoReadIndex > 3) writeFifo.fifoReadIndex = 0;
    if (writeFifo.fifoWriteIndex < 0 || writeFifo.fifoWriteIndex > 3) writeFifo.fifoWriteIndex = 0;
  }
  // The CPU write held back while the FIFO is full: data, address, code, pending.
  f(writeFifo.heldWrite.value), f.template as<uint32_t>(writeFifo.heldWrite.address),
      f(writeFifo.heldWrite.code), f(heldWriteValid);
  f.zero(4);
  f(oddField), f(lineNumber), f(frameNumber), f(lineCycle), f(lineMclk);
  f(vintPending);
  uint8_t spare = 0;  // a flag this VDP does not keep
  f(spare);
  if constexpr (F::kReading) f.refuseUnless(spare <= 1);
  f(hintPending), f(hintCounter);
  f(ports.spriteCollision), f(ports.spriteOverflow), f(latchedHV), f(hvLatchActive);
  f(displayEnabled), f(lastAppliedDisplayValue);
  for (auto& d : displayEnableQueue) {
    f(d.enable), f(d.line), f(d.pixel), f.template as<uint32_t>(d.mclk);
    f.zero(3);
  }
  f(displayEnableCount), f(displayEnableRead), f(displayEnableWrite);
  if constexpr (F::kReading) {
    f.refuseUnless(displayEnableCount >= 0 && displayEnableCount <= 8);
    f.refuseUnless(displayEnableRead >= 0 && displayEnableRead <= 7);
    f.refuseUnless(f.ok && displayEnableWrite == (displayEnableRead + displayEnableCount) % 8);
    for (int i = 0; f.ok && i < displayEnableCount; ++i) {
      const int m = displayEnableQueue[(displayEnableRead + i) % 8].mclk;
      f.refuseUnless(m >= 0 && m <= 3419);
    }
    if (f.ok) {
      updateRegisters();
      refreshCachedColors();
    }
  }
  f(currentSlot), f(blanked), f(writeFifo.vramWriteHalfDone);
  f(writeFifo.committedDrainCount), f(committedApplyMask), f(writeFifo.committedCacheOnlyMask);
  f(writeFifo.committedSecondHalfMask), f(writeFifo.committedDmaMask);
  for (auto& d : writeFifo.committedDrains) visitFifoRecord(f, d.entry);
  if constexpr (F::kReading) {
    for (auto& d : writeFifo.committedDrains) d.writer = {};
    for (auto& w : writeFifo.fifoWriter) w = {};
    writeFifo.heldWriter = {};
    if (writeFifo.committedDrainCount < 0 || writeFifo.committedDrainCount > 32) {
      writeFifo.committedDrainCount = 0;
      committedApplyMask = writeFifo.committedCacheOnlyMask = writeFifo.committedSecondHalfMask =
          writeFifo.committedDmaMask = 0;
    }
    // Only the drained entries' bits count. Each drained entry was either
    // written whole (P) or had its first byte go to the sprite cache only
    // (Q); the second half of a byte-wide write (R) and a DMA step (S)
    // belong to written entries, and only VRAM writes go out in halves.
    const int n = writeFifo.committedDrainCount;
    const uint32_t live = n >= 32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1;
    const uint32_t p = committedApplyMask &= live, q = writeFifo.committedCacheOnlyMask &= live;
    const uint32_t halves = writeFifo.committedSecondHalfMask &= live,
                   dma = writeFifo.committedDmaMask &= live;
    f.refuseUnless((p & q) == 0 && (p | q) == live && (halves & ~p) == 0 && (dma & ~p) == 0);
  }
  f.zero(1);
  f(dma.copyReadPhase), f(dma.dmaAddress);
  f(lineCycleCount), f(hintDoneThisLine), f(inVBlank), f(vCounter), f(vblankLinePhase);
  f(vblankLineH40), f(accessBaseValid), f(vintArmed), f(vintMclk), f(nextLineVScrollLatch);
  f(nextLineVScrollLatchValid);
  if constexpr (F::kReading) {
    f.refuseUnless(vCounter <= 511 && vblankLinePhase <= 2 && vintMclk >= 0 && vintMclk <= 3420);
    f.refuseUnless(lineMclk <= 3420 && lineNumber >= 0 && lineNumber < 1024);
    f.refuseUnless(currentSlot >= -1 && currentSlot < 256);
    // The first blanked line's V-interrupt stages: stage 1 until the
    // interrupt point, stage 2 for the few clocks after it, and the armed
    // interrupt before its clock.
    const bool h40 = vblankLineH40;
    const int point = h40 ? 788 : 770, after = h40 ? 795 : 779;
    if (vblankLinePhase == 0) f.refuseUnless(!h40);
    if (vblankLinePhase != 0) f.refuseUnless(vCounter == 224 || vCounter == 240);
    if (vblankLinePhase == 1) f.refuseUnless(lineMclk <= point - 1);
    if (vblankLinePhase == 2) f.refuseUnless(lineMclk >= point && lineMclk <= after);
    if (vintArmed) f.refuseUnless(vintMclk != 0 && lineMclk <= vintMclk - 1);
  }
  f.zero(kVdpStateTableRowBytes);
}

// "VDX1": the VDP state outside the row tables.
template <class F>
void VDP::visitExtra(F& f) {
  f(planePatternsCaptured), f(planeSamplesUsable), f(linePatternIdentityCache);
  f(fifoActivity), f(writeFifo.heldWrite), f(writeFifo.committedDrainHead);
  f(lastAppliedDisplayLine), f(lastAppliedDisplayPixel), f(appliedDisplayChanges);
  f(cramDots), f(cramDotCount);
  f(hCounter), f(lastLineBlank), f(planeReadCursor), f(accessBaseCycle), f(accessBaseMclk);
  f(lineStartMclk), f(z80VintPending), f(hintCycle);
  f(lightgunBeamMclk), f(lightgunHoldFrame), f(lightgunHoldLine), f(lightgunHoldMclk);
  f(outputTail.palRowOffset), f(capture.fullOutputTopOffset), f(capture.fullOutputTopOffsetOverride),
      f(outputTail.modeAtLastFieldStart);
  f(outputTail.spareRowsExactByte), f(outputTail.spareRowsKeyByte);
  f(testRegisterSelect);
  f(capture.richMetadataCapture), f(capture.exactProvenanceRequest), f(capture.exactProvenanceActive);
  f(capture.exactProvenanceComplete), f(capture.patternKeyRequest), f(capture.patternKeyActive),
      f(capture.patternKeyComplete);
  f(capture.exactProvenanceWholeFrame), f(capture.patternKeysWholeFrame), f(capture.snapshotHold),
      f(capture.snapshotsWholeFrame);
  f(cramChangedMask), f(previousCramChangedMask), f(vdpFrameCount);
  if constexpr (F::kReading) spriteScanOverflowForecast = -1;
  f(sprites.spritePipelines), f(sprites.spriteBack), f(sprites.spriteBackCount), f(sprites.spriteFront),
      f(sprites.spriteFrontCount);
  f(sprites.spriteFrontReady), f(sprites.spriteFrontLine), f(sprites.spriteScanCursor),
      f(sprites.spriteMappingCursor);
  f(sprites.spriteMappingLine), f(sprites.spriteNextEventMclk), f(sprites.spriteMappingActive),
      f(sprites.spritePatternPending);
  if constexpr (F::kReading) spriteLineClean[0] = spriteLineClean[1] = 0;
  f(spriteLine.spriteLineTaken), f(spriteLine.spriteLineLayer), f(spriteLine.spriteLineColor),
      f(spriteLine.spriteLineMetadata);
  f(spriteLine.spriteLineDecoded), f(spriteLine.spriteLineDecodedLine), f(spriteLine.spriteDotCount),
      f(spriteLine.spriteDotLimitReached);
  f(spriteLine.spriteDotsFull), f(spriteLine.spriteDotsFullPreviousLine), f(spriteLine.spriteSoloColor);
  f(lineBuffers.lineColor), f(lineBuffers.lineLayer), f(lineBuffers.linePriorityTile),
      f(lineBuffers.lineMetadata), f(lineBuffers.lineUnderlayColor);
  f(lineBuffers.lineUnderlayLayer), f(lineBuffers.lineUnderlayMetadata),
      f(lineBuffers.lineTransparentMetadata), f(lineBuffers.planeSoloColor);
  f(lineBuffers.linePatternIndex), f(lineBuffers.lineUnderlayPatternIndex), f(lineBuffers.lineSnapshotId),
      f(lineBuffers.lineUnderlaySnapshotId);
  f(lineBuffers.lineSpriteIndex), f(lineBuffers.linePatternFlags), f(lineBuffers.planeSnapshotIds);
  f(spriteLine.spriteLinePatternIndex), f(spriteLine.spriteLineSnapshotId), f(spriteLine.spriteLineIndex);
  f(border.borderExtraCursor), f(border.borderReadActive), f(border.borderCapturedInUse),
      f(border.borderReadAddress);
  f(border.borderReadColumn), f(border.borderSourceCursor), f(border.borderDoneMask), f(border.borderCells),
      f(border.borderPalette);
  f(border.borderFineOffset), f(border.borderCapturedWords), f(border.borderSourceValues),
      f(border.borderSpriteLine);
  f(border.borderSpriteAddresses), f(border.borderSpriteAddressCount), f(border.borderSpriteReadIndex);
  f(border.borderSpriteLatched), f(border.borderSpriteFirstBlankLine), f(border.borderSpriteFetched);
  f(lastNameTableAddress);
  f(sprites.spriteAttributeCache), f(sprites.spriteTableWritten), f(sprites.spriteCacheRefreshPending);
  f(capture.fullOutputEnabled);
  f(outputTail.outputTailRich), f(outputTail.renderTargetBank);
  f(outputTail.spareRowsMetadataByte), f(spriteLine.spriteLineRichAtDecode);
  if constexpr (F::kReading) {
    f.refuseUnless(cramDotCount >= 0 && cramDotCount <= 16);
    f.refuseUnless(writeFifo.committedDrainHead >= 0 && writeFifo.committedDrainHead < 32);
    for (int p = 0; p < 2; ++p) {
      f.refuseUnless(sprites.spriteBackCount[p] >= 0 && sprites.spriteBackCount[p] <= 20);
      f.refuseUnless(sprites.spriteFrontCount[p] >= 0 && sprites.spriteFrontCount[p] <= 20);
      f.refuseUnless(sprites.spritePipelines[p].foundCount >= 0 &&
                     sprites.spritePipelines[p].foundCount <= 20);
    }
    f.refuseUnless(border.borderSpriteAddressCount >= 0 && border.borderSpriteAddressCount <= 40);
    f.refuseUnless(border.borderSpriteReadIndex >= 0 && border.borderSpriteReadIndex <= 40);
    f.refuseUnless(outputTail.outputTailRich <= 1 && outputTail.renderTargetBank >= -1 &&
                   outputTail.renderTargetBank <= 1 && outputTail.spareRowsMetadataByte <= 1);
  }
}

// The output tail of the last line still to be shown. Exact provenance and
// pattern keys are never saved: their bytes are zero and a load clears them.
template <class F>
void VDP::SavedOutputTail::visitState(F& f) {
  f(line), f(vCounter), f(end), f(mode), f(firstRow), f(rowCount);
  f(activeRow), f(fullRow), f(start), f(nextX);
  f(pending);
  f.zero(2);
  f(display);
  for (auto& group : records)
    for (auto& row : group)
      for (auto& r : row) {
        f(r.front), f(r.underlay), f(r.frontCode), f(r.underlayCode), f(r.priorityTile);
        f(r.soloA), f(r.soloB), f(r.soloSprite), f(r.metadata), f(r.underlayMetadata), f(r.transparent);
        if constexpr (F::kReading) {
          uint32_t exact = 1, key = 1;
          f(exact), f(key);
          f.refuseUnless(exact == 0 && key == 0);
          r.exact = r.key = 0;
          f.refuseUnless((r.front & 0x3FC0) == 0 && (r.underlay & 0x3FC0) == 0 && r.frontCode <= 6 &&
                         r.underlayCode <= 6 && r.priorityTile <= 1 && r.soloA <= 63 && r.soloB <= 63 &&
                         r.soloSprite <= 127);
        } else {
          f.zero(8);
        }
      }
  f(cramMask), f(cramColour), f(busHeld), f(topOffset);
}
