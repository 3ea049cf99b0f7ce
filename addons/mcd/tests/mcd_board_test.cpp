// The board alone: its clock, the step loop's grants and debt, the PCM
// divider's stopwatch and timer, the sector clock, the peripheral frontier
// and the sub CPU's interrupts.
#include "addons/mcd/mcd_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint8_t> program(const std::string& name) {
  std::ifstream in(std::string(ZUDARODI_MCD_PROGRAM_DIR) + "/" + name + ".bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<MegaCdHardware> makeBoard(bool pal = false) {
  return std::make_unique<MegaCdHardware>(std::vector<uint8_t>(131072, 0), pal);
}

// Loads a sub program into PRG-RAM and lets the sub CPU run from it.
void runSub(MegaCdHardware& board, const std::vector<uint8_t>& image) {
  ASSERT_FALSE(image.empty());
  std::memcpy(board.prgRam.data.data(), image.data(), image.size());
  board.gate.sres = true;
  board.gate.sbrq = false;
  board.sub.reset();
}

// A sub program that only loops: bra.s *.
void runIdleLoop(MegaCdHardware& board) {
  std::vector<uint8_t> image(0x102, 0);
  image[1] = 0x08;  // stack at $080000
  image[6] = 0x01;  // entry at $000100
  image[0x100] = 0x60, image[0x101] = 0xFE;
  runSub(board, image);
}

TEST(McdBoardClock, MasterClocksConvertExactlyToTicks) {
  struct Case {
    bool pal;
    uint64_t masterClocks, ticks;
  };
  for (const Case& c : {Case{false, 2147727, 2000000}, Case{true, 6650428, 6250000}}) {
    auto board = makeBoard(c.pal);
    runIdleLoop(*board);
    board->advanceToMasterClock(c.masterClocks);
    EXPECT_EQ(board->clockRemainder, 0u) << c.pal;
    EXPECT_EQ(board->subCyclesGranted, c.ticks / 4) << c.pal;
    EXPECT_EQ(board->subTickRemainder, 0u) << c.pal;
    EXPECT_EQ(board->gate.stopwatch, (c.ticks / 1536) & 0xFFF) << c.pal;
    EXPECT_EQ(board->pcmCountdown, 1536 - c.ticks % 1536) << c.pal;
    EXPECT_EQ(board->sectorAccumulator, (3 * c.ticks) % 2000000) << c.pal;
  }
}

TEST(McdBoardClock, OneAdvanceEqualsTheSameSpanInRandomPieces) {
  const std::vector<uint8_t> busy = program("sub_busy");
  auto whole = makeBoard();
  auto pieces = makeBoard();
  runSub(*whole, busy);
  runSub(*pieces, busy);
  const uint64_t end = 3 * 896040;  // three NTSC frames
  whole->advanceToMasterClock(end);
  std::mt19937 rng(54);
  std::vector<uint64_t> cuts(999);
  for (uint64_t& c : cuts) c = std::uniform_int_distribution<uint64_t>(1, end - 1)(rng);
  std::sort(cuts.begin(), cuts.end());
  for (uint64_t c : cuts) pieces->advanceToMasterClock(c);
  pieces->advanceToMasterClock(end);

  EXPECT_EQ(whole->clockRemainder, pieces->clockRemainder);
  EXPECT_EQ(whole->subCyclesGranted, pieces->subCyclesGranted);
  EXPECT_EQ(whole->subCycleDebt, pieces->subCycleDebt);
  EXPECT_EQ(whole->subTickRemainder, pieces->subTickRemainder);
  EXPECT_EQ(whole->sectorAccumulator, pieces->sectorAccumulator);
  EXPECT_EQ(whole->pcmCountdown, pieces->pcmCountdown);
  EXPECT_EQ(whole->sub.pc, pieces->sub.pc);
  EXPECT_EQ(whole->sub.sr, pieces->sub.sr);
  EXPECT_EQ(whole->sub.totalCycles, pieces->sub.totalCycles);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(whole->sub.d[i], pieces->sub.d[i]) << "d" << i;
    EXPECT_EQ(whole->sub.a[i], pieces->sub.a[i]) << "a" << i;
  }
  EXPECT_TRUE(whole->prgRam.data == pieces->prgRam.data);
  EXPECT_EQ(0, std::memcmp(whole->gate.status, pieces->gate.status, sizeof whole->gate.status));
  EXPECT_EQ(whole->gate.stopwatch, pieces->gate.stopwatch);
  // The program really ran: its loop counter and its timer count moved.
  EXPECT_GT(whole->prgRam.data[0x10001] | whole->prgRam.data[0x10000] << 8, 100);
  EXPECT_GT(whole->prgRam.data[0x10005] | whole->prgRam.data[0x10004] << 8, 100);
}

// 4 master clocks are 3 ticks (8,000,000 / 2,147,727), one more makes 4.
TEST(McdBoardClock, ThreeTicksGrantNothingAndTheFourthGrantsOneCycle) {
  auto board = makeBoard();
  runIdleLoop(*board);
  board->subCycleDebt = 5;
  board->advanceToMasterClock(4);
  EXPECT_EQ(board->subCyclesGranted, 0u);
  EXPECT_EQ(board->subCycleDebt, 5u);
  EXPECT_EQ(board->subTickRemainder, 3u);
  board->advanceToMasterClock(5);
  EXPECT_EQ(board->subCyclesGranted, 1u);
  EXPECT_EQ(board->subCycleDebt, 4u);
  EXPECT_EQ(board->subTickRemainder, 0u);
}

TEST(McdBoardClock, HeldSubCpuPaysItsDebtFromTheGrant) {
  struct Case {
    uint64_t debt, left;
  };
  // 43 master clocks are 40 ticks: 10 cycles.
  for (const Case& c : {Case{5, 0}, Case{20, 10}}) {
    auto board = makeBoard();
    runIdleLoop(*board);
    board->gate.sbrq = true;
    board->subCycleDebt = c.debt;
    const uint64_t pc = board->sub.pc;
    board->advanceToMasterClock(43);
    EXPECT_EQ(board->subCycleDebt, c.left) << c.debt;
    EXPECT_EQ(board->subCyclesGranted, 0u);
    EXPECT_EQ(board->sub.pc, pc);
  }
}

// Ticks reached after m master clocks from zero.
uint64_t ticksAt(uint64_t m) {
  return m * 2000000 / 2147727;
}

// The tick positions at which the timer raised level 3, advancing one master
// clock at a time.
std::vector<uint64_t> timerEvents(uint8_t timer, uint64_t masterClocks) {
  auto board = makeBoard();
  board->gate.interruptMask = 0x08;
  board->gate.timer = board->gate.timerCountdown = timer;
  std::vector<uint64_t> at;
  for (uint64_t m = 1; m <= masterClocks; ++m) {
    board->advanceToMasterClock(m);
    if (board->gate.level3Pending) {
      at.push_back(ticksAt(m));
      board->gate.level3Pending = false;
    }
  }
  return at;
}

TEST(McdBoardClock, TimerZeroNeverInterruptsAndTimerOneEvery3072Ticks) {
  EXPECT_TRUE(timerEvents(0, 20000).empty());
  EXPECT_EQ(timerEvents(1, 9900), (std::vector<uint64_t>{3072, 6144, 9216}));
}

TEST(McdBoardClock, StopwatchWrapsFrom0xFFFToZero) {
  auto board = makeBoard();
  board->gate.stopwatch = 0xFFF;
  board->advanceToMasterClock(1700);  // 1,583 ticks: one PCM clock
  EXPECT_EQ(board->gate.stopwatch, 0);
}

// One third of a second holds the first sector tick (666,667 ticks).
constexpr uint64_t kFirstSectorTick = 716000;

TEST(McdBoardSectorClock, HostClockOffMovesNothingVisible) {
  auto board = makeBoard();
  board->cdd.hock = false;
  board->advanceToMasterClock(kFirstSectorTick);
  EXPECT_FALSE(board->cdd.level4Pending);
  EXPECT_EQ(board->hostClockSectorTicks, 0u);
  EXPECT_TRUE(board->cdd.firstStatusPending);
}

TEST(McdBoardSectorClock, FirstTickWithHostClockPublishesZeroStatus) {
  auto board = makeBoard();
  board->resetBoard(0);
  for (uint8_t& s : board->cdd.status) s = 5;
  board->cdd.hock = true;
  board->advanceToMasterClock(kFirstSectorTick - 2000);
  EXPECT_FALSE(board->cdd.level4Pending);
  board->advanceToMasterClock(kFirstSectorTick);
  const uint8_t expected[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF};
  EXPECT_EQ(0, std::memcmp(board->cdd.status, expected, 10));
  EXPECT_TRUE(board->cdd.level4Pending);
  EXPECT_FALSE(board->cdd.firstStatusPending);
  EXPECT_EQ(board->hostClockSectorTicks, 1u);
}

TEST(McdBoardSectorClock, SubcodeStoreStartsPastTheAddressAndWraps) {
  auto board = makeBoard();
  McdSubcodeBytes bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i + 1);
  board->cdc.subcodeAddress = 0;
  board->storeSubcode(bytes);
  // ((0 + 98) >> 1) & 63 = 49: words 49-63, then 0-32.
  EXPECT_EQ(board->cdc.subcodeAddress, 98 & 0x7E);
  EXPECT_EQ(board->cdc.subcodeBuffer[49], 0x0102);
  EXPECT_EQ(board->cdc.subcodeBuffer[63], 0x1D1E);
  EXPECT_EQ(board->cdc.subcodeBuffer[0], 0x1F20);
  EXPECT_EQ(board->cdc.subcodeBuffer[32], 0x5F60);
  EXPECT_EQ(board->cdc.subcodeBuffer[33], 0);
  EXPECT_FALSE(board->level6Pending);
  board->gate.interruptMask = 0x40;
  board->storeSubcode(bytes);
  EXPECT_TRUE(board->level6Pending);
}

TEST(McdBoard, UnmountKeepsAnOpenTrayAndOtherwiseReportsNoDisc) {
  struct Case {
    uint8_t before, after;
  };
  for (const Case& c : {Case{5, 5}, Case{0, 11}, Case{1, 11}}) {
    auto board = makeBoard();
    board->cdd.statusCode = c.before;
    board->cdd.currentSector = 1234;
    board->mountDisc(nullptr);
    EXPECT_EQ(board->cdd.statusCode, c.after) << int(c.before);
    EXPECT_EQ(board->cdd.currentSector, 0);
    EXPECT_EQ(board->cdd.reportKind, 15);
    EXPECT_TRUE(board->discStorageStem.empty());
  }
}

// A playing drive's sector reaches the subcode buffer on the sector tick;
// the mount records the disc's stem and its data-mode bit.
TEST(McdBoardSectorClock, PlayingSectorStoresItsSubcode) {
  zudarodi::test::TempDir dir;
  disc_fixture::writeFile(dir / "game.iso", disc_fixture::cookedImage(10));
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir / "game.iso").string(), false));
  auto board = makeBoard();
  board->cdd.dataMode = false;
  board->mountDisc(&disc);
  EXPECT_EQ(board->cdd.statusCode, 0);
  EXPECT_TRUE(board->cdd.dataMode);
  EXPECT_FALSE(board->discStorageStem.empty());
  board->cdd.statusCode = 1;
  board->cdd.currentTrack = 1;
  board->cdd.currentSector = 4;
  board->gate.interruptMask = 0x40;
  board->advanceToMasterClock(kFirstSectorTick);
  const McdSubcodeBytes expected = disc.subcodeForSector(4);
  for (int i = 0; i < 48; ++i)
    ASSERT_EQ(board->cdc.subcodeBuffer[(49 + i) & 63], expected[2 * i] << 8 | expected[2 * i + 1]) << i;
  EXPECT_TRUE(board->level6Pending);
  // Past the disc's end nothing is stored.
  auto past = makeBoard();
  past->mountDisc(&disc);
  past->cdd.statusCode = 1;
  past->cdd.currentTrack = 1;
  past->cdd.currentSector = 10;
  past->advanceToMasterClock(kFirstSectorTick);
  EXPECT_EQ(past->cdc.subcodeBuffer[49], 0);
  EXPECT_EQ(past->cdc.subcodeAddress, 0);
}

TEST(McdBoard, ResetKeepsBackupRamCartDiscAndHostRate) {
  auto board = makeBoard();
  board->backupRam.data[7] = 0x77;
  board->ramCart = std::make_unique<McdRamCart>(8192);
  board->ramCart->data[3] = 0x33;
  board->setAudioHostRate(48000);
  board->prgRam.data[0x1000] = 1;
  board->gate.sres = true;
  board->wordRam.mainOwns = false;
  board->resetBoard(12345);
  EXPECT_EQ(board->backupRam.data[7], 0x77);
  EXPECT_EQ(board->ramCart->data[3], 0x33);
  EXPECT_EQ(board->hostRate, 48000u);
  EXPECT_EQ(board->prgRam.data[0x1000], 0);
  EXPECT_FALSE(board->gate.sres);
  EXPECT_TRUE(board->gate.sbrq);
  EXPECT_TRUE(board->wordRam.mainOwns && board->wordRam.ret && !board->wordRam.oneMeg);
  EXPECT_EQ(board->lastMasterClock, 12345u);
  EXPECT_EQ(board->pcmCountdown, 1536u);
}

TEST(McdBoard, SwitchingToNtscKeepsTheRemainderBelowTheNewDivisor) {
  auto board = makeBoard(true);
  board->advanceToMasterClock(3000000);  // leaves a remainder of PAL's size
  ASSERT_GE(board->clockRemainder, 2147727u);
  board->setPalFlag(false);
  EXPECT_LT(board->clockRemainder, 2147727u);
}

TEST(McdBoard, FrontierPastTheGrantThrows) {
  auto board = makeBoard();
  board->boardGrant = 10;
  board->peripheralFrontier = 0;
  board->advanceSubPeripheralFrontier(10);
  try {
    board->advanceSubPeripheralFrontier(11);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Sub peripheral frontier exceeds its board grant");
  }
}

// ---------------------------------------------------------------------------
// Interrupts

TEST(McdBoardInterrupts, DeliverOffersTheHighestEnabledSource) {
  struct Case {
    uint8_t mask;
    int level;
  };
  for (const Case& c : {Case{0x06, 2}, Case{0x0E, 3}, Case{0x00, -1}, Case{0x02, 1}, Case{0x7E, 6}}) {
    auto board = makeBoard();
    board->gate.level1Pending = board->gate.level2Pending = board->gate.level3Pending = true;
    board->level6Pending = true;
    board->gate.interruptMask = c.mask;
    board->deliverSubInterrupts();
    EXPECT_EQ(board->sub.pendingInterruptLevel, c.level) << int(c.mask);
  }
}

TEST(McdBoardInterrupts, LowerSourceIsOfferedAgainAfterAnAcknowledge) {
  auto board = makeBoard();
  board->gate.interruptMask = 0x14;
  board->gate.level2Pending = true;
  board->cdd.level4Pending = true;
  board->deliverSubInterrupts();
  ASSERT_EQ(board->sub.pendingInterruptLevel, 4);
  board->subInterruptAcknowledge(4);
  board->sub.pendingInterruptLevel = -1;  // the CPU clears it as it accepts
  EXPECT_FALSE(board->cdd.level4Pending);
  board->deliverSubInterrupts();
  EXPECT_EQ(board->sub.pendingInterruptLevel, 2);
}

TEST(McdBoardInterrupts, AcknowledgeClearsLowLevelsOnlyWithTheirMaskBit) {
  auto board = makeBoard();
  board->gate.level1Pending = board->gate.level2Pending = board->gate.level3Pending = true;
  board->cdd.level4Pending = board->level5Pending = board->level6Pending = true;
  board->gate.interruptMask = 0;
  for (int level = 1; level <= 6; ++level) board->subInterruptAcknowledge(level);
  EXPECT_TRUE(board->gate.level1Pending && board->gate.level2Pending && board->gate.level3Pending);
  EXPECT_FALSE(board->cdd.level4Pending || board->level5Pending || board->level6Pending);
  board->gate.interruptMask = 0x0E;
  for (int level = 1; level <= 3; ++level) board->subInterruptAcknowledge(level);
  EXPECT_FALSE(board->gate.level1Pending || board->gate.level2Pending || board->gate.level3Pending);
}

TEST(McdBoardInterrupts, ReconcileLowersButNeverRaises) {
  auto board = makeBoard();
  board->gate.interruptMask = 0x04;
  board->gate.level2Pending = true;
  board->reconcileSubPendingIpl();
  EXPECT_EQ(board->sub.pendingInterruptLevel, -1);
  board->sub.pendingInterruptLevel = 5;
  board->reconcileSubPendingIpl();
  EXPECT_EQ(board->sub.pendingInterruptLevel, 2);
  board->gate.level2Pending = false;
  board->reconcileSubPendingIpl();
  EXPECT_EQ(board->sub.pendingInterruptLevel, -1);
}

TEST(McdBoardInterrupts, MainLevelTwoRequestWaitsForTheNextDelivery) {
  auto board = makeBoard();
  board->gate.interruptMask = 0x04;
  board->gateWrite16(0x00, 0x0102);  // bit 8 with SBRQ kept
  EXPECT_TRUE(board->gate.level2Pending);
  EXPECT_EQ(board->sub.pendingInterruptLevel, -1);
  board->deliverSubInterrupts();
  EXPECT_EQ(board->sub.pendingInterruptLevel, 2);
}

TEST(McdBoardInterrupts, CdcLineRaisesLevelFiveOnARisingEdgeWithItsMaskBit) {
  auto board = makeBoard();
  board->gate.interruptMask = 0x20;
  board->cdc.decien = true;
  board->cdc.deciPending = true;
  board->cdcInterruptEdgeCheck();
  EXPECT_TRUE(board->level5Pending);
  board->level5Pending = false;
  board->cdcInterruptEdgeCheck();  // still high: no new edge
  EXPECT_FALSE(board->level5Pending);
  board->cdc.deciPending = false;
  board->cdcInterruptEdgeCheck();
  board->gate.interruptMask = 0;
  board->cdc.deciPending = true;
  board->cdcInterruptEdgeCheck();  // an edge while masked is lost
  EXPECT_FALSE(board->level5Pending);
  board->cdc.deciPending = false;
  board->cdcInterruptEdgeCheck();
  board->cdc.dteien = board->cdc.dteiPending = true;
  board->gate.interruptMask = 0x20;
  board->cdcInterruptEdgeCheck();
  EXPECT_TRUE(board->level5Pending);
}

// ---------------------------------------------------------------------------
// The sub CPU in a step

// The shortcut for a stopped sub CPU leaves the board exactly as one 4-cycle
// call at a time would, step after step, including the timer interrupts
// that wake it.
TEST(McdBoardSubCpu, StoppedShortcutMatchesOneCallAtATime) {
  const std::vector<uint8_t> timer = program("sub_timer");
  auto fast = makeBoard();
  auto slow = makeBoard();
  runSub(*fast, timer);
  runSub(*slow, timer);
  slow->stoppedSubShortcut = false;
  std::mt19937 rng(7);
  uint64_t m = 0;
  for (int i = 0; i < 400; ++i) {
    m += std::uniform_int_distribution<uint64_t>(1, 6000)(rng);
    fast->advanceToMasterClock(m);
    slow->advanceToMasterClock(m);
    ASSERT_EQ(fast->sub.totalCycles, slow->sub.totalCycles) << "advance " << i;
    ASSERT_EQ(fast->sub.pc, slow->sub.pc) << "advance " << i;
    ASSERT_EQ(fast->sub.sr, slow->sub.sr) << "advance " << i;
    ASSERT_EQ(fast->sub.stopped, slow->sub.stopped) << "advance " << i;
    ASSERT_EQ(fast->sub.mclk, slow->sub.mclk) << "advance " << i;
    ASSERT_EQ(fast->sub.cycles, slow->sub.cycles) << "advance " << i;
    ASSERT_EQ(fast->sub.pendingInterruptLevel, slow->sub.pendingInterruptLevel) << "advance " << i;
    ASSERT_EQ(fast->subCycleDebt, slow->subCycleDebt) << "advance " << i;
    ASSERT_EQ(fast->frontierBase, slow->frontierBase) << "advance " << i;
    ASSERT_EQ(fast->peripheralFrontier, slow->peripheralFrontier) << "advance " << i;
    ASSERT_EQ(fast->gate.status[2], slow->gate.status[2]) << "advance " << i;
    ASSERT_TRUE(fast->prgRam.data == slow->prgRam.data) << "advance " << i;
  }
  EXPECT_GT(fast->gate.status[2], 10);  // the timer woke it many times
}

// PRG-RAM reads the sub CPU makes by itself (no synchronisation) leave the
// board as the whole way through the bus would: a test seam turns the
// shortcut off.
TEST(McdBoardSubCpu, DirectPrgRamReadsMatchTheBusPath) {
  const std::vector<uint8_t> busy = program("sub_busy");
  auto direct = makeBoard();
  auto viaBus = makeBoard();
  runSub(*direct, busy);
  runSub(*viaBus, busy);
  viaBus->subAccessProbe = [](void*, uint64_t) {};
  direct->cdd.faderTarget = viaBus->cdd.faderTarget = 1000;  // the fader moves on the frontier
  ASSERT_NE(direct->subBus.directReadWindow().limit, 0u);
  ASSERT_EQ(viaBus->subBus.directReadWindow().limit, 0u);
  for (uint64_t m = 50000; m <= 2000000; m += 50000) {
    direct->advanceToMasterClock(m);
    viaBus->advanceToMasterClock(m);
    ASSERT_EQ(direct->sub.totalCycles, viaBus->sub.totalCycles) << m;
    ASSERT_EQ(direct->sub.pc, viaBus->sub.pc) << m;
    ASSERT_EQ(direct->cdd.faderVolume, viaBus->cdd.faderVolume) << m;
    ASSERT_EQ(direct->cdd.faderAccumulator, viaBus->cdd.faderAccumulator) << m;
    ASSERT_EQ(direct->gate.status[0], viaBus->gate.status[0]) << m;
    ASSERT_TRUE(direct->prgRam.data == viaBus->prgRam.data) << m;
  }
  EXPECT_GT(direct->cdd.faderVolume, 100);
}

struct ProbeLog {
  std::vector<uint64_t> targets;
};

// cmpm.w (a0)+,(a1)+ with a0 in word RAM the main CPU owns suspends at its
// first read, having spent 4 cycles. Resumed at the start of a step (frontier
// base 0), its accesses at instruction cycles 4 (the held read), 4 (the
// register read: the interpreter times both operand reads there) and 12 (the
// prefetch) land at (c - 4) x 4 ticks: 0, 0 and 32. Without the held cycles
// taken off they would land at 16, 16 and 48; counted from the resumed call
// rather than the instruction, at 0, 0 and 16 (clamped).
TEST(McdBoardSubCpu, ResumedInstructionSynchronisesLaterAccessesToItsOwnTick) {
  auto board = makeBoard();
  runSub(*board, program("sub_cmpm"));
  ProbeLog log;
  board->subAccessProbe = [](void* context, uint64_t target) {
    static_cast<ProbeLog*>(context)->targets.push_back(target);
  };
  board->subAccessProbeContext = &log;
  board->advanceToMasterClock(2000);
  ASSERT_TRUE(board->wordRam.subStalled);
  ASSERT_TRUE(board->sub.resumeState()->suspended);
  EXPECT_EQ(board->sub.resumeState()->consumedCycles, 4);

  board->gateWrite8(0x03, 0x02);  // DMNA: word RAM to the sub CPU
  EXPECT_FALSE(board->wordRam.subStalled);
  board->subCycleDebt = 0;
  board->subTickRemainder = 0;
  log.targets.clear();
  board->advanceToMasterClock(2000 + 100);
  ASSERT_GE(log.targets.size(), 4u);
  EXPECT_EQ(log.targets[0], 0u);
  EXPECT_EQ(log.targets[1], 0u);
  EXPECT_EQ(log.targets[2], 32u);
  // The next instruction (bra.s) starts 8 cycles (32 ticks) into the step
  // and fetches at its cycle 6.
  EXPECT_EQ(log.targets[3], 32u + 6 * 4);
  EXPECT_EQ(board->sub.a[0], 0x080002u);
  EXPECT_EQ(board->sub.a[1], 0xFF800Eu);
}

}  // namespace
