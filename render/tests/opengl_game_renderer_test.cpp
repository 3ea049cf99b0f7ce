/*
 * Draws known frames through OpenGLGameRenderer and checks the pixels, targets, counters and
 * printed text that result. The usual path is a TestFrame handed to upload(), a draw into a
 * GLCanvas, and a comparison of the pixels read back with the source colours, a plain nearest
 * picture or the reference chain. Environment variables are set before the renderer they are meant
 * for is made. All tests share one GL context, so a test that changes GL state by hand puts back
 * what would disturb the next one.
 */
#include "render/opengl_game_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "render/tests/frame_planes.h"
#include "render/tests/gl_test_context.h"
#include "render/tests/reference_chain.h"
#include "tests/support/temp_dir.h"
#include "vision/reference/reference_passes.h"

namespace {

constexpr int kW = 320, kH = 224;

// A frame with every plane: a busy colour pattern (alpha varied too) over
// plane B, palette 2, with distinct rich words.
struct TestFrame : FramePlanes {
  int w, h;
  TestFrame(int width, int height) : w(width), h(height) {
    allocate(w, h, w);
    const size_t n = size_t(w) * size_t(h);
    underMeta.assign(n, 0x000231);
    candidate.assign(n, 0xFF0008);
    layer.assign(n, 0x11);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t x = uint32_t(i % size_t(w)), y = uint32_t(i / size_t(w));
      // Worked example: x = 1, y = 0 gives alpha 37, red 5, green 0 and blue 1, so 0x25050001. The
      // uneven alpha lets whole-word comparisons notice a draw that forces it to opaque.
      color[i] = (uint32_t((x * 37 + y * 11) & 0xFF) << 24) | (((x * 5) & 0xFF) << 16) |
                 (((y * 7) & 0xFF) << 8) | ((x ^ y) & 0xFF);
      // Column and row go into the word so that neighbours differ: x = 17, y = 2 gives 0x11021231.
      // Words repeat 256 columns apart, since both column fields wrap there.
      rich[i] =
          0x00000231u | (uint32_t(x & 15) << 12) | (uint32_t(y & 0xFF) << 16) | (uint32_t(x & 0xFF) << 24);
      // The product comes before the shift, so its bits 8 to 31 become the colour and the top byte
      // is forced opaque: index 1 gives 0xFF9E3779.
      underColor[i] = 0xFF000000u | (i * 2654435761u >> 8);
    }
  }
};

// Holds the shared context and at most one renderer under test. When SetUp fails its assertion the
// test body is not run but TearDown still is, which is why TearDown accepts a null renderer.
class OpenGLRendererTest : public ::testing::Test {
 protected:
  GLTestContext& ctx = GLTestContext::get();
  GLFunctions& gl = ctx.gl;
  std::unique_ptr<OpenGLGameRenderer> renderer;

  void SetUp() override {
    ASSERT_NE(ctx.context, nullptr) << "no OpenGL 3.2 core context: " << ctx.error;
    // The tests set these variables without removing them afterwards. Clearing them here keeps one
    // test's choice, or the shell's, from reaching the next renderer.
    for (const char* v : {"GENESIS_ZOZUREDIDARU_DEDITHER", "GENESIS_SHADER_PROFILE",
                          "GENESIS_ZOZUREDIDARU_GPU_TIMERS", "GENESIS_ZOZUREDIDARU_DEBUG"})
      unsetenv(v);
  }
  void TearDown() override {
    if (renderer) renderer->shutdown();
  }
  // Builds the renderer with the environment as it stands at the call. The returned reference dies
  // with the renderer, so tests that make several in a loop call shutdown() and reset() before the
  // next one.
  OpenGLGameRenderer& make(ShaderMode mode, bool linear, int w = kW, int h = kH) {
    renderer = std::make_unique<OpenGLGameRenderer>();
    renderer->init(w, h);
    renderer->setFilterMode(linear);
    renderer->setShaderMode(mode);
    return *renderer;
  }
  // Draws the frame last uploaded to r. Each call gets a fresh canvas cleared to black, so nothing
  // from an earlier draw can show through.
  std::vector<uint32_t> drawn(OpenGLGameRenderer& r, int W, int H,
                              ScalingMode scaling = ScalingMode::Integer) {
    GLCanvas canvas(gl, W, H);
    r.drawToFramebuffer(W, H, scaling, AspectRatio::Auto, canvas.framebuffer);
    return canvas.read();
  }
  // Gives the baseline: the frame's own colours, enlarged with nearest sampling and no shader. A
  // separate renderer draws it, so the settings and counters of the one under test stay untouched.
  std::vector<uint32_t> passthroughPicture(const TestFrame& f, int W, int H) {
    auto plain = std::make_unique<OpenGLGameRenderer>();
    plain->init(f.w, f.h);
    plain->setFilterMode(false);
    plain->setShaderMode(ShaderMode::None);
    plain->upload(f.streams(), false);
    auto out = drawn(*plain, W, H);
    plain->shutdown();
    return out;
  }
};

// First differing pixel, compared on the colour bits (mask 0xFFFFFF) or whole.
::testing::AssertionResult samePicture(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                       int width, uint32_t mask) {
  // Equal sizes let the loop index both pictures with one counter. That counter is reported as a
  // position: index 325 at width 320 is pixel (5, 1).
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] ^ b[i]) & mask)
      return ::testing::AssertionFailure() << "pixel (" << i % size_t(width) << ", " << i / size_t(width)
                                           << "): " << std::hex << a[i] << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

TEST_F(OpenGLRendererTest, PassthroughNearestRepeatsEverySourcePixel) {
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::None, false);
  r.upload(f.streams(), false);
  for (int scale : {3, 4}) {
    // A canvas of an exact multiple leaves no border, so the expected picture covers every pixel.
    const int W = kW * scale, H = kH * scale;
    const auto out = drawn(r, W, H);
    EXPECT_EQ(r.integerScale, scale);
    // Output pixel (7, 4) at scale 3 has to repeat source pixel (2, 1), alpha included, as the
    // mask is the whole word.
    std::vector<uint32_t> expected(out.size());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) expected[size_t(y) * W + x] = f.color[size_t(y / scale) * kW + x / scale];
    EXPECT_TRUE(samePicture(out, expected, W, 0xFFFFFFFFu)) << "scale " << scale;
  }
}

TEST_F(OpenGLRendererTest, PassthroughLinearMatchesBilinearReference) {
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::None, true);
  r.upload(f.streams(), false);
  const int W = 960, H = 672;
  const auto out = drawn(r, W, H);
  // Coordinates outside the frame take the nearest edge texel, as clamping to the edge does when
  // sampling.
  auto channel = [&](int x, int y, int shift) {
    x = std::clamp(x, 0, kW - 1);
    y = std::clamp(y, 0, kH - 1);
    return double((f.color[size_t(y) * kW + x] >> shift) & 0xFF);
  };
  int worst = 0;
  // Steps of 7 and 5 are not multiples of the scale 3, so the samples reach all three positions
  // inside a source texel without visiting every pixel.
  for (int y = 1; y < H; y += 7)
    for (int x = 0; x < W; x += 5) {
      // Pixel centres are mapped to texel centres. Output x = 4 gives u = 1.0, exactly texel 1; x
      // = 5 gives 1.333, two thirds of texel 1 and one third of texel 2. At x = 0, u is -0.333, so
      // floor() gives -1 and channel() clamps it.
      const double u = (x + 0.5) / W * kW - 0.5, v = (y + 0.5) / H * kH - 0.5;
      const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
      const double fx = u - x0, fy = v - y0;
      for (int shift : {0, 8, 16, 24}) {
        const double ref = (channel(x0, y0, shift) * (1 - fx) + channel(x0 + 1, y0, shift) * fx) * (1 - fy) +
                           (channel(x0, y0 + 1, shift) * (1 - fx) + channel(x0 + 1, y0 + 1, shift) * fx) * fy;
        const int got = int((out[size_t(y) * W + x] >> shift) & 0xFF);
        // Rounding up counts a difference of 0.3 as 1 and 1.2 as 2. The small subtraction keeps
        // floating-point noise on an exact 1 from becoming 2.
        worst = std::max(worst, int(std::ceil(std::abs(got - ref) - 1e-6)));
      }
    }
  EXPECT_LE(worst, 1) << "largest difference in 1/255 steps";
}

TEST_F(OpenGLRendererTest, HybridKeepsAFlatFrame) {
  TestFrame f(kW, kH);
  // With one colour everywhere, filter weights that do not add up to one would show as a shift in
  // brightness.
  std::fill(f.color.begin(), f.color.end(), 0xFF4080C0u);
  OpenGLGameRenderer& r = make(ShaderMode::Hybrid, false);
  r.upload(f.streams(), false);
  const auto out = drawn(r, 960, 672);
  for (size_t i = 0; i < out.size(); ++i)
    for (int shift : {0, 8, 16}) {
      // Both sides become int before the subtraction, because an unsigned difference would wrap
      // when the output is darker. One step of rounding is allowed, and alpha is left out.
      const int d = int((out[i] >> shift) & 0xFF) - int((0xFF4080C0u >> shift) & 0xFF);
      ASSERT_LE(std::abs(d), 1) << "pixel " << i % 960 << "," << i / 960 << std::hex << " " << out[i];
    }
}

TEST_F(OpenGLRendererTest, HybridKeepsAVerticalEdgeSharp) {
  TestFrame f(kW, kH);
  // The edge lies between source columns 159 and 160, which is output x = 480 at scale 3.
  for (size_t i = 0; i < f.color.size(); ++i) f.color[i] = (i % kW) < 160 ? 0xFF000000u : 0xFFFFFFFFu;
  OpenGLGameRenderer& r = make(ShaderMode::Hybrid, false);
  r.upload(f.streams(), false);
  const auto out = drawn(r, 960, 672);
  for (int y = 0; y < 672; ++y)
    for (int x = 0; x < 960; ++x) {
      const int column = x / 3;
      const uint32_t got = out[size_t(y) * 960 + x] & 0xFFFFFF;
      // Columns up to 157 (x up to 473) must stay pure black, and columns from 162 (x from 486)
      // pure white. Intermediate colours are accepted only in the four columns between.
      if (column <= 157) {
        ASSERT_EQ(got, 0u) << x << "," << y;
      } else if (column >= 162) {
        ASSERT_EQ(got, 0xFFFFFFu) << x << "," << y;
      } else if (got != 0 && got != 0xFFFFFF) {
        // Blending stays within one source texel of the edge.
        ASSERT_TRUE(column >= 158 && column <= 161) << x << "," << y;
      }
    }
}

TEST_F(OpenGLRendererTest, HybridWithZeroSizesStaysFinite) {
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::Hybrid, false);
  r.upload(f.streams(), false);
  // A float target keeps infinity and NaN as they are, where an 8-bit one would store some
  // ordinary byte and hide them.
  GLCanvas canvas(gl, 64, 64, GL_RGBA32F);
  const GLuint p = r.program(OpenGLGameRenderer::kHybridProgram);
  ASSERT_NE(p, 0u);
  // Column-major, as the GL_FALSE transpose argument says. It maps x from 0..64 to -1..1 and y
  // from 0..64 to 1..-1, so y = 0 is at the top.
  float m[16] = {2.0f / 64, 0, 0, 0, 0, -2.0f / 64, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  // Two triangles with x, y, u, v for each vertex: 24 floats, the 96 bytes uploaded below.
  const float quad[24] = {0, 0, 0, 0, 64, 0, 1, 0, 0, 64, 0, 1, 64, 0, 1, 0, 64, 64, 1, 1, 0, 64, 0, 1};
  gl.BindFramebuffer(GL_FRAMEBUFFER, canvas.framebuffer);
  gl.Viewport(0, 0, 64, 64);
  gl.UseProgram(p);
  gl.UniformMatrix4fv(gl.GetUniformLocation(p, "uMVP"), 1, GL_FALSE, m);
  // The program is driven by hand because the test needs sizes of zero; a shader that divides by
  // either one unguarded produces infinity or NaN.
  gl.Uniform2f(gl.GetUniformLocation(p, "uInputRes"), 0, 0);
  gl.Uniform2f(gl.GetUniformLocation(p, "uOutputRes"), 0, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, r.gameTexture);
  gl.Uniform1i(gl.GetUniformLocation(p, "uTex"), 0);
  gl.BindBuffer(GL_ARRAY_BUFFER, r.quadBuffer);
  // BufferSubData writes into storage that already exists and cannot enlarge it, so the renderer's
  // quad buffer has to hold at least 96 bytes by now. Its vertex array supplies the attribute
  // layout.
  gl.BufferSubData(GL_ARRAY_BUFFER, 0, 96, quad);
  gl.BindVertexArray(r.quadArray);
  gl.DrawArrays(GL_TRIANGLES, 0, 6);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  for (float v : canvas.readFloat()) ASSERT_TRUE(std::isfinite(v));
}

// Without dedither or the composite the chain draws the reference's picture;
// backdrop texels at a contour carry its outside coverage (the source
// reference, with the reconstruction mix on), flat backdrop keeps its
// colour.
TEST_F(OpenGLRendererTest, ZozureDidaruChainShowsTheSourceAndBackdropCoverage) {
  // Backdrop in triangles under a staircase of the busy plane.
  TestFrame f(kW, kH);
  // The pattern repeats every 40 columns and widens by one column a row: row 103 has columns 0 to
  // 3, 40 to 43 and so on, and row 139 is covered entirely.
  auto backdrop = [](int x, int y) { return y >= 100 && y < 140 && x % 40 <= y - 100; };
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!backdrop(x, y)) continue;
      const size_t i = size_t(y) * kW + size_t(x);
      f.color[i] = 0xFF202020u;
      f.rich[i] = 0x00000008u;  // backdrop
      f.layer[i] = 0x00;
    }
  for (int scale : {3, 4}) {
    const int W = kW * scale, H = kH * scale;
    const auto plain = passthroughPicture(f, W, H);
    OpenGLGameRenderer& r = make(ShaderMode::ZozureDidaru, false);
    r.profileUniforms.uAlgorithmControls.w = 1.0f;  // the interface's default
    r.upload(f.streams(), false);
    const auto out = drawn(r, W, H);
    EXPECT_EQ(r.detailTarget.width, W);
    EXPECT_EQ(r.edgeDecisionTarget.width, kW + 1) << "320 + ceil(0.128)";
    EXPECT_NE(r.metricsTarget.texture, 0u);
    size_t covered = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int sx = x / scale, sy = y / scale;
        const uint32_t got = out[size_t(y) * size_t(W) + size_t(x)] & 0xFFFFFFu;
        const uint32_t want = plain[size_t(y) * size_t(W) + size_t(x)] & 0xFFFFFFu;
        // Looks at the 3 x 3 texels around the source texel. In row 103 column 1 is flat, while
        // columns 2 and 3 touch the busy plane and belong to the contour. Columns -1 and 320 count
        // as backdrop within these rows (-1 % 40 is -1 in C++), so the frame's sides do not create
        // a contour.
        bool flat = true;  // a backdrop texel amid backdrop
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) flat = flat && backdrop(sx + dx, sy + dy);
        if (backdrop(sx, sy) && !flat) {
          // Contour pixels are counted instead of compared, because their colour depends on the
          // coverage. Busy pixels match neither branch and are left to the reference comparison.
          covered += got != want;
        } else if (flat) {
          ASSERT_EQ(got, want) << "scale " << scale << " at (" << x << ", " << y << ")";
        }
      }
    // The reference at this size costs seconds: one scale stands for both.
    if (scale == 3) {
      EXPECT_TRUE(chainMatchesReference(r, f.streams(), W, H, true));
    }
    // The bound is 2 pixels for each of 8 staircases (320 / 40) over 40 rows, 640 in all.
    EXPECT_GT(covered, size_t(2 * 8 * 40))
        << "scale " << scale << ": the contour's backdrop side took its coverage (two pixels a texel)";
    renderer->shutdown();
    renderer.reset();
  }
}

TEST_F(OpenGLRendererTest, BrokenDetailTextFallsBackToReconstruct) {
  TestFrame f(kW, kH);
  const auto plain = passthroughPicture(f, 960, 672);
  renderer = std::make_unique<OpenGLGameRenderer>();
  OpenGLGameRenderer& r = *renderer;
  // The text is replaced before the program's first use, since that is when it is compiled.
  r.fragmentTexts[OpenGLGameRenderer::kDetailProgram] = "void main() { this is not glsl }\n";
  // The capture has to run before program() is called, as the compile error is printed there.
  testing::internal::CaptureStderr();
  r.init(kW, kH);
  // Programs are built at their first use.
  EXPECT_EQ(r.program(OpenGLGameRenderer::kDetailProgram), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Shader compile error: "), std::string::npos) << err;
  // One program that fails to build must not take the others with it.
  EXPECT_NE(r.program(OpenGLGameRenderer::kMetricsProgram), 0u);
  r.setShaderMode(ShaderMode::ZozureDidaru);
  r.upload(f.streams(), false);
  // The returned pixels are not needed: the draw is there to fill the targets read below.
  drawn(r, 960, 672);
  // The chain without the detail program: the reconstruct pass over the
  // game texture as upload prepared it, refined by the fallback pass.
  EXPECT_TRUE(chainMatchesReference(r, f.streams(), 960, 672, false));
  ZozureDidaruTargetImage picture;
  ASSERT_TRUE(r.readZozureDidaruTarget(ZozureDidaruTarget::Detail, picture));
  size_t differsFromPlain = 0;
  for (size_t i = 0; i < picture.bytes.size(); i += 4) {
    // Maps a target pixel to the window pixel at the same relative place. Multiplying before
    // dividing keeps the integer division from cutting the position to zero.
    const size_t x = (i / 4) % size_t(picture.width) * 960 / size_t(picture.width);
    const size_t y = (i / 4) / size_t(picture.width) * 672 / size_t(picture.height);
    // The baseline is an ARGB word and the target is RGBA bytes, so red is compared with bits 16
    // to 23.
    const uint32_t p = plain[y * 960 + x];
    differsFromPlain += picture.bytes[i] != uint8_t(p >> 16) || picture.bytes[i + 1] != uint8_t(p >> 8) ||
                        picture.bytes[i + 2] != uint8_t(p);
  }
  EXPECT_GT(differsFromPlain, 0u) << "the fallback chain changed nothing";
}

TEST_F(OpenGLRendererTest, DebugViewsOfTheStandInDetail) {
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::ZozureDidaru, false);
  r.setZozureDidaruDebugMode(14);
  r.upload(f.streams(), false);
  auto out = drawn(r, 960, 672);
  for (int y = 0; y < 672; y += 5)
    for (int x = 0; x < 960; x += 7) {
      const uint32_t w = f.rich[size_t(y / 3) * kW + x / 3];
      // View 14 shows the low three bytes of the rich word as red, green and blue, lowest byte
      // first: 0x11021231 appears as 0x311202.
      const uint32_t expected = ((w & 0xFF) << 16) | (w & 0xFF00) | ((w >> 16) & 0xFF);
      ASSERT_EQ(out[size_t(y) * 960 + x] & 0xFFFFFF, expected) << x << "," << y;
    }
  // With the dedither off, view 40 has to fall back to the source colours, and no dedither target
  // may be created for it.
  r.setZozureDidaruDebugMode(40);
  r.upload(f.streams(), false);
  EXPECT_TRUE(samePicture(drawn(r, 960, 672), passthroughPicture(f, 960, 672), 960, 0xFFFFFFu));
  EXPECT_EQ(r.deditherTarget.texture, 0u);
}

TEST_F(OpenGLRendererTest, DeditherTargetDrawnAndViewFortyShowsIt) {
  TestFrame f(kW, kH);
  // Drawn before the variable is set, so the baseline renderer is made without it.
  const auto plain = passthroughPicture(f, 960, 672);
  setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
  OpenGLGameRenderer& r = make(ShaderMode::ZozureDidaru, false);
  EXPECT_TRUE(r.deditherEnabled);
  r.setZozureDidaruDebugMode(40);
  r.upload(f.streams(), false);
  const auto out = drawn(r, 960, 672);
  EXPECT_TRUE(r.deditherDrawn);
  ZozureDidaruTargetImage dedither;
  ASSERT_TRUE(r.readZozureDidaruTarget(ZozureDidaruTarget::Dedither, dedither));
  // The target has one texel for each source pixel, so the loop can find its texel by dividing
  // output coordinates by 3.
  ASSERT_EQ(dedither.width, kW);
  // View 40 shows the dedither target's colours, which differ from the
  // source where the guard smoothed or reconstructed a texel.
  size_t changed = 0;
  for (int y = 0; y < 672; ++y)
    for (int x = 0; x < 960; ++x) {
      // Four floats a texel in RGBA order, with 1.0 as full intensity.
      const float* t = &dedither.floats[(size_t(y / 3) * kW + size_t(x / 3)) * 4];
      const uint32_t px = out[size_t(y) * 960 + size_t(x)];
      const int shown[3] = {int(px >> 16 & 0xFF), int(px >> 8 & 0xFF), int(px & 0xFF)};
      // Rounding to 8 bits moves a value by at most 0.5, and the extra 0.01 leaves room for float
      // error: 0.2 must show as 51.
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(shown[c], t[c] * 255.0f, 0.51f) << x << ", " << y << " channel " << c;
      changed += (px & 0xFFFFFF) != (plain[size_t(y) * 960 + size_t(x)] & 0xFFFFFF);
    }
  // Guards against a dedither pass that merely copies its input, which the comparison above would
  // accept.
  EXPECT_GT(changed, 0u);
}

TEST_F(OpenGLRendererTest, DeditherEnvironmentValues) {
  // "00" has to count as on, so reading the value as a number would break this case.
  const std::pair<const char*, bool> cases[] = {{"0", false}, {"", false}, {"00", true}, {"1", true}};
  for (auto [value, on] : cases) {
    setenv("GENESIS_ZOZUREDIDARU_DEDITHER", value, 1);
    OpenGLGameRenderer& r = make(ShaderMode::ZozureDidaru, false);
    EXPECT_EQ(r.deditherEnabled, on) << '"' << value << '"';
    renderer->shutdown();
    renderer.reset();
  }
}

TEST_F(OpenGLRendererTest, FloatTargetFailureTurnsDeditherOffForGood) {
  TestFrame f(kW, kH);
  setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
  renderer = std::make_unique<OpenGLGameRenderer>();
  OpenGLGameRenderer& r = *renderer;
  // Set ahead of init() and the first draw so that the target is created with this format and its
  // framebuffer comes out incomplete.
  r.deditherInternalFormat = GL_DEPTH_COMPONENT24;  // never a colour attachment
  r.init(kW, kH);
  r.setShaderMode(ShaderMode::ZozureDidaru);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The second frame shows that the failure is remembered: another attempt would print the
  // messages again.
  for (int frame = 0; frame < 2; ++frame) {
    r.upload(f.streams(), false);
    drawn(r, 960, 672);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string incomplete = "ZozureDidaru dedither framebuffer incomplete: 0x";
  const std::string disabled = "ZozureDidaru dedither disabled: no float render target";
  EXPECT_NE(err.find(incomplete), std::string::npos) << err;
  // Searches again from one past the first hit. If there was no first hit the start wraps to 0 and
  // this check passes, so the check above is the one that catches a missing message.
  EXPECT_EQ(err.find(incomplete, err.find(incomplete) + 1), std::string::npos) << "printed once";
  EXPECT_NE(out.find(disabled), std::string::npos) << out;
  EXPECT_EQ(out.find(disabled, out.find(disabled) + 1), std::string::npos) << "printed once";
  EXPECT_FALSE(r.deditherEnabled);
  EXPECT_FALSE(r.deditherAvailable);
  EXPECT_FALSE(r.artworkMaskEligible);
}

TEST_F(OpenGLRendererTest, CompositeInModeNoneRunsOnlyTheBlur) {
  TestFrame f(kW, kH);
  const auto plain = passthroughPicture(f, 960, 672);
  setenv("GENESIS_SHADER_PROFILE", "1", 1);
  OpenGLGameRenderer& r = make(ShaderMode::None, false);
  ASSERT_TRUE(r.profilingEnabled);
  ZozureDidaruTuning t;
  // A composite amount above zero is enough to start the blur pass, even in a mode without a
  // shader chain.
  t.compositeLuma = 0.5f;
  r.setZozureDidaruTuning(t);
  r.upload(f.streams(), false);
  const auto out = drawn(r, 960, 672);
  EXPECT_EQ(r.blurTarget.width, kW);
  EXPECT_EQ(r.blurTarget.height, kH);
  // The picture is the blur target's (the composite model's luma filter),
  // not the plain frame.
  ZozureDidaruTargetImage blur;
  ASSERT_TRUE(r.readZozureDidaruTarget(ZozureDidaruTarget::Blur, blur));
  for (int y = 0; y < 672; ++y)
    for (int x = 0; x < 960; ++x) {
      // Each output pixel must repeat the blur texel beneath it, which shows that the present step
      // samples the blur target and adds nothing.
      const uint8_t* t = &blur.bytes[(size_t(y / 3) * kW + size_t(x / 3)) * 4];
      ASSERT_EQ(out[size_t(y) * 960 + size_t(x)] & 0xFFFFFF,
                uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2])
          << x << ", " << y;
    }
  EXPECT_FALSE(samePicture(out, plain, 960, 0xFFFFFFu));
  // Relies on the enumerators between reconstruct and final present being the passes of the chain;
  // of those the blur alone may have run, once.
  for (int s = OpenGLGameRenderer::kStatReconstruct; s < OpenGLGameRenderer::kStatFinalPresent; ++s)
    EXPECT_EQ(r.profileStats[s].count, s == OpenGLGameRenderer::kStatBlur ? 1u : 0u) << s;

  r.setFilterMode(true);
  // Draws the frame already uploaded; only the filter has changed. The two queries after it look
  // at the texture parameters this draw leaves behind.
  drawn(r, 960, 672);
  GLint filter = 0;
  gl.BindTexture(GL_TEXTURE_2D, r.gameTexture);
  gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR) << "the blur's nearest switch is undone";
  gl.BindTexture(GL_TEXTURE_2D, r.blurTarget.texture);
  gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
  EXPECT_EQ(filter, GL_NEAREST) << "the blur target goes back to nearest after the present";
}

TEST_F(OpenGLRendererTest, HybridWithCompositeFeedsTheSourceSize) {
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::Hybrid, false);
  ZozureDidaruTuning t;
  t.compositeChroma = 0.5f;
  r.setZozureDidaruTuning(t);
  r.upload(f.streams(), false);
  // 1000 x 700 is no multiple of the source. The largest whole scale that fits is 3, so the
  // picture is 960 x 672, and that size must reach the shader instead of the window's.
  drawn(r, 1000, 700);
  float in[2] = {}, outRes[2] = {};
  const GLuint p = r.program(OpenGLGameRenderer::kHybridProgram);
  // Uniform values stay in the program object after the draw, so they can be read back here.
  gl.GetUniformfv(p, gl.GetUniformLocation(p, "uInputRes"), in);
  gl.GetUniformfv(p, gl.GetUniformLocation(p, "uOutputRes"), outRes);
  EXPECT_EQ(in[0], float(kW));
  EXPECT_EQ(in[1], float(kH));
  EXPECT_EQ(outRes[0], 960.0f);
  EXPECT_EQ(outRes[1], 672.0f);
  EXPECT_EQ(r.blurTarget.width, kW);
}

TEST_F(OpenGLRendererTest, CompareWithRawSplitsAtHalfTheWidth) {
  TestFrame f(kW, kH);
  const auto raw = passthroughPicture(f, 960, 672);
  OpenGLGameRenderer& r = make(ShaderMode::Hybrid, false);
  r.upload(f.streams(), false);
  const auto hybrid = drawn(r, 960, 672);
  // Set before the upload, because that is the step after which the raw comparison must be valid,
  // ahead of any draw.
  r.rawComparisonSplit = 0.5f;
  r.upload(f.streams(), false);
  ASSERT_TRUE(r.rawComparisonValid);
  const auto split = drawn(r, 960, 672);
  for (int y = 0; y < 672; ++y)
    for (int x = 0; x < 960; ++x) {
      const size_t i = size_t(y) * 960 + x;
      // The split falls at 0.5 x 960 = 480: column 479 is the last raw one and column 480 the
      // first with the shader.
      ASSERT_EQ(split[i], x < 480 ? raw[i] : hybrid[i]) << x << "," << y;
    }
  // Starts as true so that a query that writes nothing fails the test. A scissor left on would
  // clip later draws and clears.
  GLboolean scissor = GL_TRUE;
  gl.GetBooleanv(GL_SCISSOR_TEST, &scissor);
  EXPECT_FALSE(scissor);
}

TEST_F(OpenGLRendererTest, PreviewIsCachedUprightAndRestoresState) {
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::ZozureDidaru, false);
  r.upload(f.streams(), false);
  GLCanvas window(gl, 1000, 700);
  // This draw sets the output rectangle that the preview must leave alone.
  r.drawToFramebuffer(1000, 700, ScalingMode::Integer, AspectRatio::Auto, window.framebuffer);

  // Disturb every piece of state the preview saves.
  std::vector<GLuint> textures(24);
  gl.GenTextures(24, textures.data());
  for (int unit = 0; unit < 12; ++unit) {
    gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    gl.BindTexture(GL_TEXTURE_2D, textures[unit]);
    gl.BindTexture(GL_TEXTURE_2D_ARRAY, textures[12 + unit]);
  }
  gl.ActiveTexture(GL_TEXTURE5);
  GLuint ubo = 0;
  gl.GenBuffers(1, &ubo);
  gl.BindBuffer(GL_UNIFORM_BUFFER, ubo);
  gl.BufferData(GL_UNIFORM_BUFFER, 1024, nullptr, GL_STATIC_DRAW);
  // Binding part of the buffer means the start and size have to come back as well as the name.
  gl.BindBufferRange(GL_UNIFORM_BUFFER, 0, ubo, 256, 512);
  gl.Enable(GL_SCISSOR_TEST);
  // These values differ from the GL defaults, so resetting to defaults would not pass for a
  // restore.
  gl.Scissor(3, 4, 50, 60);
  gl.Enable(GL_BLEND);
  gl.Viewport(7, 8, 90, 100);
  gl.ClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  gl.ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  gl.BindFramebuffer(GL_FRAMEBUFFER, window.framebuffer);

  // Collects the state as plain integers so that before and after compare as two vectors. It
  // leaves unit 5 active, like the setup above.
  auto snapshot = [&] {
    std::vector<int64_t> s;
    GLint v[4];
    for (int unit = 0; unit < 12; ++unit) {
      gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
      gl.GetIntegerv(GL_TEXTURE_BINDING_2D, v);
      s.push_back(v[0]);
      gl.GetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, v);
      s.push_back(v[0]);
    }
    gl.ActiveTexture(GL_TEXTURE5);
    for (GLenum e : {GL_ACTIVE_TEXTURE, GL_UNIFORM_BUFFER_BINDING, GL_DRAW_FRAMEBUFFER_BINDING,
                     GL_READ_FRAMEBUFFER_BINDING, GL_CURRENT_PROGRAM, GL_VERTEX_ARRAY_BINDING,
                     GL_ARRAY_BUFFER_BINDING}) {
      gl.GetIntegerv(e, v);
      s.push_back(v[0]);
    }
    GLint64 range[2];
    gl.GetInteger64i_v(GL_UNIFORM_BUFFER_START, 0, &range[0]);
    gl.GetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, 0, &range[1]);
    gl.GetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, v);
    s.insert(s.end(), {range[0], range[1], v[0]});
    for (GLenum e : {GL_SCISSOR_BOX, GL_VIEWPORT}) {
      gl.GetIntegerv(e, v);
      s.insert(s.end(), v, v + 4);
    }
    GLfloat c[4];
    gl.GetFloatv(GL_COLOR_CLEAR_VALUE, c);
    // Clear colours are kept as thousandths, so 0.25 becomes 250.
    for (float x : c) s.push_back(int64_t(x * 1000));
    GLboolean m[4];
    gl.GetBooleanv(GL_COLOR_WRITEMASK, m);
    s.insert(s.end(), m, m + 4);
    for (GLenum cap : {GL_SCISSOR_TEST, GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE})
      s.push_back(gl.IsEnabled(cap));
    return s;
  };
  const auto before = snapshot();
  const float rect[4] = {r.outputX, r.outputY, r.outputWidth, r.outputHeight};
  const RenderPreviewTexture first = r.renderPreview(960, 672, ScalingMode::Integer, AspectRatio::Auto);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(r.outputX, rect[0]);
  EXPECT_EQ(r.outputY, rect[1]) << "the preview keeps the window's rectangle";
  EXPECT_EQ(r.outputWidth, rect[2]);
  ASSERT_NE(first.textureId, 0u);
  EXPECT_EQ(first.width, 960);
  EXPECT_FALSE(r.previewDirty);
  // The second call has the same size and no new upload, so it must return the cached texture; an
  // unchanged generation shows that nothing was drawn again.
  const uint64_t generation = r.previewGeneration;
  EXPECT_EQ(r.renderPreview(960, 672, ScalingMode::Integer, AspectRatio::Auto), first);
  EXPECT_EQ(r.previewGeneration, generation);

  // Upright: the texture's first row is the frame's top line.
  gl.Disable(GL_SCISSOR_TEST);
  std::vector<uint8_t> rgb(size_t(960) * 672 * 3);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.BindTexture(GL_TEXTURE_2D, GLuint(first.textureId));
  gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  for (int y : {0, 1, 300, 671})
    for (int x : {0, 4, 959}) {
      const uint32_t c = f.color[size_t(y / 3) * kW + x / 3];
      const uint8_t* p = &rgb[(size_t(y) * 960 + x) * 3];
      EXPECT_EQ((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2], c & 0xFFFFFF) << x << "," << y;
    }
  gl.DeleteTextures(24, textures.data());
  gl.DeleteBuffers(1, &ubo);
  // The context outlives this test. A mask without green and alpha would spoil the clears and
  // draws of the tests that follow.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.Disable(GL_BLEND);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(OpenGLRendererTest, PreviewShorterThanTheFrameShowsItWhole) {
  // The in-game menu's area at the default window is 560 x 85: one times
  // the frame would show its middle lines only. The whole frame is fitted:
  // 121.4 x 85 from x = 219.3.
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::None, false);
  r.upload(f.streams(), false);
  const RenderPreviewTexture p = r.renderPreview(560, 85, ScalingMode::Integer, AspectRatio::Auto);
  ASSERT_NE(p.textureId, 0u);
  std::vector<uint8_t> rgb(size_t(560) * 85 * 3);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.BindTexture(GL_TEXTURE_2D, GLuint(p.textureId));
  gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  auto at = [&](int x, int y) {
    const uint8_t* q = &rgb[(size_t(y) * 560 + x) * 3];
    return (uint32_t(q[0]) << 16) | (uint32_t(q[1]) << 8) | q[2];
  };
  // The picture ends at 219.3 + 121.4 = 340.7, so columns 215 and 345 lie just outside it on
  // either side.
  for (int y = 0; y < 85; ++y) {
    EXPECT_EQ(at(215, y), 0u) << "left of the picture, row " << y;
    EXPECT_EQ(at(345, y), 0u) << "right of the picture, row " << y;
  }
  // Nearest samples at column 280: source column 161; row 0 samples line
  // 1 (0.5 / 85 x 224 = 1.3), row 84 line 222 (84.5 / 85 x 224 = 222.7).
  EXPECT_EQ(at(280, 0), f.color[1 * kW + 161] & 0xFFFFFF) << "the frame's top";
  EXPECT_EQ(at(280, 84), f.color[222 * kW + 161] & 0xFFFFFF) << "the frame's bottom";
  // The window's own draw keeps its integer scale.
  drawn(r, 960, 672);
  EXPECT_EQ(r.integerScale, 3);
}

TEST_F(OpenGLRendererTest, ResizeToTheSameSizeDoesNothing) {
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::ZozureDidaru, false);
  r.upload(f.streams(), false);
  drawn(r, 960, 672);
  // Makes the preview clean, so that a resize that does real work can be seen to mark it dirty
  // again.
  r.renderPreview(320, 224, ScalingMode::Integer, AspectRatio::Auto);
  ASSERT_FALSE(r.previewDirty);
  const GLuint detail = r.detailTarget.texture, game = r.gameTexture;
  // Used as a marker: a real resize turns this back on, as the last part shows, so its staying
  // false means resize() returned early.
  r.rawComparisonEnabled = false;
  r.resize(kW, kH);
  EXPECT_FALSE(r.previewDirty);
  EXPECT_EQ(r.detailTarget.texture, detail);
  EXPECT_EQ(r.gameTexture, game);
  EXPECT_FALSE(r.rawComparisonEnabled);
  // A changed width takes the full path, which drops the chain's targets until they are needed
  // again.
  r.resize(256, kH);
  EXPECT_TRUE(r.previewDirty);
  EXPECT_TRUE(r.rawComparisonEnabled);
  EXPECT_EQ(r.detailTarget.texture, 0u);
  EXPECT_EQ(r.width, 256);
}

TEST_F(OpenGLRendererTest, SideTexturesWaitForTheZozureDidaruChain) {
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::None, false);
  // Reads the members at each call, because the names change as the textures are made and dropped.
  auto sideTextures = [&] {
    return std::vector<GLuint>{r.richMetadataTexture, r.meshOverlayTexture, r.transparentCandidateTexture,
                               r.underlayColorTexture, r.underlayMetadataTexture};
  };
  const std::vector<GLuint> none(5, 0u);
  r.upload(f.streams(), false);
  drawn(r, 960, 672);
  EXPECT_EQ(sideTextures(), none) << "a picture without the chain made them";
  ZozureDidaruTuning composite;
  composite.compositeLuma = 0.5f;
  r.setZozureDidaruTuning(composite);
  r.upload(f.streams(), false);
  drawn(r, 960, 672);
  EXPECT_EQ(sideTextures(), none) << "the composite blur alone reads none of them";

  // Switched on, the chain draws what a renderer that started with it draws.
  r.setZozureDidaruTuning(ZozureDidaruTuning{});
  r.setShaderMode(ShaderMode::ZozureDidaru);
  // No upload lies between the mode switch and this draw, so the draw itself has to create the
  // missing textures.
  drawn(r, 960, 672);
  for (GLuint t : sideTextures()) EXPECT_NE(t, 0u);
  // Filled with ones so that the zeros checked below must have come from the texture.
  std::vector<uint32_t> overlay(size_t(kW) * kH, 1u);
  gl.BindTexture(GL_TEXTURE_2D, r.meshOverlayTexture);
  gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, overlay.data());
  EXPECT_TRUE(std::all_of(overlay.begin(), overlay.end(), [](uint32_t v) { return v == 0; }))
      << "the mesh overlay starts cleared";
  EXPECT_TRUE(r.meshOverlayCleared);
  // After one full upload in the new mode, no trace of the late start may remain in the picture.
  r.upload(f.streams(), false);
  const auto switched = drawn(r, 960, 672);
  auto fromStart = std::make_unique<OpenGLGameRenderer>();
  fromStart->init(kW, kH);
  fromStart->setFilterMode(false);
  fromStart->setShaderMode(ShaderMode::ZozureDidaru);
  fromStart->upload(f.streams(), false);
  const auto expected = drawn(*fromStart, 960, 672);
  fromStart->shutdown();
  EXPECT_TRUE(samePicture(switched, expected, 960, 0xFFFFFFFFu));

  // A new size drops them with the game texture; the chain's next upload
  // makes them again at that size.
  r.resize(256, kH);
  EXPECT_EQ(sideTextures(), none);
  TestFrame g(256, kH);
  r.upload(g.streams(), false);
  for (GLuint t : sideTextures()) EXPECT_NE(t, 0u);
  // Read back into room for the old size: exactly 256 x 224 words arrive.
  std::vector<uint32_t> words(size_t(kW) * kH, 0xDEADBEEFu);
  gl.BindTexture(GL_TEXTURE_2D, r.richMetadataTexture);
  gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, words.data());
  EXPECT_NE(words[size_t(256) * kH - 1], 0xDEADBEEFu);
  EXPECT_EQ(words[size_t(256) * kH], 0xDEADBEEFu);
}

TEST_F(OpenGLRendererTest, FullQueryListTimesOnTheCpuOnly) {
  TestFrame f(kW, kH);
  setenv("GENESIS_ZOZUREDIDARU_GPU_TIMERS", "1", 1);
  OpenGLGameRenderer& r = make(ShaderMode::ZozureDidaru, false);
  ASSERT_TRUE(r.profilingEnabled);
  r.upload(f.streams(), false);
  ShaderPassProfileStats parked;
  // Fills the list to the length at which no further GPU query may be added. The entries point at
  // a local object, so they have to be cleared before this test returns.
  r.pendingQueries.assign(256, {0, &parked});
  drawn(r, 960, 672);
  EXPECT_EQ(r.pendingQueries.size(), 256u);
  // The passes are still counted on the CPU side although none of them got a query.
  EXPECT_EQ(r.profileStats[OpenGLGameRenderer::kStatDetail].count, 1u);
  EXPECT_EQ(r.profileStats[OpenGLGameRenderer::kStatFinalPresent].count, 1u);
  r.pendingQueries.clear();
  drawn(r, 960, 672);
  EXPECT_GT(r.pendingQueries.size(), 0u) << "room again: GPU queries resume";
}

// A driver's answer longer than the time since the pass was submitted is
// left out of the GPU figures (llvmpipe once answered a first timer query
// with its whole clock: a "final present" of 314,046 ms).
void APIENTRY answerTheWholeClock(GLuint, GLenum, GLuint64* ns) {
  *ns = 314046000000ull;
}

TEST_F(OpenGLRendererTest, GpuTimesLongerThanTheTimeThatPassedAreLeftOut) {
  TestFrame f(kW, kH);
  setenv("GENESIS_SHADER_PROFILE", "1", 1);
  OpenGLGameRenderer& r = make(ShaderMode::None, false);
  ASSERT_TRUE(r.profilingEnabled);
  r.upload(f.streams(), false);
  drawn(r, 960, 672);
  // Waits for the GPU, so the timer's answer is ready when the queries are resolved.
  gl.Finish();
  r.resolveProfileQueries();
  // A reference, so the checks at the end see the later figures, while first keeps a copy of the
  // earlier time.
  const ShaderPassProfileStats& present = r.profileStats[OpenGLGameRenderer::kStatFinalPresent];
  ASSERT_EQ(present.gpuSamples, 1u);
  const uint64_t first = present.gpuNanoseconds;
  const auto real = r.gl.GetQueryObjectui64v;
  // Replaces the entry in the renderer's own table, and the real function returns before the
  // checks so that shutdown does not run with the false one.
  r.gl.GetQueryObjectui64v = answerTheWholeClock;
  drawn(r, 960, 672);
  gl.Finish();
  r.resolveProfileQueries();
  r.gl.GetQueryObjectui64v = real;
  EXPECT_EQ(present.gpuSamples, 1u);
  EXPECT_EQ(present.gpuNanoseconds, first);
  EXPECT_EQ(present.count, 2u) << "the pass is still counted on the CPU side";
}

TEST_F(OpenGLRendererTest, ProfileSummaryAtShutdown) {
  TestFrame f(kW, kH);
  setenv("GENESIS_SHADER_PROFILE", "1", 1);
  OpenGLGameRenderer& r = make(ShaderMode::ZozureDidaru, false);
  ASSERT_TRUE(r.profilingEnabled);
  r.upload(f.streams(), false);
  drawn(r, 960, 672);
  r.upload(f.streams(), true);  // a preview refresh records nothing
  // 2,000,000 nanoseconds over one count must print as 2.000000 ms, and zero GPU samples must
  // print an average of zero instead of dividing by zero.
  r.profileStats[OpenGLGameRenderer::kStatReconstruct] = {2000000, 0, 0, 0, 1};  // timed without a GPU sample
  testing::internal::CaptureStdout();
  r.shutdown();
  // Leaves the pointer null, so TearDown does not shut the renderer down a second time and print
  // another summary.
  renderer.reset();
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind() limited to position 0 matches at the very start only. One frame is counted, though
  // upload() ran twice.
  EXPECT_EQ(out.rfind("Shader profile (OpenGL): frames=1\n", 0), 0u) << out;
  const char* names[] = {"Upload color",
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
  size_t at = 0;
  for (const char* name : names) {
    // Each search starts after the previous hit, so the names must come in this order. The newline
    // and two spaces tie a name to the start of its line.
    const size_t found = out.find(std::string("\n  ") + name, at);
    ASSERT_NE(found, std::string::npos) << name << " in order:\n" << out;
    at = found + 1;
  }
  EXPECT_NE(out.find("  Upload color       count=1 cpu_submit_avg_ms="), std::string::npos) << out;
  EXPECT_NE(
      out.find(
          "  ZozureDidaru reconstruct count=1 cpu_submit_avg_ms=2.000000 gpu_avg_ms=0.000000 gpu_count=0 "
          "gpu_zero_delta_count=0\n"),
      std::string::npos)
      << out;
  // A pass that did not run prints its zero count and no averages.
  EXPECT_NE(out.find("  ZozureDidaru dedither count=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  ZozureDidaru detail count=1 cpu_submit_avg_ms="), std::string::npos) << out;
}

// The fixture writer seam: records what it was handed.
struct FixtureCall {
  int calls = 0;
  std::filesystem::path dir;
  std::vector<uint32_t> source;
  std::vector<uint32_t> rich;
} gFixture;

// Copies the planes into gFixture before passing the frame on, so the test can inspect them after
// the upload. The real writer still runs, because the test also checks the file on disk.
bool captureFixture(const std::filesystem::path& dir, const ZozureDidaruPrototypeFixtureFrame& f) {
  ++gFixture.calls;
  gFixture.dir = dir;
  gFixture.source.assign(f.source, f.source + size_t(f.width) * size_t(f.height));
  gFixture.rich.assign(f.richMetadata, f.richMetadata + size_t(f.width) * size_t(f.height));
  return writeZozureDidaruPrototypeFixture(dir, f);
}

TEST_F(OpenGLRendererTest, FixtureWaitsForZozureDidaruAndCarriesCompactBytes) {
  TestFrame f(kW, kH);
  OpenGLGameRenderer& r = make(ShaderMode::None, false);
  r.fixtureWriter = captureFixture;
  // gFixture is global, so a count from an earlier run in the same process has to be cleared.
  gFixture = {};
  zudarodi::test::TempDir dir;
  const std::filesystem::path folder = dir / "fixture";
  // The request is accepted in any mode and stays pending: the upload in mode None must not write
  // it, and the first one in ZozureDidaru mode must.
  EXPECT_TRUE(r.requestZozureDidaruPrototypeFixture(folder));
  r.upload(f.streams(), false);
  EXPECT_EQ(gFixture.calls, 0);
  r.setShaderMode(ShaderMode::ZozureDidaru);
  testing::internal::CaptureStdout();
  r.upload(f.streams(), false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(gFixture.calls, 1);
  EXPECT_EQ(out, "Wrote ZozureDidaru prototype fixture: " + folder.string() + "\n");
  EXPECT_EQ(std::filesystem::file_size(folder / "source.rgba"), f.color.size() * 4);
  ASSERT_EQ(gFixture.source.size(), f.color.size());
  // Plane B, palette 2, colour count 3: compact byte 169.
  EXPECT_EQ(gFixture.source[5], (f.color[5] & 0xFFFFFF) | 0xA9000000u);
  EXPECT_EQ(gFixture.rich[5], f.rich[5]);
  EXPECT_TRUE(r.pendingFixtures.empty());
  // The request was used up by the previous upload, so another one must not write the fixture
  // again.
  r.upload(f.streams(), false);
  EXPECT_EQ(gFixture.calls, 1);
}

}  // namespace
