// The Vulkan renderer on lavapipe: pictures read back through endFrame, the
// recorded commands seen through the loaded function variables.
#include "render/vulkan_game_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "render/output_geometry.h"
#include "render/tests/frame_planes.h"
#include "render/tests/reference_chain.h"
#include "render/tests/vulkan/vulkan_test_context.h"
#include "render/vulkan_spirv.h"

namespace {

// Each test drives a real VulkanGameRenderer through host frames and checks the pixels read back,
// the commands recorded and the renderer's own state. The fixture starts the device on a 960 x 672
// window, make builds a renderer with a mode and a filter, and drawn takes one frame through
// begin, resize, upload, draw and end. Recording swaps four global Vulkan function pointers while
// it lives and gathers what passes through them in g_recorded. The environment switches are read
// when a renderer is initialised, so a test sets them before make. The window and g_vkCtx are
// shared by the whole process, so a test that changes them puts them back.
constexpr int kW = 320, kH = 224;

// A busy colour pattern with varied alpha over plane B, palette 2, with
// distinct rich words.
struct TestFrame : FramePlanes {
  // Every plane is w words wide with no padding, so the index i alone gives the column i % w and
  // the row i / w. At x = 10, y = 3 the colour word is 0x93321509: alpha (370 + 33) & 0xFF = 0x93,
  // red 50, green 21, blue 10 ^ 3 = 9.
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
      // The low 12 bits stay 0x231 while the rest follows the position: x = 18, y = 3 gives
      // 0x12032231. The column is cut to 8 bits, so in a 320-wide frame column 256 holds the same
      // words as column 0.
      rich[i] =
          0x00000231u | (uint32_t(x & 15) << 12) | (uint32_t(y & 0xFF) << 16) | (uint32_t(x & 0xFF) << 24);
      // The multiplication scatters neighbouring indices over the colour range. The product is
      // shifted before the OR, so i = 1 gives 0x9E3779B1 >> 8 = 0x9E3779 and the word 0xFF9E3779.
      // Whatever a longer product leaves in the top byte is covered by the 0xFF, so alpha stays
      // full.
      underColor[i] = 0xFF000000u | (i * 2654435761u >> 8);
    }
  }
};

class VulkanRendererTest : public ::testing::Test {
 protected:
  std::unique_ptr<VulkanGameRenderer> renderer;
  TestFrame frame{kW, kH};

  void SetUp() override {
    // Switches inherited from the calling shell, or left by a test that stopped at a failed
    // assertion, would change the passes and the output, so they are cleared before any renderer
    // exists.
    for (const char* v : {"GENESIS_ZOZUREDIDARU_DEDITHER", "GENESIS_SHADER_PROFILE",
                          "GENESIS_ZOZUREDIDARU_GPU_TIMERS", "GENESIS_ZOZUREDIDARU_DEBUG"})
      unsetenv(v);
    // 960 x 672 is exactly three times 320 x 224, so at integer scale the picture fills the window
    // without borders.
    ASSERT_TRUE(startVulkan(960, 672)) << VulkanTestWindow::get().error;
  }
  void TearDown() override {
    // The renderer's objects belong to the device, so they must go before stopVulkan ends it. Some
    // tests have already called shutdown themselves, which makes this a second call on the same
    // renderer.
    if (renderer) renderer->shutdown();
    renderer.reset();
    stopVulkan();
  }
  // The returned reference is to the object held by the fixture, so the next make or TearDown ends
  // its life. A test that calls make again first shuts the old renderer down, because the
  // assignment destroys it.
  VulkanGameRenderer& make(ShaderMode mode, bool linear = false) {
    renderer = std::make_unique<VulkanGameRenderer>();
    renderer->init(kW, kH);
    // This has to follow init: a filter set on a renderer without resources is dropped, as
    // FilterBeforeInitHasNoEffect checks.
    renderer->setFilterMode(linear);
    renderer->setShaderMode(mode);
    return *renderer;
  }
  // The interface draws `preview` at (0, 0) to (w, h) over the window; the
  // frame ends and is read back.
  RgbPicture shownByInterface(VkCommandBuffer cmd, const RenderPreviewTexture& preview, float w, float h) {
    // Needs cmd from a frame that is still open, and ends that frame itself, so the caller must
    // neither record into cmd nor end it afterwards.
    ImGuiIO& io = ImGui::GetIO();
    // Only ImGui's Vulkan backend is started here, with no platform backend to supply the window
    // size and the clock, so both are set by hand before NewFrame. ImGui requires a time step
    // above zero after its first frame.
    io.DisplaySize = ImVec2(960, 672);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplVulkan_NewFrame();
    ImGui::NewFrame();
    // The background list needs no ImGui window, so no padding, title or border shifts the image
    // from the corner.
    ImGui::GetBackgroundDrawList()->AddImage(ImTextureID(preview.textureId), ImVec2(0, 0), ImVec2(w, h));
    ImGui::Render();
    ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), cmd);
    return endTestFrame(cmd);
  }
  // One host frame as the shell records it.
  RgbPicture drawn(VulkanGameRenderer& r, ScalingMode scaling = ScalingMode::Integer,
                   AspectRatio aspect = AspectRatio::Auto, bool readBack = true) {
    VkCommandBuffer cmd = beginTestFrame();
    EXPECT_NE(cmd, VK_NULL_HANDLE);
    // A frame that could not begin gives an empty picture of size 0 x 0. Its pixels must not be
    // read, which is why tests check sizes or results first.
    if (!cmd) return {};
    r.resize(kW, kH);
    // The flag is false for a frame that draw will present; the tests that go on to renderPreview
    // pass true.
    r.upload(frame.streams(), false);
    // The size comes from the swapchain as it is now, so the same helper serves the tests that
    // resize the window.
    r.draw(g_vkCtx.windowData.Width, g_vkCtx.windowData.Height, scaling, aspect);
    // Reading back writes and parses a picture file per frame. Tests that need just the side
    // effects, such as built targets or profile counts, pass false and get an empty picture.
    if (readBack) return endTestFrame(cmd);
    EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
    return {};
  }
};

// Sizes are compared first because at() turns x and y into an index with each picture's own width;
// unequal sizes would compare unrelated pixels or run past the end. The scan stops at the first
// difference and reports its place and both colours in hex.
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

// What the renderer records, seen through the loaded function variables.
struct Recorded {
  int renderPassBegins = 0, renderPassEnds = 0, copies = 0;
  std::vector<std::pair<VkImage, VkImageLayout>> transitions;  // image, old layout
};
// The Vulkan entry points carry no user pointer, so the replacements below can reach their
// counters and the real functions through globals alone.
Recorded g_recorded;
PFN_vkCmdBeginRenderPass g_realBegin;
PFN_vkCmdEndRenderPass g_realEnd;
PFN_vkCmdPipelineBarrier g_realBarrier;
PFN_vkCmdCopyBufferToImage g_realCopy;
VKAPI_ATTR void VKAPI_CALL countBegin(VkCommandBuffer cmd, const VkRenderPassBeginInfo* info,
                                      VkSubpassContents c) {
  ++g_recorded.renderPassBegins;
  g_realBegin(cmd, info, c);
}
VKAPI_ATTR void VKAPI_CALL countEnd(VkCommandBuffer cmd) {
  ++g_recorded.renderPassEnds;
  g_realEnd(cmd);
}
// Notes the old layout of every image barrier and then forwards the call unchanged. Memory and
// buffer barriers are passed on but not noted, and neither is the new layout.
VKAPI_ATTR void VKAPI_CALL noteBarrier(VkCommandBuffer cmd, VkPipelineStageFlags src,
                                       VkPipelineStageFlags dst, VkDependencyFlags flags,
                                       uint32_t memoryCount, const VkMemoryBarrier* memory,
                                       uint32_t bufferCount, const VkBufferMemoryBarrier* buffers,
                                       uint32_t imageCount, const VkImageMemoryBarrier* images) {
  for (uint32_t i = 0; i < imageCount; ++i)
    g_recorded.transitions.push_back({images[i].image, images[i].oldLayout});
  g_realBarrier(cmd, src, dst, flags, memoryCount, memory, bufferCount, buffers, imageCount, images);
}
VKAPI_ATTR void VKAPI_CALL countCopy(VkCommandBuffer cmd, VkBuffer buffer, VkImage image,
                                     VkImageLayout layout, uint32_t regions,
                                     const VkBufferImageCopy* region) {
  ++g_recorded.copies;
  g_realCopy(cmd, buffer, image, layout, regions, region);
}
// Counts from its construction to the end of its scope, then puts the real functions back.
// g_recorded is cleared at the start and not at the end. Two must not be alive at once: the inner
// one would save countBegin as the real function, and countBegin would then call itself without
// end.
struct Recording {
  Recording() {
    g_recorded = Recorded{};
    // The real pointers are saved before any is replaced, since the replacements forward through
    // them.
    g_realBegin = vkCmdBeginRenderPass;
    g_realEnd = vkCmdEndRenderPass;
    g_realBarrier = vkCmdPipelineBarrier;
    g_realCopy = vkCmdCopyBufferToImage;
    vkCmdBeginRenderPass = &countBegin;
    vkCmdEndRenderPass = &countEnd;
    vkCmdPipelineBarrier = &noteBarrier;
    vkCmdCopyBufferToImage = &countCopy;
  }
  ~Recording() {
    vkCmdBeginRenderPass = g_realBegin;
    vkCmdEndRenderPass = g_realEnd;
    vkCmdPipelineBarrier = g_realBarrier;
    vkCmdCopyBufferToImage = g_realCopy;
  }
};

TEST_F(VulkanRendererTest, PassthroughAtIntegerScaleThreeIsTheSourceTripled) {
  VulkanGameRenderer& r = make(ShaderMode::None);
  const RgbPicture p = drawn(r);
  ASSERT_EQ(p.width, 960);
  ASSERT_EQ(p.height, 672);
  ASSERT_EQ(r.integerScale, 3);
  const int x0 = int(r.outputX), y0 = int(r.outputY);
  // A picture as high as the window means y0 is 0, so the loop below can run over all 672 rows
  // without a negative source row.
  ASSERT_EQ(int(r.outputHeight), 672);
  for (int y = 0; y < 672; ++y)
    for (int x = x0; x < x0 + int(r.outputWidth); ++x) {
      // Dividing by 3 maps each 3 x 3 block to its source pixel: x = x0 + 4, y = y0 + 7 reads
      // column 1, row 2, index 2 * 320 + 1 = 641. Alpha is masked off because the picture read
      // back holds RGB alone.
      const uint32_t src = frame.color[size_t((y - y0) / 3) * kW + size_t((x - x0) / 3)] & 0xFFFFFF;
      ASSERT_EQ(p.at(x, y), src) << "at (" << x << ", " << y << ")";
    }
}

TEST_F(VulkanRendererTest, ShaderModeNoneCopiesOnlyTheColourAndDrawsInsideTheSwapchainPass) {
  VulkanGameRenderer& r = make(ShaderMode::None);
  VkCommandBuffer cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  VkImage game = r.resources->sources[VulkanGameRenderer::kGameImage].image;
  {
    // Recording starts after the host frame has begun, so the swapchain pass opened there is not
    // counted. The one end and one begin seen here are upload leaving that pass for the copy and
    // entering it again.
    Recording rec;
    r.upload(frame.streams(), false);
    EXPECT_EQ(g_recorded.copies, 1);
    EXPECT_EQ(g_recorded.renderPassEnds, 1);  // copies go outside the swapchain pass
    EXPECT_EQ(g_recorded.renderPassBegins, 1);
    // One transition makes the image ready for the copy and one makes it readable for the shader.
    // The first starts from UNDEFINED because nothing has written the image yet.
    ASSERT_EQ(g_recorded.transitions.size(), 2u);
    EXPECT_EQ(g_recorded.transitions[0], std::make_pair(game, VK_IMAGE_LAYOUT_UNDEFINED));
  }
  EXPECT_TRUE(r.resources->written[VulkanGameRenderer::kGameImage]);
  for (int i = 1; i < VulkanGameRenderer::kSourceImageCount; ++i)
    EXPECT_FALSE(r.resources->written[size_t(i)]);
  // The staging plane holds the colour words unchanged.
  const uint32_t* staged =
      static_cast<const uint32_t*>(r.resources->frames[g_vkCtx.windowData.FrameIndex].uploadMapping);
  // Compared while the frame is still open, when FrameIndex names the slot whose staging memory
  // upload has just filled. Alpha is part of this comparison, unlike in the pictures read back.
  EXPECT_EQ(std::vector<uint32_t>(staged, staged + frame.color.size()), frame.color);
  {
    Recording rec;
    r.draw(960, 672, ScalingMode::Integer, AspectRatio::Auto);
    // The swapchain pass is already open when draw is called, so passthrough needs neither an end
    // nor a begin.
    EXPECT_EQ(g_recorded.renderPassEnds, 0);
    EXPECT_EQ(g_recorded.renderPassBegins, 0);
  }
  EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));

  cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  {
    Recording rec;
    r.upload(frame.streams(), false);
    ASSERT_FALSE(g_recorded.transitions.empty());
    // The layout is remembered from the previous frame: a second upload must start from the layout
    // in which the shader last read the image, not from UNDEFINED.
    EXPECT_EQ(g_recorded.transitions[0], std::make_pair(game, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  }
  r.draw(960, 672, ScalingMode::Integer, AspectRatio::Auto);
  EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
}

// The chain runs its passes per case and shows the detail target: the
// native dedither's colour under the shortcut, else the reference's picture
// of the whole chain on this plane-B frame.
TEST_F(VulkanRendererTest, ZozureDidaruChainShowsTheDetailPicture) {
  // Render passes begun in a host frame: the swapchain's at the frame's
  // start and after the upload and the chain, plus one per pass that ran.
  struct Case {
    const char* name;
    bool dedither, shortcutOff, composite;
    int renderPasses;
  } cases[] = {{"plain: blur, analysis, edges, metrics, detail", false, false, false, 3 + 5},
               {"native shortcut: dedither, analysis, detail", true, false, false, 3 + 3},
               {"dedither without the shortcut: every pass", true, true, false, 3 + 6},
               {"composite", false, false, true, 3 + 5},
               {"dedither and composite: no shortcut", true, false, true, 3 + 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The switch needs to be present just while make initialises the renderer. It is removed
    // directly afterwards so that the next case starts without it.
    if (c.dedither) setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
    VulkanGameRenderer& r = make(ShaderMode::ZozureDidaru);
    unsetenv("GENESIS_ZOZUREDIDARU_DEDITHER");
    EXPECT_EQ(r.deditherEnabled, c.dedither);
    // A nonzero w keeps the full chain running even though dedither is on. It is set on the live
    // renderer, after make and before the first draw.
    if (c.shortcutOff) r.profileUniforms.uAlgorithmControls.w = 1.0f;
    ZozureDidaruTuning t;
    t.compositeLuma = c.composite ? 1.0f : 0.0f;
    r.setZozureDidaruTuning(t);
    drawn(r, ScalingMode::Integer, AspectRatio::Auto, false);  // targets built
    RgbPicture shown;
    {
      Recording rec;
      shown = drawn(r);
      // Recording covers the start of the host frame too, so the swapchain pass counts here. The
      // shortcut case gives 3 + 3 = 6 begins, the full chain with dedither 3 + 6 = 9.
      EXPECT_EQ(g_recorded.renderPassBegins, c.renderPasses);
    }
    // Targets the detail pass binds are readable even when nothing wrote them.
    for (const auto* target :
         {&r.resources->blurTarget, &r.resources->edgeTarget, &r.resources->metricsTarget})
      EXPECT_EQ(target->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(r.resources->detailWidth, int(r.outputWidth));
    // The dedither target exists just when the switch was on at init, so it is read back below
    // under the same condition.
    EXPECT_EQ(r.resources->deditherTarget.image != VK_NULL_HANDLE, c.dedither);
    // The chain at integer scale 3 works at the picture size.
    ZozureDidaruTargetImage dedither, detail, route;
    if (c.dedither) {
      ASSERT_TRUE(r.readZozureDidaruTarget(ZozureDidaruTarget::Dedither, dedither));
    }
    ASSERT_TRUE(r.readZozureDidaruTarget(ZozureDidaruTarget::Detail, detail));
    ASSERT_TRUE(r.readZozureDidaruTarget(ZozureDidaruTarget::RouteMap, route));
    // The shortcut needs dedither on, its override off and no composite effect; any other mix runs
    // the longer chain, where the dedither colours need not reach the screen.
    const bool shortcut = c.dedither && !c.shortcutOff && !c.composite;
    for (int y = 0; y < 672; ++y)
      for (int x = 0; x < 960; ++x) {
        const uint32_t got = shown.at(x, y);
        // The picture fills the whole window, so a window position indexes the detail target
        // directly, with four bytes per pixel and red first.
        const uint8_t* b = &detail.bytes[(size_t(y) * 960 + size_t(x)) * 4];
        ASSERT_EQ(got & 0xFFFFFFu, uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2])
            << "at (" << x << ", " << y << ")";
        // The dedither target and the route map are at source size: window pixel (10, 7) belongs
        // to column 3, row 2, index 2 * 320 + 3 = 643. Pixels whose fourth route byte has bit 16
        // set are left out of the colour comparison.
        const size_t i = size_t(y / 3) * kW + size_t(x / 3);
        if (!shortcut || (route.bytes[i * 4 + 3] & 16)) continue;
        // The shortcut shows every dedither colour.
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(int(b[k]), int(std::lround(dedither.floats[i * 4 + size_t(k)] * 255.0f)), 1)
              << "at (" << x << ", " << y << ") channel " << k;
      }
    // Released in every round because the next make destroys this renderer while the device lives
    // on.
    r.shutdown();
  }
}

// The whole chain against the reference with every pass run (dedither
// without the shortcut), at integer scale 3 as above but on a frame of the
// same pattern cut to 80 x 56: the reference's cost grows with the picture,
// while a pass bound to the wrong target or read upside down shows on any
// frame of it (the vision tests check each pass on small frames in every
// mode).
TEST_F(VulkanRendererTest, ZozureDidaruChainHoldsAgainstTheReference) {
  constexpr int w = 80, h = 56, W = 3 * w, H = 3 * h;
  const TestFrame small{w, h};
  VulkanTestWindow& tw = VulkanTestWindow::get();
  // The window is resized and synced before the swapchain is rebuilt, so that the surface already
  // has the new size when the swapchain asks for it.
  SDL_SetWindowSize(tw.window, W, H);
  SDL_SyncWindow(tw.window);
  g_vkCtx.recreateSwapchain(W, H);
  setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
  // Built by hand because make initialises at 320 x 224, while this frame is 80 x 56.
  renderer = std::make_unique<VulkanGameRenderer>();
  VulkanGameRenderer& r = *renderer;
  r.init(w, h);
  r.setShaderMode(ShaderMode::ZozureDidaru);
  unsetenv("GENESIS_ZOZUREDIDARU_DEDITHER");
  // With the shortcut on, blur, edges and metrics would not run, and their targets would have
  // nothing to hold against the reference.
  r.profileUniforms.uAlgorithmControls.w = 1.0f;
  for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {  // the second with its targets built
    VkCommandBuffer cmd = beginTestFrame();
    ASSERT_NE(cmd, VK_NULL_HANDLE);
    r.resize(w, h);
    r.upload(small.streams(), false);
    r.draw(W, H, ScalingMode::Integer, AspectRatio::Auto);
    ASSERT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
  }
  EXPECT_EQ(r.resources->detailWidth, W);
  EXPECT_TRUE(chainMatchesReference(r, small.streams(), W, H, true));
  r.shutdown();
  // The window outlives the test, so its size is put back. If an assertion returns earlier,
  // startVulkan sets the size again for the next test.
  SDL_SetWindowSize(tw.window, 960, 672);
  SDL_SyncWindow(tw.window);
  g_vkCtx.recreateSwapchain(960, 672);
}

TEST_F(VulkanRendererTest, CompositeEffectInOtherModesPresentsTheBlur) {
  for (ShaderMode mode : {ShaderMode::None, ShaderMode::Hybrid}) {
    for (bool linear : {false, true}) {
      // Gives each combination its own number in a failure message, since linear adds 0 or 1 to
      // twice the mode.
      SCOPED_TRACE(int(mode) * 2 + linear);
      VulkanGameRenderer& r = make(mode, linear);
      // A window wider than the picture: the hybrid's resolution must be the
      // picture's, not the window's.
      VulkanTestWindow& tw = VulkanTestWindow::get();
      SDL_SetWindowSize(tw.window, 1100, 672);
      SDL_SyncWindow(tw.window);
      g_vkCtx.recreateSwapchain(1100, 672);
      // Drawn before the effect is switched on, as the picture the blurred one must differ from.
      const RgbPicture direct = drawn(r);
      ZozureDidaruTuning t;
      t.compositeLuma = 0.5f;
      r.setZozureDidaruTuning(t);
      const RgbPicture blurred = drawn(r);
      EXPECT_EQ(r.resources->blurWidth, kW);
      EXPECT_EQ(r.resources->blurHeight, kH);
      // Layout 0 is VK_IMAGE_LAYOUT_UNDEFINED, so the target has not been through any pass or
      // barrier.
      EXPECT_EQ(r.resources->detailTarget.layout, 0);  // only the blur ran
      EXPECT_EQ(r.resources->edgeTarget.layout, 0);
      EXPECT_EQ(r.zozureDidaruPassesRun, zozureDidaruTargetBit(ZozureDidaruTarget::Blur));
      // The composite model's luma filter changed the picture; shown with
      // nearest filtering by the passthrough, it is the blur target itself.
      EXPECT_FALSE(samePicture(blurred, direct));
      ZozureDidaruTargetImage blur;
      ASSERT_TRUE(r.readZozureDidaruTarget(ZozureDidaruTarget::Blur, blur));
      // Only nearest passthrough copies blur texels unchanged to the window. Linear filtering
      // mixes neighbours and the hybrid shader computes new colours, so those cases stop at the
      // checks above.
      if (mode == ShaderMode::None && !linear) {
        const int x0 = int(r.outputX);
        for (int y = 0; y < 672; ++y)
          for (int x = x0; x < x0 + 960; ++x) {
            // The blur target has the source size, hence the division by 3, and the picture starts
            // at outputX because the window is wider than its 960 columns.
            const uint8_t* t = &blur.bytes[(size_t(y / 3) * kW + size_t((x - x0) / 3)) * 4];
            ASSERT_EQ(blurred.at(x, y), uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2]) << x << ", " << y;
          }
      }
      r.shutdown();
      SDL_SetWindowSize(tw.window, 960, 672);
      SDL_SyncWindow(tw.window);
      g_vkCtx.recreateSwapchain(960, 672);
    }
  }
}

TEST_F(VulkanRendererTest, MetadataViewShowsTheRichWordBytes) {
  VulkanGameRenderer& r = make(ShaderMode::ZozureDidaru);
  r.setZozureDidaruDebugMode(14);
  const RgbPicture p = drawn(r);
  const int x0 = int(r.outputX), y0 = int(r.outputY);
  // Steps of 5 and 7 share no factor with the scale 3, so the samples fall on every position
  // inside the 3 x 3 blocks while most pixels are skipped.
  for (int y = 0; y < 672; y += 5)
    for (int x = x0; x < x0 + int(r.outputWidth); x += 7) {
      const uint32_t rich = frame.rich[size_t((y - y0) / 3) * kW + size_t((x - x0) / 3)];
      // The lowest byte becomes red, the second green and the third blue: 0x12032231 shows as
      // 0x312203. The top byte has no channel and is not checked.
      const uint32_t expected = (rich & 0xFF) << 16 | (rich & 0xFF00) | ((rich >> 16) & 0xFF);
      ASSERT_EQ(p.at(x, y), expected) << "at (" << x << ", " << y << ")";
    }
}

TEST_F(VulkanRendererTest, RawComparisonCoversTheLeftColumns) {
  const RgbPicture plain = drawn(make(ShaderMode::None));
  // The plain picture is already copied out, so this renderer can go before make replaces it.
  renderer->shutdown();
  VulkanGameRenderer& r = make(ShaderMode::Hybrid);
  const RgbPicture hybrid = drawn(r);
  r.rawComparisonSplit = 0.5f;
  const RgbPicture split = drawn(r);
  EXPECT_TRUE(r.resources->rawComparisonActive);
  ASSERT_EQ(split.width, 960);
  for (int y = 0; y < 672; ++y)
    for (int x = 0; x < 960; ++x)
      ASSERT_EQ(split.at(x, y), x < 480 ? plain.at(x, y) : hybrid.at(x, y))
          << "at (" << x << ", " << y << ")";
  EXPECT_FALSE(samePicture(hybrid, plain));  // the halves really differ
}

PFN_vkCreateImage g_realCreateImage;
// Fails like a device out of memory and leaves the output handle untouched.
VKAPI_ATTR VkResult VKAPI_CALL failingCreateImage(VkDevice, const VkImageCreateInfo*,
                                                  const VkAllocationCallbacks*, VkImage*) {
  return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

TEST_F(VulkanRendererTest, FailedRawTargetIsGivenUpOnceAndNormalOutputStays) {
  VulkanGameRenderer& r = make(ShaderMode::Hybrid);
  const RgbPicture hybrid = drawn(r);
  r.rawComparisonSplit = 0.5f;
  g_realCreateImage = vkCreateImage;
  // Put in place after a normal frame has built the ordinary targets, so the image that fails is
  // the one the comparison asks for.
  vkCreateImage = &failingCreateImage;
  testing::internal::CaptureStderr();
  const RgbPicture first = drawn(r);
  // Both frames are drawn with creation still failing. The exact text expected below contains the
  // message once, so the second frame must not try and report again.
  const RgbPicture second = drawn(r);
  // Restored before the checks, because the pointer is global and later tests create their images
  // through it.
  vkCreateImage = g_realCreateImage;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Vulkan] Raw comparison unavailable; preserving normal output\n");
  EXPECT_FALSE(r.rawComparisonEnabled);
  EXPECT_FALSE(r.resources->rawComparisonActive);
  EXPECT_TRUE(samePicture(first, hybrid));
  EXPECT_TRUE(samePicture(second, hybrid));
}

TEST_F(VulkanRendererTest, ResizeRebuildsOnlyForANewSizeOrImageCount) {
  // Left set until after the rebuild below, which initialises the resources again and reads the
  // switch a second time.
  setenv("GENESIS_SHADER_PROFILE", "1", 1);
  VulkanGameRenderer& r = make(ShaderMode::Hybrid, true);
  r.setZozureDidaruDebugMode(14);
  drawn(r);
  // The address of the resources shows whether a resize rebuilt them; unchanged means that nothing
  // was released.
  const VulkanGameRenderer::VkResources* before = r.resources.get();
  const uint64_t frames = r.resources->profileFrames;
  ASSERT_EQ(frames, 1u);
  r.resize(kW, kH);
  EXPECT_EQ(r.resources.get(), before);
  r.resize(0, 0);  // an empty hand-over keeps everything
  r.resize(kW, 0);
  EXPECT_EQ(r.resources.get(), before);
  EXPECT_EQ(r.width, kW);

  // Asking for one image more than the swapchain has makes the recreated one larger. The renderer
  // keeps one set of frame resources per swapchain image, so its old count no longer fits.
  g_vkCtx.minImageCount = g_vkCtx.windowData.ImageCount + 1;
  g_vkCtx.recreateSwapchain(960, 672);
  ASSERT_NE(r.resources->frames.size(), g_vkCtx.windowData.ImageCount);
  VkCommandBuffer cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  // The picture size is the same as before, so the image count alone must trigger this rebuild. It
  // happens inside an open host frame, and the upload and draw at the end show that the frame can
  // still be finished.
  r.resize(kW, kH);
  EXPECT_EQ(r.resources->frames.size(), g_vkCtx.windowData.ImageCount);
  // Settings made through the setters and the profile totals must survive, since callers do not
  // set them again after a resize.
  EXPECT_EQ(r.shaderMode, ShaderMode::Hybrid);
  EXPECT_TRUE(r.resources->linearFilter);
  EXPECT_EQ(r.debugMode, 14);
  EXPECT_TRUE(r.resources->profiling);  // from the environment again at init
  unsetenv("GENESIS_SHADER_PROFILE");
  EXPECT_EQ(r.resources->profileFrames, frames);
  EXPECT_EQ(r.resources->stats[VulkanGameRenderer::kStatFinalPresent].count, frames);
  EXPECT_EQ(r.resources->presentPipeline, r.resources->hybridPipeline);
  r.upload(frame.streams(), false);
  r.draw(960, 672, ScalingMode::Integer, AspectRatio::Auto);
  EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
  // g_vkCtx is global and outlives the fixture, so the raised count would carry over into later
  // tests.
  g_vkCtx.minImageCount = 2;
}

TEST_F(VulkanRendererTest, FilterBeforeInitHasNoEffect) {
  renderer = std::make_unique<VulkanGameRenderer>();
  renderer->setFilterMode(true);
  renderer->init(kW, kH);
  EXPECT_FALSE(renderer->resources->linearFilter);
  renderer->setFilterMode(true);
  EXPECT_TRUE(renderer->resources->linearFilter);
}

// The modules are built into the program: no init compiles one.
TEST_F(VulkanRendererTest, InitCompilesNoShader) {
  make(ShaderMode::None);
  // A second renderer beside the fixture's: the counter covers both, so neither a first nor a
  // repeated init may compile.
  VulkanGameRenderer second;
  second.init(kW, kH);
  EXPECT_EQ(vulkanShaderCompilations, 0);
  // TearDown handles the fixture's renderer alone, so this one is shut down here while the device
  // still exists.
  second.shutdown();
}

TEST_F(VulkanRendererTest, PreviewIsCachedByItsKeyAndOpaqueEverywhere) {
  // Colour words with alpha 0: only the opaque view makes them show.
  for (uint32_t& c : frame.color) c &= 0xFFFFFF;
  VulkanGameRenderer& r = make(ShaderMode::None);
  // The clear colour is applied when the swapchain pass begins, so it must be set before
  // beginTestFrame. White makes any see-through preview texel visible.
  g_vkCtx.windowData.ClearValue.color = {{1.0f, 1.0f, 1.0f, 1.0f}};
  VkCommandBuffer cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  r.resize(kW, kH);
  r.upload(frame.streams(), true);
  // 400 x 150 leaves cleared columns left and right of the picture.
  const RenderPreviewTexture first = r.renderPreview(400, 150, ScalingMode::Fit, AspectRatio::Auto);
  ASSERT_NE(first.textureId, 0u);
  const uint64_t generation = r.previewGeneration;
  {
    Recording rec;
    // The same size, scaling and aspect must give back the cached texture without a render pass or
    // an image barrier.
    EXPECT_EQ(r.renderPreview(400, 150, ScalingMode::Fit, AspectRatio::Auto), first);
    EXPECT_EQ(g_recorded.renderPassBegins + g_recorded.renderPassEnds, 0);
    EXPECT_TRUE(g_recorded.transitions.empty());
  }
  EXPECT_EQ(r.previewGeneration, generation);

  // The interface draws the texture over a white window.
  const RgbPicture p = shownByInterface(cmd, first, 400, 150);
  // Set back once the frame has ended, so the white does not reach later frames.
  g_vkCtx.windowData.ClearValue.color = {{0.0f, 0.0f, 0.0f, 0.0f}};
  ASSERT_EQ(p.width, 960);
  // Fitted to 150 rows the picture is 150 * 320 / 224 = 214.3 wide, from about x = 92.9 to 307.1.
  // Columns 2 and 397 are therefore border, and (200, 75) below lies in the middle of the picture.
  EXPECT_EQ(p.at(2, 75), 0x000000u);    // cleared border, opaque black
  EXPECT_EQ(p.at(397, 75), 0x000000u);  // cleared border, opaque black
  EXPECT_EQ(p.at(500, 75), 0xFFFFFFu);  // the window beyond the preview
  int white = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 400; ++x) white += p.at(x, y) == 0xFFFFFFu;
  EXPECT_EQ(white, 0) << "transparent texels let the window show through";
  EXPECT_NE(p.at(200, 75), 0x000000u);
}

TEST_F(VulkanRendererTest, PreviewShorterThanTheFrameShowsItWhole) {
  // The in-game menu's area at the default window: the whole frame fitted
  // (121.4 x 85 from x = 219.3), not its middle 85 lines at one times.
  VulkanGameRenderer& r = make(ShaderMode::None);
  VkCommandBuffer cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  r.resize(kW, kH);
  r.upload(frame.streams(), true);
  const RenderPreviewTexture preview = r.renderPreview(560, 85, ScalingMode::Integer, AspectRatio::Auto);
  ASSERT_NE(preview.textureId, 0u);
  const RgbPicture p = shownByInterface(cmd, preview, 560, 85);
  ASSERT_EQ(p.width, 960);
  int lit = 0;
  for (int y = 0; y < 85; ++y) {
    // The fitted picture spans x = 219.3 to 340.7, so 212 and 348 lie just outside. At one times
    // it would span 120 to 440, and both columns would show picture instead of black.
    EXPECT_EQ(p.at(212, y), 0x000000u) << "left of the picture, row " << y;
    EXPECT_EQ(p.at(348, y), 0x000000u) << "right of the picture, row " << y;
    // Column 280 is the middle of the 560-wide area. Asking for more than 80 of the 85 rows leaves
    // room for a few dark ones.
    lit += p.at(280, y) != 0x000000u;
  }
  EXPECT_GT(lit, 80) << "the picture fills the area's height";
}

class VulkanProfileTest : public VulkanRendererTest {
 protected:
  // The profile is printed during shutdown, so standard output is captured around that call. The
  // renderer cannot draw after this; copy what is needed from its resources first.
  std::string summary() {
    testing::internal::CaptureStdout();
    renderer->shutdown();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(VulkanProfileTest, TimersSwitchedOffByZeroGiveNoProfile) {
  setenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS", "0", 1);
  VulkanGameRenderer& r = make(ShaderMode::ZozureDidaru);
  unsetenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS");
  // The value counts, not just the presence of the variable: "0" means off.
  EXPECT_FALSE(r.resources->profiling);
  drawn(r, ScalingMode::Integer, AspectRatio::Auto, false);
  EXPECT_EQ(summary(), "");
}

TEST_F(VulkanProfileTest, CommandRecordingProfileAlone) {
  setenv("GENESIS_SHADER_PROFILE", "1", 1);
  VulkanGameRenderer& r = make(ShaderMode::None);
  unsetenv("GENESIS_SHADER_PROFILE");
  for (int i = 0; i < 3; ++i) drawn(r, ScalingMode::Integer, AspectRatio::Auto, false);
  const std::string out = summary();
  // rfind with start position 0 can match at the beginning alone, so this tests that the output
  // starts with the text.
  EXPECT_EQ(out.rfind("Shader profile (Vulkan command recording): frames=3\n", 0), 0u) << out;
  EXPECT_EQ(out.find("timestamp"), std::string::npos) << out;
  EXPECT_NE(out.find("  Upload images      count=3 cpu_record_avg_ms="), std::string::npos) << out;
  EXPECT_NE(out.find("  Final present      count=3 cpu_record_avg_ms="), std::string::npos) << out;
  // Passes that did not run keep their line with a count of 0; passthrough runs no detail pass.
  EXPECT_NE(out.find("  ZozureDidaru detail count=0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("gpu_count"), std::string::npos) << out;
}

TEST_F(VulkanProfileTest, GpuTimestampsOnLavapipe) {
  setenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS", "1", 1);
  VulkanGameRenderer& r = make(ShaderMode::ZozureDidaru);
  unsetenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS");
  ASSERT_TRUE(r.resources->timersActive) << r.resources->timerStatus;
  EXPECT_EQ(r.resources->timestampValidBits, 64u);
  for (int i = 0; i < 4; ++i) drawn(r, ScalingMode::Integer, AspectRatio::Auto, false);
  const std::string out = summary();
  EXPECT_EQ(out.rfind("Shader profile (Vulkan command recording + GPU timestamps): frames=4\n", 0), 0u)
      << out;
  const size_t support = out.find("  Vulkan GPU timestamp support queue_family=");
  ASSERT_NE(support, std::string::npos) << out;
  // "status=enabled" has 14 characters, so the 14 before the line break must be exactly that,
  // which makes it the last thing on the support line.
  EXPECT_EQ(out.substr(out.find('\n', support) - 14, 14), "status=enabled") << out;
  EXPECT_NE(out.find("  Final present      count=4 cpu_record_avg_ms="), std::string::npos) << out;
  EXPECT_NE(out.find(" gpu_count=4 gpu_avg_ms="), std::string::npos) << out;
  EXPECT_NE(out.find("  ZozureDidaru reconstruct count=0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("capacity"), std::string::npos) << out;
}

TEST_F(VulkanProfileTest, ExhaustedQueryPoolKeepsCountingOnTheCpu) {
  setenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS", "1", 1);
  VulkanGameRenderer& r = make(ShaderMode::ZozureDidaru);
  unsetenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS");
  ASSERT_TRUE(r.resources->timersActive);
  // As after 65,534 timed operations: room for two more pairs.
  r.resources->nextQuery = VulkanGameRenderer::kTimestampQueries - 4;
  drawn(r, ScalingMode::Integer, AspectRatio::Auto, false);
  EXPECT_TRUE(r.resources->queryCapacityExhausted);
  // A chain frame times more than two operations. The counter must stop exactly at the pool's
  // size, since a query past the end would be invalid.
  EXPECT_EQ(r.resources->nextQuery, VulkanGameRenderer::kTimestampQueries);
  drawn(r, ScalingMode::Integer, AspectRatio::Auto, false);
  // Both frames count on the CPU side although the pool ran out during the first.
  EXPECT_EQ(r.resources->stats[VulkanGameRenderer::kStatDetail].count, 2u);
  const std::string out = summary();
  EXPECT_NE(
      out.find("  Vulkan GPU timestamp query capacity exhausted; gpu_count covers recorded samples only\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("  Upload images      count=2 cpu_record_avg_ms="), std::string::npos) << out;
  EXPECT_NE(out.find("  ZozureDidaru detail count=2 cpu_record_avg_ms="), std::string::npos) << out;
}

TEST_F(VulkanProfileTest, PreviewsAreNeverCounted) {
  setenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS", "1", 1);
  VulkanGameRenderer& r = make(ShaderMode::ZozureDidaru);
  unsetenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS");
  drawn(r, ScalingMode::Integer, AspectRatio::Auto, false);
  // Copies taken after one normal frame, so the totals are not zero and any change made by the
  // preview frame shows up.
  const auto stats = r.resources->stats;
  const uint64_t frames = r.resources->profileFrames;
  const uint32_t queries = r.resources->nextQuery;
  VkCommandBuffer cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  r.resize(kW, kH);
  r.upload(frame.streams(), true);
  EXPECT_NE(r.renderPreview(300, 200, ScalingMode::Fit, AspectRatio::Auto).textureId, 0u);
  EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
  EXPECT_EQ(r.resources->profileFrames, frames);
  EXPECT_EQ(r.resources->nextQuery, queries);
  for (int i = 0; i < VulkanGameRenderer::kStatCount; ++i) {
    EXPECT_EQ(r.resources->stats[size_t(i)].count, stats[size_t(i)].count) << i;
    // The times are compared exactly as well: work added to a total without raising its count
    // would still be caught.
    EXPECT_EQ(r.resources->stats[size_t(i)].cpuNanoseconds, stats[size_t(i)].cpuNanoseconds) << i;
  }
  EXPECT_TRUE(r.resources->profiling);
  EXPECT_TRUE(r.resources->timersActive);
}

// The validation layer (on in the test command) fails the test on any
// error: 200 frames in each mode, then a window resize, a filter switch and
// a preview in the same run. The frames are drawn at scale 2, not 3: the
// same passes, and lavapipe's shading of the window-sized ones is most of
// this test's time.
TEST_F(VulkanRendererTest, ValidationStaysSilentInEveryMode) {
  VulkanTestWindow& tw = VulkanTestWindow::get();
  SDL_SetWindowSize(tw.window, 2 * kW, 2 * kH);
  SDL_SyncWindow(tw.window);
  g_vkCtx.recreateSwapchain(2 * kW, 2 * kH);
  // Set before make so that the dedither pass belongs to the chain, and kept until the end because
  // a rebuild on the way would read it again.
  setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
  VulkanGameRenderer& r = make(ShaderMode::None);
  for (ShaderMode mode : {ShaderMode::None, ShaderMode::Hybrid, ShaderMode::ZozureDidaru}) {
    // The mode is switched on the living renderer, so each change also exercises leftover layouts
    // and descriptors from the mode before.
    r.setShaderMode(mode);
    // Many more frames than there are frame slots, so every slot's buffers and descriptors are
    // reused again and again.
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

  SDL_SetWindowSize(tw.window, 640, 480);
  SDL_SyncWindow(tw.window);
  g_vkCtx.recreateSwapchain(640, 480);
  // The source at scale 2 is 640 x 448, so a 480-row window leaves 32 rows outside the picture;
  // the picture read back still has the window's size.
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
  // The picture is not needed; the call ends the frame and checks that the dump can be written and
  // read.
  endTestFrame(cmd);
  unsetenv("GENESIS_ZOZUREDIDARU_DEDITHER");
}

}  // namespace
