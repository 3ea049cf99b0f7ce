// 68000 core: construction, reset, the execute body, exception entry and the
// DRAM refresh model.
#include "cpu/m68k.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "cpu/debug_mode.h"
#include "cpu/m68k_ops.h"

namespace zudarodi {

namespace {

// The static is filled on the first call, so a later change of the variable has no effect. It goes
// through devSwitchOn, not debugSwitchOn, and so works without --debug too.
bool slowIackDiagnostic() {
  static const bool on = devSwitchOn("GENESIS_SLOW_IACK_DIAG");
  return on;
}

// Whether the execute loop calls the developer traces after each
// instruction: -1 until the switches are read, 0 when every trace is off. One
// word, so the loop tests one word per instruction.
int traceGate = -1;
// Instructions M68K_TRACE_INSN still has to print.
int traceInsnRemaining = 0;

struct InsnTraceSettings {
  int frameFirst = 0;
  int frameLast = 0;
  bool regs = false;
  // The window traces: lines 0-6 of every frame (the seven lines over which
  // the 68000's cycle grid comes back to the line start), with or without
  // registers; the line of each H-interrupt from its acknowledge on; the
  // V- and H-interrupt handlers from their acknowledge to their RTE.
  bool divider = false, dividerRegs = false, splitWork = false, vintWork = false, hintHandler = false;
  // dividerRegs needs no test here: it is set only together with divider.
  bool windows() const { return divider || splitWork || vintWork || hintHandler; }
};

// Read once, on the first instruction of the process, and only in --debug mode.
const InsnTraceSettings& insnTraceSettings() {
  // The lambda runs once and, besides filling the settings, sets traceGate and traceInsnRemaining.
  // Whoever reads either of those must have come through here first.
  static const InsnTraceSettings settings = [] {
    InsnTraceSettings s;
    // Closes the gate before the early return, so that outside --debug the execute loop stops
    // calling traceInstruction after the first instruction.
    traceGate = 0;
    if (!g_debugMode) return s;
    s.regs = devSwitchOn("M68K_TRACE_REGS");
    s.frameFirst = devSwitchInteger("M68K_TRACE_FRAME_FIRST");
    s.frameLast = devSwitchInteger("M68K_TRACE_FRAME_LAST");
    // A negative count becomes 0, which prints nothing.
    traceInsnRemaining = std::max(devSwitchInteger("M68K_TRACE_INSN"), 0);
    s.divider = debugSwitchOn("GENESIS_LOG_M68K_DIVIDER");
    s.dividerRegs = s.divider && debugSwitchOn("GENESIS_LOG_M68K_DIVIDER_REGS");
    s.splitWork = debugSwitchOn("GENESIS_LOG_SPLIT_WORK");
    s.vintWork = debugSwitchOn("GENESIS_LOG_VINT_WORK");
    s.hintHandler = debugSwitchOn("GENESIS_LOG_HINT_HANDLER");
    // The gate opens for a count or for a window trace. With neither, the loop's one-word test
    // stays false from here on.
    traceGate = traceInsnRemaining > 0 || s.windows() ? 1 : 0;
    return s;
  }();
  return settings;
}

}  // namespace

// Pushes the level of an accepted interrupt; traceInstruction pops it at the RTE. The depth goes
// on counting past 8 while the levels of deeper handlers are dropped, so pushes and pops stay
// paired without writing past the array.
void M68K::noteInterruptForTrace(int level) {
  if (traceHandlerDepth < 8) traceHandlerLevels[traceHandlerDepth] = int8_t(level);
  ++traceHandlerDepth;
  // Level 4 also marks the current frame and line, which the SPLIT-WORK trace compares with each
  // later instruction: it goes quiet as soon as the line changes.
  if (level == 4) {
    traceSplitFrame = traceFrame;
    traceSplitLine = traceLine;
  }
}

void M68K::traceInstruction() {
  // The first call reads the switches and may close the gate, hence the test after it.
  const InsnTraceSettings& s = insnTraceSettings();
  if (traceGate == 0) return;
  const auto tc = static_cast<unsigned long long>(totalCycles);
  // The windows are the console's 68000's: only the scheduler tags a CPU
  // with its frame (the Mega-CD's sub 68000 keeps frame 0).
  if (s.windows() && traceFrame > 0) {
    // The level of the innermost handler, or 0 outside any, which matches neither the level 6 nor
    // the level 4 trace. The depth is capped for the lookup: at depth 10 the slot read is 7, the
    // last one stored.
    const int level = traceHandlerDepth > 0 ? traceHandlerLevels[std::min(traceHandlerDepth, 8) - 1] : 0;
    auto line = [&](const char* tag) {
      std::fprintf(stderr, "[%s] frame=%d ln=%d pc=%06X ir=%04X cyc=%d\n", tag, traceFrame, traceLine,
                   instructionPc, instructionIr, cycles);
    };
    if (s.divider && traceLine >= 0 && traceLine <= 6) {
      std::fprintf(stderr, "[M68K] frame=%d ln=%d pc=%06X ir=%04X cyc=%d tc=%llu\n", traceFrame, traceLine,
                   instructionPc, instructionIr, cycles, tc);
      if (s.dividerRegs)
        std::fprintf(stderr,
                     "[M68K-REGS] d0=%08X d1=%08X d2=%08X d3=%08X d4=%08X d5=%08X d6=%08X d7=%08X a0=%08X "
                     "a1=%08X a2=%08X a3=%08X a4=%08X a5=%08X a6=%08X a7=%08X sr=%04X\n",
                     d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                     a[7], sr);
    }
    if (s.splitWork && traceFrame == traceSplitFrame && traceLine == traceSplitLine) line("SPLIT-WORK");
    if (s.vintWork && level == 6) line("VINT-WORK");
    if (s.hintHandler && level == 4) line("HHDL");
    // The RTE closes the innermost handler.
    if (instructionIr == 0x4E73 && traceHandlerDepth > 0) --traceHandlerDepth;
  }
  // Once the count is used up, the gate closes for good unless a window trace still needs the
  // call.
  if (traceInsnRemaining <= 0) {
    if (!s.windows()) traceGate = 0;
    return;
  }
  // A window bound left at 0 is open, so either bound can be given alone.
  if (s.frameFirst != 0 && traceFrame < s.frameFirst) return;
  if (s.frameLast != 0 && traceFrame > s.frameLast) return;
  // Counted down after the frame bounds, so instructions outside them don't use up the count.
  --traceInsnRemaining;
  if (!s.regs) {
    std::fprintf(stderr, "[INSN] tc=%llu frame=%d ln=%d pc=%06X ir=%04X cyc=%d\n", tc, traceFrame, traceLine,
                 instructionPc, instructionIr, cycles);
    return;
  }
  std::fprintf(
      stderr,
      "[INSN] tc=%llu frame=%d ln=%d pc=%06X ir=%04X cyc=%d d0=%08X d1=%08X d2=%08X d3=%08X d4=%08X "
      "d5=%08X d6=%08X d7=%08X a0=%08X a1=%08X a2=%08X a3=%08X a4=%08X a5=%08X a6=%08X a7=%08X sr=%04X "
      "ff8e04=%04X ff8e05=%02X ff9fa4=%04X ff9fba=%04X fff463=%02X fff465=%02X fff466=%02X\n",
      tc, traceFrame, traceLine, instructionPc, instructionIr, cycles, d[0], d[1], d[2], d[3], d[4], d[5],
      d[6], d[7], a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], sr, bus->debugPeek16(0xFF8E04),
      bus->debugPeek8(0xFF8E05), bus->debugPeek16(0xFF9FA4), bus->debugPeek16(0xFF9FBA),
      bus->debugPeek8(0xFFF463), bus->debugPeek8(0xFFF465), bus->debugPeek8(0xFFF466));
}

// Also true while the gate is still -1, before the first instruction has read the switches.
bool m68kInstructionTraceOn() {
  return traceGate != 0;
}

M68K::M68K() = default;
M68K::~M68K() = default;

void M68K::connectBus(M68KBus* newBus, bool resumable) {
  // The old resume bus goes first, since it was built for the previous bus. Without a new one,
  // execute runs the plain form of body.
  resumeBus.reset();
  bus = newBus;
  if (resumable && newBus) resumeBus = std::make_unique<M68KResumeBus>(this, newBus);
}

// a[7] holds the stack pointer of the current mode, and usp or ssp keeps the other. The swap
// happens only on a real change of mode: repeating it would overwrite the saved pointer with the
// wrong stack. sr is written last because both tests need the old mode.
void M68K::setSupervisorMode(bool supervisor) {
  if (supervisor && !(sr & kSrSupervisor)) {
    usp = a[7];
    a[7] = ssp;
  } else if (!supervisor && (sr & kSrSupervisor)) {
    ssp = a[7];
    a[7] = usp;
  }
  sr = supervisor ? (sr | kSrSupervisor) : (sr & ~kSrSupervisor);
}

// The flags are turned into bools, so n == v compares truth values and not the bits 8 and 2. With
// N and V both set, condition 12 holds and 13 does not.
bool testCondition(uint16_t sr, int condition) {
  const bool c = sr & 1, v = sr & 2, z = sr & 4, n = sr & 8;
  switch (condition & 15) {
    case 0: return true;
    case 1: return false;
    case 2: return !c && !z;
    case 3: return c || z;
    case 4: return !c;
    case 5: return c;
    case 6: return !z;
    case 7: return z;
    case 8: return !v;
    case 9: return v;
    case 10: return !n;
    case 11: return n;
    case 12: return n == v;
    case 13: return n != v;
    case 14: return !z && n == v;
    default: return z || n != v;
  }
}

// Computes dst - src, less X in the extend form, in the given size and sets the flags; the caller
// stores the result. For bytes, 0x00 - 0x01 gives 0xFF with X, C and N set, and 0x80 - 0x01 gives
// 0x7F with V set.
uint32_t M68K::doSub(uint32_t src, uint32_t dst, int size, bool withExtend) {
  const uint32_t mask = sizeMask(size), sign = sizeSign(size);
  src &= mask;
  dst &= mask;
  const uint32_t x = (withExtend && (sr & kSrX)) ? 1 : 0;
  const uint32_t result = (dst - src - x) & mask;
  // With X set, equal operands borrow too: 0x10 - 0x10 - 1 gives 0xFF.
  const bool borrow = withExtend ? (dst < src || (dst == src && x)) : dst < src;
  uint16_t f = sr & ~kSrCcr;
  f |= sr & (withExtend ? kSrZ : 0);  // extend form keeps Z on a zero result
  if (borrow) f |= kSrX | kSrC;
  // Overflow needs operands of different sign and a result with the sign of src.
  if (((src ^ dst) & sign) && ((result ^ src) & sign) == 0) f |= kSrV;
  if (result == 0) {
    if (!withExtend) f |= kSrZ;
  } else {
    // A non-zero result clears the Z that the extend form carried over, so after a chain of such
    // subtractions Z tells whether every part was zero.
    f &= ~0x04;
    if (result & sign) f |= kSrN;
  }
  sr = f;
  return result;
}

void M68K::reset() {
  using Ops = M68KOps<false>;
  instructionBaseCycle = 0;
  inInstruction = false;
  // A transcript or direct window left from an instruction under way belongs to the state being
  // wiped, so it must not be resumed after the reset.
  if (resumeBus) {
    resumeBus->clearTranscript();
    resumeBus->suspended = false;
    resumeBus->executing = false;
    resumeBus->disarmDirectReads();
  }
  // The refresh model stays off for the vector reads and the first prefetch, since the reset has a
  // fixed cost set below. The caller's setting comes back at the end.
  const bool refresh = dramRefreshEnabled;
  dramRefreshEnabled = false;
  cycles = 0;
  stopped = halted = false;
  for (auto& r : d) r = 0;
  for (auto& r : a) r = 0;
  pc = usp = ssp = 0;
  sr = 0;
  ir = 0;
  pendingInterruptLevel = -1;
  prefetch = M68KPrefetchState{};
  instructionStartMclk = 0;
  totalCycles = 0;

  if (bus) {
    // The stack pointer comes from address 0 and the start address from 4, each high word first.
    // With no bus both stay 0.
    ssp = (uint32_t{bus->read16(0)} << 16) | bus->read16(2);
    pc = (uint32_t{bus->read16(4)} << 16) | bus->read16(6);
  }
  a[7] = ssp;
  sr = kSrSupervisor | kSrInterruptMask;
  stopped = halted = false;
  totalCycles = 40;
  // 40 cycles of 7 master clocks make 280. The bus and refresh clocks start from the same point,
  // so the first access sees no time already elapsed.
  instructionStartMclk = mclk = busFreeMclk = ramRefreshWindowMclk = refreshAnchorMclk = 280;
  refreshPhase = 0;

  // An odd start address is not fetched here. When this prefetch is skipped, body refills an
  // invalid queue before it takes the first opcode.
  if (bus && !(pc & 1)) {
    const uint32_t at = pc & 0xFFFFFF;
    // Both words of the prefetch are checked, the second with the 24-bit wrap. The question is put
    // only when a resume bus is connected.
    const bool blocked = resumeBus && (bus->isM68KBusStalled() || bus->isM68KAccessBlocked(at) ||
                                       bus->isM68KAccessBlocked((at + 2) & 0xFFFFFF));
    if (!blocked) {
      // An abort during the refill ends here, because reset runs outside the catch in body.
      try {
        Ops::refillPrefetch(*this, false, 0, 2);
      } catch (const InstructionAborted&) {
      }
    }
  }
  dramRefreshEnabled = refresh;
  prefetchHazardLog.clear();
}

// Closes the step and moves the clocks on. The minimum of 4 cycles keeps time running for a
// halted, stopped or stalled CPU, whose step has cost 0: it advances 28 master clocks.
[[gnu::always_inline]] inline void M68K::finishInstruction() {
  inInstruction = false;
  if (cycles < 4) cycles = 4;
  // A step run through the resume bus may not end before the completion cycle recorded there.
  if (resumeBus && resumeBus->executing) {
    const int32_t m = resumeBus->recordedCompletion;
    if (cycles < m) cycles = m;
  }
  totalCycles += static_cast<uint32_t>(cycles);
  instructionStartMclk += 7ull * static_cast<uint32_t>(cycles);
  // mclk is set again from the start of the instruction plus its whole cost, so both clocks agree
  // when the next step begins.
  mclk = instructionStartMclk;
}

// Runs one step: interrupt entry, opcode, handler, trace exception, then the prefetch for the next
// step. A false return leaves before finishInstruction, so neither the clocks nor result are
// updated. An abort thrown inside is caught and still finishes the step with the cycles charged so
// far.
template <bool R>
bool M68K::body(int32_t& result) {
  using Ops = M68KOps<R>;
  instructionBaseCycle = 0;
  inInstruction = false;
  cycles = 0;
  instructionContext = true;
  addressErrorActive = false;
  exceptionVector = 0;
  bool reexecuting = false;
  // True while an instruction is being run again. The stall check, the fetch observer and the
  // early end after an interrupt entry are then skipped, since the first run already passed them.
  if constexpr (R) reexecuting = resumeBus->matchPending || resumeBus->validating;

  try {
    // A bus that offers a direct window is not stalled (no need to ask).
    bool directWindow = false;
    if constexpr (R) {
      directWindow = resumeBus->directLimit != 0;
    } else {
      directWindow = windowRun != nullptr;
    }
    if (halted || (!reexecuting && !directWindow && bus->isM68KBusStalled())) goto finished;
    // Interrupt acceptance: level 7 cannot be masked.
    const int level = pendingInterruptLevel;
    // A level must be above the mask in sr: with mask 5, level 6 is taken and level 5 waits. -1
    // means that nothing is pending.
    if (level >= 0 && (level == 7 || level > ((sr >> 8) & 7))) {
      if constexpr (R) {
        pendingInterruptLevel = -1;
        stopped = false;
        if (!Ops::exception(*this, 24 + level, level)) return false;
      } else if (windowRun) {
        // The direct form takes the entry as the transcript does, its
        // acknowledge through the window's door.
        pendingInterruptLevel = -1;
        stopped = false;
        if (!Ops::exception(*this, 24 + level, level)) return false;
      } else {
        // The plain form acknowledges here and passes level 0, which selects the untimed entry in
        // exception. That one charges 34 cycles and the acknowledge below 10, together the 44 of
        // the timed entry.
        if (interruptAcknowledge) interruptAcknowledge(level);
        pendingInterruptLevel = -1;
        stopped = false;
        Ops::exception(*this, 24 + level, 0);
        const int ack = slowIackDiagnostic() ? static_cast<int>(totalCycles % 10) + 15 : 10;
        charge(ack);
        // The untimed entry leaves the mask alone, so it is raised here; otherwise the same level
        // could interrupt its own handler.
        sr = static_cast<uint16_t>((sr & ~kSrInterruptMask) | (level << 8));
      }
    }
    // Tested after the interrupt, whose acceptance clears stopped: that is how a stopped CPU gets
    // going again.
    if (stopped) goto finished;
    // Cycles are above 0 here only after an interrupt entry. The timed entry has filled the queue
    // itself, the untimed one has not, so the plain form without a window refills in any case.
    if (cycles > 0) {
      const bool misplaced = !prefetch.valid || prefetch.windowAddress != (pc & 0xFFFFFF);
      if ((!R && !windowRun) || misplaced) {
        if (!Ops::refillPrefetch(*this, true, cycles - 4, 2)) return false;
      }
      // Asked for, the entry ends the call and the handler's first
      // instruction starts the next. A resumed call runs on as it first ran:
      // its pending access may lie in that instruction.
      if (interruptEntryAlone && !reexecuting) goto finished;
    }
    instructionContext = true;
    traceSuppressed = false;
    exceptionVector = 0;
    // Kept because pc moves on during the instruction; vector 8 stacks this address, and the
    // traces print it.
    instructionPc = pc & 0xFFFFFF;

    if (prefetch.valid && fetchObserver && !reexecuting)
      fetchObserver(prefetch.windowAddress, static_cast<uint32_t>(2 * prefetch.count));
    if (!prefetch.valid || prefetch.windowAddress != (pc & 0xFFFFFF) || prefetch.count == 0) {
      if (!Ops::refillPrefetch(*this, false, 0, 2)) return false;
    }
    const uint16_t opcode = Ops::popQueue(*this);
    pc = (pc + 2) & 0xFFFFFF;
    ir = instructionIr = opcode;
    instructionBaseCycle = cycles + 4;
    inInstruction = true;
    // The trace bit is sampled before the handler runs, so an instruction that sets it is not
    // traced itself, while one that clears it still is.
    const uint16_t startSr = sr;

    static const Handler* const table = m68kHandlerTable(R);
    if (!table[opcode](*this)) return false;

    if ((startSr & kSrTrace) && !traceSuppressed) {
      if (!Ops::exception(*this, 9, 0)) return false;
    }
    // Tops up the queue for the next step. Usually one word is left and one is fetched; an empty
    // queue takes two, and a pc that has left the window, as after a taken jump, needs a full
    // refill.
    if (!stopped && !halted) {
      if (prefetch.valid && prefetch.windowAddress == (pc & 0xFFFFFF)) {
        if (prefetch.count == 1) [[likely]] {
          if (!Ops::fetchOneWord(*this, cycles)) return false;
        } else if (prefetch.count == 0) {
          if (!Ops::prefetchInstructionWords(*this, 2, true, cycles - 4)) return false;
        }
      } else {
        if (!Ops::refillPrefetch(*this, true, cycles - 4, 2)) return false;
      }
    }
  } catch (const InstructionAborted&) {
  }
  // A validation dry run repeats an instruction already traced.
  if (traceGate != 0) [[unlikely]] {
    if (!R || !resumeBus->validating) traceInstruction();
  }
finished:
  finishInstruction();
  result = cycles;
  return true;
}

template bool M68K::body<false>(int32_t&);
template bool M68K::body<true>(int32_t&);

// ---- exceptions -------------------------------------------------------------

template <bool R>
bool M68KOps<R>::exception(M68K& c, int vector, int level) {
  // The context decides two things: the 0x08 bit of the status word if an address error follows,
  // and whether a trace exception may come after this one. Vector 33 lets the trace through,
  // vector 4 suppresses it.
  c.instructionContext = vector == 5 || vector == 6 || vector == 7 || vector >= 32;
  c.traceSuppressed = !c.instructionContext;
  // Vector 8 stacks the address of the instruction itself, so that returning runs it again; the
  // others stack the current pc.
  const uint32_t stackedPc = vector == 8 ? c.instructionPc : c.pc;
  c.exceptionVector = vector;
  const uint16_t oldSr = c.sr;
  invalidatePrefetch(c);
  // The switch to the supervisor stack comes before the first push, so the frame never lands on
  // the user stack. oldSr keeps the mode to return to.
  if (!(oldSr & kSrSupervisor)) {
    c.usp = c.a[7];
    c.a[7] = c.ssp;
  }
  c.sr = static_cast<uint16_t>((oldSr & ~kSrTrace) | kSrSupervisor);
  const uint32_t vectorAddress = 4u * static_cast<uint32_t>(vector);
  uint32_t hi = 0, lo = 0;

  // Timed interrupt entry, with the acknowledge between the two halves of the pc. The frame takes
  // 6 bytes: sr at a7, the high word of pc at a7+2 and the low word at a7+4. In the plain form a
  // caller that passes a level must have windowRun set, as body does.
  if (level != 0) {
    c.sr = static_cast<uint16_t>((c.sr & ~kSrInterruptMask) | (level << 8));
    c.a[7] -= 2;
    M68K_TRY(write16T(c, c.a[7], stackedPc & 0xFFFF, c.cycles + 10));
    if (c.interruptAcknowledge) {
      if constexpr (R) {
        M68K_TRY(c.resumeBus->acknowledge(level, c.cycles + 14));
      } else {
        M68K_TRY(c.windowRun->directAcknowledge(level, c.cycles + 14));
      }
    }
    c.a[7] -= 4;
    M68K_TRY(write16T(c, c.a[7] + 2, stackedPc >> 16, c.cycles + 22));
    M68K_TRY(write16T(c, c.a[7], oldSr, c.cycles + 26));
    M68K_TRY(read16T(c, vectorAddress, c.cycles + 30, false, hi));
    M68K_TRY(read16T(c, vectorAddress + 2, c.cycles + 34, false, lo));
    c.pc = ((hi << 16) | lo);
    M68K_TRY(refillPrefetch(c, true, c.cycles + 38, 1));
    M68K_TRY(prefetchInstructionWords(c, 2, true, c.cycles + 44));
    c.charge(44);
    return true;
  }
  // Untimed interrupt entry, reached with level 0. It builds the same frame but leaves the
  // acknowledge, the mask and the prefetch to body.
  if (vector >= 24 && vector <= 31) {
    c.a[7] -= 4;
    M68K_TRY(write32(c, c.a[7], stackedPc));
    c.a[7] -= 2;
    M68K_TRY(write16U(c, c.a[7], oldSr));
    M68K_TRY(read32(c, vectorAddress, hi));
    c.pc = hi;
    c.charge(34);
    return true;
  }
  c.a[7] -= 2;
  M68K_TRY(write16T(c, c.a[7], stackedPc & 0xFFFF, c.cycles + 8));
  c.a[7] -= 4;
  // Vectors 7 and 9 write the high word of pc before sr, the others after it. The frame in memory
  // is the same; only the order on the bus differs.
  if (vector == 9 || vector == 7) {
    M68K_TRY(write16T(c, c.a[7] + 2, stackedPc >> 16, c.cycles + 12));
    M68K_TRY(write16T(c, c.a[7], oldSr, c.cycles + 16));
  } else {
    M68K_TRY(write16T(c, c.a[7], oldSr, c.cycles + 12));
    M68K_TRY(write16T(c, c.a[7] + 2, stackedPc >> 16, c.cycles + 16));
  }
  M68K_TRY(read16T(c, vectorAddress, c.cycles + 20, false, hi));
  M68K_TRY(read16T(c, vectorAddress + 2, c.cycles + 24, false, lo));
  c.pc = (hi << 16) | lo;
  M68K_TRY(refillPrefetch(c, true, c.cycles + 28, 1));
  M68K_TRY(prefetchInstructionWords(c, 2, true, c.cycles + 34));
  c.charge(34);
  // Cleared once the handler's words are fetched, so a later fetch fault in this step stacks pc
  // and not the vector's address.
  c.exceptionVector = 0;
  return true;
}

template <bool R>
bool M68KOps<R>::addressError(M68K& c, uint32_t address, bool isRead, int32_t accessCycle,
                              bool isInstructionFetch) {
  // Brings the cycle count up to 4 before the faulting access: with cycles at 8 and the access at
  // 16, 4 are charged.
  const int32_t catchUp = accessCycle - c.cycles - 4;
  if (catchUp > 0) c.charge(catchUp);
  // A second address error while the first is still being taken halts the CPU. body then skips its
  // work on each step until reset clears halted.
  if (c.addressErrorActive) {
    c.halted = true;
    throw InstructionAborted{};
  }
  // A fetch fault during exception entry stacks the address of the vector, not pc: for vector 9
  // that is 36.
  const uint32_t stackedPc =
      (isInstructionFetch && c.exceptionVector != 0) ? 4u * static_cast<uint32_t>(c.exceptionVector) : c.pc;
  const uint16_t oldSr = c.sr;
  // The upper bits carry the opcode's, as the chip leaves them.
  uint16_t status = (c.ir & 0xFFE0) | (isRead ? 0x10 : 0) | (c.instructionContext ? 0 : 0x08) |
                    ((oldSr & kSrSupervisor) ? 0x04 : 0) | (isInstructionFetch ? 2 : 1);
  c.exceptionVector = 3;
  // Stays set through the pushes, the vector reads and the prefetch, where a further fault must
  // halt; body clears it at the start of the next step.
  c.addressErrorActive = true;
  c.traceSuppressed = true;
  c.instructionContext = false;
  invalidatePrefetch(c);
  c.setSupervisorMode(true);
  c.sr &= ~kSrTrace;
  const int32_t entry = c.cycles;
  // The frame takes 14 bytes, written out of address order. From a7 up: status, fault address
  // (high, low), opcode, sr, pc (high, low).
  c.a[7] -= 2;
  M68K_TRY(write16T(c, c.a[7], stackedPc & 0xFFFF, c.cycles + 8));
  c.a[7] -= 4;
  M68K_TRY(write16T(c, c.a[7], oldSr, c.cycles + 12));
  M68K_TRY(write16T(c, c.a[7] + 2, stackedPc >> 16, c.cycles + 16));
  c.a[7] -= 2;
  M68K_TRY(write16T(c, c.a[7], c.ir, c.cycles + 20));
  c.a[7] -= 6;
  M68K_TRY(write16T(c, c.a[7] + 4, address & 0xFFFF, c.cycles + 24));
  M68K_TRY(write16T(c, c.a[7], status, c.cycles + 28));
  M68K_TRY(write16T(c, c.a[7] + 2, address >> 16, c.cycles + 32));
  uint32_t hi = 0, lo = 0;
  M68K_TRY(read16T(c, 12, c.cycles + 36, false, hi));
  M68K_TRY(read16T(c, 14, c.cycles + 40, false, lo));
  c.pc = (hi << 16) | lo;
  // The cycles the accesses above have added. The prefetch below is placed from entry, so they
  // have to be put back in after the full 50 are charged.
  const int32_t waits = c.cycles - entry;
  c.charge(50);
  M68K_TRY(refillPrefetch(c, true, entry + waits + 44, 1));
  M68K_TRY(prefetchInstructionWords(c, 2, true, c.cycles));
  // Throwing leaves the faulting handler at once. body catches it, which skips the trace exception
  // and the usual prefetch; the queue was filled just above.
  throw InstructionAborted{};
}

template struct M68KOps<false>;
template struct M68KOps<true>;

// ---- execute ------------------------------------------------------------------

int M68K::execute(int budget) {
  // Without a resume bus one step runs and the budget is not consulted.
  if (!resumeBus) {
    int32_t result = 0;
    body<false>(result);
    return result;
  }
  return resumeBus->runInstruction(budget);
}

// ---- bus queries ---------------------------------------------------------------

M68KBus::AccessWait M68KBus::stallOrWaitCycles(uint32_t address, int size, bool isWrite) const {
  // A stalled bus is reported with a wait of 0, and the wait is not asked for.
  if (isM68KBusStalled()) return {true, 0};
  return {false, accessWaitCycles(address, size, isWrite)};
}

M68KBus::DirectReadWindow M68KBus::directReadWindow() const {
  return {};
}

int32_t M68KBus::lateDirectAccess(int32_t, int32_t) {
  return -1;
}

bool M68KBus::prepareAccess(uint32_t address, int size, bool isWrite, bool timed, uint16_t value,
                            int32_t cycleOffset) {
  // A blocked address refuses the access before any timing work. An untimed access passes without
  // prepareTimedAccess.
  if (isM68KAccessBlocked(address)) return false;
  return !timed || prepareTimedAccess(address, size, isWrite, value, cycleOffset);
}

// ---- DRAM refresh -----------------------------------------------------------------

int32_t M68K::refreshAccessSlow(uint32_t address, int32_t b) {
  // Takes the cycle b planned for an access and returns the one it gets once the busy bus and the
  // DRAM refresh are counted. With the model off, b comes back unchanged.
  if (!dramRefreshEnabled) return b;
  const int32_t c = cycles;
  const uint64_t d = mclk;
  // Cycles from now to the start of the access, 4 before b. With cycles at 10, b = 20 gives 6, or
  // 42 master clocks after mclk. It may be negative, and a start before clock 0 is held at 0.
  const int64_t k = int64_t{b} - c - 4;
  uint64_t g = 0;
  bool clamped = false;
  if (k >= 0) {
    g = d + 7 * static_cast<uint64_t>(k);
  } else {
    const uint64_t back = 7 * static_cast<uint64_t>(-k);
    if (back > d) {
      clamped = true;
    } else {
      g = d - back;
    }
  }
  // The access starts when asked or when the bus becomes free, whichever is later.
  const uint64_t s = g > busFreeMclk ? g : busFreeMclk;
  const uint64_t p = refreshPhase + (s > refreshAnchorMclk ? s - refreshAnchorMclk : 0);
  const bool lateInWindow = s >= ramRefreshWindowMclk && s - ramRefreshWindowMclk >= kRamRefreshLateStartMclk;
  // With no wait and no refresh due, the planned cycle stands, and just the phase, the anchor and
  // the busy time move on.
  if (!clamped && g >= busFreeMclk && p < kRefreshPeriodMclk && !lateInWindow) {
    refreshPhase = static_cast<uint32_t>(p);
    refreshAnchorMclk = s;
    busFreeMclk = s + kBusAccessMclk;
    return b;
  }
  refreshPhase = static_cast<uint32_t>(p >= kRefreshPeriodMclk ? p % kRefreshPeriodMclk : p);
  refreshAnchorMclk = s;
  const uint32_t a24 = address & 0xFFFFFF;
  // A refresh that has come due costs 2 cycles below 0xA00000 and none above. The phase has
  // wrapped either way, so several periods missed in a row still cost one delay.
  int m = (p >= kRefreshPeriodMclk && a24 < 0xA00000) ? 2 : 0;
  if (s >= ramRefreshWindowMclk) {
    uint64_t o = s - ramRefreshWindowMclk;
    if (o >= kRamRefreshWindowMclk) {
      // Moves the window on by whole lengths, so that o becomes the position inside the current
      // one.
      ramRefreshWindowMclk += (o / kRamRefreshWindowMclk) * kRamRefreshWindowMclk;
      o %= kRamRefreshWindowMclk;
    }
    // Addresses from 0xE00000 up pay 3 cycles in the late part of their own window, which then
    // restarts at the end of this access.
    if (a24 >= 0xE00000 && o >= kRamRefreshLateStartMclk && o <= kRamRefreshLateEndMclk) {
      m = 3;
      ramRefreshWindowMclk = s + kBusAccessMclk;
    }
  }
  busFreeMclk = s + 7 * static_cast<uint64_t>(m) + kBusAccessMclk;
  // The shift of the start against mclk in whole cycles. With cycles at 10, a start 42 clocks on
  // and m = 2, the result is 10 + 2 + 6 + 4 = 22 where b was 20.
  const int64_t moved = (static_cast<int64_t>(s) - static_cast<int64_t>(d)) / 7;
  const int32_t result = static_cast<int32_t>(c + m + moved + 4);
  // Only the refresh delay is charged here; the wait for a busy bus shows in the returned cycle
  // alone.
  if (m > 0) charge(m);
  return result;
}

}  // namespace zudarodi
