#pragma once
// The pass harness: the real OpenGL or Vulkan renderer (one per test
// program, made on first use: each init compiles every text on OpenGL and
// builds every pipeline on Vulkan) draws a prepared frame with a given
// tuning, block, debug mode, dedither switch and scale, and every target it
// wrote is read back and compared with the CPU reference (vision/reference/
// reference_check.h): each pass from the renderer's own upstream targets,
// the final picture chained from scratch.
//
// The detail text is its probe build (vision/zozure_didaru_detail_probes.h),
// which draws the real picture below debug value 100 and a named
// intermediate from there on; it reaches the renderers through their text
// seams, so on Vulkan the probe build has this test program of its own.
#include <gtest/gtest.h>

#include <vector>

#include "render/game_renderer.h"
#include "vision/reference/reference_check.h"
#include "vision/zozure_didaru_fixture.h"

namespace zdtest {

// One frame's set-up.
struct PassRun {
  ShaderMode mode = ShaderMode::ZozureDidaru;
  ZozureDidaruTuning tuning;
  // The block as the interface builds it with its defaults (reconstruction
  // mix on, strength 1).
  ZozureDidaruProfileUniforms block = zozureDidaruProfileUniformsFor(
      ZozureDidaruTuning{}, ZozureDidaruProfile{}, ZozureDidaruBlockControls{});
  int debugMode = 0;  // set past the renderer's 0..42 clamp when above 42
  bool dedither = false;
  int scale = 2;  // the output is scale x the source size, integer scaling
  bool forceFallback = false;
  bool keepAlgorithmMode = false;  // the block's algorithm mode reaches the passes as stored
};

class PassHarness {
 public:
  virtual ~PassHarness() = default;
  virtual const char* backend() const = 0;
  // Shuts the renderer down (and the device) once the tests have run, while
  // the context and loader are still there.
  virtual void release() = 0;
  virtual GameRenderer& renderer() = 0;
  // One host frame: the renderer set up as `run` says, resized to the
  // planes, the planes uploaded through the prepared-plane seam, drawn.
  // A device or context that cannot start fails the test.
  virtual void draw(const ZozureDidaruPreparedPlanes& planes, const PassRun& run) = 0;
  // A target of the last frame, top line first.
  virtual bool read(ZozureDidaruTarget target, ZozureDidaruTargetImage& out) = 0;
  // The 608-byte block the last frame's chain uploaded.
  virtual ZozureDidaruProfileUniforms uploadedBlock() = 0;
  // How many pass draws the renderer's profile has counted (the test
  // programs run with GENESIS_SHADER_PROFILE=1).
  virtual uint64_t passesCounted() = 0;

  // The reference's view of the last draw's set-up.
  zdref::FrameSettings settings(const ZozureDidaruPreparedPlanes& planes, const PassRun& run);
  // Draws, then checks every target the pass graph runs against the
  // reference.
  std::vector<zdref::TargetVerdict> check(const ZozureDidaruPreparedPlanes& planes, const PassRun& run);
  // Draws and reads one target, failing the test when it is missing.
  ZozureDidaruTargetImage drawAndRead(const ZozureDidaruPreparedPlanes& planes, const PassRun& run,
                                      ZozureDidaruTarget target);

 protected:
  // The renderer set up for a run (shared by both backends).
  void setUp(const PassRun& run);
};

// The harness of this test program's backend.
PassHarness& passHarness();

// Every verdict within its tolerance; otherwise the summary lines and every
// report.
testing::AssertionResult withinTolerance(const std::vector<zdref::TargetVerdict>& verdicts);

}  // namespace zdtest
