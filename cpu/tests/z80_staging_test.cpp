// Staged execution: budgets that cut instructions, replay, WAIT states,
// speculative stops, resets inside an access, and restoring a saved stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/z80_flat_bus.h"

namespace zudarodi {
namespace {

// A bus in front of a pretend 68000 side and VDP: every member the console's
// Bus provides, driven by the test.
struct ConsoleBus {
  static constexpr bool kZ80ConsoleSide = true;
  std::array<uint8_t, 0x10000> memory{};
  Z80Core<ConsoleBus>* cpu = nullptr;
  uint16_t z80BankRegister = 0x180;  // window at 0xC00000: the VDP
  int fifoEntries = 0;
  int drainAtSync = -1;  // the sync call after which one FIFO entry leaves
  int syncs = 0;
  bool observer = false;
  uint16_t resetAddress = 0xFFFF;    // a write here resets the Z80, as 0xA11200 can
  uint16_t requestAddress = 0xFFFF;  // a write here requests the bus, as 0xA11100 can
  bool busRequested = false;
  std::vector<uint16_t> accesses;

  uint8_t z80Read(uint16_t address) {
    accesses.push_back(address);
    if (address >= 0x8000) cpu->cycles += 3;  // bank window penalty
    return memory[address];
  }
  void z80Write(uint16_t address, uint8_t value) {
    accesses.push_back(address);
    if (address == resetAddress) cpu->reset();
    if (address == requestAddress) busRequested = true;
    memory[address] = value;
  }
  bool z80HasVdp() const { return true; }
  void z80SyncHardware() {
    if (++syncs == drainAtSync) --fifoEntries;
  }
  bool z80VdpHoldsM68kBus() const { return false; }
  bool m68kWaitingAtVdpData() const { return false; }
  bool z80VdpDataPortBusy(bool isWrite) const { return isWrite ? fifoEntries > 3 : fifoEntries > 0; }
  bool z80ObserverInstalled() const { return observer; }
  bool z80AheadStatusRead(uint16_t, uint8_t&) { return false; }
};

struct CountingBus : Z80FlatBus {
  int reads = 0, writes = 0;
  uint8_t z80Read(uint16_t address) {
    ++reads;
    return Z80FlatBus::z80Read(address);
  }
  void z80Write(uint16_t address, uint8_t value) {
    ++writes;
    Z80FlatBus::z80Write(address, value);
  }
};

template <class Bus>
void load(Bus& bus, uint16_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) bus.memory[address++] = v;
}

// Registers without the per-call T-state count.
Z80State withoutCycles(Z80State s) {
  s.cycles = 0;
  return s;
}

TEST(Z80Staging, FourStateBudgetsCutAnAbsoluteLoad) {
  CountingBus bus;
  Z80Core<CountingBus> cpu;
  cpu.reset();
  cpu.bus = &bus;
  load(bus, 0, {0x3A, 0x34, 0x12});  // LD A,(0x1234): 13 T-states
  bus.memory[0x1234] = 0x5C;

  EXPECT_EQ(cpu.execute(4, false), 4);
  EXPECT_EQ(cpu.cycles, 4u);
  EXPECT_EQ(cpu.pc, 0);
  EXPECT_EQ(bus.reads, 1);  // only the opcode fetch
  EXPECT_TRUE(cpu.resumeState.accessPending);
  EXPECT_EQ(cpu.resumeState.pending.address, 1);

  std::vector<int> results;
  while (cpu.resumeState.inProgress) {
    EXPECT_EQ(cpu.a, 0xFF) << "A must not change before all 13 T-states are reported";
    results.push_back(cpu.execute(4, false));
  }
  EXPECT_EQ(results, (std::vector<int>{4, 4, 1}));
  EXPECT_EQ(cpu.a, 0x5C);
  EXPECT_EQ(cpu.pc, 3);
  EXPECT_EQ(bus.reads, 4);  // each byte once: replays do not touch the bus
}

// The program of the equivalence test: a loop over calls, stack traffic,
// index and block instructions, 16-bit memory forms.
constexpr uint8_t kMixedProgram[] = {
    0x31, 0x00, 0x30,        // 0000 LD SP,0x3000
    0x21, 0x00, 0x10,        // 0003 LD HL,0x1000
    0x06, 0x10,              // 0006 LD B,16
    0x7E,                    // 0008 LD A,(HL)
    0xC6, 0x07,              // 0009 ADD A,7
    0x77,                    // 000B LD (HL),A
    0x23,                    // 000C INC HL
    0xCD, 0x30, 0x00,        // 000D CALL 0x0030
    0x10, 0xF6,              // 0010 DJNZ 0x0008
    0xDD, 0x21, 0x00, 0x11,  // 0012 LD IX,0x1100
    0xDD, 0x34, 0x02,        // 0016 INC (IX+2)
    0xDD, 0xCB, 0x03, 0x16,  // 0019 RL (IX+3)
    0xDD, 0xE3,              // 001D EX (SP),IX
    0xDD, 0xE3,              // 001F EX (SP),IX
    0x11, 0x00, 0x12,        // 0021 LD DE,0x1200
    0x01, 0x05, 0x00,        // 0024 LD BC,5
    0xED, 0xB0,              // 0027 LDIR
    0xED, 0x43, 0x00, 0x13,  // 0029 LD (0x1300),BC
    0x18, 0xD4,              // 002D JR 0x0003
    0x00,                    // 002F
    0x2A, 0x00, 0x13,        // 0030 LD HL,(0x1300)
    0xE5,                    // 0033 PUSH HL
    0xE1,                    // 0034 POP HL
    0xCB, 0x25,              // 0035 SLA L
    0xC9,                    // 0037 RET
};

TEST(Z80Staging, RandomSmallBudgetsEndLikeOneLargeBudget) {
  // Reference: whole instructions.
  Z80FlatBus refBus;
  FlatZ80 ref;
  ref.reset();
  ref.bus = &refBus;
  std::copy(std::begin(kMixedProgram), std::end(kMixedProgram), refBus.memory.begin());
  int64_t total = 0;
  for (int k = 0; k < 3000; ++k) {
    do {
      total += ref.execute(100000, false);
    } while (ref.resumeState.inProgress);
  }

  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Z80FlatBus bus;
    FlatZ80 cpu;
    cpu.reset();
    cpu.bus = &bus;
    std::copy(std::begin(kMixedProgram), std::end(kMixedProgram), bus.memory.begin());
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> budget(1, 30);
    int64_t spent = 0;
    while (spent < total) {
      const int b = int(std::min<int64_t>(budget(rng), total - spent));
      const int used = cpu.execute(b, (rng() & 1) != 0);
      ASSERT_GE(used, 0);
      ASSERT_LE(used, b);
      spent += used;
    }
    EXPECT_EQ(spent, total);
    EXPECT_FALSE(cpu.resumeState.inProgress);
    EXPECT_EQ(withoutCycles(cpu.registers()), withoutCycles(ref.registers()));
    EXPECT_TRUE(bus.memory == refBus.memory);
  }
}

TEST(Z80Staging, EveryStageLeftBetweenCallsPassesRestoreValidation) {
  // The mixed program with interrupts: IM 1 handler EI; RETI at 0x0038 and
  // an NMI handler RETN at 0x0066, requests raised at random calls.
  Z80FlatBus bus;
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = &bus;
  std::copy(std::begin(kMixedProgram), std::end(kMixedProgram), bus.memory.begin());
  load(bus, 0x0038, {0xFB, 0xED, 0x4D});
  load(bus, 0x0066, {0xED, 0x45});
  cpu.interruptMode = 1;
  cpu.iff1 = cpu.iff2 = true;
  std::mt19937 rng(7);
  int interrupts = 0, nmis = 0, rejected = 0;
  for (int call = 0; call < 40000; ++call) {
    const uint32_t roll = rng();
    if (roll % 97 == 0) cpu.intRequest = true;
    if (roll % 1009 == 0) cpu.resumeState.nmiRequest = true;
    const uint16_t pcBefore = cpu.pc;
    cpu.execute(int(rng() % 31), (rng() & 1) != 0);
    if (cpu.pc == 0x0038 && pcBefore != 0x0038) ++interrupts;
    if (cpu.pc == 0x0066 && pcBefore != 0x0066) ++nmis;
    FlatZ80 probe;
    probe.reset();
    if (!probe.restoreBusAccessResumeState(cpu.resumeState, &cpu.registers()) && rejected++ < 5) {
      ADD_FAILURE() << "stage rejected at call " << call << ", pc " << cpu.pc << ", stage position "
                    << cpu.resumeState.stagePosition << ", events " << cpu.resumeState.eventCount;
    }
  }
  EXPECT_EQ(rejected, 0);
  EXPECT_GT(interrupts, 10);
  EXPECT_GT(nmis, 2);
}

TEST(Z80Staging, SpeculativeStopBeforeASharedAccess) {
  Z80FlatBus bus;
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = &bus;
  load(bus, 0, {0x32, 0x00, 0x40});  // LD (0x4000),A
  cpu.a = 0x2A;
  cpu.speculative = true;
  const Z80State committedExpect = [&] {
    Z80State s = cpu.registers();
    s.r = 1;
    return s;
  }();

  EXPECT_EQ(cpu.execute(100, false), 10);  // fetch and operand, up to the write
  EXPECT_TRUE(cpu.speculativeStop);
  EXPECT_EQ(cpu.speculativeStopCount, 1u);
  EXPECT_EQ(bus.memory[0x4000], 0x00);
  EXPECT_EQ(withoutCycles(cpu.registers()), withoutCycles(committedExpect));
  EXPECT_EQ(cpu.resumeState.pending.address, 0x4000);

  // Settled: the stage resumes from its transcript and makes the write.
  cpu.speculative = false;
  EXPECT_EQ(cpu.execute(100, false), 3);
  EXPECT_FALSE(cpu.speculativeStop);
  EXPECT_EQ(bus.memory[0x4000], 0x2A);
  EXPECT_EQ(cpu.pc, 3);
}

TEST(Z80Staging, SpeculativeFetchAboveRamUndoesTheInstructionStart) {
  Z80FlatBus bus;
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = &bus;
  cpu.pc = 0x4000;
  cpu.r = 0x7F;
  cpu.eiDelay = true;
  const Z80State before = cpu.registers();
  cpu.speculative = true;
  EXPECT_EQ(cpu.execute(50, false), 0);
  EXPECT_TRUE(cpu.speculativeStop);
  EXPECT_FALSE(cpu.resumeState.inProgress);
  EXPECT_EQ(cpu.resumeState, Z80ResumeState{});
  EXPECT_EQ(withoutCycles(cpu.registers()), withoutCycles(before));  // R and the EI delay as they were
}

TEST(Z80Staging, SpeculativeStopAfterAPrefixKeepsThePrefix) {
  Z80FlatBus bus;
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = &bus;
  load(bus, 0x3FFF, {0xDD, 0x23});  // INC IX, its opcode byte above Z80 RAM
  cpu.pc = 0x3FFF;
  cpu.ix = 0x0100;
  cpu.speculative = true;
  EXPECT_EQ(cpu.execute(50, false), 4);  // only the prefix step
  EXPECT_TRUE(cpu.speculativeStop);
  EXPECT_TRUE(cpu.resumeState.inProgress);
  EXPECT_EQ(cpu.resumeState.prefix, 0xDD);
  EXPECT_FALSE(cpu.resumeState.accessPending);
  EXPECT_EQ(cpu.pc, 0x4000);
  FlatZ80 probe;
  EXPECT_TRUE(probe.restoreBusAccessResumeState(cpu.resumeState, &cpu.registers()));

  cpu.speculative = false;
  EXPECT_EQ(cpu.execute(50, false), 6);
  EXPECT_EQ(cpu.ix, 0x0101);
  EXPECT_FALSE(cpu.resumeState.inProgress);
}

TEST(Z80Staging, PrefixAtTheBudgetEndKeepsItsInstructionWhole) {
  Z80FlatBus bus;
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = &bus;
  load(bus, 0, {0xDD, 0x21, 0x34, 0x12, 0x00});  // LD IX,0x1234; NOP
  cpu.sp = 0x3000;
  cpu.interruptMode = 1;
  cpu.iff1 = cpu.iff2 = true;

  EXPECT_EQ(cpu.execute(4, false), 4);
  EXPECT_TRUE(cpu.resumeState.inProgress);
  EXPECT_EQ(cpu.resumeState.prefix, 0xDD);
  cpu.intRequest = true;
  EXPECT_EQ(cpu.execute(100, false), 10);  // no interrupt between prefix and opcode
  EXPECT_EQ(cpu.ix, 0x1234);
  EXPECT_EQ(cpu.pc, 4);
  EXPECT_EQ(cpu.execute(100, false), 13);  // now the interrupt
  EXPECT_EQ(cpu.pc, 0x0038);
}

// What a console does between two calls: counts, books the T-states, lets the
// interrupt pulse expire, raises a new one at a set count, and stops at a bus
// request or a speculative stop.
struct Caller {
  int debt = 0, counter = 0, pulse = 0, instructions = 0, nextPulse = 150;
  std::vector<int> used;

  int after(Z80Core<ConsoleBus>& cpu, const ConsoleBus& bus, int n) {
    if (n < 1) return 0;
    used.push_back(n);
    if (!cpu.resumeState.inProgress) ++instructions;
    debt -= n;
    counter += n;
    if (pulse > 0 && (pulse -= n) <= 0) {
      pulse = 0;
      cpu.intRequest = cpu.savedIntRequest = false;
    }
    if (counter >= nextPulse) {
      nextPulse += 150;
      cpu.intRequest = cpu.savedIntRequest = true;
      pulse = 20;
    }
    if (bus.busRequested || cpu.speculativeStop) return 0;
    return debt;
  }
  bool operator==(const Caller&) const = default;
};

TEST(Z80Staging, OneRunOfCallsMatchesTheCallsMadeOneByOne) {
  // A loop with RAM traffic, a prefixed load, a shared write (where run-ahead
  // stops), a window write every fourth pass that requests the bus, and an
  // interrupt handler.
  const auto setUp = [](ConsoleBus& bus, Z80Core<ConsoleBus>& cpu) {
    cpu.reset();
    cpu.bus = &bus;
    bus.cpu = &cpu;
    bus.requestAddress = 0x9000;
    load(bus, 0x0000, {0xED, 0x56, 0xFB, 0x31, 0x00, 0x20, 0x21, 0x00, 0x10,  // IM 1; EI; LD SP; LD HL
                       0x34, 0x23, 0xDD, 0x7E, 0x02,                // 0009 INC (HL); INC HL; LD A,(IX+2)
                       0x32, 0x00, 0x40,                            // 000E LD (0x4000),A
                       0x7D, 0xE6, 0x03, 0x20, 0x03,                // 0011 LD A,L; AND 3; JR NZ,+3
                       0x32, 0x00, 0x90,                            // 0016 LD (0x9000),A
                       0x18, 0xEE});                                // 0019 JR 0x0009
    load(bus, 0x0038, {0xF5, 0x3E, 0x01, 0xF1, 0xFB, 0xED, 0x4D});  // PUSH AF; LD A,1; POP AF; EI; RETI
  };
  struct Mode {
    bool speculativeLines;  // every other line runs ahead
    bool allowBoundary;
  };
  for (const Mode mode : {Mode{false, false}, Mode{false, true}, Mode{true, false}, Mode{true, true}}) {
    SCOPED_TRACE(testing::Message() << "speculative " << mode.speculativeLines << " boundary "
                                    << mode.allowBoundary);
    ConsoleBus oneBus, runBus;
    Z80Core<ConsoleBus> one, run;
    setUp(oneBus, one);
    setUp(runBus, run);
    Caller oneCaller, runCaller;
    for (int line = 0; line < 120; ++line) {
      for (auto* c : {&oneCaller, &runCaller}) c->debt += 57;
      one.speculative = run.speculative = mode.speculativeLines && line % 2 == 1;
      for (int b = oneCaller.debt; b >= 1;)
        b = oneCaller.after(one, oneBus, one.execute(b, mode.allowBoundary));
      run.executeRun(runCaller.debt, mode.allowBoundary,
                     [&](int n) { return runCaller.after(run, runBus, n); });
      ASSERT_EQ(run.registers(), one.registers()) << "line " << line;
      ASSERT_EQ(run.resumeState, one.resumeState) << "line " << line;
      ASSERT_EQ(runBus.accesses, oneBus.accesses) << "line " << line;
      ASSERT_EQ(runCaller, oneCaller) << "line " << line;
      // The request is granted and released at the line's end; its debt is lost.
      for (auto* c : {&oneCaller, &runCaller}) c->debt = std::min(c->debt, 0);
      oneBus.busRequested = runBus.busRequested = false;
    }
    // The run met every stop: handler entries, bus requests, run-ahead stops.
    const auto met = [&](uint16_t address) {
      return std::count(oneBus.accesses.begin(), oneBus.accesses.end(), address);
    };
    EXPECT_GT(oneCaller.instructions, 400);
    EXPECT_GT(met(0x0038), 5);
    EXPECT_GT(met(0x9000), 5);
    EXPECT_EQ(one.speculativeStopCount > 0, mode.speculativeLines);
  }
}

TEST(Z80Staging, WaitStatesAtAFullFifoCarryAcrossCalls) {
  ConsoleBus bus;
  Z80Core<ConsoleBus> cpu;
  cpu.reset();
  cpu.bus = &bus;
  bus.cpu = &cpu;
  load(bus, 0, {0x32, 0x00, 0x7F});  // LD (0x7F00),A: the VDP data port
  bus.fifoEntries = 4;
  bus.drainAtSync = 5;

  EXPECT_EQ(cpu.execute(12, false), 12);  // write due at 10, two WAIT states, then the deadline
  EXPECT_EQ(cpu.resumeState.pending.waitCycles, 2);
  EXPECT_EQ(bus.accesses.size(), 3u);
  EXPECT_EQ(cpu.execute(100, false), 5);  // two more waits, the write at 14, done at 17
  EXPECT_EQ(bus.accesses.size(), 4u);
  EXPECT_EQ(bus.memory[0x7F00], 0xFF);
  EXPECT_FALSE(cpu.resumeState.inProgress);
}

TEST(Z80Staging, CyclesTheBusAddsCountAsTheAccessWait) {
  ConsoleBus bus;
  Z80Core<ConsoleBus> cpu;
  cpu.reset();
  cpu.bus = &bus;
  bus.cpu = &cpu;
  load(bus, 0, {0x3A, 0x00, 0x80});  // LD A,(0x8000) through the bank window
  bus.memory[0x8000] = 0x11;
  EXPECT_EQ(cpu.execute(14, false), 14);
  EXPECT_EQ(cpu.resumeState.events[3].waitCycles, 3);
  EXPECT_EQ(cpu.execute(14, false), 2);  // 13 + 3
  EXPECT_EQ(cpu.a, 0x11);
}

TEST(Z80Staging, ResetInsideAnAccessEndsTheCall) {
  ConsoleBus bus;
  Z80Core<ConsoleBus> cpu;
  cpu.reset();
  cpu.bus = &bus;
  bus.cpu = &cpu;
  load(bus, 0x0200, {0x32, 0x00, 0x60});  // LD (0x6000),A
  cpu.pc = 0x0200;
  bus.resetAddress = 0x6000;
  const uint64_t generation = cpu.resetGeneration;
  EXPECT_EQ(cpu.execute(100, false), 13);  // up to the end of the write
  EXPECT_EQ(cpu.resetGeneration, generation + 1);
  EXPECT_EQ(cpu.pc, 0);
  EXPECT_EQ(cpu.a, 0xFF);
  EXPECT_FALSE(cpu.resumeState.inProgress);
  EXPECT_FALSE(cpu.staged);
}

TEST(Z80Staging, BrokenTranscriptsRaiseTheirLogicErrors) {
  Z80FlatBus bus;
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = &bus;
  load(bus, 0, {0x3A, 0x34, 0x12});
  cpu.execute(4, false);
  cpu.resumeState.events[0].address = 7;
  try {
    cpu.execute(20, false);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Z80 resumed access differs from its committed prefix");
  }

  // No instruction makes seven byte accesses; the bound still holds.
  FlatZ80 raw;
  raw.reset();
  raw.bus = &bus;
  raw.staged = true;
  raw.deadline = 1000;
  raw.resumeState.inProgress = true;
  for (int k = 0; k < 6; ++k) raw.accessByte(uint16_t(k), 0, false, 3);
  try {
    raw.accessByte(6, 0, false, 3);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Z80 instruction exceeded its byte-access bound");
  }
}

TEST(Z80Staging, RestoredStageContinuesLikeTheOriginal) {
  Z80FlatBus bus;
  load(bus, 0, {0xED, 0x43, 0x00, 0x13});  // LD (0x1300),BC: six accesses, 20 T-states
  for (const int cut : {5, 9, 14, 19}) {
    SCOPED_TRACE(cut);
    Z80FlatBus busA = bus, busB = bus;
    FlatZ80 a;
    a.reset();
    a.bus = &busA;
    a.b = 0xBE;
    a.c = 0xEF;
    a.execute(cut, false);
    ASSERT_TRUE(a.resumeState.inProgress);

    FlatZ80 b;
    b.reset();
    b.bus = &busB;
    busB.memory = busA.memory;
    ASSERT_TRUE(b.restoreBusAccessResumeState(a.resumeState, &a.registers()));
    b.registers() = a.registers();
    EXPECT_EQ(a.execute(100, false), b.execute(100, false));
    EXPECT_EQ(a.registers(), b.registers());
    EXPECT_TRUE(busA.memory == busB.memory);
    EXPECT_EQ(busB.memory[0x1300], 0xEF);
  }
}

TEST(Z80Staging, RestoreRefusesInconsistentStages) {
  Z80FlatBus bus;
  load(bus, 0, {0x3A, 0x34, 0x12});
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = &bus;
  cpu.execute(8, false);  // fetch and operand done, the load itself pending
  const Z80ResumeState good = cpu.resumeState;
  const Z80State regs = cpu.registers();

  struct Case {
    const char* name;
    std::function<void(Z80ResumeState&, Z80State&)> corrupt;
  };
  const Case cases[] = {
      {"too many events", [](Z80ResumeState& s, Z80State&) { s.eventCount = 7; }},
      {"negative position", [](Z80ResumeState& s, Z80State&) { s.stagePosition = -1; }},
      {"interrupt kind", [](Z80ResumeState& s, Z80State&) { s.interruptKind = 3; }},
      {"prefix", [](Z80ResumeState& s, Z80State&) { s.prefix = 0xCB; }},
      {"pending and completed", [](Z80ResumeState& s, Z80State&) { s.completed = true; }},
      {"event the code does not make", [](Z80ResumeState& s, Z80State&) { s.events[1].address = 0x0002; }},
      {"pending access elsewhere", [](Z80ResumeState& s, Z80State&) { s.pending.address = 0x0009; }},
      {"stray event slot", [](Z80ResumeState& s, Z80State&) { s.events[5].address = 1; }},
      {"registers differ from committed", [](Z80ResumeState&, Z80State& r) { r.b = 0x42; }},
      {"idle with a snapshot",
       [](Z80ResumeState& s, Z80State&) {
         Z80ResumeState idle{};
         idle.committed.a = 1;
         s = idle;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Z80ResumeState s = good;
    Z80State r = regs;
    c.corrupt(s, r);
    FlatZ80 target;
    target.reset();
    target.bus = &bus;
    const Z80ResumeState untouched = target.resumeState;
    EXPECT_FALSE(target.restoreBusAccessResumeState(s, &r));
    EXPECT_EQ(target.resumeState, untouched);
  }
  FlatZ80 target;
  target.reset();
  EXPECT_TRUE(target.restoreBusAccessResumeState(good, &regs));
}

}  // namespace
}  // namespace zudarodi
