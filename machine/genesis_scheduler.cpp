// One video frame as a loop of 3,420-master-clock scanlines: the 68000 runs
// in chunks bounded by the next hardware event, and after every chunk the
// hardware frontier brings the sound side, the VDP and the clocked add-ons to
// its position.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "cpu/debug_mode.h"
#include "cpu/m68k_pc_stops.h"
#include "machine/genesis.h"
#include "video/vdp.h"

namespace {

using ProfileClock = std::chrono::steady_clock;

double msSince(ProfileClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(ProfileClock::now() - t0).count();
}

// GENESIS_LOG_STALLS and GENESIS_LOG_FRAME_CYCLES: a line each frame, in the
// developer mode; read once.
bool logStalls() {
  static const bool on = zudarodi::debugSwitchOn("GENESIS_LOG_STALLS");
  return on;
}

bool logFrameCycles() {
  static const bool on = zudarodi::debugSwitchOn("GENESIS_LOG_FRAME_CYCLES");
  return on;
}

// The frame traces of the developer mode, read once: GENESIS_LOG_FRAMES and
// GENESIS_LOG_Z80_AUDIO with its frame window.
struct FrameTraces {
  bool frames = false;
  bool z80Audio = false;
  int z80AudioFirst = 0, z80AudioLast = 0;
};
const FrameTraces& frameTraces() {
  static const FrameTraces traces = [] {
    FrameTraces t;
    t.frames = zudarodi::debugSwitchOn("GENESIS_LOG_FRAMES");
    t.z80Audio = zudarodi::debugSwitchOn("GENESIS_LOG_Z80_AUDIO");
    t.z80AudioFirst = zudarodi::devSwitchInteger("GENESIS_LOG_Z80_AUDIO_FRAME_FIRST");
    t.z80AudioLast = zudarodi::devSwitchInteger("GENESIS_LOG_Z80_AUDIO_FRAME_LAST");
    return t;
  }();
  return traces;
}

}  // namespace

void Genesis::traceFrameEnd() {
  const FrameTraces& t = frameTraces();
  if (t.frames && (frameCount < 6 || frameCount % 300 == 0)) {
    std::printf("Frame %d: PC=%08X SR=%04X (mask=%d) D0=%08X A7=%08X\n", frameCount, m68k.pc, m68k.sr,
                (m68k.sr >> 8) & 7, m68k.d[0], m68k.a[7]);
  }
  if (t.z80Audio && VDPDevSwitches::inWindow(frameCount, t.z80AudioFirst, t.z80AudioLast)) {
    const FrameCounters& c = counters;
    std::fprintf(
        stderr,
        "[Z80-AUDIO] frame=%d z80Budget=%llu z80Exec=%llu z80Halt=%llu z80Instr=%llu z80Debt=%d "
        "z80IrqLine=%d z80PulseCycles=%d z80IntPulses=%llu z80IntPulseExpirations=%llu ymTicks=%llu "
        "ymReads=%llu ymBusyReads=%llu ymBusyTransitions=%llu ymWrites=%llu ymAddrWrites=%llu "
        "ymDataWrites=%llu ymPort0Writes=%llu ymPort1Writes=%llu ymSyncs=%llu ymSyncCycles=%llu "
        "ymQueue=%d psgWrites=%llu bankAccesses=%llu bankPenaltyZ80=%llu busHoldRequestedCycles=%llu "
        "busHoldCycles=%llu lastStatus=%02X\n",
        frameCount, (unsigned long long)c.z80Budget, (unsigned long long)c.z80Exec,
        (unsigned long long)c.z80Halt, (unsigned long long)c.z80Instr, z80Debt, int(z80.intRequest),
        z80PulseCycles, (unsigned long long)c.z80IntPulses, (unsigned long long)c.z80IntPulseExpirations,
        (unsigned long long)c.ymTicks, (unsigned long long)c.ymReads, (unsigned long long)c.ymBusyReads,
        (unsigned long long)c.ymBusyTransitions, (unsigned long long)c.ymWrites,
        (unsigned long long)c.ymAddrWrites, (unsigned long long)c.ymDataWrites,
        (unsigned long long)c.ymPort0Writes, (unsigned long long)c.ymPort1Writes,
        (unsigned long long)c.ymSyncs, (unsigned long long)c.ymSyncCycles, int(ym2612.pendingWrites),
        (unsigned long long)c.psgWrites, (unsigned long long)c.bankAccesses,
        (unsigned long long)c.bankPenaltyZ80, (unsigned long long)c.busHoldRequestedCycles,
        (unsigned long long)c.busHoldCycles, unsigned(c.lastStatus));
  }
}

void Genesis::traceMegaCpu(const char* tag, int position, int budget, int vintMclk) const {
  if (!vdp->megaTimingDue()) return;
  std::fprintf(stderr,
               "[MT-CPU] frame=%d tag=%s ln=%d pos=%d budget=%d lineMclk=%d vintMclk=%d level=%d mask=%d "
               "vpend=%d hpend=%d pc=%06X\n",
               vdp->frameNumber, tag, vdp->lineNumber, position, budget, vdp->lineMclk, vintMclk,
               m68k.pendingInterruptLevel, (m68k.sr >> 8) & 7, int(vdp->vintPending), int(vdp->hintPending),
               unsigned(m68k.pc & 0xFFFFFF));
}

void Genesis::traceHintRaise(const char* tag, int position) const {
  std::fprintf(stderr, "[%s] ln=%d lineCyc=%d mask=%d pendInt=%d\n", tag, vdp->lineNumber, position,
               (m68k.sr >> 8) & 7, m68k.pendingInterruptLevel);
}

void Genesis::runFrame() {
  timings = Timings{};
  if (paused) return;
  applyCaptureRequests();
  audio.beginFrame();
  if (logFrameCycles()) {
    static uint64_t previous = 0;
    std::fprintf(stderr, "[FCYC] frame=%d cycles=%llu delta=%llu\n", frameCount + 1,
                 (unsigned long long)m68k.totalCycles, (unsigned long long)(m68k.totalCycles - previous));
    previous = m68k.totalCycles;
  }
  vdp->frameNumber = frameCount + 1;
  m68k.traceFrame = frameCount + 1;
  counters = FrameCounters{};
  bus.fifoStallCycles = 0;

  // Pattern snapshots are held for a whole frame only when it starts at line 0.
  if (openLine.open) {
    // A frame resumed from a line stop keeps the choice made at its start.
  } else if (vdp->capture.richMetadataCapture && vdp->registers.interlaceMode != 1) {
    if (vdp->capture.patternKeyActive) {
      vdp->capture.snapshotHold = 1;
      vdp->capture.snapshotsWholeFrame = vdp->lineNumber == 0;
      vdp->capture.patternKeyComplete = 0;
      vdp->clearPatternSnapshotFrameState(vdp->lineNumber == 0);
    } else if (vdp->lineNumber == 0) {
      vdp->capture.snapshotHold = vdp->capture.patternKeyRequest ? 1 : vdp->capture.exactProvenanceRequest;
      if (vdp->capture.snapshotHold) {
        vdp->capture.snapshotsWholeFrame = 1;
        vdp->capture.patternKeyComplete = 0;
        vdp->clearPatternSnapshotFrameState(true);
      } else {
        vdp->capture.snapshotsWholeFrame = vdp->capture.patternKeyComplete = 0;
      }
    } else {
      vdp->capture.snapshotHold = vdp->capture.snapshotsWholeFrame = vdp->capture.patternKeyComplete = 0;
    }
  } else {
    vdp->capture.snapshotHold = vdp->capture.snapshotsWholeFrame = vdp->capture.patternKeyComplete = 0;
  }

  bool early = false;
  do {
    runScanline();
    // Stopped inside a line: the frame goes on at the next call. A debugger
    // stop there still ends this frame.
    if (openLine.open && !breakPending) {
      timings.vdpTotal = timings.vdpLineStart + timings.vdpSync + timings.vdpLineEnd;
      return;
    }
    if (breakPending) {
      early = true;
      break;
    }
  } while (vdp->lineNumber != 0);

  if (!early) {
    vdp->capture.patternKeyComplete = (vdp->capture.snapshotHold && vdp->capture.snapshotsWholeFrame &&
                                       vdp->capture.richMetadataCapture && vdp->registers.interlaceMode != 1)
                                          ? vdp->capture.patternKeyActive
                                          : 0;
    vdp->capture.snapshotHold = vdp->capture.snapshotsWholeFrame = 0;
  } else {
    vdp->capture.snapshotHold = vdp->capture.snapshotsWholeFrame = vdp->capture.patternKeyComplete = 0;
  }
  timings.vdpTotal = timings.vdpLineStart + timings.vdpSync + timings.vdpLineEnd;
  ++frameCount;
  if (frameTraces().frames || frameTraces().z80Audio) [[unlikely]]
    traceFrameEnd();
  if (logStalls()) {
    std::fprintf(stderr, "[STALLS] frame=%d dma=%llu fifo=%llu total=%llu\n", frameCount,
                 (unsigned long long)counters.dmaStallCycles, (unsigned long long)bus.fifoStallCycles,
                 (unsigned long long)(counters.dmaStallCycles + bus.fifoStallCycles));
  }
}

void Genesis::runScanline() {
  if (breakPending) return;
  m68k.traceLine = vdp->lineNumber;
  // A line stopped part-way (requestLineStop) resumes where it stood: its
  // start-of-line work is already done.
  const bool resume = openLine.open;
  openLine.open = false;
  // A state loaded since may bring an instruction start back: the status
  // door's undo record is of this line only.
  bus.forgetStatusDoorUndo();
  if (!resume) {
    bus.ports.countDownSixButtonTimeouts();
    if (scanlineHook) {
      if (profilingEnabled) {
        const auto t0 = std::chrono::steady_clock::now();
        scanlineHook(scanlineHookContext);
        timings.cheats +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      } else {
        scanlineHook(scanlineHookContext);
      }
    }
  }

  // The 68000 cycle grid against the line: cycle k begins at 7k - r.
  const int r = resume ? openLine.remainder : masterClockRemainder;
  const int total = r + kMasterClocksPerLine;
  const int cyclesThisLine = total / 7;
  if (!resume) {
    masterClockRemainder = total % 7;
    vdp->lineCycleCount = cyclesThisLine;
    if (profilingEnabled) {
      const auto t0 = ProfileClock::now();
      vdp->beginScanlineCommon();
      timings.vdpLineStart += msSince(t0);
    } else {
      vdp->beginScanlineCommon();
    }
    vdp->accessBaseMclk = std::min(-r, kMasterClocksPerLine);
    vdp->accessBaseCycle = vdp->accessBaseMclk / 7;
    vdp->accessBaseValid = true;
    m68k.lastDirectAccessCycle = -1;  // counted from the old base

    if (runaheadLive && audioSettledMclk < z80SpeculativeMclk)
      throw std::logic_error("Z80 run-ahead outlived its scanline");
    audioSettledMclk = z80SpeculativeMclk = sliceStartMclk = 0;
    vdpDeferredMclk = 0;
    if (mars) {
      marsHBlankNotified = false;
      marsLink.lineStart(*mars, *vdp, masterClock, vdp->lineNumber);
    }
  }

  const bool lightgunActive =
      resume ? openLine.lightgunActive : bus.ports.lightgunAttached || vdp->lightgunBeamMclk >= 0;
  if (lightgunActive && !resume) bus.ports.refreshLightguns(vdp->lineNumber, *vdp, m68k);
  auto fireDueBeam = [&] {
    if (lightgunActive && vdp->lightgunBeamMclk >= 0 && vdp->lightgunBeamMclk <= vdp->lineMclk)
      bus.ports.fireLightgunBeam(*vdp, m68k);
  };

  if (!resume) {
    lineStartMasterClock = masterClock;
    vdp->lineStartMclk = lineStartMasterClock;
  }

  int budget = resume ? openLine.budget : m68kCycleCarry + cyclesThisLine;
  int position = resume               ? openLine.position
                 : m68kCycleCarry < 0 ? std::min(-m68kCycleCarry, cyclesThisLine)
                                      : 0;

  int m68kVintMclk = -1;
  if (resume) {
    m68kVintMclk = openLine.vintMclk;
  } else if (vdp->vintArmed) {
    const int v = vdp->vintMclk >= 1 ? vdp->vintMclk : (vdp->isH40() ? 788 : 770);
    m68kVintMclk = ((v + 6) / 7) * 7;
  }
  bool vintReached = resume ? openLine.vintReached : m68kVintMclk < 0;
  vintDue = !vintReached;

  auto lineMclkOf = [r](int p) { return std::clamp(7 * p - r, 0, kMasterClocksPerLine); };

  // The 32X hears of the line's H-blank once, at its point.
  const int hblankPoint = vdp->isH40() ? 3380 : 2836;
  auto marsHBlankDue = [&] { return mars && !marsHBlankNotified && vdp->lineNumber >= 0; };
  auto notifyMarsHBlank = [&] {
    if (marsHBlankDue() && vdp->lineMclk >= hblankPoint) {
      marsLink.hblank(*mars, lineStartMasterClock + uint64_t(hblankPoint), vdp->lineNumber);
      marsHBlankNotified = true;
    }
  };

  // The add-on slots hear the frontier; the Mega-CD board may follow it
  // lazily (it catches up before anything can see it).
  auto followAddOn = [&](uint64_t abs) {
    if (ClockedHardware* h = bus.clockedHardware[1]) {
      if (h == bus.mcdWindow) {
        bus.mcdWindow->followFrontierStep(abs);
      } else {
        h->advanceToMasterClock(abs);
      }
    }
  };
  auto frontier = [&](int target) {
    for (int guard = 0; vdp->lineMclk < target && guard < 8; ++guard) {
      int step = target;
      if (!vintReached && m68kVintMclk > vdp->lineMclk) step = std::min(step, m68kVintMclk);
      if (marsHBlankDue() && hblankPoint > vdp->lineMclk) step = std::min(step, hblankPoint);
      // The sound side times its own parts (Z80, YM2612).
      advanceAudioToLineMclk(step, true);
      if (profilingEnabled) {
        const auto t0 = ProfileClock::now();
        vdp->syncToLineMclk(step);
        timings.vdpSync += msSince(t0);
      } else {
        vdp->syncToLineMclk(step);
      }
      const uint64_t abs = lineStartMasterClock + uint64_t(std::max(step, 0));
      if (abs < masterClock)
        throw std::logic_error("CPU scheduler attempted to rewind the hardware frontier");
      masterClock = abs;
      if (mars) {
        // The board runs at its H-blank edges, the H-blank point and the
        // line end (and whenever the 68000 reaches it), not at every step.
        marsLink.frontier(*mars, lineStartMasterClock, std::max(step, 0), vdp->isH40());
      } else if (bus.clockedHardware[0]) {
        bus.clockedHardware[0]->advanceToMasterClock(abs);
      }
      followAddOn(abs);
      notifyMarsHBlank();
      if (m68kVintMclk <= vdp->lineMclk) {
        deliverZ80Vint();
        vintReached = true;
        vintDue = false;
      }
      if (vdp->lineMclk < step) break;  // the VDP did not move: do not spin
    }
  };

  // Inside a chunk the VDP can only change what the 68000 sees at the events
  // nextCpuEventMclk names, and every access that reads it (the Bus's port
  // accesses, the Z80's hardware accesses) brings it up to the access first;
  // its rendering and fetches come out the same whether it is brought up in
  // many steps or in one. So between instructions only the sound side and the
  // clock move, and the VDP follows at its next event or the chunk's end.
  // The light guns and the cartridge-side add-ons hear the frontier itself,
  // so with any of them the VDP follows every instruction. The Mega-CD board
  // hears each step the frontier takes, lagging or not (it reads nothing of
  // the VDP). The 32X alone hears the frontier only at its H-blank edges and
  // its H-blank point, which end the VDP's quiet span (its accesses are
  // timed by the 68000's access base, not by the VDP's position).
  const bool marsAlone = mars && bus.clockedHardware[0] == bus.marsClocked && !bus.clockedHardware[1];
  const bool vdpMayLag = !exactVdpSync && !lightgunActive &&
                         (mars ? marsAlone
                               : !bus.clockedHardware[0] &&
                                     (!bus.clockedHardware[1] || bus.clockedHardware[1] == bus.mcdWindow));
  // The first line position at which the frontier changes the 32X board.
  auto marsQuietEnd = [&] {
    int end = marsLink.frontierQuietUntil(*mars, vdp->lineMclk, vdp->isH40());
    if (marsHBlankDue()) end = std::min(end, hblankPoint);
    return end;
  };
  // Several instructions in one call of the 68000 where the steps between
  // them would only owe the sound side clocks. Beside the Mega-CD board
  // (which hears every step) only while it keeps its answer that where the
  // frontier's steps end changes nothing on it: it then notes the latest
  // step alone, so the steps merged leave it as the steps one by one (the
  // Z80 writes it would be handed are passed over too). The 68000's
  // accesses to the board may change that answer, so it is asked at every
  // chain.
  const bool mayChain = vdpMayLag && m68kChaining;
  const bool chainAsksBoard = bus.clockedHardware[1] != nullptr;
  auto catchUpVdp = [&] {
    if (vdpDeferredMclk > vdp->lineMclk) {
      if (profilingEnabled) {
        const auto t0 = ProfileClock::now();
        vdp->syncToLineMclk(vdpDeferredMclk);
        timings.vdpSync += msSince(t0);
      } else {
        vdp->syncToLineMclk(vdpDeferredMclk);
      }
    }
    vdpDeferredMclk = 0;
  };
  // The step to `t` while the VDP lags: only the sound side and the clock move.
  // Kept inline: it runs after most instructions of a quiet chunk.
  auto lagFrontier = [&](int t) __attribute__((always_inline)) {
    if (t <= z80SpeculativeMclk) {
      // Inside the Z80's run-ahead the sound side only owes the clocks.
      settleToDirectAccesses();
      if (t > audioSettledMclk) {
        passRunaheadMarks(audioSettledMclk, t);
        ymDeferredMclk += t - audioSettledMclk;
        psg.clockMaster(t - audioSettledMclk);
        sliceStartMclk = audioSettledMclk;
        audioSettledMclk = t;
        if (t == z80SpeculativeMclk) [[unlikely]]
          matchSlicedLastCall();
      }
    } else {
      advanceAudioToLineMclk(t, true);
    }
    const uint64_t abs = lineStartMasterClock + uint64_t(t);
    if (abs < masterClock) throw std::logic_error("CPU scheduler attempted to rewind the hardware frontier");
    masterClock = abs;
    followAddOn(abs);
    vdpDeferredMclk = t;
  };
  // The first line position from which the VDP may not lag (0 when it may
  // not lag at all): the condition of chunkFrontier's lagging branch, less
  // `t > lineMclk`, as one bound on t. Only the VDP's own state, the line's
  // V-interrupt point, the 32X's next edge and a requested stop enter it.
  auto quietSpanEnd = [&] {
    if (!vdpMayLag || vdp->fifoCount != 0 || vdp->heldWriteValid || vdp->dma.dmaActive ||
        vdp->committedApplyMask != 0 || vdp->vintArmed || vdp->vblankLinePhase != 0 ||
        vdp->displayEnableCount != 0)
      return 0;
    int end = std::min({kMasterClocksPerLine, vdp->nextCpuEventMclk(), vdp->nextScrollLatchMclk()});
    if (!vdp->hintDoneThisLine && !vdp->inVBlank) end = std::min(end, 7 * vdp->hintCycle);
    if (!vintReached) end = std::min(end, m68kVintMclk);
    if (mars) end = std::min(end, marsQuietEnd());
    if (lineStopMasterClock != 0) {
      // A step reaching the stop ends the chunk there.
      const uint64_t stop = lineStopMasterClock;
      if (stop <= lineStartMasterClock) return 0;
      if (stop - lineStartMasterClock < uint64_t(end)) end = int(stop - lineStartMasterClock);
    }
    return end;
  };
  // The sound side's catch-up only counts clocks: a Z80 held in reset or off
  // the bus runs nothing (advanceAudioToLineMclk's held branch).
  auto soundHeld = [&] {
    return !span.open && !profilingEnabled && (bus.z80ResetHeld || bus.z80BusRequested);
  };
  auto chunkFrontier = [&](int t) {
    // The H-interrupt counter steps at the first step reaching its cycle,
    // which may be cycle 0 of the line.
    if (vdpMayLag && t > vdp->lineMclk && t < kMasterClocksPerLine && vdp->fifoCount == 0 &&
        !vdp->heldWriteValid && !vdp->dma.dmaActive && vdp->committedApplyMask == 0 && !vdp->vintArmed &&
        vdp->vblankLinePhase == 0 && vdp->displayEnableCount == 0 &&
        (vdp->hintDoneThisLine || vdp->inVBlank || t < 7 * vdp->hintCycle) &&
        (vintReached || t < m68kVintMclk) && t < vdp->nextCpuEventMclk() && t < vdp->nextScrollLatchMclk() &&
        (!mars || t < marsQuietEnd())) {
      lagFrontier(t);
      return;
    }
    // The step that crosses an event starts where it would have started.
    catchUpVdp();
    frontier(t);
  };

  auto service = [&] {
    fireDueBeam();
    if (vdp->lineMclk >= m68kVintMclk) {
      deliverZ80Vint();
      vintReached = true;
      vintDue = false;
    }
    int& level = m68k.pendingInterruptLevel;
    if (vdp->vintPending && vdp->registers.vintEnabled) {
      if (level <= 5) {
        if (vdp->capture.dev.logMegaTiming) [[unlikely]]
          traceMegaCpu("RAISE-VINT", position, budget, m68kVintMclk);
        level = 6;
      }
    } else if (vdp->hintPending && vdp->registers.hintEnabled) {
      if (level <= 3) {
        if (vdp->capture.dev.logMegaTiming) [[unlikely]]
          traceMegaCpu("RAISE-HINT", position, budget, m68kVintMclk);
        level = 4;
        if (vdp->capture.dev.logHintTiming) [[unlikely]]
          traceHintRaise("INLOOP-HINT", position);
      }
    } else if (level == 4 || level == 6) {
      level = -1;
    }
    notifyMarsHBlank();
  };

  auto idle = [&](int n) {
    position += n;
    frontier(position >= cyclesThisLine ? kMasterClocksPerLine : lineMclkOf(position));
    m68k.advanceRefreshNoWait(n);
    budget -= n;
    service();
  };

  if (!resume) {
    if (vdp->lineMclk >= m68kVintMclk) {
      deliverZ80Vint();
      vintReached = true;
      vintDue = false;
    }
    if (position > 0) frontier(lineMclkOf(position));
    fireDueBeam();

    if (vdp->capture.dev.logMegaTiming) [[unlikely]]
      traceMegaCpu("LINE-START", position, budget, m68kVintMclk);
    if (vdp->vintPending && vdp->registers.vintEnabled) {
      if (vdp->lineNumber == vdp->registers.activeLines && m68k.pendingInterruptLevel <= 5) {
        if (vdp->capture.dev.logMegaTiming) [[unlikely]]
          traceMegaCpu("RAISE-VINT", position, budget, m68kVintMclk);
        m68k.pendingInterruptLevel = 6;
      }
    } else if (vdp->hintPending && vdp->registers.hintEnabled) {
      if (m68k.pendingInterruptLevel <= 3) {
        if (vdp->capture.dev.logMegaTiming) [[unlikely]]
          traceMegaCpu("RAISE-HINT", position, budget, m68kVintMclk);
        m68k.pendingInterruptLevel = 4;
      }
      if (vdp->capture.dev.logHintTiming) [[unlikely]]
        traceHintRaise("PRELOOP-HINT", position);
    }
  }
  notifyMarsHBlank();

  // The 68000's figure is the loop's time less the VDP and the sound side
  // it brought up, which have their own.
  const auto execStart = profilingEnabled ? ProfileClock::now() : ProfileClock::time_point{};
  const double othersAtExecStart = timings.vdpSync + timings.z80 + timings.ym2612;
  int stuckPasses = resume ? openLine.stuckPasses : 0;
  auto stopDue = [&] { return lineStopMasterClock != 0 && masterClock >= lineStopMasterClock; };
  // A stop between two instructions of a chunk keeps the chunk, which then
  // goes on where it stood: so a stop changes nothing the program can see.
  bool chunkResume = resume && openLine.inChunk;
  int heldChunk = resume ? openLine.chunk : 0, heldRan = resume ? openLine.chunkRan : 0;
  // Leaves the line open where the machine stands; the next call resumes it.
  auto stopInsideLine = [&] {
    // A stopped line holds no speculation: the Z80 goes back to the
    // settled audio time, as at a line's end.
    settleZ80ToAudioTime();
    runaheadLive = false;
    runaheadUnseen = false;
    z80UndoLog.count = 0;
    lineStopMasterClock = 0;
    if (bus.mcdWindow) bus.mcdWindow->advanceToMasterClock(masterClock);  // it may look at the board now
    openLine = OpenLine{true,           r,           budget,      position,  m68kVintMclk, vintReached,
                        lightgunActive, stuckPasses, chunkResume, heldChunk, heldRan};
  };
  while (budget > 0) {
    if (stopDue()) {
      stopInsideLine();
      return;
    }
    auto* rb = m68k.resumeState();
    if (!chunkResume && bus.m68kHoldUntilMclk > masterClock) {
      const uint64_t deadline = bus.m68kHoldUntilMclk;
      const int endIndex = deadline >= lineStartMasterClock + kMasterClocksPerLine
                               ? cyclesThisLine
                               : int((uint64_t(r) + 6 + deadline - lineStartMasterClock) / 7);
      const int n = std::clamp(endIndex - position, 1, budget);
      counters.busHoldCycles += uint64_t(n);
      idle(n);
      continue;
    }
    if (!chunkResume && vdp->dma68kActive()) {
      const int w = vdp->dmaWaitMclk();
      const int n = std::clamp(w < 1 ? 0 : (w + 6) / 7, 1, budget);
      counters.dmaStallCycles += uint64_t(n);
      idle(n);
      continue;
    }
    if (!chunkResume && rb && rb->suspended && isBusAccess(rb->pending.kind)) {
      const bool dataPort = (rb->pending.address & 0xFFFFFC) == 0xC00000;
      const bool isRead = zudarodi::isRead(rb->pending.kind);
      int wait = -1;
      if (dataPort && isRead && (vdp->fifoCount > 0 || vdp->heldWriteValid || vdp->committedApplyMask != 0)) {
        wait = vdp->fifoWaitMclk();
      } else if (dataPort && !isRead && vdp->fifoCount > 3) {
        wait = vdp->fifoRoomWaitMclk();
      }
      if (wait >= 0) {
        const int n = std::min(wait <= 7 ? 1 : (wait + 6) / 7, budget);
        counters.fifoWaitCycles += uint64_t(std::max(n, 0));
        if (n >= 1) {
          position += n;
          frontier(position >= cyclesThisLine ? kMasterClocksPerLine : lineMclkOf(position));
        }
        m68k.advanceRefreshNoWait(n);
        budget -= n;
        service();
        continue;
      }
      if (rb->pending.completionCycle <= rb->consumedCycles && lineMclkOf(position) < vdp->lineMclk) {
        idle(1);
        continue;
      }
    }

    // General path: run instructions up to the next event.
    int next = vdp->nextCpuEventMclk();
    if (!vintReached) next = std::min(next, m68kVintMclk);
    if (marsHBlankDue()) next = std::min(next, hblankPoint);
    int chunk = budget;
    int ran = 0;
    if (chunkResume) {
      // Back to the chunk's start, with what it has run so far.
      chunk = heldChunk;
      ran = heldRan;
      position -= ran;
      budget += ran;
    } else if (next > vdp->lineMclk && next < kMasterClocksPerLine) {
      chunk = std::min((next + r - 1) / 7 - position, budget);
      if (chunk < 1) {
        frontier(next);
        service();
        if (vdp->lineMclk < next) idle(1);  // the VDP could not reach the event: let time pass
        continue;
      }
    }
    const int chunkStartMclk = std::min(7 * position - r, kMasterClocksPerLine);
    if (!chunkResume) {
      vdp->accessBaseMclk = chunkStartMclk;
      vdp->accessBaseCycle = chunkStartMclk / 7;
      vdp->accessBaseValid = true;
      m68k.lastDirectAccessCycle = -1;
    }
    chunkResume = false;
    const int lineRest = std::max(cyclesThisLine - position, 0);
    bool progress = false;
    // After an instruction that stayed inside the 68000's direct window (no
    // access reached the Bus) and took no interrupt, nothing service() and
    // the loop's exit checks read has changed since they last ran, and the
    // VDP has not moved: while its quiet span lasts, the step after such an
    // instruction is the frontier's lagging branch alone.
    const int quickRanLimit = std::min({chunk, budget, lineRest});
    bool serviced = false;   // service() has run after an instruction of this chunk
    int quietMclk = -1;      // end of the VDP's quiet span; -1 until worked out
    bool endsArmed = false;  // the next call keeps its chain's ends
    for (;;) {
      m68k.accessCycleBias = ran;
      inM68KExecute = true;
      const int levelBefore = m68k.pendingInterruptLevel;
      const int used = m68k.execute(chunk - ran);
      inM68KExecute = false;
      rb = m68k.resumeState();
      if (endsArmed) [[unlikely]] {
        endsArmed = false;
        // The steps between the chain's instructions, as each would have
        // followed it: the board hears where they fall, and the sound side
        // settles to each one's last direct access on the way.
        rb->chainEnds = nullptr;
        const int32_t lastAccess = m68k.lastDirectAccessCycle;
        for (uint32_t i = 0; i < rb->chainEndCount; ++i) {
          m68k.lastDirectAccessCycle = boardChainEnds[2 * i + 1];
          lagFrontier(chunkStartMclk + 7 * (ran + boardChainEnds[2 * i]));
        }
        m68k.lastDirectAccessCycle = lastAccess;
      }
      const bool stalled = rb && rb->suspended;
      // A resumed instruction may complete with nothing left to report: that
      // is progress, and the line goes on; only a stall ends the chunk.
      if (used < 0 || (used == 0 && stalled)) break;
      ran += used;
      // The probe looks at every instruction's end; given PC stops, only at
      // one that leaves the PC at a stop, and the others run as without it.
      auto probeDue = [&] {
        return dynamicBreakpointProbe && (!m68k.pcStops || m68k.pcStops->contains(m68k.pc & 0xFFFFFF));
      };
      if (serviced && !stalled && ran < quickRanLimit && rb && !rb->reachedBus && !probeDue() &&
          m68k.pendingInterruptLevel == levelBefore && vdp->accessBaseValid) {
        if (quietMclk < 0) quietMclk = quietSpanEnd();
        const int t = chunkStartMclk + 7 * ran;
        const bool owing = t <= z80SpeculativeMclk;
        // Past where the run-ahead would have ended at a status read but
        // not past where the Z80 stands, the step runs nothing of the Z80:
        // it passes the reads and moves that end (and so the window).
        const bool pastReads = !owing && runaheadLive && aheadReadCount > 0 && t <= z80AheadMclk;
        if (t > vdp->lineMclk && t < quietMclk && (owing || pastReads || soundHeld())) {
          // A held Z80 whose bus grant cannot change with time (no request
          // or release under way) keeps its counts in a held step: steps
          // merged count as the steps one by one.
          const bool heldSteady = !owing && !pastReads && bus.z80BusRequested == bus.z80BusGranted;
          lagFrontier(t);
          progress = true;
          // Owing clocks, or counting a steady held Z80's, moves nothing the
          // Bus's direct window depends on.
          rb->windowUnchanged = owing || heldSteady;
          // On the console alone, while the Z80 stands past status reads,
          // the steps at the ends past them pass the reads without running
          // the Z80: the 68000 makes them itself and chains on up to the Z80.
          const bool stepsPastReads = (owing || pastReads) && !chainAsksBoard && !runaheadUnseen &&
                                      runaheadLive && z80AheadMclk > z80SpeculativeMclk &&
                                      bus.lateAccessPassesReads;
          // Beside a board that hears every step, the chain keeps where its
          // instructions end and the steps between them follow it, in order
          // (the direct form reads and stores nothing the board or the sound
          // side's steps touch).
          if ((owing || heldSteady || stepsPastReads) && mayChain &&
              (!chainAsksBoard || bus.mcdWindow->lazyAnswerKept ||
               (m68kChainBesideBusyBoard && !bus.clockedHardware[0]))) {
            // Up to where this same step would follow every instruction
            // completing there, the 68000 may run on in one call. A step
            // reaching an unseen run-ahead's end lines the Z80's last call
            // up with its piece: only the chain's last step may reach it
            // (the piece's start is the last instruction's last access).
            const int soundEnd = stepsPastReads ? z80AheadMclk
                                 : owing        ? z80SpeculativeMclk - (runaheadUnseen ? 1 : 0)
                                                : kMasterClocksPerLine;
            const int maxRan =
                std::min(quickRanLimit - 1, (std::min(quietMclk - 1, soundEnd) - chunkStartMclk) / 7);
            if (maxRan > ran) {
              rb->chainUntil = maxRan - ran;
              rb->chainStepsPastBound = stepsPastReads;
              if (chainAsksBoard && !bus.mcdWindow->lazyAnswerKept) {
                endsArmed = true;
                rb->chainEnds = boardChainEnds;
                rb->chainEndRoom = kBoardChainEnds;
                rb->chainEndCount = 0;
              }
            }
          }
          continue;
        }
      }
      int t;
      if (vdp->accessBaseValid) {
        t = std::clamp(chunkStartMclk + 7 * std::min(ran, lineRest), 0, kMasterClocksPerLine);
      } else {
        const int c = vdp->accessBaseCycle + std::min(ran, lineRest);
        const int count = cyclesThisLine > 0 ? cyclesThisLine : 488;
        t = c < 1 ? 0 : (c >= count ? kMasterClocksPerLine : 7 * c);
      }
      chunkFrontier(t);
      service();
      serviced = true;
      quietMclk = -1;
      if (!stalled) {
        progress = true;
        if (probeDue()) {
          // The whole probe may look at the VDP; PC stops read the 68000 alone.
          if (!m68k.pcStops) catchUpVdp();
          if (dynamicBreakpointProbe(dynamicBreakpointProbeContext)) breakPending = true;
        }
        // A debugger stop (the probe, or a memory observer during the
        // instruction) stops the line right after this instruction, keeping
        // the chunk as a requested stop does.
        if (breakPending) {
          if (ran < chunk && ran < budget && !vdp->dma68kActive() && vdp->fifoCount <= 3 &&
              bus.m68kHoldUntilMclk <= masterClock) {
            chunkResume = true;
            heldChunk = chunk;
            heldRan = ran;
          }
          break;
        }
      }
      if (ran >= chunk || ran >= budget || vdp->dma68kActive() || vdp->fifoCount > 3 ||
          bus.m68kHoldUntilMclk > masterClock)
        break;
      if (stopDue()) {
        chunkResume = true;
        heldChunk = chunk;
        heldRan = ran;
        break;
      }
    }
    catchUpVdp();
    m68k.accessCycleBias = 0;
    if (ran > 0) {
      stuckPasses = 0;
      budget -= ran;
      position += ran;
      if (breakPending) break;
      continue;
    }
    if (breakPending) break;
    if (progress) continue;
    rb = m68k.resumeState();
    if (!rb || !rb->suspended) break;
    // A suspended access nothing above can wait for: let one cycle pass.
    if (++stuckPasses > 1) {
      idle(1);
      stuckPasses = 0;
    }
  }
  if (profilingEnabled) {
    const double others = timings.vdpSync + timings.z80 + timings.ym2612 - othersAtExecStart;
    timings.m68k += std::max(msSince(execStart) - others, 0.0);
  }
  if (breakPending && budget > 0) {
    // The stop leaves the machine where the stopping instruction ended: the
    // VDP's line and counters then read what the debugger stopped on.
    stopInsideLine();
    return;
  }
  notifyMarsHBlank();
  m68kCycleCarry = budget;

  frontier(kMasterClocksPerLine);
  runaheadLive = false;
  runaheadUnseen = false;
  z80UndoLog.count = 0;
  vintDue = false;
  if (mars) bus.clockedHardware[0]->advanceToMasterClock(lineStartMasterClock + kMasterClocksPerLine);
  if (profilingEnabled) {
    // The mix is the line's output less the PSG and the YM2612 it clocks.
    const double before = timings.psg + timings.ym2612;
    const auto t0 = ProfileClock::now();
    finalizeScanlineAudio(true);
    timings.audio += std::max(msSince(t0) - (timings.psg + timings.ym2612 - before), 0.0);
  } else {
    finalizeScanlineAudio(false);
  }
  const int finishedLine = vdp->lineNumber;
  if (profilingEnabled) {
    const auto t0 = ProfileClock::now();
    vdp->endScanline();
    timings.vdpLineEnd += msSince(t0);
  } else {
    vdp->endScanline();
  }
  if (m68kVintMclk <= vdp->lineMclk) deliverZ80Vint();
  if (mars) marsLink.lineEnd(*mars, *vdp, lineStartMasterClock + kMasterClocksPerLine, finishedLine);

  lineStartMasterClock += kMasterClocksPerLine;
  masterClock = lineStartMasterClock;
  for (ClockedHardware* h : bus.clockedHardware)
    if (h) h->advanceToMasterClock(masterClock);
  if (!breakPending && !frameBoundaryDumpPath.empty() && finishedLine == vdp->registers.activeLines)
    writeFrameBoundaryDump();
}

void Genesis::writeFrameBoundaryDump() {
  std::FILE* f = std::fopen(frameBoundaryDumpPath.c_str(), "wb");
  bool ok = f != nullptr;
  auto put = [&](const void* data, size_t size) {
    if (ok) ok = std::fwrite(data, 1, size, f) == size;
  };
  put(vdp->vram, sizeof vdp->vram);
  for (uint16_t w : vdp->cram) {
    // 0x0BGR hardware word to the 9-bit BGR value.
    const uint16_t packed = uint16_t(((w >> 3) & 0x1C0) | ((w >> 2) & 0x38) | ((w >> 1) & 7));
    put(&packed, 2);
  }
  put(vdp->vsram, 80);
  put(vdp->registers.regs, 24);
  put(bus.workRam.data(), bus.workRam.size());
  put(bus.z80Ram, sizeof bus.z80Ram);
  if (frameBoundaryDumpIncludesCpu) {
    put(m68k.d, sizeof m68k.d);
    put(m68k.a, sizeof m68k.a);
    put(&m68k.pc, 4);
    put(&m68k.sr, 2);
  }
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok)
    std::fprintf(stderr, "failed to dump frame-boundary VDP state to %s\n", frameBoundaryDumpPath.c_str());
  frameBoundaryDumpPath.clear();
}
