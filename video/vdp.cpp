// VDP construction, reset, register decoding entry and the output contract.
#include "video/vdp.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// All planes get their largest size whatever the mode, and the fields set below tell which rows
// are used. They are fixed for the life of the frame, so a new mode needs a new frame.
VDPFullOutput::VDPFullOutput(bool pal, int interlaceMode, int activeLines, bool h40Mode)
    : color(kPixels, 0xFF000000u),
      layer(kPixels, 64),
      metadata(kPixels, 0),
      underlay(kPixels, 0xFF000000u),
      underlayMetadata(kPixels, 0),
      transparentMetadata(kPixels, 0),
      patternKeys(kPixels, 0),
      exactProvenance(kPixels, 0),
      pixelBrightness(kPixels, 0) {
  const bool interlaced = interlaceMode == 1 || interlaceMode == 3;
  // A 240-line picture has 16 lines more than a 224-line one, so it starts 8 rows higher: row 30
  // instead of 38 on PAL.
  topOffset = (pal ? 38 : 11) - (activeLines == 240 ? 8 : 0);
  // Interlaced frames keep both fields, so the rows double. The largest result, 294 * 2 = 588, is
  // where resolveOutputRow starts the bottom band, so the two areas never overlap.
  rowCount = (pal ? 294 : 243) << (interlaced ? 1 : 0);
  rowsPerLine = interlaced ? 2 : 1;
  h40 = h40Mode ? 1 : 0;
}

namespace {

// The chip holds megabytes of planes that reset writes whole, so a new chip
// would otherwise take one page fault per 4 KiB (a sizeable part of the
// program's start-up, which builds two consoles). Its pages are asked for in
// one call instead, as huge pages where the system offers them. Contents are
// unchanged: the memory is written by reset either way. Kernels without
// these requests refuse them, and the pages fault in as before.
void populatePages(void* object, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, since madvise needs a page-aligned start and the
  // partial pages at both ends may hold other data. With 4 KiB pages, an object at 0x1100 of size
  // 0x3000 gives 0x2000 to 0x4000.
  const uintptr_t begin = (uintptr_t(object) + page - 1) & ~(page - 1);
  const uintptr_t end = (uintptr_t(object) + size) & ~(page - 1);
  // An object that covers no whole page leaves nothing to ask for, and end - begin would wrap
  // round to a huge length.
  if (page == 0 || end <= begin) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#ifndef MADV_POPULATE_WRITE
  // System headers may lack the name although the running kernel knows the request. The number is
  // part of the Linux interface and does not change.
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)object;
  (void)size;
#endif
}

}  // namespace

VDP::VDP() {
  populatePages(this, sizeof(VDP));
  // Capture bytes and render switches start on; the store, pipelines and
  // planes are members, so construction either completes or unwinds them.
  capture.dev = devSwitches();
  // These flags are set before reset(), which does not set them itself and copies
  // richMetadataCapture into the state of the current line.
  capture.richMetadataCapture = 1;
  capture.exactProvenanceRequest = capture.exactProvenanceActive = capture.exactProvenanceComplete = 1;
  capture.patternKeyRequest = capture.patternKeyActive = capture.patternKeyComplete = 1;
  capture.renderConfig = VDPDebugRenderConfig{};
  reset();
}

VDP::~VDP() = default;

// Returns the chip to its power-on state. The video standard, the capture requests and the
// full-output switch survive. The order matters near the end: the registers are decoded only after
// all the state they act on is cleared, and the full-output frame is rebuilt last, from the
// finished state.
void VDP::reset() {
  // 1. Output placement and tail.
  outputTail.palRowOffset = -1;
  // Can be worked out this early because the video standard is not touched by a reset.
  capture.fullOutputTopOffset = isPal() ? 38 : 11;
  capture.fullOutputTopOffsetOverride = false;
  outputTail.modeAtLastFieldStart = -1;
  outputTail.spareRowsExactByte = 0;
  outputTail.spareRowsMetadataByte = 0;
  outputTail.spareRowsKeyByte = 0;
  outputTail.outputTailPending = false;
  outputTail.outputTailLine = -1;
  outputTail.outputTailVCounter = -1;
  outputTail.outputTailEnd = 320;
  outputTail.outputTailKeyByte = 0;
  outputTail.renderTargetBank = -1;

  // 2. Render switches and pattern-metadata cache.
  capture.renderConfig = VDPDebugRenderConfig{};
  // Two banks of 2048 flags, cleared as one block. Pattern memory is about to be zeroed, so
  // metadata derived from its old contents must not be used again.
  std::fill(&patternMetaValid[0][0], &patternMetaValid[0][0] + 2 * 2048, uint8_t{0});

  // 3. Memories and planes.
  std::fill(std::begin(vram), std::end(vram), uint8_t{0});
  std::fill(std::begin(cram), std::end(cram), uint16_t{0});
  std::fill(std::begin(vsram), std::end(vsram), uint16_t{0});
  colorPlane.fill(0);
  layerPlane.fill(0);
  metadataPlane.fill(kBackdropMetadata);
  capture.exactProvenancePlane.fill(0);
  // Only cleared if it exists; a reset does not allocate it.
  if (capture.patternKeyPlane)
    std::fill(capture.patternKeyPlane.get(), capture.patternKeyPlane.get() + kOutputPixels, 0u);
  capture.patternSnapshots.records.clear();
  capture.patternSnapshots.index.clear();
  capture.patternSnapshots.overflowCount = 0;
  underlayPlane.fill(kClearedUnderlay);
  underlayMetadataPlane.fill(kBackdropMetadata);
  transparentPlane.fill(kBackdropMetadata);
  brightnessPlane.fill(0);

  // 4. Provenance, writer state, logs.
  clearDebugPixelProvenanceBuffers(false);
  ports.pendingDataPortWriter = VDPDebugMemoryWriteEvent{};
  clearFifoWriterTrace();
  capture.memoryWriteLog.clear();
  // These logs are emptied only while event logging is on, unlike the memory write log above.
  if (capture.debugEventLogging) {
    capture.dmaBandwidthLog.clear();
    capture.cramContentionLog.clear();
    capture.dmaSourceLog.clear();
    capture.messageLog.clear();
  }

  // Port, DMA, FIFO and pre-committed work.
  ports.controlPending = false;
  ports.controlLatch = 0;
  ports.addressHighBits = 0;
  ports.accessCode = 0;
  ports.accessAddress = 0;
  ports.cachedControlWrite = false;
  ports.cachedControlValue = 0;
  dma.fillPending = false;
  dma.fillValue = 0;
  ports.spriteCollision = ports.spriteOverflow = false;
  dma.dmaActive = false;
  dma.dmaMode = 0;
  dma.dmaRemaining = 0;
  dma.dmaDropTail = 0;
  dma.dmaReadPending = false;
  dma.dmaPendingWord = 0;
  dma.dmaReadyMclk = 0;
  dma.dmaCode = 0;
  dma.dmaAddress = 0;
  dma.copyReadPhase = false;
  for (auto& e : writeFifo.fifo) e = VDPFifoEntry{};
  // Fill level and both positions must go to 0 together, or the queue would count entries that are
  // not there.
  fifoCount = writeFifo.fifoReadIndex = writeFifo.fifoWriteIndex = 0;
  writeFifo.heldWrite = VDPFifoEntry{};
  writeFifo.heldWriter = VDPDebugMemoryWriteEvent{};
  heldWriteValid = false;
  writeFifo.vramWriteHalfDone = false;
  writeFifo.committedDrainHead = writeFifo.committedDrainCount = 0;
  committedApplyMask = writeFifo.committedCacheOnlyMask = writeFifo.committedSecondHalfMask =
      writeFifo.committedDmaMask = 0;
  cramDotCount = 0;

  // 5. Line position and counters.
  lineNumber = 0;
  vCounter = 0;
  lineMclk = 0;
  lineCycle = 0;
  lineCycleCount = 488;
  // No slot of the line has been reached yet. 0 would mean that slot 0 has already started.
  currentSlot = -1;
  blanked = true;
  oddField = false;
  renderedPixel = 0;
  lastLineBlank = false;
  planeReadCursor = 0;
  accessBaseCycle = accessBaseMclk = 0;
  accessBaseValid = false;
  inVBlank = false;
  displayEnabled = false;
  // Each line works with its own copy of this switch, so the copy has to be refreshed here as
  // well.
  lineRichCapture = capture.richMetadataCapture;
  vintArmed = false;
  vintMclk = 0;
  vintPending = z80VintPending = false;
  vblankLinePhase = 0;
  vblankLineH40 = false;
  hintPending = false;
  hintDoneThisLine = false;
  hintCycle = 0;
  lineVScrollA = lineVScrollB = traceVScrollA = traceVScrollB = 0;
  nextLineVScrollLatch[0] = nextLineVScrollLatch[1] = 0;
  nextLineVScrollLatchValid = false;
  lightgunBeamMclk = -1;
  hvLatchActive = false;
  latchedHV = 0;
  lightgunHoldFrame = -1;
  lightgunHoldLine = lightgunHoldMclk = 0;

  // 6. Sprite and border state.
  std::fill(std::begin(sprites.spriteAttributeCache), std::end(sprites.spriteAttributeCache), uint8_t{0});
  sprites.spriteTableWritten = false;
  spriteLineClean[0] = spriteLineClean[1] = 0;
  clearSpriteLineBuffers();
  for (auto& p : sprites.spritePipelines) p.clear();
  for (int f = 0; f < 2; ++f) {
    sprites.spriteFrontCount[f] = sprites.spriteBackCount[f] = 0;
    sprites.spriteFrontReady[f] = 0;
    sprites.spriteFrontLine[f] = -1;
    spriteLine.spriteDotsFull[f] = spriteLine.spriteDotsFullPreviousLine[f] = false;
  }
  sprites.spriteScanCursor = sprites.spriteMappingCursor = 0;
  sprites.spriteMappingLine = -1;
  sprites.spriteNextEventMclk = 0;
  sprites.spriteMappingActive = false;
  sprites.spritePatternPending = false;
  lineHScrollA = lineHScrollB = 0;
  border.borderExtraCursor = 0;
  planePatternsCaptured = false;
  // Counted up and not zeroed, so the value after a reset differs from the one before it.
  ++capture.snapshotCacheGeneration;
  border.borderReadActive = false;
  border.borderCapturedInUse = false;
  // -1 stands for no address, because 0 is a real one.
  border.borderReadAddress = -1;
  border.borderReadColumn = 0;
  for (auto& c : columnFetch) c = ColumnTileFetch{};
  wholeSampledEnd = 0;
  deferredCellRecords = DeferredCellRecords{};

  // 7. Decoded and timing state; the video standard stays.
  std::fill(std::begin(registers.regs), std::end(registers.regs), uint8_t{0});
  // Must be set before updateRegisters() below, which decodes whatever the array holds.
  registers.regs[15] = 2;
  // Only starting values. The decode below replaces the width with 256, because register 12 is 0.
  registers.activeWidth = 320;
  registers.activeLines = 224;
  registers.planeWidth = registers.planeHeight = 32;
  // Starts at 255 although register 10 is 0, so interrupts in the first frame do not follow
  // register 10 until the counter is reloaded.
  hintCounter = 255;
  displayEnableRead = displayEnableWrite = displayEnableCount = 0;
  lastAppliedDisplayLine = -1;
  lastAppliedDisplayPixel = 0;
  lastAppliedDisplayValue = false;
  appliedDisplayChanges = 0;
  testRegisterBits = 0;
  testRegisterSelect = 0;

  // 8.
  updateRegisters();
  // Comes after the colour memory and the registers are cleared, so that colours computed from the
  // old contents do not survive.
  refreshCachedColors();

  // 9.
  if (capture.fullOutputEnabled) {
    // The old frame is dropped and the switch lowered first, so the call starts from the off state
    // and builds a new frame. That frame records the current line at once, which is why this step
    // follows the reset of the line number.
    capture.fullOutput.reset();
    capture.fullOutputEnabled = 0;
    setFullOutputEnabled(true);
  }
}

// Decodes all 24 registers from their stored values, in rising order, as if each had just been
// written.
void VDP::updateRegisters() {
  for (int r = 0; r < 24; ++r) decodeRegister(r);
}

// Finds where one line of pixels is to be stored. Rows below kOutputRows lie in the chip's own
// planes; higher ones ask for the full-output frame, and there the place is worked out from the
// line. A pointer that was not requested, or has no place, stays null, so callers must test each
// one before they write.
VDPOutputRow VDP::resolveOutputRow(int line, int row, bool metadata, bool exactProvenance, bool patternKeys) {
  VDPOutputRow out;
  // The line number plays no part here, as the caller's row already gives the place.
  if (row >= 0 && row < kOutputRows) {
    const size_t base = static_cast<size_t>(row) * kOutputWidth;
    out.color = colorPlane.data() + base;
    if (metadata) {
      out.layer = layerPlane.data() + base;
      out.metadata = metadataPlane.data() + base;
      out.underlay = underlayPlane.data() + base;
      out.underlayMetadata = underlayMetadataPlane.data() + base;
      out.transparentMetadata = transparentPlane.data() + base;
    }
    if (exactProvenance) {
      out.exactProvenance = capture.exactProvenancePlane.data() + base;
      out.pixelBrightness = brightnessPlane.data() + base;
    }
    if (patternKeys) {
      // Allocated on first request, so a chip that never records pattern keys does not pay for the
      // plane.
      if (!capture.patternKeyPlane) {
        capture.patternKeyPlane = std::make_unique<uint32_t[]>(kOutputPixels);  // value-initialised: zero
      }
      out.patternKeys = capture.patternKeyPlane.get() + base;
    }
    // No parameter controls this pointer. It follows the chip's own provenance setting.
    if (capture.provenanceEnabled && capture.provenanceRecords)
      out.provenance = capture.provenanceRecords.get() + base;
    return out;
  }
  // Without a frame, or for a negative line, the result is returned with every pointer null.
  if (row < kOutputRows || !capture.fullOutputEnabled || !capture.fullOutput || line < 0) return out;
  VDPFullOutput& f = *capture.fullOutput;
  const int v = verticalCounterForLine(line);
  int r;
  // Lines before the counter reaches 474 follow the picture downwards from topOffset. The lines
  // from 474 on go to a band of their own.
  if (v < 474) {
    r = line + f.topOffset;
    if (r >= f.rowCount / f.rowsPerLine) return out;
    r *= f.rowsPerLine;
  } else {
    // Counter 500 gives row 588 + 26 = 614, or 588 + 52 = 640 with two rows per line.
    r = (v - 474) * f.rowsPerLine + 588;
  }
  if (r < 0) return out;
  if (isInterlaced()) r += oddField ? 1 : 0;
  if (r >= VDPFullOutput::kRows) return out;
  // The pointers refer to x = 0, which lies 13 columns into the row. The left border is therefore
  // reached with indexes -13 to -1.
  const size_t base = static_cast<size_t>(r) * VDPFullOutput::kWidth + 13;
  out.color = f.color.data() + base;
  if (metadata) {
    out.layer = f.layer.data() + base;
    out.metadata = f.metadata.data() + base;
    out.underlay = f.underlay.data() + base;
    out.underlayMetadata = f.underlayMetadata.data() + base;
    out.transparentMetadata = f.transparentMetadata.data() + base;
  }
  if (exactProvenance) {
    out.exactProvenance = f.exactProvenance.data() + base;
    out.pixelBrightness = f.pixelBrightness.data() + base;
  }
  if (patternKeys) out.patternKeys = f.patternKeys.data() + base;
  return out;
}

void VDP::setRichMetadataCapture(bool on) {
  capture.richMetadataCapture = on ? 1 : 0;
  // Switching on reaches the current line only while none of its pixels are drawn. Switching off
  // leaves the line as it began, so a line never has metadata for just a part of its pixels.
  if (on && renderedPixel == 0) lineRichCapture = 1;
}

void VDP::lineZeroCaptureBookkeeping() {
  const uint8_t prevExact = capture.exactProvenanceActive;
  const uint8_t prevKeys = capture.patternKeyActive;
  capture.exactProvenanceActive = capture.exactProvenanceRequest;
  // Exact provenance needs the pattern keys as well, so asking for it alone switches both on.
  capture.patternKeyActive = (capture.patternKeyRequest || capture.exactProvenanceRequest) ? 1 : 0;
  // Just switched on: the planes may hold data from an earlier capture, so they are wiped and the
  // frame before does not count as whole.
  if (capture.exactProvenanceActive && !prevExact) {
    capture.exactProvenancePlane.fill(0);
    brightnessPlane.fill(0);
    capture.exactProvenanceWholeFrame = 0;
    outputTail.spareRowsExactByte = 0;
  }
  // While a hold is set, the stored snapshots are left alone.
  if (!capture.snapshotHold) {
    if (capture.patternKeyActive && !prevKeys) {
      clearPatternSnapshotFrameState(false);
      capture.snapshotsWholeFrame = 0;
    } else if (capture.patternKeyActive && prevKeys) {
      clearPatternSnapshotFrameState(true);
    }
  }
  // Reads the whole-frame flag of the last frame, so it must come before the next statement sets
  // it for the new one. After a fresh start the flag is 0 and the result is not complete; while
  // capture goes on, a complete result stays so.
  capture.exactProvenanceComplete =
      (capture.exactProvenanceActive && capture.exactProvenanceWholeFrame) ? prevExact : 0;
  capture.exactProvenanceWholeFrame = capture.exactProvenanceActive;
  capture.patternKeysWholeFrame = capture.patternKeyActive;
  beginOutputField();
}

void VDP::frameEndCaptureBookkeeping() {
  if (capture.exactProvenanceActive && capture.exactProvenanceWholeFrame) capture.exactProvenanceComplete = 1;
  if (!capture.snapshotHold && capture.patternKeyActive && capture.patternKeysWholeFrame)
    capture.patternKeyComplete = 1;
}

const VDP::DevSwitches& VDP::devSwitches() {
  // Runs once per process, at the first call, and all chips share the result. debugMode must have
  // its final value before the first chip is built, and later changes to the environment have no
  // effect.
  static const DevSwitches switches = [] {
    DevSwitches s;
    using zudarodi::devSwitchInteger;
    using zudarodi::devSwitchOn;
    if (debugMode) {
      // Values above 487, the last cycle of a line, are cut to it: 600 becomes 487. The default of
      // -1 passes through unchanged.
      s.vintDelayCycles = std::min(devSwitchInteger("GENESIS_VINT_DELAY_CYCLES", -1), 487);
      const int hint = devSwitchInteger("GENESIS_HINT_ASSERT_CYCLE", -1);
      // The variable's presence is tested separately, because clamping would turn the default -1
      // into 0, which is a real cycle.
      s.hintAssertCycle = std::getenv("GENESIS_HINT_ASSERT_CYCLE") ? std::clamp(hint, 0, 487) : -1;
      s.disableIdleFastPath = devSwitchOn("GENESIS_DISABLE_IDLE_VDP_FAST_PATH");
      s.slotDriveDma = devSwitchOn("GENESIS_DEBUG_SLOT_DRIVE_DMA");
      // Reads the same variable as logHintTimingAlways below, but is set only in debug mode.
      s.logHintTiming = devSwitchOn("GENESIS_LOG_HINT_TIMING");
      s.logHvcRead = devSwitchOn("GENESIS_LOG_HVC_READ");
      s.hvcFrameFirst = devSwitchInteger("GENESIS_LOG_HVC_FRAME_FIRST");
      s.hvcFrameLast = devSwitchInteger("GENESIS_LOG_HVC_FRAME_LAST");
      s.hvcLineFirst = devSwitchInteger("GENESIS_LOG_HVC_LINE_FIRST");
      s.hvcLineLast = devSwitchInteger("GENESIS_LOG_HVC_LINE_LAST");
      s.logFifoTiming = devSwitchOn("GENESIS_LOG_FIFO_TIMING");
      s.logScroll = devSwitchOn("GENESIS_LOG_SCROLL");
      s.scrollFrameFirst = devSwitchInteger("GENESIS_LOG_SCROLL_FRAME_FIRST");
      s.scrollFrameLast = devSwitchInteger("GENESIS_LOG_SCROLL_FRAME_LAST");
      s.scrollLineFirst = devSwitchInteger("GENESIS_LOG_SCROLL_LINE_FIRST");
      s.scrollLineLast = devSwitchInteger("GENESIS_LOG_SCROLL_LINE_LAST");
      s.logMegaTiming = devSwitchOn("GENESIS_LOG_MEGA_TIMING");
      s.megaFrameFirst = devSwitchInteger("GENESIS_LOG_MEGA_FRAME_FIRST", 996);
      s.megaFrameLast = devSwitchInteger("GENESIS_LOG_MEGA_FRAME_LAST", 1002);
      s.logPortTrace = devSwitchOn("GENESIS_LOG_VDP_PORT_TRACE");
      s.portFrameFirst = devSwitchInteger("GENESIS_LOG_VDP_PORT_FRAME_FIRST");
      s.portFrameLast = devSwitchInteger("GENESIS_LOG_VDP_PORT_FRAME_LAST");
      s.portLineFirst = devSwitchInteger("GENESIS_LOG_VDP_PORT_LINE_FIRST");
      s.portLineLast = devSwitchInteger("GENESIS_LOG_VDP_PORT_LINE_LAST");
      // Accepts one line or a range: "100" gives 100 to 100 and "100-120" gives both ends. Text
      // without a number, a negative start or a reversed range such as "5-3" is ignored.
      if (const char* range = std::getenv("GENESIS_LOG_SCANLINE_EVENTS")) {
        int first = -1, last = -1;
        const int n = std::sscanf(range, "%d-%d", &first, &last);
        if (n == 1) last = first;
        if (n >= 1 && first >= 0 && last >= first) {
          s.scanlineEventsFirst = first;
          s.scanlineEventsLast = last;
        }
      }
    }
    // The lines of these two that print in any mode.
    s.logHintTimingAlways = devSwitchOn("GENESIS_LOG_HINT_TIMING");
    s.logRegChanges = devSwitchOn("GENESIS_LOG_REG_CHANGES");
    return s;
  }();
  return switches;
}
