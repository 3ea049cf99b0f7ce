/*
 * Turns a PassRun into renderer state, draws a prepared frame and compares what the renderer wrote
 * with the CPU reference. The steps shared by the backends live here, while drawing and reading go
 * through the virtual calls a backend supplies. Drawing has to come first: the settings for the
 * reference are taken from the renderer as the draw left it, and the targets belong to the last
 * frame.
 */
#include "vision/tests/support/pass_harness.h"

#include "render/output_geometry.h"

namespace zdtest {

void PassHarness::setUp(const PassRun& run) {
  GameRenderer& r = renderer();
  r.setShaderMode(run.mode);
  r.setZozureDidaruTuning(run.tuning);
  r.profileUniforms = run.block;
  if (run.debugMode <= 42)
    r.setZozureDidaruDebugMode(run.debugMode);
  else
    r.debugMode = run.debugMode;  // the detail text's test probes
  // A run can ask for dedithering and still not get it, when the renderer does not have it
  // available.
  r.deditherEnabled = run.dedither && r.deditherAvailable;
  r.forceFallbackDetail = run.forceFallback;
  r.zozureDidaruKeepStoredAlgorithmMode = run.keepAlgorithmMode;
  r.previewDirty = true;
}

zdref::FrameSettings PassHarness::settings(const ZozureDidaruPreparedPlanes& planes, const PassRun& run) {
  GameRenderer& r = renderer();
  zdref::FrameSettings s;
  // Mode, tuning, block, debug value and dedither come from the renderer, not from the run, so the
  // reference follows what setUp really put in force.
  s.shaderMode = int(r.shaderMode);
  s.tuning = r.tuning;
  s.storedBlock = r.profileUniforms;
  s.debugMode = r.debugMode;
  s.dedither = r.deditherEnabled;
  s.detailAvailable = !run.forceFallback;
  s.keepStoredAlgorithmMode = run.keepAlgorithmMode;
  s.activeWidth = planes.width;
  // Output size, integer scaling and aspect must match the backend's draw, or the work size
  // describes another picture: 32 x 20 at scale 3 asks for 96 x 60.
  const OutputGeometry g = computeOutputGeometry(
      {planes.width * run.scale, planes.height * run.scale, planes.width, planes.height, 1,
       ScalingMode::Integer, AspectRatio::Auto, r.shaderMode, r.zozureDidaruCompositeEffectOn()});
  s.workWidth = g.workWidth;
  s.workHeight = g.workHeight;
  return s;
}

std::vector<zdref::TargetVerdict> PassHarness::check(const ZozureDidaruPreparedPlanes& planes,
                                                     const PassRun& run) {
  draw(planes, run);
  return zdref::checkFrame(
      planes.frame(), settings(planes, run), renderer().zozureDidaruPassesRun,
      [this](ZozureDidaruTarget t, ZozureDidaruTargetImage& out) { return read(t, out); });
}

ZozureDidaruTargetImage PassHarness::drawAndRead(const ZozureDidaruPreparedPlanes& planes, const PassRun& run,
                                                 ZozureDidaruTarget target) {
  draw(planes, run);
  ZozureDidaruTargetImage image;
  EXPECT_TRUE(read(target, image)) << backend() << " wrote no " << zozureDidaruTargetFormat(target).name
                                   << " target";
  return image;
}

namespace {

// The renderer goes down after the last test, not among the static
// destructors, where the Vulkan loader or the display may already be gone.
class ReleaseHarness : public testing::Environment {
 public:
  void TearDown() override { passHarness().release(); }
};
// Googletest takes ownership of the environment, so nothing here deletes it.
const testing::Environment* const kReleaseHarness = testing::AddGlobalTestEnvironment(new ReleaseHarness);

}  // namespace

testing::AssertionResult withinTolerance(const std::vector<zdref::TargetVerdict>& verdicts) {
  bool ok = true;
  std::string text;
  // Passing verdicts are listed too, so a failure shows the whole chain; an empty list counts as
  // success.
  for (const zdref::TargetVerdict& v : verdicts) {
    ok = ok && v.ok;
    text += zdref::summaryLine(v) + "\n" + v.report;
  }
  if (ok) return testing::AssertionSuccess();
  return testing::AssertionFailure() << passHarness().backend() << ":\n" << text;
}

}  // namespace zdtest
