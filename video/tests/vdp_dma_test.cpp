// DMA fills, copies and start-up, driven through the ports and run by the
// line's external slots.
#include <vector>

#include "video/tests/vdp_fixture.h"

namespace {

class VdpDmaTest : public VdpTest {
 protected:
  void setUpDma(uint8_t increment, uint16_t length, uint8_t mode) {
    setReg(1, 0x14);  // mode 5, DMA enabled, display off: every slot is free
    setReg(15, increment);
    setReg(19, static_cast<uint8_t>(length));
    setReg(20, static_cast<uint8_t>(length >> 8));
    setReg(23, mode);
  }
  void runLines(int n) {
    for (int i = 0; i < n; ++i) runLine();
  }
};

TEST_F(VdpDmaTest, LengthZeroMovesWholeWindow) {
  setUpDma(1, 0, 0xC0);
  setAddress(0x21, 0x0000);
  EXPECT_TRUE(vdp->dma.dmaActive);
  EXPECT_EQ(vdp->dma.dmaRemaining, 0x10000u);
}

TEST_F(VdpDmaTest, VramFillWritesHighByteToAddressXorOne) {
  setUpDma(1, 4, 0x80);
  setAddress(0x21, 0x0000);
  vdp->writeDataWithOrigin(0x1234, VDPDebugMemoryWriteOrigin::M68KData);
  runLines(3);
  // The data word lands as a normal write, then the fill steps 1..4 write
  // 0x12 to each address XOR 1.
  const uint8_t expected[6] = {0x12, 0x34, 0x12, 0x12, 0x00, 0x12};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(vdp->vram[i], expected[i]) << "address " << i;
  EXPECT_FALSE(vdp->dma.dmaActive);
  EXPECT_EQ(vdp->ports.accessAddress, 5);
  EXPECT_EQ(vdp->registers.regs[19] | vdp->registers.regs[20], 0);
}

TEST_F(VdpDmaTest, CramFillWritesTheFifoSlotWordNotTheFillData) {
  vdp->cram[1] = vdp->cram[2] = 0x0EEE;
  setUpDma(2, 2, 0x80);
  setAddress(0x23, 0x0000);
  vdp->writeDataWithOrigin(0x0ABC, VDPDebugMemoryWriteOrigin::M68KData);
  const uint16_t slotWord = vdp->writeFifo.fifo[vdp->writeFifo.fifoWriteIndex].value;
  runLines(3);
  EXPECT_EQ(vdp->cram[0], 0x0ABC & 0x0EEE);
  EXPECT_EQ(vdp->cram[1], slotWord & 0x0EEE);
  EXPECT_EQ(vdp->cram[2], slotWord & 0x0EEE);
  EXPECT_NE(vdp->cram[1], 0x0ABC & 0x0EEE);
}

TEST_F(VdpDmaTest, CopyMovesOneByteEveryTwoSlots) {
  for (int i = 0; i < 4; ++i) vdp->vram[0x100 + i] = static_cast<uint8_t>(0xA0 + i);
  setUpDma(1, 4, 0xC0);
  setReg(21, 0x00);
  setReg(22, 0x01);
  setAddress(0x20 | 0x01, 0x0200);
  runLines(3);
  // Source and destination both go through address XOR 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vdp->vram[0x200 + i], 0xA0 + i) << i;
  EXPECT_FALSE(vdp->dma.dmaActive);
}

TEST_F(VdpDmaTest, NoStallWithoutTransfer) {
  EXPECT_EQ(vdp->dma68kStallCyclesToComplete(), 0);
}

}  // namespace

namespace {

// A stall estimate that cannot finish its simulation still holds the 68000
// for a bounded, positive time instead of not at all.
TEST_F(VdpDmaTest, StallEstimateFallsBackToABound) {
  setUpDma(2, 0, 0x00);
  vdp->dma.dmaActive = true;
  vdp->dma.dmaMode = 0;
  vdp->dma.dmaRemaining = 20'000'000;  // more than the simulation's event budget
  vdp->ports.accessCode = 1;
  const int bound = vdp->dma68kStallCyclesToComplete();
  EXPECT_GT(bound, 0);
  vdp->dma.dmaRemaining = 100;
  const int small = vdp->dma68kStallCyclesToComplete();
  EXPECT_GT(small, 0);
  EXPECT_LT(small, bound);
}

}  // namespace

namespace {

// The 68000 side as the VDP sees it: words from their address, the reads
// noted, an optional wait before each word arrives, and a start adjustment.
struct FakeDmaSource final : VDPDmaSource {
  uint16_t adjustment = 0;
  uint64_t wait = 0;
  std::vector<uint32_t> reads;
  uint16_t readWordForDMA(uint32_t address, const VDPDmaReadTime& time, uint64_t& completionClock) override {
    reads.push_back(address);
    completionClock = time.masterClock + wait;
    return static_cast<uint16_t>(0x1000 + address);
  }
  uint16_t vdpDmaStartAdjustment(uint32_t) const override { return adjustment; }
};

class VdpMemoryDmaTest : public VdpDmaTest {
 protected:
  FakeDmaSource source;
  void SetUp() override { vdp->dmaSource = &source; }
  // Four words from 0x000200 to VRAM 0x0000, increment 2.
  void startTransfer() {
    setUpDma(2, 4, 0x00);
    setReg(21, 0x00);
    setReg(22, 0x01);
    setAddress(0x21, 0x0000);
  }
  uint16_t vramWord(int address) const {
    return static_cast<uint16_t>(vdp->vram[address] << 8 | vdp->vram[address + 1]);
  }
};

TEST_F(VdpMemoryDmaTest, ReadsEachSourceWordOnceInOrder) {
  startTransfer();
  runLines(3);
  EXPECT_EQ(source.reads, (std::vector<uint32_t>{0x200, 0x202, 0x204, 0x206}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vramWord(2 * i), 0x1200 + 2 * i) << i;
  EXPECT_FALSE(vdp->dma.dmaActive);
}

// Low byte: destination steps skipped at the start (the source does not
// move); high byte: trailing words counted but neither read nor written.
TEST_F(VdpMemoryDmaTest, StartAdjustmentSkipsLeadingStepsAndDropsTrailingWords) {
  source.adjustment = 0x0101;
  startTransfer();
  runLines(3);
  EXPECT_EQ(source.reads, (std::vector<uint32_t>{0x200, 0x202, 0x204}));
  EXPECT_EQ(vramWord(0), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vramWord(2 + 2 * i), 0x1200 + 2 * i) << i;
  EXPECT_EQ(vramWord(8), 0);
  EXPECT_FALSE(vdp->dma.dmaActive);
}

// A word that arrives late holds the transfer until it does, and is not read again.
TEST_F(VdpMemoryDmaTest, LateWordHoldsTheTransfer) {
  source.wait = 2 * kLineMclk;
  startTransfer();
  runLine();
  EXPECT_EQ(source.reads.size(), 1u);
  EXPECT_EQ(vramWord(0), 0);
  runLines(12);
  EXPECT_EQ(source.reads, (std::vector<uint32_t>{0x200, 0x202, 0x204, 0x206}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vramWord(2 * i), 0x1200 + 2 * i) << i;
  EXPECT_FALSE(vdp->dma.dmaActive);
}

}  // namespace
