// The video display processor (YM7101) at master-clock resolution.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "cpu/debug_mode.h"
#include "video/vdp_debug.h"
#include "video/vdp_dma_source.h"
#include "video/vdp_output.h"
#include "video/vdp_tables.h"
#include "video/video_standard.h"

struct VDPFifoEntry {
  uint16_t value = 0;
  int address = 0;
  uint8_t code = 0;
  int line = 0;
  int cycle = 0;
  int mclk = 0;
  template <class F>
  void visitState(F& f) {
    f(value), f(address), f(code), f(line), f(cycle), f(mclk);
  }
};

struct DisplayEnableChange {
  bool enable = false;
  int line = 0;
  int pixel = 0;
  int mclk = 0;
  template <class F>
  void visitState(F& f) {
    f(enable), f(line), f(pixel), f(mclk);
  }
};

// One mapped sprite of a line: the attribute entry read by the mapping phase
// and the pattern rows read by the pattern fetch.
struct SpriteEntry {
  uint16_t rowBase = 0;  // line value minus the sprite's row
  uint8_t number = 0;
  uint8_t hCells = 1;
  uint8_t vCells = 1;
  uint8_t link = 0;
  uint8_t priority = 0;
  uint8_t palette = 0;
  uint8_t hflip = 0;
  uint8_t vflip = 0;
  uint16_t pattern = 0;
  int16_t x = 0;  // attribute X - 128
  int tableAddress = 0;
  uint8_t wide = 0;
  int rowAddress[4] = {};
  uint8_t rowBytes[4][4] = {};
  uint8_t fetchWide[4] = {};
  uint8_t fetched = 0;
  template <class F>
  void visitState(F& f) {
    f(rowBase), f(number), f(hCells), f(vCells), f(link), f(priority), f(palette), f(hflip);
    f(vflip), f(pattern), f(x), f(tableAddress), f(wide), f(rowAddress), f(rowBytes);
    f(fetchWide), f(fetched);
  }
};

// The scan of the sprite attribute cache for one line (field line in
// double-resolution interlace).
struct SpriteLinePipeline {
  struct Found {
    uint8_t number = 0;
    uint8_t size = 0;
    uint8_t link = 0;
    uint16_t y = 0;
    uint8_t vCells = 0;
    uint8_t row = 0;
  };
  Found found[20] = {};
  int line = -1;
  int foundCount = 0;
  int examined = 0;
  uint8_t nextLink = 0;
  uint8_t done = 0;
  void clear() { *this = SpriteLinePipeline{}; }
  void pointAt(int l) {
    clear();
    line = l;
  }
  template <class F>
  void visitState(F& f) {
    for (auto& x : found) f(x.number), f(x.size), f(x.link), f(x.y), f(x.vCells), f(x.row);
    f(line), f(foundCount), f(examined), f(nextLink), f(done);
  }
};

// The register file and what the VDP decodes from it (updateRegisters).
struct VDPRegisters {
  uint8_t regs[24] = {};
  bool hintEnabled = false;
  bool displayEnableRegister = false;
  bool vintEnabled = false;
  bool dmaEnabled = false;
  bool mode5 = false;
  int activeWidth = 320;
  int activeLines = 224;
  bool shadowHighlight = false;
  int interlaceMode = 0;
  VideoStandard videoStandard = VideoStandard::NTSC;
  uint32_t planeABase = 0;
  uint32_t windowBase = 0;
  uint32_t planeBBase = 0;
  uint32_t spriteBase = 0;
  uint32_t hscrollBase = 0;
  bool vscrollColumns = false;
  int hscrollMode = 0;
  int backdropIndex = 0;
  int planeWidth = 32;
  int planeHeight = 32;
};

// The control and data ports: the two-word command latch, the access it
// selects, the status flags the control port reports, and the trace of the
// data-port writer.
struct VDPPorts {
  bool controlPending = false;
  uint16_t controlLatch = 0;
  int addressHighBits = 0;
  uint8_t accessCode = 0;
  int accessAddress = 0;
  bool cachedControlWrite = false;
  uint16_t cachedControlValue = 0;
  bool spriteCollision = false;
  bool spriteOverflow = false;
  VDPDebugMemoryWriteEvent pendingDataPortWriter = {};
};

// The DMA engine: its mode and length, the source word in flight, the
// destination it walks, and a fill waiting for its data-port write.
struct VDPDma {
  bool fillPending = false;
  uint16_t fillValue = 0;
  bool dmaActive = false;
  uint8_t dmaMode = 0;
  uint32_t dmaRemaining = 0;
  uint8_t dmaDropTail = 0;
  bool dmaReadPending = false;
  uint16_t dmaPendingWord = 0;
  uint64_t dmaReadyMclk = 0;
  uint8_t dmaCode = 0;
  int dmaAddress = 0;
  bool copyReadPhase = false;
};

// A FIFO entry committed to a slot ahead of the beam, with its writer.
struct VDPCommittedDrain {
  VDPFifoEntry entry;
  VDPDebugMemoryWriteEvent writer;
};

// The four-entry write FIFO (ring and writers), the CPU write held back
// while it is full, and the drains already committed to slots ahead of the
// beam. Its occupancy, activity count, held flag and applied mask stay in
// VDP beside it, where the Bus reads them.
struct VDPWriteFifo {
  VDPFifoEntry fifo[4] = {};
  VDPDebugMemoryWriteEvent fifoWriter[4] = {};
  int fifoReadIndex = 0;
  int fifoWriteIndex = 0;
  VDPFifoEntry heldWrite = {};
  VDPDebugMemoryWriteEvent heldWriter = {};
  bool vramWriteHalfDone = false;
  VDPCommittedDrain committedDrains[32] = {};
  int committedDrainHead = 0;
  uint32_t committedCacheOnlyMask = 0;
  uint32_t committedSecondHalfMask = 0;
  uint32_t committedDmaMask = 0;
  int committedDrainCount = 0;
};

// A plane cell the border reads fetched: its name word and pattern row.
struct VDPBorderCell {
  uint16_t name = 0;
  uint8_t row = 0;
  uint8_t nameValid = 0;
  uint8_t bytesValid = 0;
  uint8_t bytes[4] = {};
  template <class F>
  void visitState(F& f) {
    f(name), f(row), f(nameValid), f(bytesValid), f(bytes);
  }
};

// What the VDP reads while the border is drawn: the plane cells beside the
// active area, the sprite sources of the first blanked line, and their cursors.
struct VDPBorderReads {
  int borderExtraCursor = 0;
  bool borderReadActive = false;
  bool borderCapturedInUse = false;
  int borderReadAddress = 0;
  int borderReadColumn = 0;
  int borderSourceCursor = 0;
  uint64_t borderDoneMask = 0;
  VDPBorderCell borderCells[2][2][2] = {};  // side (0 left, 1 right), layer (0 A, 1 B), cell
  uint8_t borderPalette[2] = {};
  uint8_t borderFineOffset[2] = {};
  uint8_t borderCapturedWords[256] = {};
  uint8_t borderSourceValues[40][4] = {};
  int borderSpriteLine = -1;
  int borderSpriteAddresses[40] = {};
  int borderSpriteAddressCount = 0;
  int borderSpriteReadIndex = 0;
  int borderSpriteLatched[40] = {};
  bool borderSpriteFirstBlankLine = false;
  bool borderSpriteFetched = false;
};

// The sprite pipeline: the attribute cache, the per-field scans of it, the
// back and front lists of mapped sprites, and the cursors of the mapping and
// pattern slots.
struct VDPSpritePipeline {
  SpriteLinePipeline spritePipelines[2];
  // Lists: back (filled by the mapping phase) and front (in use), per field.
  SpriteEntry spriteBack[2][20] = {};
  int spriteBackCount[2] = {};
  SpriteEntry spriteFront[2][20] = {};
  int spriteFrontCount[2] = {};
  uint8_t spriteFrontReady[2] = {};
  int spriteFrontLine[2] = {-1, -1};
  int spriteScanCursor = 0;
  int spriteMappingCursor = 0;
  int spriteMappingLine = -1;
  int spriteNextEventMclk = 0;
  bool spriteMappingActive = false;
  bool spritePatternPending = false;
  // Attribute cache: first four bytes of each of the 80 entries.
  uint8_t spriteAttributeCache[320] = {};
  bool spriteTableWritten = false;
  bool spriteCacheRefreshPending = false;
};

// The decoded sprite line of each field, filled by the sprite pattern slots:
// per pixel what the sprites show there, with the line's dot budget.
struct VDPSpriteLineBuffers {
  uint8_t spriteLineTaken[2][320] = {};
  uint8_t spriteLineLayer[2][320] = {};
  uint16_t spriteLineColor[2][320] = {};
  uint32_t spriteLineMetadata[2][320] = {};
  bool spriteLineDecoded[2] = {};
  bool spriteLineRichAtDecode[2] = {};  // rich metadata was on when the line was decoded
  int spriteLineDecodedLine[2] = {-1, -1};
  int spriteDotCount[2] = {};
  bool spriteDotLimitReached[2] = {};
  bool spriteDotsFull[2] = {};
  bool spriteDotsFullPreviousLine[2] = {};
  uint8_t spriteSoloColor[2][320] = {};
  uint16_t spriteLinePatternIndex[2][320] = {};
  uint16_t spriteLineSnapshotId[2][320] = {};
  uint8_t spriteLineIndex[2][320] = {};
};

// The line composition buffers the renderer fills for the pixels of a line:
// front and underlay colour, layer and metadata, and the pattern each pixel
// came from.
struct VDPLineBuffers {
  uint16_t lineColor[320] = {};
  uint8_t lineLayer[320] = {};
  uint8_t linePriorityTile[320] = {};
  uint32_t lineMetadata[320] = {};
  uint16_t lineUnderlayColor[320] = {};
  uint8_t lineUnderlayLayer[320] = {};
  uint32_t lineUnderlayMetadata[320] = {};
  uint32_t lineTransparentMetadata[320] = {};
  uint8_t planeSoloColor[2][320] = {};
  uint16_t linePatternIndex[320] = {};
  uint16_t lineUnderlayPatternIndex[320] = {};
  uint16_t lineSnapshotId[320] = {};
  uint16_t lineUnderlaySnapshotId[320] = {};
  uint8_t lineSpriteIndex[320] = {};
  uint8_t linePatternFlags[320] = {};
  uint16_t planeSnapshotIds[2][42] = {};
};

// Unresolved last 15 pixels of a line, emitted during the next line.
struct VDPTailRecord {
  uint16_t front = 0;
  uint16_t underlay = 0;
  uint8_t frontCode = 0;
  uint8_t underlayCode = 0;
  uint8_t priorityTile = 0;
  uint8_t soloA = 0;
  uint8_t soloB = 0;
  uint8_t soloSprite = 0;
  uint32_t metadata = 0;
  uint32_t underlayMetadata = 0;
  uint32_t transparent = 0;
  uint32_t exact = 0;
  uint32_t key = 0;
  template <class F>
  void visitState(F& f) {
    f(front), f(underlay), f(frontCode), f(underlayCode), f(priorityTile), f(soloA), f(soloB);
    f(soloSprite), f(metadata), f(underlayMetadata), f(transparent), f(exact), f(key);
  }
};

// Where the output rows of the field lie, and the output tail: the last 15
// pixels of a line, resolved and written during the next line.
struct VDPOutputTail {
  int palRowOffset = -1;
  int modeAtLastFieldStart = -1;
  uint8_t spareRowsExactByte = 0;
  uint8_t spareRowsMetadataByte = 0;
  uint8_t spareRowsKeyByte = 0;
  bool outputTailPending = false;
  int outputTailLine = -1;
  int outputTailVCounter = -1;
  int outputTailEnd = 320;
  uint8_t outputTailKeyByte = 0;
  VDPTailRecord tailRecords[2][2][15] = {};
  int outputTailMode = 0;
  int outputTailFirstRow = 0;
  int outputTailRowCount = 1;
  int outputTailActiveRow[2] = {-1, -1};
  int outputTailFullRow[2] = {-1, -1};
  int outputTailStart = 305;
  int outputTailNextX = 320;
  uint8_t outputTailRich = 0;
  uint8_t outputTailExact = 0;
  uint8_t outputTailDisplay = 0;
  uint16_t outputTailCramMask = 0;
  uint32_t outputTailCramColour[15] = {};
  int renderTargetBank = -1;
};

// The port traces' name of an access code (its low four bits): "VRAM-W", "CRAM-R", ...
const char* vdpAccessName(uint8_t code);

// Developer switches, read from the environment once per process.
struct VDPDevSwitches {
  int vintDelayCycles = -1;          // GENESIS_VINT_DELAY_CYCLES (debug mode)
  int hintAssertCycle = -1;          // GENESIS_HINT_ASSERT_CYCLE (debug mode)
  bool disableIdleFastPath = false;  // GENESIS_DISABLE_IDLE_VDP_FAST_PATH (debug mode)
  bool slotDriveDma = false;         // GENESIS_DEBUG_SLOT_DRIVE_DMA (debug mode)
  bool logRegChanges = false;        // GENESIS_LOG_REG_CHANGES (always)
  bool logHintTiming = false;        // GENESIS_LOG_HINT_TIMING (debug mode)
  bool logHintTimingAlways = false;  // the same variable, for the lines it prints in any mode
  bool logHvcRead = false;           // GENESIS_LOG_HVC_READ (debug mode) with its windows
  int hvcFrameFirst = 0, hvcFrameLast = 0, hvcLineFirst = 0, hvcLineLast = 0;
  bool logFifoTiming = false;                             // GENESIS_LOG_FIFO_TIMING (debug mode)
  int scanlineEventsFirst = -1, scanlineEventsLast = -1;  // GENESIS_LOG_SCANLINE_EVENTS (debug mode)
  bool logScroll = false;  // GENESIS_LOG_SCROLL (debug mode) with its frame and line windows
  int scrollFrameFirst = 0, scrollFrameLast = 0, scrollLineFirst = 0, scrollLineLast = 0;
  bool logMegaTiming = false;  // GENESIS_LOG_MEGA_TIMING (debug mode), frames first..last
  int megaFrameFirst = 996, megaFrameLast = 1002;
  bool logPortTrace = false;  // GENESIS_LOG_VDP_PORT_TRACE (debug mode) with its frame and line windows
  int portFrameFirst = 0, portFrameLast = 0, portLineFirst = 0, portLineLast = 0;

  // A window with first and last 0 is open; last 0 means first only.
  static bool inWindow(int v, int first, int last) {
    if (first == 0 && last == 0) return true;
    if (last == 0) return v == first;
    return v >= first && v <= last;
  }
  bool portTraceOn(int frame, int line) const {
    return logPortTrace && inWindow(frame, portFrameFirst, portFrameLast) &&
           inWindow(line, portLineFirst, portLineLast);
  }
  bool scanlineEventsOn(int line) const {
    return scanlineEventsFirst >= 0 && line >= scanlineEventsFirst && line <= scanlineEventsLast;
  }
};

// What the VDP records beside the chip's own state for the debugger, the
// presentation and the shell: the renderer writes into it only while each
// part is enabled. Some of its flags travel in save states ("VDX1").
struct VDPCapture {
  // Event logs (filled while debug event logging is on)
  DMABandwidthLog dmaBandwidthLog;
  CRAMContentionLog cramContentionLog;
  DMASourceLog dmaSourceLog;
  VDPMemoryWriteLog memoryWriteLog;
  VDPDebugMessageLog messageLog;
  uint8_t debugEventLogging = 0;
  std::function<void(MemoryDebugRegion, unsigned, unsigned, bool)> memoryObserver;
  // The console's work RAM (64 KiB), read by the timing trace; null without a bus.
  const uint8_t* traceWorkRam = nullptr;
  // The 68000's A6, read by the port trace's data-write line; null without a 68000.
  const uint32_t* traceA6 = nullptr;
  int scrollTracedLine = -1;  // the line the scroll trace printed last

  // Developer switches and the debugger's layer switches
  VDPDevSwitches dev;  // copied from VDP::devSwitches() so hot paths test a plain member
  VDPDebugRenderConfig renderConfig;

  // Full output (the whole overscan frame)
  uint8_t fullOutputEnabled = 0;
  std::unique_ptr<VDPFullOutput> fullOutput;
  int fullOutputTopOffset = 11;
  bool fullOutputTopOffsetOverride = false;

  // Capture flags: requested, in effect for the frame, complete
  uint8_t provenanceEnabled = 0;
  uint8_t richMetadataCapture = 1;
  uint8_t exactProvenanceRequest = 1;
  uint8_t exactProvenanceActive = 1;
  uint8_t exactProvenanceComplete = 1;
  uint8_t patternKeyRequest = 1;
  uint8_t patternKeyActive = 1;
  uint8_t patternKeyComplete = 1;
  uint8_t exactProvenanceWholeFrame = 1;
  uint8_t patternKeysWholeFrame = 1;
  uint8_t snapshotHold = 0;
  uint8_t snapshotsWholeFrame = 0;

  // Exact-provenance and pattern-key planes
  std::array<uint32_t, kOutputPixels> exactProvenancePlane;
  std::unique_ptr<uint32_t[]> patternKeyPlane;

  // Pattern snapshot store, and the snapshot id per pattern and flip pair,
  // valid while its generation is current: interning hashes the whole
  // pattern, so it is done once per frame.
  VDPPatternSnapshots patternSnapshots{65535};
  uint16_t snapshotCache[2][2048][4] = {};
  uint32_t snapshotCacheGen[2][2048][4] = {};
  uint32_t snapshotCacheGeneration = 1;

  // Pixel provenance: the frame's records, the line's, the output tail's
  // and the decoded sprite line's
  std::unique_ptr<VDPDebugPixelProvenance[]> provenanceRecords;
  VDPDebugPixelProvenance provenanceLine[320];
  VDPDebugPixelProvenance provenanceTail[60];
  VDPDebugPixelProvenance spriteLineProvenance[2][320];
};

// The public part is what the console (its Bus and scheduler), the shell,
// the debugger, the presentation and the save states use; the rest is the
// chip's own, shared by its files.
class VDP {
 public:
  enum FifoCachePhase : uint8_t { FifoWhole = 0, FifoSecondHalf = 2 };

  struct DebugRasterTarget {
    int32_t line = 0;
    int32_t lineMclk = 0;
    int32_t hCounter = 0;
    int32_t vCounter = 0;
  };

  using BorderCell = VDPBorderCell;

  VDP();
  ~VDP();
  VDP(const VDP&) = delete;
  VDP& operator=(const VDP&) = delete;

  // ---- The console's side: lifecycle, line timing, ports, FIFO and DMA ----
  void reset();
  void setVideoStandard(VideoStandard standard);
  void beginScanlineCommon();
  void endScanline();
  void syncToLineMclk(int mclk);
  void clockM68K(int cycles);
  void renderUpToBeam();
  int cpuAccessLineMclk(int offset) const;
  int nextCpuEventMclk() const;
  int nextScrollLatchMclk() const;
  uint16_t readHVCounter();
  void latchLightgunHVCounterAtBeamEvent(int holdMclk);
  void megaTimingLog(const char* tag);
  // The timing trace's window: its frames, and of them the V-blank line and lines 246-255.
  bool megaTimingDue() const {
    const VDPDevSwitches& d = capture.dev;
    return d.logMegaTiming && frameNumber >= d.megaFrameFirst && frameNumber <= d.megaFrameLast &&
           (lineNumber == registers.activeLines || (lineNumber >= 246 && lineNumber <= 255));
  }
  // The port trace's data-write and line-start lines (GENESIS_LOG_VDP_PORT_TRACE).
  void tracePortDataWrite(uint16_t value, VDPDebugMemoryWriteOrigin origin) const;
  void traceLineLatch() const;
  // The horizontal scroll words of planes A and B for the current line, as the table holds them now.
  void lineHScrollWords(unsigned& a, unsigned& b) const;
  void writeControl(uint16_t value);
  uint16_t readControlWithUndriven(int cycleOffset, uint16_t undriven);
  // The first line position after the current one at which a status read
  // could answer otherwise than a read here, with no port access between,
  // but for its H-blank bit (statusHBlankBit gives that at any position):
  // lineMclk itself while anything may change it at any time.
  int statusSteadyUntilMclk() const;
  uint16_t statusHBlankBit(int mclk) const;
  void writeDataWithOrigin(uint16_t value, VDPDebugMemoryWriteOrigin origin);
  uint16_t readDataInternal(bool includePendingWrites);
  int fifoWaitMclk() const;
  int fifoRoomWaitMclk() const;
  int fifoReadBoundaryWaitCycles() const;
  bool advanceFifoForCpuBoundaryWait();
  int dmaWaitMclk() const;
  int dma68kStallCyclesToComplete() const;
  bool dma68kActive() const { return dma.dmaActive && dma.dmaMode <= 1 && dma.dmaRemaining > 0; }
  bool isH40() const { return registers.activeWidth == 320; }
  bool isInterlaced() const { return registers.interlaceMode == 1 || registers.interlaceMode == 3; }
  bool isPal() const { return registers.videoStandard == VideoStandard::PAL; }

  // ---- Output contract ----
  // Capture flags set by the console. Turning rich capture on mid-line
  // takes effect for this line only while none of it has been drawn.
  void setRichMetadataCapture(bool on);
  VDPOutputRow resolveOutputRow(int line, int row, bool metadata, bool exactProvenance, bool patternKeys);
  VDPOutputFacts outputFacts() const;
  VDPFrameGeometry frameGeometry() const;
  // The finished frame's planes and the capture's flags (see VDPFramePlanes).
  VDPFramePlanes framePlanes() const;
  // Rows of the normal output planes: the active lines, 240 for a PAL frame
  // of 224 (the picture sits in a 240-line window), doubled in interlace.
  int outputRows() const;
  // A row of the overscan frame at column 0 (planes 0-5); empty when none.
  VDPOutputRow fullOutputRow(int row);
  void setFullOutputEnabled(bool enabled);
  void clearPatternSnapshotFrameState(bool carryOver);
  // Null unless a 32X with its adapter enabled is installed.
  VDPOutputSpanHook outputSpanHook = nullptr;
  void* outputSpanContext = nullptr;
  // Every line through the general renderer, span by span, and every border
  // read on its own: the whole-line passes and the batched reads off, for
  // tests that compare the two.
  bool forceExactRender = false;

  // ---- Colours, and the debugger's switches, doors and recorders ----
  static uint32_t cramToRGB(uint16_t cram);
  // After a direct write to `cram`.
  void updateCachedColor(int index);
  void writeDebugCRAMEntry(int index, uint16_t value);
  void writeDebugMemoryByte(MemoryDebugRegion region, uint32_t address, uint8_t value);
  void setDebugEventLoggingEnabled(bool enabled);
  void setMemoryAccessObserver(std::function<void(MemoryDebugRegion, unsigned, unsigned, bool)> observer);
  void setDebugRenderConfig(const VDPDebugRenderConfig& config);
  void setDebugPixelProvenanceEnabled(bool enabled);
  VDPDebugPixelProvenance debugPixelProvenanceAt(int x, int line) const;
  VDPDebugPixelProvenance debugPixelProvenanceAtFramebufferPixel(int x, int row) const;
  bool debugMapActivePixelToRasterTarget(int x, int line, DebugRasterTarget& target) const;
  int currentVisiblePixel() const;
  void recordMemoryWrite(const VDPDebugMemoryWriteEvent& event);
  void recordCramContention(int index, uint16_t value, bool);
  void recordMemToVdpDmaSource();
  VDPDebugMemoryWriteEvent currentDataPortWriter(VDPDebugMemoryWriteOrigin origin);
  void applyFIFOEntryWithWriter(const VDPFifoEntry& entry, const VDPDebugMemoryWriteEvent& writer,
                                FifoCachePhase phase);
  void dma68kToVRAM();

  // ---- Save state (the lists are in video/vdp_state.h) ----
  template <class F>
  void visitFirstPart(F& f);
  template <class F>
  void visitSecondPart(F& f);
  template <class F>
  void visitExtra(F& f);  // "VDX1"
  // The drained entries that went out in halves are VRAM writes; the log's
  // head comes with "VDX1", so this is checked after it.
  bool drainedHalvesAreVramWrites() const;
  // The output tail as a state carries it, read into this copy first.
  using TailRecord = VDPTailRecord;
  struct SavedOutputTail {
    int line = -1, vCounter = -1, end = 320, mode = 0, firstRow = 0, rowCount = 1;
    int activeRow[2] = {-1, -1}, fullRow[2] = {-1, -1};
    int start = 305, nextX = 320;
    bool pending = false;
    uint8_t display = 0;
    TailRecord records[2][2][15] = {};
    uint16_t cramMask = 0;
    uint32_t cramColour[15] = {};
    bool busHeld = false;  // the 68000 held inside an access to a VDP port (the bus's, filled by the console)
    uint32_t topOffset = 11;
    template <class F>
    void visitState(F& f);
    // The ranges of the VDP's part; the tail's start is the line's last 15
    // pixels. This VDP drops a shown tail by its line (-1) and leaves the
    // start as it was, so the start and next pixel are tested only for a live line.
    bool inRange(bool pal) const;
  };
  SavedOutputTail savedOutputTail() const;
  void applySavedOutputTail(const SavedOutputTail& tail);

  // ---- Read by the span resolvers in the VDP's own files ----
  uint32_t exactWord(int x) const {
    return (lineBuffers.linePatternIndex[x] & 0x7FFu) |
           (lineBuffers.lineUnderlayPatternIndex[x] & 0x7FFu) << 11 |
           (lineBuffers.lineSpriteIndex[x] & 0x7Fu) << 22 |
           static_cast<uint32_t>(lineBuffers.linePatternFlags[x]) << 29;
  }
  bool borderModeFive() const {
    return (registers.regs[1] & 0x04) && !(registers.regs[1] & 0x80) && registers.interlaceMode == 0;
  }

 private:
  // The VDP's own tests look at a few internals through this door.
  friend struct VDPTestAccess;

  // Plane read sample of one cell (two per 2-cell column), per plane.
  struct ColumnTileFetch {
    uint16_t nameWord[2] = {};
    uint8_t pattern[2][4] = {};
    uint8_t rowInCell[2] = {};
    uint8_t sampled = 0;  // bit 0/1 name of plane A/B, bits 2-3/4-5 row captured
    uint8_t windowCell = 0;
    uint16_t hscroll = 0;
    uint8_t valid = 0;
    uint8_t patternMetaTaken = 0;  // bit per plane: patternId/colorCount computed at the read
    uint8_t patternId[2] = {};     // identity byte, 0 when not computed
    uint8_t colorCount[2] = {};    // colours of the whole pattern
    // Where each plane's cell was read from, indexed by plane (0 A or
    // window, 1 B): the debugger's provenance reports these, not positions
    // worked out again when the pixels are drawn.
    int32_t planeX[2] = {};  // wrapped plane x of the cell start (screen x for a window cell)
    int32_t planeRow[2] = {};
    int32_t cellColumn[2] = {};
    int32_t cellRow[2] = {};
    uint32_t nametableAddress[2] = {};
    uint8_t nametableWide[2] = {};
    uint32_t patternAddress[2][2] = {};  // the row's first and second word
    uint8_t patternWide[2][2] = {};
  };

  static constexpr int MAX_SPRITES_PER_LINE = 20;

  // The program's --debug mode (g_debugMode). Most developer switches of the
  // VDP act only while it is on.
  static inline bool& debugMode = zudarodi::g_debugMode;

  using DevSwitches = VDPDevSwitches;
  static const DevSwitches& devSwitches();

  // Lifecycle, patterns and colours
  void updateRegisters();
  uint16_t patternRenderMetadata(uint32_t address, int length, bool vram128k, const uint8_t* rowBytes,
                                 int rowIndex);
  void invalidatePatternMetadata(uint32_t byteAddress);
  void refreshCachedColors();
  void clearFifoWriterTrace();
  void clearDebugPixelProvenanceBuffers(bool fieldOnly);
  void clearSpriteDebugPixelProvenanceBuffers();

  // Line timing
  // Nothing but the slot index, H counter and scroll latch moves before CPU
  // cycle `g`: no FIFO, DMA, sprite fetch, display-enable change, VBlank step
  // or due H interrupt. Read from live state every time, so loaded states
  // need no extra bookkeeping.
  bool syncIsQuiet(int g) const {
    return !capture.dev.disableIdleFastPath && fifoCount == 0 && !heldWriteValid && !dma.dmaActive &&
           writeFifo.committedDrainCount == 0 && !sprites.spritePatternPending && displayEnableCount == 0 &&
           !vintArmed && vblankLinePhase == 0 && (hintDoneThisLine || inVBlank || g < hintCycle);
  }
  void processSlotsThroughMclk(int mclk, const VDPSlotTable& table);
  void setLineCyclePosition(int cycle);
  int mclkToNextLineFirstExternalSlot() const;
  void applyDisplayEnableAtMclk(bool enable, int mclk, int pixel);
  // The current line's answer inline (asked per plane, cell pair and border
  // read of a line); another line's walks the lines from this one.
  int verticalCounterForLine(int line) const {
    return line == lineNumber ? vCounter : verticalCounterForOtherLine(line);
  }
  int verticalCounterForOtherLine(int line) const;
  void logScrollSample();
  // The scroll trace's crossing rule wherever the slots move on: one test of
  // a member while the trace is off (it prints a line once, however often asked).
  void noteScrollCrossing() {
    if (capture.dev.logScroll) [[unlikely]] {
      if (currentSlot >= (isH40() ? 165 : 133)) logScrollSample();
    }
  }
  void decodeRegister(int reg);

  // Write FIFO
  bool enqueueFIFOEntryWithWriter(uint16_t value, uint32_t address, uint8_t code,
                                  const VDPDebugMemoryWriteEvent& writer);
  void processExternalSlot();
  void capturePendingPlaneReadsThroughMclk(int mclk);
  void capturePlaneReadsWholeLine(int count);

  // DMA
  void executeDMA();
  void clockDmaSourceThroughMclk(int mclk);
  void processDMASlot();

  // Renderer
  void renderScanlineSegment(int line, int from, int to);
  void clearSpriteLineBuffers();
  // Field f's sprite pixels (taken, layer, colour, solo colour, and with rich
  // capture the metadata) back to their cleared values, skipping what holds them.
  void clearSpriteLinePixels(int f);
  void decodeSpriteLineBuffer(int field);
  void processSpritePipelineThroughMclk(int mclk);
  void processSpritePatternSlot(int slot);
  void prepareSpriteLine();
  void samplePlaneNametablePair(int plane, int column, ColumnTileFetch* fetch, unsigned short hscroll,
                                int line);
  // A border column's name pair (column -1, left of the picture, or the
  // last one) of the current line, as samplePlaneNametablePair takes it;
  // false, with nothing read, where plane A's window may hold it.
  bool readBorderNamePair(int layer, int column, VDPBorderCell (&cells)[2]);
  // One name word of a column pair: tile k of `column`, at pixel x of row y
  // (s and m the cell's row shift and mask), from the window's nametable
  // when inWindow, else from the plane's scrolled by hscroll (already masked).
  // Inlined into both callers: it runs for every cell of every line.
  [[gnu::always_inline]] inline void samplePlaneName(ColumnTileFetch& cell, int plane, int column, int k,
                                                     int x, int y, int s, int m, bool inWindow, int hscroll,
                                                     bool wide);
  void capturePlanePatternCell(int plane, int column, int cell);
  uint16_t planeHScrollForLine(int plane);
  void rebaseBorderReadCursors(int mclk);
  void captureBorderRows();
  int outputRowForLine(int line);
  void beginOutputField();
  void clearOutputFrame(bool fieldOnly, bool spareRowsOnly);
  void prepareActiveOutputTail();
  void emitActiveOutputTailThroughMclk(int lineMclk);
  void recordCramDot(uint32_t argbColour);
  void beginFullOutputLine();
  void clockFullOutputThroughMclk(int lineMclk);
  void publishFullOutputSpan(int line, int fromX, int toX, int activeRow);
  void promoteFullOutputPrefix();
  void remapFullOutputRows();
  int fullOutputRowOfLine(int line) const;  // without the field; -1 when none
  void renderBackground(int line, int plane, int from, int to, uint16_t* color, uint8_t* layer,
                        uint32_t* metadata, uint16_t* underlayColor, uint8_t* underlayLayer,
                        uint32_t* underlayMetadata, uint32_t* transparentMetadata);
  template <bool Rich>
  bool renderPlaneWholeLine(int line, int plane, int from, int to, bool solo);
  void renderWindow(int line, int from, int to, bool rich);
  void storeTailRecords(int from, int to, int pass, int backdrop);
  // Pixels [x0, x1) of tail row k, with the registers as they are now.
  void emitTailSpan(int x0, int x1, int k);
  // The decoded sprite line of both fields with its flags, kept while the
  // output tail is rendered for the other shadow/highlight setting.
  struct SpriteLineSave {
    uint8_t taken[2][320];
    uint8_t layer[2][320];
    uint16_t color[2][320];
    uint32_t metadata[2][320];
    uint16_t patternIndex[2][320];
    uint16_t snapshotId[2][320];
    uint8_t index[2][320];
    uint8_t solo[2][320];
    VDPDebugPixelProvenance provenance[2][320];
    bool decoded[2];
    bool richAtDecode[2];
    int decodedLine[2];
    int dotCount[2];
    bool dotLimitReached[2];
    bool dotsFull[2];
    uint8_t frontReady[2];
    int frontLine[2];
    int frontCount[2];
    bool collision;
    bool overflow;
  };
  void saveSpriteLine(SpriteLineSave& s) const;
  void restoreSpriteLine(const SpriteLineSave& s);
  template <class V, class S, class F>
  static void visitSpriteLine(V& v, S& s, F copy);
  void notePixelPattern(int px, uint16_t name, uint16_t snapshot, uint8_t ownBits);
  uint16_t internPattern(uint32_t base, bool wide, bool hflip, bool vflip, int row,
                         const uint8_t (&rowBytes)[4]);
  bool trackPatterns() const {
    return lineRichCapture && (capture.exactProvenanceActive || capturePatternKeys());
  }
  bool capturePatternKeys() const {
    return lineRichCapture && capture.patternKeyActive && registers.interlaceMode != 1;
  }
  void compositeSprites(int line, int from, int to, int field, bool rich);
  void processSpriteScanSlot(bool lastSlot);
  // One scan slot of the pipelines `p`; true when it raises the overflow flag.
  bool scanSpriteSlot(SpriteLinePipeline (&p)[2], bool lastSlot) const;
  // The clock of the scan slot at which the live sprite scan raises the
  // overflow flag, kLineMclk when none of the line's slots left will.
  int spriteScanOverflowMclk() const;
  void mapSpriteLineEntry(SpriteEntry& entry, int line, int field);
  void runSpriteMappingStep(int j);
  int spriteLineValue(int line, int field) const;
  void readSpriteRow(const SpriteEntry& e, int cell, int rowValue, uint8_t (&bytes)[4]) const;
  // One cell of a line's sprite: its pattern row, key and metadata, then its
  // opaque pixels in [from, to), marking solo colours and collisions; keep()
  // gets each pixel the line takes (drawn class, first sprite there).
  template <class Keep>
  void spriteCellPixels(int field, const SpriteEntry& e, int cell, int rowValue, int rowRaw, int from, int to,
                        bool rich, bool drawClass, uint8_t* seen, uint8_t* taken, Keep&& keep);
  uint32_t spriteRowAddress(int tile, int rowInCell) const;
  void readHorizontalScroll();
  struct WindowSpan {
    int start = 0;
    int end = 0;
  };
  WindowSpan windowRegion(int y) const;
  int planeLineCoordinate(int line) const;
  void processBorderSourcesThroughMclk(int mclk, bool early);
  void processBorderSpriteSource(int column);
  void processExtraBorderRead(int type, int column);
  int runSpriteSourceReads(int cursor, int last, int limit);
  void captureBorderTileNames(int side, int layer);
  void captureBorderTileBytes(int side, int layer, int cell);
  void pointBorderRead(uint32_t address, int k);
  bool borderCondition() const {
    return inVBlank && border.borderSpriteFirstBlankLine && border.borderSpriteFetched &&
           border.borderReadActive && borderModeFive();
  }
  uint8_t borderFetchColour(int plane, int x) const;
  // GENESIS_TRACE_PIXEL ("frame:line:x") and GENESIS_LOG_SPRITE_PIPELINE with
  // its frame and line windows; read once per process.
  struct TracePixelTarget {
    bool on = false;
    int frame = 0, line = 0, x = 0;
  };
  static const TracePixelTarget& tracePixelTarget();
  static bool spritePipelineLogEnabledForFrameLine(int frame, int line);

  // ---- Helpers shared by the VDP's own files ----
  const VDPSlotTable& currentSlotTable() const;
  const VDPSlotTable& slotTableFor(bool displayOn, bool vblank) const;
  const VDPSlotTable& nextLineSlotTable() const;
  const std::array<int, kLineMclk + 1>& currentDmaSourceTable() const;
  int effectiveLineCycleCount() const { return lineCycleCount > 0 ? lineCycleCount : kCpuCyclesPerLine; }
  int cycleToMclk(int cycle) const;
  int beamPixelAt(int mclk) const;
  int nextVCounter(int v, bool odd) const;
  int nextLineNumber(int line, int v) const;
  bool inVSyncWindow() const;
  uint8_t vCounterByte(int v) const;
  bool slotWalkNeeded() const;
  bool dmaFillOrCopyActive() const { return dma.dmaActive && dma.dmaMode >= 2 && dma.dmaRemaining > 0; }
  void serviceSlot(const VDPSlotTable& table, int slot);
  void bringOutputTo(int mclk);
  void runDmaSourceReadsTo(int mclk);
  void runVBlankStartLine(int mclk);
  void applyDueDisplayEnableChanges(int mclk);
  void pushDisplayEnableChange(const DisplayEnableChange& change);
  void recomputeSlotForMclk(int mclk);
  int firstExternalSlotAtOrAfter(const VDPSlotTable& table, int fromSlot, int skip, int earliestMclk) const;
  int fifoHeadEarliestService() const;
  void enterHeldWrite();
  void spriteCacheWriteByte(int offset, uint8_t value);
  void writeVramByte(uint32_t address, uint8_t value);
  void notifyObserver(MemoryDebugRegion region, uint32_t address, unsigned size, bool isWrite);
  void lineZeroCaptureBookkeeping();
  void frameEndCaptureBookkeeping();

  // Save state
  template <class F>
  static void visitFifoRecord(F& f, VDPFifoEntry& e);

  // ---- State (field groups in declaration order; the console, the
  // debugger and the save states read the public ones) ----
 public:
  // Where memory-to-VRAM DMA reads (the console's bus)
  VDPDmaSource* dmaSource = nullptr;

  // Memories
  uint8_t vram[65536] = {};
  uint16_t cram[64] = {};
  uint32_t colorNormal[64] = {};
  uint32_t colorShadow[64] = {};
  uint32_t colorHighlight[64] = {};
  uint16_t vsram[40] = {};

  // Plane fetch state
 private:
  ColumnTileFetch columnFetch[42] = {};  // cells 0-39, partial column 40-41
  // The screen cells below this one (0 and 1 the partial column's 40 and
  // 41, k >= 2 cell k - 2) took the names and rows of both planes, none a
  // window cell, in the line's reads taken at once with nothing sampled
  // before (samples only grow until the cells are cleared, which sets this
  // to 0): the whole-line pass need not look at them. Not saved; a load
  // sets it to 0.
  int wholeSampledEnd = 0;
  // What of the records was written since they were last cleared: 0
  // nothing, 1 only their leading fields (name, rows, row in cell, sample
  // bits and window flag: what the plain whole-line passes write), 2 any.
  // The line start clears only that. Not saved; a load sets it to 2.
  uint8_t columnRecordsWritten = 2;
  // Where the whole-line pass read its cells from (planeX .. patternWide of
  // each record) is written only when something may read it: provenance
  // being switched on, or the state being visited. Until then only these
  // bits (cells by plane) and the line's constants are kept.
  struct DeferredCellRecords {
    uint64_t names[2] = {};
    uint64_t patterns[2] = {};
    int hscroll[2] = {}, planeRow[2] = {}, cellRow[2] = {};
    uint32_t rowAddress[2] = {}, bank[2] = {};
    int planeXMask = 0;
    uint32_t patternShift = 5;
    bool wide = false;
  } deferredCellRecords;
  void writeDeferredCellRecords();
  bool planePatternsCaptured = false;
  bool planeSamplesUsable = true;  // off for the double-resolution pass of the other field
  uint8_t planeReadCaptured = 0;

  // Per-line pattern identity caches of the renderer
  uint16_t linePatternIdentityCache[2][64] = {};

  // Register file and its decoded form
 public:
  VDPRegisters registers;

  // Ports
  VDPPorts ports;

  // DMA engine
  VDPDma dma;

  // Write FIFO, and the parts of it the Bus reads
  VDPWriteFifo writeFifo;
  int fifoCount = 0;
  uint64_t fifoActivity = 0;
  bool heldWriteValid = false;
  uint32_t committedApplyMask = 0;    // drained entries written whole
  uint32_t writerProgramCounter = 0;  // set by the console before a 68000 data write

  // Display-enable queue
  DisplayEnableChange displayEnableQueue[8] = {};
  int displayEnableRead = 0;
  int displayEnableWrite = 0;
  int displayEnableCount = 0;
  int lastAppliedDisplayLine = -1;
  int lastAppliedDisplayPixel = 0;
  bool lastAppliedDisplayValue = false;
  uint32_t appliedDisplayChanges = 0;

  // CRAM-dot list
 private:
  struct CramDot {
    int x = 0;
    uint32_t color = 0;
    template <class F>
    void visitState(F& f) {
      f(x), f(color);
    }
  };
  CramDot cramDots[16] = {};
  int cramDotCount = 0;

  // The debugger's capture, written only while it is enabled
 public:
  VDPCapture capture;

  // Line and frame counters
  int lineNumber = 0;
  uint16_t vCounter = 0;
  int hCounter = 0xA5;
  int lineCycle = 0;
  int lineMclk = 0;
  int lineCycleCount = 488;
  int currentSlot = -1;
  int frameNumber = 0;
  bool blanked = true;
  bool oddField = false;
  int renderedPixel = 0;
  uint8_t lineRichCapture = 1;
  bool lastLineBlank = false;
  int planeReadCursor = 0;
  int accessBaseCycle = 0;
  int accessBaseMclk = 0;
  bool accessBaseValid = false;
  bool inVBlank = false;
  bool displayEnabled = false;
  uint64_t lineStartMclk = 0;  // absolute clock of the line start, kept by the console

  // Interrupts
  bool vintArmed = false;
  int vintMclk = 0;
  bool vintPending = false;
  bool z80VintPending = false;
  uint8_t vblankLinePhase = 0;
  bool vblankLineH40 = false;
  int hintCounter = 255;
  bool hintPending = false;
  bool hintDoneThisLine = false;
  int hintCycle = 0;

  // Vertical scroll latch
 private:
  uint16_t lineVScrollA = 0;
  uint16_t lineVScrollB = 0;
  uint16_t traceVScrollA = 0;
  uint16_t traceVScrollB = 0;
  uint16_t nextLineVScrollLatch[2] = {};
  bool nextLineVScrollLatchValid = false;

  // Light gun
 public:
  int lightgunBeamMclk = -1;
  bool hvLatchActive = false;
  uint16_t latchedHV = 0;
  int lightgunHoldFrame = -1;
  int lightgunHoldLine = 0;
  int lightgunHoldMclk = 0;

  // Output placement and tail
  VDPOutputTail outputTail;

 private:
  std::unique_ptr<SpriteLineSave> tailSpriteSave;  // scratch, allocated on first use

  // Output planes
 public:
  std::array<uint32_t, kOutputPixels> colorPlane;
  std::array<uint8_t, kOutputPixels> layerPlane;
  std::array<uint32_t, kOutputPixels> metadataPlane;
  std::array<uint32_t, kOutputPixels> underlayPlane;
  std::array<uint32_t, kOutputPixels> underlayMetadataPlane;
  std::array<uint32_t, kOutputPixels> transparentPlane;
  std::array<uint8_t, kOutputPixels> brightnessPlane;

  // Test register
  uint16_t testRegisterBits = 0;
  uint8_t testRegisterSelect = 0;

  // Frame masks and counters
  uint64_t cramChangedMask = 0;
  uint64_t previousCramChangedMask = 0;
  uint64_t vdpFrameCount = 0;

  // Sprite pipelines
  VDPSpritePipeline sprites;

  // Decoded sprite line, per field
 private:
  VDPSpriteLineBuffers spriteLine;
  // Per field, what of the sprite pixels holds its cleared value since the
  // last clear (bit 0 the taken, layer, colour and solo bytes, bit 1 the
  // metadata): a clear skips it. A sprite cell drawn, a restore, a load and
  // a reset drop the bits. Not part of the state.
  uint8_t spriteLineClean[2] = {};

  // What spriteScanOverflowMclk found, while what the scan reads holds still
  // (-1: not worked out). Derived from the state, not part of it: dropped at
  // a line start, a register or attribute cache write, a display switch and
  // a load.
  mutable int spriteScanOverflowForecast = -1;

  // Line composition buffers
 public:
  VDPLineBuffers lineBuffers;

  // Horizontal scroll of the line, and the last name table read
 private:
  uint16_t lineHScrollA = 0;
  uint16_t lineHScrollB = 0;
  uint32_t lastNameTableAddress = 0;

  // Border reads
 public:
  VDPBorderReads border;

  // Pattern metadata cache (32-byte and 64-byte patterns)
 private:
  uint16_t patternMetaCache[2][2048] = {};
  uint8_t patternMetaValid[2][2048] = {};
};

// In the header: the bus's status door asks it at every status read it
// answers, and a call would cost more than the lookup.
inline uint16_t VDP::statusHBlankBit(int mclk) const {
  // Read within the line nearly always: no division then.
  const int m = static_cast<unsigned>(mclk) < static_cast<unsigned>(kLineMclk)
                    ? mclk
                    : ((mclk % kLineMclk) + kLineMclk) % kLineMclk;
  if (isH40()) {
    const uint8_t h = cycle2hc40[m];
    return h >= 0xB3 || h < 6 ? 0x04 : 0;
  }
  const uint8_t h = cycle2hc32[m];
  return h >= 0x93 || h < 5 ? 0x04 : 0;
}
