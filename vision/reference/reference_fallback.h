#pragma once
// The CPU reference of the fallback detail pass: the reconstruct target,
// the game texture, its metadata, the blur target and the route map in, the
// final W x H picture out, with the confidence, the gates and the routed
// colour of each pixel for the reports.
#include <string>

#include "vision/reference/reference_texture.h"
#include "vision/zozure_didaru_targets.h"
#include "vision/zozure_didaru_tuning.h"

namespace zdref {

struct FallbackInputs {
  const Texture* game = nullptr;
  const Texture* rich = nullptr;
  const Texture* reconstruct = nullptr;  // W x H, alpha the dither gate
  const Texture* blur = nullptr;         // W x H
  const Texture* routeMap = nullptr;     // w x h
  const Texture* edges = nullptr;        // the edge decisions of the game texture (made inline by the pass)
  ZozureDidaruProfileUniforms block;     // as uploaded
  float tune0[4] = {}, tune1[4] = {};
  int debugMode = 0;
  int outWidth = 0, outHeight = 0;
};

struct FallbackTexel {
  Vec3 out;
  int source[2] = {};
  float confidence = 0.0f, patternRestore = 0.0f, tileGate = 0.0f, methodGate = 0.0f;
  float checkerGate = 0.0f, gradientGate = 0.0f, deposterizeGate = 0.0f, preserve = 0.0f;
  float naturalGate = 0.0f, routeFilter = 0.0f;
  int routeClass = 0;
  Vec3 routed;
};
FallbackTexel fallbackTexel(const FallbackInputs& in, int x, int y);
ZozureDidaruTargetImage fallback(const FallbackInputs& in);
std::string describe(const FallbackTexel& t);

}  // namespace zdref
