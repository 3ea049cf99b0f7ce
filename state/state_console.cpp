#include "state/state_console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "machine/genesis.h"
#include "state/state_addon.h"
#include "state/state_bus.h"
#include "state/state_bytes.h"
#include "state/state_cpu.h"
#include "state/state_history.h"
#include "state/state_picture.h"
#include "state/state_psg.h"
#include "state/state_stream.h"
#include "state/state_visitor.h"
#include "state/state_ym2612.h"

namespace console_state {
namespace {

using zudarodi::state_bytes::readLE;
using zudarodi::state_bytes::writeLE;

// Largest payload of a tagged block; checked before allocating.
constexpr uint32_t kTaggedBlockLimit = 0x400000;

}  // namespace
}  // namespace console_state

// The VDP's records, listed once for both directions (found by the visitors
// through argument-dependent lookup).
template <class F, class S>
requires std::is_same_v<std::remove_const_t<S>, VDPFifoEntry>
void visitState(F& f, S& s) {
  f(s.value), f(s.address), f(s.code), f(s.line), f(s.cycle), f(s.mclk);
}
template <class F, class S>
requires std::is_same_v<std::remove_const_t<S>, DisplayEnableChange>
void visitState(F& f, S& s) {
  f(s.enable), f(s.line), f(s.pixel), f(s.mclk);
}
template <class F, class S>
requires std::is_same_v<std::remove_const_t<S>, SpriteEntry>
void visitState(F& f, S& s) {
  f(s.rowBase), f(s.number), f(s.hCells), f(s.vCells), f(s.link), f(s.priority), f(s.palette), f(s.hflip);
  f(s.vflip), f(s.pattern), f(s.x), f(s.tableAddress), f(s.wide), f(s.rowAddress), f(s.rowBytes);
  f(s.fetchWide), f(s.fetched);
}
template <class F, class S>
requires std::is_same_v<std::remove_const_t<S>, SpriteLinePipeline>
void visitState(F& f, S& s) {
  for (auto& x : s.found) f(x.number), f(x.size), f(x.link), f(x.y), f(x.vCells), f(x.row);
  f(s.line), f(s.foundCount), f(s.examined), f(s.nextLink), f(s.done);
}
template <class F, class S>
requires std::is_same_v<std::remove_const_t<S>, VDP::TailRecord>
void visitState(F& f, S& s) {
  f(s.front), f(s.underlay), f(s.frontCode), f(s.underlayCode), f(s.priorityTile), f(s.soloA), f(s.soloB);
  f(s.soloSprite), f(s.metadata), f(s.underlayMetadata), f(s.transparent), f(s.exact), f(s.key);
}
template <class F, class S>
requires std::is_same_v<std::remove_const_t<S>, VDP::BorderCell>
void visitState(F& f, S& s) {
  f(s.name), f(s.row), f(s.nameValid), f(s.bytesValid), f(s.bytes);
}
template <class F, class S>
requires std::is_same_v<std::remove_const_t<S>, VDP::CramDot>
void visitState(F& f, S& s) {
  f(s.x), f(s.color);
}

namespace console_state {
namespace {

using state_visitor::Reader;
using state_visitor::Writer;

// ---- VDP, first part ----
template <class F, class V>
void vdpFirstPart(F& f, V& v) {
  f(v.planeReadCaptured);
  f(v.lineHScrollA), f(v.lineHScrollB);
  f.zero(168);
  // 82-byte column record; this VDP keeps 19 of its bytes, the rest is zero.
  for (auto& c : v.columnFetch) {
    f(c.nameWord[0]), f(c.nameWord[1]);
    f(c.pattern[0]), f(c.pattern[1]);
    f(c.rowInCell[0]), f(c.rowInCell[1]), f(c.sampled), f(c.windowCell);
    f.template as<uint32_t>(c.hscroll), f.template as<uint32_t>(c.valid);
    f.zero(8 * 4 + 2 + 16 + 4 + 4);
  }
}

// Sizes of the second part's rows 69-96, which this VDP keeps in other
// shapes (they travel in "VDX1"); written as zero to keep the record sizes.
constexpr size_t kVdpTableRowBytes = 320 + 2400 + (8 + 2 + 8 + 8) + 1000 + 2400 + 4 + 4 + 4 + 320 + 4 + 4 +
                                     4 + 4 + 2 + 2 + 1 + 1 + 4 + 256 + 4 + 4 + 8 + 160 + 4 + 72 + 3 +
                                     (640 + 1280 + 640 + 640) + (2 + 8 + 2 + 2 + 8 + 2);

template <class F, class V>
void fifoRecord(F& f, V& e) {
  f(e.value), f(e.address), f(e.code);
  f.zero(3);  // two bytes this FIFO does not keep, then the zero byte
  f(e.line), f(e.cycle), f(e.mclk);
}

// ---- VDP, second part: rows 1-68 ----
template <class F, class V>
void vdpSecondPart(F& f, V& v) {
  f(v.vram);
  if constexpr (F::kReading) std::memset(v.patternMetaValid, 0, sizeof v.patternMetaValid);
  f(v.cram), f(v.vsram);
  f(v.traceVScrollA), f(v.traceVScrollB), f(v.lineVScrollA), f(v.lineVScrollB);
  f(v.regs);
  f(v.lineRichCapture), f(v.testRegisterBits);
  f(v.renderedPixel);
  if constexpr (F::kReading) f.refuseUnless(v.renderedPixel >= 0 && v.renderedPixel <= 320);
  f(v.controlPending), f(v.controlLatch), f(v.addressHighBits), f(v.accessCode), f(v.accessAddress);
  f(v.cachedControlWrite), f(v.cachedControlValue), f(v.dmaActive), f(v.dmaMode);
  if constexpr (F::kReading) {
    int32_t tail = 0;
    f(tail);
    v.dmaDropTail = static_cast<uint8_t>(tail < 0 ? 0 : tail > 255 ? 255 : tail);
  } else {
    f.template as<uint32_t>(v.dmaDropTail);
  }
  f(v.dmaRemaining), f(v.dmaReadPending), f(v.dmaPendingWord), f(v.dmaReadyMclk);
  f.zero(8);
  f(v.fillPending), f(v.fillValue), f(v.dmaCode);
  for (auto& e : v.fifo) fifoRecord(f, e);
  f(v.fifoCount), f(v.fifoReadIndex), f(v.fifoWriteIndex);
  if constexpr (F::kReading) {
    if (v.fifoCount < 0 || v.fifoCount > 4) v.fifoCount = 0;
    if (v.fifoReadIndex < 0 || v.fifoReadIndex > 3) v.fifoReadIndex = 0;
    if (v.fifoWriteIndex < 0 || v.fifoWriteIndex > 3) v.fifoWriteIndex = 0;
  }
  // The CPU write held back while the FIFO is full: data, address, code, pending.
  f(v.heldWrite.value), f.template as<uint32_t>(v.heldWrite.address), f(v.heldWrite.code),
      f(v.heldWriteValid);
  f.zero(4);
  f(v.oddField), f(v.lineNumber), f(v.frameNumber), f(v.lineCycle), f(v.lineMclk);
  f(v.vintPending);
  uint8_t spare = 0;  // a flag this VDP does not keep
  f(spare);
  if constexpr (F::kReading) f.refuseUnless(spare <= 1);
  f(v.hintPending), f(v.hintCounter);
  f(v.spriteCollision), f(v.spriteOverflow), f(v.latchedHV), f(v.hvLatchActive);
  f(v.displayEnabled), f(v.lastAppliedDisplayValue);
  for (auto& d : v.displayEnableQueue) {
    f(d.enable), f(d.line), f(d.pixel), f.template as<uint32_t>(d.mclk);
    f.zero(3);
  }
  f(v.displayEnableCount), f(v.displayEnableRead), f(v.displayEnableWrite);
  if constexpr (F::kReading) {
    f.refuseUnless(v.displayEnableCount >= 0 && v.displayEnableCount <= 8);
    f.refuseUnless(v.displayEnableRead >= 0 && v.displayEnableRead <= 7);
    f.refuseUnless(f.ok && v.displayEnableWrite == (v.displayEnableRead + v.displayEnableCount) % 8);
    for (int i = 0; f.ok && i < v.displayEnableCount; ++i) {
      const int m = v.displayEnableQueue[(v.displayEnableRead + i) % 8].mclk;
      f.refuseUnless(m >= 0 && m <= 3419);
    }
    if (f.ok) {
      v.updateRegisters();
      v.refreshCachedColors();
    }
  }
  f(v.currentSlot), f(v.blanked), f(v.vramWriteHalfDone);
  f(v.committedDrainCount), f(v.committedApplyMask), f(v.committedCacheOnlyMask);
  f(v.committedSecondHalfMask), f(v.committedDmaMask);
  for (auto& d : v.committedDrains) fifoRecord(f, d.entry);
  if constexpr (F::kReading) {
    for (auto& d : v.committedDrains) d.writer = {};
    for (auto& w : v.fifoWriter) w = {};
    v.heldWriter = {};
    if (v.committedDrainCount < 0 || v.committedDrainCount > 32) {
      v.committedDrainCount = 0;
      v.committedApplyMask = v.committedCacheOnlyMask = v.committedSecondHalfMask = v.committedDmaMask = 0;
    }
    // Only the drained entries' bits count. Each drained entry was either
    // written whole (P) or had its first byte go to the sprite cache only
    // (Q); the second half of a byte-wide write (R) and a DMA step (S)
    // belong to written entries, and only VRAM writes go out in halves.
    const int n = v.committedDrainCount;
    const uint32_t live = n >= 32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1;
    const uint32_t p = v.committedApplyMask &= live, q = v.committedCacheOnlyMask &= live;
    const uint32_t halves = v.committedSecondHalfMask &= live, dma = v.committedDmaMask &= live;
    f.refuseUnless((p & q) == 0 && (p | q) == live && (halves & ~p) == 0 && (dma & ~p) == 0);
  }
  f.zero(1);
  f(v.copyReadPhase), f(v.dmaAddress);
  f(v.lineCycleCount), f(v.hintDoneThisLine), f(v.inVBlank), f(v.vCounter), f(v.vblankLinePhase);
  f(v.vblankLineH40), f(v.accessBaseValid), f(v.vintArmed), f(v.vintMclk), f(v.nextLineVScrollLatch);
  f(v.nextLineVScrollLatchValid);
  if constexpr (F::kReading) {
    f.refuseUnless(v.vCounter <= 511 && v.vblankLinePhase <= 2 && v.vintMclk >= 0 && v.vintMclk <= 3420);
    f.refuseUnless(v.lineMclk <= 3420 && v.lineNumber >= 0 && v.lineNumber < 1024);
    f.refuseUnless(v.currentSlot >= -1 && v.currentSlot < 256);
    // The first blanked line's V-interrupt stages: stage 1 until the
    // interrupt point, stage 2 for the few clocks after it, and the armed
    // interrupt before its clock.
    const bool h40 = v.vblankLineH40;
    const int point = h40 ? 788 : 770, after = h40 ? 795 : 779;
    if (v.vblankLinePhase == 0) f.refuseUnless(!h40);
    if (v.vblankLinePhase != 0) f.refuseUnless(v.vCounter == 224 || v.vCounter == 240);
    if (v.vblankLinePhase == 1) f.refuseUnless(v.lineMclk <= point - 1);
    if (v.vblankLinePhase == 2) f.refuseUnless(v.lineMclk >= point && v.lineMclk <= after);
    if (v.vintArmed) f.refuseUnless(v.vintMclk != 0 && v.lineMclk <= v.vintMclk - 1);
  }
  f.zero(kVdpTableRowBytes);
}

// The drained entries that went out in halves (Q, R) are VRAM writes; the
// log's head comes with "VDX1", so this runs after it.
bool drainedHalvesAreVramWrites(const VDP& v) {
  for (int i = 0; i < v.committedDrainCount; ++i) {
    if (((v.committedSecondHalfMask | v.committedCacheOnlyMask) >> i & 1) == 0) continue;
    if ((v.committedDrains[(v.committedDrainHead + i) & 31].entry.code & 0x0F) != 1) return false;
  }
  return true;
}

// ---- "VDX1": the VDP state outside the row tables ----
template <class F, class V>
void vdpExtra(F& f, V& v) {
  f(v.planePatternsCaptured), f(v.planeSamplesUsable), f(v.linePatternIdentityCache);
  f(v.fifoActivity), f(v.heldWrite), f(v.committedDrainHead);
  f(v.lastAppliedDisplayLine), f(v.lastAppliedDisplayPixel), f(v.appliedDisplayChanges);
  f(v.cramDots), f(v.cramDotCount);
  f(v.hCounter), f(v.lastLineBlank), f(v.planeReadCursor), f(v.accessBaseCycle), f(v.accessBaseMclk);
  f(v.lineStartMclk), f(v.z80VintPending), f(v.hintCycle);
  f(v.lightgunBeamMclk), f(v.lightgunHoldFrame), f(v.lightgunHoldLine), f(v.lightgunHoldMclk);
  f(v.palRowOffset), f(v.fullOutputTopOffset), f(v.fullOutputTopOffsetOverride), f(v.modeAtLastFieldStart);
  f(v.spareRowsExactByte), f(v.spareRowsKeyByte);
  f(v.testRegisterSelect);
  f(v.richMetadataCapture), f(v.exactProvenanceRequest), f(v.exactProvenanceActive);
  f(v.exactProvenanceComplete), f(v.patternKeyRequest), f(v.patternKeyActive), f(v.patternKeyComplete);
  f(v.exactProvenanceWholeFrame), f(v.patternKeysWholeFrame), f(v.snapshotHold), f(v.snapshotsWholeFrame);
  f(v.cramChangedMask), f(v.previousCramChangedMask), f(v.vdpFrameCount);
  f(v.spritePipelines), f(v.spriteBack), f(v.spriteBackCount), f(v.spriteFront), f(v.spriteFrontCount);
  f(v.spriteFrontReady), f(v.spriteFrontLine), f(v.spriteScanCursor), f(v.spriteMappingCursor);
  f(v.spriteMappingLine), f(v.spriteNextEventMclk), f(v.spriteMappingActive), f(v.spritePatternPending);
  f(v.spriteLineTaken), f(v.spriteLineLayer), f(v.spriteLineColor), f(v.spriteLineMetadata);
  f(v.spriteLineDecoded), f(v.spriteLineDecodedLine), f(v.spriteDotCount), f(v.spriteDotLimitReached);
  f(v.spriteDotsFull), f(v.spriteDotsFullPreviousLine), f(v.spriteSoloColor);
  f(v.lineColor), f(v.lineLayer), f(v.linePriorityTile), f(v.lineMetadata), f(v.lineUnderlayColor);
  f(v.lineUnderlayLayer), f(v.lineUnderlayMetadata), f(v.lineTransparentMetadata), f(v.planeSoloColor);
  f(v.linePatternIndex), f(v.lineUnderlayPatternIndex), f(v.lineSnapshotId), f(v.lineUnderlaySnapshotId);
  f(v.lineSpriteIndex), f(v.linePatternFlags), f(v.planeSnapshotIds);
  f(v.spriteLinePatternIndex), f(v.spriteLineSnapshotId), f(v.spriteLineIndex);
  f(v.borderExtraCursor), f(v.borderReadActive), f(v.borderCapturedInUse), f(v.borderReadAddress);
  f(v.borderReadColumn), f(v.borderSourceCursor), f(v.borderDoneMask), f(v.borderCells), f(v.borderPalette);
  f(v.borderFineOffset), f(v.borderCapturedWords), f(v.borderSourceValues), f(v.borderSpriteLine);
  f(v.borderSpriteAddresses), f(v.borderSpriteAddressCount), f(v.borderSpriteReadIndex);
  f(v.borderSpriteLatched), f(v.borderSpriteFirstBlankLine), f(v.borderSpriteFetched);
  f(v.lastNameTableAddress);
  f(v.spriteAttributeCache), f(v.spriteTableWritten), f(v.spriteCacheRefreshPending);
  f(v.fullOutputEnabled);
  f(v.outputTailRich), f(v.renderTargetBank);
  f(v.spareRowsMetadataByte), f(v.spriteLineRichAtDecode);
  if constexpr (F::kReading) {
    f.refuseUnless(v.cramDotCount >= 0 && v.cramDotCount <= 16);
    f.refuseUnless(v.committedDrainHead >= 0 && v.committedDrainHead < 32);
    for (int p = 0; p < 2; ++p) {
      f.refuseUnless(v.spriteBackCount[p] >= 0 && v.spriteBackCount[p] <= 20);
      f.refuseUnless(v.spriteFrontCount[p] >= 0 && v.spriteFrontCount[p] <= 20);
      f.refuseUnless(v.spritePipelines[p].foundCount >= 0 && v.spritePipelines[p].foundCount <= 20);
    }
    f.refuseUnless(v.borderSpriteAddressCount >= 0 && v.borderSpriteAddressCount <= 40);
    f.refuseUnless(v.borderSpriteReadIndex >= 0 && v.borderSpriteReadIndex <= 40);
    f.refuseUnless(v.outputTailRich <= 1 && v.renderTargetBank >= -1 && v.renderTargetBank <= 1 &&
                   v.spareRowsMetadataByte <= 1);
  }
}

// ---- Section 17: the active output (the tail of the last line still to be
// shown) and the bus's held-access flag. Exact provenance and pattern keys
// are never saved: their bytes are zero and a load clears them.
struct ActiveOutput {
  int line = -1, vCounter = -1, end = 320, mode = 0, firstRow = 0, rowCount = 1;
  int activeRow[2] = {-1, -1}, fullRow[2] = {-1, -1};
  int start = 305, nextX = 320;
  bool pending = false;
  uint8_t display = 0;
  VDP::TailRecord records[2][2][15] = {};
  uint16_t cramMask = 0;
  uint32_t cramColour[15] = {};
  bool busHeld = false;  // the 68000 held inside an access to a VDP port
  uint32_t topOffset = 11;
};

ActiveOutput activeOutputOf(const VDP& v, const Bus& bus) {
  ActiveOutput a;
  a.line = v.outputTailLine, a.vCounter = v.outputTailVCounter, a.end = v.outputTailEnd;
  a.mode = v.outputTailMode, a.firstRow = v.outputTailFirstRow, a.rowCount = v.outputTailRowCount;
  std::copy(std::begin(v.outputTailActiveRow), std::end(v.outputTailActiveRow), a.activeRow);
  std::copy(std::begin(v.outputTailFullRow), std::end(v.outputTailFullRow), a.fullRow);
  a.start = v.outputTailStart, a.nextX = v.outputTailNextX;
  a.pending = v.outputTailPending, a.display = v.outputTailDisplay;
  std::memcpy(a.records, v.tailRecords, sizeof a.records);
  a.cramMask = v.outputTailCramMask;
  std::copy(std::begin(v.outputTailCramColour), std::end(v.outputTailCramColour), a.cramColour);
  a.busHeld = bus.dataPortBlocked;
  a.topOffset = uint32_t(v.fullOutputTopOffset);
  return a;
}

void applyActiveOutput(const ActiveOutput& a, VDP& v, Bus& bus) {
  v.outputTailLine = a.line, v.outputTailVCounter = a.vCounter, v.outputTailEnd = a.end;
  v.outputTailMode = a.mode, v.outputTailFirstRow = a.firstRow, v.outputTailRowCount = a.rowCount;
  std::copy(std::begin(a.activeRow), std::end(a.activeRow), v.outputTailActiveRow);
  std::copy(std::begin(a.fullRow), std::end(a.fullRow), v.outputTailFullRow);
  v.outputTailStart = a.start, v.outputTailNextX = a.nextX;
  v.outputTailPending = a.pending, v.outputTailDisplay = a.display;
  v.outputTailExact = v.outputTailKeyByte = 0;
  std::memcpy(v.tailRecords, a.records, sizeof a.records);
  v.outputTailCramMask = a.cramMask;
  std::copy(std::begin(a.cramColour), std::end(a.cramColour), v.outputTailCramColour);
  bus.dataPortBlocked = a.busHeld;
  v.fullOutputTopOffset = int(a.topOffset);
}

template <class F, class A>
void activeOutputFields(F& f, A& a) {
  f(a.line), f(a.vCounter), f(a.end), f(a.mode), f(a.firstRow), f(a.rowCount);
  f(a.activeRow), f(a.fullRow), f(a.start), f(a.nextX);
  f(a.pending);
  f.zero(2);
  f(a.display);
  for (auto& group : a.records)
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
  f(a.cramMask), f(a.cramColour), f(a.busHeld), f(a.topOffset);
}

// The ranges of section 17. The tail's start is the line's last 15 pixels;
// this VDP drops a shown tail by its line (-1) and leaves the start as it
// was, so the start and the next pixel are tested only for a live line.
bool activeOutputInRange(const ActiveOutput& a, const zudarodi::M68K& m68k, VideoStandard standard) {
  auto within = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
  bool ok = within(a.line, -1, 511) && within(a.vCounter, -1, 511) && (a.end == 256 || a.end == 320) &&
            within(a.mode, 0, 3) && within(a.firstRow, 0, 1) && within(a.rowCount, 1, 2) &&
            a.firstRow + a.rowCount <= 2 && a.display <= 1 && a.cramMask <= 0x7FFF;
  for (int k = 0; k < 2; ++k) ok = ok && within(a.activeRow[k], -1, 513) && within(a.fullRow[k], -1, 663);
  ok = ok && within(a.start, 0, a.end);
  if (a.line >= 0) ok = ok && a.vCounter >= 0 && a.start == a.end - 15 && within(a.nextX, a.start, a.end);
  if (a.busHeld) {
    const auto* rb = m68k.resumeState();
    ok = ok && rb && rb->suspended && rb->pending.kind <= 3 && (rb->pending.address & 0xFFFFFC) == 0xC00000;
  }
  const bool pal = standard == VideoStandard::PAL;
  return ok && (pal ? a.topOffset == 30 || a.topOffset == 38 : a.topOffset == 3 || a.topOffset == 11);
}

// ---- The console's clock and audio blocks are Genesis::visitAudioState and
// Genesis::visitClockState ("CSX1"), beside their fields. ----

template <class Body>
bool writeTagged(std::ostream& os, const char (&tag)[5], Body&& body) {
  os.write(tag, 4);
  return state_io::writeMeasured(os, [&](std::ostream& out) {
    Writer w{out};
    body(w);
  });
}

// Reads a tagged block whole, then runs the field list over it; the list
// must use every byte.
template <class Body>
bool readTagged(std::istream& is, const char (&tag)[5], Body&& body) {
  char got[4];
  if (!is.read(got, 4) || std::memcmp(got, tag, 4) != 0) return false;
  uint32_t length = 0;
  if (!readLE(is, length) || length > kTaggedBlockLimit) return false;
  std::string payload;
  if (!state_io::readPayload(is, length, payload)) return false;
  std::istringstream in(payload);
  Reader r{in};
  body(r);
  return r.ok && in.peek() == std::char_traits<char>::eof();
}

// ---- Add-on section and identity: what cartridge-side hardware this console holds ----
// The 32X (kind 2) and Mega-CD (kind 4, or the second section beside an SVP)
// records plug in here as `cartridgeSide` and `megaCd` once those boards can
// be installed; until then they are written as absent.
state_addon::Console addOnOf(Genesis& g) {
  state_addon::Console c;
  c.cartridgeRomPresent =
      g.mirroredCartridgeRomPresent.valid ? g.mirroredCartridgeRomPresent.value != 0 : g.bus.romSize != 0;
  CartridgeHardware* hardware = nullptr;
  if (g.svp) {
    c.boardKind = state_io::kAddOnSvp;
    hardware = g.svp.get();
  } else if (g.lockOn) {
    c.boardKind = state_io::kAddOnLockOn;
    hardware = g.lockOn.get();
  }
  if (hardware) {
    c.cartridgeSide.save = [hardware](std::ostream& os) { hardware->saveState(os); };
    c.cartridgeSide.load = [hardware](std::istream& is) { return hardware->loadState(is); };
  }
  return c;
}

state_io::ConsoleIdentity identityOf(const Genesis& g) {
  state_io::ConsoleIdentity here;
  here.boardKind = g.svp ? state_io::kAddOnSvp : g.lockOn ? state_io::kAddOnLockOn : state_io::kAddOnNone;
  here.romImageEmpty = g.cartridge.romImage.empty();
  here.romSha1 = g.cartridge.romSha1;
  here.softPatchPresent = g.cartridge.softPatch.has_value();
  if (g.cartridge.softPatch) here.softPatchSha1 = g.cartridge.softPatch->sha1;
  if (g.lockOn) {
    here.upperRomSha1 = g.lockOn->lockedCartridge().romSha1;
    here.upmemIdentity = g.lockOn->chipImageSha1();
  }
  return here;
}

}  // namespace

// ---------------------------------------------------------------- writer

bool saveStateToStream(Genesis& g, std::ostream& os, const uint32_t* thumbnail, bool fileFormat,
                       bool rawHistory) {
  if (g.runaheadLive && g.audioSettledMclk < g.z80SpeculativeMclk)
    throw std::logic_error("Z80 run-ahead was live at a save");
  if (!os) return false;
  VDP& v = *g.vdp;
  const state_history::Planes planes{v.colorPlane.data(),
                                     v.layerPlane.data(),
                                     v.metadataPlane.data(),
                                     v.underlayPlane.data(),
                                     v.underlayMetadataPlane.data(),
                                     v.transparentPlane.data()};
  return zudarodi::state_bytes::writeGuarded(os, [&] {
    std::vector<uint8_t> snapshot;
    if (!rawHistory) snapshot = state_history::snapshot(planes, true);
    g.flushDeferredYM();
    g.psg.runPending();

    state_io::writeHeader(os);
    Writer w{os};
    vdpFirstPart(w, v);
    zudarodi::m68k_state::write(os, g.m68k);
    zudarodi::z80_state::write(os, g.z80);
    vdpSecondPart(w, v);
    if (!writeTagged(os, "VDX1", [&](Writer& x) { vdpExtra(x, v); })) return false;
    bus_state::write(os, g.bus);
    g.cartridge.saveState(os);
    ym2612_state::write(os, g.ym2612);
    psg_state::writeChip(os, g.psg);
    g.visitAudioState(w);
    os.write(state_io::STATE_WIDE_AUDIO_MIX_MAGIC, 4);
    w.as<uint32_t>(g.audio.sampleRate), w.as<uint32_t>(g.audio.masterClockHz);
    w(v.videoStandard);
    w.zero(3);
    w(g.audio.prefilterState), w(g.audio.dcPrevOut);
    if (!writeTagged(os, "CSX1", [&](Writer& x) { g.visitClockState(x); })) return false;
    w.as<uint8_t>(g.audio.model), w(g.audio.analogFiltering);
    if (!os) return false;

    if (!state_addon::write(os, addOnOf(g))) return false;

    const state_io::ConsoleIdentity here = identityOf(g);
    state_io::RomIdentity id;
    if (!g.cartridge.romImage.empty()) id.romSha1 = g.cartridge.romSha1;
    if (g.cartridge.softPatch) {
      id.softPatchPath = g.cartridge.softPatch->path;
      id.softPatchSha1 = g.cartridge.softPatch->sha1;
    }
    id.boardKind = here.boardKind;
    id.upperRomSha1 = here.upperRomSha1;
    id.upmemIdentity = here.upmemIdentity;
    state_io::writeRomIdentity(os, id);
    if (!os) return false;

    psg_state::writeBandLimited(os, g.psg);
    state_history::writePartialRows(
        os, state_io::savedOutputRows(v.lineNumber, v.renderedPixel, v.videoStandard), true, planes);
    state_history::HistoryHeader header;
    header.flags = 1;
    if (!state_history::writeHistory(os, header, planes, rawHistory, rawHistory ? nullptr : &snapshot))
      return false;
    {
      const auto active = std::make_unique<const ActiveOutput>(activeOutputOf(v, g.bus));
      activeOutputFields(w, *active);
    }
    if (!state_picture::writeFullOutputSection(os, v.fullOutput.get(), rawHistory)) return false;
    if (fileFormat) {
      const uint32_t* px = thumbnail ? thumbnail : v.colorPlane.data();
      for (size_t i = 0; i < state_io::kThumbnailPixels; ++i) writeLE<uint32_t>(os, px[i]);
    }
    return true;
  });
}

// ---------------------------------------------------------------- reader

bool loadStateFromStream(Genesis& g, std::istream& is, bool fileFormat, int timeline, bool probeOnly,
                         LoadResult* result) {
  if (!is || !state_io::readHeader(is)) return false;
  VDP& v = *g.vdp;
  Reader r{is};
  vdpFirstPart(r, v);
  if (!r.ok) return false;
  if (!zudarodi::m68k_state::read(is, g.m68k)) return false;
  if (!zudarodi::z80_state::read(is, g.z80)) return false;
  vdpSecondPart(r, v);
  if (!r.ok) return false;
  if (!readTagged(is, "VDX1", [&](Reader& x) { vdpExtra(x, v); })) return false;
  if (!drainedHalvesAreVramWrites(v)) return false;
  if (!bus_state::read(is, g.bus, timeline)) return false;
  if (!g.cartridge.loadState(is)) return false;
  if (!ym2612_state::read(is, g.ym2612)) return false;
  psg_state::StagedOutput psgOutput;
  if (!psg_state::readChip(is, g.psg, psgOutput)) return false;
  g.visitAudioState(r);
  char magic[4];
  if (!r.ok || !is.read(magic, 4) || std::memcmp(magic, state_io::STATE_WIDE_AUDIO_MIX_MAGIC, 4) != 0)
    return false;
  uint32_t savedRate = 0, savedClock = 0;
  r(savedRate), r(savedClock);
  VideoStandard standard{};
  r(standard);
  r.zero(3);
  r.refuseUnless(static_cast<uint8_t>(standard) <= 1);
  double prefilterState[2][2], dcPrevOut[2];
  r(prefilterState), r(dcPrevOut);
  if (!r.ok) return false;
  if (!readTagged(is, "CSX1", [&](Reader& x) { g.visitClockState(x); })) return false;
  uint8_t model = 0;
  bool analog = false;
  r(model), r(analog);
  if (!r.ok || model > 1) return false;

  state_addon::Console addon = addOnOf(g);
  std::string error;
  if (!state_addon::read(is, addon, probeOnly, error)) {
    if (result) result->error = error;
    return false;
  }
  state_io::RomIdentity id;
  if (!state_io::readRomIdentity(is, id)) return false;
  const state_io::ConsoleIdentity here = identityOf(g);
  if (!probeOnly && !state_io::checkIdentity(id, here, error)) {
    if (result) result->error = error;
    return false;
  }

  psg_state::StagedBandLimited bandLimited;
  if (!psg_state::readBandLimited(is, bandLimited)) return false;
  state_history::PartialRows partial;
  if (!state_history::readPartialRows(is, state_io::savedOutputRows(v.lineNumber, v.renderedPixel, standard),
                                      partial))
    return false;
  state_history::HistoryHeader header;
  std::vector<uint8_t> history;
  if (!state_history::readHistory(is, fileFormat, standard == VideoStandard::PAL, header, history))
    return false;
  // The tail is read into a copy: the picture changes only once accepted.
  auto active = std::make_unique<ActiveOutput>();
  activeOutputFields(r, *active);
  if (!r.ok || !activeOutputInRange(*active, g.m68k, standard)) return false;
  // The full output's top offset travels twice; both must agree.
  if (int(active->topOffset) != v.fullOutputTopOffset) return false;
  std::unique_ptr<VDPFullOutput> fullOutput;
  if (!state_picture::readFullOutputSection(is, fileFormat, fullOutput)) return false;
  if (fullOutput && uint32_t(fullOutput->topOffset) != active->topOffset) return false;

  if (probeOnly) return state_io::validateSaveStateTail(is, fileFormat);

  // Staged application. The sample rate is the console's own; setting it
  // resets the phases and filters, so the loaded ones are put back.
  AudioOutput& a = g.audio;
  const double outPhase = a.outputSamplePhase, ymPhase = a.ymSamplePhase;
  const int lastL = a.lastYmLeft, lastR = a.lastYmRight;
  double lowPass[2], dcPrevIn[2];
  std::memcpy(lowPass, a.lowPass, sizeof lowPass);
  std::memcpy(dcPrevIn, a.dcPrevIn, sizeof dcPrevIn);
  std::vector<int16_t> frameAudio = a.frameAudioBuffer;
  const int frameSamples = a.frameAudioSampleCount;
  const auto ring = std::make_unique<YMSampleRing>(g.ymRing);
  v.videoStandard = standard;
  g.setAudioSampleRate(a.sampleRate);
  g.ymRing = *ring;
  a.outputSamplePhase = outPhase, a.ymSamplePhase = ymPhase;
  a.lastYmLeft = lastL, a.lastYmRight = lastR;
  a.frameAudioBuffer = std::move(frameAudio);
  a.frameAudioSampleCount = frameSamples;
  g.runaheadLive = false;
  psg_state::applyStagedOutput(g.psg, psgOutput);

  // The line position. A state whose 68000 had used the line's whole budget
  // was taken at the line's end (every state between two lines here): the
  // scheduler starts the next line itself, as it would have in the saving
  // console, so its line-start work is not done twice. Inside a line the
  // master-clock position comes from the cycle when it was not recorded.
  const int budget = v.lineCycleCount, cycle = v.lineCycle;
  const bool canonical = budget >= 1 && cycle >= budget;
  if (!canonical && v.lineMclk < 0) {
    const int count = budget < 1 ? 488 : budget;
    v.lineMclk = cycle < 1 ? 0 : cycle < count && cycle < 489 ? cycle * 7 : kMasterClocksPerLine;
  }

  if (!state_io::validateSaveStateTail(is, fileFormat)) return false;

  const state_history::Planes planes{v.colorPlane.data(),
                                     v.layerPlane.data(),
                                     v.metadataPlane.data(),
                                     v.underlayPlane.data(),
                                     v.underlayMetadataPlane.data(),
                                     v.transparentPlane.data()};
  state_history::restoreHistory(history, header.flags & 1, planes);
  state_history::restorePartialRows(partial, planes);
  applyActiveOutput(*active, v, g.bus);
  v.fullOutput = std::move(fullOutput);

  // Filters carry over only when the output they fed is unchanged.
  const bool kept = psg_state::applyBandLimited(g.psg, bandLimited);
  if (kept && model == a.model && analog == a.analogFiltering) {
    std::memcpy(a.lowPass, lowPass, sizeof lowPass);
    std::memcpy(a.dcPrevIn, dcPrevIn, sizeof dcPrevIn);
    std::memcpy(a.prefilterState, prefilterState, sizeof prefilterState);
    std::memcpy(a.dcPrevOut, dcPrevOut, sizeof dcPrevOut);
  } else {
    std::memset(a.lowPass, 0, sizeof a.lowPass);
    std::memset(a.dcPrevIn, 0, sizeof a.dcPrevIn);
    std::memset(a.prefilterState, 0, sizeof a.prefilterState);
    std::memset(a.dcPrevOut, 0, sizeof a.dcPrevOut);
  }
  g.applyLightgunCalibrationForAllPorts();
  if (result) {
    result->warning = state_io::loadedAnywayWarning(id, here);
    result->canonical = canonical;
  }
  return static_cast<bool>(is) || is.eof();
}

bool saveStateToBuffer(Genesis& g, std::vector<uint8_t>& out, const uint32_t* thumbnail, bool fileFormat) {
  std::ostringstream os;
  if (!saveStateToStream(g, os, thumbnail, fileFormat, false)) return false;
  const std::string bytes = os.str();
  out.assign(bytes.begin(), bytes.end());
  return true;
}

int saveStateToBufferBounded(Genesis& g, std::vector<uint8_t>& out, size_t maxBytes,
                             const size_t* expectedBytes) {
  return state_io::writeBounded(out, maxBytes, expectedBytes, [&](std::ostream& os) {
    return saveStateToStream(g, os, nullptr, false, true);
  });
}

}  // namespace console_state
