#pragma once
// The renderer for an OpenGL 3.2 core context that is current on the calling
// thread: the frame's planes in textures, the ZozureDidaru pass chain, the
// final present with the passthrough or hybrid program, the pause preview,
// prototype fixtures and an optional timer-query profile.
#include <array>
#include <chrono>
#include <filesystem>
#include <vector>

#include "render/game_renderer.h"
#include "render/opengl_functions.h"
#include "vision/zozure_didaru_fixture.h"

class OpenGLGameRenderer : public GameRenderer {
 public:
  // Programs in build order.
  enum Program {
    kPassthroughProgram,
    kHybridProgram,
    kAnalysisProgram,
    kEdgeDecisionsProgram,
    kDeditherProgram,
    kBlurProgram,
    kMetricsProgram,
    kDetailProgram,
    kReconstructProgram,
    kFallbackDetailProgram,
    kProgramCount
  };
  // Profile records in the order the summary prints them.
  enum Stat {
    kStatUploadColor,
    kStatUploadSidecars,
    kStatReconstruct,
    kStatAnalysis,
    kStatEdgeDecisions,
    kStatDedither,
    kStatBlur,
    kStatMetrics,
    kStatDetail,
    kStatFallbackDetail,
    kStatFinalPresent,
    kStatCount
  };
  struct PendingProfileQuery {
    GLuint query = 0;
    ShaderPassProfileStats* stats = nullptr;
    std::chrono::steady_clock::time_point begun{};  // when the pass was submitted
  };
  struct Target {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
  };

  OpenGLGameRenderer();
  ~OpenGLGameRenderer() override;

  void init(int width, int height) override;
  void upload(const RenderFrameStreams& frame, bool previewRefresh) override;
  void resize(int width, int height) override;
  void draw(int outWidth, int outHeight, ScalingMode scaling, AspectRatio aspect) override;
  RenderPreviewTexture renderPreview(int outWidth, int outHeight, ScalingMode scaling,
                                     AspectRatio aspect) override;
  void setFilterMode(bool linear) override;
  void setShaderMode(ShaderMode mode) override;
  void shutdown() override;
  bool requestZozureDidaruPrototypeFixture(const std::filesystem::path& directory) override;

  void drawToFramebuffer(int outWidth, int outHeight, ScalingMode scaling, AspectRatio aspect,
                         GLuint framebuffer);
  GLuint compileShader(GLenum kind, const char* text);
  GLuint linkProgram(GLuint vertex, GLuint fragment, bool metricsOutputs);
  bool createColorTarget(GLuint& texture, GLuint& framebuffer, int w, int h, const char* label,
                         GLenum internalFormat);
  void renderZozureDidaruPass(int outWidth, int outHeight);
  void destroyZozureDidaruTargets();
  void resolveProfileQueries();
  // The detail program exists and the fallback path is not forced.
  bool detailProgramAvailable() { return program(kDetailProgram) != 0 && !forceFallbackDetail; }
  // The program, built at the first ask after init (0 when it does not
  // build: its fallbacks take over).
  GLuint program(Program p);

  // ---- Seams for tests and tools.
  // Prepared planes (the game words with their compact bytes, the rich words
  // as uploaded, the optional planes) straight into the textures, skipping
  // the per-upload preparation; a missing optional plane gets what upload
  // gives a frame without it, and queued fixtures are written from them.
  void uploadPrepared(const ZozureDidaruPrototypeFixtureFrame& frame);
  // A target the last draw's chain wrote, top line first; false when it did
  // not write it.
  bool readZozureDidaruTarget(ZozureDidaruTarget target, ZozureDidaruTargetImage& out);

  GLFunctions gl;
  bool glLoaded = false;

  GLuint gameTexture = 0;
  GLuint richMetadataTexture = 0;
  GLuint underlayColorTexture = 0;
  GLuint underlayMetadataTexture = 0;
  GLuint transparentCandidateTexture = 0;
  GLuint meshOverlayTexture = 0;
  bool meshOverlayCleared = false;
  GLuint rawComparisonTexture = 0;
  int rawComparisonWidth = 0;
  int rawComparisonHeight = 0;
  bool rawComparisonValid = false;
  GLuint previewTexture = 0;
  GLuint previewFramebuffer = 0;
  int previewTextureWidth = 0;
  int previewTextureHeight = 0;

  std::array<GLuint, kProgramCount> programs{};
  std::array<bool, kProgramCount> programBuilt{};  // asked for since init
  GLuint presentProgram = 0;
  GLint presentMvp = -1;
  GLint presentInputRes = -1;
  GLint presentOutputRes = -1;
  GLuint profileBuffer = 0;
  GLuint quadArray = 0;
  GLuint quadBuffer = 0;

  // Pass targets of the chain.
  Target reconstructTarget, detailTarget, blurTarget, routeMapTarget, edgeDecisionTarget, deditherTarget;
  Target metricsTarget;  // 2D array of four RGBA32F layers
  bool blurForZozureDidaru = false;
  bool deditherDrawn = false;

  bool linearFilter = false;
  std::vector<std::filesystem::path> pendingFixtures;
  std::vector<uint32_t> fixtureSource;

  bool profilingEnabled = false;
  std::vector<PendingProfileQuery> pendingQueries;
  uint64_t profileFrames = 0;
  std::array<ShaderPassProfileStats, kStatCount> profileStats{};

  // Seams for tests: the fragment text of each program, the float format of
  // the dedither target and the fixture writer.
  std::array<const char*, kProgramCount> fragmentTexts{};
  GLenum deditherInternalFormat = GL_RGBA32F;
  bool (*fixtureWriter)(const std::filesystem::path&,
                        const ZozureDidaruPrototypeFixtureFrame&) = writeZozureDidaruPrototypeFixture;

 private:
  // The side textures' planes of one upload.
  struct SidePlanes {
    const uint32_t* rich = nullptr;
    const uint32_t* underlayColor = nullptr;
    const uint32_t* underlayMetadata = nullptr;
    const uint32_t* candidate = nullptr;
    const uint32_t* meshOverlay = nullptr;  // null: cleared
  };
  void writePendingFixtures(const uint32_t* source, const SidePlanes& side);
  void uploadSideTextures(const SidePlanes& side, bool record);
  void makeSourceTexture(GLuint& texture, bool linear, const void* data);
  // The game texture; the side textures follow with ensureSideTextures.
  void createSourceTextures();
  void ensureSideTextures();
  void deleteSourceTextures();
  void deleteTarget(Target& t);
  bool makeTarget(Target& t, int w, int h, const char* label);
  void label(GLenum kind, GLuint name, const char* text);
  void streamQuad(const float vertices[24]);
  void drawQuad(const float vertices[24]);
  void bindUnit(GLuint program, const char* sampler, int unit, GLuint texture, GLenum target = GL_TEXTURE_2D);
  void setTexture2DFilter(GLuint texture, bool linear);
  void renderZozureDidaruDeditherChain(const float sourceProjection[16]);
  template <typename F>
  void timed(Stat stat, bool record, F&& submit);
};
