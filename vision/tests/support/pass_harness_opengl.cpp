// The pass harness on the OpenGL renderer: a hidden window's 3.2 core
// context, the picture drawn into an offscreen canvas.
#include <memory>

#include "render/opengl_game_renderer.h"
#include "render/tests/gl_test_context.h"
#include "vision/tests/support/pass_harness.h"
#include "vision/zozure_didaru_detail_probes.h"

namespace zdtest {

namespace {

// Holds one renderer through all draws. The object can exist before it is initialised: renderer()
// only constructs it, and the first draw with a working context runs init. Later draws resize it
// when the source size changes.
class OpenGLHarness : public PassHarness {
 public:
  const char* backend() const override { return "OpenGL"; }
  void release() override {
    // Shutdown is only for a renderer whose init succeeded; renderer() may have made one that
    // never drew.
    if (initialised_) renderer_->shutdown();
    canvas_.reset();
    renderer_.reset();
    initialised_ = false;
  }
  GameRenderer& renderer() override {
    if (!renderer_) renderer_ = std::make_unique<OpenGLGameRenderer>();
    return *renderer_;
  }
  void draw(const ZozureDidaruPreparedPlanes& planes, const PassRun& run) override {
    GLTestContext& context = GLTestContext::get();
    // A failed ASSERT leaves only this function, so the caller still carries on to its read.
    ASSERT_NE(context.context, nullptr) << context.error;
    const int w = planes.width, h = planes.height;
    if (!initialised_) {
      // The texts have to be replaced before init, which compiles them.
      OpenGLGameRenderer& r = static_cast<OpenGLGameRenderer&>(renderer());
      // The probe build of the detail text (its metrics build too).
      r.fragmentTexts[OpenGLGameRenderer::kDetailProgram] = zozureDidaruDetailProbeText().c_str();
      r.fragmentTexts[OpenGLGameRenderer::kMetricsProgram] = zozureDidaruDetailProbeText().c_str();
      r.init(w, h);
      // On failure initialised_ stays false, so the next draw tries init again.
      ASSERT_TRUE(r.glLoaded);
      r.setFilterMode(false);
      initialised_ = true;
    }
    OpenGLGameRenderer& r = *renderer_;
    if (r.width != w || r.height != h) r.resize(w, h);
    setUp(run);
    r.uploadPrepared(planes.frame());
    const int W = w * run.scale, H = h * run.scale;
    // The canvas has the output size, the renderer the source size. Going from scale 1 to 3 on a
    // 32 x 20 frame replaces a 32 x 20 canvas with a 96 x 60 one, without a resize of the
    // renderer.
    if (!canvas_ || canvas_->width != W || canvas_->height != H) {
      canvas_.reset();
      canvas_ = std::make_unique<GLCanvas>(context.gl, W, H);
    }
    r.drawToFramebuffer(W, H, ScalingMode::Integer, AspectRatio::Auto, canvas_->framebuffer);
    // Waits until the GL commands of this frame have completed.
    r.gl.Finish();
  }
  bool read(ZozureDidaruTarget target, ZozureDidaruTargetImage& out) override {
    return renderer_ && renderer_->readZozureDidaruTarget(target, out);
  }
  ZozureDidaruProfileUniforms uploadedBlock() override {
    ZozureDidaruProfileUniforms block;
    if (!initialised_) {
      ADD_FAILURE() << "no frame was drawn";
      return block;
    }
    OpenGLGameRenderer& r = *renderer_;
    r.gl.BindBuffer(GL_UNIFORM_BUFFER, r.profileBuffer);
    r.gl.GetBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
    r.gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    return block;
  }
  uint64_t passesCounted() override {
    uint64_t n = 0;
    if (!initialised_) return n;
    // The range is half-open, so the final present is not counted.
    for (int s = OpenGLGameRenderer::kStatReconstruct; s < OpenGLGameRenderer::kStatFinalPresent; ++s)
      n += renderer_->profileStats[size_t(s)].count;
    return n;
  }

 private:
  std::unique_ptr<OpenGLGameRenderer> renderer_;
  std::unique_ptr<GLCanvas> canvas_;
  bool initialised_ = false;
};

}  // namespace

PassHarness& passHarness() {
  // Built on the first call and destroyed at exit, by which time the environment's TearDown has
  // already emptied it.
  static OpenGLHarness harness;
  return harness;
}

}  // namespace zdtest
