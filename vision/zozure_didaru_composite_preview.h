#pragma once
// The composite model as the settings' preview strips see it: one pixel of a
// small picture through the tuning's composite filters, and the targets each
// composite profile hands the kernel derivation (the renderer's kernel cache
// uses the same table).
#include "vision/zozure_didaru_composite.h"
#include "vision/zozure_didaru_tuning.h"

struct ZozureDidaruPreviewPixel {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;  // each 0..1
};

// Pixel clocks of the two horizontal modes; half of each is its Nyquist limit.
inline constexpr double kZozureDidaruH40DotClockHz = 6711646.875;
inline constexpr double kZozureDidaruH32DotClockHz = 5369317.5;

// The profile's luma and chroma bandwidths: consumer TV 3.2 / 0.487 MHz,
// broadcast 4.2 / 1.3, RF 2.25 / 0.487, custom its own cut-offs clamped to
// 0.5..6 and 0.1..2 MHz; any other value as consumer TV.
ZozureDidaruCompositeTargets zozureDidaruCompositeTargets(const ZozureDidaruTuning& tuning);

// The dot clock of a source width: H32 for 1 to 287 pixels, else H40 (also
// for 0).
double zozureDidaruCompositeDotClockHz(int sourceWidth);

// One pixel of a width x height picture (row-major) through the tuning's
// composite model as the blur pass applies it at H40 with a strength of 1:
// neighbours come from the same row, coordinates clamped, alpha the pixel's
// own. Gains summing to at most 0.0005 (each clamped to 0..1, a non-finite
// one counted as 0) return the pixel unchanged.
ZozureDidaruPreviewPixel zozureDidaruCompositePreviewSample(const ZozureDidaruPreviewPixel* pixels, int width,
                                                            int height, int x, int y,
                                                            const ZozureDidaruTuning& tuning);
