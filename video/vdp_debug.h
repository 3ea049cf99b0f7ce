// Debugger-facing record types that the VDP fills, and the debugger's layer
// switches it reads. The debugger owns their presentation; the VDP only
// appends to the logs while event logging is on. Light on purpose: the
// interface includes it without the VDP.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/debug_event_ring.h"

enum class MemoryDebugRegion : uint32_t {
  M68KBus = 0,
  M68KRam = 1,
  Z80Ram = 2,
  VRAM = 3,
  CRAM = 4,
  VSRAM = 5,
};

namespace MemoryDebugView {
constexpr uint32_t regionByteSize(MemoryDebugRegion region) {
  switch (region) {
    case MemoryDebugRegion::M68KBus: return 16777216;
    case MemoryDebugRegion::M68KRam: return 65536;
    case MemoryDebugRegion::Z80Ram: return 8192;
    case MemoryDebugRegion::VRAM: return 65536;
    case MemoryDebugRegion::CRAM: return 128;
    case MemoryDebugRegion::VSRAM: return 80;
  }
  return 1;
}

// The name the panels show and the session file stores.
constexpr const char* regionName(MemoryDebugRegion region) {
  switch (region) {
    case MemoryDebugRegion::M68KBus: return "68K";
    case MemoryDebugRegion::M68KRam: return "Main RAM";
    case MemoryDebugRegion::Z80Ram: return "Z80 RAM";
    case MemoryDebugRegion::VRAM: return "VRAM";
    case MemoryDebugRegion::CRAM: return "CRAM";
    case MemoryDebugRegion::VSRAM: return "VSRAM";
  }
  return "Unknown";
}

// Hex digits of an address inside the region: the 68000's 24 bits, else four.
constexpr int addressDigits(MemoryDebugRegion region) {
  return region == MemoryDebugRegion::M68KBus ? 6 : 4;
}
}  // namespace MemoryDebugView

// The debugger's layer switches: which layers and priorities the VDP draws.
struct VDPDebugRenderConfig {
  uint8_t planeB = 1;
  uint8_t planeA = 1;
  uint8_t window = 1;
  uint8_t sprites = 1;
  uint8_t backdrop = 1;
  uint8_t lowPriority = 1;
  uint8_t highPriority = 1;
  bool operator==(const VDPDebugRenderConfig&) const = default;
};

enum class VDPDebugMemoryWriteOrigin : uint8_t {
  None = 0,
  M68KData = 1,
  Z80Data = 2,
  M68KDMA = 3,
  DMAFill = 4,
  DMACopy = 5,
  DebuggerPoke = 6,
};

// One write into VRAM, CRAM or VSRAM, with who made it and when it was
// queued and committed.
struct VDPDebugMemoryWriteEvent {
  MemoryDebugRegion region = MemoryDebugRegion::VRAM;
  uint32_t address = 0;    // first byte, reduced modulo the region size
  uint32_t byteCount = 0;  // 1 or 2; 0 = no write, never stored
  uint16_t value = 0;      // CRAM and VSRAM words as stored after masking
  VDPDebugMemoryWriteOrigin origin = VDPDebugMemoryWriteOrigin::None;
  uint32_t pc = 0;  // 68000 PC of a data-port write
  bool hasPc = false;
  uint32_t dmaSource = 0;  // 68000 source of a 68000-to-VDP DMA word
  bool hasDmaSource = false;
  int32_t queuedLine = 0;  // when the write entered the FIFO
  int32_t queuedLineMclk = 0;
  int32_t commitLine = 0;  // when it reached memory
  int32_t commitLineMclk = 0;
  uint64_t commitMclk = 0;  // the logging clock plus commitLineMclk
};
static_assert(sizeof(VDPDebugMemoryWriteEvent) == 56);

// The newest 512 writes. The logging clock counts master clocks by whole
// lines while event logging is on; emptying the log zeroes it.
struct VDPMemoryWriteLog : DebugEventRing<VDPDebugMemoryWriteEvent, 512> {
  uint64_t loggingClock = 0;

  void clear() {
    DebugEventRing::clear();
    loggingClock = 0;
  }
  // The newest min(held, maxCount) records, oldest of them first.
  std::vector<VDPDebugMemoryWriteEvent> snapshot(uint64_t maxCount) const;
  // The newest record of `region` whose bytes include `address` (modular in
  // VRAM, CRAM and VSRAM), or null; valid until the next append.
  const VDPDebugMemoryWriteEvent* findNewestContaining(MemoryDebugRegion region, uint32_t address) const;
};

// A 68000-to-VDP DMA still running at the end of the active display.
struct DMABandwidthEvent {
  int32_t fromLine = 0;  // the last active line
  int32_t toLine = 0;    // the first blanking line
  int32_t activeSlotsPerLine = 0;
  int32_t blankSlotsPerLine = 0;
  uint32_t wordsRemaining = 0;
  uint64_t frame = 0;
  uint64_t frameMclk = 0;
};
static_assert(sizeof(DMABandwidthEvent) == 40);

using DMABandwidthLog = DebugEventRing<DMABandwidthEvent>;

// A CRAM write while the picture is drawn.
struct CRAMContentionEvent {
  int32_t line = 0;
  int32_t pixel = 0;  // the visible pixel the beam is on
  int32_t colorIndex = 0;
  uint16_t value = 0;  // masked $0EEE
  uint32_t argb = 0;
  uint64_t frame = 0;
  uint64_t frameMclk = 0;
};
static_assert(sizeof(CRAMContentionEvent) == 40);

using CRAMContentionLog = DebugEventRing<CRAMContentionEvent>;

enum class VDPDmaTargetMemory : uint32_t { VRAM = 0, CRAM = 1, VSRAM = 2 };

// One 68000-to-VDP DMA as it started, for the DMA source trace.
struct DMASourceRecord {
  uint32_t sourceAddress = 0;  // 68000 byte address from registers 21-23
  VDPDmaTargetMemory target = VDPDmaTargetMemory::VRAM;
  uint16_t destination = 0;  // VDP address
  uint32_t length = 0;       // bytes
  uint32_t type = 0;         // 0: 68000 to VDP
  int32_t line = 0;
  uint64_t stamp = 0;  // frame in the high half, frame MCLK in the low: orders records
};
static_assert(sizeof(DMASourceRecord) == 32);

using DMASourceLog = DebugEventRing<DMASourceRecord, 256>;

struct VDPDebugMessageSnapshot {
  std::string text;  // bytes outside $20-$7E as "\xNN"
  bool truncated = false;
};

// KDebug text: bytes a game writes to VDP register 30, a message ending at
// a 0. Fixed storage, so that receiving a byte never allocates.
struct VDPDebugMessageLog {
  static constexpr uint32_t kMessages = 64;
  static constexpr uint32_t kMaxBytes = 256;
  struct Message {
    char bytes[kMaxBytes] = {};
    uint16_t length = 0;
  };

  Message messages[kMessages];
  bool truncated[kMessages] = {};
  uint64_t head = 0;   // the oldest message once the ring is full
  uint64_t count = 0;  // completed messages held, at most 64
  Message current;
  bool currentTruncated = false;

  void appendByte(uint8_t b) {
    if (b != 0) {
      if (current.length >= kMaxBytes) {
        currentTruncated = true;
        return;
      }
      current.bytes[current.length++] = static_cast<char>(b);
      return;
    }
    // Repeated terminators, and one with nothing before it, are ignored.
    if (current.length == 0) return;
    const uint64_t slot = count < kMessages ? count : head;
    messages[slot] = current;
    truncated[slot] = currentTruncated;
    if (count == kMessages)
      head = (head + 1) & (kMessages - 1);
    else
      ++count;
    current.length = 0;
    currentTruncated = false;
  }
  void clear() {
    head = 0;
    count = 0;
    current.length = 0;
    currentTruncated = false;
  }
  // The messages held, oldest first.
  std::vector<VDPDebugMessageSnapshot> snapshot() const;
};
