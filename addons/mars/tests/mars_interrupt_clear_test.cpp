// Interrupt acknowledges that take effect at their clock: the completion
// time plus two cycles, the queue behind an outstanding clear, the writer's
// yield, the read-back commit and the wake-up that splits a segment.
#include <gtest/gtest.h>

#include <memory>

#include "addons/mars/mars_board.h"
#include "addons/mars/tests/mars_sh2_fixture.h"

namespace {
// A namespace of its own: its helpers share names with other files built in the same batch.
namespace interrupt_clear_test {

using mars_test::BootRom;

using mars_test::coreOf;

using Clear = ThirtyTwoXHardware::PendingSh2ExternalClear;

using mars_test::kBraSelf;
using mars_test::kNop;
using mars_test::romWith;

constexpr uint16_t kStoreR0AtR1 = 0x2101;  // mov.w r0,@r1
constexpr uint16_t kStoreR0AtR2 = 0x2201;  // mov.w r0,@r2

struct Board {
  std::unique_ptr<ThirtyTwoXHardware> b = std::make_unique<ThirtyTwoXHardware>(std::vector<uint8_t>(512));
  ThirtyTwoXHardware& m = *b;

  explicit Board(const BootRom& master = romWith({kBraSelf, kNop})) {
    m.applyBootRoms(master, romWith({kBraSelf, kNop}));
    write16(0xA15100, 0x0001);
    write16(0xA15100, 0x0003);
    m.busDebt = {};
  }
  void write16(uint32_t a, uint16_t v) {
    HardwareAccessContext c;
    c.masterClock = m.frontierClock;
    EXPECT_TRUE(m.write16(a, v, c));
  }
  // A clear register write by a core outside any batch.
  void clear(uint32_t offset, bool master = true) {
    m.writeSh2WordInternal(0x20004000 + offset, 0, coreOf(master), true, nullptr);
  }
  void raiseV(bool master = true) {
    m.vPending[coreOf(master)] = true;
    m.refreshCoreInterrupts(coreOf(master));
  }
  bool vPending(bool master = true) const { return m.vPending[coreOf(master)]; }
  size_t wakeups() const {
    size_t n = 0;
    for (const auto& w : m.pendingMarsVdpWrites) n += w.clearWakeup;
    return n;
  }
};

TEST(MarsInterruptClears, OutsideABatchTheClearWaitsTwoCyclesAndItsWakeUpSplitsTheSegment) {
  Board t;
  t.m.advanceToMasterClock(1000);
  t.raiseV();
  t.clear(0x16);
  // 3 x 1000 + 7 x 2 thirds: clock 1005, phase 2.
  const Clear& c = t.m.pendingClear[0];
  ASSERT_TRUE(c.active);
  EXPECT_FALSE(c.blocked);
  EXPECT_EQ(c.clock, 1005u);
  EXPECT_EQ(c.phase, 2);
  EXPECT_EQ(c.level, 12);
  EXPECT_EQ(c.source, 1);
  EXPECT_EQ(t.m.pendingClearMask, 1);
  EXPECT_EQ(t.wakeups(), 1u);
  t.m.advanceToMasterClock(1004);
  EXPECT_TRUE(t.vPending());
  t.m.advanceToMasterClock(1005);
  EXPECT_FALSE(t.vPending());
  EXPECT_EQ(t.m.masterCore.pendingLevelMask & 0xFFFE, 0u);
  EXPECT_EQ(t.m.pendingClearMask, 0);
  EXPECT_EQ(t.wakeups(), 0u);

  // Without its wake-up entry, only the segment split at the clear's clock
  // lets one call commit it.
  t.raiseV();
  t.clear(0x16);
  t.m.pendingMarsVdpWrites.clear();
  t.m.advanceToMasterClock(2000);
  EXPECT_FALSE(t.vPending());
}

TEST(MarsInterruptClears, BackToBackClearsAreFourteenThirdsApartAndCommitInOrder) {
  Board t;
  t.m.advanceToMasterClock(600);
  t.raiseV();
  t.m.hPending[0] = true;
  t.clear(0x16);
  t.clear(0x18);
  t.clear(0x16);
  ASSERT_EQ(t.m.pendingClearQueueCount[0], 2);
  const Clear& head = t.m.pendingClear[0];
  const auto& q = t.m.pendingClearQueue[0];
  EXPECT_EQ(q[0].exactThirds(), head.exactThirds() + 14);
  EXPECT_EQ(q[1].exactThirds(), head.exactThirds() + 28);
  EXPECT_EQ(q[0].offset, 0x18u);
  EXPECT_EQ(q[0].level, 10);
  // 1814 thirds is clock 605 phase 2; +14: 1828 = clock 610 phase 1.
  EXPECT_EQ(head.clock, 605u);
  EXPECT_EQ(q[0].clock, 610u);
  EXPECT_EQ(q[0].phase, 1);
  t.m.advanceToMasterClock(605);
  EXPECT_FALSE(t.vPending());
  EXPECT_TRUE(t.m.hPending[0]);
  EXPECT_EQ(t.m.pendingClearQueueCount[0], 1);
  EXPECT_EQ(t.wakeups(), 1u);  // the new head's
  t.m.advanceToMasterClock(609);
  EXPECT_TRUE(t.m.hPending[0]);
  t.m.advanceToMasterClock(610);
  EXPECT_FALSE(t.m.hPending[0]);
  t.m.advanceToMasterClock(700);
  EXPECT_EQ(t.m.pendingClearMask, 0);
}

TEST(MarsInterruptClears, ReadingTheClearRegisterBackCommitsAtOnceForOneCycle) {
  Board t;
  t.m.advanceToMasterClock(300);
  t.raiseV();
  t.clear(0x16);
  uint32_t& extra = t.m.host(ThirtyTwoXHardware::kMaster).extraCycles;
  extra = 0;
  EXPECT_EQ(t.m.readSh2WordInternal(0x20004018, ThirtyTwoXHardware::kMaster, true, nullptr),
            0);  // another register
  EXPECT_EQ(t.m.readSh2WordInternal(0x20004016, ThirtyTwoXHardware::kSlave, true, nullptr),
            0);  // the other core
  EXPECT_TRUE(t.vPending());
  EXPECT_EQ(extra, 0u);
  EXPECT_EQ(t.m.readSh2WordInternal(0x20004016, ThirtyTwoXHardware::kMaster, true, nullptr), 0);
  EXPECT_FALSE(t.vPending());
  EXPECT_EQ(extra, 1u);
  EXPECT_EQ(t.m.pendingClearMask, 0);
}

TEST(MarsInterruptClears, CmdClearDropsOnlyTheWritersRequestBit) {
  Board t;
  t.write16(0xA15102, 0x0003);  // INTM and INTS
  t.clear(0x1A, false);
  t.m.advanceToMasterClock(50);
  EXPECT_EQ(t.m.interruptControl, 1);
}

TEST(MarsInterruptClears, ANinthQueuedClearCommitsTheOutstandingOneAndKeepsEveryAcknowledge) {
  Board t;
  t.m.advanceToMasterClock(100);
  t.raiseV();
  t.clear(0x16);  // outstanding
  for (int i = 0; i < 8; ++i) t.clear(0x1C);
  ASSERT_EQ(t.m.pendingClearQueueCount[0], 8);
  const uint64_t lastBefore = t.m.pendingClearQueue[0][7].exactThirds();
  t.m.hPending[0] = true;
  t.clear(0x18);
  EXPECT_FALSE(t.vPending());  // the outstanding V clear took effect now
  EXPECT_EQ(t.m.pendingClearQueueCount[0], 8);
  EXPECT_EQ(t.m.pendingClear[0].offset, 0x1Cu);
  const Clear& newest = t.m.pendingClearQueue[0][7];
  EXPECT_EQ(newest.offset, 0x18u);
  EXPECT_EQ(newest.exactThirds(), lastBefore + 14);
  t.m.advanceToMasterClock(200);
  EXPECT_FALSE(t.m.hPending[0]);
  EXPECT_EQ(t.m.pendingClearMask, 0);
}

// The master writes the V clear, runs a NOP and spins. Inside a batch the
// clear is blocked until the writer runs one more instruction; the writer
// yields after that instruction.
TEST(MarsInterruptClears, AClearWrittenInABatchWaitsForTheWritersNextInstruction) {
  Board t(romWith({kStoreR0AtR1, kNop, kNop, kNop, kBraSelf, kNop}));
  t.m.masterCore.r[1] = 0x20004016;
  t.raiseV();
  // A segment whose step granted the master 1 cycle: the write alone.
  t.m.segment.active = true;
  t.m.segment.endClock = t.m.frontierClock = 1000;
  t.m.segment.sliceTarget = 1;
  t.m.credit = {1, 0};
  t.m.runSh2CreditSlice(0, 0, false);
  const Clear& c = t.m.pendingClear[0];
  ASSERT_TRUE(c.active);
  EXPECT_TRUE(c.blocked);
  // The write completes 1 cycle before the credit runs out: position
  // 1 + 0 + 2 - 1 = 2 cycles, 14 thirds.
  EXPECT_EQ(c.exactThirds(), 14u);
  EXPECT_EQ(t.wakeups(), 0u);             // blocked clears wait for the writer
  EXPECT_EQ(t.m.masterCore.pc, 0x104u);   // the write and the yield's one instruction
  EXPECT_EQ(t.m.clearYieldClock[0], 0u);  // the yield is spent
  EXPECT_TRUE(t.vPending());
  // The next batch runs one instruction, which releases and commits it.
  t.m.credit = {5, 0};
  t.m.busDebt = {};
  t.m.segment.sliceTarget = 5;
  t.m.runSh2CreditSlice(0, 0, false);
  EXPECT_FALSE(t.vPending());
  EXPECT_EQ(t.m.pendingClearMask, 0);
  t.m.segment.active = false;
}

// Each clear of a batch is blocked until its writer runs on: the queued
// one becomes the head still blocked and goes with the writer's next batch.
TEST(MarsInterruptClears, TwoClearsOfOneBatchGoOneWriterBatchApart) {
  Board t(romWith({kStoreR0AtR1, kStoreR0AtR2, kNop, kNop, kBraSelf, kNop}));
  t.m.masterCore.r[1] = 0x20004016;
  t.m.masterCore.r[2] = 0x20004018;
  t.m.segment.active = true;
  t.m.segment.endClock = t.m.frontierClock = 1000;
  t.m.segment.sliceTarget = 2;
  t.m.credit = {2, 0};
  t.raiseV();
  t.m.hPending[0] = true;
  t.m.runSh2CreditSlice(0, 0, false);
  // The second write was the yield's instruction.
  ASSERT_EQ(t.m.pendingClearQueueCount[0], 1);
  EXPECT_TRUE(t.m.pendingClearQueue[0][0].blocked);
  EXPECT_EQ(t.m.pendingClearQueue[0][0].exactThirds(), t.m.pendingClear[0].exactThirds() + 14);
  t.m.credit = {1, 0};
  t.m.busDebt = {};
  t.m.runSh2CreditSlice(0, 0, false);
  EXPECT_FALSE(t.vPending());
  EXPECT_TRUE(t.m.hPending[0]);
  EXPECT_TRUE(t.m.pendingClear[0].blocked);  // the H clear, head now
  t.m.credit = {1, 0};
  t.m.busDebt = {};
  t.m.runSh2CreditSlice(0, 0, false);
  EXPECT_FALSE(t.m.hPending[0]);
  EXPECT_EQ(t.m.pendingClearMask, 0);
  t.m.segment.active = false;
}

}  // namespace interrupt_clear_test
}  // namespace
