#pragma once
// The CPU reference of the detail pass: the metrics build (the
// neighbourhood evidence per source texel), and per output pixel the entry
// with its exits, the controls, the protection masks, the transparency
// reconstruction, the base candidates, the gradient routing and the final
// composition, every intermediate by name and by its test probe number
// (vision/zozure_didaru_detail_probes.h).
#include <array>
#include <string>

#include "vision/reference/reference_texture.h"
#include "vision/zozure_didaru_detail_probes.h"
#include "vision/zozure_didaru_targets.h"
#include "vision/zozure_didaru_tuning.h"

namespace zdref {

// What the metrics and detail passes sample, as each renderer binds it (top
// line first). Optional planes the frame lacks are what the renderers bind
// instead: the source for the underlay colour, the rich metadata for the
// underlay metadata, zeros for the candidate and the mesh overlay.
struct DetailInputs {
  const Texture* game = nullptr;
  const Texture* rich = nullptr;
  const Texture* underlayColour = nullptr;
  const Texture* underlayMetadata = nullptr;
  const Texture* candidate = nullptr;
  const Texture* meshOverlay = nullptr;
  const Texture* blur = nullptr;      // the blur target (W x H)
  const Texture* dedither = nullptr;  // null when no dedither target was drawn
  const Texture* routeMap = nullptr;
  const Texture* edges = nullptr;                    // the edge decisions
  const ZozureDidaruTargetImage* metrics = nullptr;  // the metrics array the detail pass loads
  ZozureDidaruProfileUniforms block;                 // as uploaded
  float tune0[4] = {}, tune1[4] = {};                // tuning fields 0 to 7
  float composite[3] = {};                           // the composite vector
  int debugMode = 0;
  int outWidth = 0, outHeight = 0;
};

// ---- The metrics record of one source texel, with the steps of its two
// confidences.
struct MetricsTexel {
  // In layer order: lumaC, sourceEdge, cardinalLumaSpan, cardinalColorSpan,
  // colorSpan, indexSpan, cardinalIndexSpan, indexStep, cardinalRepeatedPhase,
  // repeatedPhase, cardinalCompatibility, diagonalCompatibility,
  // tileIdentitySupport, tileArtworkSupport, patternRestore,
  // rampAxisConfidence.
  std::array<float, 16> values{};
  bool indexEvidence = false;
  float alternation = 0.0f, checkerRepeat = 0.0f, barCoherence = 0.0f, hardPattern = 0.0f;
  float verticalAxis = 0.0f, horizontalAxis = 0.0f;
};
inline constexpr const char* kMetricsNames[16] = {"lumaC",
                                                  "sourceEdge",
                                                  "cardinalLumaSpan",
                                                  "cardinalColorSpan",
                                                  "colorSpan",
                                                  "indexSpan",
                                                  "cardinalIndexSpan",
                                                  "indexStep",
                                                  "cardinalRepeatedPhase",
                                                  "repeatedPhase",
                                                  "cardinalCompatibility",
                                                  "diagonalCompatibility",
                                                  "tileIdentitySupport",
                                                  "tileArtworkSupport",
                                                  "patternRestore",
                                                  "rampAxisConfidence"};
MetricsTexel metricsTexel(const DetailInputs& in, int x, int y);
// w x h x 4 RGBA32F.
ZozureDidaruTargetImage metrics(const DetailInputs& in);
std::string describe(const MetricsTexel& t);

// ---- One output pixel of the detail pass.
struct DetailTexel {
  Vec3 out;               // the picture (the mesh overlay included in debug mode 0)
  const char* exit = "";  // which step wrote it
  int source[2] = {};     // the source texel
  // Every probe's value as the probe build writes it; (0, 0, 0, 1) for one
  // the pixel never reached.
  std::array<Vec4, kZozureDidaruDetailProbeCount> probes{};
  Vec4 probe(ZozureDidaruDetailProbe p) const { return probes[size_t(p)]; }
};
DetailTexel detailTexel(const DetailInputs& in, float sx, float sy);
// W x H RGBA8, each output texel sampled at its centre; a debug mode of 100
// or more gives the probe build's picture.
ZozureDidaruTargetImage detail(const DetailInputs& in);
std::string describe(const DetailTexel& t);

}  // namespace zdref
