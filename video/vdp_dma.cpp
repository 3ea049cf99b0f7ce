// DMA: 68000-to-VDP transfers through the write FIFO at the line's source
// points, fills and copies at external slots, and the 68000 stall estimate.
#include <algorithm>
#include <cstdio>

#include "video/vdp.h"
#include "video/vdp_vram128k.h"

namespace {

// The registers hold a word address, so everything sits one bit higher to give bytes. Values 1, 2
// and 3 in registers 23, 22 and 21 give 0x20000 + 0x400 + 6 = 0x20406. Bit 7 of register 23 is
// left out.
inline uint32_t dmaSourceAddress(const uint8_t* regs) {
  return static_cast<uint32_t>(regs[23] & 0x7F) << 17 | static_cast<uint32_t>(regs[22]) << 9 |
         static_cast<uint32_t>(regs[21]) << 1;
}

// Source registers 21-22 step as one 16-bit value: the source wraps within
// its 128 KiB window.
inline void stepSource(uint8_t* regs) {
  const uint16_t s = static_cast<uint16_t>((regs[22] << 8 | regs[21]) + 1);
  regs[21] = static_cast<uint8_t>(s);
  regs[22] = static_cast<uint8_t>(s >> 8);
}

// Keeps registers 19-20 in step with dmaRemaining. A length of 0 steps to 0xFFFF, which agrees
// with 0 standing for 0x10000.
inline void stepLength(uint8_t* regs) {
  const uint16_t l = static_cast<uint16_t>((regs[20] << 8 | regs[19]) - 1);
  regs[19] = static_cast<uint8_t>(l);
  regs[20] = static_cast<uint8_t>(l >> 8);
}

}  // namespace

// Sets up a transfer but moves no data: 68000 words are then taken by dma68kToVRAM, copies and
// fills by processDMASlot. The top two bits of register 23 choose: 2 is a fill, 3 a copy, 0 and 1
// a 68000 transfer. A fill is only marked pending here and does not become active yet.
void VDP::executeDMA() {
  if (!registers.dmaEnabled) return;
  dma.dmaMode = registers.regs[23] >> 6;
  if (dma.dmaMode == 2) {
    dma.fillPending = true;
    dma.dmaActive = false;
    dma.dmaRemaining = 0;
    dma.dmaDropTail = 0;
    dma.dmaReadPending = false;
    if (capture.dev.logHintTiming)
      std::fprintf(stderr, "[DMA-START] ln=%d cyc=%d mode=2 pending-fill addr=%04X code=%02X\n", lineNumber,
                   lineCycle, ports.accessAddress & 0xFFFF, ports.accessCode);
    return;
  }
  dma.fillPending = false;
  const uint32_t len = static_cast<uint32_t>(registers.regs[20]) << 8 | registers.regs[19];
  dma.dmaRemaining = len ? len : 0x10000;
  dma.dmaDropTail = 0;
  dma.dmaReadPending = false;
  if (dma.dmaMode == 3) {
    dma.dmaActive = true;
    dma.dmaAddress = ports.accessAddress;
    dma.copyReadPhase = false;
    if (capture.dev.logHintTiming)
      std::fprintf(stderr, "[DMA-START] ln=%d cyc=%d mode=3 len=%u src=%02X%02X dst=%04X code=%02X\n",
                   lineNumber, lineCycle, dma.dmaRemaining, registers.regs[22], registers.regs[21],
                   ports.accessAddress & 0xFFFF, ports.accessCode);
    return;
  }
  if (dmaSource) {
    // Cartridge hardware may skip leading words or drop trailing ones.
    const uint16_t a = dmaSource->vdpDmaStartAdjustment(dmaSourceAddress(registers.regs) |
                                                        (registers.regs[23] & 0x80u) << 17);
    // The low byte counts leading words to skip, which moves the destination on by that many
    // increments; the high byte counts words to drop at the end. With an increment of 2, 0x0201
    // moves the address by 2 and drops the last two words.
    if (a & 0xFF) ports.accessAddress = (ports.accessAddress + registers.regs[15] * (a & 0xFF)) & 0x1FFFF;
    dma.dmaDropTail = static_cast<uint8_t>(a >> 8);
  }
  dma.dmaActive = dma.dmaRemaining != 0;
  // Comes after the adjustment, so the recorded destination already includes skipped words.
  if (dma.dmaActive && dmaSource) recordMemToVdpDmaSource();
  if (capture.dev.logHintTiming)
    std::fprintf(stderr, "[DMA-START] ln=%d cyc=%d mode=%d len=%u addr=%04X code=%02X src=%02X%02X%02X\n",
                 lineNumber, lineCycle, dma.dmaMode, dma.dmaRemaining, ports.accessAddress & 0xFFFF,
                 ports.accessCode, registers.regs[23], registers.regs[22], registers.regs[21]);
}

// Moves at most one word from the 68000 side into the FIFO. A full FIFO or an unfinished read
// returns with the registers unstepped, so the next source point tries the same word again.
void VDP::dma68kToVRAM() {
  auto end = [&]() {
    dma.dmaActive = false;
    registers.regs[19] = registers.regs[20] = 0;
    dma.dmaDropTail = 0;
    dma.dmaReadPending = false;
    dma.dmaPendingWord = 0;
    dma.dmaReadyMclk = 0;
    if (capture.dev.logHintTimingAlways)
      std::fprintf(stderr, "[DMA-END] ln=%d cyc=%d mode=%d addr=%04X\n", lineNumber, lineCycle, dma.dmaMode,
                   ports.accessAddress & 0xFFFF);
    // A control write held back during the transfer is replayed last, once the transfer's state
    // has been reset. Its flag is cleared first, so that it cannot be replayed twice.
    if (ports.cachedControlWrite) {
      ports.cachedControlWrite = false;
      writeControl(ports.cachedControlValue);
    }
  };
  if (!dmaSource || dma.dmaRemaining == 0) {
    end();
    return;
  }
  // Dropped words use up a source point and step source and length, but are neither read nor
  // queued, and the destination stays. With 5 words left and 2 to drop, three are transferred and
  // the last two end here.
  if (dma.dmaDropTail >= dma.dmaRemaining) {
    stepSource(registers.regs);
    stepLength(registers.regs);
    --dma.dmaDropTail;
    if (--dma.dmaRemaining == 0) end();
    return;
  }
  if (fifoCount >= 4) return;
  const int m = std::clamp(lineMclk, 0, kLineMclk);
  const uint64_t t = lineStartMclk ? lineStartMclk + static_cast<uint64_t>(m)
                                   : static_cast<uint64_t>(lineNumber) * kLineMclk + static_cast<uint64_t>(m);
  uint16_t word;
  const uint32_t source = dmaSourceAddress(registers.regs);
  // The word was fetched at an earlier source point and is only waiting for its ready time, so the
  // source is not read a second time.
  if (dma.dmaReadPending) {
    if (t < dma.dmaReadyMclk) return;
    word = dma.dmaPendingWord;
    dma.dmaReadPending = false;
  } else {
    uint64_t done = t;
    // The source may move done past t to say the word comes later. It is then parked with that
    // time and queued at a source point no earlier than it.
    word = dmaSource->readWordForDMA(source, VDPDmaReadTime{t, lineNumber, m}, done);
    if (done > t) {
      dma.dmaReadPending = true;
      dma.dmaPendingWord = word;
      dma.dmaReadyMclk = done;
      return;
    }
  }
  VDPDebugMemoryWriteEvent writer;
  if (capture.debugEventLogging) {
    writer = currentDataPortWriter(VDPDebugMemoryWriteOrigin::M68KDMA);
    writer.dmaSource = dmaSource->dmaSourceTraceAddress(source);
    writer.hasDmaSource = true;
  }
  enqueueFIFOEntryWithWriter(word, static_cast<uint32_t>(ports.accessAddress), ports.accessCode, writer);
  ports.accessAddress = (ports.accessAddress + registers.regs[15]) & 0x1FFFF;
  stepSource(registers.regs);
  stepLength(registers.regs);
  if (--dma.dmaRemaining == 0) end();
}

// Runs each source point from the current position up to and including mclk. A table entry gives
// the next point after its index. The beam position is set to each point in turn, so that reads
// and FIFO entries carry its time, and is restored at the end.
void VDP::clockDmaSourceThroughMclk(int mclk) {
  const auto& table = currentDmaSourceTable();
  const int savedCycle = lineCycle, savedMclk = lineMclk;
  int p = table[std::clamp(lineMclk, 0, kLineMclk)];
  while (p <= mclk && p < kLineMclk && dma68kActive()) {
    // Master clocks to 68000 cycles, 7 to 1, rounded up: 15 gives 3.
    lineCycle = (p + 6) / 7;
    lineMclk = p;
    dma68kToVRAM();
    p = table[p];
  }
  lineCycle = savedCycle;
  lineMclk = savedMclk;
}

// Spends one external slot on a copy or a fill. Plane reads due by now are captured first, and the
// picture is rendered up to the beam before memory changes, so what the beam has passed keeps the
// old contents.
void VDP::processDMASlot() {
  if (!dma.dmaActive || dma.dmaRemaining == 0) return;
  if (capture.dev.scanlineEventsOn(lineNumber)) [[unlikely]]
    std::fprintf(stderr, "[EVT] ln=%d cyc=%d event=DMA-SLOT slot=%d dmaRem=%u\n", lineNumber, lineCycle,
                 currentSlot, unsigned(dma.dmaRemaining));
  capturePendingPlaneReadsThroughMclk(lineMclk);
  const VDPDebugMemoryWriteOrigin origin =
      dma.dmaMode == 3 ? VDPDebugMemoryWriteOrigin::DMACopy : VDPDebugMemoryWriteOrigin::DMAFill;
  auto logWrite = [&](MemoryDebugRegion region, uint32_t address, uint8_t size, uint16_t value) {
    if (!capture.debugEventLogging) return;
    VDPDebugMemoryWriteEvent e = currentDataPortWriter(origin);
    e.region = region;
    e.address = address;
    e.byteCount = size;
    e.value = value;
    recordMemoryWrite(e);
  };
  const int base = static_cast<int>(registers.spriteBase);
  if (dma.dmaMode == 3) {
    // A copied byte takes two slots. The first only marks the read phase; the second fetches the
    // byte and writes it.
    if (!dma.copyReadPhase) {
      dma.copyReadPhase = true;
      return;
    }
    dma.copyReadPhase = false;
    renderUpToBeam();
    const uint32_t source = static_cast<uint32_t>(registers.regs[22] << 8 | registers.regs[21]);
    // Copies flip bit 0 of both source and destination, so destination 0x1000 writes byte 0x1001.
    const uint8_t b = vram[(source ^ 1) & 0xFFFF];
    if (capture.memoryObserver) notifyObserver(MemoryDebugRegion::VRAM, (source ^ 1) & 0xFFFF, 1, false);
    const uint32_t dst = static_cast<uint32_t>(dma.dmaAddress & 0xFFFF) ^ 1;
    spriteCacheWriteByte(static_cast<int>(dst) - base, b);
    writeVramByte(dst, b);
    logWrite(MemoryDebugRegion::VRAM, dst, 1, b);
    stepSource(registers.regs);
  } else if (dma.dmaMode == 2) {
    // A fill lets queued writes go first: the slot passes without progress until the FIFO is
    // empty.
    if (fifoCount != 0) return;
    renderUpToBeam();
    // CRAM and VSRAM fills write the word left in the FIFO slot at the
    // write position, not the fill data.
    const uint16_t v = writeFifo.fifo[writeFifo.fifoWriteIndex].value;
    switch (dma.dmaCode & 7) {
      case 1:
        // With bit 7 of register 1 set, the fill writes its low byte at the translated address,
        // and the sprite cache gets both bytes of the word. Otherwise the high byte goes to the
        // address with bit 0 flipped: 0x1234 writes 0x12.
        if (registers.regs[1] & 0x80) {
          const uint32_t a = vramByte128k(static_cast<uint32_t>(dma.dmaAddress) & 0x1FFFF) & 0xFFFF;
          spriteCacheWriteByte((dma.dmaAddress & ~1) - base, static_cast<uint8_t>(dma.fillValue >> 8));
          spriteCacheWriteByte((dma.dmaAddress | 1) - base, static_cast<uint8_t>(dma.fillValue));
          writeVramByte(a, static_cast<uint8_t>(dma.fillValue));
          logWrite(MemoryDebugRegion::VRAM, a, 1, dma.fillValue & 0xFF);
        } else {
          const uint32_t a = static_cast<uint32_t>(dma.dmaAddress & 0xFFFF) ^ 1;
          spriteCacheWriteByte(static_cast<int>(a) - base, static_cast<uint8_t>(dma.fillValue >> 8));
          writeVramByte(a, static_cast<uint8_t>(dma.fillValue >> 8));
          logWrite(MemoryDebugRegion::VRAM, a, 1, dma.fillValue >> 8);
        }
        break;
      case 3: {
        const int idx = (dma.dmaAddress >> 1) & 0x3F;
        const uint16_t old = cram[idx];
        cram[idx] = v & 0x0EEE;
        updateCachedColor(idx);
        // The mask gets a bit only when the stored colour differs, so filling with the same colour
        // marks nothing.
        if (cram[idx] != old) cramChangedMask |= uint64_t{1} << idx;
        if (capture.memoryObserver)
          notifyObserver(MemoryDebugRegion::CRAM, static_cast<uint32_t>(idx * 2), 2, true);
        logWrite(MemoryDebugRegion::CRAM, static_cast<uint32_t>(idx * 2), 2, v);
        break;
      }
      case 5: {
        const int idx = (dma.dmaAddress >> 1) & 0x3F;
        // The index can reach 63, but VSRAM has 40 words. Fills beyond them write nothing, yet
        // still step address and length below.
        if (idx <= 39) {
          vsram[idx] = v & 0x7FF;
          if (capture.memoryObserver)
            notifyObserver(MemoryDebugRegion::VSRAM, static_cast<uint32_t>(idx * 2), 2, true);
          logWrite(MemoryDebugRegion::VSRAM, static_cast<uint32_t>(idx * 2), 2, v);
        }
        break;
      }
      default: break;
    }
    stepSource(registers.regs);
  } else {
    return;
  }
  dma.dmaAddress = (dma.dmaAddress + registers.regs[15]) & 0x1FFFF;
  stepLength(registers.regs);
  if (--dma.dmaRemaining == 0) {
    dma.dmaActive = false;
    // The transfer steps its own dmaAddress, so the port's address catches up only at the end.
    ports.accessAddress = dma.dmaAddress;
    registers.regs[19] = registers.regs[20] = 0;
    if (capture.dev.logHintTimingAlways)
      std::fprintf(stderr, "[DMA-END] ln=%d cyc=%d mode=%d addr=%04X\n", lineNumber, lineCycle, dma.dmaMode,
                   dma.dmaAddress & 0xFFFF);
  }
}

// Master clocks until the DMA can next do something. A 68000 transfer waits for a source point if
// the FIFO has room or the next word is to be dropped; otherwise the wait is for an external slot.
// The result is at least 1, also when the line has no slot left, so a caller adding it moves
// forward.
int VDP::dmaWaitMclk() const {
  if (dma68kActive() && (fifoCount < 4 || dma.dmaDropTail >= dma.dmaRemaining)) {
    const int p = currentDmaSourceTable()[std::clamp(lineMclk, 0, kLineMclk)];
    return std::max(1, p - lineMclk);
  }
  const VDPSlotTable& t = currentSlotTable();
  const int s = firstExternalSlotAtOrAfter(t, currentSlot + 1, writeFifo.committedDrainCount, 0);
  return s < t.slotCount ? std::max(1, t.mclk[s] - lineMclk) : 1;
}

// Returns the 68000 cycles until the last word has entered the FIFO. The loop jumps from event to
// event, either a source point that adds a word or an external slot that drains one.
int VDP::dma68kStallCyclesToComplete() const {
  if (!dma68kActive()) return 0;
  // Simulate the rest of the transfer on copies of the FIFO and the line
  // position; nothing of the VDP changes.
  struct SimEntry {
    uint8_t code;
    int line;
    int mclk;
  };
  SimEntry q[4];
  int count = 0;
  for (int i = 0; i < fifoCount; ++i) {
    const VDPFifoEntry& e = writeFifo.fifo[(writeFifo.fifoReadIndex + i) & 3];
    q[count++] = {e.code, e.line, e.mclk};
  }
  const bool wide = registers.regs[1] & 0x80;
  bool firstHalf = writeFifo.vramWriteHalfDone;
  uint32_t remaining = dma.dmaRemaining;
  uint32_t drop = dma.dmaDropTail;
  int line = lineNumber, v = vCounter;
  bool odd = oddField, vblank = inVBlank;
  int pos = std::clamp(lineMclk, 0, kLineMclk);
  int slot = currentSlot;
  bool display = displayEnabled;
  // Slots already promised to earlier drains, which must pass before one can empty the simulated
  // queue.
  int skip = writeFifo.committedDrainCount;
  uint64_t elapsed = 0;
  // An entry can drain only this many master clocks after it was queued, three slots of 16 in H40
  // or of 20 in H32. An entry from another line counts as old enough.
  const int age = isH40() ? 48 : 60;
  auto tableFor = [&]() -> const VDPSlotTable& { return slotTableFor(display, vblank); };
  auto sourceFor = [&]() -> const std::array<int, kLineMclk + 1>& {
    const bool active = display && !vblank;
    if (isH40()) return active ? dmaSource40Active : dmaSource40Blank;
    return active ? dmaSource32Active : dmaSource32Blank;
  };
  for (long events = 0; events < 10'000'000; ++events) {
    const VDPSlotTable& t = tableFor();
    const int ns = t.nextExternal[std::clamp(slot + 1, 0, t.slotCount)];
    const int slotMclk = ns < t.slotCount ? t.mclk[ns] : kLineMclk;
    const int srcMclk = remaining > 0 ? sourceFor()[std::clamp(pos, 0, kLineMclk)] : kLineMclk;
    const int next = std::min(slotMclk, srcMclk);
    // Nothing more happens on this line, so the rest of it is added and line, V counter, field and
    // blanking move on, since they decide which tables apply next.
    if (next >= kLineMclk) {
      elapsed += static_cast<uint64_t>(kLineMclk - pos);
      if (isInterlaced() && v == registers.activeLines) odd = !odd;
      const int nl = nextLineNumber(line, v);
      v = (nl == 0 && !isPal() && registers.activeLines == 240) ? 0 : nextVCounter(v, odd);
      line = nl;
      if (v == registers.activeLines) vblank = true;
      if (v == 511) vblank = false;
      for (int i = 0; i < displayEnableCount; ++i) {
        const DisplayEnableChange& c = displayEnableQueue[(displayEnableRead + i) & 7];
        if (c.line == line && c.mclk <= 0) display = c.enable;
      }
      pos = 0;
      slot = -1;
      continue;
    }
    elapsed += static_cast<uint64_t>(std::max(1, next - pos));
    pos = next;
    // When a source point and a slot fall on the same clock, the source goes first and sees the
    // FIFO before that slot drains it. With four entries queued, the word waits for a later point.
    if (srcMclk == next && remaining > 0) {
      if (drop >= remaining) {
        --drop;
        --remaining;
      } else if (count < 4) {
        q[count++] = {ports.accessCode, line, pos};
        --remaining;
      }
      if (remaining == 0) return static_cast<int>((elapsed + 6) / 7);
    }
    if (slotMclk == next) {
      slot = ns;
      if (skip > 0) {
        --skip;
      } else if (count > 0 && (q[0].line != line || pos >= q[0].mclk + age)) {
        // A VRAM word takes two slots unless bit 7 of register 1 is set: the first marks a half as
        // done, the second removes the entry.
        if ((q[0].code & 0x0F) == 1 && !wide && !firstHalf) {
          firstHalf = true;
        } else {
          firstHalf = false;
          std::copy(q + 1, q + count, q);
          --count;
        }
      }
    }
  }
  // The simulation gave up: answer with a safe upper bound, never "no stall".
  static bool logged = false;
  if (!logged) {
    logged = true;
    std::fprintf(stderr, "[DMA-STALL] simulation gave up with %u words left; using a bound\n",
                 dma.dmaRemaining);
  }
  // For 100 VRAM words the bound is 100 * 2 * 214 = 42800 master clocks, or 6115 cycles. The cap
  // below keeps the result within an int.
  const int slotsPerWord = ((ports.accessCode & 0x0F) == 1 && !wide) ? 2 : 1;
  // An external slot comes at least every 3420 / 16 master clocks.
  const uint64_t bound = (static_cast<uint64_t>(dma.dmaRemaining) * static_cast<uint64_t>(slotsPerWord) *
                              ((kLineMclk + 15) / 16) +
                          6) /
                         7;
  return static_cast<int>(std::min<uint64_t>(bound, 0x3FFFFFFF));
}

void VDP::recordMemToVdpDmaSource() {
  if (!capture.debugEventLogging) return;
  // A VRAM transfer with bit 7 of register 1 set is not recorded and empties the trace instead.
  if ((ports.accessCode & 7) == 1 && (registers.regs[1] & 0x80)) {
    capture.dmaSourceLog.clear();
    return;
  }
  DMASourceRecord r;
  r.sourceAddress = dmaSourceAddress(registers.regs);
  const int c = ports.accessCode & 7;
  r.target = c == 3   ? VDPDmaTargetMemory::CRAM
             : c == 5 ? VDPDmaTargetMemory::VSRAM
                      : VDPDmaTargetMemory::VRAM;
  r.destination = static_cast<uint16_t>(ports.accessAddress);
  // Words to bytes: the longest transfer, 0x10000 words, is stored as 0x20000.
  r.length = dma.dmaRemaining * 2;
  r.line = lineNumber;
  r.stamp = uint64_t(uint32_t(frameNumber)) << 32 | (uint64_t(lineNumber) * kLineMclk + uint64_t(lineMclk));
  capture.dmaSourceLog.record(r);
}
