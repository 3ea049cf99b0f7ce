#pragma once
// The VDP panels' records: the chip's status with its write FIFO and event
// lists, who last wrote the memory behind a picture pixel, and the decoded
// assets. The runtime fills them; the interface holds them.
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/data/vdp_debug_tools.h"
#include "video/vdp_debug.h"
#include "video/vdp_output.h"

// Who made a recorded VDP memory write, as the panels name it (English;
// shown translated).
constexpr const char* vdpWriteOriginName(VDPDebugMemoryWriteOrigin origin) {
  switch (origin) {
    case VDPDebugMemoryWriteOrigin::M68KData: return "M68K data";
    case VDPDebugMemoryWriteOrigin::Z80Data: return "Z80 data";
    case VDPDebugMemoryWriteOrigin::M68KDMA: return "68K DMA";
    case VDPDebugMemoryWriteOrigin::DMAFill: return "DMA fill";
    case VDPDebugMemoryWriteOrigin::DMACopy: return "DMA copy";
    case VDPDebugMemoryWriteOrigin::DebuggerPoke: return "Debugger";
    case VDPDebugMemoryWriteOrigin::None: break;
  }
  return "Unknown";
}

// One waiting write of the VDP's FIFO.
struct VDPDebugFifoEntry {
  uint16_t value = 0;
  uint32_t vdpAddress = 0;      // as written
  uint32_t storageAddress = 0;  // where a VRAM write lands in the 64 KiB array
  uint8_t code = 0;             // low 4 bits: the access code
  uint8_t byteWrite = 0;
  uint8_t lowByte = 0;
  int32_t queuedLine = 0;
  int32_t queuedLineMclk = 0;
};

struct VDPDebugStatusSnapshot {
  int32_t scanline = 0;
  int32_t activeWidth = 0;
  int32_t activeHeight = 0;
  int32_t activeLineOffset = 0;  // the picture row of the first active line
  int32_t linesPerFrame = 262;
  int32_t videoStandard = 0;  // 1 PAL
  bool displayEnabled = false;
  uint8_t registers[24] = {};
  int32_t fifoCapacity = 4;
  int32_t fifoOccupied = 0;
  bool fifoFull = false;
  int32_t fifoCount = 0;
  VDPDebugFifoEntry fifoEntries[4] = {};  // oldest first
  uint64_t fifoStallCycles = 0;           // 68000 cycles this frame
  uint64_t dmaStallCycles = 0;
  bool dmaActive = false;  // a 68000-to-VDP transfer with words left
  int32_t wordsRemaining = 0;
  bool inVerticalBlank = false;
  int32_t activeSlotsPerLine = 0;
  int32_t blankSlotsPerLine = 0;
  int32_t currentSlotsPerLine = 0;
  bool h40 = false;
  std::vector<DMABandwidthEvent> dmaEvents;
  std::vector<CRAMContentionEvent> cramEvents;
  std::vector<VDPDebugMemoryWriteEvent> recentWrites;  // the newest 32
  std::vector<VDPDebugMessageSnapshot> messages;
};

// The newest recorded write into one asset's bytes.
struct VDPDebugWriterTraceSlot {
  bool found = false;
  MemoryDebugRegion region = MemoryDebugRegion::VRAM;
  uint32_t address = 0;  // the write's first address, else the range start
  uint32_t rangeStart = 0;
  uint32_t rangeEnd = 0;  // inclusive
  VDPDebugMemoryWriteEvent event;
  std::string label;
};

// Who last wrote what a picture pixel was made of.
struct VDPDebugWriterTrace {
  bool valid = false;
  VDPDebugWriterTraceSlot pattern;
  VDPDebugWriterTraceSlot palette;
  VDPDebugWriterTraceSlot nametable;
  VDPDebugWriterTraceSlot spriteTable;
};

inline constexpr int kVDPDebugPatternCount = 2048;

// The VRAM, VDP Assets and Sprites tools' data, refreshed in place, with
// the choices it was made with.
struct VDPDebugAssetsSnapshot {
  std::vector<VDPDebugPaletteEntry> palette;
  // Every pattern of the 64 KiB VRAM at index x 32: 64 colour indices each.
  std::vector<uint8_t> patternPixels = std::vector<uint8_t>(kVDPDebugPatternCount * 64);
  VDPDebugPatternPixels selectedPattern;
  std::vector<VDPDebugSpriteEntry> sprites;
  VDPDebugSpritePreview spritePreview;
  VDPDebugPlaneMapWindow planeWindow;
  int32_t selectedPatternIndex = 0;
  int32_t paletteLine = 0;
  int32_t selectedSprite = 0;
  int32_t planeKind = 0;  // 0 plane A, 1 plane B
  int32_t planeOriginX = 0;
  int32_t planeOriginY = 0;
};
