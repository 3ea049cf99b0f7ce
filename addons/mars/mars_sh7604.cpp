// Each SH-2's on-chip register window ($FFFFFE00-$FFFFFFFF): which unit an
// address reaches, the widths each unit accepts, byte merges, read masks,
// the read-then-clear latches, the timer's shared temporary byte, the catch-up
// of the timers before a timed register is read and the wait cycles of an
// access; also a core reset of the units, their interrupt claims and the
// checks and rebuilding after a state load.
#include "addons/mars/mars_sh7604.h"

#include <algorithm>

#include "addons/mars/mars_board.h"

namespace {

// Inclusive at both ends; the routing below depends on these ranges not overlapping, since the
// first match wins.
constexpr bool inRange(uint32_t a, uint32_t lo, uint32_t hi) {
  return a >= lo && a <= hi;
}
constexpr bool isSerial(uint32_t a) {
  return inRange(a, 0xFFFFFE00u, 0xFFFFFE05u);
}
constexpr bool isFrt(uint32_t a) {
  return inRange(a, 0xFFFFFE10u, 0xFFFFFE19u);
}
constexpr bool isIprbVcr(uint32_t a) {
  return inRange(a, 0xFFFFFE60u, 0xFFFFFE69u);
}
constexpr bool isWdtBlock(uint32_t a) {
  return inRange(a, 0xFFFFFE80u, 0xFFFFFE83u) || inRange(a, 0xFFFFFEE2u, 0xFFFFFEE5u);
}
constexpr bool isDivider(uint32_t a) {
  return inRange(a, 0xFFFFFF00u, 0xFFFFFF1Fu);
}
constexpr bool isDmac(uint32_t a) {
  return inRange(a, 0xFFFFFF80u, 0xFFFFFFB3u);
}
constexpr bool isBar(uint32_t a) {
  return inRange(a, 0xFFFFFF40u, 0xFFFFFF43u) || inRange(a, 0xFFFFFF60u, 0xFFFFFF63u);
}
constexpr uint32_t kCcr = 0xFFFFFE92;

// ceil(n x 3 / 7): master clocks to SH-2 cycles, rounded up.
constexpr uint64_t cyclesForClocks(uint64_t n) {
  // Adding 6 before the division rounds up: 7 clocks give 27 / 7 = 3 cycles and 10 clocks give 36
  // / 7 = 5. Zero stays zero.
  return (3 * n + 6) / 7;
}

// IPRB bits 11-8: the free-running timer's level.
constexpr uint32_t frtLevel(uint16_t iprb) {
  // The shift binds tighter than the mask, so 0x3500 gives 5.
  return iprb >> 8 & 15;
}

}  // namespace

// Relies on k being 0 or 1: the exclusive or turns each into the other.
Sh7604OnChip& Sh7604OnChip::other() {
  return board.onChip[k ^ 1];
}

// Advances the timers by the part of the batch they haven't been given yet, then records the new
// total so the same cycles can't be charged twice. It must run before a timed value is sampled,
// and it does nothing outside a batch.
void Sh7604OnChip::catchUp() {
  if (!board.inBatch[k]) return;
  const zudarodi::Sh2Core& c = board.core(ThirtyTwoXHardware::CoreId(k));
  // The consumed count is used only while the core reports a running batch; the larger of the two
  // counts is the furthest point reached.
  const uint64_t t = std::max(board.batchStepCycles[k], c.batchRunning ? c.batchConsumedSoFar : uint64_t{0});
  if (t <= board.timerChargedInBatch[k]) return;
  advanceTimers(t - board.timerChargedInBatch[k]);
  board.timerChargedInBatch[k] = t;
}

// A CPU read of a timed unit: its timers are brought to the core's cycle and
// the spin-poll detector forgets what it saw.
void Sh7604OnChip::prepareTimedRead() {
  catchUp();
  board.pollDetect[k] = ThirtyTwoXHardware::Sh2CommPollDetectState{};
}

// Reads give the implemented bits only. An IPRB stored as 0x350F reads as 0x3500, while the stored
// value keeps its low bits.
uint16_t Sh7604OnChip::readIprbVcrWord(uint32_t a) const {
  switch (a & ~1u) {
    case 0xFFFFFE60: return sci.iprb & 0xFFF0;
    case 0xFFFFFE62: return sci.vcra & 0x7F7F;
    case 0xFFFFFE64: return sci.vcrb & 0x7F7F;
    case 0xFFFFFE66: return frt.vcrc & 0x7F7F;
    default: return frt.vcrd & 0x7F00;
  }
}

void Sh7604OnChip::writeIprbVcr(uint32_t a, uint16_t value, bool byteWrite) {
  // A word passes through unchanged. A byte fills the half its address selects and the other half
  // comes from the old value, so the old register must be passed in.
  const auto merge = [&](uint16_t old) -> uint16_t {
    if (!byteWrite) return value;
    return a & 1 ? static_cast<uint16_t>((old & 0xFF00) | (value & 0xFF))
                 : static_cast<uint16_t>((value & 0xFF) << 8 | (old & 0xFF));
  };
  switch (a & ~1u) {
    case 0xFFFFFE60: sci.iprb = merge(sci.iprb); break;
    case 0xFFFFFE62: sci.vcra = merge(sci.vcra); break;
    case 0xFFFFFE64: sci.vcrb = merge(sci.vcrb); break;
    case 0xFFFFFE66: frt.vcrc = merge(frt.vcrc) & 0x7F7F; break;
    default:
      // Only the high byte of VCRD exists; a byte to its odd address is lost.
      if (byteWrite && (a & 1)) return;
      frt.vcrd = static_cast<uint16_t>(((byteWrite ? value : value >> 8) & 0x7F) << 8);
      break;
  }
  // Reached by each write that stored something; the lost byte to VCRD's odd address returns
  // before it.
  board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
}

uint8_t Sh7604OnChip::readSerialByte(uint32_t a, bool cpuAccess) {
  Sh7604SciState& s = sci;
  switch (a & 7) {
    case 0: return s.smr;
    case 1: return s.brr;
    case 2: return s.scr;
    case 3: return s.tdr;
    case 4:
      // Records which of bits 7-3 the CPU has seen set; writeSerialByte lets only those be
      // cleared. The latch gathers over several reads and keeps its bits until a write clears the
      // flags.
      if (cpuAccess) s.ssrReadAsOne |= s.ssr & 0xF8;
      return s.ssr;
    default: return s.rdr;
  }
}

void Sh7604OnChip::writeSerialByte(uint32_t a, uint8_t value) {
  Sh7604SciState& s = sci;
  switch (a & 7) {
    case 0: s.smr = value; return;
    case 1: s.brr = value; return;
    case 3: s.tdr = value; return;
    case 5: return;  // RDR is read-only
    case 2: {
      const bool teWas = s.scr & 0x20;
      s.scr = value;
      // The edge matters, not the level: writing SCR with bit 5 already off leaves the transmit
      // state alone. On the fall both fields are reset together, as acceptLoadedState refuses an
      // idle transmitter with a countdown left.
      if (teWas && !(value & 0x20)) {
        s.sciTransmitting = false;
        s.sciTransmitCountdown = 0;
        invalidateTimerDeadline();
        s.ssr |= 0x84;
      }
      board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
      return;
    }
    default: {
      const uint8_t before = s.ssr;
      // Software clears a flag by reading it as one and then writing zero. If 0xC0 was latched,
      // writing 0x40 leaves bit 6 and clears bit 7. A flag that rose after the last read isn't in
      // the latch and so survives the write.
      const uint8_t cleared = s.ssrReadAsOne & ~value & 0xF8;
      s.ssr &= static_cast<uint8_t>(~cleared);
      s.ssrReadAsOne &= static_cast<uint8_t>(~cleared);
      if (s.scr & 0x20) {
        if (cleared & 0x80) s.ssr &= static_cast<uint8_t>(~0x84);
      } else {
        s.ssr |= 0x84;
      }
      // Bit 0 is the one bit that follows the written value directly. The others change through
      // the clearing rule above or are forced by the transmitter state.
      s.ssr = static_cast<uint8_t>((s.ssr & ~1u) | (value & 1));
      // Compares with the value from before the write, so writing zero again to a cleared bit 7
      // doesn't start a second byte.
      if ((before & 0x80) && !(s.ssr & 0x80)) startSciTransmit();
      board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
      return;
    }
  }
}

uint8_t Sh7604OnChip::readFrtByte(uint32_t a, bool cpuAccess) {
  if (cpuAccess) prepareTimedRead();
  // Cycles may be held back instead of being applied at once. They must be in the counter before
  // it is read, also for a read that isn't the CPU's.
  flushDeferredFrtCycles();
  Sh7604FrtState& f = frt;
  uint8_t v = 0;
  const bool ocrb = f.tocr & 0x10;
  switch (a & 0xF) {
    case 0x0: v = f.tier | 1; break;
    case 0x1:
      // Only flags in bits 7 and 3-1 take part in the read-then-clear rule. Bit 0 is left out of
      // the latch.
      if (cpuAccess) f.ftcsrReadAsOne |= f.ftcsr & 0x8E;
      v = f.ftcsr;
      break;
    case 0x2:
      // FRC is 16 bits wide but is read by bytes. Saving the low half here keeps a carry between
      // the two reads from mixing an old and a new value, as long as the high byte is read first.
      f.frtTemp = static_cast<uint8_t>(f.frc);
      v = static_cast<uint8_t>(f.frc >> 8);
      break;
    // The compare registers come straight from the store and leave the temporary byte as it was.
    case 0x4: v = static_cast<uint8_t>((ocrb ? f.ocrb : f.ocra) >> 8); break;
    case 0x5: v = static_cast<uint8_t>(ocrb ? f.ocrb : f.ocra); break;
    case 0x6: v = f.tcr & 0x83; break;
    case 0x7: v = (f.tocr & 0xF3) | 0xE0; break;
    case 0x8:
      f.frtTemp = static_cast<uint8_t>(f.icr);
      v = static_cast<uint8_t>(f.icr >> 8);
      break;
    default: v = f.frtTemp; break;  // FE13, FE19
  }
  flushDeferredFrtCycles();
  return v;
}

uint8_t Sh7604OnChip::readByte(uint32_t a, bool cpuAccess) {
  if (isSerial(a)) return readSerialByte(a, cpuAccess);
  if (isFrt(a)) return readFrtByte(a, cpuAccess);
  if (isIprbVcr(a)) {
    const uint16_t w = readIprbVcrWord(a);
    return static_cast<uint8_t>(a & 1 ? w : w >> 8);
  }
  // The address offset is the channel number: FE71 gives 0 and FE72 gives 1.
  if (a == 0xFFFFFE71 || a == 0xFFFFFE72) return dmac.drcr[a - 0xFFFFFE71];
  if (isWdtBlock(a)) {
    if (cpuAccess) prepareTimedRead();
    // Held-back cycles are applied before the watchdog is sampled too, also when the read isn't
    // the CPU's.
    flushDeferredFrtCycles();
    return readWdtByte(a);
  }
  if (a == kCcr) return ccr;
  if (isDmac(a)) {
    if (cpuAccess) board.pollDetect[k] = ThirtyTwoXHardware::Sh2CommPollDetectState{};
    // Only the byte that holds bits 7-0 marks the register as read. The word path does the same
    // for the low half, so a long read as two words marks it once.
    const uint16_t w = readDmacHalf(a & ~1u, cpuAccess && (a & 3) == 3);
    return static_cast<uint8_t>(a & 1 ? w : w >> 8);
  }
  return 0;  // divider and user-break bytes, and everything unlisted
}

uint16_t Sh7604OnChip::readWord(uint32_t a, bool cpuAccess) {
  // FE70 and FE72 pair a DRCR with an unlisted neighbour that reads as zero: a word at FE70 has
  // DRCR0 in its low byte, one at FE72 has DRCR1 in its high byte.
  if (isSerial(a) || isFrt(a) || a == 0xFFFFFE70 || a == 0xFFFFFE72) {
    // Kept as a separate statement so that the high byte is read first; for FRC and ICR that read
    // loads the byte the next one returns.
    const uint8_t hi = readByte(a, cpuAccess);
    return static_cast<uint16_t>(hi << 8 | readByte(a + 1, cpuAccess));
  }
  if (isIprbVcr(a)) return readIprbVcrWord(a);
  if (isWdtBlock(a)) {
    if (cpuAccess) prepareTimedRead();
    flushDeferredFrtCycles();
    return readWdtWord(a);
  }
  if (a == (kCcr & ~1u)) return static_cast<uint16_t>(ccr << 8);
  if (isDivider(a)) {
    if (cpuAccess) {
      // The catch-up comes first so that the wait is charged from the unit's present state and not
      // from where it stood earlier in the batch.
      prepareTimedRead();
      waitForDivideRead();
    }
    const Sh7604DivuState& d = divu;
    switch (a & 0x1E) {
      case 0x0A: return static_cast<uint16_t>(d.dvcr & 3);
      case 0x0E: return static_cast<uint16_t>(d.vcrdiv & 0x7F);
      default: return 0;  // FF08 and FF0C: the high halves of 2- and 7-bit values
    }
  }
  if (isBar(a)) {
    // isBar admits just two longs, so one comparison is enough to tell them apart.
    const uint32_t r = a >= 0xFFFFFF60u ? barb : bara;
    return static_cast<uint16_t>(a & 2 ? r : r >> 16);
  }
  if (isDmac(a)) {
    if (cpuAccess) board.pollDetect[k] = ThirtyTwoXHardware::Sh2CommPollDetectState{};
    return readDmacHalf(a, cpuAccess && (a & 2));
  }
  return 0;
}

uint32_t Sh7604OnChip::readDividerLong(uint32_t a) {
  prepareTimedRead();
  waitForDivideRead();
  const Sh7604DivuState& d = divu;
  switch (a & 0x1C) {
    case 0x00: return d.dvsr;
    case 0x08: return d.dvcr & 3;
    case 0x0C: return d.vcrdiv & 0x7F;
    case 0x10:
    case 0x18: return d.dvdnth;
    default: return d.dvdntl;  // FF04, FF14, FF1C
  }
}

// Charges the remaining divide time to the core as extra cycles and marks the divide as finished.
// The skip flag belongs to that count and is cleared with it.
void Sh7604OnChip::waitForDivideRead() {
  Sh7604DivuState& d = divu;
  if (d.divuBusyCycles == 0) return;
  board.host(ThirtyTwoXHardware::CoreId(k)).extraCycles += d.divuBusyCycles;
  d.divuBusyCycles = 0;
  d.divuSkipNextCount = false;
}

void Sh7604OnChip::writeByte(uint32_t a, uint8_t value, bool cpuAccess) {
  if (isSerial(a)) return writeSerialByte(a, value);
  if (isFrt(a)) {
    if (a <= 0xFFFFFE17u) writeFrtByte(a, value);
    return;
  }
  if (isIprbVcr(a)) return writeIprbVcr(a, value, true);
  if (a == 0xFFFFFE71 || a == 0xFFFFFE72) return writeDrcr(a - 0xFFFFFE71, value);
  if (isWdtBlock(a)) {
    const uint32_t even = a & ~1u;
    // The old word must be current before one of its bytes is written back, or the merge would
    // restore a stale value.
    flushDeferredFrtCycles();
    const uint16_t old = readWdtWord(even);
    const uint16_t merged = a & 1 ? static_cast<uint16_t>((old & 0xFF00) | value)
                                  : static_cast<uint16_t>(value << 8 | (old & 0xFF));
    return writeWdtWord(even, merged);
  }
  if (a == kCcr) return writeCcr(value);
  if (isDmac(a)) {
    const uint32_t even = a & ~1u;
    const uint32_t reg = a & ~3u;
    const bool listed =
        reg != 0xFFFFFFA4u && reg != 0xFFFFFFACu && (reg <= 0xFFFFFFA8u || reg == 0xFFFFFFB0u);
    // Passing false keeps this internal read from arming the read-then-clear latch. For an address
    // outside the list the other half is taken as zero.
    const uint16_t old = listed ? readDmacHalf(even, false) : 0;
    const uint16_t merged = a & 1 ? static_cast<uint16_t>((old & 0xFF00) | value)
                                  : static_cast<uint16_t>(value << 8 | (old & 0xFF));
    return writeDmacWord(even, merged);
  }
  (void)cpuAccess;
}

void Sh7604OnChip::writeWord(uint32_t a, uint16_t value, bool cpuAccess) {
  if (isSerial(a) || isFrt(a) || a == 0xFFFFFE70 || a == 0xFFFFFE72) {
    // Byte-wide registers take a word as two bytes, high first.
    writeByte(a, static_cast<uint8_t>(value >> 8), cpuAccess);
    writeByte(a + 1, static_cast<uint8_t>(value), cpuAccess);
    return;
  }
  if (isIprbVcr(a)) return writeIprbVcr(a, value, false);
  if (isWdtBlock(a)) return writeWdtWord(a, value);
  if (a == (kCcr & ~1u)) return;  // the CCR takes bytes only
  if (isDivider(a)) {
    if (cpuAccess) waitForDivide();
    // A word to FF0A reaches the register zero-extended: 0x0003 arrives as 0x00000003 at FF08. The
    // high halves carry no bits of these registers and are ignored.
    if ((a & 0x1E) == 0x0A) writeDivuLong(0xFFFFFF08u, value);
    if ((a & 0x1E) == 0x0E) writeDivuLong(0xFFFFFF0Cu, value);
    return;
  }
  if (isBar(a)) {
    uint32_t& r = a >= 0xFFFFFF60u ? barb : bara;
    // Replaces one half through the reference and keeps the other; the high half sits at the lower
    // address.
    r = a & 2 ? (r & 0xFFFF0000u) | value : (r & 0xFFFFu) | uint32_t{value} << 16;
    return;
  }
  if (isDmac(a)) writeDmacWord(a, value);
}

void Sh7604OnChip::writeLong(uint32_t a, uint32_t value) {
  if (isDivider(a)) {
    waitForDivide();
    writeDivuLong(a & 0xFFFFFF1Cu, value);
    return;
  }
  // Outside the divider a long is two word writes, high half first. Each goes through the routing
  // by itself, so the halves may be accepted or dropped separately.
  writeWord(a, static_cast<uint16_t>(value >> 16), true);
  writeWord(a + 2, static_cast<uint16_t>(value), true);
}

void Sh7604OnChip::writeDrcr(uint32_t n, uint8_t value) {
  Sh7604DmacState& d = dmac;
  const uint8_t old = d.drcr[n];
  d.drcr[n] = value & 3;
  // Channel 0, a selection that was already zero and one that stays nonzero all end here; only a
  // change of channel 1 to zero can start a transfer.
  if (n != 1 || old == 0 || d.drcr[1] != 0) return;
  // Channel 1 now answers the PWM request: a transfer may start at once when
  // nothing else of the controller runs.
  const bool active = board.dmacActiveMask >> k & 1;
  // Either channel with bit 9 and bit 0 set and bits 1 and 3 clear counts as running by itself,
  // and then the PWM channel isn't started here.
  const bool autoRequest = (d.chcr[0] & 0x20B) == 0x201 || (d.chcr[1] & 0x20B) == 0x201;
  const bool fifoChannel = (d.chcr[0] & 0x20B) == 0x001 && ((d.chcr[0] >> 10) & 3) == 1 &&
                           (d.sar[0] & 0xDFFFFFFFu) == 0x4012 && board.dreqRequested;
  // Needs an active controller, DMAOR with its low three bits at 001 (enabled, no error flags), a
  // waiting PWM request and channel 1 enabled in request mode without its end flag.
  if (active && (d.dmaor & 7) == 1 && !autoRequest && board.pwmDreqRequested && !fifoChannel &&
      (d.chcr[1] & 0x20B) == 1)
    handleDmacControlWrite(false);
}

// Adds the unit's own access time and any wait for the bus to the core's extra cycles. The first
// comparison has no lower bound, so the caller must pass an address inside the register window.
void Sh7604OnChip::chargeAccess(uint32_t a) {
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
  // An address outside the listed units costs nothing, and a busy bus adds no wait to it either.
  if (base == 0) return;
  const ThirtyTwoXHardware::CoreId id = ThirtyTwoXHardware::CoreId(k);
  zudarodi::Sh2Host& h = board.host(id);
  uint32_t wait = 0;
  // Only the other SH-2 holding the bus causes a wait. The time is taken one cycle past the extras
  // already charged, and the clocks left are rounded up: 14 remaining clocks give 48 / 7 = 6
  // cycles.
  if (board.busOwner == (isMaster() ? ThirtyTwoXHardware::busSlaveSh2 : ThirtyTwoXHardware::busMasterSh2)) {
    const uint64_t t = board.currentSh2CompletionMasterClock(id, uint64_t{h.extraCycles} + 1);
    if (board.busBusyUntilClock > t)
      wait = static_cast<uint32_t>(cyclesForClocks(board.busBusyUntilClock - t));
  }
  // The divide runs on while the access waits for the bus.
  if (wait != 0 && a >= 0xFFFFFF00 && a <= 0xFFFFFF1F) {
    // The busy count must be current before the wait is taken off it. The subtraction stops at
    // zero: 5 busy cycles and a wait of 9 leave 0. What the wait covers here isn't charged again
    // by waitForDivideRead.
    catchUp();
    uint8_t& busy = divu.divuBusyCycles;
    busy = static_cast<uint8_t>(busy - std::min<uint32_t>(busy, wait));
  }
  h.extraCycles += base + wait;
}

void Sh7604OnChip::resetRegisters() {
  // The cast limits the assignment to the Sh7604Units part, so the object's other members keep
  // their values unless they are set below.
  static_cast<Sh7604Units&>(*this) = Sh7604Units{};
  ccr = 0;
  deferredFrtCycles = 0;
  timedTimerWriteCount = 0;
  // Runs after the registers are cleared because the masks are derived from them; the cached
  // deadline and cache memo are dropped for the same reason.
  updateDmacMasks();
  cacheMetadata = Sh7604CacheMetadata{};
  invalidateTimerDeadline();
  invalidateCacheMemo();
}

// Gathers the units' requests into the core's pending levels. Each level keeps the vector of the
// first unit that claims it, so the order of the calls is the priority among equal levels:
// divider, DMAC channels 0 and 1, watchdog, serial unit, timer. Returns the levels claimed here.
// It only adds bits to the pending mask and clears none.
uint32_t Sh7604OnChip::claimInterruptLevels(zudarodi::Sh2Core& c) {
  uint32_t claimed = 0;
  const auto claim = [&](uint8_t level, bool request, uint8_t vector) {
    // Level 0 means the interrupt is masked. A taken level is refused: with IPRB at 0x3300 the
    // serial unit gets level 3 and the timer's vector is dropped while both request.
    if (!request || level == 0 || (claimed >> level & 1)) return;
    claimed |= 1u << level;
    c.pendingLevelMask |= 1u << level;
    c.levelVectors[level] = vector;
  };
  // Both low bits must be set, the overflow flag and its enable.
  claim(divu.divuLevel, (divu.dvcr & 3) == 3, static_cast<uint8_t>(divu.vcrdiv & 0x7F));
  for (uint32_t n = 0; n < 2; ++n)
    claim(dmac.dmacLevel, (dmac.chcr[n] & 6) == 6, static_cast<uint8_t>(dmac.vcrdma[n]));
  // Bit 7 set with bit 6 clear: an overflow in interval mode. In watchdog mode the same flag
  // raises no interrupt here.
  const bool wdtRequest = (wdt.wtcsr & 0xC0) == 0x80;
  wdt.wdtRequestLevel = wdtRequest ? wdt.wdtLevel : 0;
  claim(wdt.wdtLevel, wdtRequest, wdt.wdtVector);
  {
    const Sh7604SciState& s = sci;
    const uint8_t level = static_cast<uint8_t>(s.iprb >> 12);
    uint8_t vector = 0;
    bool request = true;
    // One vector is chosen per unit, in falling priority: receive errors, data received, transmit
    // register empty, transmission ended. The first two share the enable in bit 6. With SSR at
    // 0xC0 and SCR at 0xC0 the receive vector wins.
    if ((s.ssr & 0x38) && (s.scr & 0x40))
      vector = static_cast<uint8_t>(s.vcra >> 8 & 0x7F);
    else if ((s.ssr & 0x40) && (s.scr & 0x40))
      vector = static_cast<uint8_t>(s.vcra & 0x7F);
    else if ((s.ssr & 0x80) && (s.scr & 0x80))
      vector = static_cast<uint8_t>(s.vcrb >> 8 & 0x7F);
    else if ((s.ssr & 0x04) && (s.scr & 0x04))
      vector = static_cast<uint8_t>(s.vcrb & 0x7F);
    else
      request = false;
    // The request level is kept even when another unit has already taken that level.
    sci.sciRequestLevel = request ? level : 0;
    claim(level, request, vector);
  }
  {
    const Sh7604FrtState& f = frt;
    const uint8_t level = static_cast<uint8_t>(frtLevel(sci.iprb));
    uint8_t vector = 0;
    bool request = true;
    // Flags and enables share bit positions, so one AND tests them: input capture first, then
    // either compare match, then overflow.
    if ((f.ftcsr & 0x80) && (f.tier & 0x80))
      vector = static_cast<uint8_t>(f.vcrc >> 8 & 0x7F);
    else if (f.ftcsr & f.tier & 0x0C)
      vector = static_cast<uint8_t>(f.vcrc & 0x7F);
    else if (f.ftcsr & f.tier & 0x02)
      vector = static_cast<uint8_t>(f.vcrd >> 8 & 0x7F);
    else
      request = false;
    frt.frtRequestLevel = request ? level : 0;
    claim(level, request, vector);
  }
  return claimed;
}

// Checks a loaded state against the limits the code relies on and returns false at the first
// breach. The prescaler is the exception: it is folded into range before the checks, so it may
// have changed even when the state is refused.
bool Sh7604OnChip::acceptLoadedState() {
  {
    Sh7604FrtState& t = frt;
    const uint32_t cks = t.tcr & 3;
    // Clock select 3 uses no divisor, so the table isn't consulted and the prescaler is zero.
    t.frtPrescaler = cks == 3 ? 0 : t.frtPrescaler % kSh7604FrtDivisors[cks];
  }
  const Sh7604DmacState& d = dmac;
  if (d.dmacLevel > 15 || d.dmaor > 15 || (d.dmaorReadAsOne & ~6u) || d.rotationNextChannel > 1 ||
      d.drcr[0] > 3 || d.drcr[1] > 3)
    return false;
  // The transfer count is 24 bits wide, so 0xFFFFFF is the largest accepted value.
  for (int n = 0; n < 2; ++n)
    if (d.tcr[n] >= 0x1000000 || d.chcr[n] >= 0x10000 || d.vcrdma[n] > 0xFF) return false;
  if (divu.divuLevel > 15 || divu.divuBusyCycles > 39) return false;
  const Sh7604FrtState& t = frt;
  // These bits must be clear in the store. Some of them read as ones, such as TIER bit 0, but
  // readFrtByte adds those itself.
  if ((t.tier & 0x71) || (t.ftcsr & 0x70) || (t.tcr & 0x7C) || (t.tocr & 0xEC) || (t.ftcsrReadAsOne & 0x71) ||
      (t.vcrc & 0x8080) || (t.vcrd & 0x80FF) || t.frtRequestLevel > 15)
    return false;
  const Sh7604SciState& c = sci;
  // The latch may hold only flags that are still set, because a clear removes both together. SSR
  // 0x80 with a latch of 0x40 is refused.
  if ((c.ssrReadAsOne & ~0xF8u) || (c.ssrReadAsOne & ~c.ssr) || c.sciRequestLevel > 15) return false;
  if (!c.sciTransmitting) {
    if (c.sciTransmitCountdown != 0) return false;
  } else {
    if (!(c.scr & 0x20)) return false;
    // With SCR bit 1 set the countdown must hold all ones. Otherwise it must lie between 1 and the
    // length of one byte, and a transmitting unit must also have bit 5 set.
    if (c.scr & 0x02 ? c.sciTransmitCountdown != ~uint64_t{0}
                     : (c.sciTransmitCountdown == 0 || c.sciTransmitCountdown > sciByteCycles(c)))
      return false;
  }
  const Sh7604WdtState& w = wdt;
  if ((w.rstcsr & 0x1F) != 0x1F || w.wdtPulseCountdown > 128 || w.wdtResetCountdown > 512 ||
      w.wdtLevel > 15 || w.wdtRequestLevel > 15 || w.wdtVector > 127)
    return false;
  // Each entry has four valid bits and, below, six replacement bits, hence the limits 15 and 63.
  for (uint8_t v : cacheMetadata.valid)
    if (v > 15) return false;
  for (uint8_t l : cacheMetadata.lru)
    if (l > 63) return false;
  return true;
}

// Rebuilds what follows from the loaded registers and drops what belonged to the run before the
// load, such as held-back timer cycles. The DMAC masks need the loaded registers in place.
void Sh7604OnChip::finishStateLoad() {
  // Clears bits 5 and 4, so 0xFF becomes 0xCF.
  ccr &= 0xCF;
  invalidateCacheMemo();
  updateDmacMasks();
  divu.divuSkipNextCount = false;
  deferredFrtCycles = 0;
  timedTimerWriteCount = 0;
  // The next use must work the deadline out again from the loaded timers.
  deadlineValid = false;
}
