// What the main CPU sees of the board: the BIOS, the PRG-RAM window, word RAM
// in its modes and the gate registers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "addons/mcd/mcd_board.h"

namespace {

std::unique_ptr<MegaCdHardware> mainSideBoard(std::vector<uint8_t> bios = std::vector<uint8_t>(131072,
                                                                                               0x11)) {
  return std::make_unique<MegaCdHardware>(std::move(bios), false);
}

TEST(McdMainSide, BiosWordsAtTheInterruptVectorsAreTheGateArrays) {
  auto board = mainSideBoard();
  board->gateWrite16(0x06, 0xABCD);
  EXPECT_EQ(board->biosRead16(0x72), 0xABCD);
  EXPECT_EQ(board->biosRead16(0x70), 0xFFFF);
  EXPECT_EQ(board->biosRead8(0x72), 0xAB);
  EXPECT_EQ(board->biosRead8(0x73), 0xCD);
  EXPECT_EQ(board->biosRead8(0x71), 0xFF);
  EXPECT_EQ(board->biosRead16(0x74), 0x1111);
}

TEST(McdMainSide, ShortBiosReadsAllOnesPastItsEnd) {
  auto board = mainSideBoard(std::vector<uint8_t>{1, 2, 3, 4, 5});
  EXPECT_EQ(board->biosRead16(0x0002), 0x0304);
  EXPECT_EQ(board->biosRead16(0x0004), 0x05FF);  // straddles the end
  EXPECT_EQ(board->biosRead16(0x0100), 0xFFFF);
  EXPECT_EQ(board->biosRead8(0x0005), 0xFF);
}

TEST(McdMainSide, PrgRamWindowOpensOnlyWhileTheSubCpuIsHeld) {
  auto board = mainSideBoard();
  board->prgRam.data[0x60010] = 0x5A;  // bank 3
  board->gateWrite16(0x02, 0x00C0);    // bank 3
  board->gateWrite16(0x00, 0x0001);    // sub CPU runs, bus not requested
  EXPECT_EQ(board->prgWindowRead8(0x0010), 0xFF);
  board->prgWindowWrite8(0x0010, 0x00);
  EXPECT_EQ(board->prgRam.data[0x60010], 0x5A);
  board->gateWrite16(0x00, 0x0003);  // SBRQ
  EXPECT_EQ(board->prgWindowRead8(0x0010), 0x5A);
  board->prgWindowWrite16(0x1FFFF, 0x1234);  // wraps at 512 KiB
  EXPECT_EQ(board->prgRam.data[0x7FFFF], 0x12);
  EXPECT_EQ(board->prgRam.data[0x00000], 0x34);
}

TEST(McdMainSide, SresRisingEdgeResetsTheSubCpuFromPrgRam) {
  auto board = mainSideBoard();
  board->prgWindowWrite16(0x0004, 0x0000);
  board->prgWindowWrite16(0x0006, 0x0200);
  board->gateWrite16(0x00, 0x0001);
  EXPECT_EQ(board->sub.pc & 0xFFFFFF, 0x0200u);
  EXPECT_EQ(board->gate.readMain(0x00), 0x0001);
}

TEST(McdMainSide, TwoMegHandOverWithDmnaThenRet) {
  auto board = mainSideBoard();
  board->wordRamMainWrite16(0x100, 0xBEEF);
  EXPECT_EQ(board->gate.readMain(0x02) & 3, 1);  // RET: main owns
  board->gateWrite8(0x03, 0x02);
  EXPECT_EQ(board->gate.readMain(0x02) & 3, 2);  // DMNA
  EXPECT_EQ(board->wordRamMainRead16(0x100), 0xFFFF);
  EXPECT_EQ(board->wordRamMainRead8(0x100), 0xFF);
  board->wordRamMainWrite16(0x100, 0x0000);  // dropped
  EXPECT_EQ(board->subRead16(0x080100), 0xBEEF);
  board->subWrite16(0xFF8002, 0x0001);  // RET: back to the main CPU
  EXPECT_EQ(board->gate.readMain(0x02) & 3, 1);
  EXPECT_EQ(board->wordRamMainRead16(0x100), 0xBEEF);
}

TEST(McdMainSide, OneMegSwapRequestReadsDmnaUntilTheSubCpuTogglesRet) {
  auto board = mainSideBoard();
  board->subWrite8(0xFF8003, 0x04);  // 1M, RET 0
  EXPECT_EQ(board->gate.readMain(0x02) & 7, 4);
  board->gateWrite8(0x03, 0x00);  // DMNA 0: a swap request
  EXPECT_EQ(board->gate.readMain(0x02) & 7, 6);
  board->subWrite8(0xFF8003, 0x04);  // RET unchanged: still pending
  EXPECT_EQ(board->gate.readMain(0x02) & 7, 6);
  board->subWrite8(0xFF8003, 0x05);  // RET toggled: done
  EXPECT_EQ(board->gate.readMain(0x02) & 7, 5);
}

TEST(McdMainSide, ByteWriteOfA12002SetsTheWriteProtectAtOnce) {
  auto board = mainSideBoard();
  board->gateWrite8(0x02, 0x40);
  EXPECT_EQ(board->prgRam.writeProtect, 0x40);
  EXPECT_EQ(board->gate.readMain(0x02) >> 8, 0x40);
  EXPECT_EQ(board->subRead16(0xFF8002) >> 8, 0x40);
}

TEST(McdMainSide, GateRegisterTable) {
  auto board = mainSideBoard();
  board->gateWrite16(0x0E, 0x1234);  // main flag = high byte
  board->subWrite16(0xFF800E, 0x0056);
  EXPECT_EQ(board->gateRead16(0x0E), 0x1256);
  board->gateWrite16(0x16, 0xCAFE);
  EXPECT_EQ(board->subRead16(0xFF8016), 0xCAFE);
  board->subWrite16(0xFF802A, 0xF00D);
  EXPECT_EQ(board->gateRead16(0x2A), 0xF00D);
  board->gateWrite8(0x17, 0x01);
  EXPECT_EQ(board->gateRead16(0x16), 0xCA01);
  board->gate.interruptMask = 0x04;
  board->gate.level2Pending = true;
  EXPECT_EQ(board->gateRead16(0x00), 0x8102);  // mask bit 2, level 2, SBRQ
  board->cdc.destination = 3;
  board->cdc.registerPointer = 7;
  EXPECT_EQ(board->gateRead16(0x04), 0x0300);
  EXPECT_EQ(board->gateRead8(0x05), 0x00);
  EXPECT_EQ(board->gateRead16(0x40), 0);
}

// The cell image view, written out from its description: regions of 32, 16,
// 8 and 4 cells per column over a 512-pixel-wide bitmap of 256-byte lines.
uint32_t cellViewByte(uint32_t offset, bool ret) {
  const uint32_t g = offset - 0x20000;
  uint32_t base, cells;
  if (g < 0x10000) {
    base = 0, cells = 32;
  } else if (g < 0x18000) {
    base = 0x10000, cells = 16;
  } else if (g < 0x1C000) {
    base = 0x18000, cells = 8;
  } else if (g < 0x1E000) {
    base = 0x1C000, cells = 4;
  } else {
    base = 0x1E000, cells = 4;
  }
  const uint32_t r = (g - base) / 32;
  const uint32_t column = r / cells, row = r % cells;
  const uint32_t line = (offset / 4) % 8;
  const uint32_t index = (column * 8 + 2 * (base + (offset & 2) + line * 256) + row * 4096) % 0x40000 / 4 * 4;
  return index + (ret ? 2 : 0);
}

TEST(McdMainSide, CellImageViewWalksTheBankAsCells) {
  for (bool ret : {false, true}) {
    auto board = mainSideBoard();
    board->subWrite8(0xFF8003, uint8_t(0x04 | (ret ? 1 : 0)));
    // A bitmap of known pixels in the main bank: byte k of the bank holds
    // a value from k.
    for (uint32_t k = 0; k < 0x20000; ++k) board->wordRamMainWrite8(k, uint8_t(k * 7 + (k >> 8)));
    for (uint32_t offset = 0x20000; offset < 0x40000; offset += 2) {
      const uint32_t i = cellViewByte(offset, ret);
      const uint16_t expected = uint16_t(board->wordRam.data[i] << 8 | board->wordRam.data[i + 1]);
      ASSERT_EQ(board->wordRamMainRead16(offset), expected) << std::hex << offset << " RET " << ret;
    }
    // Writes through the view land where reads find them.
    board->wordRamMainWrite16(0x3F002, 0x1357);
    EXPECT_EQ(board->wordRam.data[cellViewByte(0x3F002, ret)], 0x13);
    EXPECT_EQ(board->wordRam.data[cellViewByte(0x3F002, ret) + 1], 0x57);
  }
}

TEST(McdMainSide, OneMegPlainBankIsInterleaved) {
  auto board = mainSideBoard();
  board->subWrite8(0xFF8003, 0x05);  // 1M, RET 1: the main CPU has bank 1
  board->wordRamMainWrite16(0x0002, 0xA1B2);
  EXPECT_EQ(board->wordRam.data[4 * 1 + 2], 0xA1);
  EXPECT_EQ(board->wordRam.data[4 * 1 + 3], 0xB2);
  EXPECT_EQ(board->subRead16(0x0C0002), 0x0000);  // the sub CPU has bank 0
  board->subWrite8(0xFF8003, 0x04);               // swap
  EXPECT_EQ(board->subRead16(0x0C0002), 0xA1B2);
}

}  // namespace
