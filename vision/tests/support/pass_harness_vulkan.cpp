// The pass harness on the Vulkan renderer: lavapipe under the test display
// with the validation layer (the test command fails on "Validation Error"),
// one host frame per draw, targets read back once it completed.
#include <cstring>
#include <memory>

#include "render/tests/vulkan/vulkan_test_context.h"
#include "render/vulkan_game_renderer.h"
#include "render/vulkan_spirv.h"
#include "vision/tests/support/pass_harness.h"
#include "vision/zozure_didaru_detail_probes.h"

namespace zdtest {

namespace {

// The largest output the pass tests draw (a 64 x 48 frame at 4x is 256 x
// 192; a 320-pixel row at 1x): the swapchain holds every picture.
constexpr int kWindowWidth = 320, kWindowHeight = 192;

class VulkanHarness : public PassHarness {
 public:
  void release() override {
    if (renderer_) renderer_->shutdown();
    renderer_.reset();
    if (started_) stopVulkan();
    started_ = false;
  }
  const char* backend() const override { return "Vulkan"; }
  GameRenderer& renderer() override {
    if (!renderer_) renderer_ = std::make_unique<VulkanGameRenderer>();
    return *renderer_;
  }
  void draw(const ZozureDidaruPreparedPlanes& planes, const PassRun& run) override {
    if (!started_) {
      // Before the process's first compile: the detail module (and the
      // metrics build of it) is the probe build of the detail text.
      vulkanShaderSources[int(VulkanShader::Detail)] = zozureDidaruDetailProbeText().c_str();
      ASSERT_TRUE(startVulkan(kWindowWidth, kWindowHeight, false)) << VulkanTestWindow::get().error;
      started_ = true;
    }
    const int w = planes.width, h = planes.height, W = w * run.scale, H = h * run.scale;
    ASSERT_LE(W, kWindowWidth);
    ASSERT_LE(H, kWindowHeight);
    VulkanGameRenderer& r = static_cast<VulkanGameRenderer&>(renderer());
    if (!r.resources) {
      r.init(w, h);
      r.setFilterMode(false);
    }
    VkCommandBuffer cmd = beginTestFrame();
    ASSERT_NE(cmd, VK_NULL_HANDLE);
    r.resize(w, h);
    setUp(run);
    r.uploadPrepared(planes.frame());
    r.draw(W, H, ScalingMode::Integer, AspectRatio::Auto);
    ASSERT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
  }
  bool read(ZozureDidaruTarget target, ZozureDidaruTargetImage& out) override {
    return renderer_ && renderer_->readZozureDidaruTarget(target, out);
  }
  ZozureDidaruProfileUniforms uploadedBlock() override {
    // The frame record of the last frame, whose uniform buffer stays mapped.
    ZozureDidaruProfileUniforms block;
    if (!renderer_ || !renderer_->resources) {
      ADD_FAILURE() << "no frame was drawn";
      return block;
    }
    const auto& record = renderer_->resources->frames[g_vkCtx.windowData.FrameIndex];
    std::memcpy(&block, record.uniformMapping, sizeof block);
    return block;
  }
  uint64_t passesCounted() override {
    uint64_t n = 0;
    if (!renderer_ || !renderer_->resources) return n;
    for (int s = VulkanGameRenderer::kStatReconstruct; s < VulkanGameRenderer::kStatFinalPresent; ++s)
      n += renderer_->resources->stats[size_t(s)].count;
    return n;
  }

 private:
  std::unique_ptr<VulkanGameRenderer> renderer_;
  bool started_ = false;
};

}  // namespace

PassHarness& passHarness() {
  static VulkanHarness harness;
  return harness;
}

}  // namespace zdtest
