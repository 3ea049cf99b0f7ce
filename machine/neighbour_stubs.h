#pragma once
// Stand-in for the debugger core's wait-state log: the Bus records each Z80
// bank-access penalty here while logging is on and hands the last 64 out in
// its arbitration snapshot. The debugger issues replace it with their own
// log types.
#include <cstdint>
#include <vector>

struct WaitStateEvent {
  enum Kind : uint32_t { Z80BankAccessPenalty = 0 };
  uint32_t kind = Z80BankAccessPenalty;
  uint32_t z80WaitCycles = 0;
  uint32_t m68kHoldCycles = 0;
  uint64_t masterClock = 0;
};

struct WaitStateLog {
  static constexpr uint32_t kEntries = 64;
  WaitStateEvent events[kEntries] = {};
  uint32_t writeIndex = 0;
  uint64_t totalCount = 0;

  void clear() {
    writeIndex = 0;
    totalCount = 0;
  }
  void record(const WaitStateEvent& event) {
    events[writeIndex] = event;
    writeIndex = (writeIndex + 1) % kEntries;
    ++totalCount;
  }
  // Recorded events, oldest first (at most 64).
  std::vector<WaitStateEvent> snapshot() const {
    std::vector<WaitStateEvent> out;
    const uint32_t n = totalCount < kEntries ? uint32_t(totalCount) : kEntries;
    const uint32_t first = (writeIndex + kEntries - n) % kEntries;
    for (uint32_t i = 0; i < n; ++i) out.push_back(events[(first + i) % kEntries]);
    return out;
  }
};
