#pragma once
// Composite-video kernels: the receiver's luma and chroma bandwidths turned
// into two short symmetric filters for the blur pass.

struct ZozureDidaruCompositeTargets {
  double lumaHz = 0.0;
  double chromaHz = 0.0;
};

struct ZozureDidaruCompositeKernels {
  float chroma[4] = {};  // c0..c3 of the 7-tap kernel c3 c2 c1 c0 c1 c2 c3
  float luma[3] = {};    // l0..l2 of the 5-tap kernel l2 l1 l0 l1 l2
  float lumaFit = 0.0f;
  bool lumaFitClamped = false;
};

ZozureDidaruCompositeKernels zozureDidaruDeriveCompositeKernels(const ZozureDidaruCompositeTargets& targets,
                                                                double dotClockHz);
