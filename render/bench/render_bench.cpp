// render_bench: the per-upload CPU preparation in ZozureDidaru mode, the
// allocations of a steady frame, and the OpenGL upload plus draw time of
// passthrough and hybrid, for a 320 x 224 frame from the console.
#include <SDL3/SDL.h>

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
#include "render/tests/frame_planes.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}

void* operator new(size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

class CpuRenderer : public GameRenderer {
 public:
  void init(int w, int h) override {
    width = w;
    height = h;
  }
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
Frame capture(const VDP& vdp, int stride) {
  Frame f;
  f.allocate(320, 224, stride);
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 320; ++x) {
      const size_t s = size_t(y) * kOutputWidth + size_t(x), d = size_t(y) * size_t(stride) + size_t(x);
      f.color[d] = vdp.colorPlane[s];
      f.rich[d] = vdp.metadataPlane[s];
      f.underColor[d] = vdp.underlayPlane[s];
      f.underMeta[d] = vdp.underlayMetadataPlane[s];
      f.candidate[d] = vdp.transparentPlane[s];
      f.keys[d] = vdp.patternKeyPlane ? vdp.patternKeyPlane[s] : 0;
      f.layer[d] = vdp.layerPlane[s];
    }
  return f;
}

void cpuPreparation(const Frame& frame, const char* what) {
  CpuRenderer r;
  r.init(320, 224);
  r.setShaderMode(ShaderMode::ZozureDidaru);
  const RenderFrameStreams s = frame.streams();
  for (int i = 0; i < 20; ++i) r.upload(s, false);
  const int runs = 2000;
  const uint64_t before = gAllocations.load();
  const auto t0 = Clock::now();
  for (int i = 0; i < runs; ++i) r.upload(s, false);
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / runs;
  std::printf("cpu preparation (%s): %.1f us per upload, %.2f allocations per steady frame\n", what, us,
              double(gAllocations.load() - before) / runs);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string rom = argc > 1 ? argv[1] : "../shared/testdata/roms/miniplanets.bin";
  auto console = std::make_unique<Genesis>();
  if (!console->loadROM(rom.c_str())) {
    std::fprintf(stderr, "error: cannot load %s\n", rom.c_str());
    return 1;
  }
  for (int i = 0; i < 300; ++i) console->runFrame();
  const Frame packed = capture(*console->vdp, 320);
  const Frame bordered = capture(*console->vdp, 347);
  cpuPreparation(packed, "stride 320");
  cpuPreparation(bordered, "stride 347, repacked");

  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "error: SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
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
  for (ShaderMode mode : {ShaderMode::None, ShaderMode::Hybrid, ShaderMode::ZozureDidaru}) {
    for (auto [W, H] : {std::pair{960, 672}, std::pair{1920, 1344}}) {
      OpenGLGameRenderer r;
      r.init(320, 224);
      r.setFilterMode(false);
      r.setShaderMode(mode);
      if (!r.glLoaded) return 1;
      GLuint texture = 0, framebuffer = 0;
      r.createColorTarget(texture, framebuffer, W, H, "Bench output", GL_RGBA8);
      const RenderFrameStreams s = packed.streams();
      auto frame = [&] {
        r.upload(s, false);
        r.drawToFramebuffer(W, H, ScalingMode::Integer, AspectRatio::Auto, framebuffer);
        r.gl.Finish();
      };
      for (int i = 0; i < 5; ++i) frame();
      const int runs = 40;
      const uint64_t before = gAllocations.load();
      const auto t0 = Clock::now();
      for (int i = 0; i < runs; ++i) frame();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / runs;
      const char* name = mode == ShaderMode::None     ? "passthrough"
                         : mode == ShaderMode::Hybrid ? "hybrid"
                                                      : "zozure_didaru (stand-in passes)";
      std::printf("gl upload+draw %s %dx%d: %.2f ms per frame, %.2f allocations per frame (%s)\n", name, W, H,
                  ms, double(gAllocations.load() - before) / runs,
                  reinterpret_cast<const char*>(r.gl.GetString(GL_RENDERER)));
      r.gl.DeleteFramebuffers(1, &framebuffer);
      r.gl.DeleteTextures(1, &texture);
      r.shutdown();
    }
  }
  SDL_GL_DestroyContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
