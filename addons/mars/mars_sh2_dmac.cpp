// The SH7604's two-channel DMA controller per core: its registers, when a
// channel may transfer (auto request, the DREQ FIFO on channel 0, the PWM
// request on channel 1), one transfer unit through the memory map's DMA-side
// paths, completion with its interrupt, and the address-error stop.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "addons/mars/mars_board.h"

namespace {

// Both variables must be set, non-empty and not "0". The static is evaluated on the first call, so
// later changes to the environment have no effect.
bool logDmac() {
  static const bool on = [] {
    const auto set = [](const char* name) {
      const char* v = std::getenv(name);
      return v && v[0] && std::string_view(v) != "0";
    };
    return set("GENESIS_LOG_MARS") && set("GENESIS_LOG_MARS_DMAC");
  }();
  return on;
}

// Bytes per transfer unit, indexed by chcr bits 11-10.
constexpr uint32_t kUnitBytes[4] = {1, 2, 4, 16};
constexpr uint32_t kFifoAddress = 0x4012;

// The address with area 1's cache-through bit dropped.
constexpr uint32_t folded(uint32_t a) {
  // For example 0x20004012 becomes 0x00004012, so one comparison covers both views of an address;
  // other areas pass unchanged.
  return (a >> 29) == 1 ? a & 0x1FFFFFFFu : a;
}
constexpr bool isSdram(uint32_t s) {
  return s >= 0x06000000 && s <= 0x060FFFFF;
}
constexpr bool isCartridge(uint32_t s) {
  return s >= 0x02000000 && s <= 0x023FFFFF;
}
constexpr uint32_t sdramOffset(uint32_t s) {
  return (s - 0x06000000) & (kMarsSdramBytes - 1);
}
constexpr bool controllerOn(uint32_t dmaor) {
  return (dmaor & 7) == 1;  // DME set, NMIF and AE clear
}
constexpr bool channelEnabled(uint32_t chcr) {
  return (chcr & 0xB) == 1;  // DE set; TE and TA clear
}
bool fifoChannel(const Sh7604DmacState& d) {
  // Channel 0 counts as the FIFO's reader when auto request (bit 9) is off, the unit is a word and
  // the source is exactly the FIFO register in either view.
  return !(d.chcr[0] & 0x200) && ((d.chcr[0] >> 10) & 3) == 1 && folded(d.sar[0]) == kFifoAddress;
}

}  // namespace

// Decides whether channel n (0 or 1) may move a unit now, and on whose behalf. requestOnly hides
// auto-request channels, so a caller can serve the FIFO and PWM requests without also advancing a
// memory-to-memory copy.
ThirtyTwoXHardware::DmacRequest ThirtyTwoXHardware::sh7604DmacChannelRequest(bool master, uint32_t n,
                                                                             bool requestOnly) const {
  const Sh7604DmacState& d = onChip[index(master)].dmac;
  if (!controllerOn(d.dmaor) || !channelEnabled(d.chcr[n])) return DmacRequest::none;
  if (d.chcr[n] & 0x200) return requestOnly ? DmacRequest::none : DmacRequest::autoRequest;
  if (n == 0 && fifoChannel(d) && dreqRequested && fifoFull[fifoReadBuffer]) return DmacRequest::fifo;
  if (n == 1 && d.drcr[1] == 0 && pwmDreqRequested) return DmacRequest::pwm;
  return DmacRequest::none;
}

// Rebuilds this core's bit in two summary masks that let the schedulers skip idle controllers.
// Active means some channel register is nonzero; armed means a channel is enabled and the
// controller is on. It has to run after changes to sar, dar, tcr, chcr or dmaor, or a service pass
// may skip a ready channel.
void ThirtyTwoXHardware::updateSh7604DmacMasks(bool master) {
  const int k = index(master);
  const Sh7604DmacState& d = onChip[k].dmac;
  bool active = false, armed = false;
  for (uint32_t n = 0; n < 2; ++n) {
    active = active || (d.sar[n] | d.dar[n] | d.tcr[n] | d.chcr[n]) != 0;
    armed = armed || channelEnabled(d.chcr[n]);
  }
  armed = armed && controllerOn(d.dmaor);
  const uint8_t bit = static_cast<uint8_t>(1u << k);
  dmacActiveMask = static_cast<uint8_t>(active ? dmacActiveMask | bit : dmacActiveMask & ~bit);
  dmacArmedMask = static_cast<uint8_t>(armed ? dmacArmedMask | bit : dmacArmedMask & ~bit);
}

// Picks the 32-bit register by a & 0xFC, then its half by address bit 1. With latch set, a flag
// that reads as 1 is remembered in teRead or dmaorReadAsOne, which is what later allows a write of
// 0 to clear it. The DMA's own byte reads pass false, so they do not unlock the flags.
uint16_t ThirtyTwoXHardware::readSh7604DmacHalf(uint32_t a, bool master, bool latch) {
  Sh7604DmacState& d = onChip[index(master)].dmac;
  const uint32_t reg = a & 0xFC;
  uint32_t value = 0;
  switch (reg) {
    case 0x80: value = d.sar[0]; break;
    case 0x84: value = d.dar[0]; break;
    case 0x88: value = d.tcr[0]; break;
    case 0x8C:
      value = d.chcr[0];
      if (latch && (value & 2)) d.teRead[0] = true;
      break;
    case 0x90: value = d.sar[1]; break;
    case 0x94: value = d.dar[1]; break;
    case 0x98: value = d.tcr[1]; break;
    case 0x9C:
      value = d.chcr[1];
      if (latch && (value & 2)) d.teRead[1] = true;
      break;
    case 0xA0: value = d.vcrdma[0]; break;
    case 0xA8: value = d.vcrdma[1]; break;
    case 0xB0:
      value = d.dmaor;
      if (latch) d.dmaorReadAsOne |= static_cast<uint8_t>(value & 6);
      break;
    default: break;
  }
  return static_cast<uint16_t>(a & 2 ? value : value >> 16);
}

bool ThirtyTwoXHardware::sh7604DmacRunnable(bool master) const {
  return sh7604DmacChannelRequest(master, 0, false) != DmacRequest::none ||
         sh7604DmacChannelRequest(master, 1, false) != DmacRequest::none;
}

void ThirtyTwoXHardware::writeSh7604DmacWord(uint32_t address, uint16_t value, bool master) {
  const int k = index(master);
  Sh7604DmacState& d = onChip[k].dmac;
  const uint32_t reg = address & 0xFC;
  const bool low = address & 2;
  // Replaces one half of a 32-bit register and keeps the other, since a long arrives here as two
  // word writes.
  const auto put = [&](uint32_t& r) {
    r = low ? (r & 0xFFFF0000u) | value : (r & 0xFFFFu) | uint32_t{value} << 16;
  };
  // Taken before the registers change, so that handleSh7604DmacControlWrite can tell a channel
  // that just became ready from one that already was.
  const bool wasRunnable = sh7604DmacRunnable(master);
  bool control = false;
  switch (reg) {
    case 0x80: put(d.sar[0]); break;
    case 0x84: put(d.dar[0]); break;
    case 0x90: put(d.sar[1]); break;
    case 0x94: put(d.dar[1]); break;
    case 0x88:
    case 0x98: {
      const uint32_t n = reg == 0x98;
      put(d.tcr[n]);
      // The count is 24 bits wide; a stored 0 stands for 0x1000000 units in
      // transferSh7604DmacUnit. A new count also ends the long-count state of the previous one.
      d.tcr[n] &= 0xFFFFFF;
      d.longCount[n] = false;
      break;
    }
    case 0x8C:
    case 0x9C: {
      const uint32_t n = reg == 0x9C;
      if (!low) break;  // the high half holds nothing
      // TE is cleared only by a 0 written after a read that showed it.
      uint32_t te = d.chcr[n] & 2;
      if (!(value & 2) && d.teRead[n]) {
        te = 0;
        d.teRead[n] = false;
      }
      d.chcr[n] = (value & ~2u) | te;
      control = true;
      break;
    }
    case 0xA0:
    case 0xA8: {
      const uint32_t n = reg == 0xA8;
      put(d.vcrdma[n]);
      d.vcrdma[n] &= 0xFF;
      break;
    }
    case 0xB0:
      if (low) {
        // Bits 1 and 2 are cleared only by a 0 written after a read that showed them. With dmaor
        // at 5 and dmaorReadAsOne at 4, writing 1 gives cleared = 4 and leaves dmaor at 1; without
        // that read it stays 5 and the controller stays stopped.
        const uint8_t cleared = d.dmaorReadAsOne & ~value & 6;
        d.dmaorReadAsOne &= static_cast<uint8_t>(~cleared);
        d.dmaor = (d.dmaor & 6 & ~uint32_t{cleared}) | (value & 9);
      }
      control = true;
      break;
    default:
      if (logDmac())
        std::fprintf(stderr, "[MARS] dmac unknown-write core=%s addr=%08X value=%04X pc=%08X\n",
                     master ? "master" : "slave", address & ~1u, value, core(master).pc);
      return;
  }
  // The masks must match the new registers before the control write is handled, because a transfer
  // started there can complete and update them again.
  updateSh7604DmacMasks(master);
  if (control) handleSh7604DmacControlWrite(master, wasRunnable);
  refreshCoreInterrupts(master);
}

// Raises the request for a second full FIFO buffer. transferSh7604DmacUnit drops dreqRequested
// when it empties a buffer and only marks the next one as pending, so the following buffer waits
// for a later service pass instead of being drained in the same one.
void ThirtyTwoXHardware::recheckDreq() {
  if (!dreqRecheckPending) return;
  dreqRecheckPending = false;
  dreqRequested = fifoFull[fifoReadBuffer] && !fifoAbandoned;
}

// Acts on a chcr or dmaor write that may have started a channel. Inside a batch it only asks the
// batch to stop; outside one it serves the transfer immediately.
void ThirtyTwoXHardware::handleSh7604DmacControlWrite(bool master, bool wasRunnable) {
  const int k = index(master);
  const bool external = sh7604DmacChannelRequest(master, 0, true) != DmacRequest::none ||
                        sh7604DmacChannelRequest(master, 1, true) != DmacRequest::none;
  const bool runnable = external || sh7604DmacRunnable(master);
  if (runnable && !wasRunnable && inBatch[k]) {
    // The transfer runs at its time in the scheduler, not inside the batch.
    batchStopRequest[k] = true;
    host(master).stopBatch = true;
    return;
  }
  // A DMA unit can itself write a DMAC register; the dmaServiceRunning test keeps that write from
  // starting a nested service.
  if (inBatch[k] || dmaServiceRunning) return;
  recheckDreq();
  const bool fifo = sh7604DmacChannelRequest(master, 0, true) == DmacRequest::fifo;
  if (!fifo) {
    // Without a FIFO request, up to 256 units move here, fewer if the count began as 0, since
    // yieldOnLongCount then stops after each unit.
    serviceSh7604Dmac(master, 256, true, false);
    return;
  }
  // A FIFO request is offered to both cores, one unit each, with auto-request channels left out.
  for (bool m : {true, false}) serviceSh7604Dmac(m, 1, false, true);
}

void ThirtyTwoXHardware::serviceSh7604DmacForBothCores() {
  recheckDreq();
  if (dmacArmedMask == 0) return;
  // A core is served unless the board holds it (ADEN or RES clear: no core
  // runs, so no unit does) or it is halted; a core parked on the cartridge
  // ROM moves nothing (serviceSh7604Dmac), and one in bus debt is served
  // all the same, the unit's cycles joining its debt, so that a FIFO word
  // never waits for the next grant.
  for (bool m : {true, false}) {
    const int k = index(m);
    if (!running() || halted[k]) continue;
    Sh2BoardHost& h = host(m);
    // The core's own extraCycles is set aside so that the counter shows the unit's cost alone.
    // With 30 saved and a unit costing 12, the counter returns to 30 while the timers advance by
    // 12 and busDebt grows by 12.
    const uint32_t saved = h.extraCycles;
    h.extraCycles = 0;
    serviceSh7604Dmac(m, 1, false, true);
    const uint32_t spent = h.extraCycles;
    h.extraCycles = saved;
    if (spent == 0) continue;
    advanceSh7604Timers(m, spent);
    busDebt[k] += spent;
  }
}

// Gives each core that owes no bus cycles the chance to move one unit, and returns whether any
// unit moved.
bool ThirtyTwoXHardware::serviceSh7604DmacForElapsedCycle() {
  recheckDreq();
  bool moved = false;
  for (bool m : {true, false}) {
    const int k = index(m);
    if (busDebt[k] != 0) continue;
    host(m).extraCycles = 0;
    const Sh7604DmacState& d = onChip[k].dmac;
    if (!(dmacActiveMask >> k & 1)) {
      if (controllerOn(d.dmaor)) refreshCoreInterrupts(m);
      continue;
    }
    if (!(dmacArmedMask >> k & 1)) continue;
    // A cheap filter, wider than the real condition: serviceSh7604Dmac still checks each channel
    // through sh7604DmacChannelRequest. Address mode 3 is let through so that an auto-request
    // channel or a pending request can reach the address-error path.
    bool request = dreqRequested || pwmDreqRequested || fifoChannel(d);
    for (uint32_t n = 0; n < 2 && !request; ++n)
      request = (d.chcr[n] & 0x200) || ((d.chcr[n] >> 12) & 3) == 3 || ((d.chcr[n] >> 14) & 3) == 3;
    if (request && serviceSh7604Dmac(m, 1, false, false) != 0) moved = true;
  }
  return moved;
}

bool ThirtyTwoXHardware::sh7604DmaTransferPending() const {
  for (bool m : {true, false}) {
    const int k = index(m);
    const Sh7604DmacState& d = onChip[k].dmac;
    if (!(dmacActiveMask >> k & 1) || !controllerOn(d.dmaor)) continue;
    // The mask 0x20B joins channelEnabled's bits with the auto-request bit: chcr 0x201 passes,
    // while 0x203, already complete, does not. Below, 0xE0B adds the unit size, so 0x401 means an
    // enabled word channel without auto request.
    if ((d.chcr[0] & 0x20B) == 0x201 || (d.chcr[1] & 0x20B) == 0x201) return true;
    if (dreqRequested && (d.chcr[0] & 0xE0B) == 0x401 && (folded(d.sar[0]) & ~1u) == kFifoAddress)
      return true;
    if (pwmDreqRequested && d.drcr[1] == 0 && (d.chcr[1] & 0x20B) == 1) return true;
  }
  return false;
}

// Tells whether a channel that cannot run now is one register write away from running. A channel
// that is already ready makes the answer false, because no activation is left to wait for.
bool ThirtyTwoXHardware::sh7604DmacActivationArmed(bool master) const {
  const int k = index(master);
  const Sh7604DmacState& d = onChip[k].dmac;
  if (!(dmacActiveMask >> k & 1)) return false;
  const auto source = [&](uint32_t n) {
    if (d.chcr[n] & 0x200) return true;
    if (n == 0) return ((d.chcr[0] >> 10) & 3) == 1 && folded(d.sar[0]) == kFifoAddress && dreqRequested;
    return d.drcr[1] == 0 && pwmDreqRequested;
  };
  if (controllerOn(d.dmaor))
    for (uint32_t n = 0; n < 2; ++n)
      if (channelEnabled(d.chcr[n]) && source(n)) return false;
  const bool dme = d.dmaor & 1;
  const uint8_t errors = static_cast<uint8_t>(d.dmaor & 6);
  for (uint32_t n = 0; n < 2; ++n) {
    const uint32_t chcr = d.chcr[n];
    // An untouched channel, or one with chcr bit 3 set, cannot be started this way.
    if ((d.sar[n] | d.dar[n] | d.tcr[n] | chcr) == 0 || (chcr & 8)) continue;
    const bool de = chcr & 1, te = chcr & 2;
    if (errors != 0) {
      // One dmaor write can clear the errors only if every error bit now set has been read as 1.
      if (de && !te && source(n) && (errors & ~d.dmaorReadAsOne) == 0) return true;
    } else if (te) {
      // A completed channel restarts once TE is cleared, which needs the earlier read recorded in
      // teRead.
      if (dme && de && source(n) && d.teRead[n]) return true;
    } else {
      // With the controller on, one chcr write can set both DE and auto request, so no present
      // source is needed. With the controller off, the write goes to dmaor, so the source must
      // already be there.
      if ((dme && !de) || (!dme && de && source(n))) return true;
      // Here only drcr[1] stands between the pending PWM request and the channel.
      if (n == 1 && dme && de && d.drcr[1] != 0 && !(chcr & 0x200) && pwmDreqRequested) return true;
    }
  }
  return false;
}

// Moves up to maxUnits units for one core and returns how many moved. A core waiting on the
// cartridge ROM, or a controller that is off or in error, yields 0.
uint32_t ThirtyTwoXHardware::serviceSh7604Dmac(bool master, uint32_t maxUnits, bool yieldOnLongCount,
                                               bool requestOnly) {
  const int k = index(master);
  Sh7604DmacState& d = onChip[k].dmac;
  if (waitReason[k] == Sh2WaitReason::cartridgeRom || !controllerOn(d.dmaor)) return 0;
  // The old value is restored at the end rather than cleared, so an inner call does not end the
  // outer call's guard.
  const bool wasRunning = dmaServiceRunning;
  dmaServiceRunning = true;
  uint32_t units = 0;
  // With dmaor bit 3 clear, channel 0 has fixed priority: channel 1 gets units only once channel 0
  // has nothing to move. A stop or an error ends the pass for both channels.
  if (!(d.dmaor & 8)) {
    DmacUnitResult last = DmacUnitResult::nothing;
    for (uint32_t n = 0; n < 2; ++n) {
      while (units < maxUnits) {
        last = transferSh7604DmacUnit(master, n, requestOnly, yieldOnLongCount, maxUnits - units);
        if (last == DmacUnitResult::nothing || last == DmacUnitResult::error) break;
        ++units;
        if (last == DmacUnitResult::stop) break;
      }
      if (last == DmacUnitResult::stop || last == DmacUnitResult::error) break;
    }
  } else {
    // With bit 3 set the channels alternate, and two fruitless tries in a row end the loop.
    // rotationNextChannel is saved only after a unit has moved, so the turn carries over to the
    // next call.
    uint32_t ch = d.rotationNextChannel & 1;
    uint32_t idle = 0;
    while (units < maxUnits && idle < 2) {
      const DmacUnitResult r =
          transferSh7604DmacUnit(master, ch, requestOnly, yieldOnLongCount, maxUnits - units);
      if (r == DmacUnitResult::error) break;
      if (r == DmacUnitResult::nothing) {
        ++idle;
        ch ^= 1;
        continue;
      }
      ++units;
      idle = 0;
      ch ^= 1;
      d.rotationNextChannel = static_cast<uint8_t>(ch);
      if (r == DmacUnitResult::stop) break;
    }
  }
  dmaServiceRunning = wasRunning;
  return units;
}

// Moves one unit: checks the request and alignment, reads the whole unit, writes it, then updates
// addresses, count and flags. Both stop and proceed mean that a unit moved; nothing and error mean
// that none did.
ThirtyTwoXHardware::DmacUnitResult ThirtyTwoXHardware::transferSh7604DmacUnit(bool master, uint32_t n,
                                                                              bool requestOnly,
                                                                              bool yieldOnLongCount,
                                                                              uint32_t unitsLeft) {
  const int k = index(master);
  Sh7604DmacState& d = onChip[k].dmac;
  const DmacRequest request = sh7604DmacChannelRequest(master, n, requestOnly);
  if (request == DmacRequest::none) return DmacUnitResult::nothing;
  const uint32_t chcr = d.chcr[n];
  const uint32_t sm = (chcr >> 12) & 3, dm = (chcr >> 14) & 3;
  const uint32_t size = kUnitBytes[(chcr >> 10) & 3];
  // A 16-byte unit needs its source aligned to 16 bytes but its destination only to 4. The error
  // bit set here turns controllerOn false and so halts both channels, and forgetting its read
  // means the program must read it again before clearing it.
  if (sm == 3 || dm == 3 || (d.sar[n] & (size - 1)) != 0 || (d.dar[n] & (std::min(size, 4u) - 1)) != 0) {
    d.dmaor |= 4;
    d.dmaorReadAsOne &= static_cast<uint8_t>(~4u);
    updateSh7604DmacMasks(master);
    refreshCoreInterrupts(master);
    return DmacUnitResult::error;
  }
  const uint32_t count = d.tcr[n] != 0 ? d.tcr[n] : 0x1000000u;
  // A 16-byte unit uses up four counts, or what is left: with a count of 3 all four longs are read
  // but only three are written.
  const uint32_t transfers = size == 16 ? std::min(count, 4u) : 1;
  // Read the unit.
  uint32_t data[4] = {};
  const uint32_t src = d.sar[n];
  if (request == DmacRequest::fifo) {
    data[0] = fifoWords[fifoReadBuffer][fifoReadPosition++];
    // A buffer holds four words. Emptying it switches to the other one and drops the request;
    // recheckDreq raises it again if that buffer is full.
    if (fifoReadPosition == 4) {
      fifoFull[fifoReadBuffer] = false;
      fifoReadBuffer ^= 1;
      fifoReadPosition = 0;
      dreqRequested = false;
      dreqRecheckPending = fifoFull[fifoReadBuffer] && !fifoAbandoned;
    }
  } else if (size == 1) {
    data[0] = readSh7604DmaByte(src, master);
  } else if (size == 2) {
    data[0] = readSh2DmaWord(src, master);
  } else {
    for (uint32_t i = 0; i < size / 4; ++i) data[i] = readSh2DmaLong(src + 4 * i, master);
  }
  // Write it.
  const uint32_t dst = d.dar[n];
  if (size == 1) {
    writeSh7604DmaByte(dst, static_cast<uint8_t>(data[0]), master);
  } else if (size == 2) {
    writeSh2DmaWord(dst, static_cast<uint16_t>(data[0]), master);
  } else {
    // A descending 16-byte unit fills the block below dst, in ascending order: with dst at
    // 0x06000040 the first long goes to 0x06000030, which is also where dar ends up.
    const uint32_t base = size == 16 && dm == 2 ? dst - 16 : dst;
    for (uint32_t i = 0; i < (size == 16 ? transfers : 1); ++i) {
      writeSh2DmaWord(base + 4 * i, static_cast<uint16_t>(data[i] >> 16), master);
      writeSh2DmaWord(base + 4 * i + 2, static_cast<uint16_t>(data[i]), master);
    }
  }
  // Move the addresses and the count.
  if (request != DmacRequest::fifo) {
    // For 16-byte units the source advances by 16 regardless of sm.
    if (size == 16)
      d.sar[n] += 16;
    else if (sm == 1)
      d.sar[n] += size;
    else if (sm == 2)
      d.sar[n] -= size;
  }
  if (dm == 1)
    d.dar[n] += size;
  else if (dm == 2)
    d.dar[n] -= size;
  const uint32_t left = count - transfers;
  // Must come before tcr is overwritten: a stored 0 here marks a transfer that began with the full
  // 0x1000000 count, and the mark then lasts until the count runs out.
  d.longCount[n] = left != 0 && (d.tcr[n] == 0 || d.longCount[n]);
  d.tcr[n] = left;
  // One PWM request pays for one unit.
  if (request == DmacRequest::pwm) pwmDreqRequested = false;
  if (left == 0) {
    d.chcr[n] |= 2;
    // The program must read the newly set TE before a write can clear it.
    d.teRead[n] = false;
    updateSh7604DmacMasks(master);
    refreshCoreInterrupts(master);
    if (logDmac())
      std::fprintf(
          stderr, "[MARS] dmac complete core=%s channel=%zu chcr=%08X sar=%08X dar=%08X dmaor=%08X\n",
          master ? "master" : "slave", static_cast<size_t>(n), d.chcr[n], d.sar[n], d.dar[n], d.dmaor);
  }
  // Stops the pass if the core is now parked, or after each unit of a long count when the caller
  // asked to yield.
  if (parked(k) || (yieldOnLongCount && d.longCount[n])) return DmacUnitResult::stop;
  return unitsLeft > 1 ? DmacUnitResult::proceed : DmacUnitResult::stop;
}

uint8_t ThirtyTwoXHardware::readSh7604DmaByte(uint32_t a, bool master) {
  const uint32_t s = folded(a);
  if (isSdram(s)) {
    host(master).extraCycles += 12;
    return sdram[sdramOffset(s)];
  }
  if (isCartridge(s)) {
    host(master).extraCycles += 7 + arbitrateSh2CartridgeBus(master, 19);
    const uint16_t w = cartridgeWord(s & ~1u);
    // Once this wait reason is set, serviceSh7604Dmac returns 0 for the core for as long as it
    // stands.
    if (dreqControl & 1) setSh2WaitReason(master, Sh2WaitReason::cartridgeRom, 0);
    // Words are big-endian: the even address gets the upper byte, the odd one the lower.
    return static_cast<uint8_t>(s & 1 ? w : w >> 8);
  }
  if (a >= 0xFFFFFF80u && a <= 0xFFFFFFB3u) {
    const uint16_t w = readSh7604DmacHalf(a & ~1u, master, false);
    return static_cast<uint8_t>(a & 1 ? w : w >> 8);
  }
  return readSh2ByteInternal(a, master, false, nullptr);
}

void ThirtyTwoXHardware::writeSh7604DmaByte(uint32_t a, uint8_t value, bool master) {
  const uint32_t s = folded(a);
  if (isSdram(s)) {
    sdram[sdramOffset(s)] = value;
    host(master).extraCycles += 2;
    frameBufferViewChange();
    // The notification takes the address of the aligned word that contains the byte.
    notifySdramPollExternalWrite(s & ~1u);
    return;
  }
  if (s >= 0x4014 && s <= 0x401D) {
    // These registers are written as whole words, so the other byte is read back and merged: 0xAB
    // written to 0x4017 over 0x1234 stores 0x12AB at offset 0x16.
    const uint32_t offset = (s - 0x4000) & ~1u;
    const uint16_t other = readSh2SystemRegisterInternal(offset, master, false);
    const uint16_t word = s & 1 ? static_cast<uint16_t>((other & 0xFF00) | value)
                                : static_cast<uint16_t>(value << 8 | (other & 0xFF));
    writeSh2SystemRegister(offset, word, master, true);
    return;
  }
  writeSh2ByteInternal(a, value, master, false, nullptr);
}
