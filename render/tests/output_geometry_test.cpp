/*
 * Checks the arithmetic that places a console picture inside an output area, using numbers worked
 * out by hand. An input of output size, frame size, rows per line and scaling choices goes through
 * computeOutputGeometry, and the resulting rectangle, scale and working size are compared field by
 * field. The other tests cover the helpers around that result: the scaling used for a preview, the
 * projection matrix, the textured quad and the column of the raw comparison. The functions are
 * called on plain values, so no window or graphics context is needed.
 */
#include "render/output_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One row holds the input first and the expected result after it. W and H are the output area, w
// and h the frame, and r the frame rows that make up one displayed line, which is 2 for interlace.
struct Case {
  const char* name;
  int W, H, w, h, r;
  ScalingMode scaling;
  AspectRatio aspect;
  float x, y, pw, ph;
  // The whole-number scale is rounded down even where the picture is not: the "fit" row is 4.82
  // times the frame and expects 4, while its working size is based on 5.
  int scale;
  int workW, workH;  // ZozureDidaru working size
};

TEST(OutputGeometry, CasesByHand) {
  const Case cases[] = {
      {"exact 3x", 960, 672, 320, 224, 1, ScalingMode::Integer, AspectRatio::Auto, 0, 0, 960, 672, 3, 960,
       672},
      {"centred", 1000, 700, 320, 224, 1, ScalingMode::Integer, AspectRatio::Auto, 20, 14, 960, 672, 3, 960,
       672},
      {"4:3", 1280, 720, 320, 224, 1, ScalingMode::Integer, AspectRatio::FourThree, 192, 24, 896, 672, 3, 896,
       672},
      // 1194.7 x 672 is too wide: 960 x 540.
      {"16:9", 1000, 720, 320, 224, 1, ScalingMode::Integer, AspectRatio::SixteenNine, 20, 90, 960, 540, 3,
       960, 540},
      // k = min(3, 2); 1280 x 896 too wide: 640 x 448.
      {"interlace", 960, 896, 320, 448, 2, ScalingMode::Integer, AspectRatio::Auto, 160, 224, 640, 448, 2,
       640, 448},
      // sx = 4.82, k = 5: 1542.857 x 4/5 = 1234.3, 1080 x 4/5 = 864.
      {"fit", 1920, 1080, 320, 224, 1, ScalingMode::Fit, AspectRatio::Auto, 188.5714f, 0, 1542.857f, 1080, 4,
       1234, 864},
      {"integer 6x", 1920, 1344, 320, 224, 1, ScalingMode::Integer, AspectRatio::Auto, 0, 0, 1920, 1344, 6,
       1280, 896},
      {"H32", 1920, 1080, 256, 224, 1, ScalingMode::Integer, AspectRatio::Auto, 448, 92, 1024, 896, 4, 1024,
       896},
      {"stretch", 1000, 700, 320, 224, 1, ScalingMode::Stretch, AspectRatio::Auto, 0, 0, 1000, 700, 3, 1000,
       700},
      {"fit tall", 500, 1000, 320, 224, 1, ScalingMode::Fit, AspectRatio::Auto, 0, 325, 500, 350, 1, 500,
       350},
  };
  for (const Case& c : cases) {
    OutputGeometryInput in{c.W, c.H, c.w, c.h, c.r, c.scaling, c.aspect, ShaderMode::ZozureDidaru, false};
    const OutputGeometry g = computeOutputGeometry(in);
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(g.drawn);
    // The tolerance is needed because the table holds rounded decimals: (1920 - 1542.857) / 2 is
    // written as 188.5714.
    EXPECT_NEAR(g.x0, c.x, 0.001f);
    EXPECT_NEAR(g.y0, c.y, 0.001f);
    EXPECT_NEAR(g.width, c.pw, 0.001f);
    EXPECT_NEAR(g.height, c.ph, 0.001f);
    EXPECT_EQ(g.integerScale, c.scale);
    EXPECT_EQ(g.workWidth, c.workW);
    EXPECT_EQ(g.workHeight, c.workH);
  }
}

TEST(OutputGeometry, WorkingSizeByShaderMode) {
  // With the composite effect on, Hybrid works at the frame's own size, whatever the output size.
  // With it off there is no working size, which is reported as 0.
  OutputGeometryInput in{960, 672, 320, 224, 1, ScalingMode::Integer, AspectRatio::Auto, ShaderMode::Hybrid,
                         true};
  OutputGeometry g = computeOutputGeometry(in);
  EXPECT_EQ(g.workWidth, 320);
  EXPECT_EQ(g.workHeight, 224);
  in.compositeEffect = false;
  g = computeOutputGeometry(in);
  EXPECT_EQ(g.workWidth, 0);
  // A missing width counts as factor 1 and the numerator is 2: sy = 3, k = 3,
  // so the chain works at 2/3 of the picture.
  in = {960, 672, 0, 224, 1, ScalingMode::Stretch, AspectRatio::Auto, ShaderMode::ZozureDidaru, false};
  g = computeOutputGeometry(in);
  EXPECT_EQ(g.workWidth, 640);
  EXPECT_EQ(g.workHeight, 448);
}

// Integer gives way to Fit only when the picture at one times is larger than the area in either
// direction. Fit and Stretch pass through unchanged, even in an area far smaller than the frame.
TEST(OutputGeometry, PreviewFitsWhereAnIntegerScaleWouldCrop) {
  struct Preview {
    const char* name;
    int W, H, w, h, r;
    ScalingMode asked, used;
  };
  const Preview cases[] = {
      // The in-game menu's area at the default window: one times the frame
      // would show its middle 85 lines.
      {"short area", 560, 85, 320, 224, 1, ScalingMode::Integer, ScalingMode::Fit},
      {"narrow area", 300, 400, 320, 224, 1, ScalingMode::Integer, ScalingMode::Fit},
      {"exactly once", 320, 224, 320, 224, 1, ScalingMode::Integer, ScalingMode::Integer},
      {"room for twice", 700, 500, 320, 224, 1, ScalingMode::Integer, ScalingMode::Integer},
      // Interlace: 448 rows at two per line show 224 lines high at once.
      {"interlace fits", 400, 300, 320, 448, 2, ScalingMode::Integer, ScalingMode::Integer},
      {"interlace crops", 300, 200, 320, 448, 2, ScalingMode::Integer, ScalingMode::Fit},
      {"fit stays", 100, 50, 320, 224, 1, ScalingMode::Fit, ScalingMode::Fit},
      {"stretch stays", 100, 50, 320, 224, 1, ScalingMode::Stretch, ScalingMode::Stretch},
  };
  for (const Preview& c : cases) {
    // The shader mode and composite flag are left out of the braces, so they take their defaults.
    EXPECT_EQ(wholePictureScaling({c.W, c.H, c.w, c.h, c.r, c.asked, AspectRatio::Auto}), c.used) << c.name;
  }
}

TEST(OutputGeometry, EmptyOutputDrawsNothing) {
  // One zero side is enough to draw nothing, and negative sizes must end the same way, not as a
  // negative rectangle.
  for (auto [W, H] : {std::pair{0, 720}, std::pair{1280, 0}, std::pair{-3, -3}}) {
    const OutputGeometry g = computeOutputGeometry(
        {W, H, 320, 224, 1, ScalingMode::Fit, AspectRatio::Auto, ShaderMode::None, false});
    EXPECT_FALSE(g.drawn);
    EXPECT_EQ(g.x0, 0.0f);
    EXPECT_EQ(g.width, 0.0f);
    EXPECT_EQ(g.height, 0.0f);
  }
}

TEST(OutputGeometry, ProjectionMapsCorners) {
  float m[16];
  // Multiplies a point by the column-major matrix, with the translation in m[12] and m[13]. It
  // captures m by reference, so it uses whatever the last outputProjection call wrote.
  auto apply = [&](float x, float y, float out[2]) {
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
  };
  float p[2];
  outputProjection(960, 672, false, m);
  apply(0, 0, p);
  EXPECT_FLOAT_EQ(p[0], -1);
  EXPECT_FLOAT_EQ(p[1], 1) << "window: top row at the top";
  apply(960, 672, p);
  EXPECT_FLOAT_EQ(p[0], 1);
  EXPECT_FLOAT_EQ(p[1], -1);
  // The depth scale does not enter apply, so it is checked directly.
  EXPECT_EQ(m[10], -1.0f);
  outputProjection(960, 672, true, m);
  apply(0, 0, p);
  EXPECT_FLOAT_EQ(p[1], -1) << "offscreen: top row in the texture's first row";
}

// Six vertices of x, y, u, v form two triangles: top left, top right, bottom left, then top right,
// bottom right, bottom left.
TEST(OutputGeometry, QuadOrientation) {
  OutputGeometry g;
  g.x0 = 10;
  g.y0 = 20;
  g.width = 100;
  g.height = 50;
  float q[24];
  pictureQuad(g, false, q);
  const float uploaded[24] = {10,  20, 0, 0, 110, 20, 1, 0, 10, 70, 0, 1,
                              110, 20, 1, 0, 110, 70, 1, 1, 10, 70, 0, 1};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(q[i], uploaded[i]) << i;
  pictureQuad(g, true, q);
  // The flag flips v only: q[3] is v at the top left corner and becomes 1, q[11] is v at the
  // bottom left and becomes 0.
  EXPECT_EQ(q[3], 1.0f);
  EXPECT_EQ(q[11], 0.0f);
}

// The cut is the width times the fraction, rounded and limited to the width. Infinity gives 0 and
// not the full width, unlike the finite 2.0, so non-finite values have to be sorted out before the
// limit is applied.
TEST(OutputGeometry, RawComparisonCut) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(rawComparisonCut(960, 0.0f), 0);
  EXPECT_EQ(rawComparisonCut(960, -0.5f), 0);
  EXPECT_EQ(rawComparisonCut(960, inf), 0);
  EXPECT_EQ(rawComparisonCut(960, nan), 0);
  EXPECT_EQ(rawComparisonCut(960, 2.0f), 960);
  EXPECT_EQ(rawComparisonCut(960, 0.5f), 480);
  EXPECT_EQ(rawComparisonCut(3, 0.5f), 2) << "halves away from zero";
  EXPECT_EQ(rawComparisonCut(960, 0.0001f), 0) << "a cut below one column draws nothing";
}

}  // namespace
