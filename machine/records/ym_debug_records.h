#pragma once
// The YM2612's record for the debugger's fault log. Plain values, so the
// interface holds them without linking the console.
#include <cstdint>

#include "cpu/debug_event_ring.h"

// A data write the chip could not have taken, for the debugger's fault log
// (recorded while access tracking is on): made while busy without a status
// read since the previous data write, or within 192 68000 cycles of the Z80
// reset being lifted (the stabilization window).
enum class YMAccessFaultKind : uint32_t { Stabilization = 0, BusyNoPoll = 1 };

struct YMAccessFault {
  YMAccessFaultKind kind = YMAccessFaultKind::Stabilization;
  uint16_t registerAddress = 0;  // 9 bits: bit 8 for an address written through port 1
  uint8_t value = 0;
  uint32_t port = 0;                 // the data port written, 0 or 1
  uint64_t masterClock = 0;          // the chip's record of the access clock
  int32_t cyclesSinceResetLift = 0;  // 68000 cycles; -1 for BusyNoPoll
  int32_t busyCycles = 0;            // at least 6 for BusyNoPoll; 0 for Stabilization
};

using YMAccessFaultLog = DebugEventRing<YMAccessFault>;
