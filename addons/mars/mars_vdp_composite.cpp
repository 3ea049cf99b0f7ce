// The 32X picture: latching a display line, decoding it from the displayed
// frame buffer as the chip's clock passes its pixels, and merging it into the
// VDP's output planes by priority and through bit.
#include <algorithm>
#include <array>
#include <cstring>

#include "addons/mars/mars_vdp.h"
#include "video/vdp.h"

namespace {

// A 5-bit channel widened to 8 bits: floor(v x 255 / 31).
constexpr std::array<uint8_t, 32> kWiden = [] {
  std::array<uint8_t, 32> t{};
  // Integer division rounds down: 16 gives 4,080 / 31 = 131, and 31 gives exactly 255.
  for (uint32_t v = 0; v < 32; ++v) t[v] = static_cast<uint8_t>(v * 255 / 31);
  return t;
}();

// 33 has bit 0 set, so it passes the 0x43 mask in mergePixels and a merged pixel no longer counts
// as VDP backdrop.
constexpr uint8_t kMarsLayerByte = 33;
constexpr uint32_t kMarsFifthPlane = 0x00FF0008;

// Reads a big-endian word. The address must be even: the mask wraps only the first byte, and an
// odd address at the buffer's end would read one byte past it.
inline uint16_t wordAt(const uint8_t* buffer, uint32_t address) {
  address &= kMarsFrameBufferMask;
  return static_cast<uint16_t>(buffer[address] << 8 | buffer[address + 1]);
}

}  // namespace

// Red sits in the low five bits, green in the middle and blue on top, so 0x001F becomes
// 0xFFFF0000.
uint32_t MarsVdp::argbOf(uint16_t c) {
  return 0xFF000000u | static_cast<uint32_t>(kWiden[c & 31]) << 16 |
         static_cast<uint32_t>(kWiden[(c >> 5) & 31]) << 8 | kWiden[(c >> 10) & 31];
}

void MarsVdp::notifyDisplayScanline(int32_t line) {
  lastDisplayLine = line;
  // A line already latched is left as it is; latching it again would throw away its decoded
  // pixels.
  if (line != lineState.latchedLine) beginDisplayLine(line);
  if (line == 0) vblank = inVBlank = 0;
}

// Takes copies of the active registers, so that the register copy at position 3,228 cannot alter a
// line that is still to be finished. Pixels not yet decoded stay colour 0, index 0.
void MarsVdp::beginDisplayLine(int32_t line) {
  MarsLineState& s = lineState;
  s.lineColours.fill(0);
  s.lineIndices.fill(0);
  s.lineAddress = 0;
  s.renderedPixels = 0;
  s.lineAddressValid = 0;
  s.latchedLine = line;
  s.latchedMode = activeBitmapMode;
  s.latchedPriority = activePriority;
  s.latchedDisplayLines = static_cast<uint16_t>(displayLineCount());
  s.latchedShift = activeShift;
  if (line >= 0 && line <= 255) {
    s.lineAddress = 2u * wordAt(displayBuffer, 2u * static_cast<uint32_t>(line));
    s.lineAddressValid = 1;
  }
  s.runAddress = s.lineAddress;
  s.runRemaining = 0;
  s.runIndex = 0;
  // With the shift on, run-length decoding starts one pixel left of the screen, so the first run
  // loses one pixel.
  s.runPosition = static_cast<int16_t>(-s.latchedShift);
}

// Decodes up to `limit` and can stop inside a run: runRemaining, runIndex and runPosition carry
// the rest to the next call.
void MarsVdp::decodeRunLength(int32_t limit) {
  MarsLineState& s = lineState;
  if (!s.lineAddressValid) {
    // The position moves on even without data, because a state load expects it to equal
    // renderedPixels once pixels have been rendered in this mode.
    s.runPosition = static_cast<int16_t>(limit);
    return;
  }
  while (s.runPosition < limit) {
    if (s.runRemaining == 0) {
      const uint32_t a = s.runAddress & kMarsFrameBufferMask;
      // The length byte is one less than the run: 0 means 1 pixel, 255 means 256.
      s.runRemaining = static_cast<uint16_t>(displayBuffer[a] + 1);
      s.runIndex = displayBuffer[a + 1];
      s.runAddress = (s.runAddress + 2) & kMarsFrameBufferMask;
    }
    const int32_t k = std::min<int32_t>(s.runRemaining, limit - s.runPosition);
    // From position -1, a run of 5 gives from = 0 and to = 4, so four pixels are painted and the
    // one off screen is only counted.
    const int32_t from = std::max<int32_t>(s.runPosition, 0), to = s.runPosition + k;
    if (from < to) {
      std::fill(s.lineColours.begin() + from, s.lineColours.begin() + to, palette[s.runIndex]);
      std::fill(s.lineIndices.begin() + from, s.lineIndices.begin() + to, s.runIndex);
    }
    s.runPosition = static_cast<int16_t>(to);
    s.runRemaining = static_cast<uint16_t>(s.runRemaining - k);
  }
}

// `limit` must lie above renderedPixels and be at most 320; both callers check this. The palette
// is read now, so a palette write between two calls colours only the later pixels.
void MarsVdp::decodeUpTo(int32_t limit) {
  MarsLineState& s = lineState;
  const int32_t first = s.renderedPixels;
  s.renderedPixels = static_cast<uint16_t>(limit);
  if (s.latchedMode == 3) {
    decodeRunLength(limit);
    return;
  }
  if (!s.lineAddressValid) return;
  const uint8_t* buffer = displayBuffer;
  // The shift moves the picture by one pixel, which is one byte in mode 1 and one word in mode 2;
  // the latter keeps the address even for wordAt.
  const uint32_t base = s.lineAddress + s.latchedShift * (s.latchedMode == 2 ? 2u : 1u);
  // The line's arrays held here: a byte store into the indices could
  // otherwise change the line record, read again for every pixel.
  uint16_t* const colours = s.lineColours.data();
  if (s.latchedMode == 1) {
    uint8_t* const indices = s.lineIndices.data();
    const uint16_t* const colourOf = palette.data();
    for (int32_t x = first; x < limit; ++x) {
      const uint8_t index = buffer[(base + static_cast<uint32_t>(x)) & kMarsFrameBufferMask];
      indices[x] = index;
      colours[x] = colourOf[index];
    }
  } else if (s.latchedMode == 2) {
    for (int32_t x = first; x < limit; ++x) colours[x] = wordAt(buffer, base + 2u * static_cast<uint32_t>(x));
  }
}

namespace {

// Every colour word's ARGB (argbOf), so that a merged pixel takes one load.
const std::array<uint32_t, 32768>& argbTable() {
  // Built on the first call and shared afterwards. It has 32,768 entries, so the through bit must
  // be masked off before indexing.
  static const std::array<uint32_t, 32768> table = [] {
    std::array<uint32_t, 32768> t{};
    for (uint32_t c = 0; c < t.size(); ++c) t[c] = MarsVdp::argbOf(static_cast<uint16_t>(c));
    return t;
  }();
  return table;
}

// The merge of one row's pixels, with the palette-index question settled
// once per row. A pixel replaces the VDP's where the VDP shows its backdrop,
// or where its through bit differs from the priority bit (with priority the
// 32X picture goes in front unless the through bit is set; without it only
// the pixels with the bit set do).
template <bool Indexed>
void mergePixels(const VDPOutputRow& row, const uint16_t* colours, const uint8_t* indices,
                 int32_t firstColumn, int32_t count, uint32_t modeBits, uint32_t priority,
                 const uint32_t* argb) {
  // The planes' pointers held here: a byte store through the layer plane
  // could otherwise change the row record, which would be read again for
  // every pixel.
  uint32_t* const color = row.color + firstColumn;
  uint8_t* const layer = row.layer + firstColumn;
  uint32_t* const metadata = row.metadata + firstColumn;
  uint32_t* const underlay = row.underlay + firstColumn;
  uint32_t* const underlayMetadata = row.underlayMetadata + firstColumn;
  uint32_t* const transparentMetadata = row.transparentMetadata + firstColumn;
  const uint32_t fixedBits = 0x401u | modeBits;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = colours[i];
    const uint32_t through = c >> 15;
    const bool transparent = (layer[i] & 0x43) == 0;  // the VDP backdrop
    // With priority 1, colour 0x801F has its through bit set and leaves a VDP pixel in place,
    // while 0x001F replaces it.
    if (!transparent && through == priority) continue;
    // The VDP's pixel is saved before it is overwritten. Each pixel should be merged once only: a
    // second pass could store the 32X pixel as its own underlay.
    underlay[i] = color[i];
    underlayMetadata[i] = metadata[i];
    color[i] = argb[c & 0x7FFF];
    layer[i] = kMarsLayerByte;
    // Mode 1 with index 5 and the through bit clear gives 0x401 | 0x10 | 0x50000 = 0x50411.
    metadata[i] = fixedBits | through << 11 | (Indexed ? uint32_t{indices[i]} << 16 : 0);
    transparentMetadata[i] = kMarsFifthPlane;
  }
}

}  // namespace

void MarsVdp::compositeOutputRow(const VDPOutputRow& row, const uint16_t* colours, const uint8_t* indices,
                                 int32_t firstColumn, int32_t count, uint8_t mode,
                                 uint8_t priorityFlag) const {
  // The merge writes through all six planes, so a row lacking one of them is skipped whole.
  if (!row.color || !row.layer || !row.metadata || !row.underlay || !row.underlayMetadata ||
      !row.transparentMetadata)
    return;
  const uint32_t modeBits = static_cast<uint32_t>(mode & 3) << 4;
  const uint32_t priority = priorityFlag != 0 ? 1 : 0;
  const uint32_t* argb = argbTable().data();
  if (mode == 1 || mode == 3) {
    mergePixels<true>(row, colours, indices, firstColumn, count, modeBits, priority, argb);
  } else {
    mergePixels<false>(row, colours, indices, firstColumn, count, modeBits, priority, argb);
  }
}

namespace {

VDPOutputRow activeRowOf(void* vdp, int32_t line, int32_t row) {
  return static_cast<VDP*>(vdp)->resolveOutputRow(line, row, true, false, false);
}

VDPOutputRow fullRowOf(void* vdp, int32_t row) {
  return static_cast<VDP*>(vdp)->fullOutputRow(row);
}

}  // namespace

// The target holds a bare pointer to the VDP, which is fine because it lives only for this call.
void MarsVdp::compositeScanline(VDP& vdp, int32_t line) {
  MarsVdpOutputTarget target;
  target.facts = vdp.outputFacts();
  target.activeRow = activeRowOf;
  target.fullRow = fullRowOf;
  target.context = &vdp;
  compositeScanline(target, line);
}

void MarsVdp::compositeScanline(const MarsVdpOutputTarget& target, int32_t line) {
  const VDPOutputFacts& t = target.facts;
  // Cleared first, so that each early return below leaves no tail for compositeVdpOutputSpan to
  // merge.
  span = MarsCompositeSpan{};
  MarsLineState& s = lineState;
  if (s.latchedLine != line) beginDisplayLine(line);
  if (line < 0 || s.latchedMode == 0 || s.latchedMode > 3 || line >= s.latchedDisplayLines) return;
  // Finishes whatever advanceToMasterClock has not decoded yet. If the runs already reached 320,
  // decodeRunLength has nothing to do.
  if (s.latchedMode == 3) {
    decodeRunLength(kMarsActivePixels);
    s.renderedPixels = kMarsActivePixels;
  } else if (s.renderedPixels < kMarsActivePixels) {
    decodeUpTo(kMarsActivePixels);
  }
  if (t.interlaceMode == 1 || t.interlaceMode == 3) return;  // no 32X picture when interlaced

  int32_t offset = 0;
  if (t.activeLines >= s.latchedDisplayLines) {
    offset = t.verticalOutputOffset >= 0 ? t.verticalOutputOffset : t.pal && t.activeLines == 224 ? 17 : 0;
  }
  const int32_t row = line + offset;
  if (row > 479) return;

  span.spanLine = line;
  span.spanWidth = static_cast<uint16_t>(t.activeWidth);
  // The tail is the last 15 pixels: from 305 at width 320, from 241 at width 256.
  span.tailStart = static_cast<uint16_t>(t.activeWidth - 15);
  span.spanMode = s.latchedMode;
  span.spanPriority = s.latchedPriority;
  std::copy_n(s.lineColours.begin() + span.tailStart, 15, span.tailColours.begin());
  std::copy_n(s.lineIndices.begin() + span.tailStart, 15, span.tailIndices.begin());
  // Centres a narrower picture: width 256 starts at column 32, width 320 at column 0.
  const int32_t x0 = (kMarsActivePixels - t.activeWidth) / 2;

  int32_t count = t.activeWidth;
  if (t.tailLine == line && t.tailRow == row) {
    // The VDP is still sending this row, so only the pixels already out are merged now; the marked
    // tail follows through compositeVdpOutputSpan. With 305 of 320 out, 15 remain.
    count = std::clamp(t.tailEmitted, 0, static_cast<int32_t>(t.activeWidth));
    span.pendingTails |= 1;
  }
  if (target.activeRow) {
    const VDPOutputRow out = target.activeRow(target.context, line, row);
    compositeOutputRow(out, s.lineColours.data(), s.lineIndices.data(), x0, count, s.latchedMode,
                       s.latchedPriority);
  }

  // First row of the picture in the full output: 38 for PAL and 11 otherwise, with 240 lines
  // starting 8 rows higher, so PAL with 240 lines starts at 30.
  const int32_t top = (t.pal ? 38 : 11) - (s.latchedDisplayLines == 240 ? 8 : 0);
  const int32_t fullRow = top + line;
  if (t.hasFullOutput) {
    if (t.fullLine == line && t.fullLineRow == fullRow) {
      // Marked before the enable test, so the tail is still accepted when the output is off at
      // this moment.
      span.pendingTails |= 2;
      if (!t.fullOutputEnabled) return;
      count = t.fullLineProgress < 7 ? 0 : std::min<int32_t>(t.activeWidth, 2 * t.fullLineProgress - 13);
      if (t.tailLine == line && t.tailFullRow == fullRow) count = std::min(count, t.tailEmitted);
    } else {
      if (!t.fullOutputEnabled) return;
      count = t.activeWidth;
    }
    if (target.fullRow && fullRow >= 0 && fullRow < VDPFullOutput::kRows && count > 0) {
      const VDPOutputRow out = target.fullRow(target.context, fullRow);
      compositeOutputRow(out, s.lineColours.data(), s.lineIndices.data(), 13 + x0, count, s.latchedMode,
                         s.latchedPriority);
    }
  } else if (t.tailLine == line && t.tailVCounter <= 473 && t.fullOutputRowOfLine0 == top) {
    // No overscan frame yet: if one is made before the tail goes out, its row
    // still needs these pixels.
    span.pendingTails |= 2;
  }
}

void MarsVdp::compositeVdpOutputSpan(int32_t line, const VDPOutputRow& row, int32_t start, int32_t column,
                                     int32_t count) {
  // Spans of a line other than the last merged one are refused; the test for a negative line also
  // keeps -1 from matching an empty span record.
  if (span.spanLine != line || start < 0 || start > 319 || line < 0 || count < 1 || count > 320) return;
  const int32_t x0 = (kMarsActivePixels - span.spanWidth) / 2;
  // The distance between column and pixel tells which row is being sent: at width 320 it is 0 for
  // the active row and 13 for the full one, at width 256 it is 32 and 45. A row without its
  // pending bit is left alone.
  const int32_t offset = column - start;
  if (offset == x0) {
    if (!(span.pendingTails & 1)) return;
  } else if (offset == x0 + 13) {
    if (!(span.pendingTails & 2)) return;
  } else {
    return;
  }
  // Keeps only the part inside the saved tail. At width 320, start 304 with count 16 becomes
  // pixels 305 to 319, read from tail entry 0. The pending bits stay set, so the tail may arrive
  // in several pieces.
  const int32_t from = std::max<int32_t>(start, span.tailStart);
  const int32_t to = std::min<int32_t>(start + count, span.spanWidth);
  if (from >= to) return;
  compositeOutputRow(row, span.tailColours.data() + (from - span.tailStart),
                     span.tailIndices.data() + (from - span.tailStart), offset + from, to - from,
                     span.spanMode, span.spanPriority);
}
