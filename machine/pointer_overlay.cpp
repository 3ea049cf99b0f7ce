// The pointer overlay and its 3x5 pixel font.
#include "machine/pointer_overlay.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "cpu/debug_mode.h"

namespace {

// Draws light-gun diagnostics straight into a caller's frame. For each valid port the entry point
// formats its text, stacks it as rows at the bottom of the picture, then draws squares around the
// aim point. Text goes through the glyph table and squares through an outline helper; both end in
// one clipped pixel write that replaces the old pixel without blending. Port 1 is drawn after port
// 0, so it wins where they overlap.
constexpr uint32_t kPortColors[2] = {0x00FFFF00u, 0x0000FFFFu};

struct Glyph {
  uint8_t rows[5];
};

// Drawn for any character without a case below, so a gap in the font shows up as a mark instead of
// looking like a space.
constexpr Glyph kUnknownGlyph = {{7, 1, 3, 0, 2}};

// Five rows top to bottom; bit 2 is the left column, bit 0 the right.
Glyph glyphRows(char ch) {
  // Lower case shares the capitals' shapes. The cast matters because toupper is undefined for
  // negative char values other than EOF.
  const char c = char(std::toupper(static_cast<unsigned char>(ch)));
  switch (c) {
    case ' ': return {{0, 0, 0, 0, 0}};
    case '(': return {{3, 4, 4, 4, 3}};
    case ')': return {{6, 1, 1, 1, 6}};
    case ',': return {{0, 0, 0, 2, 4}};
    case '-': return {{0, 0, 7, 0, 0}};
    case '=': return {{0, 7, 0, 7, 0}};
    case '0':
    case 'O': return {{7, 5, 5, 5, 7}};
    case '1': return {{2, 6, 2, 2, 7}};
    case '2': return {{7, 1, 7, 4, 7}};
    case '3': return {{7, 1, 7, 1, 7}};
    case '4': return {{5, 5, 7, 1, 1}};
    case '5':
    case 'S': return {{7, 4, 7, 1, 7}};
    case '6': return {{7, 4, 7, 5, 7}};
    case '7': return {{7, 1, 1, 2, 2}};
    case '8': return {{7, 5, 7, 5, 7}};
    case '9': return {{7, 5, 7, 1, 7}};
    case 'A': return {{7, 5, 7, 5, 5}};
    case 'B': return {{6, 5, 6, 5, 6}};
    case 'C': return {{7, 4, 4, 4, 7}};
    case 'D': return {{6, 5, 5, 5, 6}};
    case 'E': return {{7, 4, 6, 4, 7}};
    case 'F': return {{7, 4, 6, 4, 4}};
    case 'G': return {{7, 4, 5, 5, 7}};
    case 'H': return {{5, 5, 7, 5, 5}};
    case 'I': return {{7, 2, 2, 2, 7}};
    case 'L': return {{4, 4, 4, 4, 7}};
    case 'M': return {{5, 7, 7, 5, 5}};
    case 'N': return {{5, 7, 7, 7, 5}};
    case 'P': return {{7, 5, 7, 4, 4}};
    case 'R': return {{7, 5, 7, 6, 5}};
    case 'T': return {{7, 2, 2, 2, 2}};
    case 'U': return {{5, 5, 5, 5, 7}};
    case 'V': return {{5, 5, 5, 5, 2}};
    case 'X': return {{5, 5, 2, 5, 5}};
    default: return kUnknownGlyph;
  }
}

void putPixel(uint32_t* pixels, int stride, int width, int height, int x, int y, uint32_t colour) {
  // The callers don't clip, so a square or label reaching past the frame is cut here, pixel by
  // pixel.
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  pixels[size_t(y) * size_t(stride) + size_t(x)] = colour;
}

void drawDiagnosticLabel(uint32_t* pixels, int stride, int width, int height, int x, int y, int maxWidth,
                         const char* text, uint32_t colour) {
  if (maxWidth < 1 || !text || !text[0]) return;
  for (int j = 0; text[j]; ++j) {
    const Glyph g = glyphRows(text[j]);
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        // 4 >> col tests bit 2 first, so rows {4, 4, 4, 4, 7} give an L: the left column, then a
        // full bottom row. Characters advance by 4 pixels, 3 columns and a blank one; unset bits
        // leave the picture showing through.
        if (g.rows[row] & (4 >> col))
          putPixel(pixels, stride, width, height, x + 4 * j + col, y + row, colour);
      }
    }
  }
}

void drawSquare(uint32_t* pixels, int stride, int width, int height, int cx, int cy, int r, uint32_t colour) {
  // Each side is 2r + 1 pixels long; the corners are written twice with the same colour.
  for (int i = -r; i <= r; ++i) {
    putPixel(pixels, stride, width, height, cx + i, cy - r, colour);
    putPixel(pixels, stride, width, height, cx + i, cy + r, colour);
    putPixel(pixels, stride, width, height, cx - r, cy + i, colour);
    putPixel(pixels, stride, width, height, cx + r, cy + i, colour);
  }
}

}  // namespace

void burnPointerFramebufferDiagnostics(uint32_t* pixels, int stride, int width, int height, int activeX,
                                       int activeWidth, const PointerFramebufferDiagnosticPort* ports) {
  if (!pixels || !ports || stride < width || width <= 0 || height <= 0 || activeWidth <= 0) return;
  if (!ports[0].valid && !ports[1].valid) return;
  activeX = std::clamp(activeX, 0, width - 1);
  // Must follow the clamp of activeX: at least one column is then left, which keeps the clamp
  // range for cx below valid. With width 320, activeX 300 and activeWidth 256, 20 remain.
  activeWidth = std::min(activeWidth, width - activeX);
  const bool verbose = zudarodi::devSwitchOn("GENESIS_POINTER_DIAG_VERBOSE");

  const int validPorts = (ports[0].valid ? 1 : 0) + (ports[1].valid ? 1 : 0);
  // Counted before drawing because the text block is anchored to the bottom edge.
  const int lines = verbose ? 2 * validPorts : validPorts;
  int k = 0;
  for (int p = 0; p < 2; ++p) {
    const PointerFramebufferDiagnosticPort& port = ports[p];
    if (!port.valid) continue;
    const uint32_t colour = kPortColors[p];
    char label[64];
    const char* name = (port.name && port.name[0]) ? port.name : (p == 0 ? "P1" : "P2");
    std::snprintf(label, sizeof label, "%s %d,%d", name, port.pointerX, port.pointerY);
    const int labelX = activeX + 2;
    // Rows are 7 pixels apart, 5 of glyph and 2 blank. With height 224 and two lines they start at
    // 208 and 215.
    auto lineY = [&](int line) { return height - 2 - 7 * lines + 7 * line; };
    // k runs on across ports, so an invalid port leaves no empty row.
    drawDiagnosticLabel(pixels, stride, width, height, labelX, lineY(k++), activeWidth - 4, label, colour);
    if (verbose) {
      if (port.hvValueValid) {
        std::snprintf(label, sizeof label, "B=%d E=%d I=%d M=%d HV=%04X", port.beamPixel, port.eventMclk,
                      int(port.externalInterruptEnabled), int(port.hvLatchEnabled), unsigned(port.hvValue));
      } else {
        std::snprintf(label, sizeof label, "B=%d E=%d I=%d M=%d HV=----", port.beamPixel, port.eventMclk,
                      int(port.externalInterruptEnabled), int(port.hvLatchEnabled));
      }
      drawDiagnosticLabel(pixels, stride, width, height, labelX, lineY(k++), activeWidth - 4, label, colour);
    }

    // Only the square is held inside the active area; the label prints the unclamped position.
    const int cx = activeX + std::clamp(port.pointerX, 0, activeWidth - 1);
    const int cy = std::clamp(port.pointerY, 0, height - 1);
    drawSquare(pixels, stride, width, height, cx, cy, 16, colour);
    if (port.trigger || port.holdFrames > 0) drawSquare(pixels, stride, width, height, cx, cy, 5, colour);
  }
}
