// The sub CPU's address space and the register block at $FF8000.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "addons/mcd/mcd_board.h"

namespace {

// Drives a board through its sub CPU bus calls and checks both what the reads return and what the
// board's fields then hold. Each test gets its own board from subBusBoard, built over an all-zero
// image, and the loops build new ones per case, so no state carries over. Main CPU actions enter
// through gateWrite8 and prgWindowWrite16, while some tests set fields directly to reach a state
// quickly. Within a test the order matters, because mode and ownership writes decide what later
// accesses do.
std::unique_ptr<MegaCdHardware> subBusBoard() {
  return std::make_unique<MegaCdHardware>(std::vector<uint8_t>(131072, 0), false);
}

TEST(McdSubBus, WriteProtectGuardsLowPrgRamFromTheSubCpuOnly) {
  auto board = subBusBoard();
  board->gateWrite8(0x02, 2);  // 2 x 512 bytes
  // The limit is 2 x 512 = 0x400, so 0x0003FE is the last protected word and 0x000400 the first
  // writable one.
  board->subWrite16(0x0003FE, 0x1111);
  board->subWrite8(0x000000, 0x22);
  board->subWrite16(0x000400, 0x3333);
  EXPECT_EQ(board->subRead16(0x0003FE), 0x0000);
  EXPECT_EQ(board->subRead16(0x000000), 0x0000);
  EXPECT_EQ(board->subRead16(0x000400), 0x3333);
  board->prgWindowWrite16(0x000000, 0x4444);  // the main CPU is not bound by it
  EXPECT_EQ(board->subRead16(0x000000), 0x4444);
}

TEST(McdSubBus, OneMegPixelWritesFollowThePriorityMode) {
  struct Case {
    uint8_t pm, stored, written, result;
  };
  // PM 0 replaces; 1 writes only over 0; 2 writes only a non-zero pixel; 3 keeps.
  const Case cases[] = {{0, 5, 0, 0}, {0, 5, 9, 9}, {1, 5, 9, 5}, {1, 0, 9, 9},
                        {2, 5, 0, 5}, {2, 5, 9, 9}, {3, 5, 9, 5}};
  for (const Case& c : cases) {
    auto board = subBusBoard();
    board->subWrite8(0xFF8003, 0x04);  // 1M, RET 0: the sub CPU has bank 1
    // Stored while PM is still 0, so the starting pixel goes in whatever its value.
    board->subWrite8(0x080001, c.stored);
    // PM sits in bits 3-4 and 0x04 must be kept to stay in 1M mode: PM 2 gives 0x14.
    board->subWrite8(0xFF8003, uint8_t(0x04 | c.pm << 3));
    board->subWrite8(0x080001, c.written);
    // Each byte address here is one pixel, so pixel 1 is the low byte of the word and pixel 0
    // above it stays 0.
    EXPECT_EQ(board->subRead16(0x080000), c.result) << "PM " << int(c.pm);
    // Pixel 1 is the low nibble of bank 1's first byte (interleaved at 2).
    EXPECT_EQ(board->wordRam.data[2], c.result) << "PM " << int(c.pm);
  }
}

TEST(McdSubBus, TwoMegReadWhileTheMainCpuOwnsWordRamStalls) {
  auto board = subBusBoard();
  board->wordRam.data[0] = 0x12;
  // The refused read still returns, with all ones, and leaves the stall flag set until ownership
  // changes.
  EXPECT_EQ(board->subRead16(0x080000), 0xFFFF);
  EXPECT_TRUE(board->wordRam.subStalled);
  EXPECT_TRUE(board->subBus.isM68KBusStalled());
  board->gateWrite8(0x03, 0x02);  // DMNA hands it over and clears the stall
  EXPECT_FALSE(board->wordRam.subStalled);
  EXPECT_EQ(board->subRead16(0x080000), 0x1200);
  EXPECT_FALSE(board->subBus.isM68KAccessBlocked(0x080000));
  EXPECT_FALSE(board->subBus.isM68KAccessBlocked(0x0E0000));
}

TEST(McdSubBus, RegisterBlockReadsTheirSources) {
  auto board = subBusBoard();
  board->cdc.subcodeBuffer[0] = 0xABCD;
  board->cdc.subcodeBuffer[63] = 0x1357;
  // The 64 words at 0xFF8100 appear again at 0xFF8180: index 63 is 0x180 + 63 x 2 = 0x1FE.
  EXPECT_EQ(board->subRead16(0xFF8180), 0xABCD);
  EXPECT_EQ(board->subRead16(0xFF81FE), 0x1357);
  EXPECT_EQ(board->subRead16(0xFF8100), 0xABCD);
  // A byte write to this register lands in both halves, so 0x12 becomes 0x1212.
  board->subWrite8(0xFF800A, 0x12);
  EXPECT_EQ(board->cdc.dmaAddress, 0x1212);
  EXPECT_EQ(board->subRead16(0xFF800A), 0x1212);
  EXPECT_EQ(board->subRead16(0xFF8000), 0x0001);
  EXPECT_EQ(board->subRead16(0xFF8002), 0x0001);  // 2M, main owns: RET
  EXPECT_EQ(board->subRead16(0xFF8200), 0xFFFF);
  EXPECT_EQ(board->subRead16(0x0E0000), 0xFFFF);
}

TEST(McdSubBus, ByteReadOfTheRegisterFileAdvancesANonZeroPointer) {
  // Covers a pointer that stays at 0, a plain step from 5 to 6, and the wrap from 31 to 0.
  for (uint8_t pointer : {uint8_t(0), uint8_t(5), uint8_t(31)}) {
    auto byteRead = subBusBoard();
    auto wordRead = subBusBoard();
    byteRead->cdc.registerPointer = wordRead->cdc.registerPointer = pointer;
    // The values read are ignored; only the pointer movement counts. Two boards are needed because
    // each read moves the pointer.
    byteRead->subRead8(0xFF8007);
    wordRead->subRead16(0xFF8006);
    const uint8_t expected = pointer == 0 ? 0 : uint8_t((pointer + 1) & 31);
    EXPECT_EQ(byteRead->cdc.registerPointer, expected) << int(pointer);
    EXPECT_EQ(wordRead->cdc.registerPointer, expected) << int(pointer);
  }
}

TEST(McdSubBus, FontWordsPaintEachBitInItsColour) {
  struct Case {
    uint8_t colour;
    uint16_t bits;
    uint16_t words[4];
  };
  // The low nibble of colour paints clear bits and the high nibble set bits, four pixels per word
  // from the top bit down. With 0x5A, the leading bits 1100 of 0xC3A5 give 0x55AA.
  const Case cases[] = {
      {0x21, 0x0000, {0x1111, 0x1111, 0x1111, 0x1111}},
      {0x21, 0xFFFF, {0x2222, 0x2222, 0x2222, 0x2222}},
      {0xF0, 0x8421, {0xF000, 0x0F00, 0x00F0, 0x000F}},
      {0x5A, 0xC3A5, {0x55AA, 0xAA55, 0x5A5A, 0xA5A5}},
  };
  for (const Case& c : cases) {
    auto board = subBusBoard();
    board->subWrite16(0xFF804C, c.colour);
    board->subWrite16(0xFF804E, c.bits);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(board->subRead16(0xFF8050 + 2 * k), c.words[k]) << std::hex << c.bits << " word " << k;
  }
}

TEST(McdSubBus, PeripheralResetClearsDriveAndControllerOnly) {
  auto board = subBusBoard();
  // Everything is moved off its reset value first, so the checks can tell a cleared field from an
  // untouched one. The stamp size, wave RAM and level 6 flag are there to survive.
  board->cdd.hock = true;
  board->cdd.faderTarget = 100;
  board->cdd.command[3] = 7;
  board->cdd.level4Pending = true;
  board->cdd.firstStatusPending = false;
  board->cdd.statusCode = 5;
  board->cdc.registerPointer = 9;
  board->cdc.bufferRam[100] = 1;
  board->cdc.subcodeBuffer[3] = 3;
  board->level5Pending = board->cdcLineLevel = true;
  board->dma.active = true;
  board->asic.stampSize = 3;
  board->pcm.waveRam[10] = 10;
  board->level6Pending = true;
  // One word write does two jobs: the high byte 0x02 lights LEDG and the low byte, with bit 0
  // clear, triggers the reset.
  board->subWrite16(0xFF8000, 0x0200);  // LEDG, bit 0 clear
  EXPECT_FALSE(board->cdd.hock);
  EXPECT_EQ(board->cdd.faderTarget, 0);
  EXPECT_EQ(board->cdd.command[3], 0);
  EXPECT_FALSE(board->cdd.level4Pending);
  // This flag is set by the reset, not cleared, which is why it was made false above.
  EXPECT_TRUE(board->cdd.firstStatusPending);
  EXPECT_EQ(board->cdd.statusCode, 5);  // the tray stays open
  EXPECT_EQ(board->cdd.status[9], 0xF);
  EXPECT_EQ(board->cdc.registerPointer, 0);
  EXPECT_EQ(board->cdc.bufferRam[100], 0);
  EXPECT_EQ(board->cdc.subcodeBuffer[3], 0);
  EXPECT_FALSE(board->level5Pending || board->cdcLineLevel || board->dma.active);
  EXPECT_EQ(board->asic.stampSize, 3);
  EXPECT_EQ(board->pcm.waveRam[10], 10);
  EXPECT_TRUE(board->level6Pending);
  EXPECT_TRUE(board->gate.ledg);
  // With bit 0 set nothing is reset.
  board->cdd.hock = true;
  board->subWrite16(0xFF8000, 0x0001);
  EXPECT_TRUE(board->cdd.hock);
}

TEST(McdSubBus, BackupRamSitsOnOddBytesAndMarksItselfDirty) {
  auto board = subBusBoard();
  board->subWrite8(0xFE0000, 0x55);  // even: not wired
  EXPECT_FALSE(board->backupRam.dirty);
  board->subWrite8(0xFE0003, 0x66);
  EXPECT_TRUE(board->backupRam.dirty);
  // The index is the offset halved: 0xFE0003 is offset 3, giving 1.
  EXPECT_EQ(board->backupRam.data[1], 0x66);
  // Only the low byte 0x77 is kept, at odd address 0xFE3FFF, index 0x1FFF; the 0x12 falls on an
  // even byte.
  board->subWrite16(0xFE3FFE, 0x1277);
  EXPECT_EQ(board->backupRam.data[0x1FFF], 0x77);
  EXPECT_EQ(board->subRead16(0xFE0002), 0xFF66);
  EXPECT_EQ(board->subRead8(0xFE0003), 0x66);
}

TEST(McdSubBus, PcmWaveRamReadsOnlyWhileTheChipIsOff) {
  auto board = subBusBoard();
  board->subWrite8(0xFF000F, 0x03);  // control: wave bank 3, chip off
  // Offset 3 in the window halves to 1, and bank 3 adds 0x3000.
  board->subWrite8(0xFF2003, 0xA5);  // wave RAM $3001
  EXPECT_EQ(board->pcm.waveRam[0x3001], 0xA5);
  EXPECT_EQ(board->subRead16(0xFF2002), 0xFFA5);
  // 0x83 keeps wave bank 3, so the next read addresses the same byte and only the on bit can
  // change the result.
  board->subWrite16(0xFF000E, 0x0083);  // chip on
  EXPECT_EQ(board->subRead16(0xFF2002), 0xFFFF);
}

TEST(McdSubBus, ByteWritesToWholeWordRegistersKeepTheOtherByte) {
  auto board = subBusBoard();
  board->subWrite16(0xFF8020, 0x1234);
  board->subWrite8(0xFF8021, 0x99);
  EXPECT_EQ(board->subRead16(0xFF8020), 0x1299);
  // Writing the even byte still gives a timer of 7, not 0x0700, and loads the countdown at once.
  board->subWrite8(0xFF8030, 0x07);
  EXPECT_EQ(board->gate.timer, 7);
  EXPECT_EQ(board->gate.timerCountdown, 7);
  // The ten command digits take one byte each from 0xFF8042, so 0x4B is digit 9, and writing it
  // marks the command as pending.
  board->subWrite8(0xFF804B, 0x0C);
  EXPECT_TRUE(board->cdd.commandPending);
  EXPECT_EQ(board->cdd.command[9], 0xC);
}

}  // namespace
