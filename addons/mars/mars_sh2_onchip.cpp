// Each SH-2's on-chip register window ($FFFFFE00-$FFFFFFFF): which unit an
// address reaches, the widths each unit accepts, byte merges, read masks,
// the read-then-clear latches, the timer's shared temporary byte and the
// catch-up of a core's timers before a timed register is read.
#include "addons/mars/mars_board.h"

namespace {

// Both ends belong to the range, so the bounds below name the last byte address of a unit, not the
// one after it.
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
// Two separate stretches lead to the same handlers. The addresses between them must not match,
// since the CCR at FE92 lies there and is tested later in the byte paths.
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

}  // namespace

// Brings the timers up to the cycle the core has reached inside its current batch.
// timerChargedInBatch holds what they have already been given, so repeated calls at one cycle add
// nothing. With 90 charged, a step count of 100 and 130 consumed, the timers advance by 40 and 130
// is stored. Outside a batch it does nothing.
void ThirtyTwoXHardware::catchUpSh7604OnChip(bool master) {
  const int k = index(master);
  if (!inBatch[k]) return;
  const zudarodi::Sh2Core& c = core(master);
  const uint64_t t = std::max(batchStepCycles[k], c.batchRunning ? c.batchConsumedSoFar : uint64_t{0});
  // The counts are unsigned: without this test a t behind the charged total would turn the
  // difference below into a huge advance.
  if (t <= timerChargedInBatch[k]) return;
  advanceSh7604Timers(master, t - timerChargedInBatch[k]);
  timerChargedInBatch[k] = t;
}

// A CPU read of a timed unit: its timers are brought to the core's cycle and
// the spin-poll detector forgets what it saw.
void ThirtyTwoXHardware::prepareSh7604TimedRead(bool master) {
  catchUpSh7604OnChip(master);
  pollDetect[index(master)] = Sh2CommPollDetectState{};
}

// The masks hide bits that the store may still hold: IPRB, VCRA and VCRB are kept as written,
// while VCRC and VCRD are already masked on a write. The default case stands for FE68, so the
// address must have passed isIprbVcr.
uint16_t ThirtyTwoXHardware::readSh7604IprbVcrWord(uint32_t a, bool master) const {
  const Sh7604Units& u = onChip[index(master)];
  switch (a & ~1u) {
    case 0xFFFFFE60: return u.sci.iprb & 0xFFF0;
    case 0xFFFFFE62: return u.sci.vcra & 0x7F7F;
    case 0xFFFFFE64: return u.sci.vcrb & 0x7F7F;
    case 0xFFFFFE66: return u.frt.vcrc & 0x7F7F;
    default: return u.frt.vcrd & 0x7F00;
  }
}

void ThirtyTwoXHardware::writeSh7604IprbVcr(uint32_t a, uint16_t value, bool byteWrite, bool master) {
  Sh7604Units& u = onChip[index(master)];
  // A byte write replaces one half and keeps the other. With 0x1234 stored, 0xAB gives 0xAB34 at
  // the even address and 0x12AB at the odd one.
  const auto merge = [&](uint16_t old) -> uint16_t {
    if (!byteWrite) return value;
    return a & 1 ? static_cast<uint16_t>((old & 0xFF00) | (value & 0xFF))
                 : static_cast<uint16_t>((value & 0xFF) << 8 | (old & 0xFF));
  };
  switch (a & ~1u) {
    case 0xFFFFFE60: u.sci.iprb = merge(u.sci.iprb); break;
    case 0xFFFFFE62: u.sci.vcra = merge(u.sci.vcra); break;
    case 0xFFFFFE64: u.sci.vcrb = merge(u.sci.vcrb); break;
    case 0xFFFFFE66: u.frt.vcrc = merge(u.frt.vcrc) & 0x7F7F; break;
    default:
      // Only the high byte of VCRD exists; a byte to its odd address is lost.
      if (byteWrite && (a & 1)) return;
      // A byte to the even address is itself the high byte, while a word brings it in bits 15-8.
      // The word 0x9A55 gives 0x9A, masked to 0x1A and stored as 0x1A00.
      u.frt.vcrd = static_cast<uint16_t>(((byteWrite ? value : value >> 8) & 0x7F) << 8);
      break;
  }
  // These registers hold interrupt levels and vectors, so a request that is already pending may
  // change its level or vector with the write.
  refreshCoreInterrupts(master);
}

uint8_t ThirtyTwoXHardware::readSh7604SerialByte(uint32_t a, bool master, bool cpuAccess) {
  Sh7604SciState& s = onChip[index(master)].sci;
  switch (a & 7) {
    case 0: return s.smr;
    case 1: return s.brr;
    case 2: return s.scr;
    case 3: return s.tdr;
    case 4:
      // A status flag can be cleared only after the CPU has seen it set, so the flags read as one
      // are collected here. An SSR of 0x84 adds 0x80 to the latch. Reads without cpuAccess leave
      // it alone, so they can't make a later clear succeed.
      if (cpuAccess) s.ssrReadAsOne |= s.ssr & 0xF8;
      return s.ssr;
    default: return s.rdr;
  }
}

void ThirtyTwoXHardware::writeSh7604SerialByte(uint32_t a, uint8_t value, bool master) {
  Sh7604SciState& s = onChip[index(master)].sci;
  switch (a & 7) {
    case 0: s.smr = value; return;
    case 1: s.brr = value; return;
    case 3: s.tdr = value; return;
    case 5: return;  // RDR is read-only
    case 2: {
      const bool teWas = s.scr & 0x20;
      s.scr = value;
      // Turning bit 5 off drops a byte in flight. The countdown goes to zero with the flag, and
      // the cached timer deadline is discarded because it may have been set by that byte.
      if (teWas && !(value & 0x20)) {
        s.sciTransmitting = false;
        s.sciTransmitCountdown = 0;
        invalidateSh7604TimerDeadline(master);
        s.ssr |= 0x84;
      }
      refreshCoreInterrupts(master);
      return;
    }
    default: {
      const uint8_t before = s.ssr;
      // A flag falls only if it was read as one and is now written as zero. With 0x80 latched,
      // writing 0x00 clears bit 7; with nothing latched the same write clears none of these flags.
      // The latch bit goes with the flag, so the next clear needs a new read.
      const uint8_t cleared = s.ssrReadAsOne & ~value & 0xF8;
      s.ssr &= static_cast<uint8_t>(~cleared);
      s.ssrReadAsOne &= static_cast<uint8_t>(~cleared);
      if (s.scr & 0x20) {
        // With the transmitter on, clearing bit 7 takes bit 2 with it. With it off, the other
        // branch holds both bits set whatever was written.
        if (cleared & 0x80) s.ssr &= static_cast<uint8_t>(~0x84);
      } else {
        s.ssr |= 0x84;
      }
      s.ssr = static_cast<uint8_t>((s.ssr & ~1u) | (value & 1));
      // Only a fall of bit 7 starts a byte. While the transmitter is off bit 7 has just been
      // forced back to one, so this can't fire. The start comes before the refresh so that the
      // interrupt lines reflect its result.
      if ((before & 0x80) && !(s.ssr & 0x80)) startSh7604SciTransmit(master);
      refreshCoreInterrupts(master);
      return;
    }
  }
}

// A CPU read first catches the timers up, then the deferred cycles are applied, so that the
// counter and flags are current before they are sampled.
uint8_t ThirtyTwoXHardware::readSh7604FrtByte(uint32_t a, bool master, bool cpuAccess) {
  if (cpuAccess) prepareSh7604TimedRead(master);
  flushDeferredSh7604FrtCycles(master);
  Sh7604FrtState& f = onChip[index(master)].frt;
  uint8_t v = 0;
  // Both compare registers share FE14 and FE15; bit 4 of TOCR picks which of them is seen there.
  const bool ocrb = f.tocr & 0x10;
  switch (a & 0xF) {
    case 0x0: v = f.tier | 1; break;
    case 0x1:
      if (cpuAccess) f.ftcsrReadAsOne |= f.ftcsr & 0x8E;
      v = f.ftcsr;
      break;
    case 0x2:
      // The high byte read saves the low byte, so the pair stays consistent even if the counter
      // moves between the two reads. With FRC at 0x12FF the read gives 0x12, and FE13 then gives
      // 0xFF from the temporary byte. FE13 read alone returns whatever was saved last, and ICR
      // shares the same byte.
      f.frtTemp = static_cast<uint8_t>(f.frc);
      v = static_cast<uint8_t>(f.frc >> 8);
      break;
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
  flushDeferredSh7604FrtCycles(master);
  return v;
}

uint8_t ThirtyTwoXHardware::readSh7604OnChipByte(uint32_t a, bool master, bool cpuAccess) {
  const int k = index(master);
  if (isSerial(a)) return readSh7604SerialByte(a, master, cpuAccess);
  if (isFrt(a)) return readSh7604FrtByte(a, master, cpuAccess);
  if (isIprbVcr(a)) {
    const uint16_t w = readSh7604IprbVcrWord(a, master);
    return static_cast<uint8_t>(a & 1 ? w : w >> 8);
  }
  if (a == 0xFFFFFE71 || a == 0xFFFFFE72) return onChip[k].dmac.drcr[a - 0xFFFFFE71];
  if (isWdtBlock(a)) {
    if (cpuAccess) prepareSh7604TimedRead(master);
    return readSh7604WdtByte(a, master);
  }
  if (a == kCcr) return ccr[k];
  if (isDmac(a)) {
    // DMAC reads reset the poll detector but don't advance the timers.
    if (cpuAccess) pollDetect[k] = Sh2CommPollDetectState{};
    // The CPU flag is passed on only for the byte with bits 7-0 of the 32-bit register, so reading
    // one of the upper bytes doesn't count as having seen the flags there.
    const uint16_t w = readSh7604DmacHalf(a & ~1u, master, cpuAccess && (a & 3) == 3);
    return static_cast<uint8_t>(a & 1 ? w : w >> 8);
  }
  return 0;  // divider and user-break bytes, and everything unlisted
}

uint16_t ThirtyTwoXHardware::readSh7604OnChipWord(uint32_t a, bool master, bool cpuAccess) {
  const int k = index(master);
  if (isSerial(a) || isFrt(a) || a == 0xFFFFFE70 || a == 0xFFFFFE72) {
    // The high byte is read in its own statement because the order matters: at FE12 it fills the
    // temporary byte which the second read returns. Inside one expression the order of the two
    // calls would not be fixed.
    const uint8_t hi = readSh7604OnChipByte(a, master, cpuAccess);
    return static_cast<uint16_t>(hi << 8 | readSh7604OnChipByte(a + 1, master, cpuAccess));
  }
  if (isIprbVcr(a)) return readSh7604IprbVcrWord(a, master);
  if (isWdtBlock(a)) {
    if (cpuAccess) prepareSh7604TimedRead(master);
    return readSh7604WdtWord(a, master);
  }
  // The register sits at the even address, so it fills the high half and the low half reads as
  // zero.
  if (a == (kCcr & ~1u)) return static_cast<uint16_t>(ccr[k] << 8);
  if (isDivider(a)) {
    if (cpuAccess) {
      prepareSh7604TimedRead(master);
      waitForSh7604DivideRead(master);
    }
    const Sh7604DivuState& d = onChip[k].divu;
    switch (a & 0x1E) {
      case 0x0A: return static_cast<uint16_t>(d.dvcr & 3);
      case 0x0E: return static_cast<uint16_t>(d.vcrdiv & 0x7F);
      default: return 0;  // FF08 and FF0C: the high halves of 2- and 7-bit values
    }
  }
  if (isBar(a)) {
    const uint32_t r = a >= 0xFFFFFF60u ? onChip[k].barb : onChip[k].bara;
    return static_cast<uint16_t>(a & 2 ? r : r >> 16);
  }
  if (isDmac(a)) {
    if (cpuAccess) pollDetect[k] = Sh2CommPollDetectState{};
    return readSh7604DmacHalf(a, master, cpuAccess && (a & 2));
  }
  return 0;
}

// It takes no cpuAccess flag and acts as a CPU read each time: it resets the poll detector and may
// charge the core for a running divide. The result registers answer at several addresses, as the
// grouped cases show.
uint32_t ThirtyTwoXHardware::readSh7604DividerLong(uint32_t a, bool master) {
  prepareSh7604TimedRead(master);
  waitForSh7604DivideRead(master);
  const Sh7604DivuState& d = onChip[index(master)].divu;
  switch (a & 0x1C) {
    case 0x00: return d.dvsr;
    case 0x08: return d.dvcr & 3;
    case 0x0C: return d.vcrdiv & 0x7F;
    case 0x10:
    case 0x18: return d.dvdnth;
    default: return d.dvdntl;  // FF04, FF14, FF1C
  }
}

// Makes the core pay for the rest of the divide at once. With 25 cycles left, 25 are added and the
// count drops to zero, so a second read costs nothing more.
void ThirtyTwoXHardware::waitForSh7604DivideRead(bool master) {
  Sh7604DivuState& d = onChip[index(master)].divu;
  if (d.divuBusyCycles == 0) return;
  host(master).extraCycles += d.divuBusyCycles;
  d.divuBusyCycles = 0;
  d.divuSkipNextCount = false;
}

void ThirtyTwoXHardware::writeSh7604OnChipByte(uint32_t a, uint8_t value, bool master, bool cpuAccess) {
  const int k = index(master);
  if (isSerial(a)) return writeSh7604SerialByte(a, value, master);
  if (isFrt(a)) {
    // FE18 and FE19, the captured count, can't be written; the byte is dropped.
    if (a <= 0xFFFFFE17u) writeSh7604FrtByte(a, value, master);
    return;
  }
  if (isIprbVcr(a)) return writeSh7604IprbVcr(a, value, true, master);
  if (a == 0xFFFFFE71 || a == 0xFFFFFE72) return writeSh7604Drcr(a - 0xFFFFFE71, value, master);
  if (isWdtBlock(a)) {
    const uint32_t even = a & ~1u;
    // The unit's write handler takes words, so the byte is merged into the current word and
    // written back whole.
    const uint16_t old = readSh7604WdtWord(even, master);
    const uint16_t merged = a & 1 ? static_cast<uint16_t>((old & 0xFF00) | value)
                                  : static_cast<uint16_t>(value << 8 | (old & 0xFF));
    return writeSh7604WdtWord(even, merged, master);
  }
  if (a == kCcr) return writeSh2Ccr(master, value);
  if (isDmac(a)) {
    const uint32_t even = a & ~1u;
    const uint32_t reg = a & ~3u;
    // Only the listed registers are read back for the merge: FF80 to FFA0, FFA8 and FFB0. For
    // other addresses the missing half counts as zero. The read passes false so that a merge
    // doesn't count as the CPU seeing the flags.
    const bool listed =
        reg != 0xFFFFFFA4u && reg != 0xFFFFFFACu && (reg <= 0xFFFFFFA8u || reg == 0xFFFFFFB0u);
    const uint16_t old = listed ? readSh7604DmacHalf(even, master, false) : 0;
    const uint16_t merged = a & 1 ? static_cast<uint16_t>((old & 0xFF00) | value)
                                  : static_cast<uint16_t>(value << 8 | (old & 0xFF));
    return writeSh7604DmacWord(even, merged, master);
  }
  (void)k;
  (void)cpuAccess;
}

void ThirtyTwoXHardware::writeSh7604OnChipWord(uint32_t a, uint16_t value, bool master, bool cpuAccess) {
  const int k = index(master);
  if (isSerial(a) || isFrt(a) || a == 0xFFFFFE70 || a == 0xFFFFFE72) {
    // Byte-wide registers take a word as two bytes, high first.
    writeSh7604OnChipByte(a, static_cast<uint8_t>(value >> 8), master, cpuAccess);
    writeSh7604OnChipByte(a + 1, static_cast<uint8_t>(value), master, cpuAccess);
    return;
  }
  if (isIprbVcr(a)) return writeSh7604IprbVcr(a, value, false, master);
  if (isWdtBlock(a)) return writeSh7604WdtWord(a, value, master);
  if (a == (kCcr & ~1u)) return;  // the CCR takes bytes only
  if (isDivider(a)) {
    if (cpuAccess) waitForSh7604Divide(master);
    // The low half alone carries these two registers, so a word to FF0A or FF0E becomes a long
    // write with a zero upper half. Words to the rest of the divider are dropped after the wait.
    if ((a & 0x1E) == 0x0A) writeSh7604DivuLong(0xFFFFFF08u, value, master);
    if ((a & 0x1E) == 0x0E) writeSh7604DivuLong(0xFFFFFF0Cu, value, master);
    return;
  }
  if (isBar(a)) {
    uint32_t& r = a >= 0xFFFFFF60u ? onChip[k].barb : onChip[k].bara;
    // Bit 1 of the address selects the half. With 0x11112222 stored, 0xABCD gives 0xABCD2222 at
    // FF40 and 0x1111ABCD at FF42.
    r = a & 2 ? (r & 0xFFFF0000u) | value : (r & 0xFFFFu) | uint32_t{value} << 16;
    return;
  }
  if (isDmac(a)) writeSh7604DmacWord(a, value, master);
}

void ThirtyTwoXHardware::writeSh7604OnChipLong(uint32_t a, uint32_t value, bool master) {
  if (isDivider(a)) {
    waitForSh7604Divide(master);
    // The divider takes the long whole; splitting it into words would lose it, since the word path
    // accepts just two addresses. The mask drops the low two address bits.
    writeSh7604DivuLong(a & 0xFFFFFF1Cu, value, master);
    return;
  }
  writeSh7604OnChipWord(a, static_cast<uint16_t>(value >> 16), master, true);
  writeSh7604OnChipWord(a + 2, static_cast<uint16_t>(value), master, true);
}

void ThirtyTwoXHardware::writeSh7604Drcr(uint32_t n, uint8_t value, bool master) {
  Sh7604DmacState& d = onChip[index(master)].dmac;
  const uint8_t old = d.drcr[n];
  d.drcr[n] = value & 3;
  // Goes on only when channel 1's selection falls from nonzero to zero. Writing 4 over 1 counts,
  // because the mask stores 0.
  if (n != 1 || old == 0 || d.drcr[1] != 0) return;
  // Channel 1 now answers the PWM request: a transfer may start at once when
  // nothing else of the controller runs.
  const bool active = dmacActiveMask >> index(master) & 1;
  // The mask keeps bits 9, 3, 1 and 0. 0x201 means bit 9 and the enable are set with the end flag
  // clear, so that channel runs without waiting for a request.
  const bool autoRequest = (d.chcr[0] & 0x20B) == 0x201 || (d.chcr[1] & 0x20B) == 0x201;
  // Channel 0 counts as served by the FIFO when it is enabled, moves words and reads from 0x4012.
  // Clearing bit 29 makes 0x20004012 match as well, the same register through the uncached image.
  const bool fifoChannel = (d.chcr[0] & 0x20B) == 0x001 && ((d.chcr[0] >> 10) & 3) == 1 &&
                           (d.sar[0] & 0xDFFFFFFFu) == 0x4012 && dreqRequested;
  if (active && (d.dmaor & 7) == 1 && !autoRequest && pwmDreqRequested && !fifoChannel &&
      (d.chcr[1] & 0x20B) == 1)
    handleSh7604DmacControlWrite(master, false);
}
