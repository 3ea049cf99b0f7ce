#pragma once
// Where the emulated picture goes in the output: aspect, scale, the centred
// rectangle, the pass chain's working size and the projections.
#include "config/settings_types.h"

struct OutputGeometry {
  bool drawn = false;  // false when the output is below 1 x 1
  float aspect = 0.0f;
  int integerScale = 1;
  float x0 = 0.0f, y0 = 0.0f, width = 0.0f, height = 0.0f;  // picture rectangle, y from the top
  int workWidth = 0, workHeight = 0;  // size the pass chain renders at (0 when it does not run)
};

struct OutputGeometryInput {
  int outWidth = 0, outHeight = 0;
  int sourceWidth = 0, sourceHeight = 0;
  int rowsPerLine = 1;
  ScalingMode scaling = ScalingMode::Integer;
  AspectRatio aspect = AspectRatio::Auto;
  ShaderMode shaderMode = ShaderMode::None;
  bool compositeEffect = false;
};

OutputGeometry computeOutputGeometry(const OutputGeometryInput& in);

// The scaling a pause preview uses: the one asked for, but fit where an
// integer scale would crop the picture (an area smaller than one times the
// source), since the preview must show the whole frame.
ScalingMode wholePictureScaling(const OutputGeometryInput& in);

// Column-major 4 x 4: output pixel (0, 0) to the top-left of the viewport;
// `offscreen` flips it so a texture target holds the picture upright.
void outputProjection(int outWidth, int outHeight, bool offscreen, float out[16]);

// Six vertices (x, y, u, v) of the picture rectangle: 96 bytes. `rendered`
// picks the v of a texture rendered by the pass chain (last row on top).
void pictureQuad(const OutputGeometry& g, bool rendered, float out[24]);
// The same for a full target of w x h.
void fullQuad(int w, int h, bool rendered, float out[24]);

// Columns [0, cut) show the raw frame; 0 when no comparison is drawn.
int rawComparisonCut(int outWidth, float split);
