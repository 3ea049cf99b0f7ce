/*
 * Answers which cartridge ROM bytes a 68000-to-VDP DMA copied to a given offset of video memory.
 * The log of memory writes is asked first; the log of DMA sources is searched only when no
 * recorded write covers the offset. The source found then has to lie inside the ROM, and the
 * code/data log supplies the flags stored for it.
 */
#include "debugger/vdp_inspection.h"

#include <cstdio>

#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "video/vdp.h"

VDPDmaSourceTrace DebuggerService::traceVDPDmaSource(const Genesis& console, VDPDmaTargetMemory target,
                                                     uint16_t address) const {
  VDPDmaSourceTrace trace;
  const VDPCapture& capture = console.vdp->capture;
  const MemoryDebugRegion region = target == VDPDmaTargetMemory::CRAM    ? MemoryDebugRegion::CRAM
                                   : target == VDPDmaTargetMemory::VSRAM ? MemoryDebugRegion::VSRAM
                                                                         : MemoryDebugRegion::VRAM;
  bool candidate = false;
  uint32_t source = 0, length = 0;
  if (const VDPDebugMemoryWriteEvent* w = capture.memoryWriteLog.findNewestContaining(region, address)) {
    // A covering write that was not a DMA's leaves no candidate.
    if (w->origin == VDPDebugMemoryWriteOrigin::M68KDMA && w->hasDmaSource) {
      candidate = true;
      source = w->dmaSource;
      length = w->byteCount;
    }
  } else {
    const std::vector<DMASourceRecord> records = capture.dmaSourceLog.snapshot();
    // Walks from the newest record back and stops at the first that covers the offset, so a later
    // DMA hides an earlier one to the same place.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->target != target || it->type != 0 || it->length == 0) continue;
      // The end is computed in 32 bits: a destination of 0xFF00 with a length of 0x200 ends at
      // 0x10100 and does not wrap to 0x0100.
      if (address < it->destination || uint32_t(address) >= uint32_t(it->destination) + it->length) continue;
      candidate = true;
      source = it->sourceAddress;
      length = it->length;
      break;
    }
  }
  if (!candidate) {
    char text[64];
    std::snprintf(text, sizeof text, "No DMA source event covers offset 0x%04X", address);
    trace.message = text;
    return trace;
  }
  const uint32_t romSize = console.bus.romSize;
  if (romSize != 0 && (source & 0xFFFFFF) < romSize) {
    trace.found = true;
    trace.sourceAddress = source & 0xFFFFFF;
    trace.length = length;
    trace.cdlFlags = codeDataLog.flagsAt(trace.sourceAddress);
    trace.message = (trace.cdlFlags & CdlDmaSource) ? "ROM source from recent 68K-to-VDP DMA"
                                                    : "ROM source from DMA (CDL tag not recorded)";
  } else {
    trace.message = "DMA source is outside cartridge ROM";
  }
  return trace;
}
