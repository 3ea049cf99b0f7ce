#include "vision/zozure_didaru_tuning.h"

// ---- STAND-IN (presentation-shader issue "tuning, profile and uniform block"):
// the runtime block's per-frame factors and the forced algorithm mode are not
// built yet; the stored block goes up unchanged.
ZozureDidaruProfileUniforms zozureDidaruRuntimeUniforms(const ZozureDidaruProfileUniforms& stored) {
  return stored;
}
// ---- END STAND-IN
