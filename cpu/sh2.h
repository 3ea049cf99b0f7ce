#pragma once
// Hitachi SH-2 (SH7604 CPU core) interpreter. The core holds the architectural
// state and executes instructions; memory, caches, wait states, on-chip
// peripherals and interrupt sources belong to the host it is bound to. It runs
// either one step at a time or as a batch over a budget of SH-2 clock cycles;
// both share one inline step routine, and the batch runs quiet stretches (no
// stop, interrupt or sleep in sight) with only the checks each instruction
// needs. Decoded instructions are kept per address, and run without a fetch
// where the host allows it.
#include <array>
#include <cstdint>
#include <memory>

namespace zudarodi {

enum class Sh2Exception : uint8_t {
  None = 0,
  IllegalInstruction = 1,      // vector 4
  IllegalSlotInstruction = 2,  // vector 6
  Trap = 3,                    // TRAPA, vector = its immediate
  Interrupt = 4,               // vector from requestInterrupt
  AddressError = 5,            // vector 9
};

// One unit of work: an instruction, a delayed branch with its slot, an
// exception or interrupt entry, or one idle cycle while asleep.
struct Sh2StepResult {
  bool stopped = false;
  Sh2Exception exception = Sh2Exception::None;
  uint8_t vector = 0;
  uint16_t opcode = 0;
  uint32_t pc = 0;
  uint32_t cycles = 0;
};

// Everything outside the CPU core. Wait cycles of an access are added to
// extraCycles; the core passes every address through unchecked.
class Sh2Host {
 public:
  virtual ~Sh2Host() = default;
  virtual uint8_t readMemory8(uint32_t address) = 0;
  virtual uint8_t readMemory8ForTas(uint32_t address) = 0;
  virtual uint16_t readMemory16(uint32_t address) = 0;
  virtual uint32_t readMemory32(uint32_t address) = 0;
  virtual void writeMemory8(uint32_t address, uint8_t value) = 0;
  virtual void writeMemory16(uint32_t address, uint16_t value) = 0;
  virtual void writeMemory32(uint32_t address, uint32_t value) = 0;
  virtual uint16_t fetchInstruction16(uint32_t address) = 0;
  // True only if the words at address and address + 2 can be fetched again
  // with no observable effect, or none a loop's taken branch does not undo
  // (the prefetch memo's move).
  virtual bool canReuseIdleLoopFetch(uint32_t address) const = 0;
  // True only if every pass of a BRA-to-itself loop at address fetches its
  // two words again with the same wait cycles and no effect but the
  // prefetch memo's move, which the pass's taken branch undoes: the passes
  // after the first repeat one another at a fixed cost.
  virtual bool idleLoopPassRepeats(uint32_t address) const { return canReuseIdleLoopFetch(address); }
  // True only if a byte read of address would return value again with no
  // observable effect.
  virtual bool canReuseCachedPollByte(uint32_t address, uint8_t value) const = 0;
  // The word at address without side effect, wait cycle or cache change.
  virtual uint16_t peekInstruction16(uint32_t address) = 0;
  // The wait cycles a fetch of address takes when it reads its 4-byte group
  // (none when it takes the word from the prefetch memo, below), if that
  // fetch returns opcode with no effect but the memo's for as long as the
  // line's code epoch stands; kNoPrefetchedFetch otherwise. The core then
  // runs its decoded word, keeping the memo and the wait itself. For hosts
  // that reuse decoded fetches.
  static constexpr uint8_t kNoPrefetchedFetch = 0xFF;
  virtual uint8_t prefetchedFetchWait(uint32_t /*address*/, uint16_t /*opcode*/) const {
    return kNoPrefetchedFetch;
  }

  // The prefetch memo of a host that fetches 4-byte groups: a fetch at the
  // group's first word leaves the second here (fetchMemoAddress, all ones
  // for none), which the next fetch takes if it asks for that word; any
  // other fetch and every taken branch forget it.
  uint32_t fetchMemoAddress = 0xFFFFFFFF;
  uint16_t fetchMemoWord = 0;
  uint32_t extraCycles = 0;
  bool stopBatch = false;
  bool stopAfterNextInstruction = false;

  // Decoded-instruction reuse, for hosts that opt in. Such a host promises to
  // increment codeEpoch[codeEpochIndex(a)] whenever the word at a may change
  // or stop being fetchable without an observable effect, for every a that
  // canReuseIdleLoopFetch has called reusable (the 16-byte lines of the
  // SH7604 cache's 64 sets share a count). While that count stands the core
  // runs the instruction it decoded at a without fetching it again.
  static constexpr uint32_t codeEpochIndex(uint32_t address) { return (address >> 4) & 63; }
  bool reusesDecodedFetches = false;
  uint64_t codeEpoch[64] = {};

  // The passes of a poll loop whose byte or word the host serves itself
  // (Sh2Core::foldHostPollLoop), each one read of `address` from the pc
  // `head`.
  struct PollReads {
    uint32_t address = 0;
    uint32_t head = 0;
    bool word = false;        // MOV.W reads, else MOV.B
    uint64_t first = 0;       // the batch's consumed count as the first pass starts
    uint32_t loopCycles = 0;  // a pass's cycles but for its read's wait
    uint64_t room = 0;        // the most cycles the passes may take
    // The last pass may be its load alone, when its read stops the batch.
    bool mayEndInLoad = false;
  };
  // How many of the next passes' reads the host answers with one value and
  // one wait and with no effect takePollReads cannot give them at once (0
  // for none); sets the value (a byte read's in the low byte) and the wait,
  // and endsInLoad when the last of them stops the batch (then only the
  // load of its pass runs).
  virtual uint32_t alikePollReads(const PollReads& /*reads*/, uint16_t& /*value*/, uint32_t& /*wait*/,
                                  bool& /*endsInLoad*/) {
    return 0;
  }
  // The effects of the first n of those reads, as if each had been made.
  virtual void takePollReads(const PollReads& /*reads*/, uint32_t /*n*/) {}
};

class Sh2Core {
 public:
  static constexpr uint32_t kSrMask = 0x3F3;
  static constexpr uint32_t kSrT = 0x001;
  static constexpr uint32_t kSrS = 0x002;
  static constexpr uint32_t kSrQ = 0x100;
  static constexpr uint32_t kSrM = 0x200;
  static constexpr uint32_t kInterruptEntryCycles = 13;
  static constexpr uint32_t kFetchAddressErrorCycles = 5;
  static constexpr uint8_t kNotInSlot = 255;

  enum OpcodeClass : uint8_t {
    kClassPlain = 0,
    kClassDelayedBranch = 1,
    kClassConditionalDelayed = 2,
    kClassConditional = 3,
    kClassRegisterLoad = 4,
  };

  struct NonBranchResult {
    uint32_t cycles = 0;
    Sh2Exception exception = Sh2Exception::None;
    uint8_t vector = 0;
    // Named padding: with a hole here the compiler assembles every returned
    // result in memory and reads it back whole, a store-forwarding stall on
    // every instruction.
    uint16_t unused = 0;
    uint32_t returnPc = 0;
  };
  using Handler = NonBranchResult (*)(Sh2Core& core, uint16_t opcode, uint32_t pc);

  struct BudgetTables {
    // Entry n: class at 2n, cycles at 2n + 1.
    std::array<uint8_t, 2 * 65536> classAndCycles;
    std::array<uint8_t, 65536> delaySlotCycles;  // kNotInSlot: not allowed in a slot
    uint32_t largestCost;

    uint8_t opcodeClass(uint16_t opcode) const { return classAndCycles[2u * opcode]; }
    uint8_t cycles(uint16_t opcode) const { return classAndCycles[2u * opcode + 1]; }
  };
  using HandlerTable = std::array<Handler, 65536>;

  struct NonBranchOps;

  // The decoded-instruction cache: per 2-byte address the word fetched there,
  // its handler, class and cycles, and whether the host lets its fetch be
  // skipped while the line's code epoch stands.
  struct alignas(32) DecodedInstruction {
    Handler handler = nullptr;
    uint64_t epoch = 0;
    uint32_t address = 0xFFFFFFFF;   // odd: matches no pc
    uint32_t reuseTag = 0xFFFFFFFF;  // address when the host lets the word stand, else odd
    uint16_t opcode = 0;
    uint8_t cls = 0;
    uint8_t cycles = 0;
    uint8_t slotCycles = 0;
    uint8_t kind = 0;  // DecodedKind
    // The host serves the fetch through its prefetch memo with no other
    // effect: the group's wait cycles (Sh2Host::prefetchedFetchWait), the
    // word reused with the memo and the wait kept here.
    uint8_t prefetchWait = Sh2Host::kNoPrefetchedFetch;
  };
  static_assert(sizeof(DecodedInstruction) == 32, "one entry, one half of a 64-byte line");
  // What the end of a batch step must look at after the instruction, by
  // opcode (decodedKindTable).
  enum DecodedKind : uint8_t {
    kDecodedGeneral = 0,       // TRAPA, SLEEP, no instruction: the step's whole end
    kDecodedRegister = 1,      // touches registers only: no host call, no exception, no
                               // change to the I field, the sleep state or the interrupt block
    kDecodedPlain = 2,         // every other class-0 instruction: may access memory,
                               // wait, fault, block interrupts or change SR
    kDecodedConditional = 3,   // BT, BF
    kDecodedRegisterLoad = 4,  // MOV.L @Rm,Rn
    kDecodedBranch = 5,        // the delayed branches
  };
  static const std::array<uint8_t, 65536>& decodedKindTable();
  static constexpr uint32_t kDecodedEntries = 4096;

  explicit Sh2Core(Sh2Host& boundHost);
  Sh2Core(const Sh2Core&) = delete;
  Sh2Core& operator=(const Sh2Core&) = delete;

  void reset();
  void requestInterrupt(uint8_t level, uint8_t vector);
  void refreshPendingInterruptView();
  Sh2StepResult step();
  template <bool Overshoot>
  uint64_t runCycleBudgetImpl(uint64_t budget, bool firstInstructionIgnoresStop);
  uint64_t repeatableCountedLoopCycles() const;

  static const BudgetTables& opcodeBudgetTables();
  static const HandlerTable& nonBranchHandlerTable();
  // Price of the instruction at address with the T bit given (pricing rule
  // of the batch), read through peekInstruction16.
  uint32_t priceInstructionAt(uint32_t address, bool t) const;
  static bool blocksInterrupts(uint16_t opcode) {
    const uint32_t group = opcode >> 12, selector = (opcode >> 4) & 0xF, low = opcode & 0xF;
    if (selector > 2) return false;
    if (group == 4) return (0x44CCu >> low) & 1;  // 2, 3, 6, 7, A, E
    if (group == 0) return (0x0404u >> low) & 1;  // 2, A
    return false;
  }
  bool interruptAcceptable() const {
    return !interruptBlocked && interruptPending && pendingLevel > ((sr >> 4) & 0xF);
  }

  Sh2StepResult enterException(Sh2Exception kind, uint8_t vector, uint32_t returnPc, uint32_t address,
                               uint16_t opcode, uint32_t cycles);
  Sh2StepResult finishExceptionStack(Sh2StepResult result, bool stackFault);
  Sh2StepResult enterDelayedBranchException(uint32_t target, uint16_t opcode, uint32_t branchCycles);
  Sh2StepResult executeDelayedBranch(uint16_t opcode);
  Sh2StepResult executeConditionalDelayedBranch(uint16_t opcode);
  void foldCachedPollLoop(Sh2StepResult result);
  // After the taken BT or BF at `branch` of a poll loop whose byte the host
  // serves, whose step takes branchCycles (its fetch's wait included): the
  // passes it answers alike, skipped whole. With mayEndInLoad the last may
  // be the load of a pass whose read stops the batch: true when it was,
  // the branch's step and the load's counted and the load's recorded.
  bool foldHostPollLoop(uint32_t branch, uint16_t opcode, uint32_t branchCycles, bool mayEndInLoad);

  // One push of the exception stack; true when it faulted.
  bool push(uint32_t value);
  // Stacks SR and returnPc and jumps through the address-error vector;
  // faults of this stacking are not escalated.
  void enterAddressErrorStack(uint32_t returnPc);

  Sh2Host& host;
  uint32_t budgetStopPc = 0;
  uint32_t budgetStopCost = 0;
  bool budgetStopT = false;
  bool budgetStopValid = false;
  uint64_t* pollFoldCounter = nullptr;
  uint64_t* hostPollFoldCounter = nullptr;
  uint64_t* registerLoadCounter = nullptr;
  bool idleLoopReusable = false;
  bool addressErrorPending = false;

  uint32_t r[16] = {};
  uint32_t pc = 0;
  uint32_t pr = 0;
  uint32_t sr = 0;
  uint32_t gbr = 0;
  uint32_t vbr = 0;
  uint32_t mach = 0;
  uint32_t macl = 0;
  Sh2StepResult lastStep;
  bool sleeping = false;
  bool interruptBlocked = false;
  bool interruptPending = false;
  uint8_t pendingLevel = 0;
  uint8_t pendingVector = 0;
  uint32_t pendingLevelMask = 0;
  uint8_t levelVectors[17] = {};

  const BudgetTables* budgetTables = nullptr;
  uint64_t* batchConsumed = nullptr;
  uint64_t batchBudget = 0;
  bool batchRunning = false;
  uint64_t batchConsumedSoFar = 0;

 private:
  template <bool InBatch>
  Sh2StepResult stepInline();
  template <bool InBatch>
  Sh2StepResult executeAt(uint32_t address, const DecodedInstruction& entry);
  Sh2StepResult finishStep(uint32_t address, uint16_t opcode, Sh2Exception exception, uint8_t vector,
                           uint32_t cycles);
  void recordStep(uint32_t address, uint16_t opcode, Sh2Exception exception, uint8_t vector, uint32_t cycles);
  template <bool Overshoot>
  void runQuietSteps();
  bool quietStepFits(uint32_t address, uint64_t remaining) const;
  bool quietFullStep(uint32_t address, uint64_t& consumed, uint64_t budget);
  bool quietBranchStep(uint32_t address, uint16_t opcode, uint8_t cls, uint64_t& consumed, uint64_t budget);
  void quietFaultedStep(uint32_t address, uint16_t opcode, uint32_t cycles, uint64_t& consumed);
  void quietCountedLoop(uint16_t dt, uint64_t& consumed, uint64_t budget);
  bool quietBetweenSteps() const;
  bool knownWord(uint32_t address, uint16_t& word) const;
  bool mayFoldPollLoop(uint32_t head) const;
  bool mayFoldHostPollLoop(uint32_t head) const;
  uint16_t peekWord(uint32_t address) const;
  void afterBatchStep(const Sh2StepResult& result, uint64_t& consumed, uint64_t budget);
  void skipCountedLoop(uint16_t dt, uint64_t& consumed, uint64_t budget);
  uint32_t delayedBranchTarget(uint16_t opcode, uint32_t address);
  const DecodedInstruction* registerSlot(const DecodedInstruction& branch, uint32_t address) const;
  const DecodedInstruction& fetchDecoded(uint32_t address);
  const DecodedInstruction& refetchDecoded(DecodedInstruction& entry, uint32_t address);
  bool reusePrefetched(const DecodedInstruction& entry, uint32_t address);
  bool reusePrefetchedInline(const DecodedInstruction& entry, uint32_t address);
  void learnGroupSecond(const DecodedInstruction& entry, uint32_t address);
  const DecodedInstruction& decodeFetched(DecodedInstruction& entry, uint32_t address, uint16_t opcode);
  void decodeInto(DecodedInstruction& entry, uint32_t address, uint16_t opcode);
  // kDecodedEntries entries, and one more for the odd fetches of an address
  // error, which get no entry of their own.
  std::unique_ptr<DecodedInstruction[]> decoded;
  Sh2StepResult acceptInterrupt();
  Sh2StepResult enterFetchAddressError();
  const HandlerTable* handlers = nullptr;
  const std::array<uint8_t, 65536>* decodedKinds = nullptr;
};

extern template uint64_t Sh2Core::runCycleBudgetImpl<false>(uint64_t, bool);
extern template uint64_t Sh2Core::runCycleBudgetImpl<true>(uint64_t, bool);

// The handler family: one per non-branch instruction kind, plus opIllegal.
struct Sh2Core::NonBranchOps {
  using R = NonBranchResult;
  // Moves.
  static R opMovImm(Sh2Core&, uint16_t, uint32_t);
  static R opMovReg(Sh2Core&, uint16_t, uint32_t);
  static R opMovWPcRel(Sh2Core&, uint16_t, uint32_t);
  static R opMovLPcRel(Sh2Core&, uint16_t, uint32_t);
  static R opMova(Sh2Core&, uint16_t, uint32_t);
  static R opMovBStoreReg(Sh2Core&, uint16_t, uint32_t);
  static R opMovWStoreReg(Sh2Core&, uint16_t, uint32_t);
  static R opMovLStoreReg(Sh2Core&, uint16_t, uint32_t);
  static R opMovBLoadReg(Sh2Core&, uint16_t, uint32_t);
  static R opMovWLoadReg(Sh2Core&, uint16_t, uint32_t);
  static R opMovLLoadReg(Sh2Core&, uint16_t, uint32_t);
  static R opMovBStorePreDec(Sh2Core&, uint16_t, uint32_t);
  static R opMovWStorePreDec(Sh2Core&, uint16_t, uint32_t);
  static R opMovLStorePreDec(Sh2Core&, uint16_t, uint32_t);
  static R opMovBLoadPostInc(Sh2Core&, uint16_t, uint32_t);
  static R opMovWLoadPostInc(Sh2Core&, uint16_t, uint32_t);
  static R opMovLLoadPostInc(Sh2Core&, uint16_t, uint32_t);
  static R opMovBStoreDisp4(Sh2Core&, uint16_t, uint32_t);
  static R opMovWStoreDisp4(Sh2Core&, uint16_t, uint32_t);
  static R opMovLStoreDisp4(Sh2Core&, uint16_t, uint32_t);
  static R opMovBLoadDisp4(Sh2Core&, uint16_t, uint32_t);
  static R opMovWLoadDisp4(Sh2Core&, uint16_t, uint32_t);
  static R opMovLLoadDisp4(Sh2Core&, uint16_t, uint32_t);
  static R opMovBStoreIdx(Sh2Core&, uint16_t, uint32_t);
  static R opMovWStoreIdx(Sh2Core&, uint16_t, uint32_t);
  static R opMovLStoreIdx(Sh2Core&, uint16_t, uint32_t);
  static R opMovBLoadIdx(Sh2Core&, uint16_t, uint32_t);
  static R opMovWLoadIdx(Sh2Core&, uint16_t, uint32_t);
  static R opMovLLoadIdx(Sh2Core&, uint16_t, uint32_t);
  static R opMovBStoreGbr(Sh2Core&, uint16_t, uint32_t);
  static R opMovWStoreGbr(Sh2Core&, uint16_t, uint32_t);
  static R opMovLStoreGbr(Sh2Core&, uint16_t, uint32_t);
  static R opMovBLoadGbr(Sh2Core&, uint16_t, uint32_t);
  static R opMovWLoadGbr(Sh2Core&, uint16_t, uint32_t);
  static R opMovLLoadGbr(Sh2Core&, uint16_t, uint32_t);
  static R opMovt(Sh2Core&, uint16_t, uint32_t);
  static R opSwapB(Sh2Core&, uint16_t, uint32_t);
  static R opSwapW(Sh2Core&, uint16_t, uint32_t);
  static R opXtrct(Sh2Core&, uint16_t, uint32_t);
  static R opExtuB(Sh2Core&, uint16_t, uint32_t);
  static R opExtuW(Sh2Core&, uint16_t, uint32_t);
  static R opExtsB(Sh2Core&, uint16_t, uint32_t);
  static R opExtsW(Sh2Core&, uint16_t, uint32_t);
  // Arithmetic, logic and compares.
  static R opAddReg(Sh2Core&, uint16_t, uint32_t);
  static R opAddImm(Sh2Core&, uint16_t, uint32_t);
  static R opAddc(Sh2Core&, uint16_t, uint32_t);
  static R opAddv(Sh2Core&, uint16_t, uint32_t);
  static R opSubReg(Sh2Core&, uint16_t, uint32_t);
  static R opSubc(Sh2Core&, uint16_t, uint32_t);
  static R opSubv(Sh2Core&, uint16_t, uint32_t);
  static R opNeg(Sh2Core&, uint16_t, uint32_t);
  static R opNegc(Sh2Core&, uint16_t, uint32_t);
  static R opNot(Sh2Core&, uint16_t, uint32_t);
  static R opAndReg(Sh2Core&, uint16_t, uint32_t);
  static R opOrReg(Sh2Core&, uint16_t, uint32_t);
  static R opXorReg(Sh2Core&, uint16_t, uint32_t);
  static R opAndImmR0(Sh2Core&, uint16_t, uint32_t);
  static R opOrImmR0(Sh2Core&, uint16_t, uint32_t);
  static R opXorImmR0(Sh2Core&, uint16_t, uint32_t);
  static R opTstReg(Sh2Core&, uint16_t, uint32_t);
  static R opTstImm(Sh2Core&, uint16_t, uint32_t);
  static R opCmpEqReg(Sh2Core&, uint16_t, uint32_t);
  static R opCmpEqImm(Sh2Core&, uint16_t, uint32_t);
  static R opCmpHs(Sh2Core&, uint16_t, uint32_t);
  static R opCmpGe(Sh2Core&, uint16_t, uint32_t);
  static R opCmpHi(Sh2Core&, uint16_t, uint32_t);
  static R opCmpGt(Sh2Core&, uint16_t, uint32_t);
  static R opCmpPz(Sh2Core&, uint16_t, uint32_t);
  static R opCmpPl(Sh2Core&, uint16_t, uint32_t);
  static R opCmpStr(Sh2Core&, uint16_t, uint32_t);
  static R opDt(Sh2Core&, uint16_t, uint32_t);
  static R opDiv0s(Sh2Core&, uint16_t, uint32_t);
  static R opDiv0u(Sh2Core&, uint16_t, uint32_t);
  static R opDiv1(Sh2Core&, uint16_t, uint32_t);
  static R opMulL(Sh2Core&, uint16_t, uint32_t);
  static R opMulsW(Sh2Core&, uint16_t, uint32_t);
  static R opMuluW(Sh2Core&, uint16_t, uint32_t);
  static R opDmuls(Sh2Core&, uint16_t, uint32_t);
  static R opDmulu(Sh2Core&, uint16_t, uint32_t);
  static R opMacW(Sh2Core&, uint16_t, uint32_t);
  static R opMacL(Sh2Core&, uint16_t, uint32_t);
  // Shifts and rotates.
  static R opShll(Sh2Core&, uint16_t, uint32_t);
  static R opShlr(Sh2Core&, uint16_t, uint32_t);
  static R opShar(Sh2Core&, uint16_t, uint32_t);
  static R opRotl(Sh2Core&, uint16_t, uint32_t);
  static R opRotr(Sh2Core&, uint16_t, uint32_t);
  static R opRotcl(Sh2Core&, uint16_t, uint32_t);
  static R opRotcr(Sh2Core&, uint16_t, uint32_t);
  static R opShll2(Sh2Core&, uint16_t, uint32_t);
  static R opShll8(Sh2Core&, uint16_t, uint32_t);
  static R opShll16(Sh2Core&, uint16_t, uint32_t);
  static R opShlr2(Sh2Core&, uint16_t, uint32_t);
  static R opShlr8(Sh2Core&, uint16_t, uint32_t);
  static R opShlr16(Sh2Core&, uint16_t, uint32_t);
  // System and control registers.
  static R opLdsMach(Sh2Core&, uint16_t, uint32_t);
  static R opLdsMacl(Sh2Core&, uint16_t, uint32_t);
  static R opLdsPr(Sh2Core&, uint16_t, uint32_t);
  static R opLdsLMach(Sh2Core&, uint16_t, uint32_t);
  static R opLdsLMacl(Sh2Core&, uint16_t, uint32_t);
  static R opLdsLPr(Sh2Core&, uint16_t, uint32_t);
  static R opStsMach(Sh2Core&, uint16_t, uint32_t);
  static R opStsMacl(Sh2Core&, uint16_t, uint32_t);
  static R opStsPr(Sh2Core&, uint16_t, uint32_t);
  static R opStsLMach(Sh2Core&, uint16_t, uint32_t);
  static R opStsLMacl(Sh2Core&, uint16_t, uint32_t);
  static R opStsLPr(Sh2Core&, uint16_t, uint32_t);
  static R opLdcSr(Sh2Core&, uint16_t, uint32_t);
  static R opLdcGbr(Sh2Core&, uint16_t, uint32_t);
  static R opLdcVbr(Sh2Core&, uint16_t, uint32_t);
  static R opLdcLSr(Sh2Core&, uint16_t, uint32_t);
  static R opLdcLGbr(Sh2Core&, uint16_t, uint32_t);
  static R opLdcLVbr(Sh2Core&, uint16_t, uint32_t);
  static R opStcSr(Sh2Core&, uint16_t, uint32_t);
  static R opStcGbr(Sh2Core&, uint16_t, uint32_t);
  static R opStcVbr(Sh2Core&, uint16_t, uint32_t);
  static R opStcLSr(Sh2Core&, uint16_t, uint32_t);
  static R opStcLGbr(Sh2Core&, uint16_t, uint32_t);
  static R opStcLVbr(Sh2Core&, uint16_t, uint32_t);
  static R opClrt(Sh2Core&, uint16_t, uint32_t);
  static R opSett(Sh2Core&, uint16_t, uint32_t);
  static R opClrmac(Sh2Core&, uint16_t, uint32_t);
  static R opNop(Sh2Core&, uint16_t, uint32_t);
  static R opSleep(Sh2Core&, uint16_t, uint32_t);
  static R opTas(Sh2Core&, uint16_t, uint32_t);
  static R opTstGbrByte(Sh2Core&, uint16_t, uint32_t);
  static R opAndGbrByte(Sh2Core&, uint16_t, uint32_t);
  static R opXorGbrByte(Sh2Core&, uint16_t, uint32_t);
  static R opOrGbrByte(Sh2Core&, uint16_t, uint32_t);
  static R opTrapa(Sh2Core&, uint16_t, uint32_t);
  static R opIllegal(Sh2Core&, uint16_t, uint32_t);
};

}  // namespace zudarodi
