/*
 * Gathers what the debugger shows of the video chip: the ROM source of a DMA, a status snapshot,
 * the last writers behind a chosen pixel, and decoded patterns, sprites and planes. The console is
 * read through const references and the results go into plain snapshot structures. The traces rest
 * on the logs in the VDP's capture object, so they can name only writes that are still recorded
 * there. Addresses depend on register 1 bit 7, which selects the 128 KiB layout, and that layout
 * is folded back into the 64 KiB array.
 */
#include "debugger/vdp_panels.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "ui/ui_text.h"
#include "video/vdp.h"
#include "video/vdp_tables.h"
#include "video/vdp_vram128k.h"

// The message is shown in the status line, in the interface's language.
VDPDmaSourceTrace DebuggerService::traceVDPDmaSource(const Genesis& console, VDPDmaTargetMemory target,
                                                     uint16_t address) const {
  VDPDmaSourceTrace trace;
  const VDPCapture& capture = console.vdp->capture;
  const MemoryDebugRegion region = target == VDPDmaTargetMemory::CRAM    ? MemoryDebugRegion::CRAM
                                   : target == VDPDmaTargetMemory::VSRAM ? MemoryDebugRegion::VSRAM
                                                                         : MemoryDebugRegion::VRAM;
  bool candidate = false;
  uint32_t source = 0, length = 0;
  // A logged write decides the matter even when it was no DMA. The DMA source log is consulted
  // only if nothing covers the offset, since its records could be older than such a write.
  if (const VDPDebugMemoryWriteEvent* w = capture.memoryWriteLog.findNewestContaining(region, address)) {
    // A covering write that was not a DMA's leaves no candidate.
    if (w->origin == VDPDebugMemoryWriteOrigin::M68KDMA && w->hasDmaSource) {
      candidate = true;
      source = w->dmaSource;
      length = w->byteCount;
    }
  } else {
    const std::vector<DMASourceRecord> records = capture.dmaSourceLog.snapshot();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->target != target || it->type != 0 || it->length == 0) continue;
      // Compared in 32 bits so that a range running past 0xFFFF keeps its true end instead of
      // wrapping to a low one.
      if (address < it->destination || uint32_t(address) >= uint32_t(it->destination) + it->length) continue;
      candidate = true;
      source = it->sourceAddress;
      length = it->length;
      break;
    }
  }
  if (!candidate) {
    char text[128];
    std::snprintf(text, sizeof text, UI::tr(UI::Text::NoDMASourceEventCoversOffset0x), unsigned(address));
    trace.message = text;
    return trace;
  }
  const uint32_t romSize = console.bus.romSize;
  // The source is cut to 24 bits before the comparison, and a ROM size of zero rejects it. In the
  // other branch found stays false and only the message is set.
  if (romSize != 0 && (source & 0xFFFFFF) < romSize) {
    trace.found = true;
    trace.sourceAddress = source & 0xFFFFFF;
    trace.length = length;
    trace.cdlFlags = codeDataLog.flagsAt(trace.sourceAddress);
    trace.message = UI::tr((trace.cdlFlags & CdlDmaSource) ? UI::Text::ROMSourceFromRecent68KToVDPDMA
                                                           : UI::Text::ROMSourceFromDMACDLTagNotRecorded);
  } else {
    trace.message = UI::tr(UI::Text::DMASourceIsOutsideCartridgeROM);
  }
  return trace;
}

namespace {

// Where byte address a of the VDP's 128 KiB space lies in the 64 KiB array.
uint32_t storage128k(uint32_t a) {
  return vramByte128k(a) & 0xFFFF;
}

// The starting point of both trace functions, and the result for a part of the pixel that was not
// traced.
VDPDebugWriterTraceSlot emptySlot() {
  VDPDebugWriterTraceSlot slot;
  slot.event.region = MemoryDebugRegion::VRAM;
  return slot;
}

// The newest recorded write over the whole range; between writes committed
// at the same clock the one found at the higher address.
VDPDebugWriterTraceSlot traceNewestWriterInRange(const VDP& vdp, MemoryDebugRegion region, uint32_t start,
                                                 uint32_t count, std::string label) {
  VDPDebugWriterTraceSlot slot = emptySlot();
  slot.region = region;
  slot.address = slot.rangeStart = start;
  // The end is inclusive: start 0x20 with a count of 2 covers 0x20 to 0x21.
  slot.rangeEnd = start + count - 1;
  slot.label = std::move(label);
  for (uint32_t a = start; a < start + count; ++a) {
    const VDPDebugMemoryWriteEvent* w = vdp.capture.memoryWriteLog.findNewestContaining(region, a);
    // The clocks are compared only after a first hit, because before that slot.event holds no real
    // write.
    if (!w || (slot.found && w->commitMclk < slot.event.commitMclk)) continue;
    slot.found = true;
    slot.address = w->address;
    slot.event = *w;
  }
  return slot;
}

// The same for two exact storage addresses of VRAM.
VDPDebugWriterTraceSlot traceExactStorage(const VDP& vdp, uint32_t s1, uint32_t s2, std::string label) {
  VDPDebugWriterTraceSlot slot = emptySlot();
  slot.address = s1;
  slot.label = std::move(label);
  // The two words are looked up separately because the 128 KiB layout need not store them side by
  // side. The later commit wins, and on equal clocks the second address.
  for (uint32_t s : {s1, s2}) {
    const VDPDebugMemoryWriteEvent* w =
        vdp.capture.memoryWriteLog.findNewestContaining(MemoryDebugRegion::VRAM, s);
    if (!w || (slot.found && w->commitMclk < slot.event.commitMclk)) continue;
    slot.found = true;
    slot.address = w->address;
    slot.event = *w;
  }
  // No continuous range exists here, so it shrinks to the one address reported: the winning
  // write's, or s1 when neither has a recorded writer.
  slot.rangeStart = slot.rangeEnd = slot.address;
  return slot;
}

}  // namespace

VDPDebugStatusSnapshot DebuggerService::captureVDPStatus(const Genesis& console) const {
  const VDP& vdp = *console.vdp;
  const VDPRegisters& r = vdp.registers;
  VDPDebugStatusSnapshot s;
  s.scanline = vdp.lineNumber;
  s.activeWidth = r.activeWidth;
  s.activeHeight = r.activeLines;
  const bool pal = r.videoStandard == VideoStandard::PAL;
  const int32_t own = vdp.outputFacts().verticalOutputOffset;
  // The VDP's own offset is used unless it is negative. The fallback is 17 lines for PAL with 224
  // active lines and 0 otherwise.
  s.activeLineOffset = own >= 0 ? own : (pal && r.activeLines == 224 ? 17 : 0);
  s.linesPerFrame = pal ? 313 : 262;
  s.videoStandard = pal ? 1 : 0;
  s.displayEnabled = vdp.displayEnabled;
  std::copy(std::begin(r.regs), std::end(r.regs), s.registers);
  s.fifoOccupied = vdp.fifoCount;
  // Taken from the unclamped count, while the list below is limited to four entries. A count of 5
  // reports full and shows 4.
  s.fifoFull = vdp.fifoCount > 3;
  s.fifoCount = std::min(vdp.fifoCount, 4);
  const bool wide = r.regs[1] & 0x80;
  for (int i = 0; i < s.fifoCount; ++i) {
    // Goes through the four-entry ring from the oldest word on: with a read index of 3, the second
    // entry is (3 + 1) & 3 = 0.
    const VDPFifoEntry& f = vdp.writeFifo.fifo[(vdp.writeFifo.fifoReadIndex + i) & 3];
    VDPDebugFifoEntry& e = s.fifoEntries[i];
    e.value = f.value;
    // This is the address as queued. For VRAM writes the storage address below differs: an odd
    // 0x1235 becomes 0x1234 in the normal layout, and in 128 KiB mode the address is remapped.
    e.vdpAddress = uint32_t(f.address);
    e.code = f.code;
    e.queuedLine = f.line;
    e.queuedLineMclk = f.mclk;
    // The FIFO takes words only: no byte writes to tell apart.
    if ((f.code & 0xF) == 1)
      e.storageAddress = wide ? storage128k(e.vdpAddress) : (e.vdpAddress & 0xFFFE);
    else
      e.storageAddress = e.vdpAddress;
  }
  s.fifoStallCycles = console.bus.fifoStallCycles;
  s.dmaStallCycles = console.counters.dmaStallCycles;
  s.dmaActive = vdp.dma68kActive();
  s.wordsRemaining = int32_t(vdp.dma.dmaRemaining);
  s.inVerticalBlank = vdp.inVBlank;
  s.h40 = r.activeWidth == 320;
  s.activeSlotsPerLine = s.h40 ? 18 : 16;
  s.blankSlotsPerLine = s.h40 ? 204 : 166;
  // A display that is switched off counts as blank on active lines too, so the slot table is
  // chosen by this flag together with the width.
  const bool blank = !vdp.displayEnabled || vdp.inVBlank;
  s.currentSlotsPerLine =
      (s.h40 ? (blank ? kH40Blank : kH40Active) : (blank ? kH32Blank : kH32Active)).externalSlotCount;
  const VDPCapture& c = vdp.capture;
  s.dmaEvents = c.dmaBandwidthLog.snapshot();
  s.cramEvents = c.cramContentionLog.snapshot();
  s.recentWrites = c.memoryWriteLog.snapshot(32);
  s.messages = c.messageLog.snapshot();
  return s;
}

// Each part of the pixel gets its own slot. An invalid pixel returns the empty slots with valid
// not set, and the plane and sprite parts are traced only if their own flags say so.
VDPDebugWriterTrace DebuggerService::traceSelectedPixelWriters(const Genesis& console,
                                                               const VDPDebugPixelProvenance& p) const {
  const VDP& vdp = *console.vdp;
  VDPDebugWriterTrace t;
  t.pattern = t.palette = t.nametable = t.spriteTable = emptySlot();
  if (!p.valid) return t;
  t.valid = true;
  t.palette = traceNewestWriterInRange(vdp, MemoryDebugRegion::CRAM,
                                       uint32_t(((p.paletteLine & 3) << 4 | (p.colorIndex & 0xF)) << 1), 2,
                                       "Palette");
  // The pattern row's two words where they are stored, when known;
  // otherwise the whole 32-byte pattern.
  const auto pattern = [&](const auto& part) {
    if (part.patternExact)
      return traceExactStorage(vdp, part.patternAddressTranslated, part.patternAddressTranslated2, "Pattern");
    // The mask goes back to the start of the 32-byte pattern: 0x1234 becomes 0x1220, and the
    // search runs to 0x123F.
    return traceNewestWriterInRange(vdp, MemoryDebugRegion::VRAM, part.patternAddress & 0xFFE0, 32,
                                    "Pattern");
  };
  if (p.plane.planeValid) {
    const VDPDebugPlaneProvenance& q = p.plane;
    t.nametable = traceNewestWriterInRange(vdp, MemoryDebugRegion::VRAM, q.nametableAddressTranslated,
                                           q.nametableSingleByte ? 1 : 2, "Nametable");
    t.pattern = pattern(q);
  }
  // Runs after the plane part on purpose of order: if both are valid, the sprite's pattern
  // replaces the plane's, while the nametable slot is kept.
  if (p.sprite.spriteValid) {
    const VDPDebugSpriteProvenance& sp = p.sprite;
    // Bytes 4-7 of the entry: the pattern word and the X position.
    if (sp.satMapped128K)
      t.spriteTable = traceExactStorage(vdp, vramByte128k(sp.satAddress128K + 4) & 0xFFFF,
                                        vramByte128k(sp.satAddress128K + 6) & 0xFFFF, "Sprite Table");
    else
      t.spriteTable = traceNewestWriterInRange(vdp, MemoryDebugRegion::VRAM, (sp.satAddress + 4) & 0xFFFF, 4,
                                               "Sprite Table");
    t.pattern = pattern(sp);
  }
  return t;
}

void DebuggerService::captureVDPAssetsSnapshot(const Genesis& console, VDPDebugAssetsSnapshot& a,
                                               const VDPDebugPatternSelection& selection, int32_t paletteLine,
                                               int32_t spriteIndex, int32_t planeSelect, int32_t originX,
                                               int32_t originY) const {
  const VDP& vdp = *console.vdp;
  const uint8_t* regs = vdp.registers.regs;
  const uint8_t* vram = vdp.vram;
  a.selectedPatternIndex = selection.patternIndex & 0x7FF;
  a.paletteLine = std::clamp(paletteLine, 0, 3);
  a.planeKind = planeSelect > 0 ? 1 : 0;
  a.planeOriginX = originX;
  a.planeOriginY = originY;
  a.palette = VDPDebugTools::capturePalette(vdp.cram);
  a.patternPixels.resize(size_t(kVDPDebugPatternCount) * 64);
  for (int i = 0; i < kVDPDebugPatternCount; ++i) {
    // This sheet reads VRAM as plain 32-byte patterns whatever the current mode is. Pattern i
    // fills 64 pixels from i * 64 in the flat array.
    const VDPDebugPatternPixels p = VDPDebugTools::decodePatternAt(vram, i, uint32_t(i) * 32, false);
    std::copy(p.pixels.begin(), p.pixels.end(), a.patternPixels.begin() + ptrdiff_t(i) * 64);
  }
  // With both bits set a pattern is twice as tall and takes 64 bytes, hence the shift of 6 instead
  // of 5.
  const bool doubleRes = (regs[12] & 6) == 6;
  const int shift = doubleRes ? 6 : 5;
  const bool wide = regs[1] & 0x80;
  // The upper 64 KiB bank a plane's patterns come from in 128 KiB mode.
  const auto upperBank = [&](bool planeB) {
    // Plane A needs bit 0 of register 14 alone; plane B needs bit 4 as well. Outside 128 KiB mode
    // the answer is false for both.
    return wide && (planeB ? (regs[14] & 0x11) == 0x11 : (regs[14] & 1) != 0);
  };
  const int32_t e = a.selectedPatternIndex;
  // Kind 3 brings its own address and layout, kinds 1 and 2 derive the address as plane A and
  // plane B do, and other values use the plain 32-byte sheet.
  if (selection.kind == 3) {
    a.selectedPattern = VDPDebugTools::decodePatternAt(vram, e, selection.address, selection.vram128k);
  } else if (selection.kind == 1 || selection.kind == 2) {
    // Pattern 0x123 gives 0x2460 with a shift of 5 and 0x48C0 with 6. The mask keeps the offset
    // within 64 KiB: 0x7FF << 6 is 0x1FFC0 and becomes 0xFFC0. The bank is added after masking, or
    // it would be lost.
    const uint32_t address =
        ((uint32_t(e & 0x7FF) << shift) & 0xFFF0) + (upperBank(selection.kind == 2) ? 0x10000 : 0);
    a.selectedPattern = VDPDebugTools::decodePatternAt(vram, e, address, wide);
  } else {
    a.selectedPattern = VDPDebugTools::decodePatternAt(vram, e, uint32_t(e & 0x7FF) * 32, false);
  }
  a.sprites = VDPDebugTools::decodeSpriteTable(vdp);
  // An empty list is handled apart because the clamp would otherwise get an upper bound of -1,
  // below its lower bound.
  if (a.sprites.empty()) {
    a.selectedSprite = 0;
    a.spritePreview = {};
  } else {
    a.selectedSprite = std::clamp(spriteIndex, 0, int32_t(a.sprites.size()) - 1);
    a.spritePreview = VDPDebugTools::decodeSpritePreview(vdp, a.sprites[size_t(a.selectedSprite)], doubleRes);
  }
  const bool planeB = a.planeKind == 1;
  // Plane A with register 2 at 0x30 starts at 0xC000; plane B with register 4 at 7 starts at
  // 0xE000. Both forms keep bit 16, which matters for the 128 KiB layout.
  const uint32_t base = planeB ? uint32_t(regs[4] & 0xF) << 13 : (uint32_t(regs[2]) << 10) & 0x1E000;
  const int sizeH = regs[16] & 3, sizeV = (regs[16] >> 4) & 3;
  const int width = sizeH == 1 ? 64 : sizeH == 3 ? 128 : 32;
  // A horizontal size of 2 forces a single row, whatever the vertical bits say. Otherwise 0x01 in
  // register 16 means 64 by 32 cells and 0x11 means 64 by 64.
  const int height = sizeH == 2 ? 1 : sizeV == 1 ? 64 : sizeV == 3 ? 128 : 32;
  a.planeWindow = VDPDebugTools::decodePlaneMapWindow(
      vram, planeB ? VDPDebugPlaneKind::PlaneB : VDPDebugPlaneKind::PlaneA, base, wide, width, height,
      originX, originY, 16, 16);
  // The decoder leaves the cells' pattern addresses to us.
  for (VDPDebugPlaneCell& cell : a.planeWindow.cells) {
    // Uses the same arithmetic as the selected pattern above, so a cell and the preview of its
    // pattern agree on the address. A change to one has to be made in the other.
    const uint32_t w = uint32_t(cell.pattern & 0x7FF) << shift;
    if (wide) {
      cell.patternAddress = (w & 0xFFF0) + (upperBank(planeB) ? 0x10000 : 0);
      cell.patternStorageAddress = uint16_t(storage128k(cell.patternAddress));
    } else {
      cell.patternAddress = w & 0xFFF0;
      cell.patternStorageAddress = uint16_t(w);
    }
  }
}
