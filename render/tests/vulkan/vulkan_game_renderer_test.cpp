// The Vulkan renderer on lavapipe: pictures read back through endFrame, the
// recorded commands seen through the loaded function variables.
#include "render/vulkan_game_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "render/output_geometry.h"
#include "render/tests/frame_planes.h"
#include "render/tests/vulkan/vulkan_test_context.h"
#include "render/vulkan_spirv.h"

namespace {

constexpr int kW = 320, kH = 224;

// A busy colour pattern with varied alpha over plane B, palette 2, with
// distinct rich words.
struct TestFrame : FramePlanes {
  TestFrame(int w, int h) {
    allocate(w, h, w);
    const size_t n = size_t(w) * size_t(h);
    underMeta.assign(n, 0x000231);
    candidate.assign(n, 0xFF0008);
    layer.assign(n, 0x11);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t x = uint32_t(i % size_t(w)), y = uint32_t(i / size_t(w));
      color[i] = (uint32_t((x * 37 + y * 11) & 0xFF) << 24) | (((x * 5) & 0xFF) << 16) |
                 (((y * 7) & 0xFF) << 8) | ((x ^ y) & 0xFF);
      rich[i] =
          0x00000231u | (uint32_t(x & 15) << 12) | (uint32_t(y & 0xFF) << 16) | (uint32_t(x & 0xFF) << 24);
      underColor[i] = 0xFF000000u | (i * 2654435761u >> 8);
    }
  }
};

class VulkanRendererTest : public ::testing::Test {
 protected:
  std::unique_ptr<VulkanGameRenderer> renderer;
  TestFrame frame{kW, kH};

  void SetUp() override {
    for (const char* v : {"GENESIS_ZOZUREDIDARU_DEDITHER", "GENESIS_SHADER_PROFILE",
                          "GENESIS_ZOZUREDIDARU_GPU_TIMERS", "GENESIS_ZOZUREDIDARU_DEBUG"})
      unsetenv(v);
    ASSERT_TRUE(startVulkan(960, 672)) << VulkanTestWindow::get().error;
  }
  void TearDown() override {
    if (renderer) renderer->shutdown();
    renderer.reset();
    stopVulkan();
  }
  VulkanGameRenderer& make(ShaderMode mode, bool linear = false) {
    renderer = std::make_unique<VulkanGameRenderer>();
    renderer->init(kW, kH);
    renderer->setFilterMode(linear);
    renderer->setShaderMode(mode);
    return *renderer;
  }
  // One host frame as the shell records it.
  RgbPicture drawn(VulkanGameRenderer& r, ScalingMode scaling = ScalingMode::Integer,
                   AspectRatio aspect = AspectRatio::Auto, bool readBack = true) {
    VkCommandBuffer cmd = beginTestFrame();
    EXPECT_NE(cmd, VK_NULL_HANDLE);
    if (!cmd) return {};
    r.resize(kW, kH);
    r.upload(frame.streams(), false);
    r.draw(g_vkCtx.windowData.Width, g_vkCtx.windowData.Height, scaling, aspect);
    if (readBack) return endTestFrame(cmd);
    EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
    return {};
  }
};

[[maybe_unused]] ::testing::AssertionResult samePicture(const RgbPicture& a, const RgbPicture& b) {
  if (a.width != b.width || a.height != b.height)
    return ::testing::AssertionFailure()
           << "sizes " << a.width << "x" << a.height << " and " << b.width << "x" << b.height;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y) != b.at(x, y))
        return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): " << std::hex
                                             << a.at(x, y) << " vs " << b.at(x, y);
  return ::testing::AssertionSuccess();
}

TEST_F(VulkanRendererTest, PassthroughAtIntegerScaleThreeIsTheSourceTripled) {
  VulkanGameRenderer& r = make(ShaderMode::None);
  const RgbPicture p = drawn(r);
  ASSERT_EQ(p.width, 960);
  ASSERT_EQ(p.height, 672);
  ASSERT_EQ(r.integerScale, 3);
  const int x0 = int(r.outputX), y0 = int(r.outputY);
  ASSERT_EQ(int(r.outputHeight), 672);
  for (int y = 0; y < 672; ++y)
    for (int x = x0; x < x0 + int(r.outputWidth); ++x) {
      const uint32_t src = frame.color[size_t((y - y0) / 3) * kW + size_t((x - x0) / 3)] & 0xFFFFFF;
      ASSERT_EQ(p.at(x, y), src) << "at (" << x << ", " << y << ")";
    }
}

// The validation layer (on in the test command) fails the test on any
// error: 200 frames in each mode, then a window resize, a filter switch and
// a preview in the same run.
TEST_F(VulkanRendererTest, ValidationStaysSilentInEveryMode) {
  setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
  VulkanGameRenderer& r = make(ShaderMode::None);
  for (ShaderMode mode : {ShaderMode::None, ShaderMode::Hybrid, ShaderMode::ZozureDidaru}) {
    r.setShaderMode(mode);
    for (int i = 0; i < 200; ++i) drawn(r, ScalingMode::Integer, AspectRatio::Auto, false);
  }
  ZozureDidaruTuning tuning;
  tuning.compositeLuma = 1.0f;
  r.setZozureDidaruTuning(tuning);  // composite on: the blur in every mode
  r.setShaderMode(ShaderMode::Hybrid);
  drawn(r);
  r.setFilterMode(true);
  drawn(r);
  r.setShaderMode(ShaderMode::ZozureDidaru);
  drawn(r);

  VulkanTestWindow& tw = VulkanTestWindow::get();
  SDL_SetWindowSize(tw.window, 640, 480);
  SDL_SyncWindow(tw.window);
  g_vkCtx.recreateSwapchain(640, 480);
  const RgbPicture small = drawn(r);
  EXPECT_EQ(small.width, 640);
  EXPECT_EQ(small.height, 480);

  VkCommandBuffer cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  r.resize(kW, kH);
  r.upload(frame.streams(), true);
  const RenderPreviewTexture preview = r.renderPreview(200, 150, ScalingMode::Fit, AspectRatio::Auto);
  EXPECT_NE(preview.textureId, 0u);
  EXPECT_EQ(preview.width, 200);
  endTestFrame(cmd);
  unsetenv("GENESIS_ZOZUREDIDARU_DEDITHER");
}

}  // namespace
