// Control and data ports, the register file and its decoded fields.
#include <algorithm>
#include <array>
#include <cstdio>

#include "video/vdp.h"
#include "video/vdp_vram128k.h"

// Rebuilds the decoded fields from registers.regs[reg], so the raw byte must be stored first. The
// forecast is reset on each call because it may rest on settings this write changes.
void VDP::decodeRegister(int reg) {
  spriteScanOverflowForecast = -1;
  const uint8_t r = registers.regs[reg];
  switch (reg) {
    case 0:
      registers.hintEnabled = (r & 0x10) != 0;
      if (r & 0x02) {
        // The HV value freezes when the bit first goes on. Writing the bit again while latched
        // keeps the old value, and clearing it releases the latch.
        if (!hvLatchActive) {
          const int m = std::clamp(lineMclk, 0, kLineMclk - 1);
          const uint8_t h = isH40() ? cycle2hc40[m] : cycle2hc32[m];
          latchedHV = static_cast<uint16_t>(vCounterByte(vCounter) << 8 | h);
          hvLatchActive = true;
        }
      } else {
        hvLatchActive = false;
      }
      break;
    case 1: {
      registers.displayEnableRegister = (r & 0x40) != 0;
      registers.vintEnabled = (r & 0x20) != 0;
      registers.dmaEnabled = (r & 0x10) != 0;
      registers.mode5 = (r & 0x04) != 0;
      registers.activeLines = (r & 0x08) ? 240 : 224;
      // If the chosen height equals the current vCounter, vertical blank begins at once: switching
      // from 240 to 224 lines while vCounter is 224 sets both flags here.
      if (registers.activeLines == vCounter) {
        inVBlank = true;
        blanked = true;
      }
      if (!capture.fullOutputTopOffsetOverride) {
        // Gives 11 or 38 rows for 224 lines and 3 or 30 for 240 lines (PAL being the larger). Rows
        // are remapped only when the offset really changes and a buffer exists.
        const int offset = (isPal() ? 38 : 11) - (registers.activeLines == 240 ? 8 : 0);
        if (offset != capture.fullOutputTopOffset) {
          capture.fullOutputTopOffset = offset;
          if (capture.fullOutput) remapFullOutputRows();
        }
      }
      break;
    }
    case 2: registers.planeABase = static_cast<uint32_t>(r & 0x78) << 10; break;
    // In H40 one more low bit is ignored: 0x7E gives 0x1F800 in H32 but 0x1F000 in H40.
    case 3: registers.windowBase = static_cast<uint32_t>(r & (isH40() ? 0x7C : 0x7E)) << 10; break;
    case 4: registers.planeBBase = static_cast<uint32_t>(r & 0x0F) << 13; break;
    case 5: registers.spriteBase = static_cast<uint32_t>(r & (isH40() ? 0xFE : 0xFF)) << 9; break;
    case 7: registers.backdropIndex = r & 0x3F; break;
    case 11:
      registers.vscrollColumns = (r & 0x04) != 0;
      registers.hscrollMode = r & 3;
      break;
    case 12:
      // Both bits 0x80 and 0x01 must be set for 320 pixels; either one alone still gives 256.
      registers.activeWidth = (r & 0x81) == 0x81 ? 320 : 256;
      registers.shadowHighlight = (r & 0x08) != 0;
      registers.interlaceMode = (r >> 1) & 3;
      if (!(r & 0x02)) oddField = false;
      // Registers 3 and 5 pick their masks by isH40(), so their stored bytes are decoded again
      // once the new width is in place.
      decodeRegister(3);
      decodeRegister(5);
      break;
    case 13: registers.hscrollBase = static_cast<uint32_t>(r & 0x7F) << 10; break;
    case 16: {
      static constexpr int kCells[4] = {32, 64, 32, 128};
      registers.planeWidth = kCells[r & 3];
      // Width code 2 forces a height of one cell whatever the height bits say. Otherwise 0x11
      // gives 64 by 64 cells, and 0x02 gives 32 by 1.
      registers.planeHeight = (r & 3) == 2 ? 1 : kCells[(r >> 4) & 3];
      break;
    }
    default: break;
  }
}

// Draws the pixels from renderedPixel up to the beam with the register values now in force. It
// must therefore run before a register is changed, or pixels already passed would take the new
// setting.
void VDP::renderUpToBeam() {
  if (!inVBlank) {
    const int to = std::min(currentVisiblePixel(), registers.activeWidth);
    if (to > renderedPixel) {
      renderScanlineSegment(lineNumber, renderedPixel, to);
      renderedPixel = to;
    }
  } else if (isPal() && vCounter > 494) {
    // PAL top-border lines are shown at the top of the next frame.
    if (registers.activeWidth > renderedPixel)
      renderScanlineSegment(lineNumber, renderedPixel, registers.activeWidth);
    renderedPixel = registers.activeWidth;
  } else {
    // Other blanked lines draw nothing but are marked finished, so no later call tries to fill
    // them.
    renderedPixel = registers.activeWidth;
  }
}

const char* vdpAccessName(uint8_t code) {
  static const char* const names[] = {"VRAM-R",  "VRAM-W", "OTHER", "CRAM-W", "VSRAM-R",
                                      "VSRAM-W", "OTHER",  "OTHER", "CRAM-R"};
  // Only the low four bits select the name, so the DMA bit 0x20 does not show. Codes 9 to 15 lie
  // past the table and fall back to OTHER.
  const int c = code & 0x0F;
  return c <= 8 ? names[c] : "OTHER";
}

// A command is two words, joined through controlLatch and controlPending, while a lone word with
// top bits 10 writes a register. The pending test comes first, so a second word that looks like a
// register write still completes the command.
void VDP::writeControl(uint16_t s) {
  const bool trace = capture.dev.portTraceOn(frameNumber, lineNumber);
  if (trace) [[unlikely]]
    std::fprintf(stderr,
                 "[VDP-CTRL-IN] frame=%d ln=%d cyc=%d val=%04X pend=%d lat=%04X code=%02X(%s) addr=%04X\n",
                 frameNumber, lineNumber, lineCycle, s, int(ports.controlPending), ports.controlLatch,
                 ports.accessCode, vdpAccessName(ports.accessCode), ports.accessAddress & 0xFFFF);
  if (ports.controlPending) {
    ports.controlPending = false;
    // Address bits 14 to 16 come from the second word and are kept, since later first words and
    // register writes reuse them.
    ports.addressHighBits = (s & 7) << 14;
    // Example: 0x4000 then 0x0003 gives address 0xC000 and code 1, a VRAM write. With 0x0083 as
    // the second word and DMA enabled, the code is 0x21 and a DMA starts.
    ports.accessAddress = (ports.controlLatch & 0x3FFF) | ports.addressHighBits;
    if (registers.dmaEnabled)
      ports.accessCode = static_cast<uint8_t>(((s >> 2) & 0x3C) | (ports.controlLatch >> 14));
    else
      ports.accessCode =
          static_cast<uint8_t>(((s >> 2) & 0x1C) | (ports.controlLatch >> 14) | (ports.accessCode & 0x20));
    const bool dmaStarts = (ports.accessCode & 0x20) && registers.dmaEnabled;
    if (trace) [[unlikely]]
      std::fprintf(stderr,
                   "[VDP-CTRL-2] frame=%d ln=%d cyc=%d val=%04X latch=%04X code=%02X(%s) addr=%04X dma=%d\n",
                   frameNumber, lineNumber, lineCycle, s, ports.controlLatch, ports.accessCode,
                   vdpAccessName(ports.accessCode), ports.accessAddress & 0xFFFF, int(dmaStarts));
    if (dmaStarts) executeDMA();
    return;
  }
  if (dma.dmaActive && dma.dmaMode <= 1) {
    // The 68000 is off the bus during the transfer; the write lands after it.
    ports.cachedControlWrite = true;
    // There is one slot, so a further control write during the same transfer replaces this value.
    ports.cachedControlValue = s;
    if (capture.dev.logHintTiming)
      std::fprintf(stderr, "[CTRL-CACHE] ln=%d cyc=%d val=%04X dmaMode=%d dmaRem=%u\n", lineNumber, lineCycle,
                   s, dma.dmaMode, dma.dmaRemaining);
    return;
  }
  if ((s >> 14) != 2) {
    ports.controlLatch = s;
    // The first word already changes the low 14 address bits and the low two code bits, so a data
    // access made before the second word uses this half-updated target.
    ports.accessAddress = (s & 0x3FFF) | ports.addressHighBits;
    ports.accessCode = static_cast<uint8_t>((ports.accessCode & 0x3C) | (s >> 14));
    ports.controlPending = true;
    if (trace) [[unlikely]]
      std::fprintf(stderr, "[VDP-CTRL-1] frame=%d ln=%d cyc=%d val=%04X code=%02X(%s) addr=%04X\n",
                   frameNumber, lineNumber, lineCycle, s, ports.accessCode, vdpAccessName(ports.accessCode),
                   ports.accessAddress & 0xFFFF);
    return;
  }
  // A register write also disturbs the access target: 0x8F02 sets register 15 to 2 and leaves
  // 0x0F02 in the low address bits, with the low code bits at 2.
  ports.accessAddress = (s & 0x3FFF) | ports.addressHighBits;
  ports.accessCode = static_cast<uint8_t>((ports.accessCode & 0x3C) | 2);
  ports.controlPending = false;
  const int reg = (s >> 8) & 0x1F;
  const uint8_t value = static_cast<uint8_t>(s);
  // Register 0x1E passes a character to the message log and touches no stored register; the byte
  // is dropped when event logging is off.
  if (reg == 0x1E) {
    if (capture.debugEventLogging) capture.messageLog.appendByte(value);
    return;
  }
  // Without mode 5, registers 11 and up ignore writes, so register 1 must set bit 0x04 before they
  // can be loaded.
  if (reg > 23 || (!registers.mode5 && reg >= 11)) return;

  // Pixels and plane reads up to this position must use the old registers, so both are brought up
  // to date before the new byte is stored.
  renderUpToBeam();
  capturePendingPlaneReadsThroughMclk(lineMclk);

  const int oldWidth = registers.activeWidth;
  const int oldInterlace = registers.interlaceMode;
  // The comparison needs the old byte still in regs[1]. Only a flip of the display bit queues a
  // change; its effect comes at the commit position from the table for the current width and sync
  // state.
  if (reg == 1 && ((registers.regs[1] ^ value) & 0x40)) {
    registers.displayEnableRegister = (value & 0x40) != 0;
    const int w = std::clamp(lineMclk, 0, kLineMclk);
    int e;
    if (!isH40())
      e = registerCommitMclk32[w];
    else if (isInterlaced() || !inVSyncWindow())
      e = registerCommitMclk40[w];
    else
      e = registerCommitMclk40VSync[w];
    DisplayEnableChange change;
    change.enable = registers.displayEnableRegister;
    // A commit position past the line end carries over: kLineMclk + 6 becomes position 6 of the
    // next line, at pixel 0.
    if (e >= kLineMclk) {
      change.line = nextLineNumber(lineNumber, vCounter);
      change.mclk = e - kLineMclk;
      change.pixel = 0;
    } else {
      change.line = lineNumber;
      change.mclk = e;
      change.pixel = inVBlank ? 0 : beamPixelAt(e);
    }
    pushDisplayEnableChange(change);
  }
  if (capture.dev.logHintTiming && (reg == 1 || reg == 2 || reg == 7))
    std::fprintf(stderr, "[REG%02X] ln=%d cyc=%d px=%d val=%02X old=%02X dispEn=%d bg=%02X rendPx=%d\n", reg,
                 lineNumber, lineCycle, currentVisiblePixel(), value, registers.regs[reg],
                 displayEnabled ? 1 : 0, registers.backdropIndex, renderedPixel);
  const uint8_t oldValue = registers.regs[reg];
  // The byte goes in before decoding, because decodeRegister reads it back from regs.
  registers.regs[reg] = value;
  decodeRegister(reg);
  if (trace) [[unlikely]]
    std::fprintf(stderr,
                 "[VDP-REG-W] frame=%d ln=%d cyc=%d reg=%02X old=%02X new=%02X code=%02X(%s) addr=%04X\n",
                 frameNumber, lineNumber, lineCycle, reg, oldValue, value, ports.accessCode,
                 vdpAccessName(ports.accessCode), ports.accessAddress & 0xFFFF);
  if (reg <= 1 && capture.dev.logRegChanges)
    std::fprintf(stderr, "[REG%02X] ln=%d cyc=%d val=0x%02X hint_en=%d disp_en=%d\n", reg, lineNumber,
                 lineCycle, value, registers.hintEnabled ? 1 : 0, registers.displayEnableRegister ? 1 : 0);

  if (reg == 12) {
    if (registers.activeWidth != oldWidth) rebaseBorderReadCursors(lineMclk);
    // Entering interlace mode 1 discards the snapshots and output gathered for the frame so far;
    // staying in that mode does not.
    if (registers.interlaceMode == 1 && oldInterlace != 1) {
      clearPatternSnapshotFrameState(false);
      capture.patternKeysWholeFrame = 0;
      capture.snapshotsWholeFrame = 0;
      clearOutputFrame(false, false);
    }
    if (capture.fullOutputEnabled && registers.interlaceMode != oldInterlace) {
      // The buffer is dropped and the flag cleared before enabling again, so setFullOutputEnabled
      // starts from the off state.
      capture.fullOutput.reset();
      capture.fullOutputEnabled = 0;
      setFullOutputEnabled(true);
    }
  }
  // Slot positions depend on the width, so the current slot is found again from lineMclk; a
  // negative slot means there is none to convert.
  if (registers.activeWidth != oldWidth && currentSlot >= 0) recomputeSlotForMclk(lineMclk);
}

uint16_t VDP::readControlWithUndriven(int, uint16_t undriven) {
  // Every caller reads at the VDP's current position (offset 0).
  ports.controlPending = false;
  // The top six bits are not driven by the status and keep what the caller supplies: 0x4E71 leaves
  // 0x4C00, and an empty FIFO then makes it 0x4E00.
  uint16_t s = undriven & 0xFC00;
  if (fifoCount == 0) s |= 0x200;
  if (fifoCount >= 4) s |= 0x100;
  if (vintPending) s |= 0x80;
  if (ports.spriteOverflow) s |= 0x40;
  if (ports.spriteCollision) s |= 0x20;
  if (oddField) s |= 0x10;
  if (inVBlank || !displayEnabled) s |= 0x08;
  s |= statusHBlankBit(lineMclk);
  // A fill still waiting for its data word also counts as busy, provided the access code keeps the
  // DMA bit.
  if (dma.dmaActive || (dma.fillPending && (ports.accessCode & 0x20))) s |= 0x02;
  if (isPal()) s |= 0x01;
  // Reading has side effects: the sprite flags are cleared after being copied, so a second read
  // shows them clear unless they are raised again. The half-written command is also dropped.
  ports.spriteCollision = false;
  ports.spriteOverflow = false;
  return s;
}

namespace {

// For each slot of a table, the next sprite pattern slot at or after it
// (slotCount: none left in the line).
struct PatternSlots {
  // The address identifies the table later, so it must point at the shared table itself, not a
  // copy.
  const VDPSlotTable* table;
  // One extra entry lets a lookup at slotCount answer "none left" without a bounds test.
  std::array<uint8_t, kMaxSlots + 1> next;
};

// Walks backwards carrying the nearest pattern slot. With five slots and patterns at 1 and 3, next
// becomes 1, 1, 3, 3, 5, 5.
PatternSlots patternSlots(const VDPSlotTable& t) {
  PatternSlots p{&t, {}};
  int next = t.slotCount;
  p.next[t.slotCount] = static_cast<uint8_t>(next);
  for (int s = t.slotCount - 1; s >= 0; --s) {
    if (t.kind[s] == SlotSpritePattern) next = s;
    p.next[s] = static_cast<uint8_t>(next);
  }
  return p;
}

}  // namespace

// Returns a position on this line before which the status bits other than H-blank cannot change by
// themselves. A result equal to lineMclk promises nothing, and the caller must not reuse an
// earlier status.
int VDP::statusSteadyUntilMclk() const {
  // The FIFO, DMA, V-interrupt, field and display bits move only at events
  // this leaves out; the V-blank bit only at a line start. The H-blank bit
  // is a function of the position alone.
  if (lineMclk < 0 || lineMclk >= kLineMclk || fifoCount != 0 || heldWriteValid || committedApplyMask != 0 ||
      writeFifo.committedDrainCount != 0 || dma.dmaActive || dma.fillPending || displayEnableCount != 0 ||
      vintArmed || vblankLinePhase != 0)
    return lineMclk;
  // Starts from the whole rest of the line and is lowered to the earliest possible sprite event.
  int end = kLineMclk;
  // The sprite flags rise only at the scan slot of a live scan that finds
  // one sprite too many and where a fetched line is decoded (its pattern
  // slot).
  const VDPSpriteTiming& st = isH40() ? kSpriteTiming40 : kSpriteTiming32;
  if (!(!displayEnabled || inVBlank || blanked) && sprites.spritePipelines[0].line >= 0 &&
      !sprites.spritePipelines[0].done && sprites.spriteScanCursor < st.scanCount)
    end = std::min(end, spriteScanOverflowMclk());
  if (sprites.spritePatternPending) {
    static const PatternSlots tables[] = {patternSlots(kH40Active), patternSlots(kH40Blank),
                                          patternSlots(kH32Active), patternSlots(kH32Blank)};
    const VDPSlotTable& table = currentSlotTable();
    const PatternSlots* p = nullptr;
    for (const PatternSlots& t : tables)
      if (t.table == &table) p = &t;
    // An unknown slot table gives no way to place the next event, so no steady span is claimed.
    if (!p) return lineMclk;
    // The search begins after the current slot. A currentSlot of -1 starts at slot 0, and the
    // upper clamp lands on the extra entry.
    const int s = p->next[std::clamp(currentSlot + 1, 0, table.slotCount)];
    if (s < table.slotCount) end = std::min(end, table.mclk[s]);
  }
  // An event position already behind the beam must not yield a result earlier than now.
  return std::max(end, lineMclk);
}

VDPDebugMemoryWriteEvent VDP::currentDataPortWriter(VDPDebugMemoryWriteOrigin origin) {
  VDPDebugMemoryWriteEvent e;
  e.origin = origin;
  // The program counter is recorded just for 68000 data writes; for other origins it would name an
  // unrelated instruction.
  if (origin == VDPDebugMemoryWriteOrigin::M68KData) {
    e.pc = writerProgramCounter;
    e.hasPc = true;
  }
  e.queuedLine = lineNumber;
  e.queuedLineMclk = lineMclk;
  return e;
}

void VDP::tracePortDataWrite(uint16_t value, VDPDebugMemoryWriteOrigin origin) const {
  const uint32_t a6 = capture.traceA6 ? *capture.traceA6 : 0;
  // The words around A6 when it points into work RAM (0 elsewhere).
  const uint8_t* ram = capture.traceWorkRam;
  const bool inRam = ram && (a6 & 0xFF0000) == 0xFF0000;
  auto word = [&](int delta) -> unsigned {
    if (!inRam) return 0;
    // Offsets wrap inside the 64 KB RAM and are made even: A6 at 0xFF0002 with delta -4 reads from
    // 0xFFFE.
    const uint32_t at = (a6 + uint32_t(delta)) & 0xFFFE;
    return unsigned(ram[at] << 8 | ram[(at + 1) & 0xFFFF]);
  };
  std::fprintf(stderr,
               "[VDP-DATA-W] frame=%d ln=%d cyc=%d pc=%06X val=%04X code=%02X(%s) addr=%04X inc=%02X fifo=%d "
               "vs0=%03X vs1=%03X a6=%08X m[a6-4]=%04X m[a6-2]=%04X m[a6]=%04X m[a6+2]=%04X\n",
               frameNumber, lineNumber, lineCycle,
               origin == VDPDebugMemoryWriteOrigin::M68KData ? writerProgramCounter & 0xFFFFFF : 0u, value,
               ports.accessCode, vdpAccessName(ports.accessCode), ports.accessAddress & 0xFFFF,
               registers.regs[15], fifoCount, vsram[0], vsram[1], a6, word(-4), word(-2), word(0), word(2));
}

void VDP::writeDataWithOrigin(uint16_t value, VDPDebugMemoryWriteOrigin origin) {
  if (capture.dev.portTraceOn(frameNumber, lineNumber)) [[unlikely]]
    tracePortDataWrite(value, origin);
  ports.controlPending = false;
  const VDPDebugMemoryWriteEvent writer =
      capture.debugEventLogging ? currentDataPortWriter(origin) : VDPDebugMemoryWriteEvent{};

  // Returns false when both the FIFO and the single held slot are taken. The callers then leave
  // the address where it was, so a lost write does not advance it.
  auto enqueueOrHold = [&](uint32_t address, uint8_t code) -> bool {
    if (enqueueFIFOEntryWithWriter(value, address, code, writer)) return true;
    if (heldWriteValid) return false;  // a second write beyond a full FIFO is lost
    writeFifo.heldWrite =
        VDPFifoEntry{value, static_cast<int>(address), code, lineNumber, lineCycle, lineMclk};
    writeFifo.heldWriter = writer;
    heldWriteValid = true;
    return true;
  };

  // During a running fill, a data word goes to the fill's own address and becomes the new fill
  // value. The port address and the remaining length stay unchanged.
  if (dma.dmaActive && dma.dmaMode == 2 && dma.dmaRemaining > 0) {
    if (!enqueueOrHold(static_cast<uint32_t>(dma.dmaAddress), dma.dmaCode)) return;
    dma.fillValue = value;
    dma.dmaAddress = (dma.dmaAddress + registers.regs[15]) & 0x1FFFF;
    return;
  }
  // Remembered here because fillPending is cleared before the triggering word is queued, while the
  // fill must start after it.
  const bool startFill = dma.fillPending;
  if (dma.fillPending) {
    dma.fillValue = value;
    dma.fillPending = false;
  }
  if (enqueueOrHold(static_cast<uint32_t>(ports.accessAddress), ports.accessCode))
    ports.accessAddress = (ports.accessAddress + registers.regs[15]) & 0x1FFFF;
  if (startFill) {
    dma.dmaActive = true;
    dma.dmaMode = 2;
    dma.dmaCode = ports.accessCode;
    // The triggering word has already moved the address, so with an increment of 1 at 0x8000 the
    // word is queued for 0x8000 and the fill runs from 0x8001.
    dma.dmaAddress = ports.accessAddress;
    const uint32_t len = static_cast<uint32_t>(registers.regs[20]) << 8 | registers.regs[19];
    // A length of zero means the full 0x10000 steps.
    dma.dmaRemaining = len ? len : 0x10000;
    if (capture.dev.logHintTimingAlways)
      std::fprintf(stderr, "[DMAFILL-START] ln=%d cyc=%d addr=%04X len=%u inc=%02X fill=%04X code=%02X\n",
                   lineNumber, lineCycle, dma.dmaAddress, dma.dmaRemaining, registers.regs[15], dma.fillValue,
                   dma.dmaCode);
  }
}

// Reads at the access address and then advances it. With includePendingWrites, queued writes are
// laid over the memory contents for this result without being applied.
uint16_t VDP::readDataInternal(bool includePendingWrites) {
  ports.controlPending = false;
  // Bits the memory does not supply come from the FIFO slot due to be written next. A held write
  // would take that slot, so the one after it is used instead.
  int readAhead = writeFifo.fifoWriteIndex;
  if (includePendingWrites && heldWriteValid) readAhead = (readAhead + 1) & 3;
  const uint16_t r = writeFifo.fifo[readAhead].value;
  const bool wide = (registers.regs[1] & 0x80) != 0;
  const uint32_t a = static_cast<uint32_t>(ports.accessAddress);

  // Pending writes seen through the FIFO, oldest first, then the held one.
  auto forEachPending = [&](auto&& fn) {
    if (!includePendingWrites) return;
    for (int i = 0; i < fifoCount; ++i) fn(writeFifo.fifo[(writeFifo.fifoReadIndex + i) & 3]);
    if (heldWriteValid) fn(writeFifo.heldWrite);
  };
  auto vramByte = [&](uint32_t addr) -> uint8_t {
    uint8_t b = vram[addr & 0xFFFF];
    // Later entries overwrite b, so the newest write to an address wins.
    forEachPending([&](const VDPFifoEntry& e) {
      if ((e.code & 0x0F) != 1) return;
      const uint32_t ea = static_cast<uint32_t>(e.address);
      if (wide) {
        if ((vramByte128k(ea) & 0xFFFF) == (addr & 0xFFFF)) b = static_cast<uint8_t>(e.value);
        return;
      }
      // Example: 0x1234 written to 0x1001 puts 0x34 at 0x1000 and 0x12 at 0x1001.
      const uint32_t even = ea & 0xFFFE;
      const uint8_t hi = static_cast<uint8_t>(e.value >> 8), lo = static_cast<uint8_t>(e.value);
      // Odd addresses land byte-swapped.
      const uint8_t atEven = (ea & 1) ? lo : hi, atOdd = (ea & 1) ? hi : lo;
      if ((addr & 0xFFFF) == even) b = atEven;
      if ((addr & 0xFFFF) == (even | 1)) b = atOdd;
    });
    return b;
  };

  uint16_t result = 0;
  bool report = true;
  MemoryDebugRegion region = MemoryDebugRegion::VRAM;
  unsigned size = 2;
  switch (ports.accessCode & 0x0F) {
    case 0x0: {
      if (wide) {
        const uint8_t b = vramByte(vramByte128k(a));
        // In this mode one byte is fetched and fills both halves: 0x5A reads as 0x5A5A.
        result = static_cast<uint16_t>(b << 8 | b);
      } else {
        const uint32_t even = a & 0xFFFE;
        result = static_cast<uint16_t>(vramByte(even) << 8 | vramByte(even | 1));
      }
      break;
    }
    case 0x4: {
      int idx = static_cast<int>((a >> 1) & 0x3F);
      // Indexes 40 to 63 have no entry of their own here and read entry 0.
      if (idx > 39) idx = 0;
      uint16_t w = vsram[idx];
      forEachPending([&](const VDPFifoEntry& e) {
        if ((e.code & 0x0F) == 5 && static_cast<int>((e.address >> 1) & 0x3F) == idx) w = e.value & 0x7FF;
      });
      result = static_cast<uint16_t>((r & 0xF800) | (w & 0x7FF));
      region = MemoryDebugRegion::VSRAM;
      break;
    }
    case 0x8: {
      const int idx = static_cast<int>((a >> 1) & 0x3F);
      uint16_t w = cram[idx];
      forEachPending([&](const VDPFifoEntry& e) {
        if ((e.code & 0x0F) == 3 && static_cast<int>((e.address >> 1) & 0x3F) == idx) w = e.value & 0xEEE;
      });
      // Only the nine colour bits come from CRAM: 0x0E0E with a FIFO word of 0xFFFF reads as
      // 0xFF1F.
      result = static_cast<uint16_t>((w & 0x0EEE) | (r & 0xF111));
      region = MemoryDebugRegion::CRAM;
      break;
    }
    case 0xC:
      // The byte comes from the neighbouring address, with bit 0 flipped, and the upper half is
      // left over from the FIFO.
      result = static_cast<uint16_t>((r & 0xFF00) | vramByte((a & 0xFFFF) ^ 1));
      size = 1;
      break;
    // Other codes return 0 and are not reported, yet the address below still advances.
    default: report = false; break;
  }
  // The observer must be told before the increment, while a still matches the location read.
  if (report && capture.memoryObserver) notifyObserver(region, a, size, false);
  ports.accessAddress = (ports.accessAddress + registers.regs[15]) & 0x1FFFF;
  return result;
}
