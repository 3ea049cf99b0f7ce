// The SH7604's free-running timer and watchdog per core, and the timing that
// moves all of a core's on-chip countdowns (timers, the serial transmitter,
// the divider) as the scheduler hands out cycles: a cached deadline of the
// next event and FRT cycles accumulated while nothing else runs.
#include <algorithm>

#include "addons/mars/mars_board.h"
#include "addons/mars/mars_sh7604.h"

namespace {

// Marks that no event lies ahead. As the largest value it loses each std::min against a real
// distance, so it needs no case of its own there.
constexpr uint64_t kNever = ~uint64_t{0};
// The FTCSR bits that are flags. Bit 0 is left out because it is a setting (clear the counter on
// compare match A), not something that can be flagged or acknowledged.
constexpr uint8_t kFtcsrFlags = 0x8E;

// Counts from FRC up to the next time it equals target (a full period when
// it already does).
constexpr uint64_t countsTo(uint16_t frc, uint16_t target) {
  // The 16-bit cast makes the distance wrap with the counter: from 0xFFFE to a target of 3 it is 5
  // counts.
  const uint32_t d = static_cast<uint16_t>(target - frc);
  return d == 0 ? 65536 : d;
}

// Counts of a free run from frc: the flags met within n counts.
uint8_t flagsWithin(uint16_t frc, uint64_t n, uint16_t ocra, uint16_t ocrb) {
  // All three distances are at least 1, so n = 0 yields no flags. 0x08 is match A, 0x04 match B
  // and 0x02 the overflow from 0xFFFF to 0.
  uint8_t flags = 0;
  if (n >= countsTo(frc, ocra)) flags |= 0x08;
  if (n >= countsTo(frc, ocrb)) flags |= 0x04;
  if (n >= (frc == 0 ? 65536u : 65536u - frc)) flags |= 0x02;
  return flags;
}

}  // namespace

// --- Free-running timer ---

void Sh7604OnChip::advanceFrt(uint64_t cycles) {
  Sh7604FrtState& f = frt;
  const uint32_t cks = f.tcr & 3;
  if (cycles == 0 || cks == 3) return;
  f.frtPrescaler += cycles;
  // Clock selects 0, 1 and 2 divide by 8, 32 and 128, that is shifts of 3, 5 and 7. The remainder
  // stays in frtPrescaler, so splitting a run of cycles over several calls gives the same count.
  const uint32_t shift = 2 * cks + 3;
  const uint64_t counts = f.frtPrescaler >> shift;
  f.frtPrescaler &= (uint64_t{1} << shift) - 1;
  if (counts == 0) return;
  const uint8_t before = f.ftcsr;
  // Free run: either match A does not clear the counter, or the match is not reached in this call.
  // The flags must be worked out before FRC moves, since they depend on where it started.
  if (!(f.ftcsr & 1) || counts < countsTo(f.frc, f.ocra)) {
    f.ftcsr |= flagsWithin(f.frc, counts, f.ocra, f.ocrb);
    f.frc = static_cast<uint16_t>(f.frc + counts);
  } else {
    // Compare match A clears the counter: the rest runs in periods of OCRA
    // counts from 0.
    const uint64_t toA = countsTo(f.frc, f.ocra);
    f.ftcsr |= flagsWithin(f.frc, toA, f.ocra, f.ocrb) | 0x08;
    // With FRC 90, OCRA 100 and 250 counts, 10 lead to the match and 240 remain. Whole periods of
    // 100 come off, leaving FRC at 40.
    uint64_t rest = counts - toA;
    const uint64_t period = f.ocra == 0 ? 65536 : f.ocra;
    // At least one whole period passed, so B was met if it lies inside the period. An overflow
    // needs OCRA = 0, where the match coincides with the wrap.
    if (rest >= period) {
      f.ftcsr |= 0x08;
      if (f.ocrb < period) f.ftcsr |= 0x04;
      if (f.ocra == 0) f.ftcsr |= 0x02;
      rest %= period;
    }
    f.ftcsr |= flagsWithin(0, rest, f.ocra, f.ocrb) & ~0x08;
    f.frc = static_cast<uint16_t>(rest);
  }
  // Comparing with the flags at entry spares the interrupt refresh when no new flag rose.
  if ((f.ftcsr ^ before) & kFtcsrFlags) board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
}

void Sh7604OnChip::writeFrtByte(uint32_t address, uint8_t value) {
  if (deferTimerWrite(true, address, value)) return;
  applyFrtByte(address, value);
}

void Sh7604OnChip::applyFrtByte(uint32_t address, uint8_t value) {
  // Cycles still deferred belong to the time before this write, so they must be counted under the
  // old register values.
  flushDeferredFrtCycles();
  Sh7604FrtState& f = frt;
  const uint32_t r = address & 0xF;
  // These offsets change inputs of cyclesUntilTimerEvent. TIER, the temp byte and TOCR are not
  // read there, so writing them leaves the cached deadline valid.
  if (r == 1 || r == 3 || r == 5 || r == 6) invalidateTimerDeadline();
  switch (r) {
    case 0x0:
      f.tier = value & 0x8E;
      board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
      break;
    case 0x1: {
      // A flag falls only if its bit is set in ftcsrReadAsOne and the write has 0 there; a written
      // 1 never raises one. With flags 0x0A, a mask of 0x08 and a write of 0, only 0x08 goes and
      // 0x02 stays.
      const uint8_t cleared = f.ftcsrReadAsOne & ~value & kFtcsrFlags;
      f.ftcsr = static_cast<uint8_t>(((f.ftcsr & ~cleared) & kFtcsrFlags) | (value & 1));
      f.ftcsrReadAsOne &= static_cast<uint8_t>(~cleared);
      board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
      break;
    }
    case 0x2:
    // The high byte waits here until the low byte arrives and both are stored together, so the
    // high byte has to come first: 0x12 then 0x34 gives 0x1234.
    case 0x4: f.frtTemp = value; break;
    case 0x3: f.frc = static_cast<uint16_t>(f.frtTemp << 8 | value); break;
    // OCRA and OCRB share one address; bit 4 of TOCR picks which of them the write reaches.
    case 0x5: (f.tocr & 0x10 ? f.ocrb : f.ocra) = static_cast<uint16_t>(f.frtTemp << 8 | value); break;
    case 0x6:
      // A remainder from a larger divider could exceed a whole count of the new one, and
      // cyclesUntilTimerEvent subtracts it from the distance in cycles, which would then
      // underflow.
      if ((f.tcr ^ value) & 3) f.frtPrescaler = 0;
      f.tcr = value & 0x83;
      break;
    case 0x7: f.tocr = value & 0x13; break;
    default: break;
  }
}

bool Sh7604OnChip::deferTimerWrite(bool frtWrite, uint32_t address, uint16_t value) {
  // A false return tells the caller to apply the write itself. Otherwise it is queued, and the
  // core is put on peripheral hold before its blocked state is refreshed.
  if (!board.inBatch[k] || timedTimerWriteCount >= 4) return false;
  timedTimerWrites[timedTimerWriteCount++] = Sh7604TimedTimerWrite{address, value, uint8_t{frtWrite}};
  board.peripheralHold[k] = true;
  board.refreshSh2ExternalExecutionBlocked(ThirtyTwoXHardware::CoreId(k));
  return true;
}

void Sh7604OnChip::replayTimedTimerWrites() {
  const uint8_t n = timedTimerWriteCount;
  // The queue is emptied first, then applied in the order written. The apply functions are called
  // directly, so a replayed write cannot be queued again.
  timedTimerWriteCount = 0;
  for (uint8_t i = 0; i < n; ++i) {
    const Sh7604TimedTimerWrite& w = timedTimerWrites[i];
    if (w.kind == 1)
      applyFrtByte(w.address, static_cast<uint8_t>(w.value));
    else
      applyWdtWord(w.address, w.value);
  }
}

// --- Watchdog ---

uint8_t Sh7604OnChip::readWdtByte(uint32_t address) const {
  const Sh7604Units& u = *this;
  switch (address) {
    case 0xFFFFFE80: return u.wdt.wtcsr;
    case 0xFFFFFE81: return u.wdt.wtcnt;
    case 0xFFFFFE83: return u.wdt.rstcsr;
    case 0xFFFFFEE2: return static_cast<uint8_t>(u.divu.divuLevel << 4 | u.dmac.dmacLevel);
    case 0xFFFFFEE3: return static_cast<uint8_t>(u.wdt.wdtLevel << 4);
    case 0xFFFFFEE4: return u.wdt.wdtVector;
    default: return 0;
  }
}

uint16_t Sh7604OnChip::readWdtWord(uint32_t address) const {
  // An odd address is rounded down and the word is built from two byte reads. A byte without a
  // register reads 0, so 0xFFFFFE82 gives RSTCSR in the low half.
  const uint32_t even = address & ~1u;
  return static_cast<uint16_t>(readWdtByte(even) << 8 | readWdtByte(even + 1));
}

void Sh7604OnChip::writeWdtWord(uint32_t address, uint16_t value) {
  address &= ~1u;
  // Only WTCSR and WTCNT affect when the watchdog overflows, so writes to the other registers take
  // effect at once, even in a batch.
  if (address == 0xFFFFFE80u && deferTimerWrite(false, address, value)) return;
  applyWdtWord(address, value);
}

void Sh7604OnChip::applyWdtWord(uint32_t address, uint16_t value) {
  Sh7604Units& u = *this;
  const auto id = ThirtyTwoXHardware::CoreId(k);
  Sh7604WdtState& w = u.wdt;
  const uint8_t hi = static_cast<uint8_t>(value >> 8), lo = static_cast<uint8_t>(value);
  switch (address) {
    case 0xFFFFFE80:
      // The keys in the high byte keep a runaway program from reaching it.
      if (hi == 0xA5) {
        invalidateTimerDeadline();
        // Bit 7 survives only if it was set and is written as 1, so a program can clear the
        // overflow flag but not raise it. From 0x98, writing 0x20 gives 0x38: flag cleared, timer
        // running.
        w.wtcsr = static_cast<uint8_t>((lo & 0x7F) | 0x18 | (w.wtcsr & lo & 0x80));
        // Clearing the enable bit also zeroes the count, so a stopped watchdog starts over from 0.
        if (!(lo & 0x20)) w.wtcnt = 0;
        w.wdtPrescaler = 0;
        board.refreshCoreInterrupts(id);
      } else if (hi == 0x5A) {
        // Invalidating also flushes deferred cycles; done after the store, they would be added to
        // the new count.
        invalidateTimerDeadline();
        w.wtcnt = lo;
      }
      break;
    case 0xFFFFFE82:
      // Clearing bit 7 takes the exact word 0xA500. The 0x5A key writes bits 6 and 5 only and
      // carries bit 7 over.
      if (value == 0xA500)
        w.rstcsr &= 0x7F;
      else if (hi == 0x5A)
        w.rstcsr = static_cast<uint8_t>((w.rstcsr & 0x80) | (lo & 0x60) | 0x1F);
      break;
    case 0xFFFFFEE2:
      // Three levels share the word, one per nibble from the top: 0x5A30 sets the divider to 5,
      // the DMAC to 10 and the watchdog to 3.
      u.divu.divuLevel = static_cast<uint8_t>(value >> 12);
      u.dmac.dmacLevel = static_cast<uint8_t>(value >> 8 & 15);
      w.wdtLevel = static_cast<uint8_t>(value >> 4 & 15);
      board.refreshCoreInterrupts(id);
      break;
    case 0xFFFFFEE4:
      w.wdtVector = hi & 0x7F;
      board.refreshCoreInterrupts(id);
      break;
    default: break;
  }
}

void Sh7604OnChip::advanceWdt(uint64_t cycles) {
  Sh7604WdtState& w = wdt;
  const auto id = ThirtyTwoXHardware::CoreId(k);
  // Both countdowns run ahead of the enable test below because a watchdog-mode overflow stops the
  // timer while they are still pending. The std::min keeps them from wrapping below 0.
  w.wdtPulseCountdown -= std::min(w.wdtPulseCountdown, cycles);
  if (w.wdtResetCountdown != 0) {
    w.wdtResetCountdown -= std::min(w.wdtResetCountdown, cycles);
    if (w.wdtResetCountdown == 0) {
      board.resetSh7604Core(id, !(w.rstcsr & 0x20));
      return;
    }
  }
  if (!(w.wtcsr & 0x20)) return;
  const uint32_t divisor = kSh7604WdtDivisors[w.wtcsr & 7];
  w.wdtPrescaler += cycles;
  const uint64_t counts = w.wdtPrescaler / divisor;
  w.wdtPrescaler %= divisor;
  // In interval mode the cast below wraps the count: 250 plus 10 counts is 260, which leaves 4 and
  // raises the flag.
  const uint64_t sum = w.wtcnt + counts;
  if (sum <= 255) {
    // Short of the overflow the count's distance to it fell by the cycles,
    // as the cached deadline does (advanceTimersToEvent).
    w.wtcnt = static_cast<uint8_t>(sum);
    return;
  }
  invalidateTimerDeadline();
  if (!(w.wtcsr & 0x40)) {
    w.wtcnt = static_cast<uint8_t>(sum);
    w.wtcsr |= 0x80;
    board.refreshCoreInterrupts(id);
    return;
  }
  // In watchdog mode the overflow is recorded in RSTCSR and the timer stops. Only the master sends
  // VRES; bit 6 of RSTCSR starts the 512 cycles to this core's own reset.
  w.rstcsr |= 0x80;
  w.wtcsr = 0x18;
  w.wtcnt = 0;
  w.wdtPrescaler = 0;
  if (isMaster()) {
    w.wdtPulseCountdown = 128;
    board.deliverVresInterrupt();
  }
  if (w.rstcsr & 0x40) w.wdtResetCountdown = 512;
}

// --- Advancing a core's on-chip timing ---

void Sh7604OnChip::advanceTimersToEvent(uint64_t cycles) {
  flushDeferredFrtCycles();
  Sh7604Units& u = *this;
  // Strictly short of the deadline, so no counted event falls in these cycles and the cache can be
  // reduced instead of recomputed.
  const bool fast = deadlineValid && cycles < deadlineCache;
  const bool onlyFrt = !u.sci.sciTransmitting && !(u.wdt.wtcsr & 0x20) && u.wdt.wdtPulseCountdown == 0 &&
                       u.wdt.wdtResetCountdown == 0;
  if (fast && onlyFrt) {
    const uint32_t cks = u.frt.tcr & 3;
    // With nothing but the FRT to move and less than one full count gathered, only the prescaler
    // changes: at divide by 8, 3 plus 4 cycles is 7, still no count.
    if (cks != 3 && ((u.frt.frtPrescaler + cycles) >> (2 * cks + 3)) == 0) {
      u.frt.frtPrescaler += cycles;
      if (deadlineCache != kNever) deadlineCache -= cycles;
      return;
    }
  }
  uint64_t left = cycles;
  // The loop goes round again if completeSciTransmit leaves the transmitter busy, so one long
  // advance can finish several transmissions.
  while (left != 0 && u.sci.sciTransmitting && u.sci.sciTransmitCountdown != kNever) {
    if (left < u.sci.sciTransmitCountdown) {
      u.sci.sciTransmitCountdown -= left;
      break;
    }
    left -= u.sci.sciTransmitCountdown;
    u.sci.sciTransmitCountdown = 0;
    completeSciTransmit();
  }
  // The FRT is split at a pending reset: with 100 cycles to go and 150 to advance, it runs 100,
  // the watchdog resets the core, and the other 50 run on the state the reset left.
  const uint64_t first = u.wdt.wdtResetCountdown != 0 ? std::min(u.wdt.wdtResetCountdown, cycles) : cycles;
  advanceFrt(first);
  advanceWdt(cycles);
  advanceFrt(cycles - first);
  // A watchdog-mode overflow with its flag already set is not part of the deadline, so the cache
  // is dropped in that state. deadlineValid is tested again because the calls above may have
  // cleared it.
  if (fast && !((u.wdt.wtcsr & 0x60) == 0x60 && (u.wdt.rstcsr & 0x80)) && deadlineValid) {
    if (deadlineCache != kNever) deadlineCache -= cycles;
  } else {
    deadlineValid = false;
  }
}

void Sh7604OnChip::advanceTimers(uint64_t cycles) {
  Sh7604DivuState& d = divu;
  // The skip is used up by one call, even one of 0 cycles, as this comes before the early return.
  if (d.divuSkipNextCount) {
    d.divuSkipNextCount = false;
  } else {
    d.divuBusyCycles = static_cast<uint8_t>(d.divuBusyCycles - std::min<uint64_t>(d.divuBusyCycles, cycles));
  }
  if (cycles == 0) return;
  // Nothing happens within these cycles, so they are only summed; the deadline still moves so that
  // later calls compare against the right distance.
  if (board.segment.active && deadlineValid && deadlineDeferrable && deadlineCache > cycles) {
    deferredFrtCycles += cycles;
    if (deadlineCache != kNever) deadlineCache -= cycles;
    return;
  }
  advanceTimersToEvent(cycles);
}

uint64_t Sh7604OnChip::cyclesUntilTimerEvent() const {
  const Sh7604Units& u = *this;
  uint64_t t = kNever;
  if (u.sci.sciTransmitting) t = u.sci.sciTransmitCountdown;
  const Sh7604WdtState& w = u.wdt;
  // An overflow whose flag is already up is not counted as an event.
  const bool overflowFlagged = (w.wtcsr & 0x40) ? (w.rstcsr & 0x80) : (w.wtcsr & 0x80);
  if ((w.wtcsr & 0x20) && !overflowFlagged) {
    const uint64_t divisor = kSh7604WdtDivisors[w.wtcsr & 7];
    // At a count of 254, a divisor of 64 and 10 cycles in the prescaler, the overflow is 2 * 64 -
    // 10 = 118 cycles away.
    t = std::min(t, (256 - uint64_t{w.wtcnt}) * divisor - w.wdtPrescaler);
  }
  if (w.wdtPulseCountdown != 0) t = std::min(t, w.wdtPulseCountdown);
  if (w.wdtResetCountdown != 0) t = std::min(t, w.wdtResetCountdown);
  const Sh7604FrtState& f = u.frt;
  const uint32_t cks = f.tcr & 3;
  if (cks != 3) {
    uint64_t counts = kNever;
    const uint64_t toA = countsTo(f.frc, f.ocra);
    if (!(f.ftcsr & 0x08)) counts = toA;
    if (!(f.ftcsr & 0x04)) {
      // From FRC 50 with OCRA 100 and OCRB 20, B is first met after the clear: 50 counts to A plus
      // 20, so 70.
      uint64_t toB = countsTo(f.frc, f.ocrb);
      // With CCLRA the counter never passes OCRA: B is met only inside a period.
      if ((f.ftcsr & 1) && toB > toA) toB = f.ocrb < (f.ocra == 0 ? 65536u : f.ocra) ? toA + f.ocrb : kNever;
      counts = std::min(counts, toB);
    }
    if (!(f.ftcsr & 0x02)) {
      uint64_t toOvf = f.frc == 0 ? 65536 : 65536 - f.frc;
      if ((f.ftcsr & 1) && toOvf > toA) toOvf = f.ocra == 0 ? toA : kNever;
      counts = std::min(counts, toOvf);
    }
    // Counts become cycles less those already gathered: 3 counts at divide by 32 with 10 in the
    // prescaler are 86 cycles.
    if (counts != kNever) t = std::min(t, (counts << (2 * cks + 3)) - f.frtPrescaler);
  }
  return t;
}

void Sh7604OnChip::refreshTimerDeadline() {
  const Sh7604Units& u = *this;
  deadlineCache = cyclesUntilTimerEvent();
  deadlineValid = true;
  // A watchdog counting as an interval timer with its flag clear overflows
  // only at an event, so short of the deadline its count just moves.
  const bool wdtQuiet = !(u.wdt.wtcsr & 0x20) || (u.wdt.wtcsr & 0xC0) == 0;
  // A flush moves just the watchdog and the FRT, so deferring is ruled out while the transmitter
  // or either watchdog countdown runs.
  deadlineDeferrable = !u.sci.sciTransmitting && wdtQuiet && u.wdt.wdtPulseCountdown == 0 &&
                       u.wdt.wdtResetCountdown == 0 && (u.frt.tcr & 3) != 3;
}

void Sh7604OnChip::invalidateTimerDeadline() {
  flushDeferredFrtCycles();
  deadlineValid = false;
}

void Sh7604OnChip::flushDeferredFrtCycles() {
  const uint64_t n = deferredFrtCycles;
  if (n == 0) return;
  // Zeroed before the calls, because advanceWdt can come back here through invalidateTimerDeadline
  // and must not count the cycles twice.
  deferredFrtCycles = 0;
  // Neither unit meets an event in deferred cycles: the order is free, and
  // the FRT's call last costs the common case nothing more.
  if (wdt.wtcsr & 0x20) advanceWdt(n);
  advanceFrt(n);
}

void Sh7604OnChip::chargeResetSequence() {
  // The same choice as in advanceTimers, for a fixed 12 cycles and without touching the divider's
  // busy count.
  if (board.segment.active && deadlineValid && deadlineDeferrable && deadlineCache > 12) {
    deferredFrtCycles += 12;
    deadlineCache -= 12;
  } else {
    advanceTimersToEvent(12);
  }
}
