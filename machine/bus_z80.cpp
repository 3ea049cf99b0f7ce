// The Z80's address space (its RAM, the YM2612, the bank register, the VDP
// and PSG ports, the window into the 68000 side) and the arbitration between
// the two processors.
#include <algorithm>
#include <stdexcept>

#include "cpu/clock_limit.h"
#include "cpu/z80.h"
#include "machine/audio_output.h"
#include "machine/bus.h"
#include "machine/psg.h"
#include "machine/ym2612.h"
#include "video/vdp.h"

namespace {

// Each window access holds the 68000 for 8 of its cycles.
constexpr uint64_t kBankHoldMclk = 56;
// A hold that starts at or below this ends below the clock limit.
constexpr uint64_t kHoldOverflowLimit = kClockLimit - kBankHoldMclk - 1;
// A request becomes a grant at the first arbitrationRead 45 or more master clocks after it, which
// is three Z80 cycles of 15. For a request at 1000, a read at 1044 still reports the bus as busy
// and one at 1045 grants it.
constexpr uint64_t kBusAckDelayMclk = 45;
// One Z80 cycle: after a release, arbitrationRead keeps reporting the old grant until this much
// time has passed.
constexpr uint64_t kBusReleaseDelayMclk = 15;

bool isVdpWindowAddress(uint32_t a) {
  // The mask leaves bits 20-19, 15-8 and 4-0 free, so mirrors match too: $D80011 counts as a VDP
  // address, while $C00020 does not because bit 5 is set.
  return (a & 0xE700E0) == 0xC00000;
}

// The Z80's RAM, the YM2612 and the bank register are the sound side's own:
// an access there needs the VDP and the clocked hardware no further along
// (they come out the same brought up later, in one step). The VDP and PSG
// ports, the window and anything a watcher sees bring them up first.
bool reachesHardware(uint16_t addr, bool watched, bool always) {
  return addr >= 0x7F00 || watched || always;
}

}  // namespace

// What of the Mega-CD board a Z80 access can reach or observe: through the
// bank window the board's main side (and the 68000's bus), through the VDP's
// ports a DMA that may read word RAM; a debugger's watch may look at the
// board when it stops. The Z80's RAM, the YM2612, the bank register and the
// PSG reach nothing of it.
bool Bus::z80AccessSeesBoard(uint16_t addr) const {
  // $7F00-$7F0F covers the data, control and HV counter ports; the PSG addresses from $7F10 are
  // left out on purpose. A set observer turns the answer to true for RAM as well.
  return addr >= 0x8000 || (addr >= 0x7F00 && addr < 0x7F10) || z80MemoryAccessObserver;
}

// A Mega-CD board's steps end at every Z80 access (where they end decides
// when a running sub CPU is offered an interrupt): one that reaches nothing
// of it still marks the point.
void Bus::syncForZ80Access(uint16_t addr) {
  // With mcdWindow set, even a plain RAM access goes through the sync, and the flag passed along
  // tells the owner whether the board can be seen from this address.
  if (owner.connected() &&
      (reachesHardware(addr, static_cast<bool>(z80MemoryAccessObserver), z80SyncsEveryAccess) || mcdWindow))
    owner.syncHardwareToZ80Access(z80AccessSeesBoard(addr));
}

// Gives the absolute master clock of the current Z80 access: the start of the line plus a position
// within it. Both window paths and the 68000 hold use it, so they agree on one time. Without a
// connected owner there is no clock and the result is 0.
uint64_t Bus::z80AccessMclk() const {
  if (!owner.connected()) return 0;
  int z;
  if (owner.spanOpen()) {
    // While a span is open, the Z80's own position in it is used, offset by where the span began
    // in the line.
    z = std::min(owner.z80SpanPosition() + owner.spanStartMclk(), kMasterClocksPerLine);
  } else {
    // Outside a span the VDP's line position stands in, at 7 master clocks per cycle: lineCycle
    // 100 gives 700.
    z = vdp ? std::min(vdp->lineCycle * 7, kMasterClocksPerLine) : 0;
  }
  // The upper end was already capped; this also keeps a negative position from wrapping when it is
  // cast to uint64_t below.
  z = std::clamp(z, 0, kMasterClocksPerLine);
  return owner.lineStartMasterClock() + uint64_t(z);
}

void Bus::z80SyncHardware() {
  if (owner.connected()) owner.syncHardwareToZ80Access();
}

bool Bus::m68kWaitingAtVdpData() const {
  if (!m68k || !vdp) return false;
  const auto* rb = m68k->resumeState();
  // The mask covers $C00000-$C00003, the data port. A 68000 suspended at the control port does not
  // count as waiting here.
  return rb && rb->suspended && isBusAccess(rb->pending.kind) && (rb->pending.address & 0xFFFFFC) == 0xC00000;
}

bool Bus::z80VdpDataPortBusy(bool isWrite) const {
  return vdp && vdpDataPortBusy(isWrite);
}

// Each call does a full 16-bit port read and then picks a half: even addresses give the high byte,
// odd ones the low byte. Fetching both halves of a word therefore reads the port twice. The caller
// must have checked vdp.
uint8_t Bus::z80VdpPortRead(uint32_t p) {
  uint16_t w;
  if (p <= 3) {
    w = vdp->readDataInternal(false);
  } else if (p <= 7) {
    w = vdp->readControlWithUndriven(0, 0x3400);
  } else if (p <= 15) {
    w = vdp->readHVCounter();
  } else {
    return 0xFF;
  }
  return (p & 1) ? uint8_t(w) : uint8_t(w >> 8);
}

uint8_t Bus::z80ReadFull(uint16_t addr) {
  // Must come before the decoding, so that a port or window read sees the hardware as it stands at
  // this access.
  syncForZ80Access(addr);
  uint8_t v = 0xFF;
  if (addr < 0x4000) {
    // The 8 KB of RAM appears twice in $0000-$3FFF: $2005 reads the same byte as $0005, and
    // watchers are told the folded address.
    v = z80Ram[addr & 0x1FFF];
    notifyZ80(uint16_t(addr & 0x1FFF), 1, false);
  } else if (addr < 0x6000) {
    // The status depends on how far the YM2612 has run, so the chip is brought up to date before
    // it is read.
    if (owner.connected()) owner.syncYMBeforeWrite();
    v = ym2612 ? ym2612->readStatus(addr & 3) : 0;
    if (owner.connected()) owner.traceZ80YMRead(addr, v);
  } else if (addr < 0x6100) {
    v = 0;
  } else if (addr < 0x7F00) {
    v = 0xFF;
  } else if (addr < 0x7F20) {
    v = vdp ? z80VdpPortRead(addr & 0xFF) : 0xFF;
  } else if (addr < 0x8000) {
    v = 0xFF;
  } else {
    // The cost is charged before the target is known, so a window access pays it whichever device
    // answers.
    addZ80BankAccessPenalty();
    // The 9-bit bank register supplies address bits 23-15. Bank $1FE with Z80 address $8000 gives
    // $FF0000.
    const uint32_t a = (uint32_t(z80BankRegister) << 15) | (addr & 0x7FFF);
    if (claimed(a)) {
      const uint64_t t = z80AccessMclk();
      // Starts equal to the access time, so hardware that leaves it alone adds no wait.
      uint64_t completion = t;
      HardwareAccessContext ctx;
      ctx.kind = HardwareAccessContext::Z80Access;
      ctx.masterClock = t;
      ctx.line = vdp ? vdp->lineNumber : -1;
      ctx.lineMclk = int32_t(owner.connected() ? t - owner.lineStartMasterClock() : 0);
      ctx.completionClock = &completion;
      advanceClocked(t);
      uint8_t b = 0xFF;
      // If the cartridge hardware declines the read, v keeps the $FF set at the top and watchers
      // are not notified.
      if (cartridgeHardware->read8(a, ctx, b)) {
        // The delay is rounded up to whole Z80 cycles: 20 master clocks cost 2 cycles.
        if (completion > t && z80) z80->cycles += uint32_t((completion - t + 14) / 15);
        v = b;
      }
      notify(a, 1, false);
    } else if (uint8_t b = 0xFF; mcdWindow && mcdMainRead8(a, 0, b, true)) {
      notify(a, 1, false);
      v = b;
    } else if (isVdpWindowAddress(a) && vdp) {
      v = z80VdpPortRead(a & 0x1F);
      notify(a & 0xD8FF1F, 1, false);
    } else {
      v = read8(a, m68k ? m68k->cycles : 0);
      // From the Z80 side the arbitration register shows bit 0 alone, without the open-bus bits
      // that arbitrationRead mixes in.
      if (a == 0xA11100) v &= 1;
      if (a == 0xA11101) v = 0;
      // Banks $80-$FF are $400000-$7FFFFF; whatever read8 returned for them is replaced by $FF.
      // debugPeekZ80 applies the same range.
      if (z80BankRegister >= 0x80 && z80BankRegister <= 0xFF) v = 0xFF;
    }
  }
  return v;
}

void Bus::z80Write(uint16_t addr, uint8_t value) {
  syncForZ80Access(addr);
  if (addr < 0x4000) {
    const uint16_t i = addr & 0x1FFF;
    // While the Z80 runs ahead, the old byte is saved before it is overwritten, so the write can
    // be taken back. The bound is checked before the entry is stored.
    if (z80RamUndoLog) {
      if (z80RamUndoLog->count >= Z80RamUndoLog::kEntries)
        throw std::logic_error("Z80 run-ahead undo log exceeded its line bound");
      // Dates the entry in Z80 cycles: the running counter, plus what the CPU has consumed, plus
      // the distance of this access from its stage start, held at zero or above.
      const uint32_t at =
          z80CycleCounter +
          (z80 ? uint32_t(z80->consumed + std::max(0, z80->accessPosition - z80->stageStart)) : 0u);
      z80RamUndoLog->entries[z80RamUndoLog->count++] = {i, z80Ram[i], at};
    }
    z80Ram[i] = value;
    if (z80MemoryAccessObserver) notifyZ80(i, 1, true);
  } else if (addr < 0x6000) {
    if (!ym2612) return;
    if (owner.connected()) {
      owner.syncYMBeforeWrite();
      owner.traceZ80YMWrite(addr, value, addr & 1);
    }
    // Bit 1 picks the YM2612 port and bit 0 picks address or data: $4003 is a data write on port
    // 1.
    const int port = (addr >> 1) & 1;
    if (addr & 1) {
      ym2612->writeData(value, port);
    } else {
      ym2612->writeAddress(value, port);
    }
  } else if (addr < 0x6100) {
    // The register is loaded serially: bit 0 of the value enters at bit 8 and the rest shift down.
    // From 0, writing 1 gives $100 and then writing 0 gives $080. Nine writes replace the whole
    // register, lowest bit first.
    z80BankRegister = uint16_t(((z80BankRegister >> 1) | (uint32_t(value) << 8)) & 0x1FF);
  } else if (addr >= 0x7F00 && addr < 0x7F20) {
    writeZ80VdpPort(uint8_t(addr & 0xFF), value);
  } else if (addr >= 0x8000) {
    addZ80BankAccessPenalty();
    const uint32_t a = (uint32_t(z80BankRegister) << 15) | (addr & 0x7FFF);
    if (claimed(a)) {
      const uint64_t t = z80AccessMclk();
      HardwareAccessContext ctx;
      ctx.kind = HardwareAccessContext::Z80Access;
      ctx.masterClock = t;
      ctx.line = vdp ? vdp->lineNumber : -1;
      ctx.lineMclk = int32_t(owner.connected() ? t - owner.lineStartMasterClock() : 0);
      advanceClocked(t);
      cartridgeHardware->write8(a, value, ctx);
      notify(a, 1, true);
    } else if (mcdWindow && mcdMainWrite8(a, value, 0, true)) {
      notify(a, 1, true);
    } else if (isVdpWindowAddress(a) && vdp) {
      writeZ80VdpPort(uint8_t(addr & 0x1F), value);
      notify(a & 0xD8FF1F, 1, true);
    } else {
      write8(a, value, m68k ? m68k->cycles : 0);
    }
  }
}

bool Bus::z80AheadStatusRead(uint16_t address, uint8_t& value) {
  // Declines when every access must sync, since an answer given ahead of time would skip that
  // sync.
  return owner.connected() && !z80SyncsEveryAccess && owner.aheadStatusRead(address, value);
}

void Bus::writeZ80VdpPort(uint8_t p, uint8_t value) {
  if (p <= 3) {
    if (!vdp) return;
    // With four entries queued the Z80 is charged for the wait until there is room: at least 1
    // cycle, otherwise rounded up, so 16 master clocks cost 2. The write itself follows at once.
    if (vdp->fifoCount > 3 && z80) {
      const int w = vdp->fifoRoomWaitMclk();
      z80->cycles += w < 1 ? 1u : uint32_t((w + 14) / 15);
    }
    // The Z80 has an 8-bit bus, so the byte goes into both halves of the word: $9F is written as
    // $9F9F. Control port writes do the same.
    vdp->writeDataWithOrigin(uint16_t(value | value << 8), VDPDebugMemoryWriteOrigin::Z80Data);
  } else if (p <= 7) {
    if (vdp) vdp->writeControl(uint16_t(value | value << 8));
  } else if (p == 0x11 || p == 0x13 || p == 0x15 || p == 0x17) {
    if (!psg) return;
    if (owner.connected()) {
      // Sound up to this moment must be produced with the old PSG registers before the new value
      // lands.
      owner.catchUpPsgToZ80();
      owner.traceZ80PSGWrite(value);
    }
    psg->write(value);
  }
}

void Bus::addZ80BankAccessPenalty() {
  ++bankAccessCount;
  bankPenaltyZ80Cycles += 3;
  uint64_t t = 0;
  if (owner.connected()) {
    t = z80AccessMclk();
    // Holds queue up: an access at 1000 while the 68000 is already held until 1040 extends the
    // hold to 1096. If the old hold has passed, the new one starts at the access.
    const uint64_t h = std::max(m68kHoldUntilMclk, t);
    if (h > kHoldOverflowLimit) throw std::logic_error("Z80 bank-contention release clock overflow");
    m68kHoldUntilMclk = h + kBankHoldMclk;
    owner.noteZ80BankAccess();
  } else {
    if (m68kHoldUntilMclk > kHoldOverflowLimit)
      throw std::logic_error("Z80 bank-contention release clock overflow");
    // With no clock to compare against, holds simply add up.
    m68kHoldUntilMclk += kBankHoldMclk;
  }
  if (z80) z80->cycles += 3;
  if (arbitrationLoggingEnabled) {
    WaitStateEvent e;
    e.kind = WaitStateEventKind::Z80BankAccessPenalty;
    e.z80WaitCycles = 3;
    e.m68kStallCycles = 8;
    e.masterClock = t;
    waitStateLog.record(e);
  }
}

// The grant state is settled lazily: the delays are checked here, when the 68000 looks, and
// z80BusGranted changes as a side effect of the read. Bit 0 is 0 when the bus is granted and the
// Z80 is out of reset.
uint8_t Bus::arbitrationRead(int32_t cycleOffset) {
  if (!m68k) return z80BusGranted ? (z80ResetHeld ? 1 : 0) : 1;
  const uint64_t now = m68kAccessMclk((m68k ? m68k->accessCycleBias : 0) + cycleOffset);
  if (z80BusRequested && !z80BusGranted && now >= requestMclk + kBusAckDelayMclk) z80BusGranted = true;
  if (!z80BusRequested && z80BusGranted && now >= releaseMclk + kBusReleaseDelayMclk) z80BusGranted = false;
  const uint8_t bit0 = z80BusGranted ? (z80ResetHeld ? 1 : 0) : 1;
  return uint8_t((uint8_t(openBusWord() >> 8) & 0xFE) | bit0);
}

void Bus::arbitrationWrite(uint32_t a, uint8_t value, int32_t cycleOffset) {
  const int32_t c = (m68k ? m68k->accessCycleBias : 0) + cycleOffset;
  // The sound side must reach this point first, so that the Z80 runs under the old request and
  // reset state up to the write.
  if (owner.connected()) owner.syncAudioToM68KAccess(c);
  const uint64_t now = m68kAccessMclk(c);
  if (a == 0xA11100) {
    if (value & 1) {
      // Repeating a request does not restart its delay. A new one drops a grant left over from
      // before, so the full 45 clocks must pass again.
      if (!z80BusRequested) {
        requestZ80Cycle = z80CycleCounter;
        requestMclk = now;
        z80BusGranted = false;
      }
      z80BusRequested = true;
    } else {
      if (z80BusRequested) {
        releaseZ80Cycle = z80CycleCounter;
        releaseMclk = now;
      }
      // z80BusGranted stays set here; arbitrationRead clears it once the release delay is over.
      z80BusRequested = false;
    }
  } else {
    const bool assertReset = !(value & 1);
    // The Z80 is reset on the change into reset, so writing 0 again while it is held does nothing
    // more.
    if (assertReset && !z80ResetHeld && z80) z80->reset();
    z80ResetHeld = assertReset;
  }
}

// Reads without syncing, charging wait cycles or notifying watchers, so looking does not disturb
// timing. The YM2612, the bank register and the ports show as $FF.
uint8_t Bus::debugPeekZ80(uint16_t addr) const {
  if (addr < 0x4000) return z80Ram[addr & 0x1FFF];
  if (addr < 0x8000) return 0xFF;
  const uint32_t a = (uint32_t(z80BankRegister & 0x1FF) << 15) | (addr & 0x7FFF);
  if (claimed(a)) {
    return a == 0xA11100 ? uint8_t(cartridgeHardware->debugPeek8(a) & 1) : cartridgeHardware->debugPeek8(a);
  }
  if (uint8_t b = 0xFF; mcdWindow && mcdMainPeek8(a, b)) return b;
  if (a >= 0x400000 && a < 0x800000) return 0xFF;
  if (a >= 0xC00018 && a <= 0xC0001F) return 0xFF;
  if (a == 0xA11101) return 0;
  // Reports the grant as it stands, without applying the delays as arbitrationRead does.
  if (a == 0xA11100) return z80BusGranted ? uint8_t(z80ResetHeld) : 1;
  return debugPeek8(a);
}

void Bus::setDebugArbitrationLoggingEnabled(bool enabled) {
  arbitrationLoggingEnabled = enabled;
  if (!enabled) waitStateLog.clear();
}

BusArbitrationInfo Bus::captureArbitrationInfo() const {
  BusArbitrationInfo info;
  info.busRequested = z80BusRequested;
  info.busGranted = z80BusGranted;
  info.requestPending = z80BusRequested && !z80BusGranted;
  info.z80ResetHeld = z80ResetHeld;
  info.z80WaitAsserted = m68kWaitingAtVdpData() || isM68KBusStalled();
  info.requestMclk = requestMclk;
  info.releaseMclk = releaseMclk;
  info.currentMclk = owner.connected() ? owner.masterClock() : (m68k ? m68k->totalCycles * 7 : 0);
  // The comparison guards the unsigned subtraction when the clock is still behind the request.
  info.mclkSinceRequest =
      (info.requestPending && info.currentMclk >= requestMclk) ? info.currentMclk - requestMclk : 0;
  info.bankAccessCount = bankAccessCount;
  info.bankPenaltyZ80Cycles = bankPenaltyZ80Cycles;
  if (m68kHoldUntilMclk > info.currentMclk) {
    // Rounded up to 68000 cycles of 7 master clocks: a fresh 56-clock hold shows as 8, and 1 clock
    // left shows as 1.
    const uint64_t cycles = (m68kHoldUntilMclk - info.currentMclk + 6) / 7;
    info.pendingM68KStallCycles = uint32_t(std::min<uint64_t>(cycles, 2147483647));
  }
  info.waitStateEvents = waitStateLog.snapshot();
  return info;
}
