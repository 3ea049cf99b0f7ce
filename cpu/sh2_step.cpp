// The SH-2 step: interrupt acceptance, sleep, the fetch, the fast paths for
// NOP, BT/BF and MOV.L @Rm,Rn, dispatch, delayed branches with their slots,
// exception entry; and the batch loop over a cycle budget, which runs the very
// same inline step with its three loop shortcuts.
#include <algorithm>
#include <bit>

#include "cpu/sh2.h"

#if defined(__GNUC__)
#define SH2_ALWAYS_INLINE __attribute__((always_inline)) inline
#define SH2_NOINLINE __attribute__((noinline))
#else
#define SH2_ALWAYS_INLINE inline
#define SH2_NOINLINE
#endif

namespace zudarodi {

namespace {

constexpr uint32_t kNoFetchMemo = 0xFFFFFFFFu;
constexpr uint32_t kAddressErrorVector = 9;
constexpr uint32_t kIllegalSlotVector = 6;
constexpr uint16_t kNop = 0x0009;
constexpr uint16_t kBraToItself = 0xAFFE;
constexpr uint16_t kBfBackToDt = 0x8BFD;

inline uint32_t sext8(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
}
inline uint32_t sext16(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}
inline uint32_t sext12(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(v << 20) >> 20);
}

// Instruction fetches beyond 0xFFFFFE00 reach the on-chip registers.
inline bool badFetchAddress(uint32_t a) {
  return (a & 1) != 0 || a >= 0xFFFFFE00u;
}
inline bool inByteOnChipArea(uint32_t a) {
  return (a & 0xFFFFFF00u) == 0xFFFFFE00u;
}
inline bool isDt(uint16_t op) {
  return (op & 0xF0FF) == 0x4010;
}
// The BT and BF whose taken branch may fold a cached poll loop.
inline bool isPollLoopBranch(uint16_t op) {
  return op == 0x89FC || op == 0x8BFC;
}
// MOV.B or MOV.W @(disp,Rm),R0: the loads a host-served poll loop may make.
inline bool isHostPollLoad(uint16_t op) {
  return ((op >> 8) & 0xFE) == 0x84;
}

// The tests a host-served poll loop may make between its load and its
// branch: each sets T from R0 alone and changes nothing else (CMP/PZ R0,
// CMP/PL R0, TST R0,R0, TST #imm,R0, CMP/EQ #imm,R0).
inline bool testsR0Only(uint16_t op) {
  return op == 0x4011 || op == 0x4015 || op == 0x2008 || (op >> 8) == 0xC8 || (op >> 8) == 0x88;
}

// BT (0x89) is taken with T = 1, BF (0x8B) with T = 0; the same bit 9 tells
// BT/S (0x8D) from BF/S (0x8F).
inline bool conditionTaken(uint16_t op, uint32_t sr) {
  return ((op >> 9) & 1) != (sr & 1);
}

}  // namespace

Sh2Core::Sh2Core(Sh2Host& boundHost)
    : host(boundHost),
      budgetTables(&opcodeBudgetTables()),
      decoded(std::make_unique<DecodedInstruction[]>(kDecodedEntries + 1)),
      handlers(&nonBranchHandlerTable()),
      decodedKinds(&decodedKindTable()) {
  reset();
}

void Sh2Core::reset() {
  host.fetchMemoAddress = kNoFetchMemo;
  budgetStopValid = false;
  idleLoopReusable = false;
  lastStep.opcode = 0;
  std::fill_n(decoded.get(), kDecodedEntries + 1, DecodedInstruction{});
  std::fill(std::begin(r), std::end(r), 0u);
  pc = pr = sr = gbr = vbr = mach = macl = 0;
  lastStep = Sh2StepResult{};
  sleeping = interruptBlocked = interruptPending = false;
  pendingLevel = pendingVector = 0;
  pendingLevelMask = 0;
  std::fill(std::begin(levelVectors), std::end(levelVectors), uint8_t{0});
  sr = 0x000000F0;
  pc = host.readMemory32(0);
  r[15] = host.readMemory32(4);
}

void Sh2Core::requestInterrupt(uint8_t level, uint8_t vector) {
  pendingLevelMask |= 1u << level;
  levelVectors[level] = vector;
  refreshPendingInterruptView();
}

void Sh2Core::refreshPendingInterruptView() {
  if (pendingLevelMask == 0) {
    interruptPending = false;
    pendingLevel = 0;
    pendingVector = 0;
    return;
  }
  pendingLevel = static_cast<uint8_t>(std::bit_width(pendingLevelMask) - 1);
  interruptPending = true;
  pendingVector = levelVectors[pendingLevel];
}

// --- Exceptions ---

bool Sh2Core::push(uint32_t value) {
  const uint32_t old = r[15];
  r[15] = old - 4;
  const bool fault = (old & 3) != 0 || inByteOnChipArea(r[15]);
  if (fault) addressErrorPending = true;
  host.writeMemory32(r[15], value);
  return fault;
}

void Sh2Core::enterAddressErrorStack(uint32_t returnPc) {
  host.fetchMemoAddress = kNoFetchMemo;
  sleeping = false;
  push(sr);
  push(returnPc);
  pc = host.readMemory32(vbr + kAddressErrorVector * 4);
}

Sh2StepResult Sh2Core::enterException(Sh2Exception kind, uint8_t vector, uint32_t returnPc, uint32_t address,
                                      uint16_t opcode, uint32_t cycles) {
  host.fetchMemoAddress = kNoFetchMemo;
  sleeping = false;
  const bool fault1 = push(sr);
  const bool fault2 = push(returnPc);
  pc = host.readMemory32(vbr + uint32_t{vector} * 4);
  if ((fault1 || fault2) && kind != Sh2Exception::AddressError) {
    // A fault while stacking escalates once: the address error stacks the
    // handler address just read.
    enterAddressErrorStack(pc);
    kind = Sh2Exception::AddressError;
    vector = kAddressErrorVector;
    cycles += 5;
  }
  lastStep = Sh2StepResult{false, kind, vector, opcode, address, cycles};
  return lastStep;
}

Sh2StepResult Sh2Core::finishExceptionStack(Sh2StepResult result, bool stackFault) {
  if (stackFault && result.exception != Sh2Exception::AddressError) {
    enterAddressErrorStack(pc);
    result.exception = Sh2Exception::AddressError;
    result.vector = kAddressErrorVector;
    result.cycles += 5;
  }
  lastStep = result;
  return result;
}

Sh2StepResult Sh2Core::enterDelayedBranchException(uint32_t target, uint16_t opcode, uint32_t branchCycles) {
  const uint32_t branchPc = pc;
  Sh2StepResult result{false,           Sh2Exception::AddressError, kAddressErrorVector, opcode, branchPc,
                       branchCycles + 5};
  if (!addressErrorPending) {
    host.fetchMemoAddress = kNoFetchMemo;
    sleeping = false;
    const bool fault1 = push(sr);
    const bool fault2 = push(target);
    pc = host.readMemory32(vbr + kIllegalSlotVector * 4);
    result.exception = Sh2Exception::IllegalSlotInstruction;
    result.vector = kIllegalSlotVector;
    result.cycles = 5;
    if (fault1 || fault2) {
      enterAddressErrorStack(pc);
      result.exception = Sh2Exception::AddressError;
      result.vector = kAddressErrorVector;
      result.cycles = 10;
    }
  } else {
    enterAddressErrorStack(target);
  }
  lastStep = result;
  return result;
}

// --- Decoded instructions ---

// The entry for an instruction word at address, fetched through the host
// unless the host lets the decoded word stand. Where the host refused the
// reuse and nothing moved since, the fetched word keeps its decode while it
// is the same word.
SH2_ALWAYS_INLINE const Sh2Core::DecodedInstruction& Sh2Core::fetchDecoded(uint32_t a) {
  DecodedInstruction& d = decoded[(a >> 1) & (kDecodedEntries - 1)];
  if (d.epoch == host.codeEpoch[Sh2Host::codeEpochIndex(a)]) [[likely]] {
    if (d.reuseTag == a) return d;
    if (d.address == a) {
      if (d.prefetchWait != Sh2Host::kNoPrefetchedFetch) {
        if (reusePrefetched(d, a)) return d;
        const uint16_t opcode = host.fetchInstruction16(a);
        if (d.opcode != opcode) return decodeFetched(d, a, opcode);
        learnGroupSecond(d, a);
        return d;
      }
      const uint16_t opcode = host.fetchInstruction16(a);
      if (d.opcode == opcode) [[likely]]
        return d;
      return decodeFetched(d, a, opcode);
    }
  }
  return refetchDecoded(d, a);
}

const Sh2Core::DecodedInstruction& Sh2Core::refetchDecoded(DecodedInstruction& d, uint32_t a) {
  const uint64_t epoch = host.codeEpoch[Sh2Host::codeEpochIndex(a)];
  const uint16_t opcode = host.fetchInstruction16(a);
  // Odd fetches only happen on the way to an address error: not worth an
  // entry, and an entry's empty address is odd.
  DecodedInstruction& e = (a & 1) ? decoded[kDecodedEntries] : d;
  // The host refused the reuse, and nothing moved since.
  if (e.address == a && e.opcode == opcode && e.epoch == epoch) return e;
  return decodeFetched(e, a, opcode);
}

// A word just fetched at a into its entry: decoded unless the entry holds it
// already, and the host asked whether it may stand.
const Sh2Core::DecodedInstruction& Sh2Core::decodeFetched(DecodedInstruction& e, uint32_t a,
                                                          uint16_t opcode) {
  if (e.address != a || e.opcode != opcode) decodeInto(e, a, opcode);
  // The host's promise covers the two words of a 4-byte group within a line.
  // A word served with the prefetch memo's move is never reused bare: the
  // quiet steps and the peek would skip the memo.
  const bool asks = host.reusesDecodedFetches && !(a & 1);
  e.prefetchWait = asks ? host.prefetchedFetchWait(a, opcode) : Sh2Host::kNoPrefetchedFetch;
  const bool reusable = asks && e.prefetchWait == Sh2Host::kNoPrefetchedFetch &&
                        host.canReuseIdleLoopFetch((a & 0xF) > 12 ? a - 2 : a);
  e.reuseTag = reusable ? a : 0xFFFFFFFF;
  e.epoch = host.codeEpoch[Sh2Host::codeEpochIndex(a)];
  return e;
}

// The fetch at a of a word the host serves through its prefetch memo (the
// entry's epoch checked by the caller), without the host: the memo moves and
// the group's read waits as the host's fetch would. False when the result
// could differ (the memo holds another word, or the group's second word is
// not known from the same line): the host fetches.
SH2_ALWAYS_INLINE bool Sh2Core::reusePrefetchedInline(const DecodedInstruction& d, uint32_t a) {
  if (a == host.fetchMemoAddress) {
    if (host.fetchMemoWord != d.opcode) return false;
    host.fetchMemoAddress = kNoFetchMemo;
    return true;
  }
  if (a & 2) {
    host.fetchMemoAddress = kNoFetchMemo;
    host.extraCycles += d.prefetchWait;
    return true;
  }
  // The group's second word shares the line, so its set's epoch.
  const DecodedInstruction& second = decoded[((a + 2) >> 1) & (kDecodedEntries - 1)];
  if (second.address != a + 2 || second.prefetchWait != d.prefetchWait || second.epoch != d.epoch)
    return false;
  host.extraCycles += d.prefetchWait;
  host.fetchMemoAddress = a | 2;
  host.fetchMemoWord = second.opcode;
  return true;
}

// The same, out of line for the step's fetch (the quiet steps, which serve
// most words of an uncached boot ROM this way, take it inline).
bool Sh2Core::reusePrefetched(const DecodedInstruction& d, uint32_t a) {
  return reusePrefetchedInline(d, a);
}

// A served group's first word fetched by the host because its second was not
// known (decoded in an earlier epoch of the line, or never): the fetch left
// the second in the memo, which decodes it as its own fetch through the memo
// would, so that the next passes reuse the group.
SH2_NOINLINE void Sh2Core::learnGroupSecond(const DecodedInstruction& d, uint32_t a) {
  if ((a & 2) || host.fetchMemoAddress != a + 2) return;
  DecodedInstruction& second = decoded[((a + 2) >> 1) & (kDecodedEntries - 1)];
  if (second.address == a + 2 && second.opcode == host.fetchMemoWord && second.epoch == d.epoch) return;
  decodeFetched(second, a + 2, host.fetchMemoWord);
}

void Sh2Core::decodeInto(DecodedInstruction& e, uint32_t a, uint16_t opcode) {
  e.address = a;
  e.opcode = opcode;
  e.handler = (*handlers)[opcode];
  e.cls = budgetTables->opcodeClass(opcode);
  e.cycles = budgetTables->cycles(opcode);
  e.slotCycles = budgetTables->delaySlotCycles[opcode];
  e.kind = (*decodedKinds)[opcode];
}

// The word a fetch at a would return, known without the host: the decoded
// word where the host lets it stand, or where the host serves it through its
// prefetch memo (whose promise is that word while the line's epoch stands)
// and the memo holds that word or none for a. False when only the host's
// peek knows.
SH2_ALWAYS_INLINE bool Sh2Core::knownWord(uint32_t a, uint16_t& word) const {
  const DecodedInstruction& d = decoded[(a >> 1) & (kDecodedEntries - 1)];
  if (d.epoch != host.codeEpoch[Sh2Host::codeEpochIndex(a)]) return false;
  if (d.reuseTag != a) {
    if (d.address != a || d.prefetchWait == Sh2Host::kNoPrefetchedFetch) return false;
    if (a == host.fetchMemoAddress && host.fetchMemoWord != d.opcode) return false;
  }
  word = d.opcode;
  return true;
}

// False when the words known at a poll loop's head rule out its fold (not a
// MOV.B @(disp,Rn),R0 and a TST #imm,R0).
SH2_ALWAYS_INLINE bool Sh2Core::mayFoldPollLoop(uint32_t head) const {
  uint16_t word;
  if (knownWord(head, word) && (word >> 8) != 0x84) return false;
  return !knownWord(head + 2, word) || (word >> 8) == 0xC8;
}

// True when the words known at a poll loop's head are a MOV.B or MOV.W
// @(disp,Rm),R0 with Rm other than R0 and a test of R0 alone: a loop
// foldHostPollLoop may fold.
SH2_ALWAYS_INLINE bool Sh2Core::mayFoldHostPollLoop(uint32_t head) const {
  uint16_t load, test;
  return knownWord(head, load) && isHostPollLoad(load) && (load & 0xF0) != 0 && knownWord(head + 2, test) &&
         testsR0Only(test);
}

// The word a fetch at a would return, without its effects.
SH2_ALWAYS_INLINE uint16_t Sh2Core::peekWord(uint32_t a) const {
  uint16_t word;
  if (knownWord(a, word)) return word;
  return host.peekInstruction16(a);
}

// --- Delayed branches ---

// The target of a delayed branch other than RTE at a, setting PR for the
// calls: taken before the slot runs, which may change the register.
SH2_ALWAYS_INLINE uint32_t Sh2Core::delayedBranchTarget(uint16_t opcode, uint32_t a) {
  switch (opcode >> 12) {
    case 0xA: return a + 4 + sext12(opcode) * 2;
    case 0xB: pr = a + 4; return a + 4 + sext12(opcode) * 2;
    case 0x4:
      if ((opcode & 0xFF) == 0x0B) pr = a + 4;  // JSR
      return r[(opcode >> 8) & 0xF];
    default:  // group 0: BSRF, BRAF, RTS
      if (opcode == 0x000B) return pr;
      if ((opcode & 0xFF) == 0x03) pr = a + 4;  // BSRF
      return a + 4 + r[(opcode >> 8) & 0xF];
  }
}

// For the reused delayed branch d at a that will be taken, other than RTE
// (which pops) and the idle loop's BRA: the entry of its slot when that is a
// reused instruction that only computes on registers, in reach of the fetch;
// else none.
SH2_ALWAYS_INLINE const Sh2Core::DecodedInstruction* Sh2Core::registerSlot(const DecodedInstruction& d,
                                                                           uint32_t a) const {
  if (d.cls == kClassConditionalDelayed ? !conditionTaken(d.opcode, sr)
                                        : d.opcode == 0x002B || d.opcode == kBraToItself)
    return nullptr;
  const uint32_t s = a + 2;
  const DecodedInstruction& slot = decoded[(s >> 1) & (kDecodedEntries - 1)];
  if (slot.reuseTag != s || slot.epoch != host.codeEpoch[Sh2Host::codeEpochIndex(s)] ||
      slot.kind != kDecodedRegister || s >= 0xFFFFFE00u)
    return nullptr;
  return &slot;
}

Sh2StepResult Sh2Core::executeDelayedBranch(uint16_t opcode) {
  const uint32_t a = pc;
  // The slot is fetched before the branch changes any register.
  const DecodedInstruction& slotEntry = fetchDecoded(a + 2);
  const uint16_t slot = slotEntry.opcode;
  const Handler slotHandler = slotEntry.handler;
  const uint8_t slotCycles = slotEntry.slotCycles;
  uint32_t target;
  uint32_t branchCycles = 1;
  if (opcode == 0x002B) {  // RTE
    branchCycles = 3;
    uint32_t sp = r[15];
    if ((sp & 3) || inByteOnChipArea(sp)) addressErrorPending = true;
    target = host.readMemory32(sp);
    r[15] = sp + 4;
    if ((sp & 3) || inByteOnChipArea(r[15])) addressErrorPending = true;
    sp = r[15];
    if ((sp & 3) || inByteOnChipArea(sp)) addressErrorPending = true;
    sr = host.readMemory32(sp) & kSrMask;
    r[15] = sp + 4;
  } else {
    target = delayedBranchTarget(opcode, a);
  }
  if (badFetchAddress(a) || a + 2 >= 0xFFFFFE00u) {
    addressErrorPending = true;
    return enterDelayedBranchException(target, opcode, branchCycles);
  }
  if (slotCycles == kNotInSlot) return enterDelayedBranchException(target, opcode, branchCycles);
  // The slot runs as if it stood just before the target, so PC-relative
  // operands in it are computed from the target.
  const NonBranchResult slotResult = slotHandler(*this, slot, target - 2);
  host.fetchMemoAddress = kNoFetchMemo;
  pc = target;
  if (opcode == kBraToItself && slot == kNop) idleLoopReusable = host.idleLoopPassRepeats(a);
  return Sh2StepResult{false, Sh2Exception::None, 0, opcode, a, branchCycles + slotResult.cycles};
}

Sh2StepResult Sh2Core::executeConditionalDelayedBranch(uint16_t opcode) {
  const uint32_t a = pc;
  const DecodedInstruction& slotEntry = fetchDecoded(a + 2);
  const uint16_t slot = slotEntry.opcode;
  const Handler slotHandler = slotEntry.handler;
  const uint8_t slotCycles = slotEntry.slotCycles;
  const uint32_t target = a + 4 + sext8(opcode) * 2;
  if (badFetchAddress(a) || a + 2 >= 0xFFFFFE00u) {
    addressErrorPending = true;
    return enterDelayedBranchException(target, opcode, 1);
  }
  if (slotCycles == kNotInSlot) return enterDelayedBranchException(target, opcode, 1);
  const NonBranchResult slotResult = slotHandler(*this, slot, target - 2);
  host.fetchMemoAddress = kNoFetchMemo;
  pc = target;
  return Sh2StepResult{false, Sh2Exception::None, 0, opcode, a, 1 + slotResult.cycles};
}

// --- The step ---

Sh2StepResult Sh2Core::acceptInterrupt() {
  host.fetchMemoAddress = kNoFetchMemo;
  const uint32_t stacked = pc;
  const bool fault1 = push(sr);
  const bool fault2 = push(stacked);
  const uint32_t level = std::min<uint32_t>(pendingLevel, 15);
  sr = (sr & ~0xF0u) | (level << 4);
  pc = host.readMemory32(vbr + uint32_t{pendingVector} * 4);
  return finishExceptionStack(
      Sh2StepResult{false, Sh2Exception::Interrupt, pendingVector, 0, stacked, kInterruptEntryCycles},
      fault1 || fault2);
}

// The fetch is still made (and its value dropped); stacking faults here are
// not escalated.
Sh2StepResult Sh2Core::enterFetchAddressError() {
  host.fetchInstruction16(pc);
  interruptBlocked = false;
  const uint32_t faulting = pc;
  enterAddressErrorStack(faulting);
  return Sh2StepResult{false,    Sh2Exception::AddressError, kAddressErrorVector, 0,
                       faulting, kFetchAddressErrorCycles};
}

// The fetched-instruction path keeps its result in scalars and stores
// lastStep field by field: a result assembled in memory and copied as a whole
// stalls on store forwarding once per step.
template <bool InBatch>
SH2_ALWAYS_INLINE Sh2StepResult Sh2Core::stepInline() {
  // Every step leaves extraCycles at 0 and nothing between the steps of a
  // batch adds wait cycles, so a batch clears it once at its start.
  if (!InBatch) host.extraCycles = 0;
  addressErrorPending = false;
  if (sleeping || badFetchAddress(pc) || interruptAcceptable()) [[unlikely]] {
    Sh2StepResult result;
    if (sleeping) {
      if (interruptAcceptable()) {
        sleeping = false;
        idleLoopReusable = false;
        result = acceptInterrupt();
      } else {
        result.pc = pc;
        result.cycles = 1;
      }
    } else if (badFetchAddress(pc)) {
      result = enterFetchAddressError();
    } else {
      idleLoopReusable = false;
      result = acceptInterrupt();
    }
    result.cycles += host.extraCycles;
    host.extraCycles = 0;
    lastStep = result;
    return result;
  }
  if (idleLoopReusable) [[unlikely]] {
    if (pc == lastStep.pc) return lastStep;
    idleLoopReusable = false;
  }
  interruptBlocked = false;
  const uint32_t a = pc;
  return executeAt<InBatch>(a, fetchDecoded(a));
}

// The step after its checks and its fetch: dispatch, the post-instruction
// address error and the result.
template <bool InBatch>
SH2_ALWAYS_INLINE Sh2StepResult Sh2Core::executeAt(uint32_t a, const DecodedInstruction& d) {
  const uint16_t opcode = d.opcode;
  const uint8_t cls = d.cls;
  const Handler handler = d.handler;
  Sh2Exception exception = Sh2Exception::None;
  uint8_t vector = 0;
  uint32_t cycles = 1;
  if (opcode == kNop) {
    pc = a + 2;
  } else if (cls == kClassPlain) [[likely]] {
    const NonBranchResult op = handler(*this, opcode, a);
    cycles = op.cycles;
    if (op.exception != Sh2Exception::None) [[unlikely]] {
      const Sh2StepResult entry = enterException(op.exception, op.vector, op.returnPc, a, opcode, op.cycles);
      exception = entry.exception;
      vector = entry.vector;
      cycles = entry.cycles;
    } else {
      pc = a + 2;
    }
  } else {
    switch (cls) {
      case kClassRegisterLoad: {
        const uint32_t address = r[(opcode >> 4) & 0xF];
        if ((address & 3) || inByteOnChipArea(address)) addressErrorPending = true;
        r[(opcode >> 8) & 0xF] = host.readMemory32(address);
        if (registerLoadCounter) ++*registerLoadCounter;
        pc = a + 2;
        break;
      }
      case kClassConditional:
        if (conditionTaken(opcode, sr)) {
          host.fetchMemoAddress = kNoFetchMemo;
          pc = a + 4 + sext8(opcode) * 2;
          cycles = 3;
          if (InBatch && isPollLoopBranch(opcode)) {
            foldCachedPollLoop(Sh2StepResult{false, Sh2Exception::None, 0, opcode, a, 3});
            foldHostPollLoop(a, opcode, 3 + host.extraCycles, false);
          }
        } else {
          pc = a + 2;
        }
        break;
      case kClassDelayedBranch: {
        const Sh2StepResult branch = executeDelayedBranch(opcode);
        exception = branch.exception;
        vector = branch.vector;
        cycles = branch.cycles;
        break;
      }
      case kClassConditionalDelayed:
        if (conditionTaken(opcode, sr)) {
          const Sh2StepResult branch = executeConditionalDelayedBranch(opcode);
          exception = branch.exception;
          vector = branch.vector;
          cycles = branch.cycles;
        } else {
          pc = a + 2;
          interruptBlocked = true;
        }
        break;
    }
  }
  return finishStep(a, opcode, exception, vector, cycles);
}

// lastStep, stored field by field (see stepInline).
SH2_ALWAYS_INLINE void Sh2Core::recordStep(uint32_t a, uint16_t opcode, Sh2Exception exception,
                                           uint8_t vector, uint32_t cycles) {
  lastStep.stopped = false;
  lastStep.exception = exception;
  lastStep.vector = vector;
  lastStep.opcode = opcode;
  lastStep.pc = a;
  lastStep.cycles = cycles;
}

// The end of a fetched instruction's step: its post-instruction address
// error, the host's wait cycles, the idle-loop memo and the result.
SH2_ALWAYS_INLINE Sh2StepResult Sh2Core::finishStep(uint32_t a, uint16_t opcode, Sh2Exception exception,
                                                    uint8_t vector, uint32_t cycles) {
  // Faults of the instruction's own accesses (or of RTE's pops) are taken
  // after it, stacking the next pc or the branch target.
  if (addressErrorPending && exception == Sh2Exception::None) [[unlikely]] {
    interruptBlocked = false;
    enterAddressErrorStack(pc);
    exception = Sh2Exception::AddressError;
    vector = kAddressErrorVector;
    cycles += 5;
  }
  cycles += host.extraCycles;
  host.extraCycles = 0;
  // A pass from a cache line takes 2 cycles. One that waits for its fetches
  // is the pass every later one repeats when the step before it was a pass
  // of the same loop: that pass's taken branch emptied the prefetch memo,
  // as this one's does (a first pass may have found its word in the memo).
  if (idleLoopReusable && cycles != 2 &&
      (exception != Sh2Exception::None || lastStep.pc != a || lastStep.opcode != opcode ||
       lastStep.exception != Sh2Exception::None)) [[unlikely]]
    idleLoopReusable = false;
  recordStep(a, opcode, exception, vector, cycles);
  return Sh2StepResult{false, exception, vector, opcode, a, cycles};
}

Sh2StepResult Sh2Core::step() {
  return stepInline<false>();
}

// --- Batches ---

uint32_t Sh2Core::priceInstructionAt(uint32_t address, bool t) const {
  const uint16_t op = peekWord(address);
  const uint32_t srT = t ? 1u : 0u;
  switch (budgetTables->opcodeClass(op)) {
    case kClassConditional: return conditionTaken(op, srT) ? 3 : 1;
    case kClassConditionalDelayed: {
      if (!conditionTaken(op, srT)) return 1;
      const uint8_t slot = budgetTables->delaySlotCycles[peekWord(address + 2)];
      return slot == kNotInSlot ? 5 : slot + 1u;
    }
    case kClassDelayedBranch: {
      const uint8_t slot = budgetTables->delaySlotCycles[peekWord(address + 2)];
      return slot == kNotInSlot ? 5 : budgetTables->cycles(op) + uint32_t{slot};
    }
    default: return budgetTables->cycles(op);
  }
}

void Sh2Core::foldCachedPollLoop(Sh2StepResult result) {
  const uint64_t consumed = *batchConsumed;
  if (addressErrorPending || host.extraCycles != 0) return;
  if (batchBudget < consumed || batchBudget - consumed < uint64_t{result.cycles} + 5) return;
  if (result.cycles != 3 || result.stopped || result.exception != Sh2Exception::None || result.vector != 0)
    return;
  if (result.pc != pc + 4) return;
  if (!conditionTaken(result.opcode, sr)) return;
  if (sleeping || interruptBlocked || host.stopBatch || host.stopAfterNextInstruction) return;
  if (((result.pc ^ pc) & ~0xFu) != 0 || interruptAcceptable()) return;
  if (!host.canReuseIdleLoopFetch(pc) || !host.canReuseIdleLoopFetch(pc + 2)) return;
  const uint16_t load = peekWord(pc);
  const uint16_t test = peekWord(pc + 2);
  if ((load >> 8) != 0x84 || (test >> 8) != 0xC8 || peekWord(result.pc) != result.opcode) return;
  // The loop's TST must reproduce the current T from the byte already in R0.
  if (r[0] != sext8(r[0])) return;
  if (((test & r[0] & 0xFF) != 0) == ((sr & kSrT) != 0)) return;
  const uint32_t address = r[(load >> 4) & 0xF] + (load & 0xF);
  if (address >= 0xFFFFFF00u || !host.canReuseCachedPollByte(address, static_cast<uint8_t>(r[0]))) return;
  *batchConsumed = consumed + (batchBudget - result.cycles - consumed) / 5 * 5;
  if (pollFoldCounter) ++*pollFoldCounter;
}

// Every pass of the loop runs its three words as the pass before did: they
// are decoded in their lines' current epochs and either all reused without a
// fetch or all served through the prefetch memo, which each pass's taken
// branch empties, so that each pass reads the same 4-byte groups with the
// same waits. The host answers the passes' reads; the last pass's value in R0
// must keep the branch taken, and R0 and T are left as that pass leaves them.
// The passes end where fewer than the largest cost would remain, so that no
// instruction among them is priced. In the quiet steps the last may be the
// load of a pass whose read stops the batch (the detector parks the core):
// the step is then that load's, as the quiet steps end after it.
SH2_NOINLINE bool Sh2Core::foldHostPollLoop(uint32_t branch, uint16_t opcode, uint32_t branchCycles,
                                            bool mayEndInLoad) {
  const uint32_t head = pc;
  const uint64_t end = *batchConsumed + branchCycles + budgetTables->largestCost;
  if (batchBudget <= end || branch != head + 4 || sleeping || interruptBlocked || addressErrorPending ||
      host.stopBatch || host.stopAfterNextInstruction || interruptAcceptable())
    return false;
  const DecodedInstruction* words[3];
  uint32_t reused = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t a = head + 2 * i;
    const DecodedInstruction& d = decoded[(a >> 1) & (kDecodedEntries - 1)];
    if (d.address != a || d.epoch != host.codeEpoch[Sh2Host::codeEpochIndex(a)]) return false;
    if (d.reuseTag == a)
      ++reused;
    else if (d.prefetchWait == Sh2Host::kNoPrefetchedFetch)
      return false;
    words[i] = &d;
  }
  const uint16_t load = words[0]->opcode, test = words[1]->opcode;
  if (!isHostPollLoad(load) || (load & 0xF0) == 0 || !testsR0Only(test) || words[2]->opcode != opcode)
    return false;
  uint32_t fetchWait = 0;
  if (reused == 0) {
    // From an empty memo: a head at $xxx2 reads its own group and the next
    // (whose second word is the branch), one at $xxx0 its own (with the
    // test) and the branch's.
    fetchWait = words[0]->prefetchWait + ((head & 2) ? words[1]->prefetchWait : words[2]->prefetchWait);
  } else if (reused != 3) {
    return false;
  }
  Sh2Host::PollReads reads;
  reads.word = (load >> 8) == 0x85;
  reads.address = r[(load >> 4) & 0xF] + ((load & 0xF) << (reads.word ? 1 : 0));
  reads.head = head;
  reads.first = *batchConsumed + branchCycles;
  reads.loopCycles = words[0]->cycles + words[1]->cycles + 3 + fetchWait;
  reads.room = batchBudget - end;
  reads.mayEndInLoad = mayEndInLoad;
  uint16_t value = 0;
  uint32_t wait = 0;
  bool endsInLoad = false;
  const uint32_t n = host.alikePollReads(reads, value, wait, endsInLoad);
  if (n == 0) return false;
  const uint32_t whole = endsInLoad ? n - 1 : n;
  const uint32_t r0 = r[0], t = sr;
  r[0] = reads.word ? sext16(value) : sext8(value);
  if (whole != 0) {
    words[1]->handler(*this, test, head + 2);
    if (!conditionTaken(opcode, sr)) {
      r[0] = r0;
      sr = t;
      return false;
    }
  }
  host.takePollReads(reads, n);
  *batchConsumed += uint64_t{whole} * (reads.loopCycles + wait);
  if (hostPollFoldCounter) ++*hostPollFoldCounter;
  if (!endsInLoad) return false;
  // The last pass ran its load alone, from an empty memo as every pass: a
  // head at $xxx0 leaves the test's word in it.
  const uint32_t loadCycles = words[0]->cycles + (reused == 0 ? words[0]->prefetchWait : 0u) + wait;
  *batchConsumed += branchCycles + loadCycles;
  batchConsumedSoFar = *batchConsumed;
  pc = head + 2;
  if (reused == 0 && !(head & 2)) {
    host.fetchMemoAddress = head + 2;
    host.fetchMemoWord = test;
  }
  recordStep(head, load, Sh2Exception::None, 0, loadCycles);
  return true;
}

uint64_t Sh2Core::repeatableCountedLoopCycles() const {
  const Sh2StepResult& last = lastStep;
  // Most DTs are not followed by a BF back to them: ask that first.
  if (!isDt(last.opcode) || peekWord(pc) != kBfBackToDt) return 0;
  if (last.stopped || last.exception != Sh2Exception::None || last.cycles != 1) return 0;
  if (pc != last.pc + 2 || sleeping || interruptBlocked || (sr & kSrT)) return 0;
  if (host.stopBatch || host.stopAfterNextInstruction) return 0;
  if (interruptPending && pendingLevel > ((sr >> 4) & 0xF)) return 0;
  const uint32_t n = r[(last.opcode >> 8) & 0xF];
  if (n == 0) return 0;
  if (!host.canReuseIdleLoopFetch(last.pc) || peekWord(last.pc) != last.opcode) return 0;
  return uint64_t{n} * 4;
}

namespace {
// Clears the batch members on every exit, also when a host operation throws.
struct BatchScope {
  Sh2Core& core;
  ~BatchScope() {
    core.batchConsumed = nullptr;
    core.batchBudget = 0;
    core.batchRunning = false;
  }
};
}  // namespace

// The counted-loop skip after a DT (the batch's step 8).
SH2_ALWAYS_INLINE void Sh2Core::skipCountedLoop(uint16_t dt, uint64_t& consumed, uint64_t budget) {
  // Most DTs are not followed by the BF back: asked here, inline, the
  // recognition's call is spared for them.
  if (budget - consumed < 4 || peekWord(pc) != kBfBackToDt) return;
  const uint64_t k = repeatableCountedLoopCycles();
  const uint64_t s = std::min(k, (budget - consumed) & ~uint64_t{3});
  if (s == 0) return;
  uint32_t& n = r[(dt >> 8) & 0xF];
  n -= static_cast<uint32_t>(s / 4);
  sr = (sr & ~kSrT) | (n == 0 ? 1u : 0u);
  consumed += s;
  batchConsumedSoFar = consumed;
}

// The shortcuts after a batch step (its steps 7 and 8).
SH2_ALWAYS_INLINE void Sh2Core::afterBatchStep(const Sh2StepResult& result, uint64_t& consumed,
                                               uint64_t budget) {
  if (consumed >= budget) return;
  // A BRA-to-itself whose passes repeat: nothing can change until the budget
  // ends, so spend it in whole passes; a last one that only partly fits is
  // left to the batch's own pricing.
  if (idleLoopReusable && pc == result.pc && !sleeping && !host.stopBatch && !host.stopAfterNextInstruction &&
      !interruptAcceptable()) [[unlikely]] {
    const uint64_t pass = result.cycles;
    consumed += (budget - consumed) / pass * pass;
    batchConsumedSoFar = consumed;
  }
  if (isDt(result.opcode)) skipCountedLoop(result.opcode, consumed, budget);
}

// Between two batch steps nothing asks for the checks that open a step: the
// stop flags are clear, nothing sleeps, no interrupt is pending at a level
// the I field lets through (so the interrupt block does not matter), no idle
// loop is remembered, and the pc can be fetched.
SH2_ALWAYS_INLINE bool Sh2Core::quietBetweenSteps() const {
  return !host.stopBatch && !host.stopAfterNextInstruction && !sleeping && !idleLoopReusable &&
         !badFetchAddress(pc) && !(interruptPending && pendingLevel > ((sr >> 4) & 0xF));
}

// The rarer ends of quiet steps, out of the loop so that the loop's own
// values stay in registers across the handlers' calls.

// The exact form's pricing, which quiet steps need only within the largest
// cost of the budget's end: with no interrupt to take and a fetchable pc the
// batch compares the remaining cycles with the remembered stop or the price.
// False when the step does not fit, or its price needs its slot or a fetch:
// the batch then runs its full step sequence.
SH2_NOINLINE bool Sh2Core::quietStepFits(uint32_t a, uint64_t remaining) const {
  const DecodedInstruction& d = decoded[(a >> 1) & (kDecodedEntries - 1)];
  if (d.reuseTag != a || d.epoch != host.codeEpoch[Sh2Host::codeEpochIndex(a)]) return false;
  if (d.kind == kDecodedGeneral || d.kind == kDecodedBranch) return false;
  const bool t = (sr & kSrT) != 0;
  const uint32_t price = budgetStopValid && budgetStopPc == a && budgetStopT == t ? budgetStopCost
                         : d.kind == kDecodedConditional ? (conditionTaken(d.opcode, sr) ? 3u : 1u)
                                                         : uint32_t{d.cycles};
  return remaining >= price;
}

// A step with its full execution and the batch's own end of a step: a word
// the host does not let stand, TRAPA, SLEEP and no instruction. True while
// the batch stays quiet.
SH2_NOINLINE bool Sh2Core::quietFullStep(uint32_t a, uint64_t& consumed, uint64_t budget) {
  DecodedInstruction& d = decoded[(a >> 1) & (kDecodedEntries - 1)];
  const bool reuse = d.reuseTag == a && d.epoch == host.codeEpoch[Sh2Host::codeEpochIndex(a)];
  interruptBlocked = false;
  addressErrorPending = false;
  const Sh2StepResult result = executeAt<true>(a, reuse ? d : fetchDecoded(a));
  consumed += result.cycles;  // a poll fold may have moved it
  batchConsumedSoFar = consumed;
  afterBatchStep(result, consumed, budget);
  return consumed < budget && quietBetweenSteps();
}

// A delayed branch the loop does not run itself (not taken, RTE, the idle
// loop's BRA, or a slot that may reach the host). True while the batch stays
// quiet.
SH2_NOINLINE bool Sh2Core::quietBranchStep(uint32_t a, uint16_t opcode, uint8_t cls, uint64_t& consumed,
                                           uint64_t budget) {
  Sh2StepResult branch{false, Sh2Exception::None, 0, opcode, a, 1};
  if (cls == kClassDelayedBranch) {
    branch = executeDelayedBranch(opcode);
  } else if (conditionTaken(opcode, sr)) {
    branch = executeConditionalDelayedBranch(opcode);
  } else {
    pc = a + 2;
    interruptBlocked = true;
  }
  const Sh2StepResult result = finishStep(a, opcode, branch.exception, branch.vector, branch.cycles);
  consumed += result.cycles;
  batchConsumedSoFar = consumed;
  // Exceptions and the idle loop take the batch's own end of a step; the
  // slot may have raised a stop flag or an interrupt, or gone to sleep.
  if (result.exception != Sh2Exception::None || idleLoopReusable) {
    afterBatchStep(result, consumed, budget);
    return false;
  }
  return quietBetweenSteps();
}

// An access of a plain step faulted: the step's post-instruction address
// error. The batch then runs its full step sequence.
SH2_NOINLINE void Sh2Core::quietFaultedStep(uint32_t a, uint16_t opcode, uint32_t cycles,
                                            uint64_t& consumed) {
  consumed += finishStep(a, opcode, Sh2Exception::None, 0, cycles).cycles;
  batchConsumedSoFar = consumed;
}

SH2_NOINLINE void Sh2Core::quietCountedLoop(uint16_t dt, uint64_t& consumed, uint64_t budget) {
  skipCountedLoop(dt, consumed, budget);
}

// The batch's steps while it stays quiet: with the checks that open a step
// known to pass, a step is its execution, and where the host lets the core
// reuse the decoded word, the kind of the instruction says what the end of
// the step must look at.
// - Register instructions cannot raise an exception, wait, call the host or
//   change anything the opening checks look at: their handler and the
//   bookkeeping are the whole step.
// - The other plain instructions (not TRAPA, SLEEP or no instruction) may
//   fault, wait, block interrupts, change SR or let the host raise a stop
//   flag or an interrupt: their ends check exactly that.
// - BT and BF only move the pc; a taken delayed branch whose slot is a
//   register instruction only moves the pc and PR besides; other delayed
//   branches may enter an exception or the idle loop, and their slots may
//   do what a plain instruction does.
// Every word the host does not let stand, and TRAPA, SLEEP and no
// instruction, take the step's full execution and the batch's own end of a
// step. Returns when the batch must run its full step sequence again: when
// the exact form's price check needs more than the decoded word (fewer than
// its largest cost remain), or after a step that leaves the batch not quiet.
template <bool Overshoot>
SH2_NOINLINE void Sh2Core::runQuietSteps() {
  // The exact form prices the next step when fewer cycles than its largest
  // cost remain: below this count no step needs a price.
  const uint64_t pricedBelow = budgetTables->largestCost;
  const uint64_t unpriced = Overshoot                    ? batchBudget
                            : batchBudget >= pricedBelow ? batchBudget - pricedBelow + 1
                                                         : 0;
  DecodedInstruction* const table = decoded.get();
  const uint64_t* const epochs = host.codeEpoch;
  uint32_t a = pc;
  uint64_t spent = *batchConsumed;
  for (;;) {
    if (spent >= unpriced) [[unlikely]] {
      if (Overshoot || spent >= batchBudget || !quietStepFits(a, batchBudget - spent)) break;
    }
    const DecodedInstruction& d = table[(a >> 1) & (kDecodedEntries - 1)];
    const uint8_t kind = d.kind;
    const uint16_t opcode = d.opcode;
    // The wait of a word served through the prefetch memo, for the kinds
    // whose ends below do not add the host's wait cycles.
    uint32_t wait = 0;
    if (d.reuseTag != a || d.epoch != epochs[Sh2Host::codeEpochIndex(a)] || kind == kDecodedGeneral)
        [[unlikely]] {
      // A word the host serves through its prefetch memo is fetched here as
      // the host would (reusePrefetched), and runs as a reused one but for
      // the wait; so do the kinds whose end the loop gives, but for a
      // delayed branch.
      const bool prefetched = kind != kDecodedGeneral && kind != kDecodedBranch && d.address == a &&
                              d.prefetchWait != Sh2Host::kNoPrefetchedFetch &&
                              d.epoch == epochs[Sh2Host::codeEpochIndex(a)];
      if (!prefetched || !reusePrefetchedInline(d, a)) {
        *batchConsumed = spent;
        if (!quietFullStep(a, *batchConsumed, batchBudget)) return;
        a = pc;
        spent = *batchConsumed;
        continue;
      }
      if (kind == kDecodedRegister || kind == kDecodedConditional) {
        wait = host.extraCycles;
        host.extraCycles = 0;
      }
    }
    // What every step clears before its fetch.
    interruptBlocked = false;
    addressErrorPending = false;
    if (kind == kDecodedRegister) {
      // lastStep with the wait for its cycles is stored before the call (the
      // handler does not read it), so that nothing of the entry lives across
      // the call; the handler charges the table's cost.
      recordStep(a, opcode, Sh2Exception::None, 0, wait);
      const uint32_t cycles = d.handler(*this, opcode, a).cycles + lastStep.cycles;
      lastStep.cycles = cycles;
      spent += cycles;
      a += 2;
      pc = a;
      batchConsumedSoFar = spent;
      // A wait may take the fast form past the budget, where no loop is
      // skipped.
      if (isDt(lastStep.opcode) && spent < batchBudget) [[unlikely]] {
        // Most DTs are not followed by the BF back, which their next
        // entry often shows.
        uint16_t next;
        if (!knownWord(a, next) || next == kBfBackToDt) {
          *batchConsumed = spent;
          quietCountedLoop(lastStep.opcode, *batchConsumed, batchBudget);
          spent = *batchConsumed;
        }
      }
      if (a >= 0xFFFFFE00u) break;
      continue;
    }
    if (kind == kDecodedPlain || kind == kDecodedRegisterLoad) {
      *batchConsumed = spent;
      uint32_t cycles;
      if (kind == kDecodedPlain) {
        cycles = d.handler(*this, opcode, a).cycles;
      } else {
        const uint32_t address = r[(opcode >> 4) & 0xF];
        if ((address & 3) || inByteOnChipArea(address)) addressErrorPending = true;
        r[(opcode >> 8) & 0xF] = host.readMemory32(address);
        if (registerLoadCounter) ++*registerLoadCounter;
        cycles = 1;
      }
      pc = a + 2;
      if (addressErrorPending) [[unlikely]] {
        quietFaultedStep(a, opcode, cycles, *batchConsumed);
        return;
      }
      cycles += host.extraCycles;
      host.extraCycles = 0;
      recordStep(a, opcode, Sh2Exception::None, 0, cycles);
      spent += cycles;
      batchConsumedSoFar = spent;
      a += 2;
      // The access may have raised a stop flag or an interrupt.
      if (host.stopBatch || host.stopAfterNextInstruction || a >= 0xFFFFFE00u ||
          (interruptPending && pendingLevel > ((sr >> 4) & 0xF)))
        break;
      continue;
    }
    if (kind == kDecodedConditional) {
      uint32_t cycles = 1 + wait;
      uint32_t next = a + 2;
      if (conditionTaken(opcode, sr)) {
        host.fetchMemoAddress = kNoFetchMemo;
        next = a + 4 + sext8(opcode) * 2;
        cycles = 3 + wait;
        // Both folds need a byte load at the loop's head (the host's fold a
        // word load too): the entry there, decoded as the pass before ran
        // it, rules most poll loops out at once (those that load longs or
        // through other forms), sparing the folds' own checks, all
        // questions. A fetch that waited leaves the cached fold nothing to
        // do, and so does a loop whose known words are not a byte load and a
        // TST.
        if (isPollLoopBranch(opcode) && isHostPollLoad(table[(next >> 1) & (kDecodedEntries - 1)].opcode))
            [[unlikely]] {
          pc = next;
          *batchConsumed = spent;
          if (wait == 0 && mayFoldPollLoop(next))
            foldCachedPollLoop(Sh2StepResult{false, Sh2Exception::None, 0, opcode, a, 3});
          // A loop the cached fold took leaves the host fold no room.
          if (*batchConsumed == spent && mayFoldHostPollLoop(next) &&
              foldHostPollLoop(a, opcode, cycles, true)) {
            // The fold ended in a load whose read stopped the batch.
            spent = *batchConsumed;
            a = pc;
            break;
          }
          spent = *batchConsumed;
        }
      }
      recordStep(a, opcode, Sh2Exception::None, 0, cycles);
      spent += cycles;
      batchConsumedSoFar = spent;
      a = next;
      pc = a;
      if (a >= 0xFFFFFE00u) break;
      continue;
    }
    // The delayed branches.
    if (const DecodedInstruction* slot = registerSlot(d, a)) {
      // A taken branch whose slot only computes on registers: no host
      // call, fault or change to what the opening checks look at, so the
      // step is the branch and its slot, run here.
      const uint32_t target =
          d.cls == kClassConditionalDelayed ? a + 4 + sext8(opcode) * 2 : delayedBranchTarget(opcode, a);
      const uint32_t cycles = 1 + slot->handler(*this, slot->opcode, target - 2).cycles;
      host.fetchMemoAddress = kNoFetchMemo;
      recordStep(a, opcode, Sh2Exception::None, 0, cycles);
      a = target;
      pc = a;
      spent += cycles;
      batchConsumedSoFar = spent;
      if (badFetchAddress(a)) break;
      continue;
    }
    *batchConsumed = spent;
    if (!quietBranchStep(a, opcode, d.cls, *batchConsumed, batchBudget)) return;
    a = pc;
    spent = *batchConsumed;
  }
  *batchConsumed = spent;
}

template <bool Overshoot>
uint64_t Sh2Core::runCycleBudgetImpl(uint64_t budget, bool firstInstructionIgnoresStop) {
  uint64_t consumed = 0;
  batchConsumed = &consumed;
  batchConsumedSoFar = 0;
  batchBudget = budget;
  batchRunning = true;
  BatchScope scope{*this};
  host.extraCycles = 0;
  if (budget == 0) return 0;
  bool honourStops = !firstInstructionIgnoresStop;
  for (;;) {
    if (honourStops && host.stopBatch) break;
    if constexpr (!Overshoot) {
      const uint64_t remaining = budget - consumed;
      if (remaining < kInterruptEntryCycles) [[unlikely]] {
        if (sleeping) {
          if (interruptAcceptable()) break;
        } else if (badFetchAddress(pc)) {
          if (remaining < kFetchAddressErrorCycles) break;
        } else if (interruptAcceptable()) {
          break;
        } else if (remaining < budgetTables->largestCost) {
          const bool t = (sr & kSrT) != 0;
          if (budgetStopValid && budgetStopPc == pc && budgetStopT == t) {
            if (remaining < budgetStopCost) break;
          } else {
            const uint32_t price = priceInstructionAt(pc, t);
            if (remaining < price) {
              budgetStopPc = pc;
              budgetStopCost = price;
              budgetStopT = t;
              budgetStopValid = true;
              break;
            }
          }
        }
      }
    }
    if (honourStops && host.stopAfterNextInstruction) {
      host.stopBatch = true;
      host.stopAfterNextInstruction = false;
    }
    const Sh2StepResult result = stepInline<true>();
    consumed += result.cycles;
    batchConsumedSoFar = consumed;
    afterBatchStep(result, consumed, budget);
    if (consumed >= budget) break;
    honourStops = true;
    if (quietBetweenSteps()) {
      runQuietSteps<Overshoot>();
      if (consumed >= budget) break;
    }
  }
  return consumed;
}

template uint64_t Sh2Core::runCycleBudgetImpl<false>(uint64_t, bool);
template uint64_t Sh2Core::runCycleBudgetImpl<true>(uint64_t, bool);

}  // namespace zudarodi
