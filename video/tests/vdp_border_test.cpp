// Border reads: the horizontal scroll words of each line and the border
// read pointer that the test register shows.
#include "video/tests/vdp_fixture.h"

namespace {

class VdpBorderTest : public VdpTest {
 protected:
  void setUp(uint8_t reg11, uint8_t reg12 = 0x81) {
    setReg(1, 0x04);
    setReg(11, reg11);
    setReg(12, reg12);
    setReg(13, 0xFC00 >> 10);
    enableDisplay();
  }
  // Ends the current line and the following ones until `line` has begun.
  void toLine(int line) {
    for (int i = 0; i < 600 && vdp->lineNumber != line; ++i) {
      vdp->endScanline();
      vdp->beginScanlineCommon();
    }
  }
  void putScroll(uint32_t offset, uint16_t a) {
    vdp->vram[0xFC00 + offset] = static_cast<uint8_t>(a >> 8);
    vdp->vram[0xFC00 + offset + 1] = static_cast<uint8_t>(a);
  }
};

TEST_F(VdpBorderTest, HorizontalScrollModesPickTheirTableEntry) {
  struct Case {
    uint8_t mode;
    uint16_t expected;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
  for (const Case& c : cases) {
    vdp->reset();
    setUp(c.mode);
    putScroll(0, 1);
    putScroll((13 & ~7) * 4, 2);  // cell mode repeats every 8 lines
    putScroll(13 * 4, 3);
    toLine(13);
    vdp->syncToLineMclk(1000);  // past the scroll read of the line
    EXPECT_EQ(VDPTestAccess::lineHScrollA(*vdp), c.expected) << "mode " << int(c.mode);
  }
}

TEST_F(VdpBorderTest, BorderReadNeedsPlainModeFive) {
  struct Case {
    uint8_t reg12;
    bool active;
  } cases[] = {{0x81, true}, {0x83, false}, {0x87, false}};
  for (const Case& c : cases) {
    vdp->reset();
    setUp(0, c.reg12);
    toLine(vdp->lineNumber + 1);
    vdp->syncToLineMclk(1000);
    EXPECT_EQ(vdp->border.borderReadActive, c.active) << std::hex << int(c.reg12);
  }
}

}  // namespace
