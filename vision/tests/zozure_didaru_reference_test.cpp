// The CPU reference's own facts that the renderers cannot show exactly: its
// samplers, the separation table against its written rule, a texel exactly
// at the comb threshold, and candidate b winning a tie of the edge
// rendering.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "vision/reference/reference_check.h"
#include "vision/reference/reference_passes.h"

namespace {

using namespace zdref;

Texture texture(int w, int h, std::initializer_list<Vec4> texels) {
  return Texture{w, h, std::vector<Vec4>(texels)};
}

}  // namespace

TEST(ReferenceSamplers, NearestAndBilinearWithClampToEdge) {
  const Texture t = texture(2, 1, {{0, 0, 0, 1}, {1, 0.5f, 0.25f, 0}});
  EXPECT_EQ(t.nearest(0.49f, 0.5f).r, 0.0f);
  EXPECT_EQ(t.nearest(0.5f, 0.5f).r, 1.0f) << "u x w = 1: the second texel";
  EXPECT_EQ(t.nearest(1.0f, 0.5f).r, 1.0f) << "clamped to the last texel";
  EXPECT_EQ(t.nearest(-3.0f, 0.5f).r, 0.0f);
  // Texel centres at (i + 0.5) / size; between them a linear mix; past them
  // the edge texel.
  EXPECT_EQ(t.bilinear(0.25f, 0.5f).g, 0.0f);
  EXPECT_EQ(t.bilinear(0.5f, 0.5f).g, 0.25f);
  EXPECT_EQ(t.bilinear(0.5f, 0.5f).a, 0.5f);
  EXPECT_EQ(t.bilinear(0.9f, 0.1f).g, 0.5f);
  EXPECT_EQ(toUnorm8(0.5f), 128);
  EXPECT_EQ(toUnorm8(-0.1f), 0);
  EXPECT_EQ(toUnorm8(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(toUnorm8(1.7f), 255);
}

TEST(ReferenceDedither, SeparationByConnectivityIsThePartsTable) {
  const uint32_t words[8] = {0x33223020u, 0x33FF30FEu, 0x002230FEu, 0x002230FEu,
                             0x3322FFFEu, 0x33FFFFFFu, 0x002230FEu, 0x002230FEu};
  for (int m = 0; m < 256; ++m)
    EXPECT_EQ(deditherSeparated(m), bool((words[m / 32] >> (m % 32)) & 1u)) << "mask " << m;
}

TEST(ReferenceAnalysis, ACombLineExactlyFourStepsBrighterIsNotCorrected) {
  // Greys of 100, 104, 100: Y601 of a grey is the grey, 4/255 brighter than
  // both neighbours is not more than the step. The metadata says nothing
  // (a zero word), the compact byte says low colour: a direct comb.
  auto grey = [](float v) { return Vec4{v / 255.0f, v / 255.0f, v / 255.0f, 1.0f / 255.0f}; };
  const Texture game = texture(3, 1, {grey(100), grey(104), grey(100)});
  const Texture rich = texture(3, 1, {{}, {}, {}});
  const AnalysisInputs in{&game, &rich, &game, false};
  const AnalysisTexel t = analysisTexel(in, 1, 0);
  EXPECT_EQ(t.flags & 8, 8);
  EXPECT_FALSE(t.corrected);
  EXPECT_EQ(t.rgb.r, 104 / 255.0f);
}

TEST(ReferenceSharpEdge, CandidateBWinsATie) {
  // A centre of 0.5, black above it and white to its right. Its down-right
  // corner cut at 60 degrees (filled from the right) and its up-right one at
  // 30 degrees (filled from above) both cover the sub-position (0.99, 0.5)
  // fully: a (lanes in order) ends black, b (in reverse) white, each 0.5
  // from the centre. b wins the tie.
  const Vec4 mid{0.5f, 0.5f, 0.5f, 1}, black{0, 0, 0, 1}, white{1, 1, 1, 1};
  const Texture game = texture(3, 3, {mid, black, mid, mid, mid, white, mid, mid, mid});
  const Vec4 none{}, decided{3.0f / 255.0f, 2.0f / 255.0f, 0, 0};
  const Texture decisions = texture(3, 3, {none, none, none, none, decided, none, none, none, none});
  const SharpEdgeTexel t = sharpEdgeTexel(game, decisions, 1.99f / 3.0f, 0.5f, 1.0f, 1.0f);
  EXPECT_EQ(t.edge[0], 1.0f);
  EXPECT_EQ(t.edge[1], 1.0f);
  EXPECT_EQ(t.a.r, 0.0f);
  EXPECT_EQ(t.b.r, 1.0f);
  EXPECT_EQ(t.out.r, 1.0f);
}

TEST(ReferencePlan, PassesOfEachShaderMode) {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(4, 4);
  FrameSettings s;
  s.storedBlock.uAlgorithmControls.w = 1.0f;  // the interface's reconstruction mix
  s.workWidth = 8;
  s.workHeight = 8;
  auto passes = [&] { return planFrame(planes.frame(), s).passes; };
  auto bit = [](ZozureDidaruTarget t) { return zozureDidaruTargetBit(t); };
  const uint32_t chain = bit(ZozureDidaruTarget::Blur) | bit(ZozureDidaruTarget::RouteMap) |
                         bit(ZozureDidaruTarget::Edges) | bit(ZozureDidaruTarget::Metrics) |
                         bit(ZozureDidaruTarget::Detail);
  EXPECT_EQ(passes(), chain);
  s.dedither = true;
  EXPECT_EQ(passes(), chain | bit(ZozureDidaruTarget::Dedither)) << "reconstruction mix 1: no shortcut";
  s.storedBlock.uAlgorithmControls.w = 0.0f;
  EXPECT_EQ(passes(), bit(ZozureDidaruTarget::Dedither) | bit(ZozureDidaruTarget::RouteMap) |
                          bit(ZozureDidaruTarget::Detail));
  s.shaderMode = 0;
  EXPECT_EQ(passes(), 0u);
  s.tuning.compositeChroma = 0.001f;
  EXPECT_EQ(passes(), bit(ZozureDidaruTarget::Blur));
  EXPECT_EQ(planFrame(planes.frame(), s).blurWidth, 4) << "the source size outside ZozureDidaru mode";
}
