// zudarodi-render-probe: runs a ROM like the headless runner (or reads a
// folder of frame planes, or a prototype fixture folder), hands the frame with all its planes to a
// renderer as the shell will (a fixture's planes through the prepared-plane
// seam) and writes the picture as a binary PPM. OpenGL draws offscreen in a
// hidden window; Vulkan presents in a window of the output size and reads the
// presented image back. It can also write a fixture of the frame, dump every
// pass target and check each against the CPU reference.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/user_file.h"
#include "machine/genesis.h"
#include "render/opengl_game_renderer.h"
#include "render/output_geometry.h"
#include "render/vulkan_game_renderer.h"
#include "tools/render-probe/planes_folder.h"
#include "tools/render-probe/probe_options.h"
#include "vision/reference/fixture_reader.h"
#include "vision/reference/reference_check.h"

namespace {

// The frame to draw: a ROM's planes as the shell describes them, a planes
// folder's, or a fixture's prepared planes.
struct ProbeFrame {
  bool prepared = false;
  RenderFrameStreams streams{};
  ZozureDidaruPreparedPlanes planes;
  render_probe::PlanesFolder folder;
  int width = 0, rows = 0;
};

// A planes folder as the shell would hand the frame: packed rows, the
// colour plane also the raw colour, absent planes null.
RenderFrameStreams describeFolder(const render_probe::PlanesFolder& p) {
  auto plane = [](const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); };
  RenderFrameStreams f{};
  f.color = p.color.data();
  f.rawColor = p.color.data();
  f.layer = p.layer.data();
  f.richMetadata = p.rich.data();
  f.underlayColor = plane(p.underColor);
  f.underlayMetadata = plane(p.underMeta);
  f.transparentCandidateMetadata = plane(p.candidate);
  f.patternKeys = plane(p.keys);
  f.patternSnapshots = p.snapshots;
  f.patternSnapshotOverflow = 0;
  f.rowStride = p.width;
  f.rowsPerLine = 1;
  f.activeWidth = p.width;
  return f;
}

// The frame as the shell describes it: 320 pixels a row, the active lines
// (240 for a PAL frame of 224), doubled when interlaced.
RenderFrameStreams describeFrame(const VDPFramePlanes& p, int& rows) {
  const bool interlaced = p.interlaceMode == 1 || p.interlaceMode == 3;
  rows = p.rows;
  RenderFrameStreams f{};
  f.color = p.color;
  f.rawColor = p.color;
  f.layer = p.layer;
  f.richMetadata = p.richMetadata;
  f.underlayColor = p.underlayColor;
  f.underlayMetadata = p.underlayMetadata;
  f.transparentCandidateMetadata = p.transparentCandidateMetadata;
  const bool keys = p.patternKeys && p.interlaceMode != 1;
  f.patternKeys = keys ? p.patternKeys : nullptr;
  if (keys) {
    f.patternSnapshots = p.patternSnapshots;
    f.patternSnapshotOverflow = p.patternSnapshotOverflow;
  }
  f.rowStride = kOutputWidth;
  f.rowsPerLine = interlaced ? 2 : 1;
  f.activeWidth = p.activeWidth;
  return f;
}

// Through a temporary sibling renamed over the target: a full disk never
// leaves a short file behind a success.
bool writeFileAtomically(const std::filesystem::path& path, const void* data, size_t size) {
  return UserFile::writeAtomically(path, std::string_view(static_cast<const char*>(data), size), nullptr);
}

bool writePpm(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
  char header[64];
  const int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
  std::string bytes(header, size_t(n));
  bytes.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
  return writeFileAtomically(path, bytes.data(), bytes.size());
}

// The OpenGL fixture queue's writer, remembering its result.
int g_fixtureResult = 0;  // 0 none written, 1 written, -1 failed
bool recordingFixtureWriter(const std::filesystem::path& directory,
                            const ZozureDidaruPrototypeFixtureFrame& frame) {
  const bool ok = writeZozureDidaruPrototypeFixture(directory, frame);
  g_fixtureResult = ok ? 1 : -1;
  return ok;
}

template <typename Renderer>
void setUpRenderer(Renderer& renderer, const render_probe::Options& options) {
  renderer.setFilterMode(options.bilinear);
  renderer.setShaderMode(options.shader);
  if (options.debugView) renderer.setZozureDidaruDebugMode(options.debugView);
  renderer.rawComparisonSplit = options.split;
  renderer.forceFallbackDetail = options.fallback;
  // The block as the program builds it at start-up: the interface's
  // defaults with the --tuning values.
  renderer.setZozureDidaruTuning(options.tuning);
  renderer.profileUniforms =
      zozureDidaruProfileUniformsFor(options.tuning, ZozureDidaruProfile{}, options.controls);
}

template <typename Renderer>
void uploadFrame(Renderer& renderer, const ProbeFrame& frame) {
  if (frame.prepared)
    renderer.uploadPrepared(frame.planes.frame());
  else
    renderer.upload(frame.streams, false);
}

// --dump-targets and --check-reference, once the frame is drawn (and, on
// Vulkan, completed). 0, or 1 when a file could not be written or a target
// is outside its tolerance.
template <typename Renderer>
int afterDraw(Renderer& renderer, const render_probe::Options& options, ProbeFrame& frame,
              bool detailAvailable) {
  int status = 0;
  if (!options.dumpTargets.empty()) {
    const std::filesystem::path dir = options.dumpTargets;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string listing;
    for (int t = 0; t < kZozureDidaruTargetCount; ++t) {
      const ZozureDidaruTarget target = ZozureDidaruTarget(t);
      ZozureDidaruTargetImage image;
      if (!renderer.readZozureDidaruTarget(target, image)) continue;
      const ZozureDidaruTargetFormat& format = zozureDidaruTargetFormat(target);
      // Little-endian floats are the host's own on the platforms we build for.
      const bool written =
          format.isFloat
              ? writeFileAtomically(dir / format.file, image.floats.data(), image.floats.size() * 4)
              : writeFileAtomically(dir / format.file, image.bytes.data(), image.bytes.size());
      if (!written) {
        std::fprintf(stderr, "error: cannot write %s\n", (dir / format.file).string().c_str());
        status = 1;
      }
      listing += std::string(format.file) + " " + std::to_string(image.width) + " " +
                 std::to_string(image.height) + " " + std::to_string(image.layers) + " " +
                 (format.isFloat ? "rgba32f" : "rgba8") + "\n";
    }
    if (!writeFileAtomically(dir / "targets.txt", listing.data(), listing.size())) {
      std::fprintf(stderr, "error: cannot write %s\n", (dir / "targets.txt").string().c_str());
      status = 1;
    }
  }
  if (options.checkReference) {
    if (!frame.prepared) renderer.zozureDidaruPreparedPlanesOf(frame.streams, detailAvailable, frame.planes);
    zdref::FrameSettings s;
    s.shaderMode = int(renderer.shaderMode);
    s.tuning = renderer.tuning;
    s.storedBlock = renderer.profileUniforms;
    s.debugMode = renderer.debugMode;
    s.dedither = renderer.deditherEnabled;
    s.detailAvailable = detailAvailable;
    s.activeWidth = renderer.activeWidth;
    const OutputGeometry g = computeOutputGeometry(
        {options.width, options.height, renderer.width, renderer.height, renderer.rowsPerLine,
         options.scaling, options.aspect, renderer.shaderMode, renderer.zozureDidaruCompositeEffectOn()});
    s.workWidth = g.workWidth;
    s.workHeight = g.workHeight;
    const auto verdicts = zdref::checkFrame(frame.planes.frame(), s, renderer.zozureDidaruPassesRun,
                                            [&renderer](ZozureDidaruTarget t, ZozureDidaruTargetImage& out) {
                                              return renderer.readZozureDidaruTarget(t, out);
                                            });
    for (const zdref::TargetVerdict& v : verdicts) {
      std::printf("%s\n", zdref::summaryLine(v).c_str());
      if (!v.ok) {
        std::fprintf(stderr, "%s", v.report.c_str());
        status = 1;
      }
    }
  }
  return status;
}

int drawOpenGL(const render_probe::Options& options, ProbeFrame& frame) {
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
  renderer.init(frame.width, frame.rows);
  int status = 0;
  if (!renderer.glLoaded) {
    status = 1;
  } else {
    setUpRenderer(renderer, options);
    renderer.fixtureWriter = recordingFixtureWriter;
    if (!options.fixtureOut.empty()) renderer.requestZozureDidaruPrototypeFixture(options.fixtureOut);
    uploadFrame(renderer, frame);
    if (!options.fixtureOut.empty() && g_fixtureResult != 1) {
      if (g_fixtureResult == 0)
        std::fprintf(stderr,
                     "error: no fixture written: fixtures are written in the zozure_didaru shader mode\n");
      status = 1;
    }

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
      if (!writePpm(options.out, W, H, rgb)) {
        std::fprintf(stderr, "error: cannot write %s\n", options.out.c_str());
        status = 1;
      }
      if (afterDraw(renderer, options, frame, renderer.detailProgramAvailable()) != 0) status = 1;
    }
    renderer.shutdown();
  }
  SDL_GL_DestroyContext(context);
  SDL_DestroyWindow(window);
  return status;
}

// The shell's Vulkan path: a window of the output size, the context and the
// interface's Vulkan backend, one host frame, the presented image read back.
int drawVulkan(const render_probe::Options& options, ProbeFrame& frame) {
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
    renderer.init(frame.width, frame.rows);
    setUpRenderer(renderer, options);
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    for (int i = 0; i < 100 && !cmd; ++i) cmd = g_vkCtx.beginFrame();
    if (!cmd) {
      std::fprintf(stderr, "error: no swapchain image\n");
    } else {
      renderer.resize(frame.width, frame.rows);
      uploadFrame(renderer, frame);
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
      const bool detail = renderer.resources->detailPipeline && !renderer.forceFallbackDetail;
      if (afterDraw(renderer, options, frame, detail) != 0) status = 1;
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

// Reads or runs the source `options` names into `frame` (and `console`,
// which keeps a ROM's planes); 0, or 1 with the reason printed.
int loadFrame(const render_probe::Options& options, ProbeFrame& frame, std::unique_ptr<Genesis>& console) {
  std::string error;
  frame = ProbeFrame{};
  console.reset();
  if (!options.fixture.empty()) {
    if (!readZozureDidaruPrototypeFixture(options.fixture, frame.planes, error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return 1;
    }
    frame.prepared = true;
    frame.width = frame.planes.width;
    frame.rows = frame.planes.height;
  } else if (!options.planes.empty()) {
    if (!render_probe::readPlanesFolder(options.planes, frame.folder, error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return 1;
    }
    frame.streams = describeFolder(frame.folder);
    frame.width = frame.folder.width;
    frame.rows = frame.folder.height;
  } else {
    console = std::make_unique<Genesis>();
    // The probe hands the metadata, exact-provenance and pattern-key planes
    // to the renderer's scalers and shader.
    console->requestCapture(Genesis::CaptureConsumer::Shader, Genesis::CaptureRequest::all());
    if (!console->loadROM(options.rom.c_str())) {
      std::fprintf(stderr, "error: cannot load %s: %s\n", options.rom.c_str(), console->loadError.c_str());
      return 1;
    }
    for (uint64_t i = 0; i < options.frames; ++i) console->runFrame();
    frame.streams = describeFrame(console->framePlanes(), frame.rows);
    frame.width = kOutputWidth;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto draws = render_probe::parseDraws(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!draws) {
    std::fprintf(stderr, "error: %s\n%s", error.c_str(), render_probe::kUsage);
    return 1;
  }
  for (const render_probe::Options& options : *draws) {
    if (options.renderer == render_probe::Renderer::Vulkan && !options.fixtureOut.empty()) {
      // The Vulkan renderer keeps the base's refusal of fixtures.
      std::fprintf(stderr, "error: the Vulkan renderer refused the prototype fixture request\n");
      return 1;
    }
  }
  // One process serves the draws one after another, each in a window and a
  // renderer of its own as if run alone; only a ROM's frame is shared.
  ProbeFrame frame;
  std::unique_ptr<Genesis> console;
  bool sdl = false;
  int status = 0;
  for (size_t d = 0; d < draws->size() && status == 0; ++d) {
    const render_probe::Options& options = (*draws)[d];
    if (d == 0 || !render_probe::sameRomFrame((*draws)[d - 1], options)) {
      if (loadFrame(options, frame, console) != 0) {
        status = 1;
        break;
      }
    }
    if (!sdl && !SDL_Init(SDL_INIT_VIDEO)) {
      std::fprintf(stderr, "error: SDL_Init: %s\n", SDL_GetError());
      return 1;
    }
    sdl = true;
    g_fixtureResult = 0;
    if (draws->size() > 1) {
      // Each draw's lines under its own heading, in order: what came before
      // is flushed first.
      std::fflush(stdout);
      std::printf("%s%zu\n", render_probe::kDrawHeading, d + 1);
      std::fflush(stdout);
    }
    status = options.renderer == render_probe::Renderer::Vulkan ? drawVulkan(options, frame)
                                                                : drawOpenGL(options, frame);
  }
  std::fflush(stdout);
  if (sdl) SDL_Quit();
  return status;
}
