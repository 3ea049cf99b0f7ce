#pragma once
// Checks one drawn frame against the CPU reference, as the pass harness of
// the tests and the render probe's --check-reference do: the pass graph's
// plan for the frame (which passes run, with what block and gains), each
// target the renderer produced compared with its reference computed from
// the renderer's own upstream targets as read back (so that a difference
// belongs to that pass), and the final picture once more with the reference
// chained from scratch.
//
// Tolerances, the same for every pass: the dedither target's rgb x 255
// within 1e-3 and its state exact; edge decisions exact; the route map's
// flags exact; the metrics within 1e-4; RGBA8 colours within 2/255 on at
// least 99.5 % of a target's texels. Every texel beyond is reported with the reference's intermediates,
// so a flip at a threshold shows as one.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vision/zozure_didaru_fixture.h"
#include "vision/zozure_didaru_targets.h"
#include "vision/zozure_didaru_tuning.h"

namespace zdref {

// How the renderer is set up for the frame.
struct FrameSettings {
  int shaderMode = 1;                       // ShaderMode's values: 0 none, 1 ZozureDidaru, 2 hybrid
  ZozureDidaruTuning tuning;                // as the renderer stores it (clamped)
  ZozureDidaruProfileUniforms storedBlock;  // the renderer's stored block
  int debugMode = 0;
  bool dedither = false;                 // the renderer's dedither switch
  bool detailAvailable = true;           // false when the chain takes the fallback path
  bool keepStoredAlgorithmMode = false;  // the renderer's test seam of that name
  int activeWidth = 0;                   // 0 or less: the frame's width
  int workWidth = 0;                     // the chain's working size in ZozureDidaru mode
  int workHeight = 0;
};

// The pass graph's decisions for the frame.
struct FramePlan {
  ZozureDidaruProfileUniforms block;  // as uploaded: runtime block with taps and dedither flag
  float composite[3] = {};            // (g x luma, g x chroma, g x cross)
  bool compositeOn = false;
  bool deditherRuns = false;
  bool nativeShortcut = false;
  bool artworkAny = false;  // some source texel carries the artwork bit
  bool artworkGuard = false;
  uint32_t passes = 0;  // zozureDidaruTargetBit of every target written
  int blurWidth = 0, blurHeight = 0;
};
FramePlan planFrame(const ZozureDidaruPrototypeFixtureFrame& planes, const FrameSettings& settings);

struct TargetVerdict {
  std::string name;
  size_t texels = 0;
  double maxDiff = 0.0;  // in 1/255 steps
  size_t beyond = 0;
  const char* note = "";  // which pass drew it, when that is not plain
  bool ok = true;
  std::string report;  // why not: texels beyond with the reference's intermediates, or a missing pass
};

using ReadTarget = std::function<bool(ZozureDidaruTarget, ZozureDidaruTargetImage&)>;

// Every target of the plan, read through `read`, against its reference; then
// "final", the presented target chained from scratch. `passesRun` is the
// renderer's record of the targets it wrote: a pass run or skipped against
// the plan fails a verdict named "passes". The detail target is held against
// the detail pass, or the fallback detail pass on the chain without the
// detail program; a debug mode of 100 or more against the probe build's
// picture of that probe.
std::vector<TargetVerdict> checkFrame(const ZozureDidaruPrototypeFixtureFrame& planes,
                                      const FrameSettings& settings, uint32_t passesRun,
                                      const ReadTarget& read);

// "reference target=NAME texels=N max_diff=V beyond=K", with the note in
// brackets.
std::string summaryLine(const TargetVerdict& verdict);

}  // namespace zdref
