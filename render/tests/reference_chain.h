#pragma once
// The chain a renderer drew for its last frame against the CPU reference, as
// the render probe's --check-reference does: the planes upload prepared for
// the frame, the renderer's settings, every target it wrote and the final
// picture chained from scratch.
#include <gtest/gtest.h>

#include <string>

#include "render/output_geometry.h"
#include "vision/reference/reference_check.h"

template <typename Renderer>
testing::AssertionResult chainMatchesReference(Renderer& r, const RenderFrameStreams& frame, int W, int H,
                                               bool detailAvailable) {
  ZozureDidaruPreparedPlanes planes;
  r.zozureDidaruPreparedPlanesOf(frame, detailAvailable, planes);
  zdref::FrameSettings s;
  s.shaderMode = int(r.shaderMode);
  s.tuning = r.tuning;
  s.storedBlock = r.profileUniforms;
  s.debugMode = r.debugMode;
  s.dedither = r.deditherEnabled;
  s.detailAvailable = detailAvailable;
  s.activeWidth = r.activeWidth;
  const OutputGeometry g =
      computeOutputGeometry({W, H, r.width, r.height, r.rowsPerLine, ScalingMode::Integer, AspectRatio::Auto,
                             r.shaderMode, r.zozureDidaruCompositeEffectOn()});
  s.workWidth = g.workWidth;
  s.workHeight = g.workHeight;
  const auto verdicts = zdref::checkFrame(
      planes.frame(), s, r.zozureDidaruPassesRun,
      [&r](ZozureDidaruTarget t, ZozureDidaruTargetImage& out) { return r.readZozureDidaruTarget(t, out); });
  std::string failures;
  for (const zdref::TargetVerdict& v : verdicts)
    if (!v.ok) failures += zdref::summaryLine(v) + "\n" + v.report.substr(0, 2000);
  if (failures.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << failures;
}
