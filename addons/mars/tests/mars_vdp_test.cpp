/*
 * Drives a bare MarsVdp, with no console around it, through its register, fill, frame swap and
 * timing rules. The tests move an absolute master clock forward with advanceToMasterClock, where
 * line n starts at n * 3,420, and read the result back through registers or public fields. A mode
 * write takes effect at a fixed point in the line, so tests that need a mode call applyMode first.
 * notifyDisplayScanline(0) then ends vertical blank; without it a new chip still swaps frames at
 * once, as in blank.
 */
#include "addons/mars/mars_vdp.h"

#include <gtest/gtest.h>

namespace {

// Master clocks in one line; every expected time below is a multiple of it plus a position in the
// line.
constexpr uint64_t kLine = 3420;

// Passes false for the counted argument, so a test can look at FEN without moving the read
// counter.
bool fen(MarsVdp& v) {
  return v.readRegisterValue(5, false, false) & 2;
}
bool pen(MarsVdp& v) {
  return v.readRegisterValue(5, false, false) & 0x2000;
}
// The buffers are bytes with the high byte first, so word address 0x40 is bytes 0x80 and 0x81.
uint16_t frameWord(const uint8_t* b, uint32_t wordAddress) {
  return static_cast<uint16_t>(b[2 * wordAddress] << 8 | b[2 * wordAddress + 1]);
}

// Applies a mode register value the way the chip does: at position 3,228.
void applyMode(MarsVdp& v, uint16_t reg0) {
  v.writeRegister(0, reg0);
  // Clock less line position is the start of the current line. From position 3,228 on, this line's
  // point has passed, so the target moves one line further and the advance still crosses an apply
  // point.
  v.advanceToMasterClock(v.clock - v.linePosition + 3228 + (v.linePosition >= 3228 ? kLine : 0), nullptr);
}

TEST(MarsVdpStatus, EveryEighthCountedReadShowsFen) {
  MarsVdp v;
  for (int read = 1; read <= 16; ++read) {
    // Uncounted reads in between never move the counter.
    EXPECT_FALSE(v.readRegisterForModify(5, false) & 2);
    EXPECT_FALSE(fen(v));
    // Sixteen counted reads cover two rounds: reads 8 and 16 show the bit although no fill is
    // running, and the rest read it clear.
    const bool shown = v.readRegisterValue(5, false, true) & 2;
    EXPECT_EQ(shown, read % 8 == 0) << "counted read " << read;
  }
  // The 68000 side sees the hold set by the board; the SH-2 side does not.
  v.fenHold = 1;
  EXPECT_TRUE(v.readRegisterValue(5, true, false) & 2);
  EXPECT_FALSE(v.readRegisterValue(5, false, false) & 2);
}

TEST(MarsVdpFill, WritesWithinTheBlockAndLeavesTheNextAddress) {
  struct Case {
    uint16_t length, address;
    std::vector<uint16_t> written;
    uint16_t after;
  };
  // The length register holds the word count less one. Only the low 8 address bits step: from
  // 0x12FF the second word goes to 0x1200 and 0x1201 is left, and a full 256 words from 0x3400 end
  // where they began.
  const Case cases[] = {
      {0, 0x0100, {0x0100}, 0x0101},
      {1, 0x12FF, {0x12FF, 0x1200}, 0x1201},
      {255, 0x3400, {0x3400, 0x34FF}, 0x3400},
  };
  for (const Case& c : cases) {
    MarsVdp v;
    v.writeRegister(2, c.length);
    v.writeRegister(3, c.address);
    v.writeRegister(4, 0xBEEF);
    for (uint16_t a : c.written) EXPECT_EQ(frameWord(v.drawBuffer, a), 0xBEEF) << std::hex << a;
    // Nothing outside the written words, and nothing in the shown buffer.
    int filled = 0;
    // Counting over the whole buffer catches a stray write that the list of expected addresses
    // would miss.
    for (uint32_t a = 0; a < 65536; ++a) filled += frameWord(v.drawBuffer, a) == 0xBEEF;
    EXPECT_EQ(filled, c.length + 1);
    EXPECT_EQ(frameWord(v.displayBuffer, c.address), 0);
    EXPECT_EQ(v.readRegisterValue(3, false, false), c.after);
  }
  MarsVdp v;
  v.writeRegister(2, 0x1FF);  // only 8 bits are kept
  EXPECT_EQ(v.readRegisterValue(2, false, false), 0xFF);
}

TEST(MarsVdpFill, FenHoldsForSevenClocksAWordPlus24) {
  MarsVdp v;
  const uint64_t t = 1000;
  v.advanceToMasterClock(t, nullptr);
  v.writeRegister(2, 255);
  v.writeRegister(4, 0x1234);
  // The time comes from the register value 255, not from the 256 words written: 7 * 255 + 24 =
  // 1,809.
  EXPECT_EQ(v.fillEndClock, t + 1809);
  // Starts true so that the check below proves the call clears the flag when nothing happens.
  bool changed = true;
  v.advanceToMasterClock(t + 1808, &changed);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(fen(v));
  EXPECT_TRUE(v.advanceToMasterClock(t + 1809, &changed));
  EXPECT_TRUE(changed);
  EXPECT_FALSE(fen(v));
}

TEST(MarsVdpFrame, SwapWaitsForVBlankOnlyWhileAPictureIsShown) {
  struct Case {
    uint16_t mode;
    bool inDisplay;
    bool immediate;
  };
  // Only modes 1 and 3 during display make the swap wait. Mode 0 shows no picture, and without the
  // notify call the chip is still in vertical blank, so both swap at once.
  for (const Case c :
       {Case{1, true, false}, Case{0, true, true}, Case{1, false, true}, Case{3, true, false}}) {
    MarsVdp v;
    applyMode(v, c.mode);
    if (c.inDisplay) v.notifyDisplayScanline(0);  // clears VBLK
    v.writeRegister(5, 1);
    EXPECT_EQ(v.readRegisterValue(5, false, false) & 1, c.immediate ? 1 : 0) << "mode " << c.mode;
    v.advanceToMasterClock(224 * kLine - 1, nullptr);
    EXPECT_EQ(v.displayedFrame, c.immediate ? 1 : 0);
    bool changed = false;
    v.advanceToMasterClock(224 * kLine, &changed);
    EXPECT_EQ(v.displayedFrame, 1);
    EXPECT_EQ(v.displayBuffer, v.frameBuffers[1].get());
    EXPECT_EQ(v.drawBuffer, v.frameBuffers[0].get());
    if (c.inDisplay) {
      EXPECT_TRUE(changed);
    }
  }
}

TEST(MarsVdpRegisters, HighByteOfFillDataDoesNotFill) {
  MarsVdp v;
  v.writeRegister(3, 0x0040);
  v.writeRegisterByte(4, false, 0xAB);
  EXPECT_EQ(v.fillData, 0xAB00);
  // Zero means that no fill has been started, so the high byte was only stored.
  EXPECT_EQ(v.fillEndClock, 0u);
  EXPECT_EQ(frameWord(v.drawBuffer, 0x40), 0);
  // The low byte joins the stored high byte and starts the fill, so the word written is 0xABCD.
  v.writeRegisterByte(4, true, 0xCD);
  EXPECT_EQ(frameWord(v.drawBuffer, 0x40), 0xABCD);
  EXPECT_NE(v.fillEndClock, 0u);
  // A high-byte write to register 5 requests the frame already shown.
  applyMode(v, 1);
  v.notifyDisplayScanline(0);
  // This request waits, because a picture is being shown; the byte write after it must withdraw
  // it.
  v.writeRegister(5, 1);
  v.writeRegisterByte(5, false, 0x00);
  EXPECT_EQ(v.requestedFrame, 0);
  // Register 0 keeps only M, PRI and the mode; bit 15 reads the standard.
  v.writeRegister(0, 0x7FFF);
  // Of 0x7FFF the bits 0x80, 0x40 and 3 stay, giving 0xC3. The 0x8000 was not in the written
  // value, so it can only come from the standard.
  EXPECT_EQ(v.readRegisterValue(0, false, false), 0x80C3);
  EXPECT_EQ(v.readRegisterValue(6, false, false), 0);
}

TEST(MarsVdpTiming, PenFollowsTheLinePositionInPaletteModes) {
  MarsVdp direct;
  applyMode(direct, 2);
  direct.notifyDisplayScanline(0);
  // The first three times fall where a palette mode would refuse access; direct mode must allow it
  // at each, and in vertical blank.
  for (uint64_t t : {kLine + 100, kLine + 2583, 100 * kLine + 5, 230 * kLine}) {
    direct.advanceToMasterClock(t, nullptr);
    EXPECT_TRUE(pen(direct)) << t;
  }
  MarsVdp packed;
  applyMode(packed, 1);
  packed.notifyDisplayScanline(0);
  packed.advanceToMasterClock(kLine + 100, nullptr);
  EXPECT_FALSE(pen(packed));
  bool changed = false;
  packed.advanceToMasterClock(kLine + 2583, &changed);
  EXPECT_FALSE(pen(packed));
  // Position 2,584 is the first with palette access: 2,583 is still refused, and the next line
  // refuses it again from its start.
  packed.advanceToMasterClock(kLine + 2584, &changed);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(pen(packed));
  packed.advanceToMasterClock(2 * kLine + 10, nullptr);
  EXPECT_FALSE(pen(packed));
  packed.advanceToMasterClock(230 * kLine + 10, nullptr);  // vertical blank
  EXPECT_TRUE(pen(packed));
}

TEST(MarsVdpTiming, VBlankStartsAtTheDisplayLineCount) {
  struct Case {
    bool ntsc;
    uint16_t reg0;
    int start;
    int frame;
  };
  for (const Case c :
       {Case{false, 0x41, 240, 313}, Case{false, 0x01, 224, 313}, Case{true, 0x41, 224, 262}}) {
    MarsVdp v;
    v.ntsc = c.ntsc;
    applyMode(v, c.reg0);
    v.notifyDisplayScanline(0);
    v.advanceToMasterClock(c.start * kLine - 1, nullptr);
    EXPECT_FALSE(v.vblank) << c.start;
    EXPECT_FALSE(v.inVBlank);
    v.advanceToMasterClock(c.start * kLine, nullptr);
    EXPECT_TRUE(v.vblank) << c.start;
    EXPECT_EQ(v.lineCounter, c.start);
    // The frame wraps after its last line and VBLK clears.
    v.advanceToMasterClock(c.frame * kLine - 1, nullptr);
    EXPECT_TRUE(v.vblank);
    bool changed = false;
    v.advanceToMasterClock(c.frame * kLine, &changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(v.vblank);
    EXPECT_EQ(v.lineCounter, 0);
  }
}

TEST(MarsVdpTiming, ModeWriteAppliesAtTheNextPosition3228) {
  MarsVdp v;
  v.advanceToMasterClock(3300, nullptr);
  v.writeRegister(0, 1);
  v.writeRegister(1, 1);
  bool changed = true;
  // The register application alone is no counted event.
  EXPECT_FALSE(v.advanceToMasterClock(3340, &changed));
  v.advanceToMasterClock(kLine + 3227, nullptr);
  EXPECT_EQ(v.activeBitmapMode, 0);
  v.advanceToMasterClock(kLine + 3228, nullptr);
  EXPECT_EQ(v.activeBitmapMode, 1);
  EXPECT_EQ(v.activeShift, 1);
  EXPECT_EQ(v.readRegisterValue(0, false, false) & 3, 1);
}

TEST(MarsVdpTiming, VBlankStartDropsTheFenHold) {
  MarsVdp v;
  v.notifyDisplayScanline(0);
  v.fenHold = 1;
  v.fenHoldWord = 0x1234;
  bool changed = false;
  v.advanceToMasterClock(224 * kLine, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(v.fenHold, 0);
  EXPECT_EQ(v.fenHoldWord, 0);
}

}  // namespace
