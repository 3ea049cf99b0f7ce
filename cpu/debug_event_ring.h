#pragma once
// The newest records (64 unless said) of one kind of hardware event that the
// debugger explains (bus wait states, prefetch hazards, YM2612 access faults,
// DMA bandwidth, CRAM contention, DMA sources), kept inside the chip that
// sees them.
// Appending is a store and two counter updates, so recording can sit in the
// innermost loops; copies for the interface are taken between frames. It
// lives with the CPUs because every chip library reaches this folder.
#include <cstdint>
#include <vector>

template <typename Record, uint64_t Capacity = 64>
struct DebugEventRing {
  static_assert((Capacity & (Capacity - 1)) == 0, "the ring wraps by a mask");
  static constexpr uint64_t kCapacity = Capacity;

  Record entries[kCapacity] = {};
  uint64_t head = 0;   // the slot the next record goes to
  uint64_t total = 0;  // records since the ring was last emptied, not capped

  void record(const Record& r) {
    entries[head] = r;
    head = (head + 1) & (kCapacity - 1);
    ++total;
  }
  // Stale records are never read again.
  void clear() {
    head = 0;
    total = 0;
  }
  // The records held, oldest first.
  std::vector<Record> snapshot() const {
    const uint64_t n = total < kCapacity ? total : kCapacity;
    const uint64_t oldest = total > kCapacity ? head : 0;
    std::vector<Record> out;
    out.reserve(n);
    for (uint64_t i = 0; i < n; ++i) out.push_back(entries[(oldest + i) & (kCapacity - 1)]);
    return out;
  }
};
