// The SH7604's 64-by-32-bit divider, which stalls a core that touches it
// before the 39 cycles of a division are over, and the serial interface,
// whose transmitter of each core is wired to the other core's receiver.
#include "addons/mars/mars_board.h"
#include "addons/mars/mars_sh7604.h"

namespace {

// Core cycles a new division keeps the divider busy. The result is computed at once, so these
// counts model time only.
constexpr uint8_t kDivideCycles = 39;
constexpr uint8_t kOverflowCycles = 6;

}  // namespace

// Only address bits 2-4 pick the register, so the block repeats every 32 bytes. Writing DVDNT or
// DVDNTL starts a division, so DVSR, and DVDNTH for a 64-bit dividend, must be in place first.
void Sh7604OnChip::writeDivuLong(uint32_t address, uint32_t value) {
  Sh7604DivuState& d = divu;
  switch (address & 0x1C) {
    case 0x00: d.dvsr = value; return;
    case 0x04:
      d.dvdntl = value;
      d.dvdnth = value & 0x80000000u ? 0xFFFFFFFFu : 0;
      runDivide();
      return;
    case 0x08:
      // Bit 0, the overflow flag, can be cleared but not set by a write: with DVCR at 1, writing 3
      // gives 3 and writing 2 gives 2.
      d.dvcr = (d.dvcr & value & 1) | (value & 2);
      board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
      return;
    case 0x0C:
      d.vcrdiv = value & 0x7F;
      board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
      return;
    case 0x10: d.dvdnth = value; return;
    case 0x14:
      d.dvdntl = value;
      runDivide();
      return;
    default: return;
  }
}

void Sh7604OnChip::runDivide() {
  Sh7604DivuState& d = divu;
  d.divuBusyCycles = kDivideCycles;
  d.divuSkipNextCount = board.inBatch[k];
  if (board.inBatch[k]) {
    board.peripheralHold[k] = true;
    board.refreshSh2ExternalExecutionBlocked(ThirtyTwoXHardware::CoreId(k));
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
    // Division truncates toward zero, so the remainder takes the dividend's sign: -7 / 2 leaves -3
    // and -1.
    const int64_t q = dividend / divisor;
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
  // On overflow DVDNTH keeps the dividend's high half, and the busy time drops from 39 cycles to
  // 6.
  d.dvdntl = overflowQuotient;
  d.divuBusyCycles = kOverflowCycles;
  d.dvcr |= 1;
  board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
}

void Sh7604OnChip::waitForDivide() {
  // The batch's elapsed cycles are settled first, so that only what is left of the division is
  // waited for.
  catchUp();
  waitForDivideRead();
}

// --- Serial interface ---

uint64_t Sh7604OnChip::sciByteCycles(const Sh7604SciState& s) {
  const bool clocked = s.smr & 0x80;
  // The asynchronous 8 is a start bit and seven data bits; an eighth data bit, parity or
  // multiprocessor bit and stop bits follow. With SMR 0 and BRR $FF: 10 bits, shift 7, (256 << 7)
  // * 10 = 327680 cycles.
  const uint64_t bits =
      clocked ? 8 : 8 + ((s.smr & 0x40) ? 0 : 1) + ((s.smr & 0x24) ? 1 : 0) + ((s.smr & 0x08) ? 2 : 1);
  const uint32_t shift = 2 * (s.smr & 3) + (clocked ? 4 : 7);
  return ((uint64_t{s.brr} + 1) << shift) * bits;
}

void Sh7604OnChip::startSciTransmit() {
  Sh7604SciState& s = sci;
  if (!(s.scr & 0x20) || s.sciTransmitting) return;
  const bool clocked = s.smr & 0x80;
  // The byte is copied out of TDR, so the program may load the next one while this one shifts.
  s.sciShiftByte = !clocked && (s.smr & 0x40) ? s.tdr & 0x7F : s.tdr;
  s.sciTransmitting = true;
  if (s.scr & 0x02) {
    s.sciTransmitCountdown = ~uint64_t{0};  // external clock: never ends here
  } else {
    s.sciTransmitCountdown = sciByteCycles(s);
  }
  invalidateTimerDeadline();
  if (board.inBatch[k]) {
    board.peripheralHold[k] = true;
    board.refreshSh2ExternalExecutionBlocked(ThirtyTwoXHardware::CoreId(k));
  }
  s.ssr = static_cast<uint8_t>((s.ssr | 0x80) & ~0x04);
}

void Sh7604OnChip::completeSciTransmit() {
  Sh7604SciState& s = sci;
  Sh7604SciState& other = this->other().sci;
  // With the other core's receiver disabled the byte is dropped and no flag records it.
  if (other.scr & 0x10) {
    if (other.ssr & 0x40) {
      other.ssr |= 0x20;  // overrun: the byte is lost
    } else {
      other.rdr = s.sciShiftByte;
      other.ssr |= 0x40;
    }
  }
  // Cleared before the restart below, because startSciTransmit returns at once while it is set.
  s.sciTransmitting = false;
  s.sciTransmitCountdown = 0;
  // TDRE is the program's "TDR is free" flag: clear means a byte waits.
  if ((s.scr & 0x20) && !(s.ssr & 0x80)) {
    startSciTransmit();
  } else {
    s.ssr |= 0x84;
  }
  // Both cores' flags may have changed: the sender's transmit flags and the receiver's receive
  // flags.
  board.refreshCoreInterrupts(ThirtyTwoXHardware::kMaster);
  board.refreshCoreInterrupts(ThirtyTwoXHardware::kSlave);
}
