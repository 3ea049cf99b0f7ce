// The pointer overlay drawn over a copy of the frame: labels in the 3x5 font,
// aim and trigger squares, clamping and clipping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/pointer_overlay.h"

namespace {

constexpr uint32_t kYellow = 0x00FFFF00u, kCyan = 0x0000FFFFu;

struct Frame {
  int width = 80, height = 60, stride = 84;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(84) * 60, 0);
  uint32_t at(int x, int y) const { return pixels[size_t(y) * stride + x]; }
  // The glyph cell at (x, y) as five rows of three bits, left column high.
  std::vector<int> cell(int x, int y, uint32_t colour) const {
    std::vector<int> rows;
    for (int r = 0; r < 5; ++r) {
      int bits = 0;
      for (int c = 0; c < 3; ++c) bits |= (at(x + c, y + r) == colour ? 4 >> c : 0);
      rows.push_back(bits);
    }
    return rows;
  }
  void burn(int activeX, int activeWidth, const PointerFramebufferDiagnosticPort* ports) {
    burnPointerFramebufferDiagnostics(pixels.data(), stride, width, height, activeX, activeWidth, ports);
  }
};

struct Overlay : ::testing::Test {
  void SetUp() override { unsetenv("GENESIS_POINTER_DIAG_VERBOSE"); }
  void TearDown() override { unsetenv("GENESIS_POINTER_DIAG_VERBOSE"); }
};

TEST_F(Overlay, LabelGlyphsAndAimSquare) {
  Frame f;
  PointerFramebufferDiagnosticPort ports[2];
  ports[0].valid = 1;
  ports[0].name = "aq.";
  ports[0].pointerX = 30;
  ports[0].pointerY = 25;
  f.burn(4, 72, ports);
  // One label line at x = 4 + 2, y = 60 - 2 - 7; "AQ. 30,25": lower case drawn
  // as upper case, Q and the full stop as the unknown glyph.
  const int y = 60 - 2 - 7;
  EXPECT_EQ(f.cell(6, y, kYellow), (std::vector<int>{7, 5, 7, 5, 5}));
  EXPECT_EQ(f.cell(10, y, kYellow), (std::vector<int>{7, 1, 3, 0, 2}));
  EXPECT_EQ(f.cell(14, y, kYellow), (std::vector<int>{7, 1, 3, 0, 2}));
  EXPECT_EQ(f.cell(22, y, kYellow), (std::vector<int>{7, 1, 7, 1, 7}));  // '3'
  EXPECT_EQ(f.cell(30, y, kYellow), (std::vector<int>{0, 0, 0, 2, 4}));  // ','
  // 33 x 33 outline centred on (4 + 30, 25), no trigger square.
  const int cx = 34, cy = 25;
  EXPECT_EQ(f.at(cx - 16, cy - 16), kYellow);
  EXPECT_EQ(f.at(cx + 16, cy + 16), kYellow);
  EXPECT_EQ(f.at(cx, cy - 16), kYellow);
  EXPECT_EQ(f.at(cx - 15, cy - 15), 0u);
  EXPECT_EQ(f.at(cx - 5, cy - 5), 0u);
  // The trigger (or hold frames) adds the 11 x 11 outline.
  ports[0].holdFrames = 1;
  f.burn(4, 72, ports);
  EXPECT_EQ(f.at(cx - 5, cy - 5), kYellow);
  EXPECT_EQ(f.at(cx + 5, cy), kYellow);
  EXPECT_EQ(f.at(cx, cy), 0u);
  EXPECT_EQ(f.at(82, 0), 0u) << "nothing beyond the width inside the stride";
}

TEST_F(Overlay, PointerOutsideIsClampedAndSquaresClipped) {
  Frame f;
  PointerFramebufferDiagnosticPort ports[2];
  ports[1].valid = 1;
  ports[1].pointerX = 500;
  ports[1].pointerY = -40;
  f.burn(8, 64, ports);
  // Aim at x = 8 + 63, y = 0: the bottom row of the square at y 16 still shows.
  EXPECT_EQ(f.at(71 - 16, 16), kCyan);
  EXPECT_EQ(f.at(71, 16), kCyan);
  EXPECT_EQ(f.at(71 - 16, 0), kCyan) << "left column";
  EXPECT_EQ(f.cell(10, 60 - 2 - 7, kCyan), (std::vector<int>{7, 5, 7, 4, 4})) << "default name P2";
}

TEST_F(Overlay, VerboseStacksFourLinesUpward) {
  setenv("GENESIS_POINTER_DIAG_VERBOSE", "1", 1);
  Frame f;
  PointerFramebufferDiagnosticPort ports[2];
  ports[0].valid = ports[1].valid = 1;
  ports[1].hvValueValid = 1;
  ports[1].hvValue = 0xAB;
  f.burn(0, 80, ports);
  const int top = 60 - 2 - 7 * 4;
  EXPECT_EQ(f.cell(2, top, kYellow), (std::vector<int>{7, 5, 7, 4, 4}));      // "P1 ..."
  EXPECT_EQ(f.cell(2, top + 7, kYellow), (std::vector<int>{6, 5, 6, 5, 6}));  // "B=..."
  EXPECT_EQ(f.cell(2, top + 14, kCyan), (std::vector<int>{7, 5, 7, 4, 4}));   // "P2 ..."
  // "B=0 E=0 I=0 M=0 HV=00AB": the last glyph is at 4 * 22.
  Frame wide;
  wide.width = wide.stride = 120;
  wide.pixels.assign(size_t(120) * 60, 0);
  wide.burn(0, 120, ports);
  EXPECT_EQ(wide.cell(2 + 4 * 22, top + 21, kCyan), (std::vector<int>{6, 5, 6, 5, 6}));   // 'B'
  EXPECT_EQ(wide.cell(2 + 4 * 19, top + 7, kYellow), (std::vector<int>{0, 0, 7, 0, 0}));  // '-' of "HV=----"
}

TEST_F(Overlay, NothingDrawnForBadArgumentsOrNoValidPort) {
  Frame f;
  PointerFramebufferDiagnosticPort ports[2];
  ports[0].valid = 1;
  PointerFramebufferDiagnosticPort none[2];
  f.burn(0, 80, none);
  burnPointerFramebufferDiagnostics(f.pixels.data(), 40, 80, 60, 0, 80, ports);  // stride < width
  burnPointerFramebufferDiagnostics(f.pixels.data(), 84, 80, 60, 0, 0, ports);
  burnPointerFramebufferDiagnostics(nullptr, 84, 80, 60, 0, 80, ports);
  burnPointerFramebufferDiagnostics(f.pixels.data(), 84, 80, 60, 0, 80, nullptr);
  for (uint32_t p : f.pixels) ASSERT_EQ(p, 0u);
}

}  // namespace
