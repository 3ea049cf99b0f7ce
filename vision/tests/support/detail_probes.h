#pragma once
// Reading the detail pass's test probes through the pass harness: one frame
// drawn with the probe's debug value at scale 1 (an output pixel per source
// texel), checked against the reference, the probe's picture read back.
#include <gtest/gtest.h>

#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"
#include "vision/zozure_didaru_detail_probes.h"

namespace zdtest {

struct ProbePicture {
  ZozureDidaruTargetImage image;
  // A value probe (0..1, in steps of 1/255) at source texel (x, y).
  float at(int x, int y) const {
    return float(image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4]) / 255.0f;
  }
  Rgb colour(int x, int y) const {
    const uint8_t* b = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return {b[0], b[1], b[2]};
  }
};

inline ProbePicture probe(const ZozureDidaruPreparedPlanes& planes, PassRun run, ZozureDidaruDetailProbe p) {
  run.scale = 1;
  run.debugMode = kZozureDidaruDetailProbeBase + int(p);
  PassHarness& h = passHarness();
  ProbePicture picture;
  EXPECT_TRUE(withinTolerance(h.check(planes, run))) << zozureDidaruDetailProbeName(p);
  EXPECT_TRUE(h.read(ZozureDidaruTarget::Detail, picture.image)) << zozureDidaruDetailProbeName(p);
  if (picture.image.bytes.empty())
    picture.image = {
        planes.width, planes.height, 1, false, std::vector<uint8_t>(planes.source.size() * 4, 0), {}};
  return picture;
}

}  // namespace zdtest
