// The SH7604's two-channel DMA controller per core: its registers, when a
// channel may transfer (auto request, the DREQ FIFO on channel 0, the PWM
// request on channel 1), one transfer unit through the memory map's DMA-side
// paths, completion with its interrupt, and the address-error stop.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "addons/mars/mars_board.h"
#include "addons/mars/mars_sh7604.h"
#include "cpu/debug_mode.h"

namespace {

// Needs both switches on. They are read at the first call and the answer kept, so a later change
// has no effect.
bool logDmac() {
  static const bool on =
      zudarodi::devSwitchOn("GENESIS_LOG_MARS") && zudarodi::devSwitchOn("GENESIS_LOG_MARS_DMAC");
  return on;
}

// Indexed by the transfer size field, CHCR bits 10-11.
constexpr uint32_t kUnitBytes[4] = {1, 2, 4, 16};
constexpr uint32_t kFifoAddress = 0x4012;

// The address with area 1's cache-through bit dropped.
constexpr uint32_t folded(uint32_t a) {
  // Only area 1 folds: $26000000 becomes $06000000, while an address in a higher area stays as it
  // is and so fails the SDRAM and cartridge range tests.
  return (a >> 29) == 1 ? a & 0x1FFFFFFFu : a;
}
constexpr bool isSdram(uint32_t s) {
  return s >= 0x06000000 && s <= 0x060FFFFF;
}
constexpr bool isCartridge(uint32_t s) {
  return s >= 0x02000000 && s <= 0x023FFFFF;
}
// The mask folds SDRAM's mirrors onto one copy, which relies on kMarsSdramBytes being a power of
// two.
constexpr uint32_t sdramOffset(uint32_t s) {
  return (s - 0x06000000) & (kMarsSdramBytes - 1);
}
constexpr bool controllerOn(uint32_t dmaor) {
  return (dmaor & 7) == 1;  // DME set, NMIF and AE clear
}
constexpr bool channelEnabled(uint32_t chcr) {
  return (chcr & 0xB) == 1;  // DE set; TE and TA clear
}
// Channel 0 answers the FIFO only with auto request off, word units and the FIFO register as its
// source.
bool fifoChannel(const Sh7604DmacState& d) {
  return !(d.chcr[0] & 0x200) && ((d.chcr[0] >> 10) & 3) == 1 && folded(d.sar[0]) == kFifoAddress;
}

}  // namespace

// Names what would drive channel n now, changing nothing. requestOnly hides auto requests, so a
// caller can serve the external sources alone. The FIFO needs a full buffer as well as the board's
// request.
Sh7604OnChip::DmacRequest Sh7604OnChip::dmacChannelRequest(uint32_t n, bool requestOnly) const {
  const Sh7604DmacState& d = dmac;
  if (!controllerOn(d.dmaor) || !channelEnabled(d.chcr[n])) return DmacRequest::none;
  if (d.chcr[n] & 0x200) return requestOnly ? DmacRequest::none : DmacRequest::autoRequest;
  if (n == 0 && fifoChannel(d) && board.dreqRequested && board.fifoFull[board.fifoReadBuffer])
    return DmacRequest::fifo;
  if (n == 1 && d.drcr[1] == 0 && board.pwmDreqRequested) return DmacRequest::pwm;
  return DmacRequest::none;
}

// Refreshes this core's bit in two board-wide masks: active when a channel register is nonzero,
// armed when a channel is enabled with the controller on, request or not. Other methods return
// early on the active mask, so this must follow a change of these registers that could alter
// either bit.
void Sh7604OnChip::updateDmacMasks() {
  const Sh7604DmacState& d = dmac;
  bool active = false, armed = false;
  for (uint32_t n = 0; n < 2; ++n) {
    active = active || (d.sar[n] | d.dar[n] | d.tcr[n] | d.chcr[n]) != 0;
    armed = armed || channelEnabled(d.chcr[n]);
  }
  armed = armed && controllerOn(d.dmaor);
  const uint8_t bit = static_cast<uint8_t>(1u << k);
  uint8_t& activeMask = board.dmacActiveMask;
  uint8_t& armedMask = board.dmacArmedMask;
  activeMask = static_cast<uint8_t>(active ? activeMask | bit : activeMask & ~bit);
  armedMask = static_cast<uint8_t>(armed ? armedMask | bit : armedMask & ~bit);
}

// latch records that the program has seen a status flag as one, which a later write needs in order
// to clear it. DMA's own reads pass false and so don't enable a clear. An address without a
// register reads as zero.
uint16_t Sh7604OnChip::readDmacHalf(uint32_t a, bool latch) {
  Sh7604DmacState& d = dmac;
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

bool Sh7604OnChip::dmacRunnable() const {
  return dmacChannelRequest(0, false) != DmacRequest::none ||
         dmacChannelRequest(1, false) != DmacRequest::none;
}

void Sh7604OnChip::writeDmacWord(uint32_t address, uint16_t value) {
  Sh7604DmacState& d = dmac;
  const uint32_t reg = address & 0xFC;
  const bool low = address & 2;
  const auto put = [&](uint32_t& r) {
    r = low ? (r & 0xFFFF0000u) | value : (r & 0xFFFFu) | uint32_t{value} << 16;
  };
  // Sampled before a register changes, so that handleDmacControlWrite can tell a transfer that
  // just became possible from one that already was.
  const bool wasRunnable = dmacRunnable();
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
      // The count has 24 bits; a new one also ends the long-count state left by an earlier count
      // of zero.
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
        // NMIF and AE follow the same rule as TE. With DMAOR 5 and AE already read as one, writing
        // 1 clears AE and gives 1; without that read the result stays 5 and the controller stays
        // off.
        const uint8_t cleared = d.dmaorReadAsOne & ~value & 6;
        d.dmaorReadAsOne &= static_cast<uint8_t>(~cleared);
        d.dmaor = (d.dmaor & 6 & ~uint32_t{cleared}) | (value & 9);
      }
      control = true;
      break;
    default:
      if (logDmac())
        std::fprintf(stderr, "[MARS] dmac unknown-write core=%s addr=%08X value=%04X pc=%08X\n",
                     isMaster() ? "master" : "slave", address & ~1u, value,
                     board.core(ThirtyTwoXHardware::CoreId(k)).pc);
      return;
  }
  // Done for address and count writes too, since a nonzero value in those alone makes the core's
  // controller active.
  updateDmacMasks();
  // Only CHCR and DMAOR writes may start a transfer; loading addresses or a count does not.
  if (control) handleDmacControlWrite(wasRunnable);
  board.refreshCoreInterrupts(ThirtyTwoXHardware::CoreId(k));
}

// Decides when a transfer made possible by a control write runs: after the current batch if one is
// under way, otherwise right here.
void Sh7604OnChip::handleDmacControlWrite(bool wasRunnable) {
  const bool external =
      dmacChannelRequest(0, true) != DmacRequest::none || dmacChannelRequest(1, true) != DmacRequest::none;
  const bool runnable = external || dmacRunnable();
  if (runnable && !wasRunnable && board.inBatch[k]) {
    // The transfer runs at its time in the scheduler, not inside the batch.
    board.batchStopRequest[k] = true;
    board.host(ThirtyTwoXHardware::CoreId(k)).stopBatch = true;
    return;
  }
  // A control write that arrives while a unit is being moved must not start a second service
  // inside the first.
  if (board.inBatch[k] || board.dmaServiceRunning) return;
  board.recheckDreq();
  // With no FIFO request on channel 0, this core may move up to 256 units now, yielding after a
  // unit if its count began at zero. With one, each core gets a single unit from an external
  // source, because the DREQ request is shared by both controllers.
  const bool fifo = dmacChannelRequest(0, true) == DmacRequest::fifo;
  if (!fifo) {
    serviceDmac(256, true, false);
    return;
  }
  for (Sh7604OnChip& c : board.onChip) c.serviceDmac(1, false, true);
}

// Looks for a channel that one more register write could set going. Blank channels and those
// stopped by an address error don't qualify, and a channel that already has its source makes the
// answer false, as there is nothing left to start.
bool Sh7604OnChip::dmacActivationArmed() const {
  const Sh7604DmacState& d = dmac;
  if (!(board.dmacActiveMask >> k & 1)) return false;
  const auto source = [&](uint32_t n) {
    if (d.chcr[n] & 0x200) return true;
    if (n == 0)
      return ((d.chcr[0] >> 10) & 3) == 1 && folded(d.sar[0]) == kFifoAddress && board.dreqRequested;
    return d.drcr[1] == 0 && board.pwmDreqRequested;
  };
  if (controllerOn(d.dmaor))
    for (uint32_t n = 0; n < 2; ++n)
      if (channelEnabled(d.chcr[n]) && source(n)) return false;
  const bool dme = d.dmaor & 1;
  const uint8_t errors = static_cast<uint8_t>(d.dmaor & 6);
  for (uint32_t n = 0; n < 2; ++n) {
    const uint32_t chcr = d.chcr[n];
    if ((d.sar[n] | d.dar[n] | d.tcr[n] | chcr) == 0 || (chcr & 8)) continue;
    const bool de = chcr & 1, te = chcr & 2;
    if (errors != 0) {
      // One DMAOR write can clear just the error flags already read as one, so an unread flag
      // rules the start out.
      if (de && !te && source(n) && (errors & ~d.dmaorReadAsOne) == 0) return true;
    } else if (te) {
      // A finished channel can restart by a write only once its TE has been read as one.
      if (dme && de && source(n) && d.teRead[n]) return true;
    } else {
      // One enable bit is missing: DE with the controller on, or DME with the channel enabled and
      // its source ready.
      if ((dme && !de) || (!dme && de && source(n))) return true;
      // Here the missing piece is DRCR: a write of 0 would connect the waiting PWM request.
      if (n == 1 && dme && de && d.drcr[1] != 0 && !(chcr & 0x200) && board.pwmDreqRequested) return true;
    }
  }
  return false;
}

bool Sh7604OnChip::dmacControllerOn() const {
  return controllerOn(dmac.dmaor);
}

// A wide first filter: it looks at neither the enable bits nor the controller, so true does not
// mean that a unit will move.
bool Sh7604OnChip::dmacRequestSeen() const {
  const Sh7604DmacState& d = dmac;
  bool request = board.dreqRequested || board.pwmDreqRequested || fifoChannel(d);
  for (uint32_t n = 0; n < 2 && !request; ++n)
    request = (d.chcr[n] & 0x200) || ((d.chcr[n] >> 12) & 3) == 3 || ((d.chcr[n] >> 14) & 3) == 3;
  return request;
}

bool Sh7604OnChip::dmacTransferPending() const {
  const Sh7604DmacState& d = dmac;
  if (!(board.dmacActiveMask >> k & 1) || !controllerOn(d.dmaor)) return false;
  // $20B covers auto request, TA, TE and DE, so $201 means an enabled channel that asks for
  // itself.
  if ((d.chcr[0] & 0x20B) == 0x201 || (d.chcr[1] & 0x20B) == 0x201) return true;
  // The mask $E0B adds the size field: $401 is an enabled channel with word units and no auto
  // request.
  if (board.dreqRequested && (d.chcr[0] & 0xE0B) == 0x401 && (folded(d.sar[0]) & ~1u) == kFifoAddress)
    return true;
  return board.pwmDreqRequested && d.drcr[1] == 0 && (d.chcr[1] & 0x20B) == 1;
}

// Moves units until maxUnits is reached, the channels have nothing to do, or a unit reports stop
// or error. Returns the units moved; one refused with an address error is not counted. A core
// waiting for the cartridge ROM moves none.
uint32_t Sh7604OnChip::serviceDmac(uint32_t maxUnits, bool yieldOnLongCount, bool requestOnly) {
  Sh7604DmacState& d = dmac;
  if (board.waitReason[k] == ThirtyTwoXHardware::Sh2WaitReason::cartridgeRom || !controllerOn(d.dmaor))
    return 0;
  // The old value is put back at the end, so that a nested service doesn't clear the flag for the
  // outer one.
  const bool wasRunning = board.dmaServiceRunning;
  board.dmaServiceRunning = true;
  uint32_t units = 0;
  if (!(d.dmaor & 8)) {
    DmacUnitResult last = DmacUnitResult::nothing;
    // Fixed priority: channel 1 gets a turn only when channel 0 has nothing to move.
    for (uint32_t n = 0; n < 2; ++n) {
      while (units < maxUnits) {
        last = transferDmacUnit(n, requestOnly, yieldOnLongCount, maxUnits - units);
        if (last == DmacUnitResult::nothing || last == DmacUnitResult::error) break;
        ++units;
        if (last == DmacUnitResult::stop) break;
      }
      if (last == DmacUnitResult::stop || last == DmacUnitResult::error) break;
    }
  } else {
    // Round robin: the channels swap after each unit, and the next one is kept between calls. With
    // maxUnits 1 and both channels ready, channel 0 moves in one call and channel 1 in the next.
    // Two idle answers in a row end the loop.
    uint32_t ch = d.rotationNextChannel & 1;
    uint32_t idle = 0;
    while (units < maxUnits && idle < 2) {
      const DmacUnitResult r = transferDmacUnit(ch, requestOnly, yieldOnLongCount, maxUnits - units);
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
  board.dmaServiceRunning = wasRunning;
  return units;
}

uint32_t Sh7604OnChip::moveSdramUnitStraight() {
  Sh7604DmacState& d = dmac;
  // The controller on, no rotation between the channels: the first enabled
  // channel is served, and it must ask by auto request, its SM, DM and TS
  // none of the reserved 3. The transfer's last unit (TCR 1) ends it: left
  // to the service.
  if ((d.dmaor & 0xF) != 1) return 0;
  // If channel 0 is enabled but waits for an external request, the test below fails and the
  // service makes the choice between the channels.
  const uint32_t n = channelEnabled(d.chcr[0]) ? 0 : 1;
  const uint32_t chcr = d.chcr[n];
  if ((chcr & 0x20B) != 0x201 || (chcr & 0xC000) == 0xC000 || (chcr & 0x3000) == 0x3000 ||
      (chcr & 0xC00) == 0xC00 || d.tcr[n] == 1)
    return 0;
  const uint32_t size = 1u << ((chcr >> 10) & 3);
  const uint32_t src = folded(d.sar[n]), dst = folded(d.dar[n]);
  // OR-ing the addresses tests both alignments at once: a long from $06000000 to $06000002 gives
  // low bits 2 and is left to the service, which raises the address error.
  if (((src | dst) & (size - 1)) != 0 || !isSdram(src) || !isSdram(dst)) return 0;
  if (board.waitReason[k] == ThirtyTwoXHardware::Sh2WaitReason::cartridgeRom) return 0;
  // Polls are watched by word, so a long needs both of its words checked.
  if (board.sdramPollWatched(dst & ~1u) || (size == 4 && board.sdramPollWatched(dst + 2))) return 0;
  // Aligned to its size, a unit lies within one mirror of SDRAM.
  uint8_t* m = board.sdram.data();
  const uint32_t from = sdramOffset(src), to = sdramOffset(dst);
  // Source and destination hold bytes in the same order, so a plain copy needs no swapping.
  if (size == 2) {
    uint16_t w;
    std::memcpy(&w, m + from, 2);
    std::memcpy(m + to, &w, 2);
  } else if (size == 4) {
    uint32_t l;
    std::memcpy(&l, m + from, 4);
    std::memcpy(m + to, &l, 4);
  } else {
    m[to] = m[from];
  }
  // The writes reach neither cache (one forgetting covers both of a long's).
  board.sdramWrittenBehindCaches();
  const uint32_t sm = (chcr >> 12) & 3, dm = (chcr >> 14) & 3;
  // Mode 1 steps up, mode 2 steps down by unsigned wraparound, and 3 was refused above. The
  // register itself moves, keeping its cache-through bit.
  if (sm != 0) d.sar[n] += sm == 1 ? size : 0u - size;
  if (dm != 0) d.dar[n] += dm == 1 ? size : 0u - size;
  // Must come before the count changes: a TCR of 0 stands for $1000000 units and is seen only
  // here. It then becomes $FFFFFF with longCount set. The masks need no update, as CHCR stays
  // nonzero and the channel enabled.
  d.longCount[n] = d.tcr[n] == 0 || d.longCount[n];
  d.tcr[n] = (d.tcr[n] != 0 ? d.tcr[n] : 0x1000000u) - 1;
  // Each word read takes 12 cycles, each word or byte written 2.
  return size == 4 ? 28 : 14;
}

// Moves one unit for channel n: check, read, write, then step the registers. nothing and error
// mean no data moved; proceed and stop both mean a unit did, stop asking the caller to end its
// loop.
Sh7604OnChip::DmacUnitResult Sh7604OnChip::transferDmacUnit(uint32_t n, bool requestOnly,
                                                            bool yieldOnLongCount, uint32_t unitsLeft) {
  const auto id = ThirtyTwoXHardware::CoreId(k);
  Sh7604DmacState& d = dmac;
  const DmacRequest request = dmacChannelRequest(n, requestOnly);
  if (request == DmacRequest::none) return DmacUnitResult::nothing;
  const uint32_t chcr = d.chcr[n];
  const uint32_t sm = (chcr >> 12) & 3, dm = (chcr >> 14) & 3;
  const uint32_t size = kUnitBytes[(chcr >> 10) & 3];
  // Checked before data moves. A 16-byte unit needs its source on a 16-byte boundary but its
  // destination only on a long: $06000004 passes as a destination and fails as a source.
  if (sm == 3 || dm == 3 || (d.sar[n] & (size - 1)) != 0 || (d.dar[n] & (std::min(size, 4u) - 1)) != 0) {
    // AE turns the controller off for both channels. Its read mark is dropped, so the program must
    // read the new error before it can clear it.
    d.dmaor |= 4;
    d.dmaorReadAsOne &= static_cast<uint8_t>(~4u);
    updateDmacMasks();
    board.refreshCoreInterrupts(id);
    return DmacUnitResult::error;
  }
  const uint32_t count = d.tcr[n] != 0 ? d.tcr[n] : 0x1000000u;
  // TCR counts longs for 16-byte units, so one takes up to 4 from it. With 3 left, four longs are
  // read but three are written.
  const uint32_t transfers = size == 16 ? std::min(count, 4u) : 1;
  // Read the unit.
  uint32_t data[4] = {};
  const uint32_t src = d.sar[n];
  if (request == DmacRequest::fifo) {
    ThirtyTwoXHardware& b = board;
    data[0] = b.fifoWords[b.fifoReadBuffer][b.fifoReadPosition++];
    // After its fourth word the buffer is handed back and reading moves to the other one. The
    // request drops even if that one is already full; dreqRecheckPending then notes that it has to
    // be looked at again.
    if (b.fifoReadPosition == 4) {
      b.fifoFull[b.fifoReadBuffer] = false;
      b.fifoReadBuffer ^= 1;
      b.fifoReadPosition = 0;
      b.dreqRequested = false;
      b.dreqRecheckPending = b.fifoFull[b.fifoReadBuffer] && !b.fifoAbandoned;
    }
  } else if (size == 1) {
    data[0] = readDmaByte(src);
  } else if (size == 2) {
    data[0] = board.readSh2DmaWord(src, id);
  } else {
    for (uint32_t i = 0; i < size / 4; ++i) data[i] = board.readSh2DmaLong(src + 4 * i, id);
  }
  // Write it.
  const uint32_t dst = d.dar[n];
  if (size == 1) {
    writeDmaByte(dst, static_cast<uint8_t>(data[0]));
  } else if (size == 2) {
    board.writeSh2DmaWord(dst, static_cast<uint16_t>(data[0]), id);
  } else {
    // A descending 16-byte unit fills the 16 bytes below DAR: with DAR $06000040 it writes from
    // $06000030 up, and DAR ends at $06000030.
    const uint32_t base = size == 16 && dm == 2 ? dst - 16 : dst;
    for (uint32_t i = 0; i < (size == 16 ? transfers : 1); ++i) {
      board.writeSh2DmaWord(base + 4 * i, static_cast<uint16_t>(data[i] >> 16), id);
      board.writeSh2DmaWord(base + 4 * i + 2, static_cast<uint16_t>(data[i]), id);
    }
  }
  // Move the addresses and the count.
  if (request != DmacRequest::fifo) {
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
  // Set by the first unit of a zero count and kept until the last one, since TCR itself is nonzero
  // after that first unit.
  d.longCount[n] = left != 0 && (d.tcr[n] == 0 || d.longCount[n]);
  d.tcr[n] = left;
  // One PWM request pays for one unit; the next has to wait for a new request.
  if (request == DmacRequest::pwm) board.pwmDreqRequested = false;
  if (left == 0) {
    // TE disables the channel. Clearing its read mark makes the program read this completion
    // before a write can clear TE.
    d.chcr[n] |= 2;
    d.teRead[n] = false;
    updateDmacMasks();
    board.refreshCoreInterrupts(id);
    if (logDmac())
      std::fprintf(
          stderr, "[MARS] dmac complete core=%s channel=%zu chcr=%08X sar=%08X dar=%08X dmaor=%08X\n",
          isMaster() ? "master" : "slave", static_cast<size_t>(n), d.chcr[n], d.sar[n], d.dar[n], d.dmaor);
  }
  // The unit is complete either way; stop lets a parked core, or a long transfer whose caller
  // asked to yield, give up its turn.
  if (board.parked(id) || (yieldOnLongCount && d.longCount[n])) return DmacUnitResult::stop;
  return unitsLeft > 1 ? DmacUnitResult::proceed : DmacUnitResult::stop;
}

uint8_t Sh7604OnChip::readDmaByte(uint32_t a) {
  const auto id = ThirtyTwoXHardware::CoreId(k);
  const uint32_t s = folded(a);
  if (isSdram(s)) {
    board.host(id).extraCycles += 12;
    return board.sdram[sdramOffset(s)];
  }
  if (isCartridge(s)) {
    board.host(id).extraCycles += 7 + board.arbitrateSh2CartridgeBus(id, 19);
    // The cartridge is read by word: an even address takes the high byte, an odd one the low.
    const uint16_t w = board.cartridgeWord(s & ~1u);
    // This wait reason makes serviceDmac refuse further units for the core while it lasts.
    if (board.dreqControl & 1) board.setSh2WaitReason(id, ThirtyTwoXHardware::Sh2WaitReason::cartridgeRom, 0);
    return static_cast<uint8_t>(s & 1 ? w : w >> 8);
  }
  // The controller's own registers are read without latching, so a DMA read doesn't count as the
  // program seeing a flag.
  if (a >= 0xFFFFFF80u && a <= 0xFFFFFFB3u) {
    const uint16_t w = readDmacHalf(a & ~1u, false);
    return static_cast<uint8_t>(a & 1 ? w : w >> 8);
  }
  return board.readSh2ByteInternal(a, id, false, nullptr);
}

void Sh7604OnChip::writeDmaByte(uint32_t a, uint8_t value) {
  const auto id = ThirtyTwoXHardware::CoreId(k);
  const uint32_t s = folded(a);
  if (isSdram(s)) {
    board.sdram[sdramOffset(s)] = value;
    board.host(id).extraCycles += 2;
    // The write goes straight to the array, so the board is told for the caches and for a core
    // polling that word.
    board.sdramWrittenBehindCaches();
    board.notifySdramPollExternalWrite(s & ~1u);
    return;
  }
  // These registers are written by word, so the byte is joined with the other half's current
  // value: $34 to $4015 keeps the high byte and replaces the low one.
  if (s >= 0x4014 && s <= 0x401D) {
    const uint32_t offset = (s - 0x4000) & ~1u;
    const uint16_t other = board.readSh2SystemRegisterInternal(offset, id, false);
    const uint16_t word = s & 1 ? static_cast<uint16_t>((other & 0xFF00) | value)
                                : static_cast<uint16_t>(value << 8 | (other & 0xFF));
    board.writeSh2SystemRegister(offset, word, id, true);
    return;
  }
  board.writeSh2ByteInternal(a, value, id, false, nullptr);
}
