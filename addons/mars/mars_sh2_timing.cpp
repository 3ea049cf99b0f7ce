// The wait cycles of SH-2 accesses: the shared-access convention, the
// cartridge bus shared with the 68000 and the other core and the palette's
// wait for the horizontal blank (the on-chip register charge is the
// register window's, Sh7604OnChip::chargeAccess).
#include <algorithm>

#include "addons/mars/mars_board.h"

namespace {

// ceil(n x 3 / 7): master clocks to SH-2 cycles, rounded up.
constexpr uint64_t cyclesForClocks(uint64_t n) {
  return (3 * n + 6) / 7;
}

constexpr uint32_t kNtscFrameClocks = 896040;
constexpr uint32_t kPalFrameClocks = 1070460;
constexpr uint32_t kLineClocks = 3420;
constexpr uint32_t kPaletteFreeFrom = 2584;

}  // namespace

// The first access of an instruction is one cycle cheaper: the
// instruction's own cycle covers it.
uint32_t ThirtyTwoXHardware::chargeSh2SharedAccess(CoreId k, uint32_t cost, uint32_t* cycles) {
  host(k).extraCycles += cycles == nullptr || *cycles == 0 ? cost - 1 : cost;
  if (cycles == nullptr) return cost;
  return *cycles += cost;
}

uint32_t ThirtyTwoXHardware::arbitrateSh2CartridgeBus(CoreId k, uint32_t hold) {
  const uint64_t now = currentSh2CompletionMasterClock(k, 0);
  const uint8_t self = k == kMaster ? busMasterSh2 : busSlaveSh2;
  uint32_t wait = 0;
  if (busOwner == busNone) {
    busBusyUntilClock = now + hold;
  } else if (busOwner == busM68k && busLastAccessClock == now) {
    // Both asked in the same clock: the 68000 yields and waits too.
    m68kBusWaitCycles += 3;
    if (busBusyUntilClock >= 19 && now < busBusyUntilClock - 19)
      wait = static_cast<uint32_t>(cyclesForClocks(busBusyUntilClock - 19 - now));
    busBusyUntilClock += hold;
  } else {
    const uint64_t end = std::max(now, busBusyUntilClock);
    if (busOwner != self && now < busBusyUntilClock)
      wait = static_cast<uint32_t>(cyclesForClocks(busBusyUntilClock - now));
    busBusyUntilClock = end + hold;
  }
  busOwner = self;
  busLastAccessClock = now;
  return wait;
}

// In the packed-pixel and run-length modes the palette is busy with the
// active display until the line's horizontal blank at 2,584.
uint32_t ThirtyTwoXHardware::sh2PaletteAccessTotalCycles(CoreId k, uint32_t cyclesSoFar) {
  const uint64_t t = currentSh2CompletionMasterClock(k, cyclesSoFar);
  synchronizeMarsVdpForAccess(t);
  if (vdp.activeBitmapMode != 1 && vdp.activeBitmapMode != 3) return 7;
  const uint64_t p = t % (masterClockHz != kMarsPalMasterClockHz ? kNtscFrameClocks : kPalFrameClocks);
  const uint64_t line = p / kLineClocks;
  const uint64_t x = p - line * kLineClocks;
  if (line >= static_cast<uint64_t>(vdp.displayLineCount()) || x >= kPaletteFreeFrom) return 7;
  return std::max<uint32_t>(7, static_cast<uint32_t>(cyclesForClocks(kPaletteFreeFrom - x)));
}
