// The scanline renderer: composes a span of a line from the backdrop, the
// planes, the window and the sprites, then resolves it into the output row.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "video/vdp.h"

namespace {

// The numbers matter beyond this file's comparisons: they are written as bytes into the
// pixelBrightness plane, and the clearing code fills that plane with 0 to mean Normal.
enum Brightness : uint8_t { Normal = 0, Shadowed = 1, Highlighted = 2 };

// Shadow/highlight decision for a composed pixel (colour word w, layer code
// L, priority tile P).
inline Brightness shBrightness(uint16_t w, int L, bool P) {
  // Bit 15 is tested before bit 14, so a word with both set is never shadowed. It lifts the pixel
  // one step: one that would be Normal (layer code above 3, or priority) becomes Highlighted, one
  // that would be Shadowed becomes Normal.
  if (w & 0x8000) return (L > 3 || P) ? Highlighted : Normal;
  if (w & 0x4000) return Shadowed;
  // Colour index 14 on layer code 3 escapes the shadow that the last line would give it without
  // priority. Code 6 ends up Normal by either line.
  if ((L == 3 || L == 6) && (w & 15) == 14) return Normal;
  // The backdrop has layer code 0 and, after the reset of the span, no priority flag, so it comes
  // out Shadowed here.
  return (L > 3 || P) ? Normal : Shadowed;
}

// Fills n entries in blocks of eight, which the compiler turns into vector
// stores (a plain element loop of unknown length stays scalar at -O2).
template <typename T>
inline void fillSpan(T* p, size_t n, T value) {
  // Both n and p move on with the blocks, so the second loop finds just the remainder: n = 20
  // gives two blocks and then four single stores. With n = 0 neither loop runs.
  for (; n >= 8; n -= 8, p += 8)
    for (int i = 0; i < 8; ++i) p[i] = value;
  for (size_t i = 0; i < n; ++i) p[i] = value;
}

// Resolves composed pixels [from, to) into an output row that has the
// metadata planes (and, per the flags, the exact-provenance and pattern-key
// planes) but no provenance records; without Rich, the colours alone.
template <bool SH, bool Exact, bool Keys, bool Rich = true>
void resolveRichSpan(const VDP& v, const VDPOutputRow& out, int from, int to, int offset) {
  // The template flags replace tests inside this loop, so the caller must pick the instance that
  // matches the planes present in `out`: a plane whose flag is set is written without a null
  // check. The general loop at the end of renderScanlineSegment computes the same values with
  // run-time tests, so a change to a formula belongs in both.
  for (int x = from; x < to; ++x) {
    // Line buffers count from the first active pixel, output rows from the left edge of 320
    // columns. With 256 active pixels the offset is 32, so x = 0 lands in column 32.
    const int px = x + offset;
    const uint16_t w = v.lineBuffers.lineColor[x];
    const int L = v.lineBuffers.lineLayer[x];
    const bool P = v.lineBuffers.linePriorityTile[x];
    const Brightness br = SH ? shBrightness(w, L, P) : Normal;
    // The low six bits select the colour; bits 14 and 15 are brightness flags and must be masked
    // off before indexing the 64-entry range.
    const int k = w & 0x3F;
    out.color[px] = br == Shadowed      ? v.colorShadow[k]
                    : br == Highlighted ? v.colorHighlight[k]
                                        : v.colorNormal[k];
    // Without Rich the span has a colour plane alone, so nothing below may run: the other pointers
    // of `out` are null where this instance is used.
    if constexpr (!Rich) continue;
    // Bits 4 and 5 of the word are the palette line, passed along with the layer code. The
    // backdrop keeps a plain 0.
    out.layer[px] = L == 0 ? 0 : outputLayerByte(L, (w >> 4) & 3);
    out.metadata[px] = v.lineBuffers.lineMetadata[x];
    const uint16_t uw = v.lineBuffers.lineUnderlayColor[x];
    const int uk = uw & 0x3F;
    // The underlay is judged by its own word and layer code but with the priority flag of the
    // front pixel, since one flag per column is kept.
    const Brightness ub = SH ? shBrightness(uw, v.lineBuffers.lineUnderlayLayer[x], P) : Normal;
    out.underlay[px] = ub == Shadowed      ? v.colorShadow[uk]
                       : ub == Highlighted ? v.colorHighlight[uk]
                                           : v.colorNormal[uk];
    out.underlayMetadata[px] = v.lineBuffers.lineUnderlayMetadata[x];
    out.transparentMetadata[px] = v.lineBuffers.lineTransparentMetadata[x];
    if constexpr (Exact) {
      out.exactProvenance[px] = v.exactWord(x);
      out.pixelBrightness[px] = br;
    }
    // One key packs two 16-bit snapshot ids, the front pixel's in the low half and the underlay's
    // in the high half: ids 5 and 9 give 0x00090005.
    if constexpr (Keys)
      out.patternKeys[px] = static_cast<uint32_t>(v.lineBuffers.lineSnapshotId[x]) |
                            static_cast<uint32_t>(v.lineBuffers.lineUnderlaySnapshotId[x]) << 16;
  }
}

// A pixel no plane or sprite won: the backdrop colour.
VDPDebugPixelProvenance backdropProvenance(int x, int line, int width, int height, int colour) {
  // The record starts zeroed and gets no frame position here; frameRow and framePixel are set
  // where the pixel is written and its output row is known.
  VDPDebugPixelProvenance r{};
  r.valid = 1;
  r.displayX = x;
  r.displayY = line;
  r.activeWidth = static_cast<int16_t>(width);
  r.activeHeight = static_cast<int16_t>(height);
  r.source = 1;
  r.paletteLine = static_cast<uint8_t>(colour >> 4);
  r.colorIndex = static_cast<uint8_t>(colour & 15);
  return r;
}

}  // namespace

// Works in two stages for the columns [from, to): the line buffers are reset and composed, then
// the result goes either to the tail records (renderTargetBank >= 0) or through the colour tables
// into an output row. Because just the given span is reset and resolved, a line can be drawn in
// several pieces with register changes between them. In interlace mode 3 both stages run twice,
// once per field.
void VDP::renderScanlineSegment(int line, int from, int to) {
  // Reads due by now are captured before drawing, so the plane passes below find their samples.
  // Another line's number skips this, as lineMclk belongs to the current line.
  if (line == lineNumber) capturePendingPlaneReadsThroughMclk(lineMclk);
  const int callerFrom = from;
  // Clamping comes before the size is computed: n is unsigned, and a reversed span would turn into
  // a huge fill length.
  from = std::max(from, 0);
  to = std::min(to, registers.activeWidth);
  if (from >= to) return;

  // oddField is changed for the passes of mode 3 and read by outputRowForLine, so the real field
  // must be put back at the end.
  const bool savedField = oddField;
  const int passes = registers.interlaceMode == 3 ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    // The second pass in mode 3 draws the other field. If the real field is even, pass 0 may use
    // the samples and pass 1 may not, which sends its planes to renderBackground.
    if (registers.interlaceMode == 3) oddField = pass != 0;
    // The line's samples were taken for the real field only.
    planeSamplesUsable = oddField == savedField;
    const int field = registers.interlaceMode == 3 ? pass : 0;
    const bool rich = lineRichCapture != 0;
    // The backdrop colour is the low six bits of register 7, or colour 0 when the backdrop is
    // switched off in the render configuration.
    const int c = capture.renderConfig.backdrop ? (registers.regs[7] & 0x3F) : 0;
    const uint32_t bdWord = backdropMetadataWord(static_cast<unsigned>(c));

    const size_t n = static_cast<size_t>(to - from);
    // Every column starts as backdrop: its colour word, layer code 0 and no priority. Layer code 0
    // is what the later stages test to recognise a pixel that nothing covered.
    fillSpan(lineBuffers.lineColor + from, n, static_cast<uint16_t>(c));
    std::memset(lineBuffers.lineLayer + from, 0, n);
    std::memset(lineBuffers.linePriorityTile + from, 0, n);
    // These buffers are read back just for rich output, so the resets are skipped with their
    // readers: the rich planes and rich tail records.
    if (rich) {
      fillSpan(lineBuffers.lineMetadata + from, n, bdWord);
      fillSpan(lineBuffers.lineUnderlayMetadata + from, n, bdWord);
      fillSpan(lineBuffers.lineTransparentMetadata + from, n, bdWord);
      fillSpan(lineBuffers.lineUnderlayColor + from, n, static_cast<uint16_t>(c));
      std::memset(lineBuffers.lineUnderlayLayer + from, 0, n);
    }
    if (capture.provenanceEnabled) {
      for (int x = from; x < to; ++x) {
        capture.provenanceLine[x] =
            backdropProvenance(x, line, registers.activeWidth, registers.activeLines, c);
      }
    }
    // Id 0 has to be in place before drawing, because the key and exact planes are built from
    // these buffers for backdrop pixels too, and ids of an earlier line would show through there.
    if (rich && trackPatterns()) {
      std::memset(lineBuffers.linePatternIndex + from, 0, n * sizeof(uint16_t));
      std::memset(lineBuffers.lineUnderlayPatternIndex + from, 0, n * sizeof(uint16_t));
      std::memset(lineBuffers.lineSnapshotId + from, 0, n * sizeof(uint16_t));
      std::memset(lineBuffers.lineUnderlaySnapshotId + from, 0, n * sizeof(uint16_t));
      std::memset(lineBuffers.lineSpriteIndex + from, 0, n);
      std::memset(lineBuffers.linePatternFlags + from, 0, n);
    }
    // The solo colours have two readers: the test register path below and storeTailRecords, which
    // saves them because the test register may be set between composing the tail and sending it.
    if (testRegisterBits != 0 || outputTail.renderTargetBank >= 0) {
      std::memset(lineBuffers.planeSoloColor[0] + from, 0, n);
      std::memset(lineBuffers.planeSoloColor[1] + from, 0, n);
    }

    const bool tail = outputTail.renderTargetBank >= 0;
    // A tail is composed even with the display off or the line blank, because emitTailSpan decides
    // about the display when the pixels leave. Test bit 0x100 also lets a blank line through, so
    // that its solo colours exist; what was composed is wiped again further down.
    const bool draw =
        !inVBlank && (displayEnabled || tail) && (!lastLineBlank || (testRegisterBits & 0x100) || tail);
    if (draw) {
      uint32_t* md = rich ? lineBuffers.lineMetadata : nullptr;
      // A line drawn from its start at once (no write reached it earlier),
      // and without rich capture its output tail (with the planes' solo
      // colours), without provenance, the test register or a traced pixel
      // takes the whole-line plane pass.
      // (Without samples to draw from, not even the call is made.)
      const bool wholeLine = (from == 0 ? !tail : tail && !rich) && !forceExactRender &&
                             testRegisterBits == 0 && !capture.provenanceEnabled && !tracePixelTarget().on &&
                             planePatternsCaptured && planeSamplesUsable;
      // A false result means the plane is still to be drawn, either because the line does not
      // qualify or because the whole-line pass declined. The callers then fall back to
      // renderBackground, so a plane takes one path or the other.
      auto planeWholeLine = [&](int plane) {
        return wholeLine && (rich ? renderPlaneWholeLine<true>(line, plane, from, to, false)
                                  : renderPlaneWholeLine<false>(line, plane, from, to, tail));
      };
      // Plane 1, plane 0, the window and the sprites go into the same line buffers one after the
      // other, so the order of these calls is part of the picture.
      if (capture.renderConfig.planeB && !planeWholeLine(1))
        renderBackground(line, 1, from, to, lineBuffers.lineColor, lineBuffers.lineLayer, md,
                         rich ? lineBuffers.lineUnderlayColor : nullptr,
                         rich ? lineBuffers.lineUnderlayLayer : nullptr,
                         rich ? lineBuffers.lineUnderlayMetadata : nullptr,
                         rich ? lineBuffers.lineTransparentMetadata : nullptr);
      if (capture.renderConfig.planeA && !planeWholeLine(0))
        renderBackground(line, 0, from, to, lineBuffers.lineColor, lineBuffers.lineLayer, md,
                         rich ? lineBuffers.lineUnderlayColor : nullptr,
                         rich ? lineBuffers.lineUnderlayLayer : nullptr,
                         rich ? lineBuffers.lineUnderlayMetadata : nullptr,
                         rich ? lineBuffers.lineTransparentMetadata : nullptr);
      if (capture.renderConfig.window) renderWindow(line, from, to, rich);
      compositeSprites(line, from, to, field, rich);
      // On a blank line the drawing above was wanted for the solo colours. Layer, priority and
      // colour go back to backdrop while planeSoloColor stays, so the test register path can still
      // show it.
      if (lastLineBlank && (testRegisterBits & 0x100) && !tail) {
        std::fill(lineBuffers.lineLayer + from, lineBuffers.lineLayer + to, uint8_t{0});
        std::fill(lineBuffers.linePriorityTile + from, lineBuffers.linePriorityTile + to, uint8_t{0});
        std::fill(lineBuffers.lineColor + from, lineBuffers.lineColor + to, static_cast<uint16_t>(c));
      }
    }

    // A tail has no output row yet. Its pixels are parked as records, and the side borders, CRAM
    // dots and overscan copy below are skipped for this pass.
    if (tail) {
      storeTailRecords(from, to, registers.interlaceMode == 3 ? pass : outputTail.outputTailFirstRow, c);
      continue;
    }
    const int row = outputRowForLine(line);
    // A displayed line without an active row (in PAL with 224 lines the
    // active frame ends with display line 222) is still part of the
    // overscan frame: it is drawn straight into its row there.
    const bool overscanOnly = row < 0 && line >= 0 && capture.fullOutputEnabled && capture.fullOutput &&
                              !inVBlank && !(lastLineBlank && !(testRegisterBits & 0x100));
    const VDPOutputRow out =
        resolveOutputRow(line, overscanOnly ? kOutputRows : row, rich, rich && capture.exactProvenanceActive,
                         rich && capture.patternKeyActive && registers.interlaceMode != 1);
    // No colour pointer means there is no row to write; in mode 3 the other pass may still have
    // one.
    if (!out.color) continue;
    const int offset = (320 - registers.activeWidth) / 2;

    // A 256-pixel line leaves 32 columns free on each side. They are painted with the piece that
    // starts the line, so a line drawn in several pieces keeps the backdrop colour it had at its
    // start.
    if (callerFrom <= 0 && registers.activeWidth < 320 && !overscanOnly) {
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

    // On blank lines the shadow/highlight setting is ignored unless test bit 0x80 or 0x100 is set.
    // emitTailSpan applies the same rule to the tail.
    const bool shApplies =
        registers.shadowHighlight && ((!inVBlank && !lastLineBlank) || (testRegisterBits & 0x180) != 0);
    const bool borderColours = (testRegisterBits & 0x100) && borderCondition();
    const bool testReg = testRegisterBits != 0 && (displayEnabled || borderColours);
    if (testReg) {
      // Bits 7 and 8 choose the source: 1 takes the sprite's solo colour, 2 that of plane 0, and 0
      // or 3 that of plane 1. A register value of exactly 0x40 takes the backdrop register
      // instead.
      const int sel = (testRegisterBits >> 7) & 3;
      const bool soloBit = testRegisterBits & 0x40;
      for (int x = from; x < to; ++x) {
        const int L = lineBuffers.lineLayer[x];
        const uint16_t w = lineBuffers.lineColor[x];
        const bool P = lineBuffers.linePriorityTile[x];
        int v;
        if (borderColours)
          v = borderFetchColour(sel == 2 ? 0 : 1, x);
        else if (sel == 1)
          v = spriteLine.spriteSoloColor[field][x];
        else if (testRegisterBits == 0x40)
          v = registers.regs[7] & 0x3F;
        else
          v = lineBuffers.planeSoloColor[sel == 2 ? 0 : 1][x];
        // Without the solo bit the source is ANDed with the composed colour: 0x2B and 0x0E give
        // 0x0A. Where nothing was drawn the mask is 0x3F, so the source passes unchanged.
        const int a = (L != 0 ? (w & 0x3F) : 0x3F) & v;
        const int index = soloBit ? (v & 0x3F) : a;
        Brightness br = Normal;
        if (!soloBit && shApplies && !borderColours) {
          br = shBrightness(w, L, P);
          // With the register at exactly 0x80 the source is the sprite solo colour. A value with
          // bit 6 set and colour index 0, such as 0x50, keeps normal brightness unless the pixel
          // has priority.
          if (testRegisterBits == 0x80 && !P && (v & 0x4F) == 0x40) br = Normal;
        }
        const uint32_t colour = br == Shadowed      ? colorShadow[a]
                                : br == Highlighted ? colorHighlight[a]
                                                    : colorNormal[index];
        const int px = x + offset;
        out.color[px] = colour;
        if (out.layer) {
          // Layer byte 64 marks a colour made by the test register, which has no single layer
          // behind it; the metadata is therefore 0 and the underlay repeats the visible colour.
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
        // The record is emptied but keeps its position in the frame, so that a lookup by pixel
        // still finds row and column.
        if (out.provenance) {
          out.provenance[px] = VDPDebugPixelProvenance{};
          out.provenance[px].frameRow = row;
          out.provenance[px].framePixel = row * 320 + px;
        }
      }
    } else if (!shApplies && !out.layer && !out.exactProvenance && !out.provenance) {
      // Four pixels a round: the loop's own count and test would cost as much
      // as a pixel's lookup.
      const uint16_t* const colour = lineBuffers.lineColor;
      // This `row` is a pointer already moved by the offset, so x indexes it directly. Within this
      // block it hides the row number of the same name.
      uint32_t* const row = out.color + offset;
      int x = from;
      // The test is on x + 4, so a round cannot pass `to`. A 320-pixel line drawn up to its tail
      // has 305 pixels: 76 rounds, then one pixel in the loop below.
      for (; x + 4 <= to; x += 4) {
        row[x] = colorNormal[colour[x] & 0x3F];
        row[x + 1] = colorNormal[colour[x + 1] & 0x3F];
        row[x + 2] = colorNormal[colour[x + 2] & 0x3F];
        row[x + 3] = colorNormal[colour[x + 3] & 0x3F];
      }
      for (; x < to; ++x) row[x] = colorNormal[colour[x] & 0x3F];
    } else if (!out.provenance && !out.layer && !out.exactProvenance && !out.patternKeys) {
      // The branch before has taken the case without shadow/highlight, so SH can be fixed to true.
      resolveRichSpan<true, false, false, false>(*this, out, from, to, offset);  // shadow/highlight only
    } else if (!out.provenance && out.layer) {
      // The usual presentation output: one loop per plane combination, so
      // the per-pixel path carries no tests of which planes are wanted.
      const int variant = (shApplies ? 4 : 0) | (out.exactProvenance ? 2 : 0) | (out.patternKeys ? 1 : 0);
      switch (variant) {
        case 0: resolveRichSpan<false, false, false>(*this, out, from, to, offset); break;
        case 1: resolveRichSpan<false, false, true>(*this, out, from, to, offset); break;
        case 2: resolveRichSpan<false, true, false>(*this, out, from, to, offset); break;
        case 3: resolveRichSpan<false, true, true>(*this, out, from, to, offset); break;
        case 4: resolveRichSpan<true, false, false>(*this, out, from, to, offset); break;
        case 5: resolveRichSpan<true, false, true>(*this, out, from, to, offset); break;
        case 6: resolveRichSpan<true, true, false>(*this, out, from, to, offset); break;
        default: resolveRichSpan<true, true, true>(*this, out, from, to, offset); break;
      }
    } else {
      // The remaining combinations, above all output with provenance records, go through one loop
      // that tests each plane per pixel.
      for (int x = from; x < to; ++x) {
        const int px = x + offset;
        const uint16_t w = lineBuffers.lineColor[x];
        const int L = lineBuffers.lineLayer[x];
        const bool P = lineBuffers.linePriorityTile[x];
        const Brightness br = shApplies ? shBrightness(w, L, P) : Normal;
        const int k = w & 0x3F;
        out.color[px] = br == Shadowed      ? colorShadow[k]
                        : br == Highlighted ? colorHighlight[k]
                                            : colorNormal[k];
        if (out.layer) {
          out.layer[px] = L == 0 ? 0 : outputLayerByte(L, (w >> 4) & 3);
          out.metadata[px] = lineBuffers.lineMetadata[x];
          const uint16_t uw = lineBuffers.lineUnderlayColor[x];
          const int uk = uw & 0x3F;
          const Brightness ub = shApplies ? shBrightness(uw, lineBuffers.lineUnderlayLayer[x], P) : Normal;
          out.underlay[px] = ub == Shadowed      ? colorShadow[uk]
                             : ub == Highlighted ? colorHighlight[uk]
                                                 : colorNormal[uk];
          out.underlayMetadata[px] = lineBuffers.lineUnderlayMetadata[x];
          out.transparentMetadata[px] = lineBuffers.lineTransparentMetadata[x];
        }
        if (out.exactProvenance) {
          out.exactProvenance[px] = exactWord(x);
          out.pixelBrightness[px] = br;
        }
        if (out.patternKeys)
          out.patternKeys[px] = static_cast<uint32_t>(lineBuffers.lineSnapshotId[x]) |
                                static_cast<uint32_t>(lineBuffers.lineUnderlaySnapshotId[x]) << 16;
        if (out.provenance) {
          out.provenance[px] = capture.provenanceLine[x];
          out.provenance[px].frameRow = row;
          // The frame position counts in 320-column rows: with 256 active pixels, x = 0 on row 10
          // is 10 * 320 + 32 = 3232.
          out.provenance[px].framePixel = row * 320 + px;
        }
      }
    }

    // Dots go in after the span is resolved because they replace finished colours. The test on d.x
    // leaves those outside this piece to the call that draws their column; otherwise that later
    // call would paint over them.
    for (int i = 0; i < cramDotCount; ++i) {
      const CramDot& d = cramDots[i];
      if (d.x < from || d.x >= to) continue;
      const int px = d.x + offset;
      out.color[px] = d.color;
      if (out.exactProvenance) out.exactProvenance[px] = 0;
      if (out.patternKeys) out.patternKeys[px] = 0;
      // A dot has no brightness of its own and takes over the left neighbour's, or the right one's
      // in column 0.
      if (out.pixelBrightness) out.pixelBrightness[px] = out.pixelBrightness[px > 0 ? px - 1 : px + 1];
      if (out.provenance) out.provenance[px] = VDPDebugPixelProvenance{};
    }
    // Comes last so that the row already holds the dots.
    publishFullOutputSpan(line, from, to, row);
  }
  oddField = savedField;
  planeSamplesUsable = true;
}

// Returns -1 for a line without a row in the active frame. It is more than a lookup: for the PAL
// top-border lines it may clear the spare rows and lower their capture flags, so calling it has
// effects on the next field. The result also depends on oddField when interlaced.
int VDP::outputRowForLine(int line) {
  if (line < 0) return -1;
  // The offset fixed at field start wins while it is set, so a change of height in mid-field does
  // not move the lines that follow. The calculation serves when no offset has been stored.
  const int off = outputTail.palRowOffset >= 0 ? outputTail.palRowOffset
                                               : (isPal() && registers.activeLines == 224 ? 17 : 0);
  const int v = verticalCounterForLine(line);
  const int i = isInterlaced() ? 1 : 0;
  const int field = oddField ? 1 : 0;
  if (isPal() && v > 494) {
    // The spare rows hold the top border for the next field; a mode change
    // since the field start makes what they hold unusable.
    if (registers.interlaceMode != outputTail.modeAtLastFieldStart) {
      // Rows written in the old mode have a different spacing, so they are wiped. Storing the new
      // mode at once keeps the next border line from clearing what this one is about to draw.
      clearOutputFrame(false, true);
      outputTail.modeAtLastFieldStart = registers.interlaceMode;
      outputTail.spareRowsMetadataByte = outputTail.spareRowsExactByte = outputTail.spareRowsKeyByte = 0;
    }
    // Each plane survives the copy only when every border line captured it.
    const bool rich = capture.richMetadataCapture && lineRichCapture;
    // These flags are raised in beginOutputField and lowered here. One border line without capture
    // therefore keeps its plane out of the copy, even if the lines after it capture again.
    if (!rich)
      outputTail.spareRowsMetadataByte = outputTail.spareRowsExactByte = outputTail.spareRowsKeyByte = 0;
    if (!capture.exactProvenanceActive) outputTail.spareRowsExactByte = 0;
    if (!capture.patternKeyActive || registers.interlaceMode == 1) outputTail.spareRowsKeyByte = 0;
    // Counters 495 to 511 fill rows 480 to 496. Interlaced, the rows are two apart and the field
    // picks one of the pair: 511 in the odd field gives 32 + 480 + 1 = 513.
    const int row = ((v - 495) << i) + 480 + (i ? field : 0);
    return row < kOutputRows ? row : -1;
  }
  const int n = (isPal() && registers.activeLines == 224) ? 240 : registers.activeLines;
  const int r = line + off;
  if (r >= n) return -1;
  return i ? 2 * r + field : r;
}

// Fills rows with the current backdrop. spareRowsOnly is looked at first and covers rows 480 and
// up; otherwise the active rows are cleared, and fieldOnly narrows them to one field, which has an
// effect in interlace mode 1 alone.
void VDP::clearOutputFrame(bool fieldOnly, bool spareRowsOnly) {
  const int i = isInterlaced() ? 1 : 0;
  int first, last, step = 1;
  if (spareRowsOnly) {
    first = 480;
    // `last` is inclusive: 17 border lines end at row 496, and twice as many interlaced rows end
    // at 513.
    last = i ? 513 : 496;
  } else {
    const int n = (isPal() && registers.activeLines == 224) ? 240 : registers.activeLines;
    first = 0;
    last = n * (i ? 2 : 1) - 1;
    // In mode 1 a field supplies every other row, so the rows of the other field must stay as they
    // are.
    if (fieldOnly && registers.interlaceMode == 1) {
      first = oddField ? 1 : 0;
      step = 2;
    }
  }
  const int b = capture.renderConfig.backdrop ? (registers.regs[7] & 0x3F) : 0;
  const uint32_t colour = colorNormal[b];
  const uint32_t word = backdropMetadataWord(static_cast<unsigned>(b));
  for (int row = first; row <= last && row < kOutputRows; row += step) {
    const size_t base = static_cast<size_t>(row) * kOutputWidth;
    std::fill_n(colorPlane.begin() + base, kOutputWidth, colour);
    // These planes are left untouched without rich capture. The key plane is allocated separately
    // and may be null, which is why it has its own test.
    if (capture.richMetadataCapture) {
      std::fill_n(layerPlane.begin() + base, kOutputWidth, uint8_t{0});
      std::fill_n(metadataPlane.begin() + base, kOutputWidth, word);
      std::fill_n(underlayMetadataPlane.begin() + base, kOutputWidth, word);
      std::fill_n(transparentPlane.begin() + base, kOutputWidth, word);
      std::fill_n(underlayPlane.begin() + base, kOutputWidth, colour);
      std::fill_n(capture.exactProvenancePlane.begin() + base, kOutputWidth, 0u);
      std::fill_n(brightnessPlane.begin() + base, kOutputWidth, uint8_t{0});
      if (capture.patternKeyPlane && registers.interlaceMode != 1)
        std::fill_n(capture.patternKeyPlane.get() + base, kOutputWidth, 0u);
    }
    if (capture.provenanceRecords)
      std::fill_n(capture.provenanceRecords.get() + base, kOutputWidth, VDPDebugPixelProvenance{});
  }
  if (!spareRowsOnly && capture.provenanceEnabled)
    for (VDPDebugPixelProvenance& r : capture.provenanceLine) r = VDPDebugPixelProvenance{};
}

// Runs at the start of a field. In PAL with 224 lines it clears the frame and moves the border
// lines waiting in the spare rows to the top; then the spare rows are emptied for the next border.
// The order matters: copying before the first clear, or after the second, would lose those lines.
void VDP::beginOutputField() {
  capture.fullOutputTopOffset = (isPal() ? 38 : 11) - (registers.activeLines == 240 ? 8 : 0);
  promoteFullOutputPrefix();
  const bool rich = capture.richMetadataCapture != 0;
  if (isPal()) {
    // Kept for the whole field, since outputRowForLine reads this in preference to the current
    // height.
    outputTail.palRowOffset = registers.activeLines == 224 ? 17 : 0;
    if (outputTail.palRowOffset == 17) {
      // The spare rows can be used only if they were laid out in the present interlace mode;
      // otherwise the else branch leaves the top rows at backdrop.
      if (registers.interlaceMode == outputTail.modeAtLastFieldStart) {
        // The frame is only whole in a plane that the border rows carry too.
        capture.exactProvenanceWholeFrame &= outputTail.spareRowsExactByte;
        capture.patternKeysWholeFrame &= outputTail.spareRowsKeyByte;
        capture.snapshotsWholeFrame &= outputTail.spareRowsKeyByte;
        // Clears before the copy, so a plane whose flag forbids copying shows backdrop values in
        // the top rows instead of the last frame's pixels.
        clearOutputFrame(registers.interlaceMode == 1, false);
        // The PAL top-border lines rendered at the end of the last frame
        // become the top rows of this one.
        const bool copyRich = rich && outputTail.spareRowsMetadataByte;
        const bool copyExact = capture.exactProvenanceActive && outputTail.spareRowsExactByte;
        const bool copyKeys = registers.interlaceMode != 1 && capture.patternKeyActive &&
                              outputTail.spareRowsKeyByte && capture.patternKeyPlane != nullptr;
        // Spare row 480 + k becomes row k: 17 rows, or 34 when interlaced. Mode 1 moves one
        // field's rows in steps of two, while mode 3 moves both.
        const int limit = isInterlaced() ? 34 : 17;
        const int start = registers.interlaceMode == 1 ? (oddField ? 1 : 0) : 0;
        const int step = registers.interlaceMode == 1 ? 2 : 1;
        for (int k = start; k < limit; k += step) {
          const size_t src = static_cast<size_t>(480 + k) * kOutputWidth,
                       dst = static_cast<size_t>(k) * kOutputWidth;
          std::copy_n(colorPlane.begin() + src, kOutputWidth, colorPlane.begin() + dst);
          if (copyRich) {
            std::copy_n(layerPlane.begin() + src, kOutputWidth, layerPlane.begin() + dst);
            std::copy_n(metadataPlane.begin() + src, kOutputWidth, metadataPlane.begin() + dst);
            std::copy_n(underlayPlane.begin() + src, kOutputWidth, underlayPlane.begin() + dst);
            std::copy_n(underlayMetadataPlane.begin() + src, kOutputWidth,
                        underlayMetadataPlane.begin() + dst);
            std::copy_n(transparentPlane.begin() + src, kOutputWidth, transparentPlane.begin() + dst);
          }
          if (copyExact) {
            std::copy_n(capture.exactProvenancePlane.begin() + src, kOutputWidth,
                        capture.exactProvenancePlane.begin() + dst);
            std::copy_n(brightnessPlane.begin() + src, kOutputWidth, brightnessPlane.begin() + dst);
          }
          if (copyKeys)
            std::copy_n(capture.patternKeyPlane.get() + src, kOutputWidth,
                        capture.patternKeyPlane.get() + dst);
          if (capture.provenanceRecords) {
            VDPDebugPixelProvenance* records = capture.provenanceRecords.get();
            for (int x = 0; x < kOutputWidth; ++x) {
              VDPDebugPixelProvenance& r = records[dst + static_cast<size_t>(x)];
              r = records[src + static_cast<size_t>(x)];
              // The copied record still carries its place in the spare rows, so row and pixel are
              // set again: k = 5 at column 0 becomes pixel 1600 instead of 155200.
              r.frameRow = k;
              r.framePixel = k * kOutputWidth + x;
            }
          }
        }
      } else {
        // The border lines of the old mode are dropped, so the top rows have no captured data and
        // no plane can count as whole for this frame.
        capture.exactProvenanceWholeFrame = capture.patternKeysWholeFrame = capture.snapshotsWholeFrame = 0;
        clearOutputFrame(registers.interlaceMode == 1, false);
      }
    }
  } else {
    outputTail.palRowOffset = 0;
  }
  // A tail still to leave from a top-border line follows its row to the top.
  if (outputTail.outputTailPending)
    for (int& row : outputTail.outputTailActiveRow)
      if (row > 479)
        row = (outputTail.palRowOffset > 0 && outputTail.outputTailMode == registers.interlaceMode)
                  ? row - 480
                  : -1;
  // The spare rows have been read by now, and a tail waiting for one of them has been pointed at
  // its new place (row 496 becomes 16) or at -1, so they can be emptied.
  clearOutputFrame(false, true);
  outputTail.modeAtLastFieldStart = registers.interlaceMode;
  // The flags start out true where capture is on, and the border lines of this field can then just
  // lower them.
  outputTail.spareRowsMetadataByte = rich;
  outputTail.spareRowsExactByte = rich && capture.exactProvenanceActive;
  outputTail.spareRowsKeyByte = rich && capture.patternKeyActive && registers.interlaceMode != 1;
}

// Saves the composed tail in a form that can still be resolved under other registers: colour
// words, layer codes and solo colours instead of final colours. `row` selects the record row
// within the bank, and in interlace mode 3 also the field whose sprite colours are taken.
void VDP::storeTailRecords(int from, int to, int row, int backdrop) {
  const bool track = lineRichCapture && trackPatterns();
  const bool rich = lineRichCapture != 0;
  const bool provenance = capture.provenanceEnabled;
  const int field = registers.interlaceMode == 3 ? row : 0;
  const int bank = outputTail.renderTargetBank;
  const int start = outputTail.outputTailStart;
  // In the border the test register shows the cells fetched outside the picture.
  const bool border = borderCondition();
  // Read once here: a store to a record could alias any field of the chip.
  TailRecord* const records = outputTail.tailRecords[bank][row & 1];
  const uint8_t* const spriteSolo = spriteLine.spriteSoloColor[field];
  // The loop once for the usual line (no rich capture, provenance or border
  // colours: its tests fixed at compile time) and once for any other (and
  // under forceExactRender, which tests compare with).
  auto store = [&](auto plainTag) {
    // With Plain true, the tests on rich, border, provenance and tracking are constants that fold
    // away. The fields they guard still get defined values, so a record holds nothing from an
    // earlier line.
    constexpr bool Plain = decltype(plainTag)::value;
    // The span is cut to the 15 columns of the tail, which keeps i within 0 to 14 whatever range
    // was rendered.
    for (int x = std::max(from, start), end = std::min(to, start + 15); x < end; ++x) {
      const int i = x - start;
      TailRecord& r = records[i];
      r.front = lineBuffers.lineColor[x];
      r.underlay = !Plain && rich ? lineBuffers.lineUnderlayColor[x] : static_cast<uint16_t>(backdrop);
      r.frontCode = lineBuffers.lineLayer[x];
      r.underlayCode = !Plain && rich ? lineBuffers.lineUnderlayLayer[x] : 0;
      r.priorityTile = lineBuffers.linePriorityTile[x];
      r.soloA = !Plain && border ? borderFetchColour(0, x) : lineBuffers.planeSoloColor[0][x];
      r.soloB = !Plain && border ? borderFetchColour(1, x) : lineBuffers.planeSoloColor[1][x];
      r.soloSprite = spriteSolo[x];
      r.metadata = !Plain && rich ? lineBuffers.lineMetadata[x] : 0;
      r.underlayMetadata = !Plain && rich ? lineBuffers.lineUnderlayMetadata[x] : 0;
      r.transparent = !Plain && rich ? lineBuffers.lineTransparentMetadata[x] : 0;
      // The flat index runs by bank, row and pixel: bank 1, row 0, pixel 3 is entry 33.
      // emitTailSpan reads with the same formula.
      if (!Plain && provenance)
        capture.provenanceTail[(bank * 2 + (row & 1)) * 15 + i] = capture.provenanceLine[x];
      r.exact = !Plain && track ? exactWord(x) : 0;
      r.key = !Plain && track ? (static_cast<uint32_t>(lineBuffers.lineSnapshotId[x]) |
                                 static_cast<uint32_t>(lineBuffers.lineUnderlaySnapshotId[x]) << 16)
                              : 0;
    }
  };
  // Plain is allowed only if each value it fixes would be the same in the general loop. Tracking
  // needs no test of its own, as it implies rich capture.
  if (!rich && !provenance && !border && !forceExactRender)
    store(std::true_type{});
  else
    store(std::false_type{});
}

// Finishes the line except for its last 15 pixels, which leave during the following line and may
// still see register writes made there. Those are composed into records for both shadow/highlight
// settings, and emitActiveOutputTailThroughMclk sends them later.
void VDP::prepareActiveOutputTail() {
  // A tail still pending from the line before is finished first.
  if (outputTail.outputTailPending && outputTail.outputTailLine != lineNumber)
    emitActiveOutputTailThroughMclk(kLineMclk);
  // The tail starts at column 305 of a 320-pixel line and at 241 of a 256-pixel line.
  const int w = registers.activeWidth, s = w - 15;
  const bool palTop = isPal() && vCounter > 494;
  int row;
  if (inVBlank && !palTop) {
    renderedPixel = w;
    row = outputRowForLine(lineNumber);
  } else {
    // Whatever mid-line writes have not forced out yet is drawn now, up to the tail. renderedPixel
    // moves along so that no column is resolved twice.
    const int upTo = std::min(std::max(s, 0), w);
    if (renderedPixel < upTo) {
      renderScanlineSegment(lineNumber, renderedPixel, upTo);
      renderedPixel = upTo;
    }
    // In the picture, 0 just means that the line does get a tail; the real rows are found per
    // field below.
    row = inVBlank ? outputRowForLine(lineNumber) : 0;
  }
  // A blank line without an active row still gets a tail when the overscan
  // frame shows it, and the line with V counter 511 always does: the next
  // field start may give it the top rows.
  if (inVBlank && row < 0 && fullOutputRowOfLine(lineNumber) < 0 && vCounter != 511) {
    // The line is shown nowhere. The whole tail state is reset, so rows and dots of an earlier
    // tail cannot be taken for this line's.
    outputTail.outputTailPending = false;
    outputTail.outputTailLine = -1;
    outputTail.outputTailEnd = 320;
    outputTail.outputTailActiveRow[0] = outputTail.outputTailActiveRow[1] = -1;
    outputTail.outputTailFullRow[0] = outputTail.outputTailFullRow[1] = -1;
    outputTail.outputTailNextX = 0;
    outputTail.outputTailCramMask = 0;
    renderedPixel = w;
    return;
  }
  outputTail.outputTailLine = lineNumber;
  outputTail.outputTailVCounter = vCounter;
  // Geometry, mode and capture flags are stored with the tail, because the pixels leave after the
  // line has changed and the registers may then describe something else.
  outputTail.outputTailEnd = w;
  outputTail.outputTailMode = registers.interlaceMode;
  outputTail.outputTailFirstRow = registers.interlaceMode == 1 ? (oddField ? 1 : 0) : 0;
  outputTail.outputTailRowCount = registers.interlaceMode == 3 ? 2 : 1;
  outputTail.outputTailStart = outputTail.outputTailNextX = s;
  outputTail.outputTailRich = lineRichCapture;
  outputTail.outputTailExact = lineRichCapture && capture.exactProvenanceActive;
  outputTail.outputTailKeyByte = lineRichCapture && capture.patternKeyActive && registers.interlaceMode != 1;
  outputTail.outputTailDisplay = !inVBlank && !lastLineBlank;
  outputTail.outputTailCramMask = 0;
  // Each row rendered below stores all 15 of its records, and the other
  // bank is copied from this one: only the row of the bank no pass renders
  // is cleared here.
  const int S = registers.shadowHighlight ? 1 : 0;
  if (forceExactRender)
    std::memset(outputTail.tailRecords, 0, sizeof outputTail.tailRecords);
  else if (registers.interlaceMode != 3)
    std::memset(static_cast<void*>(outputTail.tailRecords[S][1 - outputTail.outputTailFirstRow]), 0,
                sizeof outputTail.tailRecords[S][0]);
  const bool savedField = oddField;
  const int fullRow = fullOutputRowOfLine(lineNumber);
  for (int k = 0; k < 2; ++k) {
    outputTail.outputTailActiveRow[k] = outputTail.outputTailFullRow[k] = -1;
    if (k >= outputTail.outputTailRowCount) continue;
    // outputRowForLine takes the field from oddField, so mode 3 sets it for each of its two rows
    // and restores it after the loop.
    if (registers.interlaceMode == 3) oddField = k != 0;
    outputTail.outputTailActiveRow[k] = outputRowForLine(lineNumber);
    if (fullRow >= 0) outputTail.outputTailFullRow[k] = fullRow + outputTail.outputTailFirstRow + k;
  }
  oddField = savedField;

  // A bank number of 0 or more switches renderScanlineSegment to storing records. It must return
  // to -1 below, or the next ordinary line would end up in the records as well.
  outputTail.renderTargetBank = S;
  renderScanlineSegment(lineNumber, s, w);
  // The records hold unshaded words, so one composition normally serves both settings, and the
  // brightness is worked out when the pixels leave.
  std::memcpy(outputTail.tailRecords[1 - S], outputTail.tailRecords[S], sizeof outputTail.tailRecords[S]);
  bool operators = false;
  for (int k = 0; k < outputTail.outputTailRowCount; ++k)
    for (const TailRecord& r : outputTail.tailRecords[S][k])
      if ((r.soloSprite & 0x3E) == 0x3E) operators = true;
  if (operators) {
    // Sprite operator colours resolve differently with shadow/highlight on
    // and off, and the enable may change before the pixels leave: render the
    // tail once more for the other setting. The decoded sprite line is
    // rebuilt for it from the fetched rows and afterwards put back as the
    // line had it, so the extra render neither raises status flags again nor
    // changes what the line (and bank S, rendered from that state) shows.
    if (!tailSpriteSave) tailSpriteSave = std::make_unique<SpriteLineSave>();
    SpriteLineSave& saved = *tailSpriteSave;
    saveSpriteLine(saved);
    // The register is flipped just for this render, so that decoding and composing see the other
    // setting, and goes back to S before the sprite line is restored.
    registers.shadowHighlight = S == 0;
    outputTail.renderTargetBank = 1 - S;
    // Only fields that the line had decoded for itself are decoded again; a buffer belonging to
    // another line is left alone.
    for (int f = 0; f < (registers.interlaceMode == 3 ? 2 : 1); ++f)
      if (saved.decoded[f] && saved.decodedLine[f] == lineNumber) decodeSpriteLineBuffer(f);
    renderScanlineSegment(lineNumber, s, w);
    registers.shadowHighlight = S != 0;
    restoreSpriteLine(saved);
  }
  // The tail render skips the dot loop, so dots already recorded in these columns are handed over
  // here. With 320 pixels, a dot at x = 310 becomes bit 5 of the mask.
  for (int i = 0; i < cramDotCount; ++i) {
    const int c = cramDots[i].x - s;
    if (c < 0 || c >= 15) continue;
    outputTail.outputTailCramMask |= static_cast<uint16_t>(1u << c);
    outputTail.outputTailCramColour[c] = cramDots[i].color;
  }
  outputTail.renderTargetBank = -1;
  renderedPixel = w;
  outputTail.outputTailPending = true;
}

namespace {
// One field of the sprite line, copied whole between the chip and a save.
template <class To, class From>
void copySpriteLineField(To& to, const From& from) {
  // Stops the build if a save field and its live field differ in type or array length, which a
  // plain memcpy would hide by reading or writing past one of them.
  static_assert(std::is_same_v<std::remove_const_t<To>, From>);
  std::memcpy(&to, &from, sizeof to);
}
}  // namespace

// The one list of what a sprite-line save holds: `copy(live, saved)` for
// every field, in either direction.
template <class V, class S, class F>
void VDP::visitSpriteLine(V& v, S& s, F copy) {
  // A new piece of sprite-line state needs one line here to be both saved and restored; left out,
  // it would keep the changes made by the extra tail render.
  copy(v.spriteLine.spriteLineTaken, s.taken);
  copy(v.spriteLine.spriteLineLayer, s.layer);
  copy(v.spriteLine.spriteLineColor, s.color);
  copy(v.spriteLine.spriteLineMetadata, s.metadata);
  copy(v.spriteLine.spriteLinePatternIndex, s.patternIndex);
  copy(v.spriteLine.spriteLineSnapshotId, s.snapshotId);
  copy(v.spriteLine.spriteLineIndex, s.index);
  copy(v.spriteLine.spriteSoloColor, s.solo);
  if (v.capture.provenanceEnabled) copy(v.capture.spriteLineProvenance, s.provenance);
  copy(v.spriteLine.spriteLineDecoded, s.decoded);
  copy(v.spriteLine.spriteLineRichAtDecode, s.richAtDecode);
  copy(v.spriteLine.spriteLineDecodedLine, s.decodedLine);
  copy(v.spriteLine.spriteDotCount, s.dotCount);
  copy(v.spriteLine.spriteDotLimitReached, s.dotLimitReached);
  copy(v.spriteLine.spriteDotsFull, s.dotsFull);
  copy(v.sprites.spriteFrontReady, s.frontReady);
  copy(v.sprites.spriteFrontLine, s.frontLine);
  copy(v.sprites.spriteFrontCount, s.frontCount);
  copy(v.ports.spriteCollision, s.collision);
  copy(v.ports.spriteOverflow, s.overflow);
}

void VDP::saveSpriteLine(SpriteLineSave& s) const {
  visitSpriteLine(*this, s, [](const auto& live, auto& saved) { copySpriteLineField(saved, live); });
}

void VDP::restoreSpriteLine(const SpriteLineSave& s) {
  visitSpriteLine(*this, s, [](auto& live, const auto& saved) { copySpriteLineField(live, saved); });
  // The buffers have just been replaced, so what was noted about them for either field no longer
  // holds.
  spriteLineClean[0] = spriteLineClean[1] = 0;
}

// Sends the part of the previous line's tail that is due by `mclk`, a time on the current line. It
// can be called repeatedly: outputTailNextX remembers where the last call stopped. A tail of the
// current line waits until lineNumber has moved on.
void VDP::emitActiveOutputTailThroughMclk(int mclk) {
  if (!outputTail.outputTailPending || outputTail.outputTailLine < 0 ||
      outputTail.outputTailLine == lineNumber)
    return;
  const bool h40 = outputTail.outputTailEnd == 320;
  const int from = outputTail.outputTailNextX;
  int to = from;
  if (forceExactRender) {
    while (to < outputTail.outputTailEnd &&
           (h40 ? -2544 + 16 * ((to + 13) / 2) : -2540 + 20 * ((to + 13) / 2)) <= mclk)
      ++to;
  } else {
    // Pixel x leaves at -base + step * ((x + 13) / 2): with q steps whole by
    // mclk, those before 2q - 11 have left.
    const int base = h40 ? 2544 : 2540, step = h40 ? 16 : 20;
    // For 320 pixels at mclk 0, q is 2544 / 16 = 159 and the limit 307, so columns 305 and 306 go
    // out; the last pair is due at 112. A negative sum is caught first because integer division
    // would round it towards zero.
    const int left = mclk + base < 0 ? 0 : 2 * ((mclk + base) / step) - 11;
    // The limit is held between the pixels already sent and the end of the line, so an earlier
    // time cannot move the cursor back.
    to = std::max(from, std::min(outputTail.outputTailEnd, left));
  }
  if (to > from) {
    // Every pixel leaving in this call sees the same registers: they go out
    // as one span, except on the exact renderer, which keeps them one by one.
    if (forceExactRender) {
      // Here the pixel is the outer loop and the row the inner one, so both rows of a column are
      // finished before the next column.
      for (int x = from; x < to; ++x)
        for (int k = 0; k < outputTail.outputTailRowCount; ++k) emitTailSpan(x, x + 1, k);
    } else {
      for (int k = 0; k < outputTail.outputTailRowCount; ++k) emitTailSpan(from, to, k);
    }
    outputTail.outputTailNextX = to;
  }
  if (outputTail.outputTailNextX >= outputTail.outputTailEnd) outputTail.outputTailPending = false;
}

// Resolves the records with the registers as they are now, not as they were when the tail was
// composed, and writes them to the active row and the overscan row. Colour tables, backdrop,
// display enable, shadow/highlight and the test register therefore act on these pixels up to the
// moment they leave.
void VDP::emitTailSpan(int x0, int x1, int k) {
  // The current setting selects the bank, which is why prepareActiveOutputTail fills both.
  const int S = registers.shadowHighlight ? 1 : 0;
  const TailRecord* records = outputTail.tailRecords[S][k];
  const int start = outputTail.outputTailStart;
  const int b = capture.renderConfig.backdrop ? (registers.regs[7] & 0x3F) : 0;
  // The line must have been a displayed one when it was composed, and the display must still be
  // enabled now.
  const bool display = outputTail.outputTailDisplay && displayEnabled;
  const bool shNow = S == 1 && ((!inVBlank && !lastLineBlank) || (testRegisterBits & 0x180));
  const int testBits = testRegisterBits & 0x1C0;
  const bool testReg = testBits != 0;
  const int sel = (testRegisterBits >> 7) & 3;
  const bool cramDots = !inVBlank && !lastLineBlank && outputTail.outputTailCramMask != 0;
  const uint32_t bdWord = backdropMetadataWord(static_cast<unsigned>(b));
  const int line = outputTail.outputTailLine;
  // Column in the 320-wide row: for a 256-pixel line, x0 = 241 is placed at 273.
  const int placed0 = x0 + (320 - outputTail.outputTailEnd) / 2;
  const int n = x1 - x0;

  // The colour of front pixel `r` and the brightness it was given.
  auto frontColour = [&](const TailRecord& r, uint16_t& front, int& code, Brightness& br) -> uint32_t {
    if (display) {
      // A backdrop pixel takes today's backdrop colour in place of the stored one, so a late
      // change of register 7 shows. The two flag bits are kept because they still decide its
      // brightness.
      front = r.frontCode == 0 ? static_cast<uint16_t>((r.front & 0xC000) | b) : r.front;
      code = r.frontCode;
    } else {
      front = static_cast<uint16_t>(b);
      code = 0;
    }
    int K = front & 63;
    br = (display && shNow) ? shBrightness(front, code, r.priorityTile) : Normal;
    if (testReg) {
      int source;
      if (testBits == 0x40)
        source = registers.regs[7];
      else if (sel == 1)
        source = display ? r.soloSprite : 0;
      else
        source = sel == 2 ? r.soloA : r.soloB;
      if (testRegisterBits & 0x40) {
        K = source & 63;
        br = Normal;
      } else {
        // The source is ANDed with the front colour, or passes whole where there is no layer, as
        // in the test path of renderScanlineSegment.
        K = source & (code == 0 ? 63 : K);
        if (!display || (testBits == 0x80 && (source & 0x4F) == 0x40 && !r.priorityTile)) br = Normal;
      }
    }
    return (br == Shadowed ? colorShadow : br == Highlighted ? colorHighlight : colorNormal)[K];
  };

  // The colour a front or underlay word shows; code 0 is the backdrop.
  auto displayedColour = [&](uint16_t word, int code, uint8_t priorityTile) {
    const uint16_t v = code == 0 ? static_cast<uint16_t>((word & 0xC000) | b) : word;
    const Brightness br = shNow ? shBrightness(v, code, priorityTile) : Normal;
    return (br == Shadowed ? colorShadow : br == Highlighted ? colorHighlight : colorNormal)[v & 63];
  };
  // Writes the span into one row (handle at column 0, span from `placed`).
  auto writeRow = [&](const VDPOutputRow& out, int placed) {
    if (!out.color) return;
    // The exact renderer is kept off this shortcut and takes the full loop, even when there is
    // nothing but colour to write.
    if (!forceExactRender && !out.layer && !out.exactProvenance && !out.patternKeys && !out.provenance) {
      // Colours alone: the usual presentation without capture planes.
      if (!testReg && !cramDots && !shNow) {
        // Nor the test register, CRAM dots or shadow/highlight: each pixel's
        // colour is its front word's, or the backdrop's where no layer is there.
        uint32_t* const row = out.color + placed;
        if (!display) {
          std::fill(row, row + n, colorNormal[b]);
          return;
        }
        // Records count from the start of the tail, not from the start of the span, hence the
        // difference.
        const TailRecord* const from = records + (x0 - start);
        for (int i = 0; i < n; ++i) row[i] = colorNormal[from[i].frontCode == 0 ? b : from[i].front & 63];
        return;
      }
      for (int i = 0; i < n; ++i) {
        const int C = x0 + i - start;
        const TailRecord& r = records[C];
        uint32_t colour;
        if (testReg) {
          uint16_t front;
          int code;
          Brightness br;
          colour = frontColour(r, front, code, br);
        } else if (display) {
          colour = displayedColour(r.front, r.frontCode, r.priorityTile);
        } else {
          colour = colorNormal[b];
        }
        if (cramDots && (outputTail.outputTailCramMask & (1u << C)))
          colour = outputTail.outputTailCramColour[C];
        out.color[placed + i] = colour;
      }
      return;
    }
    // Rich data needs capture both when the tail was composed and now; if either is missing, the
    // stored metadata is not used.
    const bool noRich = !outputTail.outputTailRich || !lineRichCapture;
    for (int i = 0; i < n; ++i) {
      const int x = x0 + i, px = placed + i, C = x - start;
      const TailRecord& r = records[C];
      uint16_t front;
      int code;
      Brightness br;
      uint32_t colour = frontColour(r, front, code, br);
      uint32_t underColour;
      if (testReg) {
        underColour = colour;
      } else if (display) {
        underColour = displayedColour(r.underlay, r.underlayCode, r.priorityTile);
      } else {
        underColour = colorNormal[b];
      }
      uint32_t frontWord = 0, underWord = 0, exact = 0, key = 0;
      uint8_t layer = 0;
      if (testReg) {
        layer = testBits == 0x40 ? 0 : 64;
      } else if (display) {
        // A stored word is valid only where a layer won. Elsewhere the current backdrop's word is
        // used, to agree with the colour chosen above.
        frontWord = code ? r.metadata : bdWord;
        underWord = r.underlayCode ? r.underlayMetadata : bdWord;
        exact = outputTail.outputTailExact ? r.exact : 0;
        key = outputTail.outputTailKeyByte ? r.key : 0;
        layer = code == 0 ? 0 : outputLayerByte(code, (front >> 4) & 3);
      } else {
        frontWord = underWord = bdWord;
      }
      const bool cramDot = cramDots && (outputTail.outputTailCramMask & (1u << C));
      if (cramDot) colour = outputTail.outputTailCramColour[C];

      out.color[px] = colour;
      if (out.layer) {
        // A displayed pixel without rich data gets layer byte 64 and zero metadata, the marking
        // the test register path uses, so it does not pass for a known layer.
        out.layer[px] = (noRich && display && !testReg) ? 64 : layer;
        if (!noRich || !display || testReg) {
          out.metadata[px] = frontWord;
          out.underlay[px] = underColour;
          out.underlayMetadata[px] = underWord;
          out.transparentMetadata[px] = (display && !testReg) ? r.transparent : frontWord;
        } else {
          out.metadata[px] = 0;
          out.underlay[px] = underColour;
          out.underlayMetadata[px] = 0;
          out.transparentMetadata[px] = frontWord;
        }
      }
      if (out.exactProvenance) {
        out.exactProvenance[px] = cramDot ? 0 : exact;
        // A dot takes the brightness of the column to its left, written just before or by an
        // earlier span; column 0 has none and gets 0.
        out.pixelBrightness[px] = cramDot ? (px > 0 ? out.pixelBrightness[px - 1] : 0) : br;
      }
      if (out.patternKeys) out.patternKeys[px] = cramDot ? 0 : key;
      if (out.provenance) {
        VDPDebugPixelProvenance& p = out.provenance[px];
        if (testReg || cramDot) {
          p = VDPDebugPixelProvenance{};
        } else if (display) {
          p = capture.provenanceTail[(S * 2 + k) * 15 + C];
        } else {
          p = backdropProvenance(x, line, outputTail.outputTailEnd, registers.activeLines, b);
        }
        p.frameRow = outputTail.outputTailActiveRow[k];
        p.framePixel = p.frameRow * 320 + px;
      }
    }
  };

  const int activeRow = outputTail.outputTailActiveRow[k];
  // A row of -1 means the line has no place in the active frame; the overscan frame below may
  // still show it.
  if (activeRow >= 0 && activeRow < kOutputRows) {
    const VDPOutputRow out = resolveOutputRow(line, activeRow, outputTail.outputTailRich,
                                              outputTail.outputTailRich && outputTail.outputTailExact,
                                              outputTail.outputTailRich && outputTail.outputTailKeyByte);
    writeRow(out, placed0);
    if (outputSpanHook) outputSpanHook(outputSpanContext, line, out, x0, placed0, n);
  }
  if (capture.fullOutputEnabled && capture.fullOutput) {
    // The overscan frame gets the same pixels in the row found when the tail
    // was prepared (moved by a field start or a geometry change since).
    VDPFullOutput& f = *capture.fullOutput;
    const int row = outputTail.outputTailFullRow[k];
    if (row >= 0 && row < VDPFullOutput::kRows) {
      const size_t base = static_cast<size_t>(row) * VDPFullOutput::kWidth;
      // The overscan frame has no provenance plane, so that pointer is null and writeRow skips the
      // records.
      const VDPOutputRow out{f.color.data() + base,
                             f.layer.data() + base,
                             f.metadata.data() + base,
                             f.underlay.data() + base,
                             f.underlayMetadata.data() + base,
                             f.transparentMetadata.data() + base,
                             f.exactProvenance.data() + base,
                             f.pixelBrightness.data() + base,
                             f.patternKeys.data() + base,
                             nullptr};
      // The 320 columns begin 13 columns into the overscan row, so column 305 is written at 318.
      writeRow(out, placed0 + 13);
      if (outputSpanHook) outputSpanHook(outputSpanContext, line, out, x0, placed0 + 13, n);
    }
  }
}

// Notes the column where a colour write shows as a dot. While the previous line's tail is still
// leaving, the dot goes into the tail's mask, otherwise into the current line's list, which
// renderScanlineSegment draws over its finished pixels.
void VDP::recordCramDot(uint32_t colour) {
  if (outputTail.outputTailPending && outputTail.outputTailLine >= 0 &&
      outputTail.outputTailLine != lineNumber && outputTail.outputTailNextX < outputTail.outputTailEnd) {
    // The beam is still sending the last line's tail: the dot lands there.
    const bool h40 = outputTail.outputTailEnd == 320;
    const int start = h40 ? 876 : 880, step = h40 ? 16 : 20;
    // The tail belongs to the line before, so the current time is carried on past that line's end.
    const int m = lineMclk + kLineMclk;
    int x = 0;
    if (m >= start) {
      const int q = (m - start) / step;
      // Six steps is the first count with a visible column, 2 * 6 - 11 = 1; below that x stays 0,
      // which lies before the tail and is dropped by the range test.
      if (q > 5) x = std::min(2 * q - 11, outputTail.outputTailEnd);
    }
    const int c = x - outputTail.outputTailStart;
    if (c >= 0 && c < 15) {
      outputTail.outputTailCramMask |= static_cast<uint16_t>(1u << c);
      outputTail.outputTailCramColour[c] = colour;
    }
    return;
  }
  // The list holds 16 dots per line and further ones are dropped; without this test the append
  // below would run past the array.
  if (inVBlank || currentSlot < 0 || cramDotCount >= 16) return;
  const int start = isH40() ? 876 : 880, step = isH40() ? 16 : 20;
  const int m = std::min(lineMclk, kLineMclk - 1);
  if (m < start) return;
  const int q = (m - start) / step;
  if (q < 6) return;
  // The beam covers two pixels per step: 100 steps after the start give x = 189. A result at the
  // full width is past the picture and is rejected by the next line.
  const int x = std::min(2 * q - 11, registers.activeWidth);
  if (x < 1 || x >= registers.activeWidth) return;
  cramDots[cramDotCount++] = CramDot{x, colour};
}

// Sets the read cursors to the state they would have if the current width's timing had applied
// from the start of the line: entries timed at or before m count as done. The loops stop at the
// first later entry, so the tables must be in order of time.
void VDP::rebaseBorderReadCursors(int m) {
  const VDPBorderExtraTiming& ex = isH40() ? kBorderExtraTiming40 : kBorderExtraTiming32;
  border.borderExtraCursor = 0;
  while (border.borderExtraCursor < ex.count && ex.reads[border.borderExtraCursor].mclk <= m) {
    const VDPBorderExtraRead& r = ex.reads[border.borderExtraCursor++];
    // Bits below 40 stand for columns and extra reads follow from bit 40 (id 1), so columns must
    // stay under 40. Bits are added here, not cleared.
    border.borderDoneMask |= uint64_t{1} << (r.extraId == 0 ? r.column : 39 + r.extraId);
  }
  const std::array<int, 7>& src = isH40() ? kBorderSourceTiming40 : kBorderSourceTiming32;
  border.borderSourceCursor = 0;
  while (border.borderSourceCursor < 5 && src[border.borderSourceCursor] <= m) ++border.borderSourceCursor;
  const VDPPlaneReadTiming& pt = isH40() ? kPlaneReadTiming40 : kPlaneReadTiming32;
  // Six reads for each 16 pixels plus six more: 126 for a 320-pixel line, 102 for 256, and no more
  // than the table holds.
  const int maxReads = std::min(pt.count, registers.activeWidth / 16 * 6 + 6);
  planeReadCursor = 0;
  while (planeReadCursor < maxReads && pt.time[planeReadCursor] <= m) ++planeReadCursor;
  // Zero discards the event time worked out under the earlier timing.
  sprites.spriteNextEventMclk = 0;
}
