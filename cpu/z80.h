#pragma once
// The console's sound CPU: a Z80 interpreter whose instructions run in
// resumable stages against a T-state budget (see z80_staging.h).
//
// The interpreter is a template on its bus so that the console's Bus is
// called directly (no virtual call per access) while tests and benchmarks
// run it over a flat 64 KiB memory. The production instance is Z80 below.
//
// Every bus type provides:
//   uint8_t z80Read(uint16_t address);               one read with all side effects
//   void    z80Write(uint16_t address, uint8_t value);
// During either call the bus may add T-states to the Z80's `cycles` (bank
// window penalty, VDP FIFO stretch); the Z80 counts that growth as the
// access's wait. The bus may also call reset() from inside an access.
//
// A bus that sits in front of the 68000 side and the VDP declares
//   static constexpr bool kZ80ConsoleSide = true;
// and then also provides:
//   bool z80HasVdp() const;
//   void z80SyncHardware();            Genesis::syncHardwareToZ80Access when a console is attached
//   bool z80VdpHoldsM68kBus() const;   VDP DMA active in 68000-bus mode with length remaining
//   bool m68kWaitingAtVdpData() const; the 68000 itself waits at the VDP data port
//   bool z80VdpDataPortBusy(bool isWrite) const;  FIFO > 3 entries for a write; any entry
//                                                 or a read-wait indicator for a read
//   uint16_t z80BankRegister;          9-bit bank of the 0x8000 window
//   bool z80ObserverInstalled() const; a Z80 memory-access observer is attached
//   bool z80AheadStatusRead(uint16_t address, uint8_t& value);  in run-ahead, a
//                                      YM2612 status read answered (true) or not
// Without that declaration the WAIT loop is compiled out and the bus never
// has an observer, which is what a plain memory needs.
#include <cstdint>
#include <cstring>

#include "cpu/z80_state.h"

namespace zudarodi {

template <class BusT>
class Z80Core : public Z80State {
 public:
  using BusType = BusT;

  BusT* bus = nullptr;  // not owned

  // Staging fields that are not saved.
  int32_t accessPosition = 0;  // T-state at which the next access starts
  int32_t pendingWait = 0;     // WAIT states already spent on the pending access
  uint32_t replayCursor = 0;
  int32_t consumed = 0, stageStart = 0, deadline = 0;
  bool staged = false;  // execute is running
  bool allowBoundaryNow = false;
  bool savedIntRequest = false;
  bool speculative = false;  // set by the console for run-ahead
  bool speculativeStop = false;
  uint32_t speculativeStopCount = 0;
  uint64_t resetGeneration = 0;

  Z80ResumeState resumeState{};

 private:
  // The live registers hold a completed instruction whose completedState
  // has not been stored yet (it is stored only if the call ends before the
  // instruction's T-states are all reported).
  bool liveCompleted = false;
  // Accesses starting below this position take the short path; -1 sends
  // every access through the full checks (outside execute, replay, a carried
  // wait, an abandoned stage, speculative mode with an observer attached).
  int32_t fastLimit = -1;
  // Addresses from here up take the full checks: the console's waiting
  // ports, and in speculative mode everything outside the Z80's RAM.
  uint32_t fastAddressEnd = 0;
  Z80State speculativeBackup{};           // registers before a speculative instruction start
  Z80AccessTrace* accessTrace = nullptr;  // set by executeTraced only

 public:
  Z80State& registers() { return *this; }
  const Z80State& registers() const { return *this; }

  void reset();

  // Runs the current instruction's stage within `budget` T-states and returns
  // the T-states consumed (at most `budget`); `cycles` holds the same value.
  int execute(int budget, bool allowBoundary);

  // The calls execute(budget, allowBoundary) would get one after another, made
  // in one: after each, between(used) does what the caller does between two
  // calls and returns the next budget; the run ends when that is below 1. Each
  // call sees exactly the state it would have seen on its own, so the caller
  // keeps its per-instruction bookkeeping and only the call overhead goes.
  template <class Between>
  void executeRun(int budget, bool allowBoundary, Between&& between) {
    while (budget >= 1) budget = between(executeOnce(budget, allowBoundary));
  }

  // One execute call that also appends the byte accesses of every stage it
  // completes to `trace` (what a loop's record is made of); a stage that
  // does not fit marks the trace overflowed instead.
  int executeTraced(int budget, bool allowBoundary, Z80AccessTrace& trace) {
    accessTrace = &trace;
    const int used = executeOnce<true>(budget, allowBoundary);
    accessTrace = nullptr;
    return used;
  }

  // Moves the Z80, standing at an instruction boundary, past `instructions`
  // more instruction starts of a loop whose registers come back to
  // themselves: only R moves (one step per start), and the fields stepping
  // leaves after the last instruction are set as it would.
  void foldInstructions(uint32_t instructions, const Z80FoldEnd& end, int lastCallBudget) {
    r = uint8_t((r & 0x80) | ((r + instructions) & 0x7F));
    cycles = end.cycles;
    accessPosition = end.accessPosition;
    replayCursor = end.replayCursor;
    consumed = end.consumed;
    stageStart = end.stageStart;
    deadline = lastCallBudget + end.deadlineOffset;
  }
  // The end fields of the instruction the last call completed.
  Z80FoldEnd foldEnd(int lastCallBudget) const {
    return {cycles, accessPosition, consumed, stageStart, deadline - lastCallBudget, replayCursor};
  }

  // The only memory path of the interpreter.
  uint8_t accessByte(uint16_t address, uint8_t value, bool isWrite, int length);

  // Validates and installs a saved stage; false (nothing changed) when invalid.
  bool restoreBusAccessResumeState(const Z80ResumeState& state, const Z80State* registers = nullptr);

  // The save-state block: the registers (their cycle count is the stage's
  // last result), then the stage. A load reads both aside and changes the
  // Z80 only when the stage installs.
  template <class V>
  void visitState(V& v) {
    Z80State regs = registers();
    Z80ResumeState stage{};
    if constexpr (!V::kReading) {
      stage = resumeState;
      regs.cycles = stage.inProgress ? uint32_t(stage.lastResult) : 0;
    }
    v(regs), v(stage);
    if constexpr (V::kReading) {
      if (v.ok) v.refuseUnless(restoreBusAccessResumeState(stage, &regs));
      if (v.ok) registers() = regs;
    }
  }

  // Memory and register helpers, public for the debugger and tests.
  [[gnu::always_inline]] uint8_t read8(uint16_t address) { return accessByte(address, 0, false, 3); }
  [[gnu::always_inline]] void write8(uint16_t address, uint8_t value) { accessByte(address, value, true, 3); }
  uint16_t read16(uint16_t address);
  void write16(uint16_t address, uint16_t value);
  uint16_t fetch16();
  void push16(uint16_t value);
  uint16_t pop16();
  uint8_t getReg8(int r);
  void setReg8(int r, uint8_t value);
  uint16_t getReg16SP(int p) const;
  void setReg16SP(int p, uint16_t value);
  bool checkCondition(int cc) const;

  void add8(uint8_t value, bool withCarry);
  void sub8(uint8_t value, bool withCarry);
  void and8(uint8_t value);
  void or8(uint8_t value);
  void xor8(uint8_t value);
  void cp8(uint8_t value);
  // The eight accumulator operations, selected by bits 3-5 of the opcode.
  void alu8(int operation, uint8_t value);

  void executeBody();
  void executeMain(uint8_t opcode);
  void executeDD(uint8_t opcode) { executePrefixed(opcode, ix); }
  void executeFD(uint8_t opcode) { executePrefixed(opcode, iy); }
  bool executeIndexedMemOp(uint8_t opcode, uint16_t indexRegister);
  void executeDDCB(uint8_t opcode, uint8_t displacement) { executeIndexedCB(opcode, displacement, ix); }
  void executeFDCB(uint8_t opcode, uint8_t displacement) { executeIndexedCB(opcode, displacement, iy); }

 private:
  [[gnu::always_inline]] uint8_t fetchOpcode() { return accessByte(pc++, 0, false, 4); }
  [[gnu::always_inline]] uint8_t fetch8() { return accessByte(pc++, 0, false, 3); }
  void executePrefixed(uint8_t opcode, uint16_t& index);
  void executeIndexedCB(uint8_t opcode, uint8_t displacement, uint16_t& index);
  void executeCB();
  void executeED();
  void enterInterrupt();
  uint8_t inc8(uint8_t v);
  uint8_t dec8(uint8_t v);
  uint8_t rotateShift(int y, uint8_t v);
  void bitTest(int y, uint8_t v);
  void add16(uint16_t& target, uint16_t value);
  void adc16(uint16_t value);
  void sbc16(uint16_t value);
  void daa();
  uint16_t hl() const { return uint16_t(h << 8 | l); }
  void setHL(uint16_t v) {
    h = uint8_t(v >> 8);
    l = uint8_t(v);
  }

  template <bool kTrace = false>
  [[gnu::always_inline]] inline int executeOnce(int budget, bool allowBoundary);
  void traceStage();
  [[gnu::always_inline]] inline bool runStage(int budget, int32_t entryAccessPosition, bool startedNow,
                                              bool tookNmi, bool fresh);
  uint8_t slowAccess(uint16_t address, uint8_t value, bool isWrite, int length);
  void refreshFastLimit();
  uint8_t stopAccess(uint16_t address, uint8_t value, bool isWrite, int length, int32_t wait);
  uint8_t performAccess(uint16_t address, uint8_t value, bool isWrite, int length, int32_t wait);
  [[gnu::noinline]] uint8_t accessDirect(uint16_t address, uint8_t value, bool isWrite, int length);
  [[gnu::noinline]] uint8_t replayAccess(uint16_t address, uint8_t value, bool isWrite, int length);
  [[gnu::noinline]] uint8_t gatedAccess(uint16_t address, uint8_t value, bool isWrite, int length);
  void loadRegisters(const Z80State& s) { registers() = s; }
  // Back to idle (every field zero but the NMI request), touching only what
  // an instruction can have set: a block clear of the whole record costs
  // more than a short instruction.
  void clearStage() {
    Z80ResumeState& rs = resumeState;
    // completedState was zeroed where it was loaded, and pending is zero
    // once a stage completes.
    rs.committed = Z80State{};
    std::memset(static_cast<void*>(rs.events), 0, sizeof rs.events);  // a few wide stores
    rs.eventCount = 0;
    rs.stagePosition = rs.lastResult = rs.instructionCycles = 0;
    rs.prefix = rs.latchedPrefix = rs.interruptKind = 0;
    rs.inProgress = rs.accessPending = rs.completed = rs.allowBoundary = false;
  }
};

}  // namespace zudarodi

// The console's Bus (machine/bus.h) is the one production bus.
class Bus;
namespace zudarodi {
using Z80 = Z80Core<::Bus>;
}  // namespace zudarodi

#include "cpu/z80_decode.h"
#include "cpu/z80_staging.h"
