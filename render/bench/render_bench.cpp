// render_bench: the per-upload CPU preparation in ZozureDidaru mode, the
// allocations of a steady frame, the per-frame CPU work of the uniform block
// (runtime block and kernel cache), the OpenGL compile time of each program
// and upload plus draw time of passthrough, hybrid and ZozureDidaru with the
// GPU time of every pass (timer queries), and the Vulkan figures (shaderc's
// compile of each module, now paid by the build, and the time a launch takes
// the built modules, the CPU time of upload, draw and endFrame per
// frame, the GPU time of every timed operation), for a 320 x 224 frame from
// the console. ZozureDidaru runs with dedither on and the interface's block,
// as the program starts.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "render/opengl_game_renderer.h"
#include "render/shaders.h"
#include "render/tests/frame_planes.h"
#include "render/vulkan_game_renderer.h"
#include "render/vulkan_spirv.h"
#include "tests/support/allocation_counter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Overrides the drawing interface with empty bodies, so r.upload runs just the base class's
// prepareUpload. The CPU figures therefore need no window, context or device, and they hold no
// driver time.
class CpuRenderer : public GameRenderer {
 public:
  void init(int w, int h) override {
    width = w;
    height = h;
  }
  // The second argument says the detail pass is available, which lets a non-empty artwork mask
  // reach the packed metadata byte. The returned streams are dropped, since the timing is all that
  // is wanted.
  void upload(const RenderFrameStreams& f, bool) override { prepareUpload(f, true); }
  void resize(int, int) override {}
  void draw(int, int, ScalingMode, AspectRatio) override {}
  RenderPreviewTexture renderPreview(int, int, ScalingMode, AspectRatio) override { return {}; }
  void setFilterMode(bool) override {}
  void setShaderMode(ShaderMode m) override { shaderMode = m; }
  void shutdown() override {}
};

using Frame = FramePlanes;

// The console's planes copied at the given row stride.
Frame capture(const VDPFramePlanes& p, int stride) {
  Frame f;
  f.allocate(320, 224, stride);
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 320; ++x) {
      // The source rows are kOutputWidth apart and the copied rows are `stride` apart, so the two
      // indices differ. With stride 347, pixel x = 5 of row 2 is written at 2 * 347 + 5 = 699.
      const size_t s = size_t(y) * kOutputWidth + size_t(x), d = size_t(y) * size_t(stride) + size_t(x);
      f.color[d] = p.color[s];
      f.rich[d] = p.richMetadata[s];
      f.underColor[d] = p.underlayColor[s];
      f.underMeta[d] = p.underlayMetadata[s];
      f.candidate[d] = p.transparentCandidateMetadata[s];
      // The console may hand over no pattern keys; the copy then holds zeros, so the frame's key
      // plane is filled either way.
      f.keys[d] = p.patternKeys ? p.patternKeys[s] : 0;
      f.layer[d] = p.layer[s];
    }
  return f;
}

// Prints the mean time and the heap allocations of one upload over 2000 runs. The same frame is
// uploaded each time, so buffers sized by earlier uploads are reused and the allocation figure
// describes a steady state.
void cpuPreparation(const Frame& frame, const char* what, bool dedither = false) {
  CpuRenderer r;
  r.init(320, 224);
  r.setShaderMode(ShaderMode::ZozureDidaru);
  // With the dedither pass (the program's default look) the artwork mask and
  // its presentation planes are prepared too.
  r.deditherEnabled = dedither;
  const RenderFrameStreams s = frame.streams();
  // Untimed uploads first, so that the growth of the member vectors from empty is counted neither
  // as time nor as allocations.
  for (int i = 0; i < 20; ++i) r.upload(s, false);
  const int runs = 2000;
  const uint64_t before = AllocationCounter::count();
  const auto t0 = Clock::now();
  for (int i = 0; i < runs; ++i) r.upload(s, false);
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / runs;
  std::printf("cpu preparation (%s): %.1f us per upload, %.2f allocations per steady frame\n", what, us,
              double(AllocationCounter::count() - before) / runs);
}

// The timed passes by their stat slots.
const char* const kVulkanStatNames[VulkanGameRenderer::kStatCount] = {
    "upload copy", "reconstruct", "analysis", "edge decisions",  "metrics",
    "dedither",    "blur",        "detail",   "fallback detail", "final present"};
// Indexed by the same slot numbers as profileStats, so the order must follow the renderer's slots.
// A name left out would leave a null pointer at the end of the array, and one too many does not
// compile.
const char* const kOpenGLStatNames[OpenGLGameRenderer::kStatCount] = {
    "upload color", "upload sidecars", "reconstruct", "analysis",        "edge decisions", "dedither",
    "blur",         "metrics",         "detail",      "fallback detail", "final present"};

// The block as the program's start-up stores it.
ZozureDidaruProfileUniforms interfaceBlock() {
  return zozureDidaruProfileUniformsFor(ZozureDidaruTuning{}, ZozureDidaruProfile{},
                                        ZozureDidaruBlockControls{});
}

// What each chain does on the CPU per frame for the block: the runtime block,
// the kernel cache's lookup and the rest of the frame block.
void blockFigures() {
  CpuRenderer r;
  r.init(320, 224);
  r.profileUniforms = interfaceBlock();
  // Volatile makes each iteration's result count as used; without it the compiler could drop parts
  // of the work being timed.
  volatile float sink = 0.0f;
  const int runs = 200000;
  // Fills the kernel cache before the clock starts. zozureDidaruFrameBlock asks with activeWidth
  // when that is at least 1 and with width, here 320, otherwise, so the loop below is meant to
  // measure cache hits.
  r.zozureDidaruCompositeKernels(320);
  const uint64_t before = AllocationCounter::count();
  const auto t0 = Clock::now();
  for (int i = 0; i < runs; ++i) {
    const ZozureDidaruProfileUniforms block = r.zozureDidaruFrameBlock();
    sink = sink + block.uZozureDidaruCompositeChromaTaps.x + block.uDitherControls0.x;
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / runs;
  std::printf("cpu runtime block + kernel cache: %.3f us per frame, %.2f allocations per frame\n", us,
              double(AllocationCounter::count() - before) / runs);
  // A profile change derives the kernels once.
  const auto t1 = Clock::now();
  for (int i = 0; i < 200; ++i) {
    // Consecutive values differ (0, 1, 2, 3, 0, ...), and the cache holds one entry keyed by the
    // profile among others. From the second iteration on, each call therefore derives the kernels
    // again.
    r.tuning.compositeProfile = i % 4;
    r.zozureDidaruCompositeKernels(320);
  }
  std::printf("cpu kernel derivation (profile change): %.1f us\n",
              std::chrono::duration<double, std::micro>(Clock::now() - t1).count() / 200);
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One Vulkan window per output size, as the shell would run it with vertical
// sync off.
int vulkanFigures(const Frame& packed) {
  {
    // What the build now pays once (a launch takes the built modules).
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    // The compiler and the options are shared by the whole loop, so their set-up is outside the
    // timed part. Both must outlive the last compile and are released after the totals are
    // printed.
    shaderc_compile_options_t options = vulkanShaderCompileOptions();
    const auto t0 = Clock::now();
    for (int i = 0; i < kVulkanShaderCount; ++i) {
      const auto m0 = Clock::now();
      compileVulkanShader(VulkanShader(i), compiler, options);
      std::printf("vulkan shaderc %s: %.1f ms (at build time)\n", vulkanShaderName(VulkanShader(i)),
                  msSince(m0));
    }
    std::printf("vulkan shaderc: %d modules compiled in %.1f ms (at build time)\n", vulkanShaderCompilations,
                msSince(t0));
    shaderc_compile_options_release(options);
    shaderc_compiler_release(compiler);
    const auto b0 = Clock::now();
    for (int i = 0; i < kVulkanShaderCount; ++i) vulkanShaderSpirv(VulkanShader(i));
    std::printf("vulkan modules built in: %.2f ms to take all %d at a launch\n", msSince(b0),
                kVulkanShaderCount);
  }
  // The loader has to be there before a window is created with SDL_WINDOW_VULKAN. A machine
  // without Vulkan ends here with status 1, after the CPU and OpenGL figures are already printed.
  if (!SDL_Vulkan_LoadLibrary(nullptr)) {
    std::fprintf(stderr, "error: no Vulkan loader: %s\n", SDL_GetError());
    return 1;
  }
  // The ImGui backend needs a current context when it starts. One context serves both window
  // sizes, while the backend itself is started and shut down once per window.
  ImGui::CreateContext();
  for (auto [W, H] : {std::pair{960, 672}, std::pair{1920, 1344}}) {
    SDL_Window* window = SDL_CreateWindow("render_bench", W, H, SDL_WINDOW_VULKAN);
    if (!window) return 1;
    SDL_SyncWindow(window);
    if (!g_vkCtx.init(window, false)) {
      std::fprintf(stderr, "error: the Vulkan device did not start\n");
      return 1;
    }
    ImGui_ImplVulkan_InitInfo info = g_vkCtx.imguiInitInfo();
    ImGui_ImplVulkan_Init(&info);
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(g_vkCtx.physicalDevice, &props);
    // ZozureDidaru twice: with the detail program and down the fallback path.
    for (int variant = 0; variant < 4; ++variant) {
      const ShaderMode mode = variant == 0   ? ShaderMode::None
                              : variant == 1 ? ShaderMode::Hybrid
                                             : ShaderMode::ZozureDidaru;
      const bool fallback = variant == 3;
      // The second pass runs with GPU timestamps for the GPU times alone.
      for (bool gpuTimers : {false, true}) {
        // The variables are set before the renderer is constructed and removed straight after
        // init, so a setting for one variant does not carry over into the next.
        if (gpuTimers) setenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS", "1", 1);
        if (mode == ShaderMode::ZozureDidaru) setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
        VulkanGameRenderer r;
        const auto initStart = Clock::now();
        r.forceFallbackDetail = fallback;
        r.init(320, 224);
        const double initMs = msSince(initStart);
        unsetenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS");
        unsetenv("GENESIS_ZOZUREDIDARU_DEDITHER");
        r.profileUniforms = interfaceBlock();
        r.setFilterMode(false);
        r.setShaderMode(mode);
        const RenderFrameStreams s = packed.streams();
        double upload = 0, draw = 0, end = 0;
        int frames = 0;
        const int runs = 60;
        const auto t0 = Clock::now();
        // 65 frames run. The first five add nothing to the three sums, so one-time costs of the
        // first frames stay out of the averages.
        for (int i = 0; i < runs + 5; ++i) {
          VkCommandBuffer cmd = g_vkCtx.beginFrame();
          // No command buffer means that this frame cannot be recorded. It is skipped and not
          // counted in `frames`, which is why the sums are divided by `frames` and not by `runs`.
          if (!cmd) continue;
          const auto a = Clock::now();
          r.resize(320, 224);
          r.upload(s, false);
          const auto b = Clock::now();
          r.draw(W, H, ScalingMode::Integer, AspectRatio::Auto);
          const auto c = Clock::now();
          g_vkCtx.endFrame(cmd, nullptr);
          const auto d = Clock::now();
          if (i < 5) continue;  // warm-up
          upload += std::chrono::duration<double, std::milli>(b - a).count();
          draw += std::chrono::duration<double, std::milli>(c - b).count();
          end += std::chrono::duration<double, std::milli>(d - c).count();
          ++frames;
        }
        // Covers all 65 iterations, warm-up included, and is divided by runs + 5 below. It also
        // holds the time spent in beginFrame, which none of the three sums contain, so it can
        // exceed their total.
        const double wall = msSince(t0);
        const char* name = mode == ShaderMode::None     ? "passthrough"
                           : mode == ShaderMode::Hybrid ? "hybrid"
                           : fallback                   ? "zozure_didaru fallback"
                                                        : "zozure_didaru";
        // The CPU line comes from the run without timestamps, so the cost of writing them is not
        // part of it; the run with timestamps prints GPU times alone.
        if (!gpuTimers) {
          std::printf(
              "vk %s %dx%d: upload %.3f ms, draw %.3f ms, endFrame %.3f ms per frame (CPU); %.2f ms per "
              "frame "
              "overall; init %.1f ms (%s)\n",
              name, W, H, upload / frames, draw / frames, end / frames, wall / (runs + 5), initMs,
              props.deviceName);
        } else {
          r.teardown(false);
          // The final present is timed on the GPU only after a pass chain.
          std::printf("vk %s %dx%d GPU:", name, W, H);
          for (int stat = 0; stat < VulkanGameRenderer::kStatCount; ++stat) {
            // A slot without samples belongs to a pass this variant did not time. Skipping it
            // avoids a division by zero. Otherwise nanoseconds become milliseconds: 3,000,000 ns
            // over 60 samples is 50,000 ns, printed as 0.050 ms.
            const uint64_t n = r.gpuSampleTotals[size_t(stat)];
            if (n)
              std::printf(" %s %.3f ms", kVulkanStatNames[stat],
                          r.gpuNanosecondTotals[size_t(stat)] / double(n) / 1e6);
          }
          std::printf("\n");
        }
        r.shutdown();
      }
    }
    // Both renderers of each variant are gone by now. The backend goes before the device it uses,
    // and the device before the window it was started on.
    ImGui_ImplVulkan_Shutdown();
    g_vkCtx.shutdown();
    SDL_DestroyWindow(window);
  }
  ImGui::DestroyContext();
  SDL_Vulkan_UnloadLibrary();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The default is a relative path, so it depends on the working directory; pass a ROM path to run
  // from elsewhere.
  const std::string rom = argc > 1 ? argv[1] : "../shared/testdata/roms/miniplanets.bin";
  auto console = std::make_unique<Genesis>();
  if (!console->loadROM(rom.c_str())) {
    std::fprintf(stderr, "error: cannot load %s\n", rom.c_str());
    return 1;
  }
  for (int i = 0; i < 300; ++i) console->runFrame();
  // Both captures come from the same console frame, as no runFrame lies between them. The figures
  // for the two strides thus differ by the row packing and not by the picture.
  const Frame packed = capture(console->framePlanes(), 320);
  // A stride of 347 leaves 27 unused pixels per row. That makes packedFrameStreams copy each plane
  // it is given, where a stride equal to the width of 320 takes its early return.
  const Frame bordered = capture(console->framePlanes(), 347);
  cpuPreparation(packed, "stride 320");
  cpuPreparation(bordered, "stride 347, repacked");
  cpuPreparation(packed, "stride 320, dedither on", true);
  blockFigures();

  // SDL starts after the CPU figures, so these are still printed on a machine without a display.
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "error: SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  // The attributes apply to windows and contexts created afterwards, so they must come before both
  // calls below.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("render_bench", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    std::fprintf(stderr, "error: no OpenGL 3.2 core context: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_MakeCurrent(window, context);
  {
    // Each program's compile and link, as init builds it.
    OpenGLGameRenderer r;
    r.init(8, 8);
    if (!r.glLoaded) return 1;
    const char* names[OpenGLGameRenderer::kProgramCount] = {
        "passthrough", "hybrid",  "analysis", "edge decisions", "dedither guard",
        "blur",        "metrics", "detail",   "reconstruct",    "fallback detail"};
    for (int p = 0; p < OpenGLGameRenderer::kProgramCount; ++p) {
      // The metrics program is built with a define in front of its text and with the last flag of
      // linkProgram set. The text is put together before the clock starts.
      const std::string text =
          (p == OpenGLGameRenderer::kMetricsProgram ? "#define ZOZURE_DIDARU_BUILD_METRICS\n" : "") +
          std::string(r.fragmentTexts[size_t(p)]);
      const auto t0 = Clock::now();
      const GLuint program = r.linkProgram(r.compileShader(GL_VERTEX_SHADER, shaders::kVertSrc),
                                           r.compileShader(GL_FRAGMENT_SHADER, text.c_str()),
                                           p == OpenGLGameRenderer::kMetricsProgram);
      GLint linked = 0;
      // Drivers may compile and link in the background. Asking for the link status waits for the
      // result, so the time printed next covers the whole job.
      r.gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
      std::printf("gl compile+link %s: %.1f ms%s\n", names[p], msSince(t0), linked ? "" : " (failed)");
      r.gl.DeleteProgram(program);
    }
    r.shutdown();
  }
  for (int variant = 0; variant < 4; ++variant) {
    const ShaderMode mode = variant == 0   ? ShaderMode::None
                            : variant == 1 ? ShaderMode::Hybrid
                                           : ShaderMode::ZozureDidaru;
    const bool fallback = variant == 3;
    for (auto [W, H] : {std::pair{960, 672}, std::pair{1920, 1344}}) {
      OpenGLGameRenderer r;
      r.forceFallbackDetail = fallback;
      // Timer queries for the passes' GPU times; dedither on as the program's
      // default look.
      setenv("GENESIS_SHADER_PROFILE", "1", 1);
      if (mode == ShaderMode::ZozureDidaru) setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
      r.init(320, 224);
      unsetenv("GENESIS_SHADER_PROFILE");
      unsetenv("GENESIS_ZOZUREDIDARU_DEDITHER");
      r.profileUniforms = interfaceBlock();
      r.setFilterMode(false);
      r.setShaderMode(mode);
      if (!r.glLoaded) return 1;
      GLuint texture = 0, framebuffer = 0;
      // Drawing goes to a texture of the measured size, because the window is hidden and only 64 x
      // 64.
      r.createColorTarget(texture, framebuffer, W, H, "Bench output", GL_RGBA8);
      const RenderFrameStreams s = packed.streams();
      auto frame = [&] {
        r.upload(s, false);
        r.drawToFramebuffer(W, H, ScalingMode::Integer, AspectRatio::Auto, framebuffer);
        // Waits until the GPU has completed the frame. Without it the loop would time little more
        // than the queuing of commands.
        r.gl.Finish();
      };
      for (int i = 0; i < 5; ++i) frame();
      const int runs = 40;
      const uint64_t before = AllocationCounter::count();
      const auto t0 = Clock::now();
      for (int i = 0; i < runs; ++i) frame();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / runs;
      const char* name = mode == ShaderMode::None     ? "passthrough"
                         : mode == ShaderMode::Hybrid ? "hybrid"
                         : fallback                   ? "zozure_didaru fallback"
                                                      : "zozure_didaru";
      std::printf("gl upload+draw %s %dx%d: %.2f ms per frame, %.2f allocations per frame (%s)\n", name, W, H,
                  ms, double(AllocationCounter::count() - before) / runs,
                  reinterpret_cast<const char*>(r.gl.GetString(GL_RENDERER)));
      // The timer queries are read back once the GPU has nothing left to do, so their results are
      // available.
      r.gl.Finish();
      r.resolveProfileQueries();
      std::printf("gl %s %dx%d GPU:", name, W, H);
      for (int stat = 0; stat < OpenGLGameRenderer::kStatCount; ++stat) {
        const ShaderPassProfileStats& st = r.profileStats[size_t(stat)];
        if (st.gpuSamples)
          std::printf(" %s %.3f ms", kOpenGLStatNames[stat],
                      double(st.gpuNanoseconds) / double(st.gpuSamples) / 1e6);
      }
      std::printf("\n");
      // The output target belongs to the bench and not to the renderer. It is deleted through the
      // renderer's function table, hence before shutdown.
      r.gl.DeleteFramebuffers(1, &framebuffer);
      r.gl.DeleteTextures(1, &texture);
      r.shutdown();
    }
  }
  SDL_GL_DestroyContext(context);
  SDL_DestroyWindow(window);
  // A failure in the Vulkan part becomes the exit status, but SDL_Quit still runs. The OpenGL
  // context and window are destroyed first, since vulkanFigures opens windows of its own.
  const int status = vulkanFigures(packed);
  SDL_Quit();
  return status;
}
