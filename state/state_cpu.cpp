#include "state/state_cpu.h"

#include <memory>

#include "cpu/m68k.h"

namespace zudarodi {

using namespace state_io;

namespace {

constexpr uint32_t kMaxCycles = 100000;
// Clocks close to the top of the 64-bit range would wrap within a few
// seconds of emulation; a state carrying one is corrupt.
constexpr uint64_t kClockLimit = 18446744073528951616ull;  // 2^64 - 180,600,000
constexpr uint32_t kRefreshPeriod = 896;

bool readFlag(std::istream& is, bool& v) {
  uint8_t b;
  if (!readU8(is, b) || b > 1) return false;
  v = b != 0;
  return true;
}
bool readFlag(std::istream& is, uint8_t& v) {
  if (!readU8(is, v) || v > 1) return false;
  return true;
}
bool readCycles(std::istream& is, int32_t& v) {
  uint32_t u;
  if (!readU32BE(is, u) || u > kMaxCycles) return false;
  v = int32_t(u);
  return true;
}
bool readLevel(std::istream& is, int32_t& v) {
  uint32_t u;
  if (!readU32BE(is, u)) return false;
  v = int32_t(u);
  return v >= -1 && v <= 7;
}
bool readClock(std::istream& is, uint64_t& v) {
  return readU64BE(is, v) && v < kClockLimit;
}
bool readPhase(std::istream& is, uint32_t& v) {
  return readU32BE(is, v) && v < kRefreshPeriod;
}

void writeRegisters(std::ostream& os, const M68KState& s) {
  for (uint32_t d : s.d) writeU32BE(os, d);
  for (uint32_t a : s.a) writeU32BE(os, a);
  writeU32BE(os, s.pc);
  writeU32BE(os, s.usp);
  writeU32BE(os, s.ssp);
  writeU16BE(os, s.sr);
  writeU16BE(os, s.ir);
  writeU32BE(os, uint32_t(s.cycles));
  writeU8(os, s.stopped);
  writeU8(os, s.halted);
  writeU32BE(os, uint32_t(s.pendingInterruptLevel));
}

bool readRegisters(std::istream& is, M68KState& s) {
  for (uint32_t& d : s.d)
    if (!readU32BE(is, d)) return false;
  for (uint32_t& a : s.a)
    if (!readU32BE(is, a)) return false;
  return readU32BE(is, s.pc) && readU32BE(is, s.usp) && readU32BE(is, s.ssp) && readU16BE(is, s.sr) &&
         readU16BE(is, s.ir) && readCycles(is, s.cycles) && readFlag(is, s.stopped) &&
         readFlag(is, s.halted) && readLevel(is, s.pendingInterruptLevel);
}

// The six clocks, in the order the block stores them.
struct Clocks {
  uint64_t totalCycles = 0, mclk = 0, instructionStartMclk = 0, refreshAnchorMclk = 0, busFreeMclk = 0,
           ramRefreshWindowMclk = 0;
};

void writeClocks(std::ostream& os, const Clocks& c) {
  writeU64BE(os, c.totalCycles);
  writeU64BE(os, c.mclk);
  writeU64BE(os, c.instructionStartMclk);
  writeU64BE(os, c.refreshAnchorMclk);
  writeU64BE(os, c.busFreeMclk);
  writeU64BE(os, c.ramRefreshWindowMclk);
}
bool readClocks(std::istream& is, Clocks& c) {
  return readClock(is, c.totalCycles) && readClock(is, c.mclk) && readClock(is, c.instructionStartMclk) &&
         readClock(is, c.refreshAnchorMclk) && readClock(is, c.busFreeMclk) &&
         readClock(is, c.ramRefreshWindowMclk);
}

struct Prefetch {
  uint8_t valid = 0;
  uint32_t windowAddress = 0, fetchAddress = 0, count = 0;
  uint16_t words[8] = {};
};

void writePrefetch(std::ostream& os, const Prefetch& given) {
  // An emptied queue keeps its old words in memory; the block holds zeros.
  const Prefetch p = given.valid ? given : Prefetch{};
  writeU8(os, p.valid);
  writeU32BE(os, p.windowAddress);
  writeU32BE(os, p.fetchAddress);
  writeU32BE(os, p.count);
  writeU16ArrayBE(os, p.words);
}
bool readPrefetch(std::istream& is, Prefetch& p) {
  if (!readFlag(is, p.valid) || !readU32BE(is, p.windowAddress) || !readU32BE(is, p.fetchAddress) ||
      !readU32BE(is, p.count) || !readU16ArrayBE(is, p.words))
    return false;
  if ((p.windowAddress | p.fetchAddress) >> 24) return false;
  if (p.count > 8) return false;
  if (!p.valid) {
    if (p.windowAddress || p.fetchAddress || p.count) return false;
    for (uint16_t w : p.words)
      if (w) return false;
  }
  return true;
}

Prefetch prefetchOf(const M68KPrefetchState& s) {
  Prefetch p;
  p.valid = s.valid;
  p.windowAddress = s.windowAddress;
  p.fetchAddress = s.fetchAddress;
  p.count = uint32_t(s.count);
  for (int i = 0; i < 8; ++i) p.words[i] = s.words[i];
  return p;
}

Clocks clocksOf(const M68K& cpu) {
  return {cpu.totalCycles,       cpu.mclk,        cpu.instructionStartMclk,
          cpu.refreshAnchorMclk, cpu.busFreeMclk, cpu.ramRefreshWindowMclk};
}

void writeCheckpoint(std::ostream& os, const M68KResumeCheckpoint& c) {
  writeRegisters(os, c.state);
  Prefetch p;
  p.valid = c.prefetchValid;
  p.windowAddress = c.prefetchWindowAddress;
  p.fetchAddress = c.prefetchFetchAddress;
  p.count = c.prefetchCount;
  for (int i = 0; i < 8; ++i) p.words[i] = c.prefetchWords[i];
  writePrefetch(os, p);
  writeClocks(os, {c.totalCycles, c.mclk, c.instructionStartMclk, c.refreshAnchorMclk, c.busFreeMclk,
                   c.ramRefreshWindowMclk});
  writeU32BE(os, c.refreshPhase);
  writeU32BE(os, c.instructionPc);
  writeU16BE(os, c.instructionIr);
  writeU8(os, c.traceSuppressed);
}
bool readCheckpoint(std::istream& is, M68KResumeCheckpoint& c) {
  Prefetch p;
  Clocks k;
  if (!readRegisters(is, c.state) || !readPrefetch(is, p) || !readClocks(is, k) ||
      !readPhase(is, c.refreshPhase) || !readU32BE(is, c.instructionPc) || !readU16BE(is, c.instructionIr) ||
      !readFlag(is, c.traceSuppressed))
    return false;
  c.prefetchValid = p.valid;
  c.prefetchWindowAddress = p.windowAddress;
  c.prefetchFetchAddress = p.fetchAddress;
  c.prefetchCount = p.count;
  for (int i = 0; i < 8; ++i) c.prefetchWords[i] = p.words[i];
  c.totalCycles = k.totalCycles;
  c.mclk = k.mclk;
  c.instructionStartMclk = k.instructionStartMclk;
  c.refreshAnchorMclk = k.refreshAnchorMclk;
  c.busFreeMclk = k.busFreeMclk;
  c.ramRefreshWindowMclk = k.ramRefreshWindowMclk;
  return true;
}

void writeEvent(std::ostream& os, const M68KResumeEvent& e) {
  writeU8(os, e.kind);
  writeU8(os, e.timed);
  writeU32BE(os, e.address);
  writeU16BE(os, e.value);
  writeU32BE(os, uint32_t(e.cycle));
  writeU32BE(os, uint32_t(e.completionCycle));
  writeU32BE(os, uint32_t(e.refreshCycles));
  writeU64BE(os, e.refreshMclk);
  writeU64BE(os, e.refreshAnchorMclk);
  writeU64BE(os, e.busFreeMclk);
  writeU64BE(os, e.ramRefreshWindowMclk);
  writeU32BE(os, e.refreshPhase);
  writeU8(os, e.timingComputed);
  writeU32BE(os, uint32_t(e.busCycles));
  writeU64BE(os, e.busMclk);
  writeU64BE(os, e.busFreeDelta);
  writeU32BE(os, uint32_t(e.pendingInterruptLevel));
}
bool readEvent(std::istream& is, M68KResumeEvent& e) {
  return readU8(is, e.kind) && readFlag(is, e.timed) && readU32BE(is, e.address) && readU16BE(is, e.value) &&
         readCycles(is, e.cycle) && readCycles(is, e.completionCycle) && readCycles(is, e.refreshCycles) &&
         readU64BE(is, e.refreshMclk) && readClock(is, e.refreshAnchorMclk) && readClock(is, e.busFreeMclk) &&
         readClock(is, e.ramRefreshWindowMclk) && readU32BE(is, e.refreshPhase) &&
         readFlag(is, e.timingComputed) && readCycles(is, e.busCycles) && readU64BE(is, e.busMclk) &&
         readU64BE(is, e.busFreeDelta) && readLevel(is, e.pendingInterruptLevel);
}

void writeHold(std::ostream& os, const M68KResumeHold& h) {
  writeU32BE(os, h.eventIndex);
  writeU32BE(os, uint32_t(h.cycle));
  writeU64BE(os, h.holdCycles);
  writeU8(os, h.afterTiming);
  writeU64BE(os, h.refreshAnchorMclk);
  writeU32BE(os, h.refreshPhase);
}
bool readHold(std::istream& is, M68KResumeHold& h) {
  return readU32BE(is, h.eventIndex) && readCycles(is, h.cycle) && readU64BE(is, h.holdCycles) &&
         readFlag(is, h.afterTiming) && readU64BE(is, h.refreshAnchorMclk) && readU32BE(is, h.refreshPhase);
}

}  // namespace

namespace m68k_state {

void writeTranscript(std::ostream& os, const M68KResumeState& t) {
  writeCheckpoint(os, t.checkpoint);
  writeU32BE(os, t.eventCount);
  writeU32BE(os, uint32_t(t.consumedCycles));
  writeU32BE(os, t.holdCount);
  writeU64BE(os, t.holdCyclesTotal);
  writeU8(os, t.holdSinceReport);
  for (uint32_t i = 0; i < t.eventCount && i < M68KResumeState::kMaxEvents; ++i) writeEvent(os, t.events[i]);
  for (uint32_t i = 0; i < t.holdCount && i < M68KResumeState::kMaxHolds; ++i) writeHold(os, t.holds[i]);
  writeEvent(os, t.pending);
}

bool readTranscript(std::istream& is, M68KResumeState& t) {
  if (!readCheckpoint(is, t.checkpoint) || !readU32BE(is, t.eventCount) ||
      t.eventCount > M68KResumeState::kMaxEvents || !readCycles(is, t.consumedCycles) ||
      !readU32BE(is, t.holdCount) || t.holdCount > M68KResumeState::kMaxHolds ||
      !readU64BE(is, t.holdCyclesTotal) || !readFlag(is, t.holdSinceReport))
    return false;
  for (uint32_t i = 0; i < t.eventCount; ++i)
    if (!readEvent(is, t.events[i])) return false;
  for (uint32_t i = 0; i < t.holdCount; ++i)
    if (!readHold(is, t.holds[i])) return false;
  return readEvent(is, t.pending);
}

std::ostream& write(std::ostream& os, const M68K& cpu) {
  writeRegisters(os, static_cast<const M68KState&>(cpu));
  writeClocks(os, clocksOf(cpu));
  writeU32BE(os, cpu.refreshPhase);
  writePrefetch(os, prefetchOf(cpu.prefetch));
  const M68KResumeBus* t = cpu.resumeState();
  const bool active = t && t->suspended;
  writeU8(os, active ? 1 : 0);
  if (!active) return os;
  writeTranscript(os, *t);
  return os;
}

bool read(std::istream& is, M68K& cpu) {
  M68KState regs;
  Clocks clocks;
  uint32_t phase = 0;
  Prefetch p;
  bool active = false;
  if (!readRegisters(is, regs) || !readClocks(is, clocks) || !readPhase(is, phase) || !readPrefetch(is, p) ||
      !readFlag(is, active))
    return false;
  // The transcript is large (hundreds of events and holds): keep it off the stack.
  auto transcript = std::make_unique<M68KResumeState>();
  if (active) {
    if (!readTranscript(is, *transcript)) return false;
    transcript->suspended = true;
  }

  if (!cpu.resumeState()) {
    if (active) return false;
  } else {
    M68KResumeCheckpoint expected;
    expected.state = regs;
    expected.prefetchValid = p.valid;
    expected.prefetchWindowAddress = p.windowAddress;
    expected.prefetchFetchAddress = p.fetchAddress;
    expected.prefetchCount = p.count;
    for (int i = 0; i < 8; ++i) expected.prefetchWords[i] = p.words[i];
    expected.totalCycles = clocks.totalCycles;
    expected.instructionStartMclk = clocks.instructionStartMclk;
    expected.mclk = clocks.mclk;
    expected.refreshAnchorMclk = clocks.refreshAnchorMclk;
    expected.busFreeMclk = clocks.busFreeMclk;
    expected.ramRefreshWindowMclk = clocks.ramRefreshWindowMclk;
    expected.refreshPhase = phase;
    // A suspended instruction takes up, at its pending access, the interrupt
    // level the CPU holds when it resumes (the scheduler may have raised it
    // meanwhile): the replay that checks the transcript must start from the
    // level saved, not from this CPU's own.
    M68KResumeBus& bus = *cpu.resumeState();
    const int32_t ownLevel = bus.savedInterruptLevel;
    bus.savedInterruptLevel = regs.pendingInterruptLevel;
    // The clocks and refresh phase of a suspended 68000 also go on while the
    // scheduler idles it through a bus hold (the Z80 in the 68000's memory),
    // so they need not be those the replay reaches; a resume starts again
    // from the checkpoint and replays the transcript, which must replay.
    if (!cpu.restoreBusResumeState(*transcript, &expected) &&
        !cpu.restoreBusResumeState(*transcript, nullptr)) {
      bus.savedInterruptLevel = ownLevel;
      return false;
    }
  }

  M68KPrefetchState& q = cpu.prefetch;
  q = M68KPrefetchState{};
  if (p.valid) {
    q.valid = true;
    q.windowAddress = p.windowAddress & 0xFFFFFF;
    q.fetchAddress = p.fetchAddress & 0xFFFFFF;
    q.count = p.count;
    for (int i = 0; i < 8; ++i) q.words[i] = p.words[i];
    q.head[0] = p.count > 0 ? p.words[0] : 0;
    q.head[1] = p.count > 1 ? p.words[1] : 0;
  }
  static_cast<M68KState&>(cpu) = regs;
  cpu.totalCycles = clocks.totalCycles;
  cpu.mclk = clocks.mclk;
  cpu.instructionStartMclk = clocks.instructionStartMclk;
  cpu.refreshAnchorMclk = clocks.refreshAnchorMclk;
  cpu.busFreeMclk = clocks.busFreeMclk;
  cpu.ramRefreshWindowMclk = clocks.ramRefreshWindowMclk;
  cpu.refreshPhase = phase;
  return true;
}

}  // namespace m68k_state

namespace z80_state {

void writeRegisters(std::ostream& os, const Z80State& s) {
  for (uint8_t v : {s.a, s.f, s.b, s.c, s.d, s.e, s.h, s.l, s.a2, s.f2, s.b2, s.c2, s.d2, s.e2, s.h2, s.l2})
    writeU8(os, v);
  for (uint16_t v : {s.ix, s.iy, s.sp, s.pc}) writeU16BE(os, v);
  writeU8(os, s.i);
  writeU8(os, s.r);
  writeU8(os, s.iff1);
  writeU8(os, s.iff2);
  writeU8(os, s.interruptMode);
  writeU8(os, s.halted);
  writeU8(os, s.intRequest);
  writeU8(os, s.eiDelay);
  writeU32BE(os, s.cycles);
}

bool readRegisters(std::istream& is, Z80State& s) {
  for (uint8_t* v : {&s.a, &s.f, &s.b, &s.c, &s.d, &s.e, &s.h, &s.l, &s.a2, &s.f2, &s.b2, &s.c2, &s.d2, &s.e2,
                     &s.h2, &s.l2})
    if (!readU8(is, *v)) return false;
  for (uint16_t* v : {&s.ix, &s.iy, &s.sp, &s.pc})
    if (!readU16BE(is, *v)) return false;
  return readU8(is, s.i) && readU8(is, s.r) && readFlag(is, s.iff1) && readFlag(is, s.iff2) &&
         readU8(is, s.interruptMode) && s.interruptMode <= 2 && readFlag(is, s.halted) &&
         readFlag(is, s.intRequest) && readFlag(is, s.eiDelay) && readU32BE(is, s.cycles) &&
         !(s.cycles >> 31);
}

void writeEvent(std::ostream& os, const Z80ResumeEvent& e) {
  writeU16BE(os, e.address);
  writeU8(os, e.value);
  writeU8(os, e.length);
  writeU32BE(os, uint32_t(e.waitCycles));
  writeU8(os, e.isWrite);
}

bool readEvent(std::istream& is, Z80ResumeEvent& e) {
  return readU16BE(is, e.address) && readU8(is, e.value) && readU8(is, e.length) &&
         readCycles(is, e.waitCycles) && readFlag(is, e.isWrite);
}

bool readResume(std::istream& is, Z80State& regs, Z80ResumeState& rs) {
  bool resume = false;
  if (!readRegisters(is, regs) || !readFlag(is, resume)) return false;
  if (!resume) return true;
  if (!readFlag(is, rs.inProgress) || !readFlag(is, rs.accessPending) || !readFlag(is, rs.allowBoundary) ||
      !readFlag(is, rs.nmiRequest) || !readFlag(is, rs.completed))
    return false;
  if (!rs.inProgress && !rs.nmiRequest) return false;
  if (!rs.inProgress) return true;
  if (!readRegisters(is, rs.committed) || !readRegisters(is, rs.completedState) ||
      !readU32BE(is, rs.eventCount) || rs.eventCount > kZ80MaxStageEvents || !readCycles(is, rs.lastResult) ||
      !readCycles(is, rs.stagePosition) || !readCycles(is, rs.instructionCycles) || !readU8(is, rs.prefix) ||
      !readU8(is, rs.latchedPrefix) || !readU8(is, rs.interruptKind))
    return false;
  for (uint32_t i = 0; i < rs.eventCount; ++i)
    if (!readEvent(is, rs.events[i])) return false;
  return readEvent(is, rs.pending);
}

}  // namespace z80_state

}  // namespace zudarodi
