// The SH7604's 64-by-32-bit divider, which stalls a core that touches it
// before the 39 cycles of a division are over, and the serial interface,
// whose transmitter of each core is wired to the other core's receiver.
#include "addons/mars/mars_board.h"

namespace {

constexpr uint8_t kDivideCycles = 39;
constexpr uint8_t kOverflowCycles = 6;

}  // namespace

// Only address bits 4-2 pick the register, so the set repeats every 32 bytes. Two writes start a
// division: 0x04 sign-extends its value into the 64-bit dividend, while 0x14 uses the upper half
// already in dvdnth, so 0x10 has to be written first.
void ThirtyTwoXHardware::writeSh7604DivuLong(uint32_t address, uint32_t value, bool master) {
  Sh7604DivuState& d = onChip[index(master)].divu;
  switch (address & 0x1C) {
    case 0x00: d.dvsr = value; return;
    case 0x04:
      d.dvdntl = value;
      d.dvdnth = value & 0x80000000u ? 0xFFFFFFFFu : 0;
      runSh7604Divide(master);
      return;
    case 0x08:
      // Bit 0, the overflow flag, can be cleared by a write but not set by one, while bit 1 is
      // stored as given: with dvcr at 1, writing 2 leaves 2; with dvcr at 0, writing 1 leaves 0.
      d.dvcr = (d.dvcr & value & 1) | (value & 2);
      refreshCoreInterrupts(master);
      return;
    case 0x0C:
      d.vcrdiv = value & 0x7F;
      refreshCoreInterrupts(master);
      return;
    case 0x10: d.dvdnth = value; return;
    case 0x14:
      d.dvdntl = value;
      runSh7604Divide(master);
      return;
    default: return;
  }
}

// The result is worked out at once; divuBusyCycles alone carries the time the division takes.
void ThirtyTwoXHardware::runSh7604Divide(bool master) {
  const int k = index(master);
  Sh7604DivuState& d = onChip[k].divu;
  d.divuBusyCycles = kDivideCycles;
  d.divuSkipNextCount = inBatch[k];
  if (inBatch[k]) {
    peripheralHold[k] = true;
    refreshSh2ExternalExecutionBlocked(master);
  }
  const int64_t dividend = static_cast<int64_t>(uint64_t{d.dvdnth} << 32 | d.dvdntl);
  const int64_t divisor = static_cast<int32_t>(d.dvsr);
  uint32_t overflowQuotient = 0;
  bool overflow = false;
  if (divisor == 0) {
    overflow = true;
    overflowQuotient = (d.dvdnth & 0x80000000u) ? 0x80000000u : 0x7FFFFFFFu;
  } else if (dividend == INT64_MIN && divisor == -1) {
    // The one quotient the host cannot represent either.
    overflow = true;
    overflowQuotient = 0x7FFFFFFFu;
  } else {
    const int64_t q = dividend / divisor;
    // C++ division truncates toward zero, so the remainder takes the dividend's sign: -7 by 2
    // gives q = -3 and r = -1.
    const int64_t r = dividend - q * divisor;
    if (q < INT32_MIN) {
      overflow = true;
      overflowQuotient = 0x80000000u;
    } else if (q > INT32_MAX || (q == INT32_MAX && divisor < 0 && r < 0)) {
      overflow = true;
      overflowQuotient = 0x7FFFFFFFu;
    } else {
      d.dvdnth = static_cast<uint32_t>(r);
      d.dvdntl = static_cast<uint32_t>(q);
      return;
    }
  }
  (void)overflow;
  // On overflow dvdnth keeps the dividend's upper half and only dvdntl receives the saturated
  // value.
  d.dvdntl = overflowQuotient;
  d.divuBusyCycles = kOverflowCycles;
  d.dvcr |= 1;
  refreshCoreInterrupts(master);
}

void ThirtyTwoXHardware::waitForSh7604Divide(bool master) {
  catchUpSh7604OnChip(master);
  waitForSh7604DivideRead(master);
}

// --- Serial interface ---

uint64_t ThirtyTwoXHardware::sh7604SciByteCycles(const Sh7604SciState& s) {
  const bool clocked = s.smr & 0x80;
  const uint64_t bits =
      clocked ? 8 : 8 + ((s.smr & 0x40) ? 0 : 1) + ((s.smr & 0x24) ? 1 : 0) + ((s.smr & 0x08) ? 2 : 1);
  // Each step of the two low smr bits makes a bit four times as long. With smr and brr at 0 a
  // frame is 10 bits of 1 << 7 cycles, 1280 in all.
  const uint32_t shift = 2 * (s.smr & 3) + (clocked ? 4 : 7);
  return ((uint64_t{s.brr} + 1) << shift) * bits;
}

void ThirtyTwoXHardware::startSh7604SciTransmit(bool master) {
  const int k = index(master);
  Sh7604SciState& s = onChip[k].sci;
  if (!(s.scr & 0x20) || s.sciTransmitting) return;
  const bool clocked = s.smr & 0x80;
  s.sciShiftByte = !clocked && (s.smr & 0x40) ? s.tdr & 0x7F : s.tdr;
  s.sciTransmitting = true;
  if (s.scr & 0x02) {
    s.sciTransmitCountdown = ~uint64_t{0};  // external clock: never ends here
  } else {
    s.sciTransmitCountdown = sh7604SciByteCycles(s);
  }
  invalidateSh7604TimerDeadline(master);
  if (inBatch[k]) {
    peripheralHold[k] = true;
    refreshSh2ExternalExecutionBlocked(master);
  }
  s.ssr = static_cast<uint8_t>((s.ssr | 0x80) & ~0x04);
}

void ThirtyTwoXHardware::completeSh7604SciTransmit(bool master) {
  Sh7604SciState& s = onChip[index(master)].sci;
  Sh7604SciState& other = onChip[index(!master)].sci;
  if (other.scr & 0x10) {
    if (other.ssr & 0x40) {
      other.ssr |= 0x20;  // overrun: the byte is lost
    } else {
      other.rdr = s.sciShiftByte;
      other.ssr |= 0x40;
    }
  }
  // Cleared before the restart below, because startSh7604SciTransmit returns early while it is
  // set.
  s.sciTransmitting = false;
  s.sciTransmitCountdown = 0;
  // TDRE is the program's "TDR is free" flag: clear means a byte waits.
  if ((s.scr & 0x20) && !(s.ssr & 0x80)) {
    startSh7604SciTransmit(master);
  } else {
    s.ssr |= 0x84;
  }
  // One finished byte can change the receive flags of one core and the transmit flags of the
  // other, so both are refreshed.
  refreshCoreInterrupts(true);
  refreshCoreInterrupts(false);
}
