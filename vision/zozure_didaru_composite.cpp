#include "vision/zozure_didaru_composite.h"

// ---- STAND-IN (presentation-shader issue "composite signal: kernels and
// horizontal blur"): the consumer-TV taps whatever the receiver and dot clock.
ZozureDidaruCompositeKernels zozureDidaruDeriveCompositeKernels(const ZozureDidaruCompositeTargets&, double) {
  ZozureDidaruCompositeKernels k;
  k.chroma[0] = 0.246922f;
  k.chroma[1] = 0.190208f;
  k.chroma[2] = 0.126539f;
  k.chroma[3] = 0.059792f;
  k.luma[0] = 0.625f;
  k.luma[1] = 0.25f;
  k.luma[2] = -0.0625f;
  return k;
}
// ---- END STAND-IN
