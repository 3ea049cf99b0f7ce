#pragma once
// The Mega-CD board: the sub 68000 on its own bus, PRG-RAM, word RAM and the
// gate array shared with the main 68000, the CD drive and controller, the
// graphics ASIC, the PCM chip, backup RAM and the optional RAM cartridge.
// Time inside the board is counted in ticks of 1/50,000,000 s: the sub CPU
// runs one cycle per 4 ticks, the PCM chip, stopwatch and timer step every
// 1,536 ticks and the drive's sector clock fires 75 times a second.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "addons/mcd/mcd_asic.h"
#include "addons/mcd/mcd_backup_ram.h"
#include "addons/mcd/mcd_cdc.h"
#include "addons/mcd/mcd_cdd.h"
#include "addons/mcd/mcd_gate_array.h"
#include "addons/mcd/mcd_pcm.h"
#include "addons/mcd/mcd_subcode.h"
#include "addons/mcd/records/mcd_debug_state.h"
#include "cpu/m68k.h"
#include "machine/mcd_main_window.h"

class McdDisc;

// The controller's memory DMA as the board paces it.
struct McdCdcDmaState {
  bool active = false;
  bool primed = false;
  bool blocked = false;
  uint8_t delay = 0;
  uint8_t bytePhase = 0;
  bool pcmLatchValid = false;
  uint8_t pcmLatch = 0;
};

class MegaCdHardware final : public McdMainWindow {
 public:
  class SubBus final : public zudarodi::M68KBus {
   public:
    explicit SubBus(MegaCdHardware* board) : board(board) {}
    uint8_t read8(uint32_t address) override;
    uint8_t read8(uint32_t address, int32_t cycleOffset) override;
    uint16_t read16(uint32_t address) override;
    uint16_t read16(uint32_t address, int32_t cycleOffset) override;
    void write8(uint32_t address, uint8_t value) override;
    void write8(uint32_t address, uint8_t value, int32_t cycleOffset) override;
    void write16(uint32_t address, uint16_t value) override;
    void write16(uint32_t address, uint16_t value, int32_t cycleOffset) override;
    bool isM68KBusStalled() const override;
    bool isM68KAccessBlocked(uint32_t address) override;
    DirectReadWindow directReadWindow() const override;
    uint8_t debugPeek8(uint32_t address) const override;
    uint16_t debugPeek16(uint32_t address) const override;
    uint32_t debugPeek32(uint32_t address) const override;

    MegaCdHardware* board;
  };

  MegaCdHardware(std::vector<uint8_t> bios, bool pal);
  ~MegaCdHardware() override;
  MegaCdHardware(const MegaCdHardware&) = delete;
  MegaCdHardware& operator=(const MegaCdHardware&) = delete;

  // ---- Board ----
  void advanceToMasterClock(uint64_t masterClock) override;
  void followFrontier(uint64_t masterClock) override;
  bool stepsUnobserved() const override {
    return lazyAnswerKept || (lazyFrontier && frontierMarkCount == 0 && frontierStepsIrrelevant());
  }
  // Runs the frontier steps followed lazily.
  void catchUpFrontier() {
    forgetLazyAnswer();
    if (frontierMarkCount != 0) return runFrontierMarks();
    if (deferredMasterClock == 0) return;
    const uint64_t m = deferredMasterClock;
    deferredMasterClock = 0;
    advanceNow(m);
  }
  void mountDisc(const McdDisc* disc);
  void resetBoard(uint64_t masterClock) override;
  void setPalFlag(bool palFlag) override;
  void setAudioHostRate(uint32_t hz) override;
  void renderAudio(int* frames, int count) override;
  bool audioSilentNow() override;
  // The drive plays an audio track of a loaded disc.
  bool cddaActive() const;
  // Inline where it has nothing to do (the frontier never passes the
  // grant, so a target at or behind it is within the grant): the step loop
  // asks it twice an instruction, mostly where it already stands.
  void advanceSubPeripheralFrontier(uint64_t target) {
    if (target > peripheralFrontier) advanceSubPeripheralFrontierTo(target);
  }
  void advanceSubPeripheralFrontierTo(uint64_t target);
  void deliverSubInterrupts();
  void reconcileSubPendingIpl();
  void cdcInterruptEdgeCheck();
  // The highest pending source whose mask bit is set (0: none).
  int enabledPendingLevel() const;
  void subInterruptAcknowledge(int level);
  // One sector's subcode into the 64-word buffer (level 6 when enabled).
  void storeSubcode(const McdSubcodeBytes& bytes);
  void advanceCdcMemoryDma(uint64_t ticks);
  void reevaluateDmaGeneral();
  void reevaluateDmaWordRam();
  void reevaluateDmaPrgRam();

  // ---- Main side ----
  uint8_t biosRead8(uint32_t offset) const override;
  uint16_t biosRead16(uint32_t offset) const override;
  bool prgWindowAccessible() const override { return !gate.subRunsFreely(); }
  uint16_t prgWindowPeek16(uint32_t offset) const override;
  uint8_t prgWindowRead8(uint32_t offset) const override;
  void prgWindowWrite8(uint32_t offset, uint8_t value) override;
  void prgWindowWrite16(uint32_t offset, uint16_t value) override;
  uint8_t wordRamMainRead8(uint32_t offset) const override;
  uint16_t wordRamMainRead16(uint32_t offset) const override;
  void wordRamMainWrite8(uint32_t offset, uint8_t value) override;
  void wordRamMainWrite16(uint32_t offset, uint16_t value) override;
  uint8_t gateRead8(uint32_t offset) override;
  uint16_t gateRead16(uint32_t offset) override;
  void gateWrite8(uint32_t offset, uint8_t value) override;
  void gateWrite16(uint32_t offset, uint16_t value) override;
  uint16_t gatePeek16(uint32_t offset) const override;
  bool ramCartPresent() const override { return ramCart != nullptr; }
  uint8_t ramCartRead8(uint32_t offset) const override { return ramCart->readByteMain(offset); }
  void ramCartWrite8(uint32_t offset, uint8_t value) override { ramCart->writeByteMain(offset, value); }
  void ramCartWrite16(uint32_t offset, uint16_t value) override { ramCart->writeWordMain(offset, value); }

  // ---- Sub side ----
  uint16_t subRead16(uint32_t address);
  uint8_t subRead8(uint32_t address);
  void subWrite8(uint32_t address, uint8_t value);
  void subWrite16(uint32_t address, uint16_t value);
  void subRegisterWrite(uint32_t offset, uint16_t value);
  uint16_t subPeek16(uint32_t address) const;

  // The debugger's snapshot; reads only.
  McdBoardDebugState boardDebugState() const;

  // ---- Save state ----
  static constexpr uint16_t kStateVersion = 30;
  // The board's record, one list for both directions (run big-endian by the
  // state library). It loads only into a board with the same BIOS image,
  // disc stem and RAM cartridge, and refuses any field out of its range; a
  // refused load leaves the board part-written (the console loads into a
  // throw-away console first).
  template <class F>
  void visitState(F& f);
  // The rules tying the memory DMA's pacing state to the loaded controller.
  bool dmaStateConsistent() const;

  // ---- Members, in order ----
  std::vector<uint8_t> bios;
  uint64_t biosHash = 0;  // 64-bit FNV-1a of the image, for save states
  std::string discStorageStem;
  McdPrgRam prgRam;
  McdWordRam wordRam;
  McdGateArray gate;
  McdCdd cdd;
  McdCdc cdc;
  McdAsic asic;
  McdPcm pcm;
  McdBackupRam backupRam;
  std::unique_ptr<McdRamCart> ramCart;
  SubBus subBus{this};
  zudarodi::M68K sub;
  bool pal = false;
  McdCdcDmaState dma;
  // Step bookkeeping. The frontier base may lie before the step (a CPU
  // overrun paid from this grant), so it is signed.
  uint64_t peripheralFrontier = 0;
  uint64_t boardGrant = 0;
  int64_t frontierBase = 0;
  int32_t heldCycles = 0;
  bool redeliverInterrupts = false;
  // Time base.
  uint64_t lastMasterClock = 0;
  uint64_t clockRemainder = 0;
  uint64_t pcmCountdown = kPcmPeriod;
  uint64_t subTickRemainder = 0;
  uint64_t subCycleDebt = 0;
  uint64_t sectorAccumulator = 0;
  uint64_t subCyclesGranted = 0;
  bool cdcLineLevel = false;
  bool level5Pending = false;
  bool level6Pending = false;
  uint64_t hostClockSectorTicks = 0;
  bool subRunning = false;
  bool asicStartedDuringRun = false;
  bool asicStartSeen = false;
  uint64_t asicTicksLeftAfterStart = 0;
  uint32_t hostRate = 44100;
  uint32_t resamplerPhase = 0;
  int16_t cddaPrevLeft = 0, cddaPrevRight = 0, cddaCurLeft = 0, cddaCurRight = 0;

  // Test seam: called with the frontier target of every synchronised
  // SubBus access (null: nothing).
  void (*subAccessProbe)(void* context, uint64_t target) = nullptr;
  void* subAccessProbeContext = nullptr;
  // A stopped sub CPU is run to the next point an interrupt could be taken
  // in one go; off, it runs one 4-cycle call at a time (the tests compare).
  bool stoppedSubShortcut = true;
  // While nothing on the board acts but the PCM clock's divider and the
  // drive's sector clock (see onlyClocksRun), the steps up to the next
  // sector tick are run as one, the divider's ticks taken on the way. Off,
  // every divider tick ends a step (the tests compare).
  bool clockOnlyStretches = true;
  uint64_t clockOnlyStretchCount = 0;  // diagnostics
  // Where steps end matters only to a sub CPU that runs and could be
  // offered an interrupt, so while it is held, or stopped with no source
  // that could wake it, the steps are merged into one run (up to
  // deferredMasterClock) when something needs the board. Off, every step
  // runs at once (the tests compare).
  bool lazyFrontier = true;
  // The yes to that question is kept between the board's runs and accesses
  // (lazyAnswerKept). Off, it is asked at every step; with checkKeptAnswer
  // it is asked at every step and each no that a kept yes would have
  // answered is counted (the tests compare).
  bool keepLazyAnswer = true;
  bool checkKeptAnswer = false;
  bool keptAnswerShadow = false;
  uint64_t keptAnswerMismatches = 0;
  void forgetLazyAnswer() { lazyAnswerKept = keptAnswerShadow = false; }
  // The frontier's points while the sub CPU runs, not yet run (rising
  // master clocks). Each would end a board step; the board runs them
  // together and, inside such a run, lets the sub CPU pass a point without
  // stopping there whenever the step starting at it would offer nothing
  // new: no interrupt to deliver, no memory DMA or ASIC conversion paced
  // by the steps (a point that would offer something ends the step there,
  // as it always did). Off (or with lazyFrontier off), every point ends a
  // step at once (the tests compare).
  bool mergeFrontierSteps = true;
  // Once a point passes with no memory DMA and no decoder countdown under
  // way and no interrupt level the CPU will take (taking it clears the CPU's
  // level before the acknowledge reaches the board), every later point of
  // the step passes too until the sub CPU makes an access through the bus
  // (not the direct form's window or door) or takes an interrupt: nothing
  // else changes the answer (the door's reconciliation only lowers a pending
  // level to the enabled one, which a passing point already has). Those
  // points pass without asking again and without bringing the peripherals
  // up to them (the next access that looks does). Off, every point asks
  // (the tests compare).
  bool quietMarks = true;
  bool marksQuiet = false;
  // Those points pass at once: the budget runs to the step's end when one
  // passes quietly, and an access that ends the quiet pulls it back to the
  // first point it has not reached (quietJumpFrom: the first point passed
  // so, kNoQuietJump: none). Off, one point a callback (the tests compare).
  bool quietMarksAtOnce = true;
  // A point whose step start would only hand the sub CPU a level it does
  // not take now (see passMark) is passed with the level handed over, where
  // the CPU runs under the transcript or stands between instructions. Off,
  // such a point ends the step (the tests compare).
  bool deliverAtMarks = true;
  uint64_t marksDelivered = 0;  // diagnostics
  static constexpr uint32_t kNoQuietJump = ~0u;
  uint32_t quietJumpFrom = kNoQuietJump;

  // A run of frontier points (in ticks from the run's start) and, inside a
  // merged step, where the sub CPU stands: the points' budgets in its cycles
  // (mergeRemainder and mergeDebt: the step's tick remainder and debt at
  // its start).
  uint64_t markTicks[kMaxFrontierMarks] = {};
  uint32_t markTickCount = 0, markCursor = 0;
  uint64_t runDone = 0;    // ticks of the run already stepped
  uint64_t stepsLeft = 0;  // ticks of the run not yet stepped
  bool merging = false;
  uint32_t mergeMark = 0;     // index of the point the budget runs to
  uint32_t mergeMarkEnd = 0;  // first point at or past the step's end
  uint64_t mergeRemainder = 0;
  int64_t mergeDebt = 0, mergeBudget = 0, mergeExecuted = 0;
  // The sub CPU's step: its length and first frontier point (0: none), and
  // the cycles a crossing moved the current call's start back by (the next
  // step counts from the crossed end).
  uint64_t stepMaxTicks = 0, stepFirstMark = 0;
  int64_t crossShift = 0;

  // The sub CPU's direct form may also make, through the window's door,
  // the accesses the board can take back: PRG-RAM and backup RAM writes,
  // the register reads without side effects and the status and comm-flag
  // writes, PCM and backup RAM reads. Off, it reads PRG-RAM only (the tests
  // compare).
  bool subDoorOffered = true;
  // With the door, the window takes the PRG-RAM writes above the write
  // protection itself (a store and an entry in the CPU's own undo log),
  // where the door logged each one. Off, they go through the door (the
  // tests compare).
  bool prgRamWindowWrites = true;
  // With the door, the direct form takes an interrupt's entry too, its
  // acknowledge through the door (the pending flag's clearing and the
  // quiet points' end logged for its undo), where the transcript took every
  // entry. Off, entries run under the transcript (the tests compare).
  bool subDirectInterrupts = true;
  // Where the board's loop between two instructions would change nothing
  // either sees (the direct form ran the first without a give-up: no
  // transcript access, no interrupt to take, no STOP), the sub CPU runs the
  // next ones in the same call, up to the step's budget (the CPU's
  // chaining). What the loop would do between them is left to the next
  // access that looks: the peripherals' frontier moves alike however it is
  // cut, and the frontier's points are passed by the deadline's callback.
  // Off, one instruction a call (the tests compare).
  bool subChaining = true;
  // An instruction of the direct form that reaches past its step's end (an
  // access found past the deadline that no frontier point's passing covers)
  // has the step's end and the next step's start run from the deadline's
  // callback, as the board's loop would run them while the instruction
  // waited under the transcript, and goes on in its direct form in the next
  // step. Only where that end does little the board can take back (no sector
  // tick, memory DMA or graphics conversion, the next step inside the run,
  // one crossing an instruction): an instruction that gives up after it has
  // the board put back, then runs under the transcript, which waits at the
  // step's end as before. Off, the instruction gives up there (the tests
  // compare).
  bool crossStepEnds = true;
  // While no memory DMA, decoder countdown or fader ramp is under way and
  // the controller's interrupt line stands where the board last saw it, the
  // peripherals' frontier moves to its target at once. Off, it takes the
  // general loop (the tests compare).
  bool peripheralsAtOnce = true;
  uint64_t stepEndCrossings = 0, stepEndCrossingsUndone = 0;  // diagnostics
  struct DoorUndo {
    uint8_t* at;
    uint8_t old;
  };
  static constexpr uint32_t kMaxDoorUndo = 32;
  DoorUndo doorUndo[kMaxDoorUndo] = {};
  uint32_t doorUndoCount = 0;
  bool doorDirtyLogged = false, doorOldDirty = false;
  // The instruction the log belongs to (its start clock): a chained call
  // runs several, and a give-up takes back only its own instruction's.
  uint64_t doorLogStart = 0;
  static bool subDoor(void* board, zudarodi::M68KAccessKind kind, uint32_t address, uint16_t value,
                      int32_t cycle, uint16_t& out);
  static void subDoorUndo(void* board);

  static constexpr uint64_t kPcmPeriod = 1536;
  static constexpr uint64_t kSectorPeriodThirds = 2000000;

 private:
  uint64_t clockMultiplier() const { return pal ? 6250000 : 2000000; }
  void advanceNow(uint64_t masterClock);
  // Splitting the board's steps at the frontier's points changes nothing
  // until the main CPU touches the board.
  bool frontierStepsIrrelevant() const;
  uint64_t clockDivisor() const { return pal ? 6650428 : 2147727; }
  void runSteps(uint64_t ticks);
  // The next step's length at most `ticks`: up to the first real event (the
  // PCM clock, the sector clock, a DMA event, an ASIC line falling due).
  uint64_t nextStepLength(uint64_t ticks) const;
  // What a step of `ticks` leaves behind once the sub CPU has run it: the
  // peripherals, the ASIC, the sector and PCM clocks, the run's place.
  void endStep(uint64_t ticks);
  // The sub CPU's run of a step from its first call: the frontier points it
  // may pass and its budget, `cycles` granted (no debt left).
  void beginSubRun(uint64_t cycles);
  // The step's end and the next start from inside an instruction (see
  // crossStepEnds); false where it may not. `crossing` keeps what the board
  // puts back if the instruction gives up, with `deadline`, the CPU's
  // deadline as the points passed so far leave it.
  bool crossStepEnd(int32_t deadline);
  void undoStepEndCrossing();
  struct CrossingUndo {
    bool valid = false;
    uint64_t instructionStart = 0;
    int32_t deadline = 0, pendingLevel = -1;
    uint64_t peripheralFrontier, boardGrant, sectorAccumulator, pcmCountdown, subTickRemainder;
    uint64_t subCyclesGranted, runDone, stepsLeft, stepMaxTicks, stepFirstMark, mergeRemainder;
    uint64_t faderAccumulator, deciCountdown;
    int64_t frontierBase, mergeDebt, mergeBudget, mergeExecuted, crossShift;
    uint32_t markCursor, mergeMark, mergeMarkEnd, quietJumpFrom;
    bool merging, marksQuiet, redeliverInterrupts, level5Pending, cdcLineLevel, level3Pending, deciPending;
    uint16_t stopwatch, faderVolume;
    uint8_t timerCountdown;
    uint32_t pcmAddress[8];
    int16_t pcmLastLeft, pcmLastRight;
    uint16_t pcmFifoRead, pcmFifoWrite, pcmFifoCount;
    McdPcm::Frame pcmOverwritten;
  } crossing;
  // A step would run nothing but the divider's and the sector clock's
  // ticks beside the peripherals' own catch-up: the sub CPU may not run,
  // no frontier point is to be met, no memory DMA moves and the graphics
  // chip is idle.
  bool onlyClocksRun() const {
    return !subMayRun() && markTickCount == 0 && (!dma.active || dma.blocked) && !asic.busy && !asicStartSeen;
  }
  // The same for a stopped sub CPU that nothing can wake (see
  // frontierStepsIrrelevant) and no memory DMA reaches.
  bool onlyClocksRunStopped() const {
    return stoppedSubShortcut && subMayRun() && markTickCount == 0 && !dma.active && !asic.busy &&
           !asicStartSeen && !redeliverInterrupts && frontierStepsIrrelevant();
  }
  // The sub CPU's clock over a step it may not run in: its cycles only
  // pay off its debt.
  void passHeldSub(uint64_t ticks);
  // A stopped sub CPU's steps over at most `ticks` (and up to the next
  // sector tick): the ticks passed, 0 where the first step needs the loop.
  uint64_t passStoppedSub(uint64_t ticks);
  // The ticks up to the drive's next sector tick, and the sector clock moved
  // on by `ticks` (a step's end, or the clock-only stretch's).
  uint64_t ticksToSectorTick() const { return (kSectorPeriodThirds + 2 - sectorAccumulator) / 3; }
  void advanceSectorClock(uint64_t ticks);
  // The CD-DA resampler holds no sample still to fade out.
  bool cddaResamplerQuiet() const {
    return cddaPrevLeft == 0 && cddaPrevRight == 0 && cddaCurLeft == 0 && cddaCurRight == 0;
  }
  // Runs the sub CPU for a step of at most maxTicks; returns the step's
  // length (shorter when it ends at a frontier point inside).
  uint64_t runSubCpu(uint64_t maxTicks);
  void runFrontierMarks();
  // A place in the sub CPU's step, in its cycles from the step's start, in
  // ticks from there; the step's ticks granted, the part short of a cycle
  // kept; a frontier point's budget (past the step's last: the step's end).
  int64_t tickOf(int64_t cycles) const { return (cycles + mergeDebt) * 4 - int64_t(mergeRemainder); }
  void grantStep(uint64_t ticks) {
    const uint64_t t = mergeRemainder + ticks;
    subCyclesGranted += t / 4;
    subTickRemainder = t % 4;
  }
  int64_t budgetAt(uint32_t mark) const {
    const uint64_t p = mark < mergeMarkEnd ? markTicks[mark] - runDone : stepMaxTicks;
    return int64_t((mergeRemainder + p) / 4) - mergeDebt;
  }
  // The next frontier point inside the current run of steps, in ticks from
  // the step's start (0: none before maxTicks).
  uint64_t nextMarkInStep(uint32_t index, uint64_t maxTicks) const;
  // Whether a step starting now would offer the sub CPU nothing that its
  // running on does not (see mergeFrontierSteps).
  bool stepStartUnobservable() const;
  // The level deliverSubInterrupts would leave the sub CPU at a step's start
  // (kStepStartObservable: the start would offer more than a level).
  static constexpr int kStepStartObservable = -2;
  int stepStartLevel() const;
  // Passes the frontier point `index` of the merged step if it is
  // unobservable (the peripherals brought to it first).
  bool passMark(uint32_t index);
  static int32_t subDeadlineReached(void* board, int32_t cycle, uint32_t address);
  void paceAsic(uint64_t ticks);
  // One CD-DA frame through de-emphasis and the fader into the resampler.
  void nextCddaFrame();
  void sectorTick();
  void pcmDividerTick();
  void syncSubAccess(bool busAccess);
  void resetPeripherals();
  uint16_t registerPeek(uint32_t offset) const;
  void writeMemoryMode(uint8_t value);
  void mainDmnaWrite(bool dmnaBit);
  void resetSubFromPrgRam();
  void clearSubTranscript();
  bool subMayRun() const { return gate.sres && !gate.sbrq && !wordRam.subStalled; }
  // The sub CPU's direct read window is closed (a stall, the memory DMA or a
  // test probe needs every access); the step loop reuses an open one.
  bool subWindowClosed() const { return wordRam.subStalled || dma.active || subAccessProbe; }
  bool stoppedSubIdles() const;
  // Leaves the stopped sub CPU as `calls` of its 4-cycle calls in a row would.
  void idleStoppedSub(int64_t calls);
  // Word RAM from the sub side.
  bool wordRamBlocked();
  void noteWordRamContention();
  uint16_t subPixelRead16(uint32_t x) const;
  // What isM68KAccessBlocked would answer, without setting the stall flag.
  bool subAccessWouldBlock(uint32_t address) const;
  void subPixelWrite(uint32_t x, uint8_t pixel);
  uint8_t hostDataByte(uint32_t address, bool mainCpu);
  // Memory DMA.
  bool dmaDestinationWritable() const;
  void dmaEvent();
  void endCdcDmaTransfer();
  uint16_t takeCdcDmaWord(uint16_t step);
  void armCdcDma();
};

template <class F>
void MegaCdHardware::visitState(F& f) {
  if constexpr (F::kReading) {
    forgetLazyAnswer();
    deferredMasterClock = 0;
    frontierMarkCount = 0;
  } else {
    catchUpFrontier();
  }
  uint16_t version = kStateVersion;
  uint32_t biosSize = uint32_t(bios.size());
  uint64_t hash = biosHash;
  f(version), f(biosSize), f(hash);
  f.refuseUnless(version == kStateVersion && biosSize == bios.size() && hash == biosHash);
  std::string stem = discStorageStem;
  uint16_t stemLength = uint16_t(stem.size());
  f(stemLength);
  if constexpr (F::kReading) {
    f.refuseUnless(stemLength <= 64);
    if (!f.ok) return;
    stem.assign(stemLength, '\0');
  }
  std::span<uint8_t> stemBytes(reinterpret_cast<uint8_t*>(stem.data()), stem.size());
  f(stemBytes);
  bool cartPresent = ramCart != nullptr;
  f(cartPresent);
  f.refuseUnless(stem == discStorageStem && cartPresent == (ramCart != nullptr));
  if (!f.ok) return;
  if (ramCart) f(*ramCart);
  f(prgRam), f(wordRam), f(gate);
  cdd.visitState(f, true);
  f(cdc), f(asic), f(backupRam.data), f(backupRam.dirty), f(pcm), f(sub);
  bool line = cdcLineLevel;
  f(line);
  f.refuseUnless(line == cdc.interruptLine());
  cdcLineLevel = line;
  f(level5Pending), f(pal), f(lastMasterClock), f(clockRemainder), f(pcmCountdown), f(subTickRemainder);
  f(subCycleDebt), f(sectorAccumulator), f(subCyclesGranted), f(hostClockSectorTicks);
  f.refuseUnless(clockRemainder < clockDivisor() && pcmCountdown >= 1 && pcmCountdown <= kPcmPeriod &&
                 subTickRemainder <= 3 && sectorAccumulator < kSectorPeriodThirds);
  f(dma.active), f(dma.primed), f(dma.blocked), f(dma.delay), f(dma.bytePhase), f(dma.pcmLatchValid);
  f(dma.pcmLatch), f(level6Pending);
  f.refuseUnless(dmaStateConsistent());
  uint32_t rate = hostRate, phase = resamplerPhase;
  int16_t samples[4] = {cddaPrevLeft, cddaPrevRight, cddaCurLeft, cddaCurRight};
  f(rate), f(phase), f(samples);
  f.refuseUnless(rate != 0 && phase < rate);
  if constexpr (F::kReading) {
    // Samples resampled for another host rate would play at the wrong pitch
    // for a moment: start the CD-DA resampler from silence instead.
    const bool same = rate == hostRate;
    resamplerPhase = same ? phase : 0;
    cddaPrevLeft = same ? samples[0] : int16_t(0);
    cddaPrevRight = same ? samples[1] : int16_t(0);
    cddaCurLeft = same ? samples[2] : int16_t(0);
    cddaCurRight = same ? samples[3] : int16_t(0);
  }
}
