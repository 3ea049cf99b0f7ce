#pragma once
// Motorola 68000 interpreter. One call of execute() runs one instruction (or
// the rest of a suspended one) and times every bus access to the CPU cycle.
// Every accessor, handler and exception routine exists in a direct form
// (always completes) and a resumable form (may report a stalled access, in
// which case the instruction is replayed later from its transcript); both are
// produced from one template definition.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "cpu/clock_limit.h"
#include "cpu/debug_event_ring.h"

namespace zudarodi {

class M68K;
class M68KPcStops;

// Status register bits: the condition codes (C V Z N X, together the CCR),
// the interrupt mask, supervisor and trace; the bits that exist, and the
// system byte that only supervisor writes change.
inline constexpr uint16_t kSrC = 0x0001;
inline constexpr uint16_t kSrV = 0x0002;
inline constexpr uint16_t kSrZ = 0x0004;
inline constexpr uint16_t kSrN = 0x0008;
inline constexpr uint16_t kSrX = 0x0010;
inline constexpr uint16_t kSrNzvc = kSrN | kSrZ | kSrV | kSrC;
inline constexpr uint16_t kSrCcr = kSrX | kSrNzvc;
inline constexpr uint16_t kSrInterruptMask = 0x0700;
inline constexpr uint16_t kSrSupervisor = 0x2000;
inline constexpr uint16_t kSrTrace = 0x8000;
inline constexpr uint16_t kSrImplemented = kSrTrace | kSrSupervisor | kSrInterruptMask | kSrCcr;
inline constexpr uint16_t kSrSystemByte = 0xFF00;

// DRAM refresh, in master clocks: the refresh period, the length of a bus
// access (four cycles), and the work-RAM refresh window with the stretch near
// its end in which a work-RAM access waits.
inline constexpr uint32_t kRefreshPeriodMclk = 896;
inline constexpr uint64_t kBusAccessMclk = 28;
inline constexpr uint64_t kRamRefreshWindowMclk = 931;
inline constexpr uint64_t kRamRefreshLateStartMclk = 784;
inline constexpr uint64_t kRamRefreshLateEndMclk = 888;

// Checks of the 68000's save-state records (visitor convention of the save
// states: f(x) writes or reads x, f.refuseUnless refuses a load).
namespace m68k_saved {
// A cycle count within one instruction's reach.
inline constexpr int32_t kCyclesLimit = 100000;

template <class F>
void cycles(F& f, int32_t& v) {
  f(v);
  f.refuseUnless(v >= 0 && v <= kCyclesLimit);
}
template <class F>
void level(F& f, int32_t& v) {
  f(v);
  f.refuseUnless(v >= -1 && v <= 7);
}
template <class F>
void clock(F& f, uint64_t& v) {
  f(v);
  f.refuseUnless(v < kClockLimit);
}
template <class F>
void phase(F& f, uint32_t& v) {
  f(v);
  f.refuseUnless(v < kRefreshPeriodMclk);
}
template <class F>
void flag(F& f, uint8_t& v) {
  f(v);
  f.refuseUnless(v <= 1);
}
}  // namespace m68k_saved

// Result of a resumable 16-bit transfer.
struct M68KStepWord {
  uint16_t value = 0;
  bool completed = false;
};

enum class M68KAccessKind : uint8_t;

// The only way the CPU reaches memory and devices.
class M68KBus {
 public:
  virtual ~M68KBus() = default;
  virtual uint8_t read8(uint32_t address) = 0;
  virtual uint8_t read8(uint32_t address, int32_t cycleOffset) = 0;
  virtual uint16_t read16(uint32_t address) = 0;
  virtual uint16_t read16(uint32_t address, int32_t cycleOffset) = 0;
  virtual void write8(uint32_t address, uint8_t value) = 0;
  virtual void write8(uint32_t address, uint8_t value, int32_t cycleOffset) = 0;
  virtual void write16(uint32_t address, uint16_t value) = 0;
  virtual void write16(uint32_t address, uint16_t value, int32_t cycleOffset) = 0;
  virtual bool isM68KBusStalled() const = 0;
  virtual bool isM68KAccessBlocked(uint32_t address) {
    (void)address;
    return false;
  }
  virtual int32_t accessWaitCycles(uint32_t address, int size, bool isWrite) const {
    (void)address, (void)size, (void)isWrite;
    return 0;
  }
  virtual bool prepareTimedAccess(uint32_t address, int size, bool isWrite, uint16_t value,
                                  int32_t cycleOffset) {
    (void)address, (void)size, (void)isWrite, (void)value, (void)cycleOffset;
    return true;
  }
  // The queries a new access makes before its transfer, merged into two calls
  // so a bus can answer them together. The first is asked before the access's
  // refresh timing: whether the bus is stalled and, if not, the fixed wait.
  struct AccessWait {
    bool stalled = false;
    int32_t cycles = 0;
  };
  // (The defaults are defined out of line so that callers make one plain
  // indirect call instead of guessing at the default's inner calls.)
  virtual AccessWait stallOrWaitCycles(uint32_t address, int size, bool isWrite) const;
  // The second is asked once the completion cycle is known: false defers the access.
  virtual bool prepareAccess(uint32_t address, int size, bool isWrite, bool timed, uint16_t value,
                             int32_t cycleOffset);
  // Plain memory the CPU may read by itself right now: a byte read below
  // `limit` (a word read whose second byte is below it) would be neither
  // stalled, waited nor deferred by this bus, costs no fixed wait and has no
  // side effect, and reads `base[address]`. A bus offers a window only while
  // isM68KBusStalled() is false. The transcript asks when an
  // instruction starts and again after every access that reached the bus,
  // since only those can change the answer. The default offers nothing.
  // Work RAM (64 KB at 0xE00000, mirrored up to 0xFFFFFF) may be offered as
  // well, for reads whose cycle offset is at most `ramUntilOffset`, and for
  // writes under the same bound when `ramWritable` is set (storing to `ram`
  // is then all such a write does). Reads below `limit` may have a bound of
  // their own, `romUntilOffset`.
  // Accesses outside the window that the bus can take back, for the
  // direct form (a bus keeps one for each kind it offers): `access`
  // performs one completing at `cycle` (counted as the transcript counts an
  // access's completion) and returns true, or does nothing and returns false
  // when it needs the transcript; `undo` takes back what the served ones of
  // the current instruction did (the direct form gave up). Such accesses
  // wait no fixed cycles and are never refused afterwards by the bus.
  struct DirectDoor {
    bool (*access)(void* context, M68KAccessKind kind, uint32_t address, uint16_t value, int32_t cycle,
                   uint16_t& out) = nullptr;
    void (*undo)(void* context) = nullptr;
    // The same access again where the door served one in the same call of
    // the CPU and nothing but the CPU's own direct-form run has happened
    // since (a status poll's next pass): served as `access` would serve it,
    // from what the door worked out then, or false where `access` must be
    // asked (it is, at once). Optional.
    bool (*repeat)(void* context, M68KAccessKind kind, uint32_t address, uint16_t value, int32_t cycle,
                   uint16_t& out) = nullptr;
    // Reads in [retryFrom, retryTo] the door refuses only for a while (they
    // come due later), not by address: a give-up there does not keep the
    // next starts of the instruction from the direct form.
    uint32_t retryFrom = 1, retryTo = 0;
    // The door also takes an interrupt's acknowledge (kind
    // InterruptAcknowledge, the level as the value), as the bus's handler
    // would at that cycle, with its undo: the direct form then takes the
    // interrupt's entry too, with the transcript's order of accesses.
    bool acknowledges = false;
  };
  struct DirectReadWindow {
    const uint8_t* base = nullptr;
    uint32_t limit = 0;
    uint8_t* ram = nullptr;
    int32_t ramUntilOffset = 0;
    bool ramWritable = false;
    // The bus reads the start cycle of the last access its window served
    // (M68K::lastDirectAccessCycle). Off, the direct form keeps no count.
    // The door's accesses count among them.
    bool notesLastAccess = false;
    int32_t romUntilOffset = std::numeric_limits<int32_t>::max();
    // (`writable`'s start, here where it fills a gap: the struct is made at
    // every window take, so it stays small.)
    uint32_t writableFrom = 0;
    // Accesses outside the window that the bus can take back (see
    // DirectDoor), with the context its functions are given. Null: none.
    const DirectDoor* door = nullptr;
    void* doorContext = nullptr;
    // Writes of the direct form from `writableFrom` up to `limit` (a word
    // write whose second byte is below it) that only store to
    // `writable[address]` (the memory `base` reads), under the bounds of
    // the window's reads; taken back as work-RAM stores are. Null: none.
    // Offered with the door alone (without one, none).
    uint8_t* writable = nullptr;
  };
  virtual DirectReadWindow directReadWindow() const;
  // A read or work-RAM access the window finds past its bounds only because
  // the bus's own catch-up had not reached it: brings that catch-up to the
  // access (completing at `cycle`) as the whole path would first, and
  // returns the bound the window then has (as `ramUntilOffset`, which
  // `romUntilOffset` takes too), or -1 when the access must go the whole
  // way (the default). `lastAccessCycle` is the start cycle of the last
  // access the window served in this instruction (-1: none), which the
  // whole path would have noted by then (notesLastAccess). Asked only past
  // a bound, so it is not part of the window every instruction takes.
  virtual int32_t lateDirectAccess(int32_t cycle, int32_t lastAccessCycle);
  virtual uint8_t debugPeek8(uint32_t address) const = 0;
  virtual uint16_t debugPeek16(uint32_t address) const = 0;
  virtual uint32_t debugPeek32(uint32_t address) const = 0;
};

// The register file; the part of the CPU that checkpoints copy.
struct M68KState {
  uint32_t d[8] = {};
  uint32_t a[8] = {};
  uint32_t pc = 0;
  uint32_t usp = 0;
  uint32_t ssp = 0;
  uint16_t sr = 0;
  uint16_t ir = 0;
  int32_t cycles = 0;
  bool stopped = false;
  bool halted = false;
  int32_t pendingInterruptLevel = -1;

  bool operator==(const M68KState&) const = default;

  // The saved register block (90 bytes).
  template <class F>
  void visitState(F& f) {
    f(d), f(a), f(pc), f(usp), f(ssp), f(sr), f(ir);
    m68k_saved::cycles(f, cycles);
    f(stopped), f(halted);
    m68k_saved::level(f, pendingInterruptLevel);
  }
};

struct M68KPrefetchState {
  bool valid = false;
  uint16_t head[2] = {};
  uint16_t words[8] = {};
  uint64_t count = 0;
  uint32_t windowAddress = 0;
  uint32_t fetchAddress = 0;
};

struct M68KResumeCheckpoint {
  M68KState state;
  uint8_t prefetchValid = 0;
  uint32_t prefetchWindowAddress = 0;
  uint32_t prefetchFetchAddress = 0;
  uint32_t prefetchCount = 0;
  uint16_t prefetchWords[8] = {};
  uint64_t totalCycles = 0;
  uint64_t instructionStartMclk = 0;
  uint64_t mclk = 0;
  uint64_t refreshAnchorMclk = 0;
  uint64_t busFreeMclk = 0;
  uint64_t ramRefreshWindowMclk = 0;
  uint32_t refreshPhase = 0;
  uint32_t instructionPc = 0;
  uint16_t instructionIr = 0;
  uint8_t traceSuppressed = 0;

  // The saved record of a transcript's checkpoint. The CPU's own block uses
  // the same register, clock and prefetch records in another order.
  template <class F>
  void visitState(F& f) {
    f(state);
    visitPrefetch(f);
    visitClocks(f);
    m68k_saved::phase(f, refreshPhase);
    f(instructionPc), f(instructionIr);
    m68k_saved::flag(f, traceSuppressed);
  }
  template <class F>
  void visitClocks(F& f) {
    for (uint64_t* c : {&totalCycles, &mclk, &instructionStartMclk, &refreshAnchorMclk, &busFreeMclk,
                        &ramRefreshWindowMclk})
      m68k_saved::clock(f, *c);
  }
  // Flag, window and fetch addresses, count, eight words (29 bytes).
  template <class F>
  void visitPrefetch(F& f) {
    if constexpr (!F::kReading) {
      // An emptied queue keeps its old words in memory; the record holds zeros.
      if (!prefetchValid) return f.zero(1 + 4 + 4 + 4 + 2 * 8);
    }
    m68k_saved::flag(f, prefetchValid);
    f(prefetchWindowAddress), f(prefetchFetchAddress), f(prefetchCount), f(prefetchWords);
    f.refuseUnless(((prefetchWindowAddress | prefetchFetchAddress) >> 24) == 0 && prefetchCount <= 8);
    if (!prefetchValid) {
      f.refuseUnless(prefetchWindowAddress == 0 && prefetchFetchAddress == 0 && prefetchCount == 0);
      for (uint16_t w : prefetchWords) f.refuseUnless(w == 0);
    }
  }
};

// What the 68000 asks of the bus; the codes are the byte a save state keeps.
enum class M68KAccessKind : uint8_t {
  ByteRead = 0,
  WordRead = 1,
  ByteWrite = 2,
  WordWrite = 3,
  InterruptAcknowledge = 4,
};
// Reads are the two lowest codes, bus accesses the four lowest.
constexpr bool isRead(M68KAccessKind k) {
  return k <= M68KAccessKind::WordRead;
}
constexpr bool isBusAccess(M68KAccessKind k) {
  return k <= M68KAccessKind::WordWrite;
}
constexpr bool isWrite(M68KAccessKind k) {
  return k > M68KAccessKind::WordRead;
}
// 1 or 2 bytes (bit 0 of the code marks a word).
constexpr int accessSize(M68KAccessKind k) {
  return (static_cast<uint8_t>(k) & 1) ? 2 : 1;
}

// One recorded access of a suspended instruction.
struct M68KResumeEvent {
  M68KAccessKind kind = M68KAccessKind::ByteRead;
  uint8_t timed = 0;
  uint32_t address = 0;
  uint16_t value = 0;
  int32_t cycle = 0;
  int32_t completionCycle = 0;
  int32_t refreshCycles = 0;
  uint64_t refreshMclk = 0;
  uint64_t refreshAnchorMclk = 0;
  uint64_t busFreeMclk = 0;
  uint64_t ramRefreshWindowMclk = 0;
  uint32_t refreshPhase = 0;
  bool timingComputed = false;
  int32_t busCycles = 0;
  uint64_t busMclk = 0;
  uint64_t busFreeDelta = 0;
  int32_t pendingInterruptLevel = -1;

  // The saved event record (81 bytes).
  template <class F>
  void visitState(F& f) {
    f(kind);
    m68k_saved::flag(f, timed);
    f(address), f(value);
    m68k_saved::cycles(f, cycle);
    m68k_saved::cycles(f, completionCycle);
    m68k_saved::cycles(f, refreshCycles);
    f(refreshMclk);
    m68k_saved::clock(f, refreshAnchorMclk);
    m68k_saved::clock(f, busFreeMclk);
    m68k_saved::clock(f, ramRefreshWindowMclk);
    f(refreshPhase), f(timingComputed);
    m68k_saved::cycles(f, busCycles);
    f(busMclk), f(busFreeDelta);
    m68k_saved::level(f, pendingInterruptLevel);
  }
};

// One external hold billed while an instruction was suspended.
struct M68KResumeHold {
  uint32_t eventIndex = 0;
  int32_t cycle = 0;
  uint64_t holdCycles = 0;
  bool afterTiming = false;
  uint64_t refreshAnchorMclk = 0;
  uint32_t refreshPhase = 0;

  // The saved hold record (29 bytes).
  template <class F>
  void visitState(F& f) {
    f(eventIndex);
    m68k_saved::cycles(f, cycle);
    f(holdCycles), f(afterTiming), f(refreshAnchorMclk), f(refreshPhase);
  }
};

// The transcript of a suspended instruction, as save states carry it.
struct M68KResumeState {
  static constexpr uint32_t kMaxEvents = 256;
  static constexpr uint32_t kMaxHolds = 514;
  static constexpr int32_t kMaxConsumedCycles = 100000;

  M68KResumeCheckpoint checkpoint;
  M68KResumeEvent events[kMaxEvents];
  uint32_t eventCount = 0;
  int32_t consumedCycles = 0;
  M68KResumeHold holds[kMaxHolds];
  uint32_t holdCount = 0;
  uint64_t holdCyclesTotal = 0;
  bool holdSinceReport = false;
  M68KResumeEvent pending;
  bool suspended = false;

  // The saved transcript; `suspended` is not stored (the flag before it
  // carries it).
  template <class F>
  void visitState(F& f) {
    f(checkpoint);
    f(eventCount);
    f.refuseUnless(eventCount <= kMaxEvents);
    m68k_saved::cycles(f, consumedCycles);
    f(holdCount);
    f.refuseUnless(holdCount <= kMaxHolds);
    f(holdCyclesTotal), f(holdSinceReport);
    for (uint32_t i = 0; f.ok && i < eventCount && i < kMaxEvents; ++i) f(events[i]);
    for (uint32_t i = 0; f.ok && i < holdCount && i < kMaxHolds; ++i) f(holds[i]);
    f(pending);
  }
};

// Execution transcript: checkpoint, recorded accesses, holds and the one
// deferred access of a suspended instruction; replays them on re-execution.
class M68KResumeBus : public M68KResumeState {
 public:
  struct Request {
    M68KAccessKind kind = M68KAccessKind::ByteRead;
    uint8_t timed = 0;
    uint32_t address = 0;
    uint16_t value = 0;
    int32_t cycle = 0;
  };

  M68KResumeBus(M68K* cpu, M68KBus* bus) : cpu(cpu), bus(bus) {}

  bool executing = false;
  uint32_t eventCursor = 0;
  uint32_t holdCursor = 0;
  uint64_t holdMclkReplayed = 0;
  int32_t savedInterruptLevel = -1;
  bool matchPending = false;
  bool validating = false;
  int32_t deadline = 0x7FFFFFFF;
  int32_t base = 0;
  // Asked when an access would complete past the deadline (cycle and
  // address): the one driving the CPU may move the deadline on by returning
  // a later one (returning it unchanged defers the access as usual). Null:
  // the deadline stands.
  int32_t (*deadlineReached)(void* context, int32_t cycle, uint32_t address) = nullptr;
  void* deadlineContext = nullptr;
  // True when `completion` lies past the deadline even after asking.
  bool pastDeadline(int32_t completion, uint32_t address) {
    if (completion <= deadline) [[likely]]
      return false;
    return askPastDeadline(completion, address);
  }
  // Out of line so that the common test above stays one compare where it is
  // inlined into every access.
  [[gnu::noinline]] bool askPastDeadline(int32_t completion, uint32_t address) {
    if (deadlineReached) deadline = deadlineReached(deadlineContext, completion, address);
    if (completion <= deadline) return false;
    gaveUpAtDeadline = deadlineReached != nullptr;
    return true;
  }
  // Some access of the instruction last run went through the bus (outside
  // the direct window): only then can it have changed anything outside the CPU
  // and work RAM.
  bool reachedBus = false;
  // The door served a read in this call, and since then only the direct
  // form ran: the next door access may be its repeat. Cleared at every call,
  // give-up and access taken the whole way. (Beside reachedBus: cleared
  // with it in one store.)
  bool doorRepeats = false;
  M68K* cpu;
  M68KBus* bus;
  // The bus's direct window while an instruction executes; limit 0 otherwise.
  const uint8_t* directBase = nullptr;
  uint32_t directLimit = 0;
  uint8_t* directRam = nullptr;  // null: no work RAM in the window
  int32_t directRamUntil = 0;
  bool directRamWritable = false;
  int32_t directRomUntil = std::numeric_limits<int32_t>::max();
  bool directNotesLast = false;
  decltype(M68KBus::DirectDoor::access) directDoor = nullptr;
  decltype(M68KBus::DirectDoor::undo) directDoorUndo = nullptr;
  decltype(M68KBus::DirectDoor::repeat) directDoorRepeat = nullptr;
  void* directDoorContext = nullptr;
  uint32_t directDoorRetryFrom = 1, directDoorRetryTo = 0;
  bool directDoorAcknowledges = false;
  // The window's writable part (DirectReadWindow::writable): writes from
  // directWritableFrom below directLimit; no address reaches it when none.
  uint8_t* directWritable = nullptr;
  uint32_t directWritableFrom = std::numeric_limits<uint32_t>::max();
  // The window as last taken from the bus (directBase, directRamUntil and the
  // door's context keep theirs), and the cycle bias it was taken at.
  struct KeptWindow {
    uint32_t limit = 0;
    uint8_t* ram = nullptr;
    bool ramWritable = false;
    decltype(M68KBus::DirectDoor::access) door = nullptr;
    int32_t bias = 0;
  } kept;
  // Set by the one driving the CPU when nothing the bus's window depends on
  // has changed since it was last taken but the cycle bias: the next
  // instruction takes the kept window instead of asking the bus. Used once.
  bool windowUnchanged = false;
  // Set by the one driving the CPU, for the next call: where a fresh
  // instruction completes in the direct form no more than this many cycles
  // after the call's start, the driver's step between it and the next would
  // change nothing either sees but the cycle bias (it keeps the window), so
  // the next runs in the same call, while it too starts and completes in
  // the direct form; the call returns their cycles together. One that gives
  // up is put back and left to the next call. -1: none. Used once. A
  // stopped or halted CPU ends the chain, and a deadline moved on by its
  // owner moves the chain's end too. The bus's door may be asked for
  // accesses of several instructions in one call: it tells them apart by
  // instructionStartMclk, and their cycles by accessCycleBias, which counts
  // the cycles of the call's instructions before the current one.
  int32_t chainUntil = -1;
  // Set with chainUntil: the driver's step at an instruction's end past the
  // window's work-RAM bound is the bus's own catch-up to that end, which
  // moves the bound on (M68KBus::lateDirectAccess, asked as for an access
  // there): the chain makes it and goes on, and ends where the bus refuses.
  // The poll fold stops short of the bound. Used once.
  bool chainStepsPastBound = false;
  // Set with chainUntil: for each instruction of the chain but the last
  // (a folded poll's three among them), where it ends (cycles from the
  // call's start) and lastDirectAccessCycle as it left it, two words each,
  // for a driver that makes its steps between them afterwards, in order.
  // The chain ends where the list is full. Null: none kept (the driver
  // clears it).
  int32_t* chainEnds = nullptr;
  uint32_t chainEndRoom = 0, chainEndCount = 0;
  // The latest instruction's end, listed once another follows it.
  int32_t chainPendingEnd = 0, chainPendingAccess = -1, chainFoldBase = 0;
  void noteChainEnd(int32_t end, int32_t lastAccess) {
    chainEnds[2 * chainEndCount] = chainPendingEnd;
    chainEnds[2 * chainEndCount + 1] = chainPendingAccess;
    ++chainEndCount;
    chainPendingEnd = end;
    chainPendingAccess = lastAccess;
  }
  // Set while an instruction runs after another in the same call: where it
  // gives up, it is put back and the driver takes its step up to it first.
  bool inChain = false;
  // Set by the bus where it refused to move the window's bound on for a
  // chained instruction only because the driver makes its steps after the
  // chain (M68KBus::lateDirectAccess): as the first of the next call the
  // instruction is tried in the direct form again.
  bool boundRefusedInChainOnly = false;
  uint64_t chainedRuns = 0;  // instructions run after another in one call (diagnostics)
  // The instructions after the first in a call, while the driver allows
  // (`total` cycles run so far; the first one's deadline, as it stands
  // after it, is the call's budget): their cycles.
  // (Record: chainEnds is set.)
  template <bool Record>
  [[gnu::noinline]] int32_t runChained(int32_t total);
  // A status-polling loop (MOVE.W (An),Dm; BTST #b,Dm; BEQ.S or BNE.S back
  // to the MOVE) whose read the door serves spends most of a frame going
  // round; within a chain its passes run here, access by access through the
  // refresh model and the door as the direct form runs them, without
  // decoding. Returns the cycles of the passes run (none where the loop is
  // not there): each one whose branch goes back and whose end lies within
  // `room` cycles, stopping before a pass whose read the door refuses or
  // whose branch falls through. Off, the direct form runs every pass (the
  // tests compare).
  template <bool Record>
  int32_t foldStatusPolls(int32_t room);
  static constexpr int32_t kPollPassLimit = 40;
  // A pass's last access (the branch's refill of the queue's second word)
  // after its first (the MOVE's read), on the master clock, where no
  // refresh delays the ones between.
  static constexpr uint64_t kPollPassLastAccessMclk = 7 * 24;
  bool statusPollFolding = true;
  uint64_t foldedPasses = 0;  // diagnostics
  // A direct-form run that gave up: its stores and the CPU put back, and
  // the skip for a give-up at the address set.
  void giveUpDirect();
  // The instruction the direct form just finished left the PC at one of the
  // CPU's stops (M68K::pcStops).
  bool leftAtStop() const;
  // A finished direct-form run put back as a give-up is (stores and CPU).
  void takeBackAtStop();
  // The direct form's note of the instruction's last window access, ending
  // `end` cycles into it, for a window that asks; it says nothing of where
  // that access's piece began.
  void noteLastDirectAccess(int32_t end) const;
  // The window's cycle bounds, counted from an instruction's start, moved
  // back by the cycles run since the window was taken.
  void moveWindowBoundsBack(int32_t cycles) {
    if (directRamUntil != std::numeric_limits<int32_t>::max()) directRamUntil -= cycles;
    if (directRomUntil != std::numeric_limits<int32_t>::max()) directRomUntil -= cycles;
    kept.bias += cycles;
  }

  M68KStepWord read(uint32_t address, bool word, bool timed, int32_t cycle);
  M68KStepWord write(uint32_t address, uint16_t value, bool word, bool timed, int32_t cycle);
  M68KStepWord transfer(const Request& request) {
    return transfer(request.kind, request.timed, request.address, request.value, request.cycle);
  }
  // The same with the request's fields in registers (the CPU's accessors use it).
  // A new read inside the bus's direct window is timed and recorded here and
  // reads memory itself; everything else goes the whole way.
  inline M68KStepWord transfer(M68KAccessKind kind, uint8_t timed, uint32_t address, uint16_t value,
                               int32_t cycle);
  M68KStepWord transferThroughBus(M68KAccessKind kind, uint8_t timed, uint32_t address, uint16_t value,
                                  int32_t cycle);
  // Work RAM from the direct window, or else the whole way through the bus.
  M68KStepWord transferOutOfWindow(M68KAccessKind kind, uint8_t timed, uint32_t address, uint16_t value,
                                   int32_t cycle);
  // Takes the bus's direct window when a new access could use it: executing a
  // fresh part of an instruction, with nothing left to replay or match.
  inline void armDirectReads();
  // The same, unconditionally (a fresh instruction).
  inline void takeDirectWindow();
  void disarmDirectReads() {
    directLimit = 0;
    directRam = nullptr;
    directRamWritable = false;
    directDoor = nullptr;
  }
  // One read from the direct window; a bounded one goes the whole way when
  // its cycle offset lies beyond `until`.
  template <bool Bounded>
  inline M68KStepWord directRead(M68KAccessKind kind, uint8_t timed, uint32_t address, int32_t cycle,
                                 const uint8_t* m, int32_t until);
  // One write of work RAM from the direct window, under the same bound.
  inline M68KStepWord directWrite(M68KAccessKind kind, uint8_t timed, uint32_t address, uint16_t value,
                                  int32_t cycle, uint8_t* m);
  // The refresh model's state before a window access, so one found too late
  // for the window can be timed again by the whole path from the same state.
  struct RefreshMark {
    int32_t cycles;
    uint64_t mclk, anchor, busFree, window;
    uint32_t phase;
  };
  RefreshMark markRefresh() const;
  void rewindRefresh(const RefreshMark& m);
  // What the refresh model did to an access since (cycles0, mclk0), as the
  // event keeps it for replay.
  void recordRefresh(M68KResumeEvent& ev, int32_t cycles0, uint64_t mclk0) const;
  // Records a window access timed to complete at `r` exactly as the whole
  // path would; false (the access left pending) when `r` lies past the
  // deadline.
  bool recordDirect(M68KResumeEvent& ev, M68KAccessKind kind, uint8_t timed, uint32_t address, uint16_t value,
                    int32_t cycle, int32_t r, int32_t cycles0, uint64_t mclk0);
  void commitDirect(M68KResumeEvent& ev);
  // Runs one instruction, or the rest of a suspended one, under the transcript.
  int runInstruction(int budget);
  // The two ways into the transcript's body: taking up a suspended
  // instruction, and running one set up by runInstruction.
  int resumeInstruction(int budget);
  int runUnderTranscript();
  // Records an external hold of n cycles billed while suspended.
  void addHold(int n);
  // Interrupt acknowledge (kind 4): recorded and replayed like an access.
  bool acknowledge(int level, int32_t cycle);

  void replayHolds(bool afterTiming);
  void replayRefresh(const M68KResumeEvent& event);
  void restore(const M68KResumeCheckpoint& checkpoint);
  void capture(M68KResumeCheckpoint& checkpoint) const;
  void clearTranscript();
  // The latest completion cycle of the recorded accesses (0 when none).
  int32_t maxCompletion() const {
    int32_t m = 0;
    for (uint32_t i = 0; i < eventCount; ++i)
      if (events[i].completionCycle > m) m = events[i].completionCycle;
    return m;
  }
  // maxCompletion() kept up as accesses are recorded, for the end of every
  // instruction; worked out again wherever a transcript is put in whole.
  int32_t recordedCompletion = 0;
  void noteRecorded(const M68KResumeEvent& ev) {
    if (ev.completionCycle > recordedCompletion) recordedCompletion = ev.completionCycle;
  }
  // The latest window access of the instruction so far, on the CPU's clock,
  // where the window notes it; -1 otherwise.
  int32_t lastNotedDirectAccess() const;

  // The direct form on the transcript's behalf. A fresh instruction that takes
  // no interrupt first runs in the direct form while the bus offers its window:
  // nothing it does there can be suspended or change anything outside the CPU
  // and the window's memory, so nothing needs recording. At its first access
  // the window cannot serve (outside it, past the deadline or past the
  // work-RAM bound) it gives up: the work-RAM bytes it stored are put back,
  // the CPU is restored from the checkpoint and the instruction runs under
  // the transcript instead, exactly as it would have from the start.
  // Off, every instruction runs under the transcript (the tests compare).
  bool directFormAllowed = true;
  // Instructions the direct form finished and gave up (diagnostics).
  uint64_t directRuns = 0, directGiveUps = 0;
  uint64_t directWindowWrites = 0;  // stores to the window's writable part (diagnostics)
  uint64_t directAcknowledges = 0;  // interrupt entries' acknowledges the door took (diagnostics)
  // A polling loop gives up at the same instruction on every pass (a read of
  // a port outside the window), and each attempt costs a run, an undo and a
  // restore: after a give-up the instruction at that address goes straight
  // under the transcript for the next kGiveUpSkips times it starts, then is
  // tried again. Which form runs never changes the outcome, so this is not
  // part of the state. Skipped attempts are counted (diagnostics).
  static constexpr uint8_t kGiveUpSkips = 15;
  uint32_t giveUpPc = 0xFFFFFFFFu;
  uint8_t giveUpSkipsLeft = 0;
  // The last give-up came from a point in time, not from the address, and
  // the next start is tried again: a ROM read past the window's own bound
  // (which moves on, where the bus keeps one beside a clocked add-on), a
  // door that refuses only for a while, or an access the window serves
  // found past the deadline (a chunk's end, which the next start seldom
  // meets again; the instruction after a status poll's read meets it every
  // few passes). A poll of a port outside the window still gives up at its
  // address, where the chunk's end finds it first.
  bool gaveUpForNow = false;
  // The last give-up met a deadline its owner places (deadlineReached: a
  // busy Mega-CD sub CPU's steps, which end every few instructions), a
  // point in time as well: it is tried again too, also where the access
  // lies outside the window. Set by every access found past such a
  // deadline, so a transcript run since the last give-up may leave it set,
  // which costs at most one attempt more.
  bool gaveUpAtDeadline = false;
  // A chained instruction that gave up at such a deadline goes under the
  // transcript as the next call's first, without a second attempt. Off, it
  // is tried in the direct form again (the tests compare).
  bool deadlineSkips = true;
  uint64_t directSkips = 0;
  // One access of the direct form: false when the window cannot serve it.
  // Inlined into every access, so it holds plain compares only; what is
  // rare goes out of line: an access outside the window (offered to the
  // bus's door, if it has one), and one past the deadline or the window's
  // bound (the owner may move the deadline on). These return the value
  // read (0 for a write), or -1 where the window cannot serve: the value
  // comes back in a register, so the inlined access keeps it out of memory.
  [[gnu::always_inline]] inline bool directAccess(M68KAccessKind kind, uint32_t address, uint16_t value,
                                                  int32_t cycle, uint16_t& out);
  [[gnu::noinline]] int32_t directDoorAccess(M68KAccessKind kind, uint32_t address, uint16_t value,
                                             int32_t cycle);
  // The same once the access's start is settled at `r` (inlined into each
  // caller: the folds' passes make one call a pass).
  [[gnu::always_inline]] inline int32_t doorAccessAt(M68KAccessKind kind, uint32_t address, uint16_t value,
                                                     int32_t r);
  // An interrupt entry's acknowledge in the direct form, through a door that
  // takes it (false: give up), leaving the CPU's level as the transcript's.
  bool directAcknowledge(int level, int32_t cycle);
  [[gnu::noinline]] bool directStartLate(M68KAccessKind kind, int32_t cycle, uint32_t address);
  [[gnu::noinline]] int32_t directReadLate(uint32_t address, bool word, int32_t r);
  [[gnu::noinline]] int32_t directRamLate(M68KAccessKind kind, uint32_t address, uint16_t value, int32_t r);
  // A write of the window's writable part, and one completing past the
  // deadline or the window's bound.
  [[gnu::always_inline]] inline bool directWindowWrite(M68KAccessKind kind, uint32_t address, uint16_t value,
                                                       int32_t cycle);
  [[gnu::noinline]] bool directWindowWriteLate(M68KAccessKind kind, uint32_t address, uint16_t value,
                                               int32_t r);
  [[gnu::always_inline]] inline bool serveDirectWindowWrite(M68KAccessKind kind, uint32_t address,
                                                            uint16_t value, int32_t r);
  // An access completing at `r` past the window's bound: true when the
  // bus moved the bound to it (see M68KBus::lateDirectAccess).
  bool boundMovedTo(int32_t r);
  [[gnu::always_inline]] static inline bool servedBy(int32_t v, uint16_t& out) {
    if (v < 0) return false;
    out = static_cast<uint16_t>(v);
    return true;
  }
  // The window's memory once an access's time is settled.
  [[gnu::always_inline]] inline void serveDirectRead(uint32_t address, bool word, int32_t r, uint16_t& out);
  [[gnu::always_inline]] inline bool serveDirectRam(M68KAccessKind kind, uint32_t address, uint16_t value,
                                                    int32_t r, uint16_t& out);
  // Stores a byte or word at `m` with an undo entry (`offset` and `flags`
  // as RamUndo keeps them); the caller checked that the log has room.
  [[gnu::always_inline]] inline void storeWithUndo(uint8_t* m, uint32_t offset, uint8_t flags, bool word,
                                                   uint16_t value);
  // Work-RAM bytes the direct form stored (or, kUndoWindow in the size,
  // bytes of the window's writable part), with what they held before.
  struct RamUndo {
    uint32_t offset;
    uint8_t size;
    uint8_t old[2];
  };
  static constexpr uint8_t kUndoWindow = 4;
  static constexpr uint32_t kMaxRamUndo = 64;
  RamUndo ramUndo[kMaxRamUndo];
  uint32_t ramUndoCount = 0;
  void undoDirectStores();
};

// A debugger write into instruction words the 68000 had already fetched:
// the core runs the old words until it fetches again.
struct PrefetchHazardEvent {
  uint32_t writeAddress = 0;  // first address written, 24 bits
  uint32_t byteCount = 0;
  uint32_t prefetchPc = 0;    // where the prefetched words came from
  uint32_t prefetchNext = 0;  // the next prefetch address
  uint32_t executionPc = 0;
  uint64_t masterClock = 0;
};

using PrefetchHazardLog = DebugEventRing<PrefetchHazardEvent>;

class M68K : public M68KState {
 public:
  struct InstructionStreamTiming {
    int32_t cycle = 0;
    bool active = false;
  };

  M68K();
  ~M68K();
  M68K(const M68K&) = delete;
  M68K& operator=(const M68K&) = delete;

  void connectBus(M68KBus* bus, bool resumable);
  void reset();
  int execute(int budget);
  void advanceRefreshNoWait(int cycles);
  bool restoreBusResumeState(const M68KResumeState& state, const M68KResumeCheckpoint* checkpoint);
  void setSupervisorMode(bool supervisor);
  uint32_t doSub(uint32_t src, uint32_t dst, int size, bool withExtend);
  // The access's start cycle once DRAM refresh has had its slot. Most accesses
  // neither wait for refresh nor come late in a refresh window; they take
  // the inline path, the rest the full computation from the same state.
  int32_t refreshAccess(uint32_t address, int32_t cycle) {
    if (!dramRefreshEnabled) return cycle;
    const int64_t k = int64_t{cycle} - cycles - 4;
    uint64_t g = 0;
    if (k >= 0) {
      g = mclk + 7 * static_cast<uint64_t>(k);
    } else {
      const uint64_t back = 7 * static_cast<uint64_t>(-k);
      if (back > mclk) return refreshAccessSlow(address, cycle);
      g = mclk - back;
    }
    if (g < busFreeMclk) return refreshAccessSlow(address, cycle);
    const uint64_t p = refreshPhase + (g > refreshAnchorMclk ? g - refreshAnchorMclk : 0);
    if (p >= kRefreshPeriodMclk) return refreshAccessSlow(address, cycle);
    // Late in the work-RAM refresh window only work RAM waits; other accesses
    // leave the window alone until it has to move on by whole periods.
    if (g >= ramRefreshWindowMclk && g - ramRefreshWindowMclk >= kRamRefreshLateStartMclk &&
        (g - ramRefreshWindowMclk >= kRamRefreshWindowMclk || (address & 0xFFFFFF) >= 0xE00000))
      return refreshAccessSlow(address, cycle);
    refreshPhase = static_cast<uint32_t>(p);
    refreshAnchorMclk = g;
    busFreeMclk = g + kBusAccessMclk;
    return cycle;
  }
  int32_t refreshAccessSlow(uint32_t address, int32_t cycle);

  M68KResumeBus* resumeState() { return resumeBus.get(); }
  const M68KResumeBus* resumeState() const { return resumeBus.get(); }

  // The save-state block: registers, clocks, refresh phase, prefetch queue,
  // then a flag and the transcript of a suspended instruction. A load reads
  // it aside and changes the CPU only when the transcript replays.
  template <class F>
  void visitState(F& f) {
    M68KResumeCheckpoint block;
    if constexpr (!F::kReading) block = savedBlock();
    f(block.state);
    block.visitClocks(f);
    m68k_saved::phase(f, block.refreshPhase);
    block.visitPrefetch(f);
    bool active = false;
    if constexpr (!F::kReading) active = resumeBus && resumeBus->suspended;
    f(active);
    if constexpr (!F::kReading) {
      if (active) f(static_cast<M68KResumeState&>(*resumeBus));
    } else {
      // The transcript is large (hundreds of events and holds): keep it off the stack.
      auto transcript = std::make_unique<M68KResumeState>();
      if (f.ok && active) {
        f(*transcript);
        transcript->suspended = true;
      }
      if (f.ok) f.refuseUnless(restoreSavedBlock(block, *transcript, active));
    }
  }
  // The registers, clocks, refresh phase and queue in a checkpoint's shape.
  M68KResumeCheckpoint savedBlock() const;
  // Installs a block read by visitState; false (nothing changed) when the
  // transcript does not replay.
  bool restoreSavedBlock(const M68KResumeCheckpoint& block, const M68KResumeState& transcript, bool active);

  int32_t currentAccessCycle = -1;
  uint64_t totalCycles = 0;
  int32_t traceFrame = 0;
  int32_t traceLine = 0;
  uint64_t instructionStartMclk = 0;
  uint64_t mclk = 0;
  uint32_t refreshPhase = 0;
  uint64_t refreshAnchorMclk = 0;
  bool dramRefreshEnabled = false;
  uint64_t busFreeMclk = 0;
  uint64_t ramRefreshWindowMclk = 0;
  M68KBus* bus = nullptr;
  std::unique_ptr<M68KResumeBus> resumeBus;
  // Set while the direct form runs on the transcript's behalf: its accesses
  // then go to the bus's window through the transcript (directAccess).
  M68KResumeBus* windowRun = nullptr;
  int32_t instructionBaseCycle = 0;
  bool inInstruction = false;
  bool traceSuppressed = false;
  bool instructionContext = true;
  bool addressErrorActive = false;
  int32_t exceptionVector = 0;
  std::function<void(int)> interruptAcknowledge;
  M68KPrefetchState prefetch;
  uint32_t instructionPc = 0;
  uint16_t instructionIr = 0;
  int32_t accessCycleBias = 0;
  // The start cycle of the last access the bus's direct window served,
  // counted like accessCycleBias plus an access's offset (from the start of
  // the driver's chunk; -1 when the driver has cleared it). The console
  // places the sound side's pieces where that access would have cut them.
  // The direct form notes it at the end of each instruction, and only for a
  // window that asks (notesLastAccess).
  int32_t lastDirectAccessCycle = -1;
  // Noted with it by the transcript, on the same count: where the whole
  // path's piece of the sound side ending at that access would have begun
  // (the instruction's access before it, or its start). The direct form
  // keeps no count of it: beside a window that notes its accesses, an
  // instruction of its that leaves the PC at one of the stops below is put
  // back and run again under the transcript, so that where the driver may
  // stop, the access and its piece are the transcript's.
  int32_t lastDirectAccessFrom = -1;
  PrefetchHazardLog prefetchHazardLog;  // emptied only by a reset
  std::function<void(uint32_t, uint32_t)> fetchObserver;
  // Set while the one driving the CPU looks at it after every call (the
  // debugger's probe): a call that takes an interrupt ends after the entry,
  // so the handler's first instruction starts a call of its own and is seen
  // before it runs (except where a resumed call re-runs an entry: it runs on
  // as it first ran). Off, the entry and that instruction make one call.
  bool interruptEntryAlone = false;
  // Set while the one driving the CPU looks at it only where the PC reaches
  // one of these addresses (the debugger's execute breakpoints): a call
  // that runs several instructions ends before one at any of them and
  // passes over none, so the driver sees the PC there after the call.
  const M68KPcStops* pcStops = nullptr;

  // Opcode handler: returns false when a resumable access stalled.
  using Handler = bool (*)(M68K&);

  // Internal machinery shared by the handler files (cpu/m68k_ops.h).
  template <bool R>
  bool body(int32_t& result);
  void finishInstruction();
  // Prints the developer instruction trace line of the instruction just run.
  void traceInstruction();
  // The handler traces' record of interrupts taken and not yet left by RTE
  // (their levels, innermost last); kept only while a trace is on.
  void noteInterruptForTrace(int level);
  int8_t traceHandlerLevels[8] = {};
  int traceHandlerDepth = 0;
  int32_t traceSplitFrame = -1, traceSplitLine = -1;  // the line of the last H-interrupt taken
  void charge(int n) {
    cycles += n;
    mclk += 7ull * static_cast<uint32_t>(n);
  }
};

inline M68KStepWord M68KResumeBus::transfer(M68KAccessKind kind, uint8_t timed, uint32_t address,
                                            uint16_t value, int32_t cycle) {
  // Inside the window an access asks the bus nothing: it is not stalled,
  // waits no fixed cycles and is never refused, so only the refresh model and
  // the deadline decide it, exactly as the whole path would. ROM reads (most
  // of them instruction fetches) are decided here, the rest out of line.
  if (isRead(kind) && address + static_cast<uint8_t>(kind) < directLimit && cycle - 4 <= deadline &&
      eventCount < kMaxEvents) [[likely]] {
    if (directRomUntil == std::numeric_limits<int32_t>::max()) [[likely]]
      return directRead<false>(kind, timed, address, cycle, directBase + address, 0);
    return directRead<true>(kind, timed, address, cycle, directBase + address, directRomUntil);
  }
  return transferOutOfWindow(kind, timed, address, value, cycle);
}

inline void M68KResumeBus::serveDirectRead(uint32_t address, bool word, int32_t r, uint16_t& out) {
  if (r > recordedCompletion) recordedCompletion = r;
  const uint8_t* m = directBase + address;
  out = word ? static_cast<uint16_t>(m[0] << 8 | m[1]) : m[0];
}

inline bool M68KResumeBus::serveDirectRam(M68KAccessKind kind, uint32_t address, uint16_t value, int32_t r,
                                          uint16_t& out) {
  if (r > recordedCompletion) recordedCompletion = r;
  const bool word = (static_cast<uint8_t>(kind) & 1) != 0;
  const uint16_t offset = static_cast<uint16_t>(address);
  uint8_t* m = directRam + offset;
  if (isRead(kind)) {
    out = word ? static_cast<uint16_t>(m[0] << 8 | m[1]) : m[0];
    return true;
  }
  if (ramUndoCount == kMaxRamUndo) [[unlikely]]
    return false;
  storeWithUndo(m, offset, 0, word, value);
  return true;
}

inline void M68KResumeBus::storeWithUndo(uint8_t* m, uint32_t offset, uint8_t flags, bool word,
                                         uint16_t value) {
  ramUndo[ramUndoCount++] = {
      offset, static_cast<uint8_t>(flags | (word ? 2 : 1)), {m[0], word ? m[1] : uint8_t{0}}};
  if (word) {
    m[0] = static_cast<uint8_t>(value >> 8);
    m[1] = static_cast<uint8_t>(value);
  } else {
    m[0] = static_cast<uint8_t>(value);
  }
}

inline bool M68KResumeBus::directAccess(M68KAccessKind kind, uint32_t address, uint16_t value, int32_t cycle,
                                        uint16_t& out) {
  // The same tests the transcript makes of a window access, with giving up
  // where it would suspend or go the whole way.
  if (cycle - 4 > deadline && directStartLate(kind, cycle, address)) [[unlikely]]
    return false;
  M68K& c = *cpu;
  const bool word = (static_cast<uint8_t>(kind) & 1) != 0;
  if (isRead(kind) && address + (word ? 1 : 0) < directLimit) [[likely]] {
    const int32_t r = c.refreshAccess(address, cycle);
    if (r > deadline || r > directRomUntil) [[unlikely]]
      return servedBy(directReadLate(address, word, r), out);
    serveDirectRead(address, word, r, out);
    return true;
  }
  if (address < 0xE00000 || !directRam || (isWrite(kind) && !directRamWritable)) [[unlikely]] {
    if (isWrite(kind) && directDoor && address >= directWritableFrom &&
        address + (word ? 1 : 0) < directLimit)
      return directWindowWrite(kind, address, value, cycle);
    return servedBy(directDoorAccess(kind, address, value, cycle), out);
  }
  const int32_t r = c.refreshAccess(address, cycle);
  if (r > deadline || r > directRamUntil) [[unlikely]]
    return servedBy(directRamLate(kind, address, value, r), out);
  return serveDirectRam(kind, address, value, r, out);
}

inline bool M68KResumeBus::serveDirectWindowWrite(M68KAccessKind kind, uint32_t address, uint16_t value,
                                                  int32_t r) {
  if (ramUndoCount == kMaxRamUndo) [[unlikely]]
    return false;
  if (r > recordedCompletion) recordedCompletion = r;
  ++directWindowWrites;
  const bool word = (static_cast<uint8_t>(kind) & 1) != 0;
  storeWithUndo(directWritable + address, address, kUndoWindow, word, value);
  return true;
}

inline bool M68KResumeBus::directWindowWrite(M68KAccessKind kind, uint32_t address, uint16_t value,
                                             int32_t cycle) {
  const int32_t r = cpu->refreshAccess(address, cycle);
  if (r > deadline || r > directRomUntil) [[unlikely]]
    return directWindowWriteLate(kind, address, value, r);
  return serveDirectWindowWrite(kind, address, value, r);
}

inline void M68KResumeBus::noteLastDirectAccess(int32_t end) const {
  cpu->lastDirectAccessCycle = cpu->accessCycleBias + end;
  cpu->lastDirectAccessFrom = -1;
}

inline int32_t M68KResumeBus::lastNotedDirectAccess() const {
  return directNotesLast && recordedCompletion > 0 ? cpu->accessCycleBias + recordedCompletion : -1;
}

inline void M68KResumeBus::takeDirectWindow() {
  const M68KBus::DirectReadWindow w = bus->directReadWindow();
  directBase = w.base;
  directLimit = w.base ? w.limit : 0;
  directRam = w.ram;
  directRamUntil = w.ramUntilOffset;
  directRamWritable = w.ram && w.ramWritable;
  directRomUntil = w.romUntilOffset;
  directNotesLast = w.notesLastAccess;
  // The rest of the door and the writable part come with a door alone, and
  // nothing reads them without one: a window without a door (the plain
  // console's at most takes) copies none of them.
  if (const M68KBus::DirectDoor* door = w.door) {
    directDoor = door->access;
    directDoorUndo = door->undo;
    directDoorRepeat = door->repeat;
    directDoorRetryFrom = door->retryFrom;
    directDoorRetryTo = door->retryTo;
    directDoorAcknowledges = door->acknowledges;
    directDoorContext = w.doorContext;
    directWritable = w.base ? w.writable : nullptr;
    directWritableFrom = directWritable ? w.writableFrom : std::numeric_limits<uint32_t>::max();
  } else {
    directDoor = nullptr;
  }
  kept = {directLimit, directRam, directRamWritable, directDoor, cpu->accessCycleBias};
}

inline void M68KResumeBus::armDirectReads() {
  if (executing && !validating && !matchPending && eventCursor == eventCount && holdCursor >= holdCount) {
    takeDirectWindow();
  } else {
    directLimit = 0;
    directRam = nullptr;
    directDoor = nullptr;
  }
}

inline M68KResumeBus::RefreshMark M68KResumeBus::markRefresh() const {
  const M68K& c = *cpu;
  return {c.cycles, c.mclk, c.refreshAnchorMclk, c.busFreeMclk, c.ramRefreshWindowMclk, c.refreshPhase};
}

inline void M68KResumeBus::rewindRefresh(const RefreshMark& m) {
  M68K& c = *cpu;
  c.cycles = m.cycles;
  c.mclk = m.mclk;
  c.refreshAnchorMclk = m.anchor;
  c.busFreeMclk = m.busFree;
  c.ramRefreshWindowMclk = m.window;
  c.refreshPhase = m.phase;
}

inline void M68KResumeBus::recordRefresh(M68KResumeEvent& ev, int32_t cycles0, uint64_t mclk0) const {
  const M68K& c = *cpu;
  ev.refreshCycles = c.cycles - cycles0;
  ev.refreshMclk = c.mclk - mclk0;
  ev.refreshAnchorMclk = c.refreshAnchorMclk;
  ev.busFreeMclk = c.busFreeMclk;
  ev.ramRefreshWindowMclk = c.ramRefreshWindowMclk;
  ev.refreshPhase = c.refreshPhase;
  ev.timingComputed = true;
}

inline bool M68KResumeBus::recordDirect(M68KResumeEvent& ev, M68KAccessKind kind, uint8_t timed,
                                        uint32_t address, uint16_t value, int32_t cycle, int32_t r,
                                        int32_t cycles0, uint64_t mclk0) {
  ev.kind = kind;
  ev.timed = timed;
  ev.address = address;
  ev.value = value;
  ev.cycle = cycle;
  ev.completionCycle = r;
  recordRefresh(ev, cycles0, mclk0);
  ev.busCycles = 0;
  ev.busMclk = 0;
  ev.busFreeDelta = 0;
  if (pastDeadline(r, address)) [[unlikely]] {
    ev.pendingInterruptLevel = -1;
    pending = ev;
    return false;
  }
  return true;
}

inline void M68KResumeBus::commitDirect(M68KResumeEvent& ev) {
  ev.pendingInterruptLevel = cpu->pendingInterruptLevel;
  noteRecorded(ev);
  ++eventCount;
  ++eventCursor;
}

inline M68KStepWord M68KResumeBus::directWrite(M68KAccessKind kind, uint8_t timed, uint32_t address,
                                               uint16_t value, int32_t cycle, uint8_t* m) {
  M68KResumeEvent& ev = events[eventCount];
  const RefreshMark mark = markRefresh();
  const int32_t r = cpu->refreshAccess(address, cycle);
  if (r <= deadline && r - base > directRamUntil) [[unlikely]] {
    rewindRefresh(mark);
    return transferThroughBus(kind, timed, address, value, cycle);
  }
  if (!recordDirect(ev, kind, timed, address, value, cycle, r, mark.cycles, mark.mclk)) [[unlikely]]
    return {0, false};
  if (kind == M68KAccessKind::WordWrite) {
    m[0] = static_cast<uint8_t>(value >> 8);
    m[1] = static_cast<uint8_t>(value);
  } else {
    m[0] = static_cast<uint8_t>(value);
  }
  cpu->lastDirectAccessCycle = cpu->accessCycleBias + r - base;
  cpu->lastDirectAccessFrom = cpu->accessCycleBias + recordedCompletion - base;
  commitDirect(ev);
  return {0, true};
}

template <bool Bounded>
inline M68KStepWord M68KResumeBus::directRead(M68KAccessKind kind, uint8_t timed, uint32_t address,
                                              int32_t cycle, const uint8_t* m, int32_t until) {
  M68KResumeEvent& ev = events[eventCount];
  int32_t r;
  RefreshMark mark{};
  if constexpr (Bounded) {
    mark = markRefresh();
    r = cpu->refreshAccess(address, cycle);
    if (r <= deadline && r - base > until) [[unlikely]] {
      // Too late for the window: the whole path times the access again from
      // the same state.
      rewindRefresh(mark);
      return transferThroughBus(kind, timed, address, 0, cycle);
    }
  } else {
    mark.cycles = cpu->cycles;
    mark.mclk = cpu->mclk;
    r = cpu->refreshAccess(address, cycle);
  }
  if (!recordDirect(ev, kind, timed, address, 0, cycle, r, mark.cycles, mark.mclk)) [[unlikely]]
    return {0, false};
  const uint16_t v = kind == M68KAccessKind::WordRead ? static_cast<uint16_t>(m[0] << 8 | m[1]) : m[0];
  ev.value = v;
  if constexpr (Bounded) {
    cpu->lastDirectAccessCycle = cpu->accessCycleBias + r - base;
    cpu->lastDirectAccessFrom = cpu->accessCycleBias + recordedCompletion - base;
  }
  commitDirect(ev);
  return {v, true};
}

// A developer instruction trace still prints (or has not read its switches).
bool m68kInstructionTraceOn();

}  // namespace zudarodi
