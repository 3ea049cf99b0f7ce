#pragma once
// The CPU reference of the ZozureDidaru passes that work on source texels,
// each written from the pass's description (not from its GLSL), so that a
// slip in either shows as a difference. Every pass takes what its GPU pass
// takes and returns its target in its format (RGBA8 as round(clamp(v, 0, 1)
// x 255), RGBA32F as computed), top line first. Each has a per-texel form
// that also gives the intermediates a report prints for a texel beyond the
// tolerance.
#include <string>

#include "vision/reference/reference_texture.h"
#include "vision/zozure_didaru_targets.h"
#include "vision/zozure_didaru_tuning.h"

namespace zdref {

// The layer colours of the debug views that show a pixel's source (1 plane B,
// 2 plane A or window, 3 sprite, 4 the 32X picture; anything else black).
inline Vec3 layerColour(int source) {
  switch (source) {
    case 1: return {0.12f, 0.86f, 0.32f};
    case 2: return {0.22f, 0.42f, 1.00f};
    case 3: return {1.00f, 0.18f, 0.16f};
    case 4: return {0.824f, 0.314f, 1.0f};
    default: return {};
  }
}

// ---- Dedither guard: game texture in, w x h RGBA32F out (rgb = colour,
// a = state 0, 0.625, 0.875 or 1).
struct DeditherTexel {
  float rgb[3] = {};  // 0..1
  float state = 0.0f;
  const char* path = "";  // which rule decided it
  int darker = 0;         // the darker-neighbour mask
  bool separated = false;
  bool guarded = false;
  bool witness = false;
  int proposals = 0;
  float total = 0.0f;  // pair smoothing's weight total
};
// Bit m: the darker neighbours of mask m form at least two groups that are
// not 8-connected to each other (the centre not counted).
bool deditherSeparated(int darkerMask);
DeditherTexel deditherGuardTexel(const Texture& game, int x, int y);
ZozureDidaruTargetImage deditherGuard(const Texture& game);
std::string describe(const DeditherTexel& t);

// ---- Composite blur: input (dedither target or game texture) sampled with
// nearest filtering, target W x H RGBA8.
struct BlurInputs {
  const Texture* input = nullptr;
  int sourceWidth = 0, sourceHeight = 0;
  int targetWidth = 0, targetHeight = 0;
  float composite[3] = {};            // the gains as the pass receives them
  ZozureDidaruProfileUniforms block;  // active width and taps
};
struct BlurTexel {
  Vec4 out;
  bool composite = false;
  bool h32 = false;
  float centreY = 0.0f, filteredY = 0.0f, alternation = 0.0f, phase = 0.0f;
  float fused[3] = {};  // Y, I, Q
};
BlurTexel compositeBlurTexel(const BlurInputs& in, int x, int y);
ZozureDidaruTargetImage compositeBlur(const BlurInputs& in);
std::string describe(const BlurTexel& t);

// ---- Analysis (route map): w x h RGBA8, rgb route values, a = flags / 255.
struct AnalysisInputs {
  const Texture* game = nullptr;
  const Texture* rich = nullptr;
  const Texture* raw = nullptr;  // both renderers bind the game texture here
  bool artworkGuard = false;
};
struct AnalysisTexel {
  Vec3 rgb;
  int flags = 0;
  int source = 0;
  int patternColorCount = 0;
  int compact = 0;
  float delta = 0.0f;  // the edge measure before its thresholds
  bool marsBoundary = false;
  bool lowByMeta = false;
  bool lowByByte = false;
  bool corrected = false;  // the direct correction changed the colour
};
AnalysisTexel analysisTexel(const AnalysisInputs& in, int x, int y);
ZozureDidaruTargetImage analysis(const AnalysisInputs& in);
std::string describe(const AnalysisTexel& t);

// ---- Edge decisions: (w + ceil(w x 0.0004)) x h RGBA8, one byte per
// corner (down-right, up-right, up-left, down-left) = mode + 8 x choose. The
// lumas are exact (in units of 1/25500), as the pass takes them; the
// intermediates are reported in luma units.
struct EdgeTexel {
  int bytes[4] = {};
  float edge45[4] = {}, continuation[4] = {}, edge30[4] = {}, edge60[4] = {};
  bool rule45[4] = {}, rule30[4] = {}, rule60[4] = {};
};
int edgeDecisionWidth(int sourceWidth);
EdgeTexel edgeDecisionTexel(const Texture& game, int column, int y);
ZozureDidaruTargetImage edgeDecisions(const Texture& game);
std::string describe(const EdgeTexel& t);

// ---- Edge rendering from decisions at a source coordinate and scale: the
// detail pass's function, as a W x H RGBA8 picture sampled at each output
// texel's centre (alpha 1).
struct SharpEdgeTexel {
  Vec3 out;
  float fp[2] = {};
  int mode[4] = {}, choose[4] = {};
  float edge[4] = {};
  Vec3 a, b;
};
SharpEdgeTexel sharpEdgeTexel(const Texture& game, const Texture& decisions, float sx, float sy, float kx,
                              float ky);
ZozureDidaruTargetImage sharpEdgeRendering(const Texture& game, const Texture& decisions, int outWidth,
                                           int outHeight, float kx, float ky);
std::string describe(const SharpEdgeTexel& t);

// ---- Reconstruct: the game texture in, W x H RGBA8 out (rgb the enlarged
// colour, a the dither gate).
struct ReconstructInputs {
  const Texture* game = nullptr;
  int outWidth = 0, outHeight = 0;
  float tune0[4] = {}, tune1[4] = {};  // tuning fields 0 to 7
};
struct ReconstructTexel {
  Vec4 out;
  int source[2] = {};
  float sub[2] = {};
  float layerGate = 0.0f, selector = 0.0f, ditherGate = 0.0f, nativeGate = 0.0f;
  float isolated = 0.0f, checker = 0.0f, outlineGuard = 0.0f, glyphGuard = 0.0f, centreLock = 0.0f;
  float allow = 0.0f;
  Vec3 afterDither;               // the colour after dither removal and gradient repair
  float diagonalWeights[4] = {};  // up-left, up-right, down-left, down-right
  float spriteEdge = 0.0f, modified = 0.0f;
};
ReconstructTexel reconstructTexel(const ReconstructInputs& in, int x, int y);
ZozureDidaruTargetImage reconstruct(const ReconstructInputs& in);
std::string describe(const ReconstructTexel& t);

}  // namespace zdref
