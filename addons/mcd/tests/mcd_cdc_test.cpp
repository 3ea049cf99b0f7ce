// The CD controller through the sub CPU's registers: the register file, the
// host data port, the decoder's buffer layout and the memory DMA with its
// pace on the board clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

std::unique_ptr<MegaCdHardware> board() {
  return std::make_unique<MegaCdHardware>(std::vector<uint8_t>(131072, 0), false);
}

void reg(MegaCdHardware& b, uint8_t index, uint8_t value) {
  b.subWrite8(0xFF8005, index);
  b.subWrite16(0xFF8006, value);
}

uint8_t readReg(MegaCdHardware& b, uint8_t index) {
  b.subWrite8(0xFF8005, index);
  return uint8_t(b.subRead16(0xFF8006));
}

// Destination, DOUTEN, DBC, DAC, then DTTRG.
void trigger(MegaCdHardware& b, uint8_t destination, uint16_t dbc, uint16_t dac = 0,
             uint16_t dmaAddress = 0) {
  b.subWrite16(0xFF8004, uint16_t(destination << 8));
  b.subWrite16(0xFF800A, dmaAddress);
  reg(b, 1, 0x02);
  reg(b, 2, uint8_t(dbc));
  reg(b, 3, uint8_t(dbc >> 8));
  reg(b, 4, uint8_t(dac));
  reg(b, 5, uint8_t(dac >> 8));
  reg(b, 6, 0);
}

void fillBuffer(MegaCdHardware& b) {
  for (uint32_t i = 0; i < McdCdc::kBufferSize; ++i) b.cdc.bufferRam[i] = uint8_t(i * 5 + (i >> 8));
}

TEST(McdCdc, TriggerCountsWordsByDestination) {
  struct Case {
    uint8_t destination;
    uint16_t dbc, words;
  };
  const Case cases[] = {{5, 0x7FF, 1024}, {3, 0x7FF, 1024}, {5, 0x800, 1024},
                        {3, 0x800, 1025}, {7, 0x001, 1},    {2, 0x000, 1}};
  for (const Case& c : cases) {
    auto b = board();
    trigger(*b, c.destination, c.dbc);
    EXPECT_EQ(b->cdc.wordsLeft, c.words) << int(c.destination) << " " << c.dbc;
    // A host transfer of one word is over once it is preloaded.
    EXPECT_EQ(b->cdc.dtbsy, c.words > 1 || c.destination >= 4);
  }
  // Without DOUTEN nothing starts.
  auto b = board();
  b->subWrite16(0xFF8004, 0x0300);
  reg(*b, 2, 0x10);
  reg(*b, 6, 0);
  EXPECT_EQ(b->cdc.wordsLeft, 0);
  EXPECT_FALSE(b->cdc.dtbsy);
}

TEST(McdCdc, SubHostPortPreloadsAndConsumes) {
  auto b = board();
  fillBuffer(*b);
  trigger(*b, 3, 5, 0x100);                      // three words
  EXPECT_TRUE(b->subRead16(0xFF8004) & 0x4000);  // DSR at once
  EXPECT_EQ(b->cdc.peekReg(0x08), b->cdc.bufferWord(0x100));
  // The main CPU's port only looks.
  EXPECT_EQ(b->gateRead16(0x08), b->cdc.bufferWord(0x100));
  EXPECT_EQ(b->cdc.wordsLeft, 3);
  EXPECT_EQ(b->subRead16(0xFF8008), b->cdc.bufferWord(0x100));
  EXPECT_EQ(b->subRead16(0xFF8008), b->cdc.bufferWord(0x102));
  // The last word is latched: EDT and the transfer-end interrupt now.
  EXPECT_TRUE(b->subRead16(0xFF8004) & 0x8000);
  EXPECT_EQ(readReg(*b, 3) & 0xF0, 0xF0);
  EXPECT_EQ(b->subRead16(0xFF8008), b->cdc.bufferWord(0x104));
  EXPECT_EQ(b->subRead16(0xFF8008), 0xFFFF);
  EXPECT_FALSE(b->subRead16(0xFF8004) & 0x4000);
  reg(*b, 7, 0);  // DTACK
  EXPECT_FALSE(b->cdc.dteiPending);
  EXPECT_EQ(readReg(*b, 3) & 0xF0, 0);
}

TEST(McdCdc, MainByteReadsPairLowThenHigh) {
  auto b = board();
  fillBuffer(*b);
  trigger(*b, 2, 3, 0x200);  // two words
  const uint16_t first = b->cdc.bufferWord(0x200);
  EXPECT_EQ(b->gateRead8(0x09), uint8_t(first));
  EXPECT_EQ(b->cdc.wordsLeft, 1);
  EXPECT_EQ(b->gateRead8(0x08), uint8_t(first >> 8));  // the latched half
  EXPECT_EQ(b->cdc.wordsLeft, 1);
  EXPECT_EQ(b->gateRead8(0x08), uint8_t(b->cdc.bufferWord(0x202) >> 8));
  EXPECT_EQ(b->cdc.wordsLeft, 0);
}

TEST(McdCdc, InterfaceStatusByState) {
  auto b = board();
  EXPECT_EQ(readReg(*b, 1), 0xFF);  // idle
  trigger(*b, 5, 0x7FF);            // busy (DMA blocked: the sub CPU is held)
  EXPECT_EQ(readReg(*b, 1), 0xF5);
  b->cdc.deciPending = true;
  EXPECT_EQ(readReg(*b, 1), 0xD5);
  b->cdc.dteiPending = true;
  EXPECT_EQ(readReg(*b, 1), 0x95);
  reg(*b, 1, 0x03);  // SOUTEN, then SBOUT with DTBSY: waiting for the data
  reg(*b, 0, 0);
  EXPECT_EQ(b->cdc.statusTransferState, 1);
  EXPECT_EQ(readReg(*b, 1), 0x91);
  EXPECT_EQ(readReg(*b, 15), 0x80);  // no sector yet; STAT3 clears DECI
  EXPECT_FALSE(b->cdc.deciPending);
}

TEST(McdCdc, DecoderHeadersInterruptAndBufferLayout) {
  zudarodi::test::TempDir dir;
  disc_fixture::writeFile(dir.path() / "d.iso", disc_fixture::cookedImage(20));
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir.path() / "d.iso").string(), false));
  auto b = board();
  b->mountDisc(&disc);
  McdCdc& c = b->cdc;
  reg(*b, 10, 0x84);        // DECEN, WRRQ
  c.decodeFrame(false, 5);  // an audio sector without CTRL1 bit 7
  EXPECT_FALSE(c.statusValid);
  EXPECT_FALSE(c.deciPending);

  // PT near the end: the sector wraps the 16 KiB buffer.
  const uint16_t pt = uint16_t(0x4000 - 2352 - 100);
  reg(*b, 12, uint8_t(pt));
  reg(*b, 13, uint8_t(pt >> 8));
  c.decodeFrame(true, 7);
  EXPECT_TRUE(c.deciPending);
  EXPECT_EQ(c.deciCountdown, McdCdc::kDeciTicks);
  EXPECT_EQ(c.pt, uint16_t(pt + 2352));
  EXPECT_EQ(readReg(*b, 4), 0x00);  // 00:02:07, mode 1
  EXPECT_EQ(readReg(*b, 5), 0x02);
  EXPECT_EQ(readReg(*b, 6), 0x07);
  EXPECT_EQ(readReg(*b, 7), 0x01);
  uint8_t raw[2352];
  ASSERT_TRUE(disc.readSectorRaw2352(7, raw));
  for (uint32_t i = 0; i < 2352; ++i) {
    const uint32_t at = (c.pt + (i < 12 ? 2340 + i : i - 12)) & 0x3FFF;
    ASSERT_EQ(c.bufferRam[at], raw[i]) << "byte " << i;
  }
  EXPECT_EQ(readReg(*b, 15), 0x00);  // STAT3: valid, and the read ends DECI
  EXPECT_FALSE(c.deciPending);

  // Before the disc: a synthesised header after the sync pattern.
  c.decodeFrame(true, -2);
  EXPECT_EQ(c.bufferRam[c.pt & 0x3FFF], 0x00);
  EXPECT_EQ(c.bufferRam[(c.pt + 1) & 0x3FFF], 0x01);
  EXPECT_EQ(c.bufferRam[(c.pt + 2) & 0x3FFF], 0x73);
  EXPECT_EQ(c.bufferRam[(c.pt + 2341) & 0x3FFF], 0xFF);
  EXPECT_EQ(c.bufferRam[(c.pt + 4) & 0x3FFF], 0x00);

  // With CTRL1 bit 7 an audio sector is "decoded" as zeros with zero headers.
  reg(*b, 11, 0x80);
  c.decodeFrame(false, 3);
  EXPECT_TRUE(c.statusValid);
  EXPECT_EQ(readReg(*b, 7), 0);
  EXPECT_EQ(readReg(*b, 12), 0x20);  // STAT0: HEAD3 0
}

TEST(McdCdc, ResetKeepsAddressesAndClearsTheChip) {
  auto b = board();
  trigger(*b, 3, 0x21, 0x345);
  reg(*b, 8, 0x11);
  reg(*b, 9, 0x22);
  reg(*b, 10, 0x84);
  reg(*b, 11, 0x80);
  reg(*b, 12, 0x33);
  reg(*b, 13, 0x04);
  McdCdc& c = b->cdc;
  c.head[0] = 9;
  c.deciPending = c.dteiPending = c.statusValid = c.edt = true;
  const uint16_t dac = c.dac, dbc = c.dbc;
  reg(*b, 15, 0);
  EXPECT_EQ(c.dac, dac);
  EXPECT_EQ(c.dbc, dbc);
  EXPECT_EQ(c.wa, 0x2211);
  EXPECT_EQ(c.pt, 0x0433);
  EXPECT_TRUE(c.edt);
  EXPECT_EQ(c.destination, 3);
  EXPECT_EQ(c.wordsLeft, 0);
  EXPECT_FALSE(c.dsr || c.decen || c.wrrq || c.douten || c.dtbsy || c.statusValid || c.deciPending ||
               c.dteiPending || c.transferActive);
  EXPECT_EQ(c.ctrl0 | c.ctrl1 | c.ifctrl | c.head[0], 0);
}

// Ticks at which each word (or byte) lands, one tick at a time.
std::vector<int> eventTicks(MegaCdHardware& b, int limit) {
  std::vector<int> at;
  uint32_t left = b.cdc.wordsLeft * 2 + (b.dma.pcmLatchValid ? 1 : 0);
  for (int t = 1; t <= limit && b.dma.active; ++t) {
    b.advanceCdcMemoryDma(1);
    const uint32_t now = b.cdc.wordsLeft * 2 + (b.dma.pcmLatchValid ? 1 : 0);
    if (now != left) at.push_back(t);
    left = now;
  }
  return at;
}

TEST(McdCdc, PrgRamDmaMovesAWordEvery48Ticks) {
  auto b = board();
  fillBuffer(*b);
  b->gate.sres = true;
  b->gate.sbrq = false;
  trigger(*b, 5, 0x1F, 0x400, 0x10);  // 16 words to PRG-RAM $80
  const std::vector<int> at = eventTicks(*b, 2000);
  ASSERT_EQ(at.size(), 16u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 48) << i;
  for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(b->prgRam.data[0x80 + i], b->cdc.bufferRam[0x400 + i]) << i;
  EXPECT_TRUE(b->cdc.edt);
  EXPECT_TRUE(b->cdc.dteiPending);
  EXPECT_EQ(b->cdc.dbc, 0xFFF);
  EXPECT_EQ(b->cdc.dmaAddress, 0x14);
  EXPECT_FALSE(b->dma.active);
}

TEST(McdCdc, PcmDmaWritesBytesEvery84Ticks) {
  auto b = board();
  fillBuffer(*b);
  b->pcm.waveBank = 2;
  trigger(*b, 4, 2, 0x600, 5);  // three bytes from DMA address 5 x 4
  const std::vector<int> at = eventTicks(*b, 2000);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[1] - at[0], 84);
  EXPECT_EQ(at[2] - at[1], 84);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(b->pcm.waveRam[0x2000 + 20 + i], b->cdc.bufferRam[0x600 + i]) << i;
  EXPECT_EQ(b->pcm.waveRam[0x2000 + 23], 0);
  EXPECT_TRUE(b->cdc.edt);
}

TEST(McdCdc, WordRamDmaWaitsForTheSubCpusWordRam) {
  auto b = board();
  fillBuffer(*b);
  trigger(*b, 7, 0x0F, 0x800, 0x100);  // 8 words to word RAM $800
  EXPECT_TRUE(b->dma.blocked);         // 2M, the main CPU owns it
  b->advanceCdcMemoryDma(5000);
  EXPECT_EQ(b->cdc.wordsLeft, 8);
  b->gateWrite8(0x03, 0x02);  // the main CPU's DMNA
  EXPECT_FALSE(b->dma.blocked);
  b->advanceCdcMemoryDma(5000);
  EXPECT_EQ(b->cdc.wordsLeft, 0);
  for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(b->wordRam.data[0x800 + i], b->cdc.bufferRam[0x800 + i]) << i;

  // 1M: the sub CPU's bank (RET 1: the main CPU has bank 1, the sub CPU bank 0).
  auto one = board();
  fillBuffer(*one);
  one->wordRam.oneMeg = true;
  trigger(*one, 7, 0x03, 0x10, 0);
  one->advanceCdcMemoryDma(5000);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(one->wordRam.data[McdWordRam::bankByte(0, i)], one->cdc.bufferRam[0x10 + i]) << i;
}

}  // namespace
