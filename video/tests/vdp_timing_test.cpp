/*
 * Tests when things happen within a line and a frame: counters, interrupts, field changes and the
 * light gun latch. A line is either run whole with runLine, or opened with beginScanlineCommon,
 * moved forward with syncToLineMclk or clockM68K, and closed with endScanline, so that state can
 * be read at an exact mclk. Expected times come partly from the same slot and counter tables the
 * chip uses. Tests set registers first, because the mode decides which table and which times
 * apply.
 */
#include <vector>

#include "video/tests/vdp_fixture.h"

namespace {

class VdpTimingTest : public VdpTest {
 protected:
  // V counters of one frame, starting from line 0.
  std::vector<int> frameVCounters() {
    std::vector<int> seq;
    do {
      seq.push_back(vdp->vCounter);
      runLine();
    } while (vdp->lineNumber != 0 && seq.size() < 1000);
    return seq;
  }

  // Both ends of each pair are included: {0, 234} and {485, 511} give 235 + 27 = 262 lines.
  static std::vector<int> ranges(std::initializer_list<std::pair<int, int>> rs) {
    std::vector<int> out;
    for (auto [a, b] : rs)
      for (int v = a; v <= b; ++v) out.push_back(v);
    return out;
  }
};

TEST_F(VdpTimingTest, VCounterSequencesPerStandard) {
  struct Case {
    VideoStandard standard;
    bool lines240;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {VideoStandard::NTSC, false, ranges({{0, 234}, {485, 511}})},
      {VideoStandard::PAL, false, ranges({{0, 258}, {458, 511}})},
      {VideoStandard::PAL, true, ranges({{0, 266}, {466, 511}})},
  };
  for (const Case& c : cases) {
    // The standard survives a reset but the registers do not, so register 1 is set after it.
    vdp->setVideoStandard(c.standard);
    vdp->reset();
    setReg(1, c.lines240 ? 0x0C : 0x04);
    const auto first = frameVCounters();
    EXPECT_EQ(first, c.expected) << "standard " << int(c.standard) << " lines240 " << c.lines240;
    EXPECT_EQ(frameVCounters(), c.expected);  // the second frame repeats
  }
  EXPECT_EQ(ranges({{0, 234}, {485, 511}}).size(), 262u);
  EXPECT_EQ(ranges({{0, 258}, {458, 511}}).size(), 313u);
}

TEST_F(VdpTimingTest, InterlacedFieldsDifferByOneLine) {
  setReg(1, 0x04);
  setReg(12, 0x83);  // H40, interlace mode 1
  const auto a = frameVCounters();
  const auto b = frameVCounters();
  // The field bit toggles on the blank-start line before the 234 jump.
  const bool firstOdd = a.size() == 263;
  EXPECT_EQ(a.size() + b.size(), 262u + 263u);
  const auto& odd = firstOdd ? a : b;
  // Entry 235 is the first after the jump from 234. The odd field enters at 484, one earlier than
  // the even field, and this gives it the extra line.
  EXPECT_EQ(odd[235], 484);
  const auto& even = firstOdd ? b : a;
  EXPECT_EQ(even[235], 485);
}

TEST_F(VdpTimingTest, FieldTogglesAt796OnBlankStartLine) {
  setReg(1, 0x04);
  setReg(12, 0x87);  // H40, double resolution
  while (vdp->vCounter != 224) runLine();
  vdp->beginScanlineCommon();
  const bool before = vdp->oddField;
  // Stops one mclk short first, to pin the exact moment of the change.
  vdp->syncToLineMclk(795);
  EXPECT_EQ(vdp->oddField, before);
  vdp->syncToLineMclk(796);
  EXPECT_NE(vdp->oddField, before);
  vdp->endScanline();
}

TEST_F(VdpTimingTest, VerticalInterruptOncePerFrameAtItsMclk) {
  for (const uint8_t reg12 : {uint8_t{0x81}, uint8_t{0x00}}) {
    vdp->reset();
    setReg(1, 0x24);
    setReg(12, reg12);
    const int vintMclk = reg12 ? 788 : 770;
    int fired = 0;
    do {
      vdp->beginScanlineCommon();
      if (vdp->vCounter == 224) {
        // The interrupt time must be announced before it is reached, so that a caller can run the
        // CPU up to it.
        EXPECT_EQ(vdp->nextCpuEventMclk(), vintMclk);
        vdp->syncToLineMclk(vintMclk - 1);
        EXPECT_FALSE(vdp->vintPending);
        vdp->syncToLineMclk(vintMclk);
        EXPECT_TRUE(vdp->vintPending);
        EXPECT_TRUE(vdp->z80VintPending);
      }
      vdp->endScanline();
      if (vdp->vintPending) {
        ++fired;
        // Cleared by hand, as a flag left set would be counted again on each later line.
        vdp->vintPending = false;
      }
    } while (vdp->lineNumber != 0);
    EXPECT_EQ(fired, 1) << "register 12 = " << int(reg12);
  }
}

TEST_F(VdpTimingTest, HorizontalCounterReloadsOnBlankLines) {
  // A reload value of 3 gives an interrupt on every fourth line: 3, 7, 11 and so on up to 223.
  setReg(10, 3);
  setReg(1, 0x44);
  for (int frame = 0; frame < 2; ++frame) {
    std::vector<int> hintLines;
    do {
      vdp->beginScanlineCommon();
      // The test looks for the interrupt after only 10 CPU cycles, so it must come near the start
      // of the line.
      vdp->clockM68K(10);
      if (vdp->hintPending) {
        hintLines.push_back(vdp->vCounter);
        vdp->hintPending = false;
      }
      vdp->endScanline();
      if (vdp->inVBlank) {
        EXPECT_EQ(vdp->hintCounter, 3) << "v " << vdp->vCounter;
      }
    } while (vdp->lineNumber != 0);
    if (frame == 0) continue;  // the first frame starts from the reset counter
    std::vector<int> expected;
    for (int v = 3; v < 224; v += 4) expected.push_back(v);
    EXPECT_EQ(hintLines, expected);
  }
}

TEST_F(VdpTimingTest, PassedPointsAndZeroCyclesChangeNothing) {
  enableDisplay();
  vdp->syncToLineMclk(1500);
  setAddress(1, 0x100);
  vdp->writeDataWithOrigin(0xAAAA, VDPDebugMemoryWriteOrigin::M68KData);
  // The write above is queued, so the snapshot also holds the queue's fill level and the target
  // byte. It would show a drain done twice.
  auto snapshot = [&] {
    return std::vector<int>{vdp->lineCycle, vdp->lineMclk,  vdp->currentSlot,
                            vdp->hCounter,  vdp->fifoCount, vdp->vram[0x100]};
  };
  const auto before = snapshot();
  vdp->clockM68K(0);
  vdp->clockM68K(-3);
  vdp->syncToLineMclk(1500);
  // A target that lies behind the current position must not move the line back.
  vdp->syncToLineMclk(20);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(VdpTimingTest, SyncAndClockAgreeOnSlotPosition) {
  setReg(1, 0x04);
  setReg(12, 0x81);
  vdp->beginScanlineCommon();
  vdp->clockM68K(100);
  EXPECT_EQ(vdp->lineCycle, 100);
  EXPECT_EQ(vdp->lineMclk, 700);
  // Both ways of moving forward must end in the slot that the table gives for the time reached.
  EXPECT_EQ(vdp->currentSlot, kH40Blank.cycleToSlot[100]);
  vdp->syncToLineMclk(1001);
  EXPECT_EQ(vdp->lineMclk, 1001);
  // 1001 / 7 = 143 CPU cycles.
  EXPECT_EQ(vdp->lineCycle, 143);
  EXPECT_LE(kH40Blank.mclk[vdp->currentSlot], 1001);
  EXPECT_GT(kH40Blank.mclk[vdp->currentSlot + 1], 1001);
  EXPECT_EQ(vdp->readHVCounter() & 0xFF, cycle2hc40[1001]);
  vdp->endScanline();
  EXPECT_EQ(vdp->lineCycle, 488);
  // 488 cycles are only 3416 mclk, so the line's end has to set both counts to their full values.
  EXPECT_EQ(vdp->lineMclk, 3420);
}

TEST_F(VdpTimingTest, HVCounterVByteByInterlaceMode) {
  setReg(1, 0x04);
  while (vdp->vCounter != 0x1F0) runLine();
  struct Case {
    uint8_t reg12;
    uint8_t vByte;
  };
  // 0x1F0: plain low byte; mode 1 puts bit 8 into bit 0; mode 3 shifts
  // left with bit 7 in bit 0.
  const Case cases[] = {{0x81, 0xF0}, {0x83, 0xF1}, {0x87, 0xE1}};
  for (const Case& c : cases) {
    setReg(12, c.reg12);
    EXPECT_EQ(vdp->readHVCounter() >> 8, c.vByte) << std::hex << int(c.reg12);
  }
  while (vdp->vCounter != 0x0A4) runLine();
  setReg(12, 0x83);
  // Bit 8 of 0x0A4 is clear, so bit 0 of the result stays 0.
  EXPECT_EQ(vdp->readHVCounter() >> 8, 0xA4);
}

TEST_F(VdpTimingTest, HVLatchHoldsRegisterZeroValue) {
  setReg(1, 0x04);
  vdp->beginScanlineCommon();
  vdp->syncToLineMclk(2000);
  setReg(0, 0x02);
  const uint16_t latched = vdp->readHVCounter();
  vdp->syncToLineMclk(3000);
  EXPECT_EQ(vdp->readHVCounter(), latched);
  // Clearing the bit brings back the running counter. Register 12 is still 0, so the H32 table
  // applies.
  setReg(0, 0x00);
  EXPECT_EQ(vdp->readHVCounter() & 0xFF, cycle2hc32[3000]);
}

TEST_F(VdpTimingTest, LightgunHoldCarriesIntoNextLines) {
  setReg(1, 0x04);
  setReg(12, 0x81);
  vdp->beginScanlineCommon();
  vdp->lightgunBeamMclk = 3000;
  vdp->latchLightgunHVCounterAtBeamEvent(1000);
  EXPECT_EQ(vdp->lightgunHoldLine, 1);
  EXPECT_EQ(vdp->lightgunHoldMclk, 580);
  const uint16_t latched = vdp->latchedHV;
  EXPECT_EQ(latched & 0xFF, cycle2hc40[3000]);
  // Back to its reset value, so that the next line has no beam position of its own.
  vdp->lightgunBeamMclk = -1;
  vdp->endScanline();
  vdp->beginScanlineCommon();
  vdp->syncToLineMclk(579);
  EXPECT_EQ(vdp->readHVCounter(), latched);
  vdp->syncToLineMclk(580);
  EXPECT_NE(vdp->readHVCounter(), latched);
  // Once the hold has run out, the frame number is back at -1, which means no hold.
  EXPECT_EQ(vdp->lightgunHoldFrame, -1);
}

TEST_F(VdpTimingTest, BeamPixelAdvancesTwoAtATime) {
  setReg(1, 0x44);
  setReg(12, 0x81);
  runLine();
  vdp->beginScanlineCommon();
  EXPECT_EQ(vdp->currentVisiblePixel(), 0);
  vdp->syncToLineMclk(971);
  EXPECT_EQ(vdp->currentVisiblePixel(), 0);
  // The first step comes at 972 and each later one 16 mclk on, two pixels at a time.
  vdp->syncToLineMclk(972);
  EXPECT_EQ(vdp->currentVisiblePixel(), 1);
  vdp->syncToLineMclk(988);
  EXPECT_EQ(vdp->currentVisiblePixel(), 3);
  // The last pixels are output early in the next line.
  vdp->syncToLineMclk(3419);
  // From 972 to 3419 there are 152 full steps of 16 mclk, so the pixel is 1 + 2 * 152 = 305.
  EXPECT_EQ(vdp->currentVisiblePixel(), 305);
}

TEST_F(VdpTimingTest, NextLineFirstExternalSlotDistance) {
  setReg(1, 0x04);
  setReg(12, 0x81);
  vdp->beginScanlineCommon();
  // The line has 3420 - 3000 = 420 mclk left, and slot 0 of the next line starts at its mclk 0.
  vdp->syncToLineMclk(3000);
  // Display off: the next line is a blank line whose slot 0 is external.
  EXPECT_EQ(VDPTestAccess::mclkToNextLineFirstExternalSlot(*vdp), 420);
  setReg(1, 0x44);  // takes effect next line at mclk > 0: still blank at mclk 0
  EXPECT_EQ(VDPTestAccess::mclkToNextLineFirstExternalSlot(*vdp), 420);
}

}  // namespace
