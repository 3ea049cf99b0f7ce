// Colour caches and the debugger's hooks into the VDP.
#include <algorithm>
#include <cstdio>

#include "video/vdp.h"

namespace {

// 3-bit DAC level to 8 bits; spreads 0..7 evenly over 0..255.
constexpr uint32_t level(uint32_t c) {
  // The c >> 1 term makes up what 36 per step falls short of: 7 gives 252 + 3 = 255, 4 gives 144 +
  // 2 = 146 and 1 gives 36.
  return c * 36 + (c >> 1);
}

VDPDebugPixelProvenance emptyProvenance() {
  return VDPDebugPixelProvenance{};
}

}  // namespace

// Red, green and blue are three bits each, from bits 1, 5 and 9; the bits between them are
// ignored. The result is opaque ARGB, so 0x00E becomes 0xFFFF0000.
uint32_t VDP::cramToRGB(uint16_t cram) {
  const uint32_t r = (cram >> 1) & 7, g = (cram >> 5) & 7, b = (cram >> 9) & 7;
  return 0xFF000000u | level(r) << 16 | level(g) << 8 | level(b);
}

// Rebuilds the three cached forms of one colour from cram. Code that changes a cram entry has to
// call this afterwards, or drawing goes on with the old colour. The index wraps at 64.
void VDP::updateCachedColor(int index) {
  index &= 63;
  const uint16_t w = cram[index] & 0xEEE;
  const uint32_t r = (w >> 1) & 7, g = (w >> 5) & 7, b = (w >> 9) & 7;
  colorNormal[index] = cramToRGB(w);
  // Each 8-bit level is halved after expansion, so full red 255 becomes 127. No halved level
  // reaches bit 7, which lets the highlight below OR in 0x80 as if adding it: 127 becomes 255.
  const uint32_t shadow = (level(r) >> 1) << 16 | (level(g) >> 1) << 8 | (level(b) >> 1);
  colorShadow[index] = 0xFF000000u | shadow;
  colorHighlight[index] = 0xFF808080u | shadow;
}

void VDP::refreshCachedColors() {
  for (int i = 0; i < 64; ++i) updateCachedColor(i);
}

// Stores the word masked to the nine colour bits and logs that stored value, not the one passed
// in.
void VDP::writeDebugCRAMEntry(int index, uint16_t value) {
  index &= 63;
  cram[index] = value & 0xEEE;
  updateCachedColor(index);
  if (capture.debugEventLogging) {
    VDPDebugMemoryWriteEvent e;
    e.region = MemoryDebugRegion::CRAM;
    e.address = static_cast<uint32_t>(index * 2) % MemoryDebugView::regionByteSize(MemoryDebugRegion::CRAM);
    e.byteCount = 2;
    e.value = cram[index];
    e.origin = VDPDebugMemoryWriteOrigin::DebuggerPoke;
    recordMemoryWrite(e);
  }
}

void VDP::writeDebugMemoryByte(MemoryDebugRegion region, uint32_t address, uint8_t value) {
  // CRAM and VSRAM are kept as words, with the even address naming the high byte. Poking 0x45 into
  // 0x0123 gives 0x4523 at an even address and 0x0145 at an odd one, before the region's mask is
  // applied.
  auto replaceByte = [&](uint16_t word) -> uint16_t {
    return (address & 1) ? static_cast<uint16_t>((word & 0xFF00) | value)
                         : static_cast<uint16_t>((word & 0x00FF) | (value << 8));
  };
  switch (region) {
    case MemoryDebugRegion::VSRAM: {
      // The 80 bytes are 40 words, and addresses past the end wrap: 83 becomes byte 3, word 1.
      // Since 80 is even, the wrap keeps the byte's parity, on which replaceByte relies.
      const uint32_t i = (address % 80) >> 1;
      vsram[i] = replaceByte(vsram[i]) & 0x7FF;
      break;
    }
    case MemoryDebugRegion::CRAM: {
      const uint32_t i = (address >> 1) & 63;
      cram[i] = replaceByte(cram[i]) & 0xEEE;
      updateCachedColor(static_cast<int>(i));
      break;
    }
    case MemoryDebugRegion::VRAM: {
      const uint32_t a = address & 0xFFFF;
      // An unchanged byte needs neither a border capture nor new pattern metadata. When it does
      // change, the capture has to come before the store, and the invalidation goes with it.
      if (vram[a] != value) {
        // Keep the border fetch on the rows it would have read before the poke.
        if (border.borderReadActive && !border.borderCapturedInUse &&
            static_cast<int>(a & 0x3FC) == border.borderReadAddress)
          captureBorderRows();
        vram[a] = value;
        invalidatePatternMetadata(a);
      }
      const uint32_t limit = isH40() ? 640 : 512;
      // The 16-bit mask turns the difference into an offset from the sprite table's start, even
      // across the 64 KiB end. The table holds 80 sprites of 8 bytes in H40 and 64 in H32, hence
      // 640 and 512.
      if (((a - registers.spriteBase) & 0xFFFF) < limit) sprites.spriteCacheRefreshPending = true;
      break;
    }
    default: return;
  }
  if (capture.debugEventLogging) {
    VDPDebugMemoryWriteEvent e;
    e.region = region;
    e.address = address % MemoryDebugView::regionByteSize(region);
    e.byteCount = 1;
    e.value = value;
    e.origin = VDPDebugMemoryWriteOrigin::DebuggerPoke;
    recordMemoryWrite(e);
  }
}

// Works on a copy and fills in the commit times from the current beam position, so callers supply
// only what was written and by whom. An event of zero bytes is dropped.
void VDP::recordMemoryWrite(const VDPDebugMemoryWriteEvent& event) {
  if (!capture.debugEventLogging || event.byteCount == 0) return;
  VDPDebugMemoryWriteEvent e = event;
  e.address = event.address % MemoryDebugView::regionByteSize(event.region);
  e.commitLine = lineNumber;
  e.commitLineMclk = lineMclk;
  e.commitMclk = capture.memoryWriteLog.loggingClock + static_cast<uint64_t>(lineMclk);
  capture.memoryWriteLog.record(e);
}

void VDP::recordCramContention(int index, uint16_t value, bool) {
  if (!capture.debugEventLogging) return;
  CRAMContentionEvent e;
  e.line = lineNumber;
  e.pixel = currentVisiblePixel();
  e.colorIndex = index;
  e.value = value & 0xEEE;
  e.argb = cramToRGB(value & 0xEEE);
  e.frame = static_cast<uint64_t>(frameNumber);
  e.frameMclk = static_cast<uint64_t>(lineNumber) * kLineMclk + static_cast<uint64_t>(lineMclk);
  capture.cramContentionLog.record(e);
}

// The logs are emptied only on the change from on to off; repeating either state leaves them
// alone. Clearing the write log also zeroes its logging clock, and clearing the FIFO's writer
// records keeps old writers from outliving the session.
void VDP::setDebugEventLoggingEnabled(bool enabled) {
  if (!enabled && capture.debugEventLogging) {
    capture.dmaBandwidthLog.clear();
    capture.dmaSourceLog.clear();
    capture.cramContentionLog.clear();
    capture.memoryWriteLog.clear();
    clearFifoWriterTrace();
    capture.messageLog.clear();
  }
  capture.debugEventLogging = enabled ? 1 : 0;
}

void VDP::clearFifoWriterTrace() {
  for (auto& e : writeFifo.fifoWriter) e = VDPDebugMemoryWriteEvent{};
}

void VDP::setMemoryAccessObserver(std::function<void(MemoryDebugRegion, unsigned, unsigned, bool)> observer) {
  capture.memoryObserver = std::move(observer);
}

// Calls the observer without testing it, and an empty std::function throws when called. Callers
// therefore check capture.memoryObserver first, as processDMASlot does.
void VDP::notifyObserver(MemoryDebugRegion region, uint32_t address, unsigned size, bool isWrite) {
  const uint32_t regionSize = MemoryDebugView::regionByteSize(region);
  capture.memoryObserver(region, regionSize ? address % regionSize : address, size, isWrite);
}

// An equal configuration returns early, so setting the same switches repeatedly does not disturb
// the sprite line buffers.
void VDP::setDebugRenderConfig(const VDPDebugRenderConfig& config) {
  if (config == capture.renderConfig) return;
  capture.renderConfig = config;
  clearSpriteLineBuffers();
}

// The large frame buffer exists only while provenance is on. It is allocated before the flag is
// set and released after the clearing, while the fixed line, tail and sprite buffers stay and are
// wiped in both directions.
void VDP::setDebugPixelProvenanceEnabled(bool enabled) {
  if ((capture.provenanceEnabled != 0) == enabled) return;
  if (enabled) {
    // The rest of the line draws its provenance from the cell records.
    writeDeferredCellRecords();
    if (!capture.provenanceRecords)
      capture.provenanceRecords = std::make_unique<VDPDebugPixelProvenance[]>(kOutputPixels);
    capture.provenanceEnabled = 1;
    clearDebugPixelProvenanceBuffers(false);
    clearSpriteDebugPixelProvenanceBuffers();
  } else {
    clearDebugPixelProvenanceBuffers(false);
    clearSpriteDebugPixelProvenanceBuffers();
    capture.provenanceRecords.reset();
    capture.provenanceEnabled = 0;
  }
}

// With fieldOnly in interlace mode 1, only the current field's rows of the frame buffer are
// cleared, so the other field's records survive. The tail and line buffers are wiped in full
// either way.
void VDP::clearDebugPixelProvenanceBuffers(bool fieldOnly) {
  for (auto& r : capture.provenanceTail) r = emptyProvenance();
  if (capture.provenanceRecords) {
    // PAL with 224 active lines outputs 240 rows. Interlace doubles the count, so that case
    // reaches 480, the limit of the loop below.
    const int n = (isPal() && registers.activeLines == 224) ? 240 : registers.activeLines;
    const int rows = n * (isInterlaced() ? 2 : 1);
    const bool oneField = fieldOnly && registers.interlaceMode == 1;
    for (int row = 0; row < rows && row < 480; ++row) {
      if (oneField && (row & 1) != (oddField ? 1 : 0)) continue;
      std::fill(capture.provenanceRecords.get() + row * kOutputWidth,
                capture.provenanceRecords.get() + (row + 1) * kOutputWidth, emptyProvenance());
    }
  }
  for (auto& r : capture.provenanceLine) r = emptyProvenance();
}

void VDP::clearSpriteDebugPixelProvenanceBuffers() {
  for (auto& field : capture.spriteLineProvenance)
    for (auto& r : field) r = emptyProvenance();
}

VDPDebugPixelProvenance VDP::debugPixelProvenanceAtFramebufferPixel(int x, int row) const {
  if (!capture.provenanceEnabled || !capture.provenanceRecords) return emptyProvenance();
  if (x < 0 || x >= 320 || row < 0 || row >= 480 || registers.activeWidth > 321) return emptyProvenance();
  // The active picture is centred in 320 columns: a width of 256 gives a left margin of 32, and
  // columns 32 to 287 are valid.
  const int left = (320 - registers.activeWidth) / 2;
  if (x < left || x >= left + registers.activeWidth) return emptyProvenance();
  const int n = (isPal() && registers.activeLines == 224) ? 240 : registers.activeLines;
  if (row >= n * (isInterlaced() ? 2 : 1)) return emptyProvenance();
  return capture.provenanceRecords[static_cast<size_t>(row) * kOutputWidth + x];
}

VDPDebugPixelProvenance VDP::debugPixelProvenanceAt(int x, int line) const {
  if (!capture.provenanceEnabled || !capture.provenanceRecords) return emptyProvenance();
  if (x < 0 || x >= registers.activeWidth || line < 0 || line >= registers.activeLines)
    return emptyProvenance();
  int offset = outputTail.palRowOffset;
  if (offset < 0) offset = (isPal() && registers.activeLines == 224) ? 17 : 0;
  int row;
  if (registers.interlaceMode == 1)
    row = 2 * (line + offset) + (oddField ? 1 : 0);
  else if (registers.interlaceMode == 3)
    row = (line + offset) << 1;
  else
    row = line + offset;
  return debugPixelProvenanceAtFramebufferPixel(x + (320 - registers.activeWidth) / 2, row);
}

// Finds the line, master clock and counters at which the beam handles an active pixel. On false
// the target is left untouched.
bool VDP::debugMapActivePixelToRasterTarget(int x, int line, DebugRasterTarget& target) const {
  if (x < 0 || line < 0 || x >= registers.activeWidth || line >= registers.activeLines) return false;
  const bool h40 = isH40();
  // Pixels go in pairs of 16 clocks in H40 and 20 in H32. In H40, x = 0 gives 876 + 16 * 6 = 972,
  // while x = 319 gives 3532, past the line's 3420 clocks, and so becomes clock 112 of the
  // following line.
  int mclk = h40 ? 876 + 16 * ((x + 13) >> 1) : 880 + 20 * ((x + 13) >> 1);
  int v = verticalCounterForLine(line);
  if (mclk > kLineMclk - 1) {
    mclk -= kLineMclk;
    const bool wrapsAt511 = registers.activeLines == 224 || isPal();
    if (wrapsAt511 ? v == 511 : line >= 261)
      line = 0;
    else
      line += 1;
    v = verticalCounterForLine(line);
  }
  target.line = line;
  target.lineMclk = mclk;
  target.hCounter = h40 ? cycle2hc40[mclk] : cycle2hc32[mclk];
  target.vCounter = vCounterByte(v);
  return true;
}

void VDP::megaTimingLog(const char* tag) {
  if (!megaTimingDue()) return;
  const uint8_t* ram = capture.traceWorkRam;
  // Work RAM words are big-endian; without a RAM pointer each word prints as zero.
  auto word = [ram](unsigned at) { return ram ? unsigned(ram[at] << 8 | ram[at + 1]) : 0u; };
  std::fprintf(stderr,
               "[MT] frame=%d tag=%s ln=%d cyc=%d hc=%02X hpend=%d vpend=%d varmed=%d vassert=%d hblank=%d "
               "FF0004=%04X FF04B4=%04X FF04E4=%04X FF07BE=%04X FF116C=%04X\n",
               frameNumber, tag, lineNumber, lineCycle, unsigned(hCounter) & 0xFF, int(hintPending),
               int(vintPending), int(vintArmed), int(vintPending && registers.vintEnabled),
               statusHBlankBit(lineMclk) != 0, word(0x0004), word(0x04B4), word(0x04E4), word(0x07BE),
               word(0x116C));
}
