/*
 * Draws emulated frames with OpenGL, either straight from the uploaded picture or through a chain
 * of shader passes that render into textures of their own. upload packs a frame, prepares its
 * planes and fills the source textures; draw then runs the chain when the mode or the composite
 * effect asks for it and presents the result on a quad. renderPreview sends the same drawing into
 * a separate texture and puts the disturbed context state back. Programs, side textures and pass
 * targets are made when first needed, and a missing one steers the drawing to a simpler path. init
 * has to come first because it loads the entry points, and shutdown needs the context still
 * current because it deletes the objects.
 */
#include "render/opengl_game_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/output_geometry.h"
#include "render/shaders.h"
#include "vision/zozure_didaru_shaders.h"

namespace {

// Limits how many timer queries wait for an answer. Once the list is full, timed still measures
// the CPU side of a pass but starts no query, so such a pass adds to count without adding a GPU
// sample.
constexpr size_t kMaxPendingQueries = 256;

// Treats a variable as on when it is set, not empty and not exactly "0". So "1" and "yes" turn a
// switch on, but so do "false" and "00".
bool envSwitchOn(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

// shutdown indexes this by Stat value, so the order must follow that enum; a name out of place
// would label another pass's times.
const char* const kStatNames[OpenGLGameRenderer::kStatCount] = {"Upload color",
                                                                "Upload sidecars",
                                                                "ZozureDidaru reconstruct",
                                                                "ZozureDidaru analysis",
                                                                "ZozureDidaru edge decisions",
                                                                "ZozureDidaru dedither",
                                                                "ZozureDidaru blur",
                                                                "ZozureDidaru metrics",
                                                                "ZozureDidaru detail",
                                                                "ZozureDidaru fallback detail",
                                                                "Final present"};

}  // namespace

// Makes no OpenGL call, since the table of entry points is empty until init.
OpenGLGameRenderer::OpenGLGameRenderer() {
  // program() indexes these by Program value, so the order matters. The detail source fills two
  // slots because the metrics program is a second build of the same text.
  fragmentTexts = {shaders::kFragPassthrough,
                   shaders::kFragHybrid,
                   shaders::kFragZozureDidaruAnalysis,
                   shaders::kFragZozureDidaruSharpEdgeAnalysis,
                   shaders::kFragZozureDidaruDeditherGuard,
                   shaders::kFragZozureDidaruHorizontalBlur,
                   shaders::kFragZozureDidaruDetail,  // metrics: built after the define
                   shaders::kFragZozureDidaruDetail,
                   shaders::kFragZozureDidaruReconstruct,
                   shaders::kFragZozureDidaruFallbackDetail};
}

// Deletes no OpenGL object: that is the work of shutdown, which has to run earlier, while the
// context is current.
OpenGLGameRenderer::~OpenGLGameRenderer() = default;

// Does nothing where the optional entry point is absent or the object was not created. The length
// of -1 tells OpenGL that the text ends at its null character.
void OpenGLGameRenderer::label(GLenum kind, GLuint name, const char* text) {
  if (gl.ObjectLabel && name) gl.ObjectLabel(kind, name, -1, text);
}

// Runs submit exactly once on either path and, when profiling, measures it twice: CPU time spent
// issuing the calls, and GPU time through a query answered later. OpenGL allows one active
// GL_TIME_ELAPSED query at a time, so one timed call must not sit inside another.
template <typename F>
void OpenGLGameRenderer::timed(Stat stat, bool record, F&& submit) {
  if (!profilingEnabled || !record) {
    submit();
    return;
  }
  ShaderPassProfileStats& s = profileStats[stat];
  const auto start = std::chrono::steady_clock::now();
  GLuint query = 0;
  // With the list full, query stays 0, which also skips the matching EndQuery below.
  if (pendingQueries.size() < kMaxPendingQueries) {
    gl.GenQueries(1, &query);
    gl.BeginQuery(GL_TIME_ELAPSED, query);
  }
  submit();
  if (query) {
    gl.EndQuery(GL_TIME_ELAPSED);
    // The entry keeps a pointer to its statistics so that the late answer reaches the right pass;
    // the statistics must stay where they are in memory until then.
    pendingQueries.push_back({query, &s, start});
  }
  s.cpuNanoseconds += uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  ++s.count;
}

// Collects the answers that have arrived, oldest first, and stops at the first one still
// outstanding. Asking for GL_QUERY_RESULT before it is available would make the CPU wait for the
// GPU, and profiling would then slow the frames it measures.
void OpenGLGameRenderer::resolveProfileQueries() {
  size_t done = 0;
  for (; done < pendingQueries.size(); ++done) {
    const PendingProfileQuery& p = pendingQueries[done];
    GLint available = 0;
    gl.GetQueryObjectiv(p.query, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) break;
    GLuint64 ns = 0;
    gl.GetQueryObjectui64v(p.query, GL_QUERY_RESULT, &ns);
    // Deleted before the plausibility test, so a rejected answer gives its query back too; the
    // loop still counts it as done and drops it from the list.
    gl.DeleteQueries(1, &p.query);
    // The pass cannot have taken longer than the time since it was
    // submitted: a longer answer is the driver's fault (llvmpipe answers a
    // query whose start it missed with its whole clock) and is left out.
    const auto passed = std::chrono::steady_clock::now() - p.begun;
    if (ns > uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(passed).count())) continue;
    p.stats->gpuNanoseconds += ns;
    ++p.stats->gpuSamples;
    // A zero answer still counts as a sample and so lowers the average; the separate count lets
    // the report show how many there were.
    if (ns == 0) ++p.stats->gpuZeroSamples;
  }
  // Removes the finished entries from the front. If the first query was not ready, done is 0 and
  // the list stays as it is.
  pendingQueries.erase(pendingQueries.begin(), pendingQueries.begin() + std::ptrdiff_t(done));
}

// Returns a shader name even when compilation fails: the error is printed, with the log cut to the
// buffer, and program() reads the compile status again to decide.
GLuint OpenGLGameRenderer::compileShader(GLenum kind, const char* text) {
  const GLuint shader = gl.CreateShader(kind);
  // OpenGL joins the two strings in this order, so what the prelude declares is in force for the
  // shader text. The null length array below means that both strings end at their null character.
  const char* sources[2] = {shaders::kGLPrelude, text};
  gl.ShaderSource(shader, 2, sources, nullptr);
  gl.CompileShader(shader);
  GLint ok = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "Shader compile error: %s\n", log);
  }
  return shader;
}

// Takes over both shaders and deletes them whether or not the link succeeds, so the caller must
// read their compile status beforehand. A failed link is printed and the program still returned,
// for the caller to check and discard.
GLuint OpenGLGameRenderer::linkProgram(GLuint vertex, GLuint fragment, bool metricsOutputs) {
  const GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vertex);
  gl.AttachShader(program, fragment);
  // Locations take effect at link time, so they are bound before it. Fixing them at 0 and 1 lets
  // the single vertex array made in init serve the programs built here.
  gl.BindAttribLocation(program, 0, "aPos");
  gl.BindAttribLocation(program, 1, "aUV");
  // Ties output i to draw buffer i, and renderZozureDidaruPass attaches layer i of the metrics
  // texture there. Without this the linker could number the outputs in another order and the
  // values would land in the wrong layers.
  if (metricsOutputs) {
    gl.BindFragDataLocation(program, 0, "metricValues0");
    gl.BindFragDataLocation(program, 1, "metricValues1");
    gl.BindFragDataLocation(program, 2, "metricValues2");
    gl.BindFragDataLocation(program, 3, "metricValues3");
  }
  gl.LinkProgram(program);
  GLint ok = 0;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "Shader link error: %s\n", log);
  }
  // A deleted shader that is still attached lives on until its program goes, so this leaves
  // nothing to clean up later.
  gl.DeleteShader(vertex);
  gl.DeleteShader(fragment);
  return program;
}

// Makes a texture and a framebuffer that draws into it, or leaves both names 0 on failure so that
// callers can test them. It overwrites the names it is given, so old objects must be deleted
// first. It also leaves framebuffer 0 bound, which a caller in the middle of other drawing has to
// undo.
bool OpenGLGameRenderer::createColorTarget(GLuint& texture, GLuint& framebuffer, int w, int h,
                                           const char* text, GLenum internalFormat) {
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  // The null pointer reserves storage without filling it; the contents are undefined until a pass
  // draws or an upload writes.
  gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The default minifying filter expects mipmaps, and this texture has one level, so without an
  // explicit filter it would be incomplete for sampling.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  label(GL_TEXTURE, texture, text);
  gl.GenFramebuffers(1, &framebuffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    std::fprintf(stderr, "%s framebuffer incomplete: 0x%X\n", text, status);
    gl.DeleteFramebuffers(1, &framebuffer);
    gl.DeleteTextures(1, &texture);
    framebuffer = 0;
    texture = 0;
    return false;
  }
  return true;
}

// Storage is fixed at the current width and height, so a change of size means deleting and
// remaking the texture. With null data the texels stay undefined until the first upload.
void OpenGLGameRenderer::makeSourceTexture(GLuint& texture, bool linear, const void* data) {
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
  const GLint f = linear ? GL_LINEAR : GL_NEAREST;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void OpenGLGameRenderer::createSourceTextures() {
  makeSourceTexture(gameTexture, linearFilter, nullptr);
}

// Only the ZozureDidaru chain reads the side textures: they are made at its
// first upload or draw, so a picture without it (the first frame's among
// them) never allocates them.
void OpenGLGameRenderer::ensureSideTextures() {
  // This one name stands for the whole group: the side textures are made together here and deleted
  // together in deleteSourceTextures.
  if (richMetadataTexture) return;
  makeSourceTexture(richMetadataTexture, false, nullptr);
  // The overlay starts as zeros because a frame without an overlay uploads nothing to it as long
  // as meshOverlayCleared holds. The std::max calls keep a negative size from turning into a huge
  // unsigned count.
  const std::vector<uint32_t> zeros(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
  makeSourceTexture(meshOverlayTexture, true, zeros.data());
  meshOverlayCleared = true;
  makeSourceTexture(transparentCandidateTexture, false, nullptr);
  makeSourceTexture(underlayColorTexture, false, nullptr);
  makeSourceTexture(underlayMetadataTexture, false, nullptr);
}

// Clearing the names matters as much as deleting the textures: ensureSideTextures takes a name
// that is not 0 as proof that the group exists.
void OpenGLGameRenderer::deleteSourceTextures() {
  for (GLuint* t : {&gameTexture, &richMetadataTexture, &meshOverlayTexture, &transparentCandidateTexture,
                    &underlayColorTexture, &underlayMetadataTexture}) {
    if (*t) gl.DeleteTextures(1, t);
    *t = 0;
  }
}

// Builds a program at its first request and returns the remembered result afterwards, 0 if it
// could not be built. Callers treat 0 as "not available" and skip the pass or choose another one.
GLuint OpenGLGameRenderer::program(Program p) {
  if (programBuilt[p]) return programs[p];
  // Set before the attempt, so a shader that fails is not compiled again, and its error not
  // printed again, on each frame.
  programBuilt[p] = true;
  // The string has to live until compileShader has read it, because text below points into it.
  // compileShader puts the prelude in front, so the final order is prelude, define, detail source.
  const std::string metricsText =
      p == kMetricsProgram ? std::string("#define ZOZURE_DIDARU_BUILD_METRICS\n") + fragmentTexts[p]
                           : std::string();
  const char* text = p == kMetricsProgram ? metricsText.c_str() : fragmentTexts[p];
  const GLuint vertex = compileShader(GL_VERTEX_SHADER, shaders::kVertSrc);
  const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, text);
  GLint vertexOk = 0, fragmentOk = 0;
  gl.GetShaderiv(vertex, GL_COMPILE_STATUS, &vertexOk);
  gl.GetShaderiv(fragment, GL_COMPILE_STATUS, &fragmentOk);
  // The compile results were read above because this call deletes both shaders.
  GLuint built = linkProgram(vertex, fragment, p == kMetricsProgram);
  GLint linked = 0;
  gl.GetProgramiv(built, GL_LINK_STATUS, &linked);
  // A broken program is unavailable: the chain then takes the fallbacks
  // designed for a missing one instead of drawing garbage.
  if (!vertexOk || !fragmentOk || !linked) {
    gl.DeleteProgram(built);
    built = 0;
  }
  programs[p] = built;
  // Connects the block of these programs to binding point 0, where renderZozureDidaruPass binds
  // the profile buffer. A linker may drop an unused block, in which case the index is invalid and
  // there is nothing to connect.
  if (built &&
      (p == kBlurProgram || p == kMetricsProgram || p == kDetailProgram || p == kFallbackDetailProgram)) {
    const GLuint block = gl.GetUniformBlockIndex(built, "ZozureDidaruProfileBlock");
    if (block != GL_INVALID_INDEX) gl.UniformBlockBinding(built, block, 0);
  }
  return built;
}

// Loads the entry points once and then creates what the plain picture needs. If loading fails,
// glLoaded stays false, no object is made and shutdown returns at once.
void OpenGLGameRenderer::init(int w, int h) {
  if (!glLoaded) {
    std::string missing;
    glLoaded = loadGLFunctions(gl, &missing);
    if (!glLoaded) {
      std::fprintf(stderr, "OpenGL entry point missing: %s\n", missing.c_str());
      return;
    }
  }
  width = w;
  height = h;
  // The switch can turn the dedither pass on only while deditherAvailable holds; that flag is
  // cleared for good when its float target cannot be made.
  deditherEnabled = envSwitchOn("GENESIS_ZOZUREDIDARU_DEDITHER") ? deditherAvailable : false;
  previewDirty = true;
  if (const char* debug = std::getenv("GENESIS_ZOZUREDIDARU_DEBUG"))
    setZozureDidaruDebugMode(std::atoi(debug));

  profilingEnabled = false;
  if (envSwitchOn("GENESIS_SHADER_PROFILE") || envSwitchOn("GENESIS_ZOZUREDIDARU_GPU_TIMERS")) {
    // A counter of 0 bits means that the driver accepts the query type but cannot measure time, so
    // profiling stays off rather than report zeros.
    GLint bits = 0;
    gl.GetQueryiv(GL_TIME_ELAPSED, GL_QUERY_COUNTER_BITS, &bits);
    if (bits > 0) {
      profilingEnabled = true;
      pendingQueries.reserve(kMaxPendingQueries);
    } else {
      std::printf("Shader profile (OpenGL): GL_TIME_ELAPSED timer queries unsupported\n");
    }
  }

  createSourceTextures();

  // The programs are built as they are first asked for (program()): a
  // picture without the shader chain needs the passthrough alone, and the
  // others' compile stays off the way to the first frame.
  programBuilt.fill(false);
  // Allocates the full size of the block once; renderZozureDidaruPass later overwrites the
  // contents without reallocating.
  gl.GenBuffers(1, &profileBuffer);
  gl.BindBuffer(GL_UNIFORM_BUFFER, profileBuffer);
  gl.BufferData(GL_UNIFORM_BUFFER, sizeof(ZozureDidaruProfileUniforms), &profileUniforms, GL_DYNAMIC_DRAW);
  gl.BindBuffer(GL_UNIFORM_BUFFER, 0);

  presentProgram = program(kPassthroughProgram);
  presentMvp = presentProgram ? gl.GetUniformLocation(presentProgram, "uMVP") : -1;
  // A location of -1 makes glUniform calls do nothing. The two resolutions are needed for the
  // hybrid program, and setShaderMode looks them up.
  presentInputRes = presentOutputRes = -1;

  gl.GenVertexArrays(1, &quadArray);
  gl.GenBuffers(1, &quadBuffer);
  gl.BindVertexArray(quadArray);
  gl.BindBuffer(GL_ARRAY_BUFFER, quadBuffer);
  // Room for one quad: 6 vertices of 4 floats of 4 bytes is 96 bytes.
  gl.BufferData(GL_ARRAY_BUFFER, 96, nullptr, GL_DYNAMIC_DRAW);
  gl.EnableVertexAttribArray(0);
  // Each vertex takes 16 bytes: two position floats at offset 0 and two texture coordinates at
  // offset 8. The call records the buffer bound at this moment in the vertex array, so quadBuffer
  // must be bound first; drawQuad then needs to bind just the array.
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
  gl.EnableVertexAttribArray(1);
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Rebuilds what depends on the source size and keeps the programs, which do not. An unchanged size
// returns early and keeps the uploaded picture.
void OpenGLGameRenderer::resize(int w, int h) {
  if (w == width && h == height) return;
  previewDirty = true;
  rawComparisonValid = false;
  // Gives the raw comparison a new try, since upload turns it off when its texture cannot be made
  // at some size.
  rawComparisonEnabled = true;
  width = w;
  height = h;
  destroyZozureDidaruTargets();
  deleteSourceTextures();
  createSourceTextures();
}

// Leaves the texture bound on the active unit, and upload relies on that when it writes the raw
// comparison frame straight after this call.
void OpenGLGameRenderer::setTexture2DFilter(GLuint texture, bool linear) {
  const GLint f = linear ? GL_LINEAR : GL_NEAREST;
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

// Changes the game texture at once and remembers the choice for the others: the raw comparison
// texture takes it at its next upload, and the blur target while it is being presented.
void OpenGLGameRenderer::setFilterMode(bool linear) {
  previewDirty = true;
  linearFilter = linear;
  if (gameTexture) setTexture2DFilter(gameTexture, linear);
}

// Picks the program that puts the final picture on screen. ZozureDidaru mode uses the passthrough
// too, because its chain has already done the work when the result is presented. The uniform
// locations belong to one program and so are looked up again after the choice.
void OpenGLGameRenderer::setShaderMode(ShaderMode mode) {
  previewDirty = true;
  shaderMode = mode;
  if (mode == ShaderMode::None || mode == ShaderMode::ZozureDidaru)
    presentProgram = program(kPassthroughProgram);
  else if (mode == ShaderMode::Hybrid)
    presentProgram = program(kHybridProgram);
  presentMvp = presentProgram ? gl.GetUniformLocation(presentProgram, "uMVP") : -1;
  presentInputRes = presentProgram ? gl.GetUniformLocation(presentProgram, "uInputRes") : -1;
  presentOutputRes = presentProgram ? gl.GetUniformLocation(presentProgram, "uOutputRes") : -1;
}

// Queues the directory; the files are written by the next upload made in ZozureDidaru mode. The
// true result means that the request was accepted, not that the write succeeded.
bool OpenGLGameRenderer::requestZozureDidaruPrototypeFixture(const std::filesystem::path& directory) {
  pendingFixtures.push_back(directory);
  return true;
}

// Moves one frame into the textures: pack the planes, keep an unprocessed copy if the comparison
// needs it, prepare the working planes, upload the colours, then in ZozureDidaru mode the side
// planes. The copy is taken from the packed frame because the game texture may receive words with
// other alpha bytes.
void OpenGLGameRenderer::upload(const RenderFrameStreams& frame, bool previewRefresh) {
  const RenderFrameStreams packed = packedFrameStreams(frame);
  previewDirty = true;
  if (profilingEnabled) resolveProfileQueries();
  rawComparisonValid = false;
  // A refresh for the preview repeats a frame, so its uploads stay out of the profile.
  const bool record = !previewRefresh;

  // The unprocessed frame for "Compare with Raw".
  if (rawComparisonSplit > 0.0f && rawComparisonEnabled &&
      (shaderMode != ShaderMode::None || zozureDidaruCompositeEffectOn())) {
    if (!rawComparisonTexture || rawComparisonWidth != width || rawComparisonHeight != height) {
      if (rawComparisonTexture) gl.DeleteTextures(1, &rawComparisonTexture);
      rawComparisonTexture = 0;
      // createColorTarget ends with framebuffer 0 bound, so the caller's draw framebuffer is noted
      // here and bound again afterwards.
      GLint previous = 0;
      gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
      GLuint framebuffer = 0;
      rawComparisonEnabled =
          createColorTarget(rawComparisonTexture, framebuffer, width, height, "Raw comparison", GL_RGBA8);
      // The framebuffer served to check that the texture could be made; the comparison samples the
      // texture and does not draw into it.
      if (framebuffer) gl.DeleteFramebuffers(1, &framebuffer);
      gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
      rawComparisonWidth = rawComparisonEnabled ? width : 0;
      rawComparisonHeight = rawComparisonEnabled ? height : 0;
    }
    if (rawComparisonEnabled) {
      setTexture2DFilter(rawComparisonTexture, linearFilter);
      // With this format and type the lowest byte of a word is blue and the highest alpha,
      // whatever the machine's byte order. The word 0xFF112233 becomes red 0x11, green 0x22, blue
      // 0x33 and alpha 0xFF.
      gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                       packed.color);
      rawComparisonValid = true;
    }
  }

  // (Asked for the chain alone, the one that reads it: the detail program is
  // built at its first use.)
  const RenderFrameStreams work =
      prepareWorkingPlanes(packed, shaderMode == ShaderMode::ZozureDidaru && detailProgramAvailable());
  const bool zozure = shaderMode == ShaderMode::ZozureDidaru;
  const bool compact = zozure && work.layer;
  // In the compact case the words lie in gameUploadBuffer, which is reused for zeros further down,
  // so they must reach the texture before that.
  const uint32_t* colorWords = compact ? gameUploadBuffer.data() : work.color;

  timed(kStatUploadColor, record, [&] {
    gl.BindTexture(GL_TEXTURE_2D, gameTexture);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, colorWords);
  });
  if (!zozure) return;

  const size_t n = size_t(width) * size_t(height);
  // Copies the words while they are intact, because colorWords may point into the buffer that the
  // next block fills with zeros.
  if (!pendingFixtures.empty()) fixtureSource.assign(colorWords, colorWords + n);
  const uint32_t* zero = nullptr;
  if (!work.richMetadata || !work.transparentCandidateMetadata) {
    gameUploadBuffer.resize(n);
    std::fill(gameUploadBuffer.begin(), gameUploadBuffer.end(), 0u);
    zero = gameUploadBuffer.data();
  }
  SidePlanes side;
  // With both a layer and a rich plane the substituted words are used; with a rich plane alone,
  // the frame's own; with none, zeros.
  side.rich = (work.layer && work.richMetadata) ? presentedMetadata.data()
              : work.richMetadata               ? work.richMetadata
                                                : zero;
  // A missing underlay falls back to the picture itself, in colour here and in metadata on the
  // next line, so that beneath a pixel lies the same pixel. The colours come from work.color and
  // not from the compact words.
  side.underlayColor = work.underlayColor ? work.underlayColor : work.color;
  side.underlayMetadata = work.underlayMetadata ? work.underlayMetadata : side.rich;
  side.candidate = work.transparentCandidateMetadata ? work.transparentCandidateMetadata : zero;
  // A null overlay tells uploadSideTextures to leave the texture zeroed, or to zero it if an
  // earlier frame wrote to it.
  side.meshOverlay =
      meshOverlayActive && !meshOverlay.overlayImage.empty() ? meshOverlay.overlayImage.data() : nullptr;
  if (!pendingFixtures.empty()) writePendingFixtures(fixtureSource.data(), side);
  uploadSideTextures(side, record);
}

// Writes the current planes to each queued directory. The frame structure borrows the pointers, so
// this has to run while the planes are valid, and upload passes fixtureSource since the game words
// may be gone by now.
void OpenGLGameRenderer::writePendingFixtures(const uint32_t* source, const SidePlanes& side) {
  for (const std::filesystem::path& dir : pendingFixtures) {
    ZozureDidaruPrototypeFixtureFrame f;
    f.width = width;
    f.height = height;
    f.source = source;
    f.richMetadata = side.rich;
    f.underlayColor = side.underlayColor;
    f.underlayMetadata = side.underlayMetadata;
    f.transparentCandidateMetadata = side.candidate;
    f.meshOverlay = side.meshOverlay;
    const bool ok = fixtureWriter(dir, f);
    std::printf("%s ZozureDidaru prototype fixture: %s\n", ok ? "Wrote" : "Failed to write",
                dir.string().c_str());
  }
  // Failed writes leave the queue too, so a bad directory is reported once and not on each later
  // frame.
  pendingFixtures.clear();
}

void OpenGLGameRenderer::uploadSideTextures(const SidePlanes& side, bool record) {
  ensureSideTextures();
  const size_t n = size_t(width) * size_t(height);
  timed(kStatUploadSidecars, record, [&] {
    auto put = [&](GLuint texture, const uint32_t* words, GLenum format, GLenum type) {
      gl.BindTexture(GL_TEXTURE_2D, texture);
      gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, words);
    };
    // Metadata goes in as plain bytes in memory order, unlike the colours. On a little-endian
    // machine the word 0x44332211 arrives as red 0x11, green 0x22, blue 0x33 and alpha 0x44.
    put(richMetadataTexture, side.rich, GL_RGBA, GL_UNSIGNED_BYTE);
    put(underlayColorTexture, side.underlayColor, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
    put(underlayMetadataTexture, side.underlayMetadata, GL_RGBA, GL_UNSIGNED_BYTE);
    put(transparentCandidateTexture, side.candidate, GL_RGBA, GL_UNSIGNED_BYTE);
    if (side.meshOverlay) {
      put(meshOverlayTexture, side.meshOverlay, GL_RGBA, GL_UNSIGNED_BYTE);
      meshOverlayCleared = false;
    } else if (!meshOverlayCleared) {
      // Reached on the first frame without an overlay after one that had it. The game words this
      // buffer may have held are already in their texture, so it can be overwritten, and the flag
      // set below saves further uploads of zeros.
      gameUploadBuffer.resize(n);
      std::fill(gameUploadBuffer.begin(), gameUploadBuffer.end(), 0u);
      put(meshOverlayTexture, gameUploadBuffer.data(), GL_RGBA, GL_UNSIGNED_BYTE);
      meshOverlayCleared = true;
    }
  });
}

// Uploads planes that already have the form upload would give them, so it skips packing and
// preparation. A frame of another size, or one without source or rich words, is refused before a
// texture changes, because the texture storage has a fixed size.
void OpenGLGameRenderer::uploadPrepared(const ZozureDidaruPrototypeFixtureFrame& frame) {
  if (frame.width != width || frame.height != height || !frame.source || !frame.richMetadata) {
    std::fprintf(stderr, "Prepared planes of %dx%d do not fit the renderer's %dx%d\n", frame.width,
                 frame.height, width, height);
    return;
  }
  if (profilingEnabled) resolveProfileQueries();
  // No unprocessed picture comes with prepared planes, so the comparison must not show the one
  // from an earlier frame.
  rawComparisonValid = false;
  prepareZozureDidaruPlanes(frame);
  gl.BindTexture(GL_TEXTURE_2D, gameTexture);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, frame.source);
  if (shaderMode != ShaderMode::ZozureDidaru) return;
  // What upload gives a frame without an optional plane.
  const size_t n = size_t(width) * size_t(height);
  const uint32_t* zero = nullptr;
  if (!frame.transparentCandidateMetadata) {
    gameUploadBuffer.assign(n, 0u);
    zero = gameUploadBuffer.data();
  }
  SidePlanes side;
  side.rich = frame.richMetadata;
  side.underlayColor = frame.underlayColor ? frame.underlayColor : frame.source;
  side.underlayMetadata = frame.underlayMetadata ? frame.underlayMetadata : frame.richMetadata;
  side.candidate = frame.transparentCandidateMetadata ? frame.transparentCandidateMetadata : zero;
  side.meshOverlay = frame.meshOverlay;
  if (!pendingFixtures.empty()) writePendingFixtures(frame.source, side);
  uploadSideTextures(side, true);
}

// Copies a pass's result to memory with the top line first, whichever way the target stores it. It
// returns false for a pass that the last draw did not run, since the target could still hold an
// older picture.
bool OpenGLGameRenderer::readZozureDidaruTarget(ZozureDidaruTarget target, ZozureDidaruTargetImage& out) {
  if (!(zozureDidaruPassesRun & zozureDidaruTargetBit(target))) return false;
  const Target* t = nullptr;
  // Targets drawn with the uploaded-orientation quad, or sampling an earlier
  // target at (u, 1 - v), hold the top line last; the edge decisions and
  // metrics, drawn with rendered-orientation quads over the game texture,
  // hold it first.
  bool topLast = true;
  switch (target) {
    case ZozureDidaruTarget::Dedither: t = &deditherTarget; break;
    case ZozureDidaruTarget::Reconstruct: t = &reconstructTarget; break;
    case ZozureDidaruTarget::Blur: t = &blurTarget; break;
    case ZozureDidaruTarget::RouteMap: t = &routeMapTarget; break;
    case ZozureDidaruTarget::Edges:
      t = &edgeDecisionTarget;
      topLast = false;
      break;
    case ZozureDidaruTarget::Metrics:
      t = &metricsTarget;
      topLast = false;
      break;
    case ZozureDidaruTarget::Detail: t = &detailTarget; break;
    case ZozureDidaruTarget::Count: return false;
  }
  if (!t->framebuffer) return false;
  const ZozureDidaruTargetFormat& format = zozureDidaruTargetFormat(target);
  out = ZozureDidaruTargetImage{};
  out.width = t->width;
  out.height = t->height;
  out.layers = format.layers;
  out.isFloat = format.isFloat;
  // Values per layer, with four channels to a pixel. The float image gets room for each layer, the
  // byte image for one.
  const size_t perLayer = size_t(t->width) * size_t(t->height) * 4;
  if (format.isFloat)
    out.floats.resize(perLayer * size_t(format.layers));
  else
    out.bytes.resize(perLayer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int layer = 0; layer < format.layers; ++layer) {
    gl.ReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + layer));
    for (int row = 0; row < t->height; ++row) {
      // Flips the rows where needed: with a height of 224 and the top line stored last, output row
      // 0 reads stored row 223 and row 223 reads stored row 0.
      const int stored = topLast ? t->height - 1 - row : row;
      const size_t offset = perLayer * size_t(layer) + size_t(row) * size_t(t->width) * 4;
      if (format.isFloat)
        gl.ReadPixels(0, stored, t->width, 1, GL_RGBA, GL_FLOAT, out.floats.data() + offset);
      else
        gl.ReadPixels(0, stored, t->width, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.bytes.data() + offset);
    }
  }
  // The read buffer belongs to the framebuffer and not to the context, so it is reset before
  // unbinding; otherwise the last layer would stay selected for the next reader.
  gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// Replaces the whole vertex buffer: 24 floats are 96 bytes, the size reserved in init.
void OpenGLGameRenderer::streamQuad(const float vertices[24]) {
  gl.BindBuffer(GL_ARRAY_BUFFER, quadBuffer);
  gl.BufferSubData(GL_ARRAY_BUFFER, 0, 96, vertices);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Draws two triangles with whatever program, framebuffer and viewport are set, so the caller has
// to set those first.
void OpenGLGameRenderer::drawQuad(const float vertices[24]) {
  streamQuad(vertices);
  gl.BindVertexArray(quadArray);
  gl.DrawArrays(GL_TRIANGLES, 0, 6);
  gl.BindVertexArray(0);
}

// glUniform1i acts on the program in use, so the one given here must already be current. The unit
// stays active afterwards, which is why the chain selects unit 0 again at its end. A sampler that
// the program lacks has location -1 and the uniform call is ignored.
void OpenGLGameRenderer::bindUnit(GLuint program, const char* sampler, int unit, GLuint texture,
                                  GLenum target) {
  gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
  gl.BindTexture(target, texture);
  gl.Uniform1i(gl.GetUniformLocation(program, sampler), unit);
}

void OpenGLGameRenderer::draw(int outWidth, int outHeight, ScalingMode scaling, AspectRatio aspect) {
  drawToFramebuffer(outWidth, outHeight, scaling, aspect, 0);
}

// Draws the picture, processed or not, into the given framebuffer, where 0 is the window's own.
// Both draw and renderPreview come through here, so they show the same picture.
void OpenGLGameRenderer::drawToFramebuffer(int W, int H, ScalingMode scaling, AspectRatio aspect,
                                           GLuint framebuffer) {
  // Cleared before the early return, so a draw that shows nothing does not report the passes of an
  // earlier one.
  zozureDidaruPassesRun = 0;
  const bool composite = zozureDidaruCompositeEffectOn();
  const OutputGeometry g = placeOutput(W, H, scaling, aspect);
  if (!g.drawn) return;

  GLuint shown = gameTexture;
  bool rendered = false;
  bool blurShown = false;
  if (shaderMode == ShaderMode::ZozureDidaru) {
    renderZozureDidaruPass(g.workWidth, g.workHeight);
    // The chain drops its targets when one cannot be made, so a missing detail texture means that
    // it failed, and the uploaded picture is shown instead.
    if (detailTarget.texture) {
      shown = detailTarget.texture;
      rendered = true;
    }
  } else if (composite) {
    // For the composite effect alone the chain runs at the source size and stops after the blur,
    // whose target is then the picture.
    renderZozureDidaruPass(width, height);
    if (blurTarget.texture) {
      shown = blurTarget.texture;
      rendered = true;
      blurShown = true;
      // Targets use nearest filtering, but here the blur result takes the place of the game
      // texture and must scale as the user chose. The filter goes back to nearest after
      // presenting.
      setTexture2DFilter(blurTarget.texture, linearFilter);
    }
  }

  float projection[16];
  outputProjection(W, H, framebuffer != 0, projection);
  float quad[24];
  // Chain results hold the top line last and the uploaded texture holds it first, so the quad must
  // know which kind it shows or the picture would be upside down.
  pictureQuad(g, rendered, quad);
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.Viewport(0, 0, W, H);
  if (presentProgram) {
    gl.UseProgram(presentProgram);
    gl.UniformMatrix4fv(presentMvp, 1, GL_FALSE, projection);
    // (A hybrid program not yet built is not the one presenting.)
    if (presentProgram == programs[kHybridProgram]) {
      gl.Uniform2f(presentInputRes, float(width), float(height));
      gl.Uniform2f(presentOutputRes, g.width, g.height);
    }
    gl.Uniform1i(gl.GetUniformLocation(presentProgram, "uTex"), 0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, shown);
    timed(kStatFinalPresent, true, [&] { drawQuad(quad); });
  }
  if (blurShown) setTexture2DFilter(blurTarget.texture, false);

  // "Compare with Raw": the unprocessed frame over the left columns.
  const int cut = rawComparisonValid ? rawComparisonCut(W, rawComparisonSplit) : 0;
  const GLuint passthrough = program(kPassthroughProgram);
  if (cut >= 1 && passthrough) {
    // The comparison cuts off the right part with the scissor, which the caller may be using
    // already, so its state is saved and the cut is kept inside its box.
    const bool scissorWasOn = gl.IsEnabled(GL_SCISSOR_TEST);
    GLint box[4] = {0, 0, W, H};
    gl.GetIntegerv(GL_SCISSOR_BOX, box);
    int x0 = 0, y0 = 0, x1 = cut, y1 = H;
    if (scissorWasOn) {
      // The two areas are intersected: with a cut at 400 and a caller's box from x 100 to 300, the
      // raw frame is drawn from 100 to 300. If they do not overlap, the width goes below zero,
      // which glScissor rejects, hence the std::max below.
      x0 = std::max(x0, box[0]);
      y0 = std::max(y0, box[1]);
      x1 = std::min(x1, box[0] + box[2]);
      y1 = std::min(y1, box[1] + box[3]);
    }
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    gl.UseProgram(passthrough);
    gl.UniformMatrix4fv(gl.GetUniformLocation(passthrough, "uMVP"), 1, GL_FALSE, projection);
    gl.Uniform1i(gl.GetUniformLocation(passthrough, "uTex"), 0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, rawComparisonTexture);
    float rawQuad[24];
    // The same geometry as the processed picture, so that the two sides meet without a shift;
    // false because this texture was uploaded and not rendered.
    pictureQuad(g, false, rawQuad);
    drawQuad(rawQuad);
    gl.Scissor(box[0], box[1], box[2], box[3]);
    if (!scissorWasOn) gl.Disable(GL_SCISSOR_TEST);
  }
  gl.UseProgram(0);
}

void OpenGLGameRenderer::deleteTarget(Target& t) {
  if (t.framebuffer) gl.DeleteFramebuffers(1, &t.framebuffer);
  if (t.texture) gl.DeleteTextures(1, &t.texture);
  // Resetting the sizes along with the names makes the size checks in the chain build the target
  // again.
  t = Target{};
}

void OpenGLGameRenderer::destroyZozureDidaruTargets() {
  for (Target* t : {&reconstructTarget, &detailTarget, &blurTarget, &routeMapTarget, &edgeDecisionTarget,
                    &deditherTarget, &metricsTarget})
    deleteTarget(*t);
}

// Replaces a target, deleting the old one first. On failure it is left empty, with size 0, so the
// next attempt starts from nothing.
bool OpenGLGameRenderer::makeTarget(Target& t, int w, int h, const char* text) {
  deleteTarget(t);
  if (!createColorTarget(t.texture, t.framebuffer, w, h, text, GL_RGBA8)) return false;
  t.width = w;
  t.height = h;
  return true;
}

// Draws the game texture through the dedither program into a float target of the source size. On
// success it sets deditherDrawn, and the later passes then read this target in place of the game
// texture. The caller has already checked that the program exists.
void OpenGLGameRenderer::renderZozureDidaruDeditherChain(const float sourceProjection[16]) {
  const int w = width, h = height;
  if (!deditherTarget.framebuffer || deditherTarget.width != w || deditherTarget.height != h) {
    deleteTarget(deditherTarget);
    gl.GenTextures(1, &deditherTarget.texture);
    gl.BindTexture(GL_TEXTURE_2D, deditherTarget.texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(deditherInternalFormat), w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    label(GL_TEXTURE, deditherTarget.texture, "ZozureDidaru dedither");
    gl.GenFramebuffers(1, &deditherTarget.framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, deditherTarget.framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, deditherTarget.texture, 0);
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // Empties OpenGL's error queue, so that an error from trying an unsupported format is not
    // found later and blamed on another call.
    while (gl.GetError() != GL_NO_ERROR) {
    }
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      std::fprintf(stderr, "%s framebuffer incomplete: 0x%X\n", "ZozureDidaru dedither", status);
      deleteTarget(deditherTarget);
      // Remembered for the renderer's life: the float target will not appear.
      deditherAvailable = false;
      deditherEnabled = false;
      std::printf("ZozureDidaru dedither disabled: no float render target\n");
      // deditherDrawn is still false here, so the rest of the chain goes on with the game texture.
      return;
    }
    deditherTarget.width = w;
    deditherTarget.height = h;
  }
  const GLuint dedither = program(kDeditherProgram);
  timed(kStatDedither, true, [&] {
    gl.BindFramebuffer(GL_FRAMEBUFFER, deditherTarget.framebuffer);
    gl.Viewport(0, 0, w, h);
    gl.UseProgram(dedither);
    gl.UniformMatrix4fv(gl.GetUniformLocation(dedither, "uMVP"), 1, GL_FALSE, sourceProjection);
    bindUnit(dedither, "uTex", 0, gameTexture);
    float quad[24];
    fullQuad(w, h, false, quad);
    drawQuad(quad);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  });
  deditherDrawn = true;
  zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Dedither);
}

// Runs the chain: targets, dedither, profile block, reconstruct, blur, analysis, edge decisions,
// metrics and detail. W and H are the size to render at, w and h that of the source. The order
// follows what the passes read: the blur samples the dedither result, the metrics sample the blur,
// and the detail pass samples them all.
void OpenGLGameRenderer::renderZozureDidaruPass(int W, int H) {
  const int w = width, h = height;
  const bool zozure = shaderMode == ShaderMode::ZozureDidaru;
  const bool composite = zozureDidaruCompositeEffectOn();
  // Reset before the early return, so that a result from an earlier frame is not taken for this
  // one's.
  deditherDrawn = false;
  if (W < 1 || H < 1 || w < 1 || h < 1) return;
  if (zozure) ensureSideTextures();

  // Targets, rebuilt when a size changes; any failure drops them all.
  if (!reconstructTarget.framebuffer || reconstructTarget.width != W || reconstructTarget.height != H) {
    destroyZozureDidaruTargets();
    gl.GenTextures(1, &reconstructTarget.texture);
    gl.BindTexture(GL_TEXTURE_2D, reconstructTarget.texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.GenFramebuffers(1, &reconstructTarget.framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, reconstructTarget.framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, reconstructTarget.texture,
                            0);
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      std::fprintf(stderr, "ZozureDidaru framebuffer incomplete: 0x%X\n", status);
      destroyZozureDidaruTargets();
      return;
    }
    reconstructTarget.width = W;
    reconstructTarget.height = H;
    if (!makeTarget(detailTarget, W, H, "ZozureDidaru detail")) {
      destroyZozureDidaruTargets();
      return;
    }
  }
  // ZozureDidaru mode blurs at the output size; the composite effect alone blurs at the source
  // size, and presenting scales the result. For a 320 x 224 source rendered at 1280 x 896, that
  // gives 1280 x 896 in the first case and 320 x 224 in the second.
  const int blurW = zozure ? W : (composite ? w : W);
  const int blurH = zozure ? H : (composite ? h : H);
  bool ok = true;
  if (!blurTarget.framebuffer || blurTarget.width != blurW || blurTarget.height != blurH ||
      blurForZozureDidaru != zozure) {
    ok = makeTarget(blurTarget, blurW, blurH, "ZozureDidaru blur");
    blurForZozureDidaru = zozure;
  }
  if (ok && (!routeMapTarget.framebuffer || routeMapTarget.width != w || routeMapTarget.height != h)) {
    // The edge and metrics targets depend on the source size too, but their own checks look only
    // for a framebuffer. Dropping them with the route map is what makes them follow a new size.
    deleteTarget(edgeDecisionTarget);
    deleteTarget(metricsTarget);
    ok = makeTarget(routeMapTarget, w, h, "ZozureDidaru route map");
  }
  // The width is rounded up with a small surplus: for 320 columns, 320 x 0.0004 is 0.128, which
  // rounds up to 1 and gives 321. Code that uses this target has to take its width from the target
  // and not from the source.
  const int edgeW = w + int(std::ceil(double(w) * 0.0004));
  if (ok && !edgeDecisionTarget.framebuffer)
    ok = makeTarget(edgeDecisionTarget, edgeW, h, "ZozureDidaru edge decisions");
  if (!ok) {
    destroyZozureDidaruTargets();
    return;
  }
  // Made only when the metrics program could be built. It is one array texture with four float
  // layers, which a single draw fills together.
  if (program(kMetricsProgram) && !metricsTarget.framebuffer) {
    gl.GenTextures(1, &metricsTarget.texture);
    gl.BindTexture(GL_TEXTURE_2D_ARRAY, metricsTarget.texture);
    gl.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA32F, w, h, 4, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.BindTexture(GL_TEXTURE_2D_ARRAY, 0);
    gl.GenFramebuffers(1, &metricsTarget.framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, metricsTarget.framebuffer);
    for (int layer = 0; layer < 4; ++layer)
      gl.FramebufferTextureLayer(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + layer), metricsTarget.texture,
                                 0, layer);
    const GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                               GL_COLOR_ATTACHMENT3};
    // Selects the attachments the shader writes to; a new framebuffer would send output to the
    // first alone. The setting stays with the framebuffer, so once is enough.
    gl.DrawBuffers(4, buffers);
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      std::fprintf(stderr, "ZozureDidaru metrics framebuffer incomplete: 0x%X\n", status);
      deleteTarget(metricsTarget);
      // Dropping the other targets as well makes drawToFramebuffer find no detail texture and show
      // the uploaded picture.
      destroyZozureDidaruTargets();
      return;
    }
    metricsTarget.width = w;
    metricsTarget.height = h;
  }

  // Per-frame constants.
  float fullProjection[16], blurProjection[16], sourceProjection[16];
  outputProjection(W, H, false, fullProjection);
  outputProjection(blurW, blurH, false, blurProjection);
  outputProjection(w, h, false, sourceProjection);
  const bool detailAvailable = detailProgramAvailable();
  const bool useDetail = zozure && detailAvailable;
  const GLuint detailProgram = program(useDetail ? kDetailProgram : kFallbackDetailProgram);
  ZozureDidaruProfileUniforms block = zozureDidaruFrameBlock();
  float comp[3];
  zozureDidaruCompositeVector(comp);

  // Runs before the block is uploaded, because the flag set below must say whether the dedither
  // target was really drawn, and making it can fail.
  if (artworkMaskEligible && deditherEnabled && program(kDeditherProgram))
    renderZozureDidaruDeditherChain(sourceProjection);
  block.uZozureDidaruDeditherControls.x = deditherDrawn ? 1.0f : 0.0f;

  gl.BindBuffer(GL_UNIFORM_BUFFER, profileBuffer);
  gl.BufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
  gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
  // Bound for each run, since renderPreview and other users of the context may leave another
  // buffer on point 0.
  gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, profileBuffer);

  // When this holds, the blur, edge and metrics passes are skipped, while analysis and detail
  // still run. It takes the control at 0.001 or below, no debug view, a drawn dedither target, the
  // detail program and no composite effect; losing one of these brings the skipped passes back.
  const bool nativeShortcut = block.uAlgorithmControls.w <= 0.001f && debugMode == 0 && deditherDrawn &&
                              detailAvailable && !composite;
  // Reads eight floats in a row from this field onward, so the order of the fields in
  // ZozureDidaruTuning is part of the contract with the shaders.
  const float* t = &tuning.ditherSensitivity;
  auto setTunes = [&](GLuint p) {
    gl.Uniform4f(gl.GetUniformLocation(p, "uZozureDidaruTune0"), t[0], t[1], t[2], t[3]);
    gl.Uniform4f(gl.GetUniformLocation(p, "uZozureDidaruTune1"), t[4], t[5], t[6], t[7]);
  };
  // Makes the target and program current and sets the projection. The uniform calls of a pass must
  // follow it, because they act on the current program.
  auto pass = [&](const Target& target, int vw, int vh, GLuint p, const float* projection) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.Viewport(0, 0, vw, vh);
    gl.UseProgram(p);
    gl.UniformMatrix4fv(gl.GetUniformLocation(p, "uMVP"), 1, GL_FALSE, projection);
  };
  float quad[24];

  const GLuint reconstruct = program(kReconstructProgram);
  // The fallback detail program reads this result as its uTex; with the detail program available
  // the game texture goes there and the pass is not needed.
  if (zozure && !detailAvailable && reconstruct) {
    timed(kStatReconstruct, true, [&] {
      pass(reconstructTarget, W, H, reconstruct, fullProjection);
      gl.Uniform2f(gl.GetUniformLocation(reconstruct, "uInputRes"), float(w), float(h));
      gl.Uniform2f(gl.GetUniformLocation(reconstruct, "uOutputRes"), float(W), float(H));
      bindUnit(reconstruct, "uTex", 0, gameTexture);
      setTunes(reconstruct);
      fullQuad(W, H, false, quad);
      drawQuad(quad);
    });
    zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Reconstruct);
  }

  const GLuint blur = program(kBlurProgram);
  if (blur && blurTarget.framebuffer && (composite || (zozure && !nativeShortcut))) {
    timed(kStatBlur, true, [&] {
      pass(blurTarget, blurW, blurH, blur, blurProjection);
      gl.Uniform2f(gl.GetUniformLocation(blur, "uTargetRes"), float(blurW), float(blurH));
      gl.Uniform2f(gl.GetUniformLocation(blur, "uSourceRes"), float(w), float(h));
      gl.Uniform3f(gl.GetUniformLocation(blur, "uZozureDidaruComposite"), comp[0], comp[1], comp[2]);
      const bool fromDedither = deditherDrawn;
      bindUnit(blur, "uTex", 0, fromDedither ? deditherTarget.texture : gameTexture);
      // The blur reads exact source texels.
      if (!fromDedither && linearFilter) setTexture2DFilter(gameTexture, false);
      // The dedither target stores its lines in the opposite order to the uploaded texture, so the
      // quad turns with the source.
      fullQuad(blurW, blurH, fromDedither, quad);
      drawQuad(quad);
      if (!fromDedither && linearFilter) setTexture2DFilter(gameTexture, true);
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    });
    zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Blur);
  }
  // The composite effect alone needs nothing beyond the blur. Leaving here also means that
  // profileFrames does not count these frames.
  if (!zozure) {
    gl.UseProgram(0);
    return;
  }

  const GLuint analysis = program(kAnalysisProgram);
  if (analysis && routeMapTarget.framebuffer) {
    // The guard needs artwork in the frame, the detail program and a drawn dedither target, no
    // composite effect, and one of the three listed debug modes.
    const bool guard = artworkMaskAny && detailAvailable && deditherDrawn &&
                       (debugMode == 0 || debugMode == 39 || debugMode == 42) && !composite;
    timed(kStatAnalysis, true, [&] {
      pass(routeMapTarget, w, h, analysis, sourceProjection);
      gl.Uniform2f(gl.GetUniformLocation(analysis, "uSourceRes"), float(w), float(h));
      bindUnit(analysis, "uOriginal", 0, gameTexture);
      bindUnit(analysis, "uRichMetadata", 1, richMetadataTexture);
      bindUnit(analysis, "uRawOriginal", 2, gameTexture);
      gl.Uniform1i(gl.GetUniformLocation(analysis, "uZozureDidaruAnalysisUsesDetailSource"), 0);
      gl.Uniform1i(gl.GetUniformLocation(analysis, "uZozureDidaruArtworkGuardEnabled"), guard ? 1 : 0);
      fullQuad(w, h, false, quad);
      drawQuad(quad);
    });
    zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::RouteMap);
  }

  if (detailAvailable && !nativeShortcut) {
    const GLuint edges = program(kEdgeDecisionsProgram);
    if (edges && edgeDecisionTarget.framebuffer) {
      timed(kStatEdgeDecisions, true, [&] {
        // The viewport takes the target's own width, which is larger than the source's.
        pass(edgeDecisionTarget, edgeDecisionTarget.width, h, edges, sourceProjection);
        gl.Uniform2f(gl.GetUniformLocation(edges, "uSourceRes"), float(w), float(h));
        bindUnit(edges, "uTex", 0, gameTexture);
        fullQuad(w, h, true, quad);
        drawQuad(quad);
      });
      zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Edges);
    }
    const GLuint metrics = program(kMetricsProgram);
    if (metrics && metricsTarget.framebuffer) {
      timed(kStatMetrics, true, [&] {
        pass(metricsTarget, w, h, metrics, sourceProjection);
        gl.Uniform2f(gl.GetUniformLocation(metrics, "uSourceRes"), float(w), float(h));
        gl.Uniform4f(gl.GetUniformLocation(metrics, "uZozureDidaruTune2"), comp[0], comp[1], comp[2], 0.0f);
        bindUnit(metrics, "uOriginal", 1, gameTexture);
        bindUnit(metrics, "uRichMetadata", 2, richMetadataTexture);
        // Reads this frame's blur, so the blur pass has to come first; both are skipped under the
        // same shortcut.
        bindUnit(metrics, "uZozureDidaruBlur", 3, blurTarget.texture);
        bindUnit(metrics, "uZozureDidaruDedither", 9, deditherDrawn ? deditherTarget.texture : gameTexture);
        fullQuad(w, h, true, quad);
        drawQuad(quad);
      });
      zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Metrics);
    }
  }

  if (detailProgram) {
    timed(useDetail ? kStatDetail : kStatFallbackDetail, true, [&] {
      const GLuint p = detailProgram;
      pass(detailTarget, W, H, p, fullProjection);
      gl.Uniform2f(gl.GetUniformLocation(p, "uInputRes"), float(W), float(H));
      gl.Uniform2f(gl.GetUniformLocation(p, "uSourceRes"), float(w), float(h));
      setTunes(p);
      gl.Uniform4f(gl.GetUniformLocation(p, "uZozureDidaruTune2"), comp[0], comp[1], comp[2], 0.0f);
      gl.Uniform1i(gl.GetUniformLocation(p, "uDebugMode"), debugMode);
      // The two detail programs start from different pictures: the full one from the source
      // texels, the fallback from the reconstructed picture at output size.
      bindUnit(p, "uTex", 0, useDetail ? gameTexture : reconstructTarget.texture);
      bindUnit(p, "uOriginal", 1, gameTexture);
      bindUnit(p, "uRichMetadata", 2, richMetadataTexture);
      // Where a target or side texture does not exist, another 2D texture takes its unit, so the
      // sampler still has something to read.
      bindUnit(p, "uZozureDidaruBlur", 3,
               blurTarget.texture ? blurTarget.texture : reconstructTarget.texture);
      bindUnit(p, "uUnderlayColor", 4, underlayColorTexture ? underlayColorTexture : gameTexture);
      bindUnit(p, "uUnderlayMetadata", 5,
               underlayMetadataTexture ? underlayMetadataTexture : richMetadataTexture);
      bindUnit(p, "uTransparentCandidateMetadata", 6,
               transparentCandidateTexture ? transparentCandidateTexture : richMetadataTexture);
      bindUnit(p, "uZozureDidaruRouteMap", 7,
               routeMapTarget.texture ? routeMapTarget.texture : richMetadataTexture);
      bindUnit(p, "uZozureDidaruSharpEdge", 8, edgeDecisionTarget.texture);
      bindUnit(p, "uZozureDidaruDedither", 9, deditherDrawn ? deditherTarget.texture : gameTexture);
      // An array texture has to be bound to the array target, as its sampler type differs from the
      // others; the unit keeps a separate binding for each kind.
      bindUnit(p, "uZozureDidaruMetrics", 10, metricsTarget.texture, GL_TEXTURE_2D_ARRAY);
      bindUnit(p, "uZozureDidaruMeshOverlay", 11, meshOverlayTexture);
      fullQuad(W, H, true, quad);
      drawQuad(quad);
    });
    zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Detail);
  }
  // The bindUnit calls left a higher unit active, and code that binds a texture without choosing a
  // unit would change the wrong one.
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.UseProgram(0);
  if (profilingEnabled) ++profileFrames;
}

// Draws the picture into a texture that the interface can show and returns its name and size. An
// unchanged request gets the existing texture back without drawing. The texture remains the
// renderer's: another size or shutdown deletes it, so the caller should ask again rather than keep
// the name.
RenderPreviewTexture OpenGLGameRenderer::renderPreview(int W, int H, ScalingMode scaling,
                                                       AspectRatio aspect) {
  if (W < 1 || H < 1 || width < 1 || height < 1) return {};
  if (previewTexture && !previewDirty && W == previewWidth && H == previewHeight &&
      scaling == previewScaling && aspect == previewAspect)
    return {uint64_t(previewTexture), W, H};

  // Everything the draw disturbs, so the interface's own drawing goes on.
  const GLboolean scissorOn = gl.IsEnabled(GL_SCISSOR_TEST), blendOn = gl.IsEnabled(GL_BLEND),
                  depthOn = gl.IsEnabled(GL_DEPTH_TEST), cullOn = gl.IsEnabled(GL_CULL_FACE);
  GLint drawFb = 0, readFb = 0, viewport[4], scissorBox[4], program = 0, vertexArray = 0, arrayBuffer = 0,
        activeUnit = 0, uniformBuffer = 0, indexedBuffer = 0;
  GLint64 indexedOffset = 0, indexedSize = 0;
  GLfloat clearColor[4];
  GLboolean writeMask[4];
  GLint bound2D[12], boundArray[12];
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
  gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
  gl.GetIntegerv(GL_VIEWPORT, viewport);
  gl.GetIntegerv(GL_SCISSOR_BOX, scissorBox);
  gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
  gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  gl.GetIntegerv(GL_UNIFORM_BUFFER_BINDING, &uniformBuffer);
  // Binding point 0 is saved apart from the general binding above, since the chain changes both.
  // Its offset and size are needed to bring back a partial range.
  gl.GetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &indexedBuffer);
  gl.GetInteger64i_v(GL_UNIFORM_BUFFER_START, 0, &indexedOffset);
  gl.GetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, 0, &indexedSize);
  gl.GetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  gl.GetBooleanv(GL_COLOR_WRITEMASK, writeMask);
  // Twelve units, 0 to 11, because the detail pass binds that many. A pass that used a higher unit
  // would need this count and the array sizes raised.
  for (int unit = 0; unit < 12; ++unit) {
    gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound2D[unit]);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &boundArray[unit]);
  }

  // A leftover scissor box, blending or depth test from the interface would cut or mix the
  // preview, and a partial colour mask would keep the clear from reaching every channel.
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_CULL_FACE);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  bool ready = previewTexture && previewTextureWidth == W && previewTextureHeight == H;
  if (!ready) {
    if (previewFramebuffer) gl.DeleteFramebuffers(1, &previewFramebuffer);
    if (previewTexture) gl.DeleteTextures(1, &previewTexture);
    previewFramebuffer = previewTexture = 0;
    // GL_RGB8 has no alpha channel, so sampling it gives an alpha of 1 and the metadata bytes in
    // the picture's alpha cannot make the preview transparent.
    ready = createColorTarget(previewTexture, previewFramebuffer, W, H, "Pause preview", GL_RGB8);
    previewTextureWidth = ready ? W : 0;
    previewTextureHeight = ready ? H : 0;
  }
  RenderPreviewTexture result;
  if (ready) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, previewFramebuffer);
    gl.Viewport(0, 0, W, H);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // Preview passes are kept out of the statistics, which describe the window's frames.
    const bool savedProfiling = profilingEnabled;
    profilingEnabled = false;
    keepingOutputPlacement([&] {
      drawToFramebuffer(W, H, wholePictureScaling({W, H, width, height, rowsPerLine, scaling, aspect}),
                        aspect, previewFramebuffer);
    });
    profilingEnabled = savedProfiling;
    previewWidth = W;
    previewHeight = H;
    previewScaling = scaling;
    previewAspect = aspect;
    // Cleared only after a successful draw, so if the texture could not be made the next call
    // tries again.
    previewDirty = false;
    ++previewGeneration;
    result = {uint64_t(previewTexture), W, H};
  }

  for (int unit = 0; unit < 12; ++unit) {
    gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    // The draw may have deleted a texture that was bound on entry, such as a target of the old
    // size. Binding a deleted name is an error in a core context, so 0 takes its place.
    gl.BindTexture(GL_TEXTURE_2D, gl.IsTexture(GLuint(bound2D[unit])) ? GLuint(bound2D[unit]) : 0);
    gl.BindTexture(GL_TEXTURE_2D_ARRAY,
                   gl.IsTexture(GLuint(boundArray[unit])) ? GLuint(boundArray[unit]) : 0);
  }
  gl.ActiveTexture(GLenum(activeUnit));
  // A size of 0 means that the buffer had been bound whole, or not at all, and glBindBufferRange
  // rejects that size for a real buffer, so the plain form is used.
  if (indexedSize > 0)
    gl.BindBufferRange(GL_UNIFORM_BUFFER, 0, GLuint(indexedBuffer), GLintptr(indexedOffset),
                       GLsizeiptr(indexedSize));
  else
    gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, GLuint(indexedBuffer));
  // Comes after the indexed binding because that call changes this general one too.
  gl.BindBuffer(GL_UNIFORM_BUFFER, GLuint(uniformBuffer));
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFb));
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFb));
  gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl.Scissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
  gl.UseProgram(GLuint(program));
  gl.BindVertexArray(GLuint(vertexArray));
  gl.BindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
  gl.ClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  gl.ColorMask(writeMask[0], writeMask[1], writeMask[2], writeMask[3]);
  auto restore = [&](GLenum cap, GLboolean on) { on ? gl.Enable(cap) : gl.Disable(cap); };
  restore(GL_SCISSOR_TEST, scissorOn);
  restore(GL_BLEND, blendOn);
  restore(GL_DEPTH_TEST, depthOn);
  restore(GL_CULL_FACE, cullOn);
  return result;
}

// Prints the profile if there is one, then deletes the objects and clears their names, so a second
// call finds nothing left to delete. The context must be current.
void OpenGLGameRenderer::shutdown() {
  if (!glLoaded) return;
  if (profilingEnabled) {
    // Waits for the GPU, so the last queries are answered and can be counted before the report.
    gl.Finish();
    resolveProfileQueries();
    std::printf("Shader profile (OpenGL): frames=%llu\n", static_cast<unsigned long long>(profileFrames));
    for (int i = 0; i < kStatCount; ++i) {
      const ShaderPassProfileStats& s = profileStats[i];
      if (s.count == 0) {
        std::printf("  %-18s count=0\n", kStatNames[i]);
        continue;
      }
      // Averages in milliseconds: 3,000,000 ns over 2 passes gives 1.5 ms. The GPU line divides by
      // its own sample count, as a pass may have had no query or a rejected answer.
      const double cpu = double(s.cpuNanoseconds) / double(s.count) / 1e6;
      const double gpu = s.gpuSamples ? double(s.gpuNanoseconds) / double(s.gpuSamples) / 1e6 : 0.0;
      std::printf(
          "  %-18s count=%llu cpu_submit_avg_ms=%.6f gpu_avg_ms=%.6f gpu_count=%llu "
          "gpu_zero_delta_count=%llu\n",
          kStatNames[i], static_cast<unsigned long long>(s.count), cpu, gpu,
          static_cast<unsigned long long>(s.gpuSamples), static_cast<unsigned long long>(s.gpuZeroSamples));
    }
    std::fflush(stdout);
  }
  destroyZozureDidaruTargets();
  previewDirty = true;
  if (rawComparisonTexture) gl.DeleteTextures(1, &rawComparisonTexture);
  rawComparisonTexture = 0;
  rawComparisonWidth = rawComparisonHeight = 0;
  rawComparisonValid = false;
  if (previewFramebuffer) gl.DeleteFramebuffers(1, &previewFramebuffer);
  if (previewTexture) gl.DeleteTextures(1, &previewTexture);
  previewFramebuffer = previewTexture = 0;
  previewTextureWidth = previewTextureHeight = 0;
  deleteSourceTextures();
  if (profileBuffer) gl.DeleteBuffers(1, &profileBuffer);
  if (quadBuffer) gl.DeleteBuffers(1, &quadBuffer);
  if (quadArray) gl.DeleteVertexArrays(1, &quadArray);
  profileBuffer = quadBuffer = quadArray = 0;
  for (GLuint& p : programs) {
    if (p) gl.DeleteProgram(p);
    p = 0;
  }
  // Without this, program() would take each cleared name for a failed build and not compile it
  // again after another init.
  programBuilt.fill(false);
  // Queries that were still unanswered are deleted here; the ones resolved earlier have already
  // left the list.
  for (const PendingProfileQuery& q : pendingQueries)
    if (q.query) gl.DeleteQueries(1, &q.query);
  pendingQueries.clear();
  presentProgram = 0;
}
