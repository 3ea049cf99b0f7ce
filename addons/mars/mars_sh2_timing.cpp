// The wait cycles of SH-2 accesses: the shared-access convention, the
// cartridge bus shared with the 68000 and the other core, the palette's wait
// for the horizontal blank and the on-chip register charge.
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
uint32_t ThirtyTwoXHardware::chargeSh2SharedAccess(bool master, uint32_t cost, uint32_t* cycles) {
  host(master).extraCycles += cycles == nullptr || *cycles == 0 ? cost - 1 : cost;
  if (cycles == nullptr) return cost;
  return *cycles += cost;
}

uint32_t ThirtyTwoXHardware::arbitrateSh2CartridgeBus(bool master, uint32_t hold) {
  const uint64_t k = currentSh2CompletionMasterClock(master, 0);
  const uint8_t self = master ? busMasterSh2 : busSlaveSh2;
  uint32_t wait = 0;
  if (busOwner == busNone) {
    busBusyUntilClock = k + hold;
  } else if (busOwner == busM68k && busLastAccessClock == k) {
    // Both asked in the same clock: the 68000 yields and waits too.
    m68kBusWaitCycles += 3;
    if (busBusyUntilClock >= 19 && k < busBusyUntilClock - 19)
      wait = static_cast<uint32_t>(cyclesForClocks(busBusyUntilClock - 19 - k));
    busBusyUntilClock += hold;
  } else {
    const uint64_t end = std::max(k, busBusyUntilClock);
    if (busOwner != self && k < busBusyUntilClock)
      wait = static_cast<uint32_t>(cyclesForClocks(busBusyUntilClock - k));
    busBusyUntilClock = end + hold;
  }
  busOwner = self;
  busLastAccessClock = k;
  return wait;
}

// In the packed-pixel and run-length modes the palette is busy with the
// active display until the line's horizontal blank at 2,584.
uint32_t ThirtyTwoXHardware::sh2PaletteAccessTotalCycles(bool master, uint32_t cyclesSoFar) {
  const uint64_t t = currentSh2CompletionMasterClock(master, cyclesSoFar);
  synchronizeMarsVdpForAccess(t);
  if (vdp.activeBitmapMode != 1 && vdp.activeBitmapMode != 3) return 7;
  const uint64_t p = t % (masterClockHz != kMarsPalMasterClockHz ? kNtscFrameClocks : kPalFrameClocks);
  const uint64_t line = p / kLineClocks;
  const uint64_t x = p - line * kLineClocks;
  if (line >= static_cast<uint64_t>(vdp.displayLineCount()) || x >= kPaletteFreeFrom) return 7;
  return std::max<uint32_t>(7, static_cast<uint32_t>(cyclesForClocks(kPaletteFreeFrom - x)));
}

void ThirtyTwoXHardware::chargeSh2InternalIoAccess(uint32_t a, bool master) {
  uint32_t base = 0;
  if ((a <= 0xFFFFFE05) || (a >= 0xFFFFFE10 && a <= 0xFFFFFE19) || (a >= 0xFFFFFE80 && a <= 0xFFFFFE83))
    base = 10;  // serial unit, free-running timer, watchdog
  else if ((a >= 0xFFFFFE60 && a <= 0xFFFFFE69) || (a >= 0xFFFFFEE2 && a <= 0xFFFFFEE5) ||
           (a >= 0xFFFFFE91 && a <= 0xFFFFFE92))
    base = 3;  // IPRB, VCRA-VCRD, IPRA, VCRWDT, SBYCR, CCR
  else if ((a >= 0xFFFFFE71 && a <= 0xFFFFFE72) || (a >= 0xFFFFFF00 && a <= 0xFFFFFF1F) ||
           (a >= 0xFFFFFF40 && a <= 0xFFFFFF79) || (a >= 0xFFFFFF80 && a <= 0xFFFFFFB3) ||
           (a >= 0xFFFFFFE0 && a <= 0xFFFFFFFB))
    base = 2;  // DRCR0-1, divider, break controller, DMAC, bus state controller
  if (base == 0) return;
  Sh2BoardHost& h = host(master);
  uint32_t wait = 0;
  if (busOwner == (master ? busSlaveSh2 : busMasterSh2)) {
    const uint64_t t = currentSh2CompletionMasterClock(master, uint64_t{h.extraCycles} + 1);
    if (busBusyUntilClock > t) wait = static_cast<uint32_t>(cyclesForClocks(busBusyUntilClock - t));
  }
  // The divide runs on while the access waits for the bus.
  if (wait != 0 && a >= 0xFFFFFF00 && a <= 0xFFFFFF1F) {
    catchUpSh7604OnChip(master);
    uint8_t& busy = onChip[index(master)].divu.divuBusyCycles;
    busy = static_cast<uint8_t>(busy - std::min<uint32_t>(busy, wait));
  }
  h.extraCycles += base + wait;
}
