/*
 * Checks how a VDP decodes control words and register writes, answers status and data reads, and
 * times display on/off changes. The tests write through setReg, setAddress or raw control words,
 * then compare the device's decoded fields directly. Where timing matters they move the beam
 * forward with syncToLineMclk and cross a line end with endScanline followed by
 * beginScanlineCommon. Tests that need the upper registers first set bit 2 of register 1 (mode 5),
 * since a mode 4 write to register 15 is dropped.
 */
#include "video/tests/vdp_fixture.h"

namespace {

using VdpPortsTest = VdpTest;

TEST_F(VdpPortsTest, SecondControlWordCd5Rules) {
  setReg(1, 0x14);   // mode 5, DMA enabled
  setReg(23, 0x80);  // fill
  vdp->writeControl(0x4000);
  vdp->writeControl(0x0080);
  // The top two bits of 0x4000 give code 0x01 and bit 7 of the second word adds CD5, 0x20. With
  // register 23 set to fill, that also arms the fill.
  EXPECT_EQ(vdp->ports.accessCode, 0x21);
  EXPECT_TRUE(vdp->dma.fillPending);

  setReg(1, 0x04);  // DMA disabled: CD5 keeps its old value
  vdp->writeControl(0x4000);
  vdp->writeControl(0x0000);
  EXPECT_EQ(vdp->ports.accessCode, 0x21);

  setReg(1, 0x14);  // DMA enabled: CD5 from bit 7 of the second word
  vdp->writeControl(0x4000);
  vdp->writeControl(0x0000);
  EXPECT_EQ(vdp->ports.accessCode, 0x01);
  EXPECT_EQ(vdp->ports.accessAddress, 0);

  vdp->writeControl(0xC123);
  vdp->writeControl(0x0013);  // code bits 2-5 from bits 4-7, address bits 14-16
  // 0xC123 gives code bits 3 and address 0x0123; in 0x0013 the 1 in bits 4-7 adds 4 to the code,
  // and the low 3 adds 0xC000 to the address.
  EXPECT_EQ(vdp->ports.accessCode, 0x07);
  EXPECT_EQ(vdp->ports.accessAddress, 0x0123 | (3 << 14));
}

TEST_F(VdpPortsTest, RegisterDecoding) {
  setReg(1, 0x04);
  struct Case {
    uint8_t reg12;
    int width;
  };
  // Width 320 needs both bit 7 and bit 0; either one alone leaves 256.
  for (const Case c : {Case{0x81, 320}, Case{0x01, 256}, Case{0x80, 256}, Case{0x00, 256}}) {
    setReg(12, c.reg12);
    EXPECT_EQ(vdp->registers.activeWidth, c.width) << std::hex << int(c.reg12);
  }
  setReg(16, 0x02);
  EXPECT_EQ(vdp->registers.planeWidth, 32);
  EXPECT_EQ(vdp->registers.planeHeight, 1);
  // Width field 1 gives 64 cells and height field 3 gives 128, whereas width field 2 above yields
  // a plane one row high.
  setReg(16, 0x31);
  EXPECT_EQ(vdp->registers.planeWidth, 64);
  EXPECT_EQ(vdp->registers.planeHeight, 128);
  setReg(5, 0x7F);
  EXPECT_EQ(vdp->registers.spriteBase, 0x7Fu << 9);  // H32 keeps bit 0
  setReg(12, 0x81);
  EXPECT_EQ(vdp->registers.spriteBase, 0x7Eu << 9);  // the width change rebases it
  setReg(2, 0xFF);
  setReg(4, 0xFF);
  setReg(13, 0xFF);
  // Unused bits are masked off before the shift: 0x78 << 10 for plane A, 0x0F << 13 for plane B,
  // 0x7F << 10 for the scroll table.
  EXPECT_EQ(vdp->registers.planeABase, 0x1E000u);  // 17-bit addresses (128 KiB mode)
  EXPECT_EQ(vdp->registers.planeBBase, 0x1E000u);
  EXPECT_EQ(vdp->registers.hscrollBase, 0x1FC00u);
  setReg(7, 0xE5);
  EXPECT_EQ(vdp->registers.backdropIndex, 0x25);
}

TEST_F(VdpPortsTest, Mode4IgnoresUpperRegistersAndUnknownNumbers) {
  setReg(15, 0x40);
  EXPECT_EQ(vdp->registers.regs[15], 2);
  setReg(10, 0x40);  // below 11: always taken
  EXPECT_EQ(vdp->registers.regs[10], 0x40);
  setReg(1, 0x04);
  setReg(15, 0x40);
  EXPECT_EQ(vdp->registers.regs[15], 0x40);
  setReg(24, 0x55);  // beyond the file: nothing changes
  EXPECT_EQ(vdp->registers.regs[15], 0x40);
}

TEST_F(VdpPortsTest, DebugMessageRegister) {
  vdp->setDebugEventLoggingEnabled(true);
  for (char ch : std::string("hi")) setReg(0x1E, static_cast<uint8_t>(ch));
  setReg(0x1E, 0);
  ASSERT_EQ(vdp->capture.messageLog.count, 1u);
  EXPECT_EQ(vdp->capture.messageLog.snapshot().at(0).text, "hi");
}

TEST_F(VdpPortsTest, StatusReadClearsSpriteBitsButNotF) {
  vdp->ports.spriteCollision = vdp->ports.spriteOverflow = vdp->vintPending = true;
  vdp->ports.controlPending = true;
  // The second argument supplies the six upper bits that the VDP does not drive.
  const uint16_t s = vdp->readControlWithUndriven(0, 0x3400);
  EXPECT_EQ(s & 0xFC00, 0x3400);
  EXPECT_EQ(s & 0x0200, 0x0200);  // FIFO empty
  EXPECT_EQ(s & 0x00E0, 0x00E0);
  EXPECT_EQ(s & 0x0008, 0x0008);  // display disabled
  EXPECT_FALSE(vdp->ports.controlPending);
  const uint16_t again = vdp->readControlWithUndriven(0, 0);
  // The first read cleared overflow (0x40) and collision (0x20); the vertical interrupt flag
  // (0x80) survives it.
  EXPECT_EQ(again & 0x0060, 0);
  EXPECT_EQ(again & 0x0080, 0x0080);
  vdp->setVideoStandard(VideoStandard::PAL);
  EXPECT_EQ(vdp->readControlWithUndriven(0, 0) & 1, 1);
}

TEST_F(VdpPortsTest, StatusHorizontalBlankBit) {
  setReg(1, 0x04);
  setReg(12, 0x81);
  // The times below must ascend, as the loop carries the beam through a single line.
  vdp->beginScanlineCommon();
  // Blanking runs from H counter 0xB3 through the jump to 0x05.
  const std::pair<int, bool> points[] = {{0, false},   {223, false},          {224, true},
                                         {300, true},  {652 + 16 * 13, true}, {652 + 16 * 14, false},
                                         {1000, false}};
  for (auto [mclk, hblank] : points) {
    vdp->syncToLineMclk(mclk);
    EXPECT_EQ((vdp->readControlWithUndriven(0, 0) & 4) != 0, hblank) << "mclk " << mclk;
  }
}

TEST_F(VdpPortsTest, ReadsByCode) {
  setReg(1, 0x04);
  setReg(15, 2);
  vdp->vsram[0] = 0x123;
  vdp->vsram[3] = 0x456;
  setAddress(4, 0x50);  // VSRAM index 40 reads word 0
  EXPECT_EQ(vdp->readDataInternal(false) & 0x7FF, 0x123);
  // The address steps by register 15 from 0x50 itself, not from the word it wrapped to.
  EXPECT_EQ(vdp->ports.accessAddress, 0x52);
  setAddress(4, 0x06);
  EXPECT_EQ(vdp->readDataInternal(false) & 0x7FF, 0x456);
  setAddress(1, 0x10);  // a write code: reads 0 and still advances
  EXPECT_EQ(vdp->readDataInternal(false), 0);
  EXPECT_EQ(vdp->ports.accessAddress, 0x12);
  vdp->vram[0x20] = 0xAB;
  vdp->vram[0x21] = 0xCD;
  setAddress(0, 0x21);
  // An odd address still reads the whole word, starting at 0x20.
  EXPECT_EQ(vdp->readDataInternal(false), 0xABCD);
  setAddress(0x0C, 0x21);  // byte read of the other byte of the word
  EXPECT_EQ(vdp->readDataInternal(false) & 0xFF, 0xAB);
  vdp->cram[2] = 0x0E24;
  setAddress(8, 0x04);
  EXPECT_EQ(vdp->readDataInternal(false) & 0x0EEE, 0x0E24);
}

TEST_F(VdpPortsTest, DisplayOffLateInLineTakesEffectNextLine) {
  setReg(1, 0x04);
  setReg(12, 0x81);
  enableDisplay();
  // Two clocks before the end of a 3420-clock line, so the change can only land in the next one.
  vdp->syncToLineMclk(3418);
  const int line = vdp->lineNumber;
  setReg(1, 0x04);
  ASSERT_EQ(vdp->displayEnableCount, 1);
  const DisplayEnableChange& c = vdp->displayEnableQueue[vdp->displayEnableRead];
  EXPECT_EQ(c.line, line + 1);
  EXPECT_EQ(c.mclk, 4);
  EXPECT_EQ(c.pixel, 0);
  EXPECT_FALSE(c.enable);
  EXPECT_TRUE(vdp->displayEnabled);
  vdp->endScanline();
  vdp->beginScanlineCommon();
  EXPECT_TRUE(vdp->displayEnabled);
  vdp->syncToLineMclk(3);
  EXPECT_TRUE(vdp->displayEnabled);
  vdp->syncToLineMclk(4);
  EXPECT_FALSE(vdp->displayEnabled);
  EXPECT_TRUE(vdp->blanked);
  EXPECT_EQ(vdp->appliedDisplayChanges, 2u);
}

TEST_F(VdpPortsTest, FullDisplayEnableQueueReplacesNewest) {
  setReg(1, 0x04);
  vdp->beginScanlineCommon();
  for (int k = 0; k < 9; ++k) setReg(1, (k & 1) ? 0x04 : 0x44);
  EXPECT_EQ(vdp->displayEnableCount, 8);
  // The newest entry sits just before the write index, modulo 8. Even k enables and odd k
  // disables, so a dropped ninth write would show up as a disable here.
  const DisplayEnableChange& newest = vdp->displayEnableQueue[(vdp->displayEnableWrite + 7) & 7];
  EXPECT_TRUE(newest.enable);  // the ninth write (k = 8) replaced the eighth
}

TEST_F(VdpPortsTest, DisplayEnableMidLineUsesCommitTableAndPixel) {
  setReg(1, 0x04);
  setReg(12, 0x81);
  runLine();
  vdp->beginScanlineCommon();
  vdp->syncToLineMclk(1500);
  setReg(1, 0x44);
  const DisplayEnableChange& c = vdp->displayEnableQueue[vdp->displayEnableRead];
  const int e = registerCommitMclk40[1500];
  EXPECT_EQ(c.mclk, e);
  // For e = 1512: 636 / 16 = 39, and 2 * 39 - 11 = pixel 67.
  EXPECT_EQ(c.pixel, 2 * ((e - 876) / 16) - 11);
  EXPECT_EQ(e, 1512);
  // One 68K cycle is 7 master clocks, so 1512 is cycle 216; this stops at cycle 215, one short of
  // the commit.
  vdp->clockM68K(e / 7 - 1 - vdp->lineCycle);
  EXPECT_FALSE(vdp->displayEnabled);
  vdp->clockM68K(1);
  EXPECT_TRUE(vdp->displayEnabled);
  EXPECT_EQ(vdp->lineMclk, 1512);
}

}  // namespace
