// Debugger-facing record types that the VDP fills, and the debugger's layer
// switches it reads. The debugger owns their presentation; the VDP only
// appends to the logs while event logging is on. Light on purpose: the
// interface includes it without the VDP.
#pragma once

#include <cstdint>
#include <cstring>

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

struct VDPDebugMemoryWriteEvent {
  MemoryDebugRegion region = MemoryDebugRegion::VRAM;
  uint32_t address = 0;
  uint8_t size = 0;  // bytes; 0 = no write
  VDPDebugMemoryWriteOrigin origin = VDPDebugMemoryWriteOrigin::None;
  uint16_t value = 0;
  uint32_t writer = 0;  // 68000 PC (data port) or DMA source address
  uint8_t writerValid = 0;
  uint8_t reserved[3] = {};
  int32_t enqueueLine = 0;
  int32_t enqueueMclk = 0;
  int32_t commitLine = 0;
  int32_t commitMclk = 0;
  uint64_t commitAbsoluteMclk = 0;
  uint64_t sequence = 0;
  uint8_t pad[8] = {};
};
static_assert(sizeof(VDPDebugMemoryWriteEvent) == 64);

struct VDPMemoryWriteLog {
  VDPDebugMemoryWriteEvent events[512];
  uint32_t writeIndex = 0;
  uint64_t count = 0;
  uint64_t lineStartMclk = 0;
  void clear() {
    writeIndex = 0;
    count = 0;
    lineStartMclk = 0;
  }
};

// A ring of the newest 64 events of one kind, with the number ever recorded.
template <typename Event>
struct DebugEventRing {
  Event events[64];
  uint32_t writeIndex = 0;
  uint64_t count = 0;
  void record(const Event& e) {
    events[writeIndex] = e;
    writeIndex = (writeIndex + 1) & 63;
    ++count;
  }
  void clear() {
    writeIndex = 0;
    count = 0;
  }
};

struct DMABandwidthEvent {
  int32_t zero = 0;
  int32_t line = 0;
  int32_t nextLine = 0;
  int32_t activeExternalSlots = 0;
  int32_t blankExternalSlots = 0;
  int32_t remainingWords = 0;
  uint64_t frame = 0;
  uint64_t frameMclk = 0;
};
static_assert(sizeof(DMABandwidthEvent) == 40);

using DMABandwidthLog = DebugEventRing<DMABandwidthEvent>;

struct CRAMContentionEvent {
  int32_t line = 0;
  int32_t visiblePixel = 0;
  int32_t index = 0;
  uint16_t color = 0;
  uint16_t pad = 0;
  uint32_t argb = 0;
  uint32_t pad2 = 0;
  uint64_t frame = 0;
  uint64_t frameMclk = 0;
};
static_assert(sizeof(CRAMContentionEvent) == 40);

using CRAMContentionLog = DebugEventRing<CRAMContentionEvent>;

struct DMASourceRecord {
  int32_t sourceAddress = 0;
  int32_t target = 0;  // 0 VRAM, 1 CRAM, 2 VSRAM
  uint16_t destination = 0;
  uint16_t pad = 0;
  int32_t lengthBytes = 0;
  int32_t zero = 0;
  int32_t line = 0;
  uint64_t key = 0;
};
static_assert(sizeof(DMASourceRecord) == 32);

struct DMASourceLog {
  DMASourceRecord records[256];
  uint32_t writeIndex = 0;
  uint64_t count = 0;
  void clear() {
    writeIndex = 0;
    count = 0;
  }
};

// Text written to VDP register 0x1E by homebrew debug builds.
struct VDPDebugMessageLog {
  struct Message {
    char text[257] = {};
    uint16_t length = 0;
    bool truncated = false;
  };
  Message messages[64];
  uint32_t writeIndex = 0;
  uint32_t count = 0;
  char current[256] = {};
  uint16_t currentLength = 0;
  bool currentTruncated = false;

  void appendByte(uint8_t b) {
    if (b != 0) {
      if (currentLength >= 256) {
        currentTruncated = true;
        return;
      }
      current[currentLength++] = static_cast<char>(b);
      return;
    }
    if (currentLength == 0) return;
    Message& m = messages[writeIndex];
    std::memcpy(m.text, current, currentLength);
    m.text[currentLength] = 0;
    m.length = currentLength;
    m.truncated = currentTruncated;
    writeIndex = (writeIndex + 1) & 63;
    if (count < 64) ++count;
    currentLength = 0;
    currentTruncated = false;
  }
  void clear() {
    writeIndex = 0;
    count = 0;
    currentLength = 0;
    currentTruncated = false;
  }
};
