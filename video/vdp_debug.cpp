/*
 * Reads the debug rings back out for the debugger, without changing them. Both rings fill from
 * slot 0 and, once full, overwrite the slot at head, so head is then the oldest entry and each
 * reader picks its starting slot by whether the ring has wrapped. Snapshots are copies, but the
 * search returns a pointer into the ring itself.
 */
#include "video/vdp_debug.h"

#include <cstdio>

std::vector<VDPDebugMemoryWriteEvent> VDPMemoryWriteLog::snapshot(uint64_t maxCount) const {
  const uint64_t held = total < kCapacity ? total : kCapacity;
  // Skips the older records: with 512 held and maxCount 100, copying starts at position 412.
  const uint64_t first = held > maxCount ? held - maxCount : 0;
  std::vector<VDPDebugMemoryWriteEvent> out;
  out.reserve(held - first);
  for (uint64_t p = first; p < held; ++p)
    out.push_back(entries[total > kCapacity ? (p + head) & (kCapacity - 1) : p]);
  return out;
}

const VDPDebugMemoryWriteEvent* VDPMemoryWriteLog::findNewestContaining(MemoryDebugRegion region,
                                                                        uint32_t address) const {
  const uint64_t held = total < kCapacity ? total : kCapacity;
  const bool vdpMemory = region == MemoryDebugRegion::VRAM || region == MemoryDebugRegion::CRAM ||
                         region == MemoryDebugRegion::VSRAM;
  const uint32_t size = MemoryDebugView::regionByteSize(region);
  for (uint64_t i = 0; i < held; ++i) {
    // Newest first: the slot before `head` once the ring has wrapped.
    const VDPDebugMemoryWriteEvent& e =
        entries[total > kCapacity ? (head + kCapacity - 1 - i) & (kCapacity - 1) : held - 1 - i];
    if (e.region != region || e.byteCount == 0) continue;
    if (vdpMemory) {
      // The memories wrap at their ends: a word at $FFFF also covers $0000.
      if (e.byteCount >= size) return &e;
      // A range that passes the region's end has end <= a: a word at 0xFFFF in VRAM gives a =
      // 65535 and end = 1, so address 0 matches through x < end.
      const uint32_t a = e.address % size, end = (a + e.byteCount) % size, x = address % size;
      if (a < end ? (x >= a && x < end) : (x < end || x >= a)) return &e;
    } else if (address >= e.address && uint64_t(address) < uint64_t(e.address) + e.byteCount) {
      return &e;
    }
  }
  return nullptr;
}

std::vector<VDPDebugMessageSnapshot> VDPDebugMessageLog::snapshot() const {
  const uint64_t n = count < kMessages ? count : kMessages;
  const uint64_t oldest = count == kMessages ? head : 0;
  std::vector<VDPDebugMessageSnapshot> out;
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    // The mask works as a modulo only because kMessages is a power of two.
    const uint64_t slot = (oldest + i) & (kMessages - 1);
    const Message& m = messages[slot];
    VDPDebugMessageSnapshot copy;
    copy.text.reserve(size_t(m.length) * 4);
    for (uint16_t j = 0; j < m.length; ++j) {
      const uint8_t b = static_cast<uint8_t>(m.bytes[j]);
      if (b >= 0x20 && b <= 0x7E) {
        copy.text.push_back(static_cast<char>(b));
      } else {
        // Four characters such as \x0A and the terminating zero.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
        copy.text += escaped;
      }
    }
    copy.truncated = truncated[slot];
    out.push_back(std::move(copy));
  }
  return out;
}
