#include "vision/zozure_didaru_composite_preview.h"

#include <algorithm>

ZozureDidaruCompositeTargets zozureDidaruCompositeTargets(const ZozureDidaruTuning& tuning) {
  switch (tuning.compositeProfile) {
    case 1: return {4200000.0, 1300000.0};
    case 2: return {2250000.0, 487000.0};
    case 3:
      return {double(std::clamp(tuning.compositeCustomLumaMHz, 0.5f, 6.0f)) * 1000000.0,
              double(std::clamp(tuning.compositeCustomChromaMHz, 0.1f, 2.0f)) * 1000000.0};
    default: return {3200000.0, 487000.0};
  }
}

// ---- STAND-IN (presentation-shader issue "composite signal: kernels and
// horizontal blur"): until the shader's composite model exists the preview
// filters every channel of the row with the luma taps alone; chroma,
// crosstalk and the gains' strengths do not shape it yet.
ZozureDidaruPreviewPixel zozureDidaruCompositePreviewSample(const ZozureDidaruPreviewPixel* pixels, int width,
                                                            int height, int x, int y,
                                                            const ZozureDidaruTuning& tuning) {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  const ZozureDidaruPreviewPixel* row = pixels + static_cast<ptrdiff_t>(y) * width;
  const float gains = std::clamp(tuning.compositeLuma, 0.0f, 1.0f) +
                      std::clamp(tuning.compositeChroma, 0.0f, 1.0f) +
                      std::clamp(tuning.compositeCross, 0.0f, 1.0f);
  if (gains <= 0.0005f) {
    return row[x];
  }
  const ZozureDidaruCompositeKernels k =
      zozureDidaruDeriveCompositeKernels(zozureDidaruCompositeTargets(tuning), kZozureDidaruH40DotClockHz);
  ZozureDidaruPreviewPixel out;
  for (int i = -2; i <= 2; ++i) {
    const float tap = k.luma[i < 0 ? -i : i];
    const ZozureDidaruPreviewPixel& p = row[std::clamp(x + i, 0, width - 1)];
    out.r += tap * p.r;
    out.g += tap * p.g;
    out.b += tap * p.b;
  }
  out.a = row[x].a;
  return out;
}
// ---- END STAND-IN

// ---- STAND-IN (presentation-shader issue "tuning, profile and uniform
// block"): the profile flattening is not built; every tuning gives the
// default block.
ZozureDidaruProfileUniforms zozureDidaruProfileUniformsFor(const ZozureDidaruTuning&) {
  return ZozureDidaruProfileUniforms{};
}
// ---- END STAND-IN
