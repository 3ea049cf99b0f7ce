#include "vision/zozure_didaru_composite_preview.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

ZozureDidaruCompositeTargets zozureDidaruCompositeTargets(const ZozureDidaruTuning& tuning) {
  switch (tuning.compositeProfile) {
    case 1: return {4200000.0, 1300000.0};
    case 2: return {2250000.0, 487000.0};
    case 3: {
      // A non-finite cut-off takes its default, as the renderer stores it.
      const float luma = std::isfinite(tuning.compositeCustomLumaMHz) ? tuning.compositeCustomLumaMHz : 3.2f;
      const float chroma =
          std::isfinite(tuning.compositeCustomChromaMHz) ? tuning.compositeCustomChromaMHz : 0.487f;
      return {double(std::clamp(luma, 0.5f, 6.0f)) * 1000000.0,
              double(std::clamp(chroma, 0.1f, 2.0f)) * 1000000.0};
    }
    default: return {3200000.0, 487000.0};
  }
}

namespace {

// The composite gains each held to 0..1; a non-finite gain (the start-up's
// "%f" parse takes "nan") counts as off.
float gain(float v) {
  return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

}  // namespace

double zozureDidaruCompositeDotClockHz(int sourceWidth) {
  return sourceWidth >= 1 && sourceWidth <= 287 ? kZozureDidaruH32DotClockHz : kZozureDidaruH40DotClockHz;
}

ZozureDidaruPreviewPixel zozureDidaruCompositePreviewSample(const ZozureDidaruPreviewPixel* pixels, int width,
                                                            int height, int x, int y,
                                                            const ZozureDidaruTuning& tuning) {
  const int cx = std::clamp(x, 0, width - 1);
  const ZozureDidaruPreviewPixel* row = pixels + static_cast<ptrdiff_t>(std::clamp(y, 0, height - 1)) * width;
  const float luma = gain(tuning.compositeLuma), chroma = gain(tuning.compositeChroma),
              cross = gain(tuning.compositeCross);
  if (luma + chroma + cross <= 0.0005f) return row[cx];

  // The blur pass's H40 model on one row: the strip is drawn at H40 whatever
  // its width, with no strength factor.
  const ZozureDidaruCompositeKernels k =
      zozureDidaruDeriveCompositeKernels(zozureDidaruCompositeTargets(tuning), kZozureDidaruH40DotClockHz);
  const float chromaWeights[7] = {k.chroma[3], k.chroma[2], k.chroma[1], k.chroma[0],
                                  k.chroma[1], k.chroma[2], k.chroma[3]};
  const float lumaWeights[5] = {k.luma[2], k.luma[1], k.luma[0], k.luma[1], k.luma[2]};
  float Y[7], I[7], Q[7];
  for (int i = 0; i < 7; ++i) {
    const ZozureDidaruPreviewPixel& p = row[std::clamp(x + i - 3, 0, width - 1)];
    Y[i] = 0.299f * p.r + 0.587f * p.g + 0.114f * p.b;
    I[i] = 0.596f * p.r - 0.274f * p.g - 0.322f * p.b;
    Q[i] = 0.211f * p.r - 0.523f * p.g + 0.312f * p.b;
  }
  float bledI = 0.0f, bledQ = 0.0f, filteredY = 0.0f;
  for (int i = 0; i < 7; ++i) {
    bledI += chromaWeights[i] * I[i];
    bledQ += chromaWeights[i] * Q[i];
  }
  for (int i = 0; i < 5; ++i) filteredY += lumaWeights[i] * Y[i + 1];
  const float alternation = (2.0f * Y[3] - Y[2] - Y[4]) * 0.25f;
  // mix(centre, filtered, gain): at gain 1 the designed kernel, at 0 the
  // untouched centre.
  const float fusedY = Y[3] * (1.0f - luma) + filteredY * luma;
  float fusedI = I[3] * (1.0f - chroma) + bledI * chroma;
  float fusedQ = Q[3] * (1.0f - chroma) + bledQ * chroma;
  // The phase of the requested column: a line holds whole subcarrier cycles,
  // so every row sees the same phase.
  const float phase = 3.3510323f * float(x);
  const float crosstalk = cross * 1.27323954f * alternation;
  fusedI += crosstalk * std::cos(phase);
  fusedQ += crosstalk * std::sin(phase);
  ZozureDidaruPreviewPixel out;
  out.r = std::clamp(fusedY + 0.956f * fusedI + 0.621f * fusedQ, 0.0f, 1.0f);
  out.g = std::clamp(fusedY - 0.272f * fusedI - 0.647f * fusedQ, 0.0f, 1.0f);
  out.b = std::clamp(fusedY - 1.106f * fusedI + 1.703f * fusedQ, 0.0f, 1.0f);
  out.a = row[cx].a;
  return out;
}
