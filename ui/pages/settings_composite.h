#pragma once
// The Video tab's composite signal block: the kernel read-out, the fixed
// 80 x 45 test picture and the layout of its two preview strips.
#include <vector>

#include "imgui.h"
#include "vision/zozure_didaru_composite_preview.h"

namespace CompositeControls {

inline constexpr int kPreviewWidth = 80;
inline constexpr int kPreviewHeight = 45;

// Any gain above 0.001 keeps the effect on.
bool active(const ZozureDidaruTuning& t);
// Every composite field exactly at its default (1, 1, 0, profile 0, 3.2 and
// 0.487 MHz as floats); the block's Reset button is greyed out then.
bool atDefaults(const ZozureDidaruTuning& t);

// The -3 dB frequency of the symmetric kernel t0 + 2 t1 cos w + ...: half
// the dot clock when the response stays above 1/sqrt(2) at Nyquist, else
// found by 200 bisection steps on [0, pi] in double precision.
double cutoffHz(const float* taps, int count, double dotClockHz);

// "Target: luma ..., chroma ....  Kernel -3 dB: ..." for the tuning's
// profile, kernels derived at the H40 and H32 dot clocks, translated.
void kernelLine(const ZozureDidaruTuning& t, char* out, size_t size);

// The test picture, row-major, built once on first use.
const std::vector<ZozureDidaruPreviewPixel>& previewSource();

// The strips for a block W wide at scale s: each stripWidth wide with an
// image imageHeight high under an 18s label; the second beside the first
// from W >= 190s, else below it.
struct PreviewLayout {
  float stripWidth = 0.0f;
  float imageHeight = 0.0f;
  ImVec2 secondOffset;  // from the first strip's top-left
  ImVec2 reserved;      // the area the preview takes
};
PreviewLayout previewLayout(float width, float scale);

// A cell's packed colour: each channel clamped to 0..1, times 255 plus 0.5;
// a non-finite channel as 0.
ImU32 cellColour(const ZozureDidaruPreviewPixel& p);
// One labelled, framed strip of 80 x 45 cells at `pos`: the title in the
// brand's muted text colour (not when that is fully transparent or the
// title empty), the box filled with the card colour (not at alpha 0),
// rounded by the frame rounding from 0.5 up, cells of alpha 0 left out.
void drawPreviewStrip(const char* label, ImVec2 pos, const ZozureDidaruPreviewPixel* pixels, float width,
                      float height, float scale);
// "Source" and "Live composite" at the cursor, then the space they take.
void drawCompositeSignalPreview(const ZozureDidaruTuning& t, float width, float scale);

}  // namespace CompositeControls
