#pragma once
// Stand-ins for services that other parts of the program provide to the
// console core. Each block names the part that replaces it; keep only what
// the console calls, and delete the block when the real one lands.
#include <cstdint>
#include <vector>

// ---- Debugger core: wait-state log filled by the Bus (replaced by the
// debugger core's own log types). ----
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

// ---- Mega-CD and 32X boards (replaced by their add-on subsystems). The
// console only tests whether one is installed; none can be yet. ----
class MegaCdHardware;
class ThirtyTwoXHardware;
