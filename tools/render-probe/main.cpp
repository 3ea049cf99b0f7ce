// zudarodi-render-probe: runs a ROM like the headless runner, hands the last
// frame with all its planes to a renderer as the shell will and writes the
// picture as a binary PPM. OpenGL draws offscreen in a hidden window; Vulkan
// presents in a window of the output size and reads the presented image back.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "render/opengl_game_renderer.h"
#include "render/vulkan_game_renderer.h"
#include "tools/render-probe/probe_options.h"

namespace {

// The frame as the shell describes it: 320 pixels a row, the active lines
// (240 for a PAL frame of 224), doubled when interlaced.
RenderFrameStreams describeFrame(const VDP& vdp, int& rows) {
  const bool interlaced = vdp.registers.interlaceMode == 1 || vdp.registers.interlaceMode == 3;
  rows = vdp.registers.activeLines;
  if (vdp.isPal() && rows == 224) rows = 240;
  if (interlaced) rows *= 2;
  RenderFrameStreams f{};
  f.color = vdp.colorPlane.data();
  f.rawColor = vdp.colorPlane.data();
  f.layer = vdp.layerPlane.data();
  f.richMetadata = vdp.metadataPlane.data();
  f.underlayColor = vdp.underlayPlane.data();
  f.underlayMetadata = vdp.underlayMetadataPlane.data();
  f.transparentCandidateMetadata = vdp.transparentPlane.data();
  const bool keys = vdp.capture.patternKeyPlane && vdp.registers.interlaceMode != 1;
  f.patternKeys = keys ? vdp.capture.patternKeyPlane.get() : nullptr;
  if (keys) {
    f.patternSnapshots = vdp.capture.patternSnapshots.records;
    f.patternSnapshotOverflow = vdp.capture.patternSnapshots.overflowCount;
  }
  f.rowStride = kOutputWidth;
  f.rowsPerLine = interlaced ? 2 : 1;
  f.activeWidth = vdp.registers.activeWidth;
  return f;
}

bool writePpmAtomically(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    if (!out) return false;
    char header[64];
    const int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    out.write(header, n);
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}

int drawOpenGL(const render_probe::Options& options, const RenderFrameStreams& frame, int rows) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("zudarodi-render-probe", options.width, options.height,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    std::fprintf(stderr, "error: no OpenGL 3.2 core context: %s\n", SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    return 1;
  }
  SDL_GL_MakeCurrent(window, context);

  OpenGLGameRenderer renderer;
  renderer.init(kOutputWidth, rows);
  int status = 0;
  if (!renderer.glLoaded) {
    status = 1;
  } else {
    renderer.setFilterMode(options.bilinear);
    renderer.setShaderMode(options.shader);
    if (options.debugView) renderer.setZozureDidaruDebugMode(options.debugView);
    renderer.rawComparisonSplit = options.split;
    renderer.upload(frame, false);

    // The shell's main loop clears to opaque black before the picture.
    const int W = options.width, H = options.height;
    GLFunctions& gl = renderer.gl;
    GLuint texture = 0, framebuffer = 0;
    if (!renderer.createColorTarget(texture, framebuffer, W, H, "Probe output", GL_RGBA8)) {
      status = 1;
    } else {
      gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      gl.Viewport(0, 0, W, H);
      gl.ClearColor(0, 0, 0, 1);
      gl.Clear(GL_COLOR_BUFFER_BIT);
      // Offscreen, the picture lies upright: row 0 is the top row.
      renderer.drawToFramebuffer(W, H, options.scaling, options.aspect, framebuffer);
      std::vector<uint8_t> rgb(size_t(W) * size_t(H) * 3);
      gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
      gl.ReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      gl.DeleteFramebuffers(1, &framebuffer);
      gl.DeleteTextures(1, &texture);
      if (!writePpmAtomically(options.out, W, H, rgb)) {
        std::fprintf(stderr, "error: cannot write %s\n", options.out.c_str());
        status = 1;
      }
    }
    renderer.shutdown();
  }
  SDL_GL_DestroyContext(context);
  SDL_DestroyWindow(window);
  return status;
}

// The shell's Vulkan path: a window of the output size, the context and the
// interface's Vulkan backend, one host frame, the presented image read back.
int drawVulkan(const render_probe::Options& options, const RenderFrameStreams& frame, int rows) {
  if (!SDL_Vulkan_LoadLibrary(nullptr)) {
    std::fprintf(stderr, "error: no Vulkan loader: %s\n", SDL_GetError());
    return 1;
  }
  const int W = options.width, H = options.height;
  SDL_Window* window = SDL_CreateWindow("zudarodi-render-probe", W, H, SDL_WINDOW_VULKAN);
  if (!window) {
    std::fprintf(stderr, "error: SDL_CreateWindow: %s\n", SDL_GetError());
    SDL_Vulkan_UnloadLibrary();
    return 1;
  }
  SDL_SyncWindow(window);
  ImGui::CreateContext();
  int status = 1;
  bool backend = false;
  if (!g_vkCtx.init(window, true)) {
    std::fprintf(stderr, "error: the Vulkan device did not start\n");
  } else {
    ImGui_ImplVulkan_InitInfo info = g_vkCtx.imguiInitInfo();
    backend = ImGui_ImplVulkan_Init(&info);
  }
  if (backend && (g_vkCtx.windowData.Width != W || g_vkCtx.windowData.Height != H)) {
    std::fprintf(stderr, "error: the window is %dx%d, not %dx%d\n", g_vkCtx.windowData.Width,
                 g_vkCtx.windowData.Height, W, H);
  } else if (backend) {
    VulkanGameRenderer renderer;
    renderer.init(kOutputWidth, rows);
    renderer.setFilterMode(options.bilinear);
    renderer.setShaderMode(options.shader);
    if (options.debugView) renderer.setZozureDidaruDebugMode(options.debugView);
    renderer.rawComparisonSplit = options.split;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    for (int i = 0; i < 100 && !cmd; ++i) cmd = g_vkCtx.beginFrame();
    if (!cmd) {
      std::fprintf(stderr, "error: no swapchain image\n");
    } else {
      renderer.resize(kOutputWidth, rows);
      renderer.upload(frame, false);
      renderer.draw(W, H, options.scaling, options.aspect);
      const std::string temp = options.out + ".tmp";
      if (g_vkCtx.endFrame(cmd, temp.c_str())) {
        std::error_code ec;
        std::filesystem::rename(temp, options.out, ec);
        if (!ec) status = 0;
      }
      if (status != 0) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        std::fprintf(stderr, "error: cannot write %s\n", options.out.c_str());
      }
    }
    renderer.shutdown();
  }
  if (backend) ImGui_ImplVulkan_Shutdown();
  g_vkCtx.shutdown();
  ImGui::DestroyContext();
  SDL_DestroyWindow(window);
  SDL_Vulkan_UnloadLibrary();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = render_probe::parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "error: %s\n%s", error.c_str(), render_probe::kUsage);
    return 1;
  }
  auto console = std::make_unique<Genesis>();
  // The probe hands the metadata, exact-provenance and pattern-key planes to
  // the renderer's scalers and shader.
  console->requestCapture(Genesis::CaptureConsumer::Shader, Genesis::CaptureRequest::all());
  if (!console->loadROM(options->rom.c_str())) {
    std::fprintf(stderr, "error: cannot load %s: %s\n", options->rom.c_str(), console->loadError.c_str());
    return 1;
  }
  for (uint64_t i = 0; i < options->frames; ++i) console->runFrame();

  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "error: SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  int rows = 0;
  const RenderFrameStreams frame = describeFrame(*console->vdp, rows);
  const int status = options->renderer == render_probe::Renderer::Vulkan ? drawVulkan(*options, frame, rows)
                                                                         : drawOpenGL(*options, frame, rows);
  SDL_Quit();
  return status;
}
