/*
 * Checks when words written to the data port leave the write FIFO and reach video memory. A write
 * joins the queue at the current line clock, and syncToLineMclk or endScanline then drains it at
 * the line's external slots once the word is old enough. The timed tests therefore set the clock
 * first, then the address, then write, and look at memory after moving the clock to the expected
 * slot. Words left at the end of a line pass to the next one.
 */
#include "video/tests/vdp_fixture.h"

namespace {

class VdpFifoTest : public VdpTest {
 protected:
  // enableDisplay runs one line and opens the next, so each test starts inside an open line and
  // must call endScanline before it begins another.
  void SetUp() override {
    setReg(1, 0x04);
    setReg(12, 0x81);
    setReg(15, 2);
    enableDisplay();  // an active H40 line, display on
  }
  void write(uint16_t v) { vdp->writeDataWithOrigin(v, VDPDebugMemoryWriteOrigin::M68KData); }
};

TEST_F(VdpFifoTest, VramWordsDrainAtSecondExternalSlotAfterLatency) {
  ASSERT_TRUE(vdp->displayEnabled);
  vdp->syncToLineMclk(1000);
  setAddress(1, 0x200);
  write(0x1111);
  write(0x2222);
  EXPECT_EQ(vdp->fifoCount, 2);
  // External slots after 1048: 1076 (first half), 1332 (word lands),
  // then 1460 and 1588 for the second word.
  const std::pair<int, int> steps[] = {{1331, 2}, {1332, 1}, {1587, 1}, {1588, 0}};
  for (auto [mclk, count] : steps) {
    vdp->syncToLineMclk(mclk);
    EXPECT_EQ(vdp->fifoCount, count) << "mclk " << mclk;
  }
  EXPECT_EQ(vdp->vram[0x200], 0x11);
  EXPECT_EQ(vdp->vram[0x203], 0x22);
}

TEST_F(VdpFifoTest, CramWordsNeedOneSlotEach) {
  vdp->syncToLineMclk(1000);
  setAddress(3, 0x02);
  write(0x0EEE);
  write(0x0222);
  // One slot is enough for a CRAM word; the same slot at 1076 gives a VRAM word just its first
  // half.
  vdp->syncToLineMclk(1076);
  EXPECT_EQ(vdp->fifoCount, 1);
  EXPECT_EQ(vdp->cram[1], 0x0EEE);
  EXPECT_EQ(vdp->colorNormal[1], 0xFFFFFFFFu);
  EXPECT_EQ(vdp->cramChangedMask, uint64_t{1} << 1);
  vdp->syncToLineMclk(1332);
  EXPECT_EQ(vdp->fifoCount, 0);
  EXPECT_EQ(vdp->cram[2], 0x0222);
}

// An odd VRAM address swaps the bytes: 0x1234 at 0x0001 puts 0x34 at 0 and 0x12 at 1. VSRAM keeps
// 11 bits, CRAM the bits of 0x0EEE. The four writes just fit in the queue.
TEST_F(VdpFifoTest, ByteOrderAndMemoryMasks) {
  setAddress(1, 0x0001);
  write(0x1234);
  setAddress(5, 0x50);  // VSRAM index 40: dropped
  write(0x0333);
  setAddress(5, 0x02);
  write(0xFFFF);
  setAddress(3, 0x7E);
  write(0xFFFF);
  vdp->endScanline();
  EXPECT_EQ(vdp->vram[0], 0x34);
  EXPECT_EQ(vdp->vram[1], 0x12);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(vdp->vsram[i], i == 1 ? 0x7FF : 0) << i;
  EXPECT_EQ(vdp->cram[63], 0x0EEE);
}

TEST_F(VdpFifoTest, WideVramWritesLowByteInterleaved) {
  setReg(1, 0xC4);
  setAddress(1, 0x0402);
  write(0xABCD);
  vdp->endScanline();
  const uint32_t a = 0x0402;
  // For 0x0402 the three terms are 0, 2 and 1, and 3 ^ 1 gives index 2. The high byte 0xAB is not
  // stored, hence one nonzero byte in all.
  const uint32_t i = ((a & 0x3FC) | ((a >> 9) & 2) | ((a >> 1) & 0xFC01)) ^ 1;
  EXPECT_EQ(vdp->vram[i], 0xCD);
  int nonZero = 0;
  for (uint8_t b : vdp->vram) nonZero += b != 0;
  EXPECT_EQ(nonZero, 1);
}

TEST_F(VdpFifoTest, FullFifoHoldsOneWriteAndDropsTheNext) {
  setAddress(1, 0x100);
  for (int k = 0; k < 3; ++k) write(static_cast<uint16_t>(0x100 + k));
  EXPECT_EQ(vdp->fifoWaitMclk(), 0);
  // The room wait runs until the head word has left, even while an entry is free; fifoWaitMclk
  // stays 0 until all four are taken.
  EXPECT_GT(vdp->fifoRoomWaitMclk(), 0);
  write(0x103);
  EXPECT_GT(vdp->fifoWaitMclk(), 0);
  EXPECT_EQ(vdp->readControlWithUndriven(0, 0) & 0x300, 0x100);
  write(0x104);  // held
  EXPECT_TRUE(vdp->heldWriteValid);
  EXPECT_EQ(vdp->ports.accessAddress, 0x10A);
  write(0x105);  // lost; the address stays
  EXPECT_EQ(vdp->ports.accessAddress, 0x10A);
  // Reads that wait see the pending words.
  setAddress(0, 0x108);
  EXPECT_EQ(vdp->readDataInternal(true), 0x104);
  vdp->endScanline();
  vdp->beginScanlineCommon();
  vdp->endScanline();
  EXPECT_EQ(vdp->fifoCount, 0);
  EXPECT_FALSE(vdp->heldWriteValid);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(vdp->vram[0x101 + 2 * k], k) << k;
  // The lost word 0x105 would have left its high byte 0x01 here.
  EXPECT_EQ(vdp->vram[0x10A], 0);
  EXPECT_EQ(vdp->fifoRoomWaitMclk(), 0);
}

// The first two waits run from the current clock, 1076 - 1000 = 76. The read boundary wait is in
// 68000 cycles of 7 master clocks, rounded up to 154.
TEST_F(VdpFifoTest, WaitsCountExternalSlots) {
  vdp->syncToLineMclk(1000);
  setAddress(3, 0);
  for (int k = 0; k < 4; ++k) write(0x0222);
  // Head young until 1048: first usable external slot is 1076.
  EXPECT_EQ(vdp->fifoWaitMclk(), 76);
  EXPECT_EQ(vdp->fifoRoomWaitMclk(), 76);
  // Four CRAM words counted from the next line: its fourth external slot
  // (352, 820, 948, 1076) in 68000 cycles.
  EXPECT_EQ(vdp->fifoReadBoundaryWaitCycles(), (1076 + 6) / 7);
}

// At 3390 the line has 30 clocks left and the next line's first two slots are at 352 and 820, so
// the second wait is 30 + 820 = 850.
TEST_F(VdpFifoTest, VramRoomWaitNeedsBothHalves) {
  vdp->syncToLineMclk(1000);
  setAddress(1, 0);
  write(0x1234);
  EXPECT_EQ(vdp->fifoRoomWaitMclk(), 332);  // 1076 first half, 1332 completes
  vdp->syncToLineMclk(3390);
  setAddress(1, 2);
  write(0x5678);
  // No external slot left in this line: the next line's first two.
  EXPECT_EQ(vdp->fifoRoomWaitMclk(),
            30 + kH40Active.mclk[kH40Active.nextExternal[kH40Active.nextExternal[0] + 1]]);
}

// advanceFifoForCpuBoundaryWait frees the queue entry at once, but the word reaches CRAM only at
// its slot, 352 in the next line. Until then committedDrainCount accounts for it, so a fifoCount
// of 0 does not mean that memory is up to date.
TEST_F(VdpFifoTest, PreCommittedDrainLandsAtNextExternalSlot) {
  vdp->syncToLineMclk(3390);
  setAddress(3, 0x04);
  write(0x0444);
  ASSERT_TRUE(vdp->advanceFifoForCpuBoundaryWait());
  EXPECT_EQ(vdp->fifoCount, 0);
  EXPECT_EQ(vdp->writeFifo.committedDrainCount, 1);
  EXPECT_EQ(vdp->cram[2], 0);
  EXPECT_FALSE(vdp->advanceFifoForCpuBoundaryWait());  // nothing left
  vdp->endScanline();
  vdp->beginScanlineCommon();
  vdp->syncToLineMclk(351);
  EXPECT_EQ(vdp->cram[2], 0);
  vdp->syncToLineMclk(352);
  EXPECT_EQ(vdp->cram[2], 0x0444);
  EXPECT_EQ(vdp->writeFifo.committedDrainCount, 0);
}

TEST_F(VdpFifoTest, ObserverSeesCommittedWritesAndReads) {
  std::vector<std::tuple<MemoryDebugRegion, unsigned, unsigned, bool>> seen;
  vdp->setMemoryAccessObserver(
      [&](MemoryDebugRegion r, unsigned a, unsigned s, bool w) { seen.emplace_back(r, a, s, w); });
  setAddress(3, 0x82);  // wraps to entry 1
  write(0x0002);
  EXPECT_TRUE(seen.empty());  // queued, not yet committed
  vdp->endScanline();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_tuple(MemoryDebugRegion::CRAM, 2u, 2u, true));
  setAddress(0, 0x10);
  vdp->readDataInternal(false);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], std::make_tuple(MemoryDebugRegion::VRAM, 0x10u, 2u, false));
  vdp->writeDebugMemoryByte(MemoryDebugRegion::VRAM, 0, 1);  // pokes are silent
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace

namespace {

TEST_F(VdpFifoTest, NextCpuEventFollowsFifoHeadAndQueuedChanges) {
  vdp->syncToLineMclk(1000);
  EXPECT_EQ(vdp->nextCpuEventMclk(), kLineMclk);
  setAddress(3, 0);
  write(0x0222);
  EXPECT_EQ(vdp->nextCpuEventMclk(), 1076);  // first external slot after the latency
  vdp->syncToLineMclk(1076);
  EXPECT_EQ(vdp->nextCpuEventMclk(), kLineMclk);
  setReg(1, 0x04);  // display off, committed later in this line
  EXPECT_EQ(vdp->nextCpuEventMclk(), registerCommitMclk40[1076]);
}

// The word has to land inside beginScanlineCommon before the line takes its scroll value, or the
// new scroll would show a line late.
TEST_F(VdpFifoTest, VsramWordFromPreviousLineReachesNextLineScroll) {
  vdp->syncToLineMclk(3390);  // past the last external slot of the line
  setAddress(5, 0);
  write(0x0155);
  vdp->endScanline();
  EXPECT_EQ(vdp->vsram[0], 0);
  vdp->beginScanlineCommon();
  EXPECT_EQ(vdp->vsram[0], 0x155);
  EXPECT_EQ(VDPTestAccess::lineVScrollA(*vdp), 0x155);
  EXPECT_EQ(vdp->fifoCount, 0);
}

// 0x1FFC0 + 0x80 = 0x20040, which wraps to 0x00040. The queue entry keeps the address from before
// the step.
TEST_F(VdpFifoTest, DataWritesAdvanceTheAddressModulo128k) {
  setReg(15, 0x80);
  setAddress(1, 0x1FFC0);
  write(1);
  EXPECT_EQ(vdp->ports.accessAddress, 0x00040);
  EXPECT_EQ(vdp->writeFifo.fifo[0].address, 0x1FFC0);
  EXPECT_EQ(vdp->fifoActivity, 1u);
}

}  // namespace
