// The execution transcript: suspension and replay, holds, its limits and
// error sentences, and loading a suspended instruction from a save state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "cpu/m68k.h"
#include "cpu/tests/m68k_fixtures/m68k_test_bus.h"

namespace zudarodi {
namespace {

using test::M68KTestBus;

constexpr uint32_t kTranscriptStack = 0x10000;
constexpr uint32_t kTranscriptStart = 0x1000;

struct TranscriptRig {
  M68KTestBus bus;
  M68K cpu;
  explicit TranscriptRig(std::initializer_list<uint16_t> code) {
    bus.poke32(0, kTranscriptStack);
    bus.poke32(4, kTranscriptStart);
    bus.program(kTranscriptStart, code);
    bus.poke32(32 * 4, 0x4000);  // TRAP #0
    bus.program(0x4000, {0x4E71, 0x4E71});
    cpu.connectBus(&bus, true);
    cpu.reset();
    bus.log.clear();
  }
  M68KResumeBus& t() { return *cpu.resumeState(); }
  // ROM below 0x8000 and work RAM served by the direct form, RAM up to
  // `ramUntil`.
  void openWindow(int32_t ramUntil = 0x7FFFFFFF) {
    bus.directLimit = 0x8000;
    bus.directRam = true;
    bus.directRamWritable = true;
    bus.directRamUntil = ramUntil;
  }
};

std::string errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

TEST(M68KTranscript, SmallBudgetSuspendsBeforeAnUntimedAccessThenReplays) {
  TranscriptRig r({0x4E40});  // TRAP #0: its first access is the PC-low write at cycle 8
  EXPECT_EQ(r.cpu.execute(2), 2);
  ASSERT_TRUE(r.t().suspended);
  EXPECT_EQ(r.t().eventCount, 0u);
  EXPECT_EQ(r.t().pending.cycle, 8);
  EXPECT_FALSE(r.t().pending.timingComputed);
  EXPECT_TRUE(r.bus.log.empty());
  EXPECT_EQ(r.cpu.execute(1000), 32);
  EXPECT_FALSE(r.t().suspended);
  ASSERT_FALSE(r.bus.log.empty());
  EXPECT_EQ(r.bus.log[0].kind, 'w');
  EXPECT_EQ(r.bus.log[0].offset, 8 - 2) << "offsets count from where the call resumed";
  EXPECT_EQ(r.cpu.pc, 0x4000u);
  EXPECT_EQ(r.cpu.totalCycles, 40u + 34u);
}

TEST(M68KTranscript, ReplayedAccessesDoNotReachTheBusAgain) {
  TranscriptRig r({0x3290});  // MOVE.W (A0),(A1)
  r.cpu.a[0] = 0x2000;
  r.cpu.a[1] = 0x3000;
  r.bus.poke16(0x2000, 0xBEEF);
  r.bus.blockedAddress = 0x3000;
  const int first = r.cpu.execute(1000);
  ASSERT_TRUE(r.t().suspended);
  EXPECT_EQ(r.t().eventCount, 1u);
  EXPECT_EQ(r.bus.log.size(), 1u);
  // Still blocked: the read replays from the transcript and the write waits.
  const int second = r.cpu.execute(1000);
  EXPECT_TRUE(r.t().suspended);
  EXPECT_EQ(r.bus.log.size(), 1u);
  r.bus.blockedAddress = 0xFFFFFFFF;
  const int third = r.cpu.execute(1000);
  EXPECT_FALSE(r.t().suspended);
  EXPECT_EQ(r.bus.peek16(0x3000), 0xBEEF);
  EXPECT_EQ(r.bus.log.size(), 3u) << "read, write, prefetch";
  EXPECT_EQ(first + second + third, 12);
}

TEST(M68KTranscript, HoldsShiftTheClockButNotTheReportedCycles) {
  TranscriptRig r({0x4E40});
  EXPECT_EQ(r.cpu.execute(2), 2);
  r.cpu.advanceRefreshNoWait(10);
  r.cpu.advanceRefreshNoWait(5);
  EXPECT_EQ(r.t().holdCount, 1u) << "holds at one point extend each other";
  EXPECT_EQ(r.t().holdCyclesTotal, 15u);
  EXPECT_EQ(r.cpu.execute(1000), 32);
  EXPECT_EQ(r.cpu.totalCycles, 40u + 15u + 34u);
  EXPECT_EQ(r.cpu.mclk, 7u * (40 + 15 + 34));
}

TEST(M68KTranscript, InterruptAcknowledgeIsRecordedAndNotRepeated) {
  TranscriptRig r({0x4E71});
  r.bus.poke32(28 * 4, 0x2000);
  r.bus.program(0x2000, {0x4E71, 0x4E71});
  r.cpu.sr = 0x2300;
  int acknowledged = 0;
  r.cpu.interruptAcknowledge = [&](int level) {
    EXPECT_EQ(level, 4);
    ++acknowledged;
  };
  r.cpu.pendingInterruptLevel = 4;
  // The PC-low write completes at 10; the acknowledge at 14 lies past the budget.
  EXPECT_EQ(r.cpu.execute(12), 12);
  ASSERT_TRUE(r.t().suspended);
  EXPECT_EQ(r.t().pending.kind, M68KAccessKind::InterruptAcknowledge);
  EXPECT_EQ(acknowledged, 0);
  EXPECT_EQ(r.cpu.execute(1000), 48 - 12);
  EXPECT_EQ(acknowledged, 1);
  EXPECT_EQ(r.cpu.pendingInterruptLevel, -1);
  EXPECT_EQ(r.cpu.pc, 0x2002u);
  EXPECT_EQ(r.bus.writes().size(), 3u) << "the replayed PC-low write is not repeated";
}

TEST(M68KTranscript, InconsistenciesFailWithTheirSentences) {
  {
    TranscriptRig r({0x3290});
    r.cpu.a[0] = 0x2000;
    r.cpu.a[1] = 0x3000;
    r.bus.blockedAddress = 0x3000;
    r.cpu.execute(1000);
    r.t().checkpoint.state.a[0] = 0x2002;
    EXPECT_EQ(errorOf([&] { r.cpu.execute(1000); }), "M68K execution transcript diverged");
  }
  {
    TranscriptRig r({0x3290});
    r.cpu.a[0] = 0x2000;
    r.cpu.a[1] = 0x3000;
    r.bus.blockedAddress = 0x3000;
    r.cpu.execute(1000);
    r.t().checkpoint.state.a[1] = 0x3002;
    EXPECT_EQ(errorOf([&] { r.cpu.execute(1000); }), "M68K pending transfer diverged");
  }
  {
    TranscriptRig r({0x3290});
    r.bus.waitCycles = 100001;
    EXPECT_EQ(errorOf([&] { r.cpu.execute(1000); }), "invalid M68K fixed bus wait");
  }
  {
    // More than 256 accesses in one instruction.
    TranscriptRig r({0x4E71});
    r.t().executing = true;
    r.t().deadline = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(r.t().read(0x2000, true, true, 4 * i).completed);
    EXPECT_EQ(errorOf([&] { r.t().read(0x2000, true, true, 1024); }),
              "M68K execution transcript capacity exceeded");
  }
  {
    // A 515th distinct hold.
    TranscriptRig r({0x4E40});
    r.cpu.execute(2);
    r.t().holdCount = M68KResumeState::kMaxHolds;
    r.t().holds[M68KResumeState::kMaxHolds - 1].eventIndex = r.t().eventCount + 1;
    EXPECT_EQ(errorOf([&] { r.cpu.advanceRefreshNoWait(1); }),
              "M68K external hold transcript capacity exceeded");
  }
}

bool sameEvent(const M68KResumeEvent& a, const M68KResumeEvent& b) {
  return a.kind == b.kind && a.timed == b.timed && a.address == b.address && a.value == b.value &&
         a.cycle == b.cycle && a.completionCycle == b.completionCycle && a.refreshCycles == b.refreshCycles &&
         a.refreshMclk == b.refreshMclk && a.refreshAnchorMclk == b.refreshAnchorMclk &&
         a.busFreeMclk == b.busFreeMclk && a.ramRefreshWindowMclk == b.ramRefreshWindowMclk &&
         a.refreshPhase == b.refreshPhase && a.timingComputed == b.timingComputed &&
         a.busCycles == b.busCycles && a.busMclk == b.busMclk && a.busFreeDelta == b.busFreeDelta &&
         a.pendingInterruptLevel == b.pendingInterruptLevel;
}

// One execute call on two rigs that must agree: the result, the transcripts
// and the CPUs' registers and clocks.
void stepBoth(TranscriptRig& x, TranscriptRig& y, int budget) {
  ASSERT_EQ(x.cpu.execute(budget), y.cpu.execute(budget));
  const M68KResumeBus& a = x.t();
  const M68KResumeBus& b = y.t();
  ASSERT_EQ(a.suspended, b.suspended);
  ASSERT_EQ(a.eventCount, b.eventCount);
  for (uint32_t i = 0; i < a.eventCount; ++i)
    EXPECT_TRUE(sameEvent(a.events[i], b.events[i])) << "event " << i;
  if (a.suspended) {
    EXPECT_TRUE(sameEvent(a.pending, b.pending));
    EXPECT_EQ(a.consumedCycles, b.consumedCycles);
  }
  EXPECT_TRUE(static_cast<const M68KState&>(x.cpu) == static_cast<const M68KState&>(y.cpu));
  EXPECT_EQ(x.cpu.mclk, y.cpu.mclk);
  EXPECT_EQ(x.cpu.totalCycles, y.cpu.totalCycles);
  EXPECT_EQ(x.cpu.busFreeMclk, y.cpu.busFreeMclk);
  EXPECT_EQ(x.cpu.refreshAnchorMclk, y.cpu.refreshAnchorMclk);
  EXPECT_EQ(x.cpu.refreshPhase, y.cpu.refreshPhase);
  EXPECT_EQ(x.cpu.ramRefreshWindowMclk, y.cpu.ramRefreshWindowMclk);
}

// Reads the bus lets the CPU make by itself must leave the same transcript,
// clocks and results as reads through the bus, also when an instruction is
// cut by its budget or by a refused write and replayed, and when a work-RAM
// access falls past the cycle up to which the bus offers it.
TEST(M68KTranscript, DirectReadsMatchBusReadsThroughSuspensionAndReplay) {
  const std::initializer_list<uint16_t> code = {
      0x3290,          // MOVE.W (A0),(A1)   the write is refused for a while
      0x2018,          // MOVE.L (A0)+,D0
      0x1210,          // MOVE.B (A0),D1
      0xD050,          // ADD.W (A0),D0
      0x4CD8, 0x00FF,  // MOVEM.L (A0)+,D0-D7
      0x3290,          // MOVE.W (A0),(A1)
      0x3480,          // MOVE.W D0,(A2)
      0x2501,          // MOVE.L D1,-(A2)
      0x4E71,          // NOP
  };
  struct Case {
    const char* name;
    uint32_t data;  // where A0 points
    bool ram;
  };
  for (const Case& k : {Case{"rom", 0x2000, false}, Case{"work ram", 0xE02000, true}}) {
    SCOPED_TRACE(k.name);
    TranscriptRig viaBus(code), direct(code);
    direct.bus.directLimit = 0x8000;
    direct.bus.directRam = k.ram;
    direct.bus.directRamUntil = 20;  // later accesses of the longer instructions go through the bus
    direct.bus.directRamWritable = k.ram;
    for (TranscriptRig* r : {&viaBus, &direct}) {
      for (uint32_t i = 0; i < 64; i += 2) r->bus.poke16(k.data + i, static_cast<uint16_t>(0x1111 * (i + 1)));
      r->cpu.a[0] = k.data;
      r->cpu.a[1] = 0x9000;
      r->cpu.a[2] = 0xE03000;
      r->cpu.dramRefreshEnabled = true;
      r->bus.blockedAddress = 0x9000;
    }
    const int budgets[] = {3,    1000, 1, 6,    2,    1000, 5,    3, 1000, 7,
                           1000, 2,    9, 1000, 1000, 4,    1000, 3, 1000, 1000};
    int step = 0;
    for (int budget : budgets) {
      if (step == 3)
        for (TranscriptRig* r : {&viaBus, &direct}) r->bus.blockedAddress = 0xFFFFFFFF;
      SCOPED_TRACE("step " + std::to_string(step++) + " budget " + std::to_string(budget));
      ASSERT_NO_FATAL_FAILURE(stepBoth(viaBus, direct, budget));
    }
    EXPECT_GE(direct.cpu.pc, kTranscriptStart + 20u) << "the program ran to its end";
    EXPECT_EQ(direct.bus.peek32(0xE02FFC), viaBus.bus.peek32(0xE02FFC));
    EXPECT_EQ(direct.bus.peek16(0xE03000), viaBus.bus.peek16(0xE03000));
    EXPECT_EQ(direct.bus.writes().size() < viaBus.bus.writes().size(), k.ram);
    // Only reads in re-executed parts of an instruction, or past the work-RAM
    // bound, still go to the bus.
    auto reads = [](const M68KTestBus& bus, bool ram) {
      int n = 0;
      for (const auto& access : bus.log) n += access.kind == 'r' && (access.address >= 0xE00000) == ram;
      return n;
    };
    EXPECT_LT(reads(direct.bus, false), reads(viaBus.bus, false) / (k.ram ? 1 : 4));
    if (k.ram) {
      EXPECT_LT(reads(direct.bus, true), reads(viaBus.bus, true));
      EXPECT_GT(reads(direct.bus, true), 0) << "some work-RAM reads lay past the bound";
    }
  }
}

// The window one instruction took from the bus serves the next when the
// caller vouches that nothing but the cycle bias changed: its work-RAM bound
// counts from each instruction's start, so it moves back by the cycles run in
// between. The same accesses must reach the bus, at the same offsets, as when
// every instruction asks the bus afresh.
TEST(M68KTranscript, KeptWindowMovesTheWorkRamBoundBackByTheCyclesRun) {
  const std::initializer_list<uint16_t> code = {
      0x3018, 0x3018, 0x3018,  // MOVE.W (A0)+,D0 three times
      0x2018, 0x3018,          // MOVE.L (A0)+,D0; MOVE.W (A0)+,D0
      0x30C0, 0x3018, 0x4E71,  // MOVE.W D0,(A0)+; MOVE.W (A0)+,D0; NOP
  };
  constexpr int32_t kBound = 30;  // from the first instruction's start
  TranscriptRig asked(code), kept(code);
  for (TranscriptRig* r : {&asked, &kept}) {
    r->bus.directLimit = 0x8000;
    r->bus.directRam = true;
    r->bus.directRamWritable = true;
    r->cpu.a[0] = 0xE02000;
    r->bus.windowAsks = 0;
  }
  int32_t bias = 0;
  for (int step = 0; step < 8; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    for (TranscriptRig* r : {&asked, &kept}) {
      r->bus.directRamUntil = kBound - bias;  // what the bus answers when asked
      r->cpu.accessCycleBias = bias;
    }
    kept.t().windowUnchanged = step > 0 && !kept.t().reachedBus;
    const int used = asked.cpu.execute(1000);
    ASSERT_EQ(kept.cpu.execute(1000), used);
    bias += used;
  }
  ASSERT_EQ(asked.bus.log.size(), kept.bus.log.size());
  for (size_t i = 0; i < asked.bus.log.size(); ++i) {
    const auto &a = asked.bus.log[i], &b = kept.bus.log[i];
    EXPECT_TRUE(a.kind == b.kind && a.address == b.address && a.offset == b.offset)
        << "access " << i << ": " << a.kind << std::hex << a.address << std::dec << "@" << a.offset << " vs "
        << b.kind << std::hex << b.address << std::dec << "@" << b.offset;
  }
  EXPECT_GT(asked.bus.log.size(), 0u) << "some accesses lay past the bound";
  EXPECT_LT(kept.bus.windowAsks, asked.bus.windowAsks) << "the kept window was used";
  EXPECT_EQ(kept.cpu.d[0], asked.cpu.d[0]);
}

// A call the driver lets run on (chainUntil) goes from one direct-form
// instruction to the next, but stops where an interrupt becomes acceptable:
// here MOVE #$2000,SR unmasks a pending level 4, which the next call takes.
TEST(M68KTranscript, ChainedInstructionsStopWhereAnInterruptBecomesAcceptable) {
  const std::initializer_list<uint16_t> code = {0x46FC, 0x2000, 0x4E71, 0x4E71, 0x4E71, 0x4E71};
  for (const int level : {-1, 4}) {
    SCOPED_TRACE(level);
    TranscriptRig r(code);
    r.bus.poke32(28 * 4, 0x2000);
    r.bus.program(0x2000, {0x4E71, 0x4E71});
    r.openWindow();
    r.cpu.pendingInterruptLevel = level;
    r.t().chainUntil = 16;  // on after the MOVE's 16 cycles, not after a NOP
    const int used = r.cpu.execute(1000);
    if (level < 0) {
      EXPECT_EQ(used, 16 + 4) << "a NOP ran in the same call";
      EXPECT_EQ(r.cpu.pc, kTranscriptStart + 6);
    } else {
      EXPECT_EQ(used, 16);
      EXPECT_EQ(r.cpu.pc, kTranscriptStart + 4);
      r.cpu.execute(1000);
      EXPECT_EQ(r.cpu.pc, 0x2002u) << "the interrupt was taken next";
    }
  }
}

// A status-polling loop (MOVE.W (A1),D0; BTST #3,D0; BEQ.S back) whose
// read the door serves runs its passes folded within a chain, against every
// pass decoded (folding off): step for step the same cycles, registers,
// clocks and accesses, and the same last window access where the window
// asks for it (as beside a clocked add-on), with passes that meet a refresh
// and passes that meet none. The door's port sets the bit
// from a clock on (the loop falls through), or is refused from a clock on
// (the chain gives up at the MOVE after the folded passes); and with ROM
// reads bounded, the passes stop short of the bound, where the next fetch
// gives up as the decoded loop's does. A port like the VDP's status, whose
// read clears a flag, answers repeats from its last read and takes its reads
// back: its flag comes up with the bit, so the pass that leaves the loop
// reads it, the fold takes that read back, and the MOVE run again must ask
// the port afresh.
TEST(M68KTranscript, FoldedPollingPassesMatchTheDecodedLoop) {
  const std::initializer_list<uint16_t> code = {0x4E71, 0x3011, 0x0800, 0x0003,
                                                0x67F8, 0x4E71, 0x4E71, 0x4E71};
  struct Case {
    const char* name;
    bool notes;
    int32_t romUntil;
    uint64_t turnAt;    // the master clock from which the bit reads set
    uint64_t refuseAt;  // and from which the door refuses
    bool refresh = true;
    bool flagPort = false;  // bit 5 comes up with bit 3 and a served read clears it
    bool listEnds = false;  // every instruction's end listed (as for a busy Mega-CD board)
  };
  constexpr uint64_t kNever = ~uint64_t{0};
  for (const Case& k :
       {Case{"bit turns", false, 0x7FFFFFFF, 7 * 1500, kNever},
        Case{"bit turns, noted", true, 0x7FFFFFFF, 7 * 1500, kNever},
        Case{"bit turns, no refresh", true, 0x7FFFFFFF, 7 * 1500, kNever, false},
        Case{"door refuses, noted", true, 0x7FFFFFFF, kNever, 7 * 1300},
        Case{"ROM bound, noted", true, 700, kNever, kNever},
        Case{"flag read clears, no refresh", false, 0x7FFFFFFF, 7 * 1500, kNever, false, true},
        Case{"flag read clears, noted", true, 0x7FFFFFFF, 7 * 1500, kNever, true, true},
        Case{"flag read clears, ends listed", true, 0x7FFFFFFF, 7 * 1500, kNever, true, true, true},
        Case{"bit turns, ends listed", true, 0x7FFFFFFF, 7 * 1500, kNever, true, false, true},
        Case{"bit turns, no refresh, ends listed", true, 0x7FFFFFFF, 7 * 1500, kNever, false, false, true},
        Case{"door refuses, ends listed", true, 0x7FFFFFFF, kNever, 7 * 1300, true, false, true}}) {
    SCOPED_TRACE(k.name);
    TranscriptRig exact(code), fast(code);
    // The flag port's state: its flag read (cleared) since it came up, what
    // the last served read found, and the instruction whose reads an undo
    // takes back.
    struct Port {
      bool cleared = false, savedCleared = false;
      uint64_t savedStart = kNever, steadyUntil = 0;
      uint16_t lastBits = 0;
    } ports[2];
    Port* port = ports;
    for (TranscriptRig* r : {&exact, &fast}) {
      r->openWindow();
      r->bus.directRomUntil = k.romUntil;
      r->bus.notesLast = k.notes;
      r->bus.doorRetryFrom = r->bus.doorRetryTo = 0xC00004;
      const M68K& cpu = r->cpu;
      Port& p = *port++;
      r->bus.door = [&k, &cpu, &p](uint32_t address, int32_t cycle, uint16_t& out) {
        const uint64_t at = cpu.instructionStartMclk + 7 * static_cast<uint64_t>(cycle);
        if (address != 0xC00004 || at >= k.refuseAt) return false;
        out = at >= k.turnAt ? 0x0008 : 0;
        if (!k.flagPort) return true;
        if (p.savedStart != cpu.instructionStartMclk) {
          p.savedCleared = p.cleared;
          p.savedStart = cpu.instructionStartMclk;
        }
        if (at >= k.turnAt && !p.cleared) {
          out |= 0x0020;
          p.cleared = true;
        }
        p.steadyUntil = at < k.turnAt ? k.turnAt : kNever;
        p.lastBits = out & 0x0008;
        return true;
      };
      if (k.flagPort) {
        r->bus.doorRepeat = [&k, &cpu, &p](uint32_t address, int32_t cycle, uint16_t& out) {
          const uint64_t at = cpu.instructionStartMclk + 7 * static_cast<uint64_t>(cycle);
          if (address != 0xC00004 || at >= k.refuseAt || at >= p.steadyUntil) return false;
          out = p.lastBits;
          return true;
        };
        // As the status door's undo: what the last read found stays.
        r->bus.doorUndo = [&cpu, &p] {
          if (p.savedStart != cpu.instructionStartMclk) return;
          p.cleared = p.savedCleared;
          p.savedStart = kNever;
        };
      }
      r->cpu.dramRefreshEnabled = k.refresh;
      r->cpu.a[1] = 0xC00004;
      r->bus.poke16(0xC00004, 0x0008);  // as the bus reads it
    }
    exact.t().statusPollFolding = false;
    int32_t ends[2][2 * 256];
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      int32_t* list = ends[0];
      for (TranscriptRig* r : {&exact, &fast}) {
        r->t().chainUntil = 1000;
        r->cpu.accessCycleBias = 0;
        r->cpu.lastDirectAccessCycle = -1;
        if (k.listEnds) {
          r->t().chainEnds = list;
          r->t().chainEndRoom = 256;
          r->t().chainEndCount = 0;
          list += 2 * 256;
        }
      }
      ASSERT_NO_FATAL_FAILURE(stepBoth(exact, fast, 1200));
      EXPECT_EQ(exact.cpu.lastDirectAccessCycle, fast.cpu.lastDirectAccessCycle);
      EXPECT_EQ(ports[0].cleared, ports[1].cleared);
      if (k.listEnds) {
        ASSERT_EQ(exact.t().chainEndCount, fast.t().chainEndCount);
        for (uint32_t i = 0; i < 2 * exact.t().chainEndCount; ++i) EXPECT_EQ(ends[0][i], ends[1][i]) << i;
        for (TranscriptRig* r : {&exact, &fast}) r->t().chainEnds = nullptr;
      }
      ASSERT_EQ(exact.bus.log.size(), fast.bus.log.size());
      for (size_t i = 0; i < exact.bus.log.size(); ++i) {
        const auto &x = exact.bus.log[i], &y = fast.bus.log[i];
        ASSERT_TRUE(x.kind == y.kind && x.address == y.address && x.offset == y.offset) << "access " << i;
      }
    }
    EXPECT_GT(fast.t().foldedPasses, 20u);
    EXPECT_EQ(exact.t().foldedPasses, 0u);
    if (k.flagPort) {
      EXPECT_EQ(fast.cpu.d[0] & 0xFFFF, 0x0028u) << "the flag was read where the loop left";
    }
  }
}

// A fresh instruction runs in the direct form while the bus's window serves
// it and goes under the transcript at the first access it cannot serve. The
// outcome, step by step, must be the transcript's alone: the same results,
// suspensions, recorded accesses, clocks and memory. The cases give up after
// a work-RAM store, whose byte must not reach the transcript's re-run:
// ADDQ.L #1 at 0xFFFFFE reads its low word from ROM at 0 but writes it there
// (outside the window), and ADDQ.L #1 in work RAM with a budget that ends
// between its two writes. Where the bus bounds ROM reads too and asks for
// the last window access (as beside a clocked add-on), the direct form
// notes it once per instruction; the transcript notes every access. Where
// the window's memory is writable above an address, the increments and
// stores run there instead of work RAM.
TEST(M68KTranscript, DirectFormMatchesTheTranscriptAndUndoesItsStores) {
  const std::initializer_list<uint16_t> code = {
      0x5290,          // ADDQ.L #1,(A0)      A0 = 0xFFFFFE: the low word wraps to 0
      0x5292,          // ADDQ.L #1,(A2)
      0x5292,          // ADDQ.L #1,(A2)
      0x2418,          // MOVE.L (A0)+,D2
      0x48E2, 0xFF00,  // MOVEM.L D0-D7,-(A2)
      0x3290,          // MOVE.W (A0),(A1)    A1 outside the window
      0x4CDA, 0x00FF,  // MOVEM.L (A2)+,D0-D7
      0x5292,          // ADDQ.L #1,(A2)
      0xD5B1, 0x1000,  // ADD.L D2,(0,A1,D1.W)
      0x4E71,          // NOP
  };
  struct Case {
    const char* name;
    bool refresh;
    int32_t ramUntil;
    bool notes = false;
    uint32_t counter = 0xE03000;  // A2
  };
  for (const Case& k :
       {Case{"refresh off", false, 0x7FFFFFFF}, Case{"refresh on", true, 0x7FFFFFFF},
        Case{"work-RAM bound", true, 14}, Case{"both bounds, last access noted", true, 14, true},
        Case{"writable window", false, 0x7FFFFFFF, false, 0x3000},
        Case{"writable window, refresh on", true, 0x7FFFFFFF, false, 0x3000}}) {
    SCOPED_TRACE(k.name);
    TranscriptRig exact(code), fast(code);
    for (TranscriptRig* r : {&exact, &fast}) {
      r->openWindow(k.ramUntil);
      if (k.notes) r->bus.directRomUntil = k.ramUntil;
      r->bus.notesLast = k.notes;
      r->bus.directWritableFrom = 0x2000;
      // The writable part comes with a door (one that serves nothing here).
      r->bus.door = [](uint32_t, int32_t, uint16_t&) { return false; };
      r->cpu.dramRefreshEnabled = k.refresh;
      r->cpu.a[0] = 0xFFFFFE;
      r->cpu.a[1] = 0x9000;
      r->cpu.a[2] = k.counter;
      for (int i = 0; i < 8; ++i) r->cpu.d[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
      // Work RAM as the window shows it (mirrored from 0xE00000) and as
      // the bus does.
      for (uint32_t a : {0xE0FFFEu, 0xFFFFFEu}) r->bus.poke16(a, 0x7FFF);
      r->bus.poke16(0, 0xFFFF);              // the low word: the increment carries
      r->bus.poke32(k.counter, 0x0000FFFE);  // the increment that gives up carries
    }
    exact.t().directFormAllowed = false;
    const int budgets[] = {1000, 1000, 17,   1000, 1000, 18,   1000, 1000,
                           30,   1000, 1000, 1000, 7,    1000, 1000, 1000};
    int step = 0;
    for (int budget : budgets) {
      SCOPED_TRACE("step " + std::to_string(step++) + " budget " + std::to_string(budget));
      ASSERT_NO_FATAL_FAILURE(stepBoth(exact, fast, budget));
      if (k.notes) {
        EXPECT_EQ(exact.cpu.lastDirectAccessCycle, fast.cpu.lastDirectAccessCycle);
      }
      // The same accesses reach the bus, at the same offsets, but for the
      // writes of the window's writable part: the transcript sends them to
      // the bus, the direct form stores them itself.
      auto busSide = [](const std::vector<M68KTestBus::Access>& log) {
        std::vector<M68KTestBus::Access> out;
        for (const auto& a : log)
          if (a.kind != 'w' || a.address < 0x2000 || a.address >= 0x8000) out.push_back(a);
        return out;
      };
      const auto xs = busSide(exact.bus.log), ys = busSide(fast.bus.log);
      ASSERT_EQ(xs.size(), ys.size());
      for (size_t i = 0; i < xs.size(); ++i) {
        const auto &x = xs[i], &y = ys[i];
        ASSERT_TRUE(x.kind == y.kind && x.address == y.address && x.value == y.value && x.offset == y.offset)
            << "access " << i << std::hex << ": " << x.kind << x.address << " vs " << y.kind << y.address;
      }
      for (uint32_t a : {0x000000u, 0xE00000u, 0xFF0000u})
        ASSERT_TRUE(std::equal(exact.bus.mem.begin() + a, exact.bus.mem.begin() + a + 0x10000,
                               fast.bus.mem.begin() + a))
            << std::hex << a;
    }
    EXPECT_GE(fast.cpu.pc, kTranscriptStart + 24u) << "the program ran to its end";
    EXPECT_EQ(fast.bus.peek32(k.counter), 0x00010001u) << "three increments";
    EXPECT_EQ(fast.t().directWindowWrites > 0, k.counter < 0x8000) << "the writable part's stores";
    EXPECT_GT(fast.t().directGiveUps, 2u);
    EXPECT_GT(fast.t().directRuns, 2u);
    EXPECT_EQ(exact.t().directRuns + exact.t().directGiveUps, 0u);
  }
}

// A polling loop reads a port outside the window on every pass: after the
// first give-up its read goes straight under the transcript for a while,
// then the direct form is tried again (here the read has moved into the
// window and completes there). Step for step, with budgets that suspend
// the read (while it is outside: inside, a budget too short makes the
// direct form give up again), the outcome must be the transcript's alone.
TEST(M68KTranscript, PollingReadAfterAGiveUpSkipsTheDirectFormAndMatchesTheTranscript) {
  const std::initializer_list<uint16_t> code = {
      0x3011,  // MOVE.W (A1),D0     A1 outside the window, later inside
      0x60FC,  // BRA.S  the read
  };
  TranscriptRig exact(code), fast(code);
  for (TranscriptRig* r : {&exact, &fast}) {
    r->openWindow();
    r->cpu.a[1] = 0x9000;
  }
  exact.t().directFormAllowed = false;
  uint64_t skipsWhileOutside = 0;
  for (int step = 0; step < 240; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    for (TranscriptRig* r : {&exact, &fast}) {
      r->bus.poke16(0x9000, static_cast<uint16_t>(step * 7));
      if (step == 160) r->cpu.a[1] = 0x2000;
    }
    if (step == 160) skipsWhileOutside = fast.t().directSkips;
    ASSERT_NO_FATAL_FAILURE(stepBoth(exact, fast, step < 160 && step % 5 == 2 ? 3 : 40));
    ASSERT_EQ(exact.bus.log.size(), fast.bus.log.size());
  }
  EXPECT_GT(skipsWhileOutside, 50u);
  EXPECT_LT(fast.t().directGiveUps, 20u);
  EXPECT_LE(fast.t().directSkips - skipsWhileOutside, M68KResumeBus::kGiveUpSkips)
      << "the direct form was tried again once the read moved into the window";
}

// An instruction that meets the end of its budget (a chunk's end) at an
// access the window serves gives up at a point in time, not at its address:
// its next start runs in the direct form again instead of skipping it for a
// while. Budgets that end at a ROM fetch, before an access starts, and at
// work-RAM reads and writes; the outcome must stay the transcript's.
TEST(M68KTranscript, GiveUpAtTheBudgetsEndInsideTheWindowIsTriedAgainAtOnce) {
  const std::initializer_list<uint16_t> code = {
      0x3018,  // MOVE.W (A0)+,D0     work RAM
      0x3280,  // MOVE.W D0,(A1)      work RAM
      0xD041,  // ADD.W  D1,D0
      0x60F8,  // BRA.S  the read
  };
  TranscriptRig exact(code), fast(code);
  for (TranscriptRig* r : {&exact, &fast}) {
    r->openWindow();
    r->cpu.dramRefreshEnabled = true;
    r->cpu.a[0] = 0xE02000;
    r->cpu.a[1] = 0xE03000;
  }
  exact.t().directFormAllowed = false;
  const int budgets[] = {40, 1, 40, 5, 40, 9, 3, 40, 11, 40, 6, 2, 40, 7, 40, 4};
  for (int step = 0; step < 320; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_NO_FATAL_FAILURE(stepBoth(exact, fast, budgets[step % 16]));
  }
  EXPECT_EQ(fast.bus.peek16(0xE03000), exact.bus.peek16(0xE03000));
  EXPECT_GT(fast.t().directGiveUps, 40u);
  EXPECT_EQ(fast.t().directSkips, 0u);
}

TEST(M68KTranscript, RefusedTimedAccessWaitsForPrepare) {
  TranscriptRig r({0x3290});
  r.cpu.a[0] = 0x2000;
  r.cpu.a[1] = 0x3000;
  int refusals = 2;
  r.bus.prepare = [&](uint32_t address, int32_t) { return address != 0x3000 || refusals-- <= 0; };
  int total = 0, calls = 0;
  do {
    total += r.cpu.execute(1000);
    ++calls;
  } while (r.t().suspended && calls < 10);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(total, 12);
}

// A suspended instruction saved and loaded into a second CPU finishes there
// exactly as it does in the first.
TEST(M68KTranscript, SuspendedInstructionSurvivesRestore) {
  for (const bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refresh model on" : "refresh model off");
    auto make = [](TranscriptRig& r) {
      r.cpu.a[0] = 0x2000;
      r.cpu.a[1] = 0x3000;
      r.bus.poke16(0x2000, 0x1234);
    };
    TranscriptRig a({0x3290, 0x4E71, 0x4E71});
    a.cpu.dramRefreshEnabled = refresh;
    make(a);
    a.bus.blockedAddress = 0x3000;
    a.cpu.execute(1000);
    ASSERT_TRUE(a.t().suspended);
    a.cpu.advanceRefreshNoWait(7);  // a hold while suspended travels with the state
    const M68KResumeState saved = a.t();
    M68KResumeCheckpoint live;
    a.t().capture(live);

    TranscriptRig b({0x3290, 0x4E71, 0x4E71});
    b.cpu.dramRefreshEnabled = refresh;
    make(b);
    static_cast<M68KState&>(b.cpu) = static_cast<const M68KState&>(a.cpu);
    b.cpu.prefetch = a.cpu.prefetch;
    b.cpu.totalCycles = a.cpu.totalCycles;
    b.cpu.instructionStartMclk = a.cpu.instructionStartMclk;
    b.cpu.mclk = a.cpu.mclk;
    b.cpu.refreshPhase = a.cpu.refreshPhase;
    b.cpu.refreshAnchorMclk = a.cpu.refreshAnchorMclk;
    b.cpu.busFreeMclk = a.cpu.busFreeMclk;
    b.cpu.ramRefreshWindowMclk = a.cpu.ramRefreshWindowMclk;

    // A corrupt transcript is refused and leaves the live one alone.
    M68KResumeState bad = saved;
    bad.events[0].address = 0x2002;
    EXPECT_FALSE(b.cpu.restoreBusResumeState(bad, &live));
    EXPECT_FALSE(b.t().suspended);
    EXPECT_EQ(b.cpu.a[0], 0x2000u);

    ASSERT_TRUE(b.cpu.restoreBusResumeState(saved, &live));
    EXPECT_TRUE(b.t().suspended);
    b.bus.log.clear();
    a.bus.blockedAddress = 0xFFFFFFFF;
    const int ra = a.cpu.execute(1000);
    const int rb = b.cpu.execute(1000);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(b.bus.peek16(0x3000), 0x1234);
    EXPECT_EQ(static_cast<const M68KState&>(a.cpu), static_cast<const M68KState&>(b.cpu));
    EXPECT_EQ(a.cpu.totalCycles, b.cpu.totalCycles);
    for (const auto& access : b.bus.log) EXPECT_NE(access.address, 0x2000u) << "the read was replayed";
  }
}

// The DRAM refresh model, one access at a time from a known position.
struct RefreshCase {
  const char* what;
  uint32_t address;
  int32_t cycle;
  uint32_t phase;
  uint64_t busFree, window;
  int32_t result, addedCycles;
};

TEST(M68KRefresh, StallsCartridgeAndWorkRamAccessesAsModelled) {
  const RefreshCase cases[] = {
      {"no slot passed", 0x000100, 4, 0, 0, 1000, 4, 0},
      {"cartridge read across a slot", 0x000100, 8, 890, 0, 1000, 10, 2},
      {"work RAM across a slot", 0xFF0000, 8, 890, 0, 1000, 8, 0},
      {"work RAM late in its window", 0xFF0000, 4, 0, 0, 200, 7, 3},
      {"bus still busy", 0x000100, 4, 0, 1014, 1000, 6, 0},
  };
  for (const RefreshCase& c : cases) {
    M68K cpu;
    cpu.dramRefreshEnabled = true;
    cpu.cycles = 0;
    cpu.mclk = cpu.refreshAnchorMclk = 1000;
    cpu.refreshPhase = c.phase;
    cpu.busFreeMclk = c.busFree;
    cpu.ramRefreshWindowMclk = c.window;
    EXPECT_EQ(cpu.refreshAccess(c.address, c.cycle), c.result) << c.what;
    EXPECT_EQ(cpu.cycles, c.addedCycles) << c.what;
    EXPECT_EQ(cpu.mclk, 1000u + 7u * c.addedCycles) << c.what;
  }
  M68K cpu;
  cpu.ramRefreshWindowMclk = 200;
  cpu.mclk = 1000;
  EXPECT_EQ(cpu.refreshAccess(0xFF0000, 4), 4) << "model off";
  EXPECT_EQ(cpu.cycles, 0);
}

TEST(M68KRefresh, WorkRamWindowRestartsAfterTheStall) {
  M68K cpu;
  cpu.dramRefreshEnabled = true;
  cpu.mclk = cpu.refreshAnchorMclk = 1000;
  cpu.ramRefreshWindowMclk = 200;
  cpu.refreshAccess(0xFF0000, 4);
  EXPECT_EQ(cpu.ramRefreshWindowMclk, 1028u);
  EXPECT_EQ(cpu.busFreeMclk, 1000u + 21 + 28);
}

}  // namespace
}  // namespace zudarodi
