// DMA entry points. Start-up and the source-read clock live here; the
// per-step transfer engine is filled in by the DMA work.
#include <algorithm>

#include "video/vdp.h"

void VDP::executeDMA() {
  if (!dmaEnabled) return;
  dmaMode = regs[23] >> 6;
  if (dmaMode == 2) {
    fillPending = true;
    dmaActive = false;
    dmaRemaining = 0;
    dmaDropTail = 0;
    dmaReadPending = false;
    return;
  }
  fillPending = false;
  const uint32_t len = static_cast<uint32_t>(regs[20]) << 8 | regs[19];
  dmaRemaining = len ? len : 0x10000;
  dmaDropTail = 0;
  dmaReadPending = false;
  if (dmaMode == 3) {
    dmaActive = true;
    dmaAddress = accessAddress;
    copyReadPhase = false;
    return;
  }
  // 68000-to-VDP: the cartridge start adjustment needs the bus link.
  dmaActive = dmaRemaining != 0;
}

void VDP::dma68kToVRAM() {
  if (!bus || dmaRemaining == 0) {
    // Without a bus there is no source: the transfer ends.
    dmaActive = false;
    regs[19] = regs[20] = 0;
    dmaDropTail = 0;
    dmaReadPending = false;
    dmaPendingWord = 0;
    dmaReadyMclk = 0;
    if (cachedControlWrite) {
      cachedControlWrite = false;
      writeControl(cachedControlValue);
    }
  }
}

void VDP::clockDmaSourceThroughMclk(int mclk) {
  const auto& table = currentDmaSourceTable();
  const int savedCycle = lineCycle, savedMclk = lineMclk;
  int p = table[std::clamp(lineMclk, 0, kLineMclk)];
  while (p <= mclk && p < kLineMclk && dma68kActive()) {
    lineCycle = (p + 6) / 7;
    lineMclk = p;
    dma68kToVRAM();
    p = table[p];
  }
  lineCycle = savedCycle;
  lineMclk = savedMclk;
}

void VDP::processDMASlot() {}

int VDP::dmaWaitMclk() const {
  if (dma68kActive() && (fifoCount < 4 || dmaDropTail >= dmaRemaining)) {
    const int p = currentDmaSourceTable()[std::clamp(lineMclk, 0, kLineMclk)];
    return std::max(1, p - lineMclk);
  }
  const VDPSlotTable& t = currentSlotTable();
  const int s = firstExternalSlotAtOrAfter(t, currentSlot + 1, committedDrainCount, 0);
  return s < t.slotCount ? std::max(1, t.mclk[s] - lineMclk) : 1;
}

int VDP::dma68kStallCyclesToComplete() const {
  return 0;
}

void VDP::recordMemToVdpDmaSource() {}
