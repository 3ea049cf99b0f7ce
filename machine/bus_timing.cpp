// When a 68000 access may happen and what it costs: the access's place in
// the scanline, the timed-access gate, fixed waits, VDP catch-up, FIFO waits,
// DMA stalls and the VDP's DMA source reads.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "cpu/debug_mode.h"
#include "cpu/z80.h"
#include "machine/audio_output.h"
#include "machine/bus.h"
#include "machine/mcd_main_window.h"
#include "video/vdp.h"

namespace {

bool vdpPortWaitDiagnostic() {
  static const bool on = zudarodi::devSwitchOn("GENESIS_VDP_PORT_WAIT_DIAG");
  return on;
}

// The 68000's writes to the VDP ports: GENESIS_LOG_FIFO_TIMING, a non-zero
// number in the developer mode; read once.
bool logFifoTiming() {
  static const bool on = zudarodi::debugSwitchOn("GENESIS_LOG_FIFO_TIMING");
  return on;
}

int ceilDiv(int a, int b) {
  return a <= 0 ? 0 : (a + b - 1) / b;
}

}  // namespace

int Bus::accessLineMclk(int32_t c) const {
  if (vdp) return vdp->cpuAccessLineMclk(c);
  return std::min(std::max(c, 0) * 7, kMasterClocksPerLine);
}

HardwareAccessContext Bus::makeM68KAccessContext(int32_t c) const {
  HardwareAccessContext ctx;
  ctx.kind = HardwareAccessContext::M68KAccess;
  const int lm = std::clamp(accessLineMclk(c), 0, kMasterClocksPerLine);
  ctx.lineMclk = lm;
  if (owner.connected()) {
    ctx.masterClock = owner.lineStartMasterClock() + uint64_t(lm);
  } else if (m68k) {
    ctx.masterClock = (m68k->totalCycles + uint64_t(std::max(c, 0))) * 7;
  }
  ctx.line = vdp ? vdp->lineNumber : -1;
  return ctx;
}

uint64_t Bus::m68kAccessMclk(int32_t c) const {
  if (!m68k) return 0;
  const auto* rb = m68k->resumeState();
  if (owner.connected() && owner.inM68KExecute() && rb && rb->executing) {
    return owner.lineStartMasterClock() + uint64_t(std::clamp(accessLineMclk(c), 0, kMasterClocksPerLine));
  }
  return (m68k->totalCycles + uint64_t(std::max(c, 0))) * 7;
}

void Bus::chargeWait(int32_t w) {
  if (w <= 0 || !m68k) return;
  m68k->cycles += w;
  m68k->mclk += 7ull * uint32_t(w);
  if (m68k->dramRefreshEnabled) m68k->busFreeMclk += 7ull * uint32_t(w);
}

int32_t Bus::accessWaitCycles(uint32_t address, int size, bool isWrite) const {
  const uint32_t a = address & 0xFFFFFF;
  int32_t w = 0;
  if (a >= 0xA00000 && a < 0xA10000) {
    const bool ramOrYm = (a & 0xA04000) == 0xA00000 || (a >= 0xA04000 && a <= 0xA04003) || a == 0xA0FFFF;
    w += (size == 2 && !ramOrYm) ? 2 : 1;
  } else if (a >= 0xC00000 && a <= 0xC0001F && m68k && vdp && !(isWrite && size == 1 && a == 0xC00011)) {
    if (vdpPortWaitDiagnostic()) w += 1;
  }
  return w;
}

bool Bus::isM68KBusStalled() const {
  return vdp && vdp->dma68kActive();
}

// The CPU's pre-access queries answered in one call each. This bus never
// blocks single addresses, so only timed accesses need preparing.
zudarodi::M68KBus::AccessWait Bus::stallOrWaitCycles(uint32_t address, int size, bool isWrite) const {
  if (isM68KBusStalled()) return {true, 0};
  return {false, accessWaitCycles(address, size, isWrite)};
}

// The ROM below the fast-path limit, while a read there would skip every
// gate: no DMA holds the bus, no Z80 bank access holds it anywhere in this
// line, no add-on claims addresses and no observer watches.
// Work RAM joins while its accesses need no sound synchronisation (the gate's
// work-RAM shortcut): always with the Z80 held, else up to the last cycle
// whose line position the Z80 has already run ahead to. With an add-on in the
// clocked slot (the Mega-CD board, or the 32X alone in the cartridge slot)
// ROM reads synchronise the sound side too: they take work RAM's bound, and
// neither is offered without one. Beside the 32X the window also covers the
// ROM's padding, which reads as the ROM area past the image does, and is not
// offered while the board lays its vector overlay over the ROM's first bytes.
zudarodi::M68KBus::DirectReadWindow Bus::directReadWindow() const {
  if (!directWindowAllowed || memoryAccessObserver) return {};
  const bool mars = cartridgeHardware && cartridgeHardware == marsCartridge &&
                    clockedHardware[0] == marsClocked && !clockedHardware[1];
  if ((cartridgeHardware || clockedHardware[0]) && !mars) return {};
  const bool clockedAddOn = mars || clockedHardware[1] != nullptr;
  if (isM68KBusStalled()) return {};
  if (owner.connected() && m68kHoldUntilMclk > owner.lineStartMasterClock()) return {};
  // The code runs from ROM: without it the window would only make the
  // direct form give up.
  if (mars && *marsAdapterEnabled && *marsVectorRomPresent) return {};
  DirectReadWindow w;
  if (romFastPathLimit != 0) {
    w.base = rom.get();
    w.limit = mars ? romPaddedLimit : romFastPathLimit;
  }
  if (z80BusRequested != z80BusGranted) return clockedAddOn ? DirectReadWindow{} : w;
  constexpr int32_t kAlways = std::numeric_limits<int32_t>::max();
  if (z80ResetHeld || z80BusRequested || !owner.connected() || !owner.inM68KExecute()) {
    w.ram = const_cast<uint8_t*>(workRam.data());
    w.ramUntilOffset = kAlways;
  } else if (!owner.spanOpen() && vdp && vdp->accessBaseValid && m68k) {
    // Status reads through the door: only while the Z80 runs free (not held,
    // no bus request under way), so that where it has already run ahead of a
    // read the sound side's catch-up would only owe clocks, and not while the
    // console brings the VDP up at every access. Asked here, where the Z80's
    // own tests are already made, so that a held Z80 pays nothing for it.
    // Beside a Mega-CD board too: it never sees the VDP, and the window notes
    // the door's read as the last access, where the whole path would settle
    // the sound side. While the board keeps its answer that where the
    // frontier's steps end changes nothing on it (its sub CPU held, or
    // stopped with nothing to wake it), it does not see where the sound
    // side's pieces fall either; otherwise the door serves only inside the
    // Z80's unseen run-ahead (the window's bound), whose RAM writes the board
    // hears as the settled position passes them, in order and each where it
    // fell, however the pieces are cut.
    // (Beside the 32X alone both slots are empty: not a Mega-CD board.)
    if (statusDoorAllowed && (!clockedAddOn || (mcdWindow && clockedHardware[1] == mcdWindow)) &&
        !owner.vdpExact() && !vdpPortWaitDiagnostic()) {
      static constexpr DirectDoor kStatus{&Bus::statusDoor, &Bus::statusDoorUndo, &Bus::statusDoorRepeat,
                                          0xC00004, 0xC00007};
      static constexpr DirectDoor kStatusNoRepeats{&Bus::statusDoor, &Bus::statusDoorUndo, nullptr, 0xC00004,
                                                   0xC00007};
      w.door = statusDoorRepeats ? &kStatus : &kStatusNoRepeats;
      w.doorContext = const_cast<Bus*>(this);
    }
    const int spec = owner.z80WindowMclk();
    if (spec >= kMasterClocksPerLine) {
      w.ram = const_cast<uint8_t*>(workRam.data());
      w.ramUntilOffset = kAlways;
    } else if (spec >= vdp->accessBaseMclk) {
      w.ram = const_cast<uint8_t*>(workRam.data());
      w.ramUntilOffset = (spec - vdp->accessBaseMclk) / 7 - m68k->accessCycleBias;
    }
  }
  // A work-RAM write only stores, unless the developer write watch logs it.
  w.ramWritable = w.ram && !ramWriteWatch;
  if (clockedAddOn) {
    // Beside the 32X the Z80 never runs ahead: while it runs, every access
    // past the settled position needs the sound side, and the window would
    // serve nothing.
    if (!w.ram || (mars && w.ramUntilOffset != kAlways)) return {};
    w.romUntilOffset = w.ramUntilOffset;
    w.notesLastAccess = true;  // the sound side settles to the last one
    if (mars && marsRomRead) {
      static constexpr DirectDoor kMarsRom{&Bus::marsRomDoor};
      w.door = &kMarsRom;
      w.doorContext = const_cast<Bus*>(this);
    }
  }
  return w;
}

int32_t Bus::lateDirectAccess(int32_t cycle, int32_t lastAccessCycle) {
  Bus& b = *this;
  if (!clockedHardware[0] && !clockedHardware[1]) return workRamPastStatusReads(cycle);
  // As the status door's advance (see there), but beside the board: while
  // it keeps its answer it hears nothing of the sound side's pieces but the
  // accesses it can see, and the advance is refused where one was made.
  // An access of the window reads and stores nothing the Z80 or the board
  // could have changed on the way.
  const zudarodi::M68KResumeBus& run = *b.m68k->resumeState();
  const VDP& v = *b.vdp;
  const int32_t c = b.m68k->accessCycleBias + cycle;
  if (!b.mcdWindow || b.clockedHardware[1] != b.mcdWindow || b.z80MemoryAccessObserver ||
      run.ramUndoCount != 0 || c <= 0 || !v.accessBaseValid)
    return -1;
  const int at = v.cpuAccessLineMclk(c);
  const bool doorServed = b.statusDoorSaved.instructionStartMclk == b.m68k->instructionStartMclk;
  if (!b.mcdWindow->lazyAnswerKept) return lateAccessBesideBusyBoard(at, doorServed, lastAccessCycle);
  if (!lateAccessAdvances) return -1;
  // Where a refused advance could not be put back, only one that runs
  // nothing of the Z80 (it passes status reads at most), which no Z80 access
  // can refuse. After a read the door served in the same instruction: the
  // instruction would take that read the whole way, which would find the
  // 68000's bus held by a Z80 access made after it. In a chained
  // instruction: the driver's next step would be left behind where the Z80
  // brought the VDP and the clock.
  const bool sure = b.owner.quietBoardAdvanceRunsNoZ80(at);
  if ((doorServed || run.inChain) && !sure) return -1;
  b.settleFirstToLastWindowAccess(run.inChain, lastAccessCycle);
  if (!b.owner.advanceAudioBesideQuietBoard(at)) return -1;
  ++b.lateAccessAdvanced;
  if (doorServed || run.inChain) ++b.lateAccessSurelyAdvanced;
  // The bound the whole path's access leaves for the ones after it. With
  // nothing of the Z80 run on the way, only where it has run to moved of all
  // the window depends on (the window was offered with work RAM, the Z80
  // running free and the 68000's bus its own).
  if (sure) return b.boundAtZ80Window();
  const DirectReadWindow w = b.directReadWindow();
  return w.ram ? w.ramUntilOffset : -1;
}

void Bus::settleFirstToLastWindowAccess(bool inChain, int32_t lastAccessCycle) {
  if (inChain) {
    // It had no step of the driver's at its start, which would have settled
    // the sound side there: to the later of that and its last window access.
    int32_t& last = m68k->lastDirectAccessCycle;
    last = std::max({last, m68k->accessCycleBias, lastAccessCycle});
  } else if (lastAccessCycle >= 0) {
    // The whole path noted the instruction's earlier window accesses as it
    // went, and settles to the last one first.
    m68k->lastDirectAccessCycle = lastAccessCycle;
  }
}

int32_t Bus::boundAtZ80Window() const {
  const int spec = owner.z80WindowMclk();
  if (spec >= kMasterClocksPerLine) return std::numeric_limits<int32_t>::max();
  return spec >= vdp->accessBaseMclk ? (spec - vdp->accessBaseMclk) / 7 - m68k->accessCycleBias : -1;
}

int32_t Bus::lateAccessBesideBusyBoard(int lineMclk, bool doorServed, int32_t lastAccessCycle) {
  // As on the console alone (see workRamPastStatusReads), inside the unseen
  // run-ahead beside a busy board: the whole path's first call runs nothing
  // of the Z80 there, so nothing refuses it; it hands the board the marks of
  // the Z80's accesses on the way, which a chained instruction leaves to the
  // driver's steps after the chain (they must not lie past the frontier).
  const zudarodi::M68KResumeBus& run = *m68k->resumeState();
  if (!lateAccessBesideBusyBoardAllowed || doorServed) return -1;
  // The sound side settles first to the instruction's last window access,
  // as with a quiet board (see lateDirectAccess).
  const int32_t lastBefore = m68k->lastDirectAccessCycle;
  settleFirstToLastWindowAccess(run.inChain, lastAccessCycle);
  bool marksInTheWay = false;
  if (!owner.advanceAudioPastStatusReadsBesideBusyBoard(lineMclk, !run.inChain, marksInTheWay)) {
    m68k->lastDirectAccessCycle = lastBefore;
    // As the next call's first it would pass them: tried there in the
    // direct form again.
    if (marksInTheWay) m68k->resumeState()->boundRefusedInChainOnly = true;
    return -1;
  }
  ++lateAccessPassedReads;
  return boundAtZ80Window();
}

int32_t Bus::workRamPastStatusReads(int32_t cycle) {
  // The window's bound is where the Z80's run-ahead would have ended at a
  // status read, as everything but the sound side sees it; the whole path
  // brings the sound side to the access, which passes the reads on the way
  // (the Z80 stands past them) and touches nothing the 68000 or the VDP
  // sees. Not after a store or a read the door served in the instruction:
  // taken back by a later give-up, they would meet a sound side already
  // moved on.
  const zudarodi::M68KResumeBus& run = *m68k->resumeState();
  const int32_t c = m68k->accessCycleBias + cycle;
  if (!lateAccessPassesReads || cartridgeHardware || z80MemoryAccessObserver || run.ramUndoCount != 0 ||
      c <= 0 || !vdp || !vdp->accessBaseValid ||
      statusDoorSaved.instructionStartMclk == m68k->instructionStartMclk ||
      !owner.advanceAudioPastStatusReads(vdp->cpuAccessLineMclk(c)))
    return -1;
  ++lateAccessPassedReads;
  const DirectReadWindow w = directReadWindow();
  return w.ram ? w.ramUntilOffset : -1;
}

bool Bus::marsRomDoor(void* context, zudarodi::M68KAccessKind kind, uint32_t address, uint16_t, int32_t,
                      uint16_t& out) {
  const Bus& b = *static_cast<const Bus*>(context);
  if (kind != zudarodi::M68KAccessKind::WordRead && kind != zudarodi::M68KAccessKind::ByteRead) return false;
  if (address < 0x880000 || address > 0x9FFFFF) return false;
  return b.marsRomRead(b.marsCartridge, address, kind == zudarodi::M68KAccessKind::WordRead, out);
}

bool Bus::statusDoor(void* context, zudarodi::M68KAccessKind kind, uint32_t address, uint16_t, int32_t cycle,
                     uint16_t& out) {
  Bus& b = *static_cast<Bus*>(context);
  if (kind != zudarodi::M68KAccessKind::WordRead || (address != 0xC00004 && address != 0xC00006))
    return false;
  VDP& v = *b.vdp;
  const int32_t c = b.m68k->accessCycleBias + cycle;
  if (c <= 0 || !v.accessBaseValid) return false;
  // Where the whole path would bring the sound side and the VDP.
  const int at = v.cpuAccessLineMclk(c);
  const int steadyUntil = v.statusSteadyUntilMclk();
  if (at >= steadyUntil) return false;
  if (at > b.owner.z80WindowMclk()) {
    // The whole path's first step is to bring the sound side to the read
    // (running the Z80 there and starting a new run-ahead): the door makes
    // the same call at the same point, on the console alone (no board hears
    // the sound side's pieces), with no watch on the Z80, for the first
    // instruction of a call (one run after another is put back, and the
    // driver's step up to it comes first), and before the instruction
    // stored anything the Z80 could reach. While the Z80 keeps to its RAM,
    // the YM2612 and the bank register (its run-ahead ends at every status
    // read), that moves nothing the 68000 or the VDP sees, and the
    // instruction goes on in the direct form; otherwise the door refuses and
    // the whole path finds the sound side already at the read.
    // Inside a chain that makes its steps past the Z80's status reads
    // itself, a read short of where the Z80 stands passes them as well.
    // Beside a board that keeps its answer that where the frontier's steps
    // end changes nothing (it hears nothing of the sound side's pieces but
    // the accesses it can see), the same call outside a chain, refused where
    // a Z80 access on the way brought anything up, and after a read the door
    // served in the same instruction (as the window's late accesses, see
    // there). The whole path settles to the instruction's last window access
    // first.
    const zudarodi::M68KResumeBus& run = *b.m68k->resumeState();
    if (!b.statusDoorAdvances || b.clockedHardware[0] || b.z80MemoryAccessObserver || run.ramUndoCount != 0)
      return false;
    if (!b.clockedHardware[1]) {
      if (run.inChain ? !run.chainStepsPastBound || !b.owner.advanceAudioPastStatusReads(at)
                      : !b.owner.advanceAudioForDoor(at))
        return false;
    } else {
      if (run.inChain || b.clockedHardware[1] != b.mcdWindow || !b.mcdWindow->lazyAnswerKept ||
          b.statusDoorSaved.instructionStartMclk == b.m68k->instructionStartMclk)
        return false;
      if (const int32_t last = run.lastNotedDirectAccess(); last >= 0) b.m68k->lastDirectAccessCycle = last;
      if (!b.owner.advanceAudioBesideQuietBoard(at)) return false;
    }
    ++b.statusDoorAdvanced;
  }
  StatusDoorUndo& saved = b.statusDoorSaved;
  if (saved.instructionStartMclk != b.m68k->instructionStartMclk) {
    saved = {b.m68k->instructionStartMclk, v.ports.controlPending, v.ports.spriteCollision,
             v.ports.spriteOverflow};
  }
  // The whole path reads where the VDP stands once brought up (it may stand
  // past the read already); the H-blank bit is the one to take from there.
  out = v.readControlWithUndriven(0, uint16_t(b.openBusWord() & 0xFC00));
  out = uint16_t((out & ~0x04) | v.statusHBlankBit(std::max(at, v.lineMclk)));
  // The read cleared the sprite flags: a repeat shows them clear.
  b.statusDoorLast = {steadyUntil, uint16_t(out & 0x039B)};
  ++b.statusDoorReads;
  return true;
}

bool Bus::statusDoorRepeat(void* context, zudarodi::M68KAccessKind kind, uint32_t address, uint16_t,
                           int32_t cycle, uint16_t& out) {
  Bus& b = *static_cast<Bus*>(context);
  if (kind != zudarodi::M68KAccessKind::WordRead || (address != 0xC00004 && address != 0xC00006))
    return false;
  const VDP& v = *b.vdp;
  const int32_t c = b.m68k->accessCycleBias + cycle;
  if (c <= 0) return false;
  const int at = v.cpuAccessLineMclk(c);
  // Past where the Z80 has run to, the door's first step is its own.
  if (at >= b.statusDoorLast.steadyUntilMclk || at > b.owner.z80WindowMclk()) return false;
  StatusDoorUndo& saved = b.statusDoorSaved;
  if (saved.instructionStartMclk != b.m68k->instructionStartMclk) {
    saved = {b.m68k->instructionStartMclk, v.ports.controlPending, v.ports.spriteCollision,
             v.ports.spriteOverflow};
  }
  out = uint16_t(b.statusDoorLast.bits | (b.openBusWord() & 0xFC00) |
                 v.statusHBlankBit(std::max(at, v.lineMclk)));
  ++b.statusDoorReads;
  ++b.statusDoorRepeated;
  return true;
}

void Bus::statusDoorUndo(void* context) {
  Bus& b = *static_cast<Bus*>(context);
  StatusDoorUndo& saved = b.statusDoorSaved;
  if (saved.instructionStartMclk != b.m68k->instructionStartMclk) return;
  b.vdp->ports.controlPending = saved.controlPending;
  b.vdp->ports.spriteCollision = saved.spriteCollision;
  b.vdp->ports.spriteOverflow = saved.spriteOverflow;
  saved.instructionStartMclk = ~uint64_t{0};
}

bool Bus::vdpDataPortBusy(bool isWrite) const {
  if (isWrite) return vdp->fifoCount > 3;
  return vdp->fifoCount > 0 || vdp->heldWriteValid || vdp->committedApplyMask != 0;
}

bool Bus::prepareTimedAccess(uint32_t address, int size, bool isWrite, uint16_t value, int32_t cycleOffset) {
  return prepareAccess(address, size, isWrite, true, value, cycleOffset);
}

bool Bus::prepareAccess(uint32_t address, int size, bool isWrite, bool timed, uint16_t value,
                        int32_t cycleOffset) {
  (void)value;
  if (!timed || !owner.connected()) return true;
  const uint32_t a = address & 0xFFFFFF;
  const bool dataPort = a >= 0xC00000 && a <= 0xC00003;
  if (!owner.inM68KExecute()) {
    if (dataPort && vdp) {
      const bool busy = vdpDataPortBusy(isWrite);
      dataPortBlocked = busy;
      return !busy;
    }
    return true;
  }
  const int32_t c = (m68k ? m68k->accessCycleBias : 0) + cycleOffset;
  const bool clockedAddOn = clockedHardware[0] || clockedHardware[1];
  const bool fastRom = !isWrite && a < romFastPathLimit && romFastPathLimit - a >= uint32_t(size);
  if (!(fastRom && !clockedAddOn)) {
    bool sync = true;
    if (a >= 0xE00000 && a + uint32_t(size) <= 0x1000000 && !clockedAddOn && !claimed(a)) {
      if (z80BusRequested == z80BusGranted) {
        if (z80ResetHeld || z80BusRequested) {
          sync = false;
        } else if (!owner.spanOpen() && vdp && accessLineMclk(c) <= owner.z80SpeculativeMclk()) {
          sync = false;
        }
      }
    }
    if (sync) {
      if (owner.spanOpen()) {
        owner.syncYMBeforeWrite();
      } else {
        const bool allowRunahead =
            !(a >= 0xA04000 && a <= 0xA04003) && !(isWrite && (a == 0xA11100 || a == 0xA11200));
        owner.advanceAudioToLineMclk(accessLineMclk(c), allowRunahead);
      }
    }
  }
  const uint64_t lineStart = owner.lineStartMasterClock();
  if (lineStart < m68kHoldUntilMclk &&
      lineStart + uint64_t(std::clamp(accessLineMclk(c), 0, kMasterClocksPerLine)) < m68kHoldUntilMclk)
    return false;
  if (!vdp) return true;
  if (isM68KBusStalled()) return false;
  if (!dataPort) return true;
  catchUpVdp(cycleOffset);
  const bool busy = vdpDataPortBusy(isWrite);
  dataPortBlocked = busy;
  return !busy;
}

void Bus::catchUpVdp(int32_t cycleOffset) {
  const int32_t c = (m68k ? m68k->accessCycleBias : 0) + cycleOffset;
  if (c <= 0 || !vdp) return;
  if (vdp->accessBaseValid) {
    vdp->syncToLineMclk(vdp->accessBaseMclk + 7 * c);
  } else {
    const int count = vdp->lineCycleCount > 0 ? vdp->lineCycleCount : 488;
    const int t = std::min(vdp->accessBaseCycle + c, count);
    if (t > vdp->lineCycle) vdp->clockM68K(t - vdp->lineCycle);
  }
}

void Bus::waitForVDPFIFOForWrite() {
  if (!vdp || !m68k) return;
  int w = 0, rest = 0;
  bool crossed = false;
  for (int pass = 0; pass < 4096 && vdp->fifoCount >= 4; ++pass) {
    w = vdp->fifoRoomWaitMclk();
    rest = std::max(0, kMasterClocksPerLine - vdp->lineMclk);
    const int k = w < 1 ? 1 : ceilDiv(w, 7);
    const int before = vdp->lineCycle;
    vdp->clockM68K(k);
    chargeWait(k);
    fifoStallCycles += uint64_t(k);
    if (vdp->fifoCount < 4) return;
    if (rest <= w) {
      crossed = true;
      break;
    }
    if (vdp->lineCycle == before) return;
  }
  if (!crossed) return;
  const int newRest = std::max(0, kMasterClocksPerLine - vdp->lineMclk);
  int carry = std::max(0, newRest - rest + w);
  for (int pass = 0; pass < 8 && vdp->fifoCount > 3; ++pass) {
    if (!vdp->advanceFifoForCpuBoundaryWait()) break;
    if (vdp->fifoCount < 4) break;
    const int w2 = vdp->fifoRoomWaitMclk();
    if (w2 > carry) {
      const int k = ceilDiv(w2 - carry, 7);
      chargeWait(k);
      fifoStallCycles += uint64_t(k);
      carry = w2;
    }
  }
}

bool Bus::waitForVDPFIFOForRead() {
  if (!vdp || !m68k) return false;
  if (!vdpDataPortBusy(false)) {
    fifoReadMemoValid = false;
    return false;
  }
  for (int pass = 0; pass < 4096; ++pass) {
    const int w = vdp->fifoWaitMclk();
    const int k = ceilDiv(w, 7);
    const int rest = std::max(0, kMasterClocksPerLine - vdp->lineMclk);
    int step = rest >= 1 ? std::min(k, ceilDiv(rest, 7)) : k;
    step = std::max(step, 1);
    const int p = vdp->lineCycle;
    vdp->clockM68K(step);
    if (!vdpDataPortBusy(false)) {
      fifoReadMemoValid = false;
      chargeWait(step);
      return false;
    }
    if (vdp->lineCycle == p) {
      const int b = vdp->fifoReadBoundaryWaitCycles();
      if (fifoReadMemoValid && fifoReadMemoLineCycle == p && fifoReadMemoWait == b &&
          fifoReadMemoActivity == vdp->fifoActivity)
        return true;
      if (b > 0) chargeWait(b);
      fifoReadMemoValid = true;
      fifoReadMemoLineCycle = p;
      fifoReadMemoWait = b;
      fifoReadMemoActivity = vdp->fifoActivity;
      return true;
    }
    fifoReadMemoValid = false;
    chargeWait(step);
  }
  if (vdp->fifoCount > 0 || vdp->heldWriteValid) return true;
  return vdp->committedApplyMask != 0;
}

void Bus::takeDmaStall() {
  if (!vdp || !m68k) return;
  const auto* rb = m68k->resumeState();
  if (owner.connected() && rb && rb->executing) return;
  const int s = vdp->dma68kStallCyclesToComplete();
  if (s <= 0) return;
  const int clockBy = std::min(s, std::max(0, 488 - vdp->lineCycle));
  if (clockBy > 0) vdp->clockM68K(clockBy);
  chargeWait(s);
}

uint16_t Bus::vdpPortReadWord(uint32_t a, int32_t cycleOffset) {
  catchUpVdp(cycleOffset);
  if (vdpPortWaitDiagnostic() && m68k) chargeWait(1);
  const int r = int((a >> 1) & 0xF);
  if (r <= 1) return vdp->readDataInternal(waitForVDPFIFOForRead());
  if (r <= 3) return vdp->readControlWithUndriven(0, uint16_t(openBusWord() & 0xFC00));
  if (r <= 7) {
    const uint16_t hv = vdp->readHVCounter();
    if (ports.lightgunDiagnosticsEnabled) ports.noteLightgunHvRead(hv);
    return hv;
  }
  if (r <= 11) return 0xFFFF;
  return openBusWord();
}

void Bus::vdpPortWrite(uint32_t a, uint16_t value, bool word, int32_t cycleOffset) {
  if (logFifoTiming() && m68k) {
    std::printf(
        word ? "[VDP-W16] addr=%06X val=%04X busPartialCyc=%d m68kCyc=%d memOff=%d pc=%06X ln=%d a6=%08X\n"
             : "[VDP-W8] addr=%06X val=%02X busPartialCyc=%d m68kCyc=%d memOff=%d pc=%06X ln=%d a6=%08X\n",
        unsigned(a), unsigned(word ? value : value & 0xFF), int(m68k->accessCycleBias), int(m68k->cycles),
        int(cycleOffset), unsigned(m68k->instructionPc & 0xFFFFFF), vdp->lineNumber, unsigned(m68k->a[6]));
    if (a >= 0xC00000 && a <= 0xC0001F) {
      const int access = int(m68k->cycles) + int(cycleOffset);
      std::printf(word ? "[W-TIMED16] addr=%06X val=%04X eaPartialCyc=%d instrCyc=%d eaOffset=%d\n"
                       : "[W-TIMED8] addr=%06X val=%02X eaPartialCyc=%d instrCyc=%d eaOffset=%d\n",
                  unsigned(a), unsigned(word ? value : value & 0xFF), access, int(m68k->cycles),
                  access - int(m68k->cycles));
    }
  }
  catchUpVdp(cycleOffset);
  if (vdpPortWaitDiagnostic() && m68k) chargeWait(1);
  const int r = int((a >> 1) & 0xF);
  if (r <= 1) {
    waitForVDPFIFOForWrite();
    if (m68k) vdp->writerProgramCounter = m68k->instructionPc;
    vdp->writeDataWithOrigin(value, VDPDebugMemoryWriteOrigin::M68KData);
  } else if (r <= 3) {
    vdp->writeControl(value);
    takeDmaStall();
  } else if (r == 12 || r == 13) {
    vdp->testRegisterSelect = word ? uint8_t((value >> 8) & 0xF) : 0;
  } else if (r >= 14) {
    if (vdp->testRegisterSelect != 0) return;
    vdp->renderUpToBeam();
    if (word) {
      vdp->testRegisterBits = value & 0x1C0;
    } else {
      vdp->testRegisterBits = (a & 1) ? (value & 0xC0) : 0;
    }
  }
}

uint16_t Bus::read16ForVDPDMA(uint32_t address, const HardwareAccessContext& context) {
  uint32_t a = address & 0xFFFFFF;
  if (cartridgeHardware) a = cartridgeHardware->vdpDmaReadAddress(a) & 0xFFFFFF;
  advanceClocked(context.masterClock);
  if (dmaSourceReadObserver) dmaSourceReadObserver(a, 2);
  if (claimed(a)) {
    const bool observe = memoryAccessObserver && !observersSuppressed;
    uint16_t v = 0xFFFF;
    if (!cartridgeHardware->read16(a, context, v)) v = 0xFFFF;
    if (observe && memoryAccessObserver(a, 2, false) && owner.connected()) owner.requestBreak();
    return v;
  }
  if (a + 1 < romDirectLimit) {
    const uint16_t v = uint16_t(rom[a] << 8 | rom[a + 1]);
    notify(a, 2, false);
    return v;
  }
  if (uint16_t v = 0xFFFF; mcdWindow && mcdVdpDmaRead16(a, v)) return v;
  return read16(a, m68k ? m68k->cycles : 0);
}

uint16_t Bus::readWordForDMA(uint32_t address, const VDPDmaReadTime& time, uint64_t& completionClock) {
  HardwareAccessContext ctx;
  ctx.kind = HardwareAccessContext::VdpDmaRead;
  ctx.masterClock = time.masterClock;
  ctx.line = time.line;
  ctx.lineMclk = time.lineMclk;
  ctx.completionClock = &completionClock;
  return read16ForVDPDMA(address, ctx);
}

uint16_t Bus::vdpDmaStartAdjustment(uint32_t address) const {
  return cartridgeHardware ? cartridgeHardware->vdpDmaStartAdjustment(address & 0xFFFFFF) : 0;
}

uint32_t Bus::dmaSourceTraceAddress(uint32_t address) const {
  return cartridgeHardware ? cartridgeHardware->vdpDmaReadAddress(address & 0xFFFFFF) & 0xFFFFFF : address;
}

uint32_t Bus::getM68KA6() const {
  return m68k ? m68k->a[6] : 0;
}
uint32_t Bus::getM68KPC() const {
  return m68k ? m68k->instructionPc : 0;
}
