// Where a memory-to-VRAM DMA reads its source words: the 68000's side of the
// console, which the machine wires in. The VDP knows nothing else of it.
#pragma once

#include <cstdint>

// When one DMA source word is read.
struct VDPDmaReadTime {
  uint64_t masterClock = 0;  // absolute master clock of the read
  int32_t line = 0;          // VDP line
  int32_t lineMclk = 0;      // 0..3420 within the line
};

class VDPDmaSource {
 public:
  // The word at a 24-bit source address. completionClock arrives as the read's
  // master clock; a source with its own clock may raise it to when the word
  // really arrives, and the VDP waits until then.
  virtual uint16_t readWordForDMA(uint32_t address, const VDPDmaReadTime& time,
                                  uint64_t& completionClock) = 0;
  // Asked once as a transfer starts: low byte, destination steps skipped at
  // once; high byte, trailing words that are counted but not written.
  virtual uint16_t vdpDmaStartAdjustment(uint32_t address) const = 0;
  // The 68000 address a source word really comes from, as the debugger's
  // write log shows it (a cartridge board may move DMA reads).
  virtual uint32_t dmaSourceTraceAddress(uint32_t address) const { return address; }

 protected:
  ~VDPDmaSource() = default;
};
