/*
 * Works out a centred picture rectangle and the pass chain's working size from the output size,
 * source size, scaling and aspect, then supplies the projection and quads that place the picture.
 * computeOutputGeometry keeps no state, so wholePictureScaling can run it just to see whether an
 * integer scale crops. pictureQuad takes the resulting rectangle, in the same top-down pixel
 * coordinates that outputProjection maps.
 */
#include "render/output_geometry.h"

#include <algorithm>
#include <cmath>

OutputGeometry computeOutputGeometry(const OutputGeometryInput& in) {
  OutputGeometry g;
  const int W = in.outWidth, H = in.outHeight, w = in.sourceWidth, h = in.sourceHeight;
  if (W < 1 || H < 1) return g;
  g.drawn = true;
  const int r = std::max(1, in.rowsPerLine);
  float a;
  switch (in.aspect) {
    case AspectRatio::FourThree: a = 1.3333334f; break;
    case AspectRatio::SixteenNine: a = 1.7777778f; break;
    case AspectRatio::Stretch: a = float(W) / float(H); break;
    default: {
      // Rows that repeat a line count once: 320 x 448 at 2 rows per line is 224 lines, so the
      // aspect is 320 / 224.
      const int lines = h / r;
      a = lines > 0 ? float(w) / float(lines) : float(W) / float(H);
      break;
    }
  }
  g.aspect = a;
  float pw, ph;
  const int sw = std::max(w, 1), sh = std::max(h, 1);
  switch (in.scaling) {
    case ScalingMode::Fit:
      if (a > float(W) / float(H)) {
        pw = float(W);
        ph = float(W) / a;
      } else {
        pw = a * float(H);
        ph = float(H);
      }
      g.integerScale = std::max(1, int(pw / float(sw)));
      break;
    case ScalingMode::Stretch:
      pw = float(W);
      ph = float(H);
      g.integerScale = std::max(1, int(float(W) / float(sw)));
      break;
    default: {
      // The scale stays at least 1, so an output smaller than the source can get a larger
      // rectangle with a negative origin.
      const int k = std::max(1, std::min(W / sw, H / sh));
      g.integerScale = k;
      ph = float(h * k);
      pw = a * ph;
      // For 320 x 224 at 16:9 in 1280 x 1080, k is 4 and 896 rows would need about 1593 columns,
      // so the picture becomes 1280 x 720.
      if (pw > float(W)) {
        pw = float(w * k);
        ph = pw / a;
      }
      break;
    }
  }
  g.x0 = (float(W) - pw) * 0.5f;
  g.y0 = (float(H) - ph) * 0.5f;
  g.width = pw;
  g.height = ph;
  if (in.shaderMode == ShaderMode::ZozureDidaru) {
    const float sx = w >= 1 ? pw / float(w) : 1.0f;
    const float sy = h >= 1 ? ph / float(h) : 1.0f;
    const float k = std::max(2.0f, std::ceil(std::max(sx, sy)));
    // Up to k = 4 the chain works at picture size; above that the size shrinks by 4 / k, so a 1920
    // x 1344 picture from 320 x 224 (k = 6) works at 1280 x 896.
    const float num = (w < 1 || h < 1) ? 2.0f : std::min(k, 4.0f);
    g.workWidth = std::max(1, int(std::round(pw * num / k)));
    g.workHeight = std::max(1, int(std::round(ph * num / k)));
  } else if (in.compositeEffect) {
    g.workWidth = w;
    g.workHeight = h;
  }
  return g;
}

ScalingMode wholePictureScaling(const OutputGeometryInput& in) {
  if (in.scaling != ScalingMode::Integer) return in.scaling;
  const OutputGeometry g = computeOutputGeometry(in);
  // Half a pixel of float slack: an exact fit stays integer.
  const bool crops =
      g.drawn && (g.width > float(in.outWidth) + 0.5f || g.height > float(in.outHeight) + 0.5f);
  return crops ? ScalingMode::Fit : ScalingMode::Integer;
}

void outputProjection(int W, int H, bool offscreen, float m[16]) {
  std::fill(m, m + 16, 0.0f);
  m[0] = 2.0f / float(W);
  m[5] = (offscreen ? 2.0f : -2.0f) / float(H);
  m[10] = -1.0f;
  m[12] = -1.0f;
  m[13] = offscreen ? -1.0f : 1.0f;
  m[15] = 1.0f;
}

namespace {
void quad(float x0, float y0, float x1, float y1, bool rendered, float out[24]) {
  const float vTop = rendered ? 1.0f : 0.0f, vBottom = rendered ? 0.0f : 1.0f;
  const float v[24] = {x0, y0, 0, vTop, x1, y0, 1, vTop,    x0, y1, 0, vBottom,
                       x1, y0, 1, vTop, x1, y1, 1, vBottom, x0, y1, 0, vBottom};
  std::copy(v, v + 24, out);
}
}  // namespace

void pictureQuad(const OutputGeometry& g, bool rendered, float out[24]) {
  quad(g.x0, g.y0, g.x0 + g.width, g.y0 + g.height, rendered, out);
}

void fullQuad(int w, int h, bool rendered, float out[24]) {
  quad(0, 0, float(w), float(h), rendered, out);
}

int rawComparisonCut(int outWidth, float split) {
  // The negated comparison also catches NaN, which would pass a plain split <= 0 test.
  if (!(split > 0.0f) || !std::isfinite(split)) return 0;
  return int(std::round(float(outWidth) * std::min(split, 1.0f)));
}
