// The 32X picture: latching a display line, decoding it from the displayed
// frame buffer as the chip's clock passes its pixels, and merging it into the
// VDP's output planes by priority and through bit.
#include <algorithm>
#include <cstring>

#include "addons/mars/mars_vdp.h"
#include "video/vdp.h"

namespace {

// A 5-bit channel widened to 8 bits: floor(v x 255 / 31).
constexpr std::array<uint8_t, 32> kWiden = [] {
  std::array<uint8_t, 32> t{};
  for (uint32_t v = 0; v < 32; ++v) t[v] = static_cast<uint8_t>(v * 255 / 31);
  return t;
}();

constexpr uint8_t kMarsLayerByte = 33;
constexpr uint32_t kMarsFifthPlane = 0x00FF0008;

inline uint16_t wordAt(const uint8_t* buffer, uint32_t address) {
  address &= kMarsFrameBufferMask;
  return static_cast<uint16_t>(buffer[address] << 8 | buffer[address + 1]);
}

}  // namespace

uint32_t MarsVdp::argbOf(uint16_t c) {
  return 0xFF000000u | static_cast<uint32_t>(kWiden[c & 31]) << 16 |
         static_cast<uint32_t>(kWiden[(c >> 5) & 31]) << 8 | kWiden[(c >> 10) & 31];
}

void MarsVdp::notifyDisplayScanline(int32_t line) {
  lastDisplayLine = line;
  if (line != lineState.latchedLine) beginDisplayLine(line);
  if (line == 0) vblank = inVBlank = 0;
}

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
  s.runPosition = static_cast<int16_t>(-s.latchedShift);
}

void MarsVdp::decodeRunLength(int32_t limit) {
  MarsLineState& s = lineState;
  if (!s.lineAddressValid) {
    s.runPosition = static_cast<int16_t>(limit);
    return;
  }
  while (s.runPosition < limit) {
    if (s.runRemaining == 0) {
      const uint32_t a = s.runAddress & kMarsFrameBufferMask;
      s.runRemaining = static_cast<uint16_t>(displayBuffer[a] + 1);
      s.runIndex = displayBuffer[a + 1];
      s.runAddress = (s.runAddress + 2) & kMarsFrameBufferMask;
    }
    const int32_t k = std::min<int32_t>(s.runRemaining, limit - s.runPosition);
    const int32_t from = std::max<int32_t>(s.runPosition, 0), to = s.runPosition + k;
    if (from < to) {
      std::fill(s.lineColours.begin() + from, s.lineColours.begin() + to, palette[s.runIndex]);
      std::fill(s.lineIndices.begin() + from, s.lineIndices.begin() + to, s.runIndex);
    }
    s.runPosition = static_cast<int16_t>(to);
    s.runRemaining = static_cast<uint16_t>(s.runRemaining - k);
  }
}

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
  const uint32_t base = s.lineAddress + s.latchedShift * (s.latchedMode == 2 ? 2u : 1u);
  if (s.latchedMode == 1) {
    for (int32_t x = first; x < limit; ++x) {
      const uint8_t index = buffer[(base + static_cast<uint32_t>(x)) & kMarsFrameBufferMask];
      s.lineIndices[x] = index;
      s.lineColours[x] = palette[index];
    }
  } else if (s.latchedMode == 2) {
    for (int32_t x = first; x < limit; ++x)
      s.lineColours[x] = wordAt(buffer, base + 2u * static_cast<uint32_t>(x));
  }
}

void MarsVdp::compositeOutputRow(const VDPOutputRow& row, const uint16_t* colours, const uint8_t* indices,
                                 int32_t firstColumn, int32_t count, uint8_t mode,
                                 uint8_t priorityFlag) const {
  if (!row.color || !row.layer || !row.metadata || !row.underlay || !row.underlayMetadata ||
      !row.transparentMetadata)
    return;
  const uint32_t modeBits = static_cast<uint32_t>(mode & 3) << 4;
  const bool indexed = mode == 1 || mode == 3;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = firstColumn + i;
    const uint16_t c = colours[i];
    const bool through = c & 0x8000;
    const bool transparent = (row.layer[x] & 0x43) == 0;  // the VDP backdrop
    if (!(priorityFlag ? transparent || !through : through || transparent)) continue;
    row.underlay[x] = row.color[x];
    row.underlayMetadata[x] = row.metadata[x];
    row.color[x] = argbOf(c);
    row.layer[x] = kMarsLayerByte;
    row.metadata[x] =
        (through ? 0xC01u : 0x401u) | modeBits | (indexed ? static_cast<uint32_t>(indices[i]) << 16 : 0);
    row.transparentMetadata[x] = kMarsFifthPlane;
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
  span = MarsCompositeSpan{};
  MarsLineState& s = lineState;
  if (s.latchedLine != line) beginDisplayLine(line);
  if (line < 0 || s.latchedMode == 0 || s.latchedMode > 3 || line >= s.latchedDisplayLines) return;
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
  span.tailStart = static_cast<uint16_t>(t.activeWidth - 15);
  span.spanMode = s.latchedMode;
  span.spanPriority = s.latchedPriority;
  std::copy_n(s.lineColours.begin() + span.tailStart, 15, span.tailColours.begin());
  std::copy_n(s.lineIndices.begin() + span.tailStart, 15, span.tailIndices.begin());
  const int32_t x0 = (kMarsActivePixels - t.activeWidth) / 2;

  int32_t count = t.activeWidth;
  if (t.tailLine == line && t.tailRow == row) {
    count = std::clamp(t.tailEmitted, 0, static_cast<int32_t>(t.activeWidth));
    span.pendingTails |= 1;
  }
  if (target.activeRow) {
    const VDPOutputRow out = target.activeRow(target.context, line, row);
    compositeOutputRow(out, s.lineColours.data(), s.lineIndices.data(), x0, count, s.latchedMode,
                       s.latchedPriority);
  }

  const int32_t top = (t.pal ? 38 : 11) - (s.latchedDisplayLines == 240 ? 8 : 0);
  const int32_t fullRow = top + line;
  if (t.hasFullOutput) {
    if (t.fullLine == line && t.fullLineRow == fullRow) {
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
  if (span.spanLine != line || start < 0 || start > 319 || line < 0 || count < 1 || count > 320) return;
  const int32_t x0 = (kMarsActivePixels - span.spanWidth) / 2;
  const int32_t offset = column - start;
  if (offset == x0) {
    if (!(span.pendingTails & 1)) return;
  } else if (offset == x0 + 13) {
    if (!(span.pendingTails & 2)) return;
  } else {
    return;
  }
  const int32_t from = std::max<int32_t>(start, span.tailStart);
  const int32_t to = std::min<int32_t>(start + count, span.spanWidth);
  if (from >= to) return;
  compositeOutputRow(row, span.tailColours.data() + (from - span.tailStart),
                     span.tailIndices.data() + (from - span.tailStart), offset + from, to - from,
                     span.spanMode, span.spanPriority);
}
