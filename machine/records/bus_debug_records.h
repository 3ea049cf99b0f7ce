#pragma once
// The bus's records for the debugger: the wait-state log's events and the
// arbitration snapshot. Plain values, so the interface holds them without
// linking the console.
#include <cstdint>
#include <vector>

#include "cpu/debug_event_ring.h"

// A Z80 access to the 68000 bank window and what it cost both processors,
// for the debugger's wait-state log (recorded while arbitration logging is
// on).
enum class WaitStateEventKind : uint32_t { Z80BankAccessPenalty = 0 };

struct WaitStateEvent {
  WaitStateEventKind kind = WaitStateEventKind::Z80BankAccessPenalty;
  uint32_t z80WaitCycles = 0;    // added to the Z80: 3
  uint32_t m68kStallCycles = 0;  // the 68000 is held: 8 (56 master clocks)
  uint64_t masterClock = 0;      // of the access; 0 without a console
};

using WaitStateLog = DebugEventRing<WaitStateEvent>;

// Debugger snapshot of the arbitration between the two processors.
struct BusArbitrationInfo {
  bool busRequested = false;
  bool busGranted = false;
  bool requestPending = false;
  bool z80ResetHeld = false;
  bool z80WaitAsserted = false;
  uint64_t requestMclk = 0, releaseMclk = 0;
  uint64_t currentMclk = 0;
  uint64_t mclkSinceRequest = 0;
  uint64_t busAckDelayMclk = 45;
  uint32_t bankAccessCount = 0, bankPenaltyZ80Cycles = 0;
  uint32_t pendingM68KStallCycles = 0;
  std::vector<WaitStateEvent> waitStateEvents;
};
