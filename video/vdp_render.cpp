// The scanline renderer: composes a span of a line from the backdrop, the
// planes, the window and the sprites, then resolves it into the output row.
#include <algorithm>

#include "video/vdp.h"

namespace {

enum Brightness : uint8_t { Normal = 0, Shadowed = 1, Highlighted = 2 };

// Shadow/highlight decision for a composed pixel (colour word w, layer code
// L, priority tile P).
inline Brightness shBrightness(uint16_t w, int L, bool P) {
  if (w & 0x8000) return (L > 3 || P) ? Highlighted : Normal;
  if (w & 0x4000) return Shadowed;
  if ((L == 3 || L == 6) && (w & 15) == 14) return Normal;
  return (L > 3 || P) ? Normal : Shadowed;
}

}  // namespace

void VDP::renderScanlineSegment(int line, int from, int to) {
  if (line == lineNumber) capturePendingPlaneReadsThroughMclk(lineMclk);
  const int callerFrom = from;
  from = std::max(from, 0);
  to = std::min(to, activeWidth);
  if (from >= to) return;

  const bool savedField = oddField;
  const int passes = interlaceMode == 3 ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    if (interlaceMode == 3) oddField = pass != 0;
    const int field = interlaceMode == 3 ? pass : 0;
    const bool rich = lineRichCapture != 0;
    const int c = renderConfig.backdrop ? (regs[7] & 0x3F) : 0;
    const uint32_t bdWord = backdropMetadataWord(static_cast<unsigned>(c));

    std::fill(lineColor + from, lineColor + to, static_cast<uint16_t>(c));
    std::fill(lineLayer + from, lineLayer + to, uint8_t{0});
    std::fill(linePriorityTile + from, linePriorityTile + to, uint8_t{0});
    if (rich) {
      std::fill(lineMetadata + from, lineMetadata + to, bdWord);
      std::fill(lineUnderlayMetadata + from, lineUnderlayMetadata + to, bdWord);
      std::fill(lineTransparentMetadata + from, lineTransparentMetadata + to, bdWord);
      std::fill(lineUnderlayColor + from, lineUnderlayColor + to, static_cast<uint16_t>(c));
      std::fill(lineUnderlayLayer + from, lineUnderlayLayer + to, uint8_t{0});
    }
    if (testRegisterBits != 0 || renderTargetBank >= 0) {
      std::fill(planeSoloColor[0] + from, planeSoloColor[0] + to, uint8_t{0});
      std::fill(planeSoloColor[1] + from, planeSoloColor[1] + to, uint8_t{0});
    }

    const bool tail = renderTargetBank >= 0;
    const bool draw =
        !inVBlank && (displayEnabled || tail) && (!lastLineBlank || (testRegisterBits & 0x100) || tail);
    if (draw) {
      uint32_t* md = rich ? lineMetadata : nullptr;
      if (renderConfig.planeB)
        renderBackground(line, 1, from, to, lineColor, lineLayer, md, rich ? lineUnderlayColor : nullptr,
                         rich ? lineUnderlayLayer : nullptr, rich ? lineUnderlayMetadata : nullptr,
                         rich ? lineTransparentMetadata : nullptr);
      if (renderConfig.planeA)
        renderBackground(line, 0, from, to, lineColor, lineLayer, md, rich ? lineUnderlayColor : nullptr,
                         rich ? lineUnderlayLayer : nullptr, rich ? lineUnderlayMetadata : nullptr,
                         rich ? lineTransparentMetadata : nullptr);
      if (renderConfig.window) renderWindow(line, from, to, rich);
      compositeSprites(line, from, to, field, rich);
      if (lastLineBlank && (testRegisterBits & 0x100) && !tail) {
        std::fill(lineLayer + from, lineLayer + to, uint8_t{0});
        std::fill(linePriorityTile + from, linePriorityTile + to, uint8_t{0});
        std::fill(lineColor + from, lineColor + to, static_cast<uint16_t>(c));
      }
    }

    const int row = outputRowForLine(line);
    const VDPOutputRow out = resolveOutputRow(line, row, rich, rich && exactProvenanceActive,
                                              rich && patternKeyActive && interlaceMode != 1);
    if (!out.color) continue;
    const int offset = (320 - activeWidth) / 2;

    if (callerFrom <= 0 && activeWidth < 320) {
      const uint32_t bc = colorNormal[c];
      for (int seg = 0; seg < 2; ++seg) {
        const int a = seg ? 288 : 0, b = seg ? 320 : 32;
        std::fill(out.color + a, out.color + b, bc);
        if (out.layer) {
          std::fill(out.layer + a, out.layer + b, uint8_t{0});
          std::fill(out.metadata + a, out.metadata + b, bdWord);
          std::fill(out.underlay + a, out.underlay + b, bc);
          std::fill(out.underlayMetadata + a, out.underlayMetadata + b, bdWord);
          std::fill(out.transparentMetadata + a, out.transparentMetadata + b, bdWord);
        }
        if (out.exactProvenance) {
          std::fill(out.exactProvenance + a, out.exactProvenance + b, 0u);
          std::fill(out.pixelBrightness + a, out.pixelBrightness + b, uint8_t{0});
        }
        if (out.patternKeys) std::fill(out.patternKeys + a, out.patternKeys + b, 0u);
      }
    }

    const bool shApplies =
        shadowHighlight && ((!inVBlank && !lastLineBlank) || (testRegisterBits & 0x180) != 0);
    const bool testReg = testRegisterBits != 0 && displayEnabled;
    if (testReg) {
      const int sel = (testRegisterBits >> 7) & 3;
      const bool soloBit = testRegisterBits & 0x40;
      for (int x = from; x < to; ++x) {
        const int L = lineLayer[x];
        const uint16_t w = lineColor[x];
        const bool P = linePriorityTile[x];
        int v;
        if (sel == 1)
          v = spriteSoloColor[field][x];
        else if (testRegisterBits == 0x40)
          v = regs[7] & 0x3F;
        else
          v = planeSoloColor[sel == 2 ? 0 : 1][x];
        const int a = (L != 0 ? (w & 0x3F) : 0x3F) & v;
        const int index = soloBit ? (v & 0x3F) : a;
        Brightness br = Normal;
        if (!soloBit && shApplies) {
          br = shBrightness(w, L, P);
          if (testRegisterBits == 0x80 && !P && (v & 0x4F) == 0x40) br = Normal;
        }
        const uint32_t colour =
            br == Shadowed ? colorShadow[a] : br == Highlighted ? colorHighlight[a] : colorNormal[index];
        const int px = x + offset;
        out.color[px] = colour;
        if (out.layer) {
          out.layer[px] = testRegisterBits == 0x40 ? 0 : 64;
          out.metadata[px] = 0;
          out.underlay[px] = colour;
          out.underlayMetadata[px] = 0;
          out.transparentMetadata[px] = 0;
        }
        if (out.exactProvenance) {
          out.exactProvenance[px] = 0;
          out.pixelBrightness[px] = br;
        }
        if (out.patternKeys) out.patternKeys[px] = 0;
      }
    } else if (!shApplies && !out.layer && !out.exactProvenance) {
      for (int x = from; x < to; ++x) out.color[x + offset] = colorNormal[lineColor[x] & 0x3F];
    } else {
      for (int x = from; x < to; ++x) {
        const int px = x + offset;
        const uint16_t w = lineColor[x];
        const int L = lineLayer[x];
        const bool P = linePriorityTile[x];
        const Brightness br = shApplies ? shBrightness(w, L, P) : Normal;
        const int k = w & 0x3F;
        out.color[px] = br == Shadowed ? colorShadow[k] : br == Highlighted ? colorHighlight[k] : colorNormal[k];
        if (out.layer) {
          out.layer[px] = L == 0 ? 0 : outputLayerByte(L, (w >> 4) & 3);
          out.metadata[px] = lineMetadata[x];
          const uint16_t uw = lineUnderlayColor[x];
          const int uk = uw & 0x3F;
          const Brightness ub = shApplies ? shBrightness(uw, lineUnderlayLayer[x], P) : Normal;
          out.underlay[px] =
              ub == Shadowed ? colorShadow[uk] : ub == Highlighted ? colorHighlight[uk] : colorNormal[uk];
          out.underlayMetadata[px] = lineUnderlayMetadata[x];
          out.transparentMetadata[px] = lineTransparentMetadata[x];
        }
        if (out.exactProvenance) {
          out.exactProvenance[px] = 0;
          out.pixelBrightness[px] = br;
        }
        if (out.patternKeys) out.patternKeys[px] = 0;
      }
    }

    for (int i = 0; i < cramDotCount; ++i) {
      const CramDot& d = cramDots[i];
      if (d.x < from || d.x >= to) continue;
      const int px = d.x + offset;
      out.color[px] = d.color;
      if (out.exactProvenance) out.exactProvenance[px] = 0;
      if (out.patternKeys) out.patternKeys[px] = 0;
      if (out.pixelBrightness) out.pixelBrightness[px] = out.pixelBrightness[px > 0 ? px - 1 : px + 1];
    }
    publishFullOutputSpan(line, from, to, row);
  }
  oddField = savedField;
}

int VDP::outputRowForLine(int line) const {
  if (line < 0) return -1;
  const int off = palRowOffset >= 0 ? palRowOffset : (isPal() && activeLines == 224 ? 17 : 0);
  const int v = verticalCounterForLine(line);
  const int i = isInterlaced() ? 1 : 0;
  const int field = oddField ? 1 : 0;
  if (isPal() && v > 494) {
    const int row = ((v - 495) << i) + 480 + (i ? field : 0);
    return row < kOutputRows ? row : -1;
  }
  const int n = (isPal() && activeLines == 224) ? 240 : activeLines;
  const int r = line + off;
  if (r >= n) return -1;
  return i ? 2 * r + field : r;
}

void VDP::clearOutputFrame(bool fieldOnly, bool spareRowsOnly) {
  const int i = isInterlaced() ? 1 : 0;
  int first, last, step = 1;
  if (spareRowsOnly) {
    first = 480;
    last = i ? 513 : 496;
  } else {
    const int n = (isPal() && activeLines == 224) ? 240 : activeLines;
    first = 0;
    last = n * (i ? 2 : 1) - 1;
    if (fieldOnly && interlaceMode == 1) {
      first = oddField ? 1 : 0;
      step = 2;
    }
  }
  const int b = renderConfig.backdrop ? (regs[7] & 0x3F) : 0;
  const uint32_t colour = colorNormal[b];
  const uint32_t word = backdropMetadataWord(static_cast<unsigned>(b));
  for (int row = first; row <= last && row < kOutputRows; row += step) {
    const size_t base = static_cast<size_t>(row) * kOutputWidth;
    std::fill_n(colorPlane.begin() + base, kOutputWidth, colour);
    if (richMetadataCapture) {
      std::fill_n(layerPlane.begin() + base, kOutputWidth, uint8_t{0});
      std::fill_n(metadataPlane.begin() + base, kOutputWidth, word);
      std::fill_n(underlayMetadataPlane.begin() + base, kOutputWidth, word);
      std::fill_n(transparentPlane.begin() + base, kOutputWidth, word);
      std::fill_n(underlayPlane.begin() + base, kOutputWidth, colour);
      std::fill_n(exactProvenancePlane.begin() + base, kOutputWidth, 0u);
      std::fill_n(brightnessPlane.begin() + base, kOutputWidth, uint8_t{0});
      if (patternKeyPlane && interlaceMode != 1) std::fill_n(patternKeyPlane.get() + base, kOutputWidth, 0u);
    }
  }
}

void VDP::beginOutputField() {
  fullOutputTopOffset = (isPal() ? 38 : 11) - (activeLines == 240 ? 8 : 0);
  promoteFullOutputPrefix();
  if (isPal()) {
    palRowOffset = activeLines == 224 ? 17 : 0;
    if (palRowOffset == 17) {
      if (interlaceMode == modeAtLastFieldStart) {
        // The PAL top-border lines rendered at the end of the last frame
        // become the top rows of this one.
        const int limit = isInterlaced() ? 34 : 17;
        const int start = interlaceMode == 1 ? (oddField ? 1 : 0) : 0;
        const int step = interlaceMode == 1 ? 2 : 1;
        for (int k = start; k < limit; k += step) {
          const size_t src = static_cast<size_t>(480 + k) * kOutputWidth, dst = static_cast<size_t>(k) * kOutputWidth;
          std::copy_n(colorPlane.begin() + src, kOutputWidth, colorPlane.begin() + dst);
          if (richMetadataCapture) {
            std::copy_n(layerPlane.begin() + src, kOutputWidth, layerPlane.begin() + dst);
            std::copy_n(metadataPlane.begin() + src, kOutputWidth, metadataPlane.begin() + dst);
            std::copy_n(underlayPlane.begin() + src, kOutputWidth, underlayPlane.begin() + dst);
            std::copy_n(underlayMetadataPlane.begin() + src, kOutputWidth, underlayMetadataPlane.begin() + dst);
            std::copy_n(transparentPlane.begin() + src, kOutputWidth, transparentPlane.begin() + dst);
          }
        }
      } else {
        clearOutputFrame(interlaceMode == 1, false);
      }
    }
  } else {
    palRowOffset = 0;
  }
  clearOutputFrame(false, true);
  modeAtLastFieldStart = interlaceMode;
}

void VDP::prepareActiveOutputTail() {
  // The line's last pixels are rendered with the rest of it at the line end.
  if (!inVBlank || (isPal() && vCounter > 494)) {
    if (renderedPixel < activeWidth) renderScanlineSegment(lineNumber, renderedPixel, activeWidth);
  }
  renderedPixel = activeWidth;
}

void VDP::emitActiveOutputTailThroughMclk(int) {}

void VDP::recordCramDot(uint32_t colour) {
  if (inVBlank || currentSlot < 0 || cramDotCount >= 16) return;
  const int start = isH40() ? 876 : 880, step = isH40() ? 16 : 20;
  const int m = std::min(lineMclk, kLineMclk - 1);
  if (m < start) return;
  const int q = (m - start) / step;
  if (q < 6) return;
  const int x = std::min(2 * q - 11, activeWidth);
  if (x < 1 || x >= activeWidth) return;
  cramDots[cramDotCount++] = CramDot{x, colour};
}

void VDP::rebaseBorderReadCursors(int m) {
  const VDPBorderExtraTiming& ex = isH40() ? kBorderExtraTiming40 : kBorderExtraTiming32;
  borderExtraCursor = 0;
  while (borderExtraCursor < ex.count && ex.reads[borderExtraCursor].mclk <= m) ++borderExtraCursor;
  const VDPPlaneReadTiming& pt = isH40() ? kPlaneReadTiming40 : kPlaneReadTiming32;
  const int maxReads = std::min(pt.count, activeWidth / 16 * 6 + 6);
  planeReadCursor = 0;
  while (planeReadCursor < maxReads && pt.time[planeReadCursor] <= m) ++planeReadCursor;
  spriteNextEventMclk = 0;
}

void VDP::captureBorderRows() {}
