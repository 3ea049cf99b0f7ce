// The pass graph's conventions on the renderer: the block it uploads, the
// passes it runs and skips, and the fallback seam.
#include <gtest/gtest.h>

#include <cstring>

#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;

// Compares the blocks bit for bit and reports the first float that differs. Unlike ==, this tells
// 0 from -0 and accepts NaNs with identical bits.
testing::AssertionResult sameBlock(const ZozureDidaruProfileUniforms& got,
                                   const ZozureDidaruProfileUniforms& want) {
  const auto* g = reinterpret_cast<const float*>(&got);
  const auto* w = reinterpret_cast<const float*>(&want);
  // The bound covers 38 vec4s, so it has to follow the struct's size. Index 41 is reported as vec4
  // 10, its second component.
  for (int i = 0; i < 152; ++i)
    if (std::memcmp(&g[i], &w[i], sizeof(float)) != 0)
      return testing::AssertionFailure()
             << "float " << i << " (vec4 " << i / 4 << "): " << g[i] << " instead of " << w[i];
  return testing::AssertionSuccess();
}

}  // namespace

TEST(PassConventions, TheUploadedBlockIsTheRuntimeBlockWithTheFramesMembers) {
  PassHarness& h = passHarness();
  const auto planes = ditheredFrame(24, 16, 3, 11);
  PassRun run;
  run.tuning.compositeProfile = 1;
  run.tuning.checkerSensitivity = 0.5f;
  // The tuning has to be filled in before this call, since the block is derived from it; later
  // changes to run.tuning leave run.block as it is.
  run.block = zozureDidaruProfileUniformsFor(run.tuning, ZozureDidaruProfile{}, ZozureDidaruBlockControls{});
  for (bool dedither : {false, true}) {
    SCOPED_TRACE(dedither ? "dedither on" : "dedither off");
    run.dedither = dedither;
    EXPECT_TRUE(withinTolerance(h.check(planes, run)));
    const ZozureDidaruProfileUniforms uploaded = h.uploadedBlock();
    // run.block is the same in both rounds, so this member can only have come from the run's
    // dedither switch at draw time.
    EXPECT_EQ(uploaded.uZozureDidaruDeditherControls.x, dedither ? 1.0f : 0.0f);
    EXPECT_EQ(uploaded.uAlgorithmControls.x, 6.0f);
    // 0.5 is the checkerSensitivity set above, which reaches the block multiplied by 1.4.
    EXPECT_EQ(uploaded.uDitherControls0.x, 0.5f * 1.4f);
    // Active width 24 is H32: broadcast's H32 taps.
    EXPECT_TRUE(sameBlock(uploaded, zdref::planFrame(planes.frame(), h.settings(planes, run)).block));
  }
}

TEST(PassConventions, ModeNoneWithTheCompositeOffRunsNoPass) {
  PassHarness& h = passHarness();
  const auto planes = ditheredFrame(24, 16, 3, 12);
  PassRun run;
  run.mode = ShaderMode::None;
  run.dedither = true;  // only ZozureDidaru mode dedithers
  // The harness is shared and its count carries on from draw to draw, so only the difference from
  // this value means anything.
  const uint64_t before = h.passesCounted();
  h.draw(planes, run);
  EXPECT_EQ(h.renderer().zozureDidaruPassesRun, 0u);
  EXPECT_EQ(h.passesCounted(), before) << "the profile counted a pass";
  // Hybrid with crosstalk alone: the blur and nothing else.
  run.mode = ShaderMode::Hybrid;
  // The luma and chroma gains are not touched here, so crosstalk by itself has to be enough to
  // bring the blur in.
  run.tuning.compositeCross = 0.5f;
  run.scale = 1;
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
  EXPECT_EQ(h.renderer().zozureDidaruPassesRun, zozureDidaruTargetBit(ZozureDidaruTarget::Blur));
  // The first draw added nothing, so the count taken before it still serves as the base, and the
  // blur accounts for the single step.
  EXPECT_EQ(h.passesCounted(), before + 1);
}

// Sets the reconstruction mix to zero with dedither on, then compares the whole pass mask.
// Equality matters: an extra pass fails the test just as a missing one does.
TEST(PassConventions, NativeShortcutSkipsTheBlurEdgesAndMetrics) {
  PassHarness& h = passHarness();
  const auto planes = ditheredFrame(24, 16, 3, 13);
  PassRun run;
  run.dedither = true;
  run.block.uAlgorithmControls.w = 0.0f;  // reconstruction mix off
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
  EXPECT_EQ(h.renderer().zozureDidaruPassesRun, zozureDidaruTargetBit(ZozureDidaruTarget::Dedither) |
                                                    zozureDidaruTargetBit(ZozureDidaruTarget::RouteMap) |
                                                    zozureDidaruTargetBit(ZozureDidaruTarget::Detail));
  // Any debug view, or the composite effect, brings them back.
  run.debugMode = 40;
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
  // Cleared so that the next check has the composite gain as its only reason to leave the
  // shortcut; the mix is still 0.
  run.debugMode = 0;
  run.tuning.compositeLuma = 0.5f;
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
}

// Forces the fallback with the same zero mix that triggers the shortcut in the test above. Here
// the mask must still hold Blur, and it gains Reconstruct.
TEST(PassConventions, TheFallbackSeamRunsReconstructAndTheFallbackPass) {
  PassHarness& h = passHarness();
  const auto planes = ditheredFrame(24, 16, 2, 14);
  PassRun run;
  run.forceFallback = true;
  run.dedither = true;
  run.block.uAlgorithmControls.w = 0.0f;  // no shortcut without the detail program
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
  // Five targets are expected against the shortcut's three; Detail is in both sets, so Reconstruct
  // and Blur are what tell the two paths apart.
  EXPECT_EQ(h.renderer().zozureDidaruPassesRun, zozureDidaruTargetBit(ZozureDidaruTarget::Dedither) |
                                                    zozureDidaruTargetBit(ZozureDidaruTarget::Reconstruct) |
                                                    zozureDidaruTargetBit(ZozureDidaruTarget::Blur) |
                                                    zozureDidaruTargetBit(ZozureDidaruTarget::RouteMap) |
                                                    zozureDidaruTargetBit(ZozureDidaruTarget::Detail));
}
