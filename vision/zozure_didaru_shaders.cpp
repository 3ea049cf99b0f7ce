#include "vision/zozure_didaru_shaders.h"

#include "vision/shader_push_constants.h"

// The block members up to the rules, which the fallback pass reads alone.
#define ZD_PROFILE_BLOCK_HEAD         \
  "  vec4 uLayerGradient;\n"          \
  "  vec4 uLayerDeposterize;\n"       \
  "  vec4 uLayerMaterial;\n"          \
  "  vec4 uLayerColorExpansion;\n"    \
  "  vec4 uLayerSpriteHD;\n"          \
  "  vec4 uDitherControls0;\n"        \
  "  vec4 uDitherControls1;\n"        \
  "  vec4 uPriorityControls;\n"       \
  "  vec4 uAlgorithmControls;\n"      \
  "  vec4 uDetectorMethodControls;\n" \
  "  vec4 uRuleMatch0[8];\n"          \
  "  vec4 uRuleEffects0[8];\n"        \
  "  vec4 uRuleEffects1[8];\n"
#define ZD_PROFILE_BLOCK_TAIL                      \
  "  vec4 uZozureDidaruCompositeSignalControls;\n" \
  "  vec4 uZozureDidaruCompositeChromaTaps;\n"     \
  "  vec4 uZozureDidaruCompositeLumaTaps;\n"       \
  "  vec4 uZozureDidaruDeditherControls;\n"
#define ZD_PROFILE_BLOCK_VULKAN                                                                     \
  "layout(set = 3, binding = 0, std140) uniform ZozureDidaruProfileBlock {\n" ZD_PROFILE_BLOCK_HEAD \
      ZD_PROFILE_BLOCK_TAIL "};\n"
#define ZD_PROFILE_BLOCK_GL \
  "layout(std140) uniform ZozureDidaruProfileBlock {\n" ZD_PROFILE_BLOCK_HEAD ZD_PROFILE_BLOCK_TAIL "};\n"
#define ZD_TUNE_MACROS_VULKAN                                                                            \
  "#define U_ZOZUREDIDARU_TUNE0 vec4(pc.ditherSensitivity, pc.ditherBlend, pc.gradientRepair, "          \
  "pc.colorExpansion)\n"                                                                                 \
  "#define U_ZOZUREDIDARU_TUNE1 vec4(pc.zozureDidaruMaterialDetail, pc.zozureDidaruDeposterize, "        \
  "pc.zozureDidaruEdgeProtection, pc.zozureDidaruSpriteHD)\n"                                            \
  "#define U_ZOZUREDIDARU_COMPOSITE vec3(pc.zozureDidaruCompositeLuma, pc.zozureDidaruCompositeChroma, " \
  "pc.zozureDidaruCompositeCross)\n"                                                                     \
  "#define U_ZOZUREDIDARU_TUNE2 vec4(U_ZOZUREDIDARU_COMPOSITE, 0.0)\n"
#define ZD_TUNE_MACROS_GL                             \
  "uniform vec4 uZozureDidaruTune0;\n"                \
  "uniform vec4 uZozureDidaruTune1;\n"                \
  "uniform vec4 uZozureDidaruTune2;\n"                \
  "#define U_ZOZUREDIDARU_TUNE0 uZozureDidaruTune0\n" \
  "#define U_ZOZUREDIDARU_TUNE1 uZozureDidaruTune1\n" \
  "#define U_ZOZUREDIDARU_TUNE2 uZozureDidaruTune2\n" \
  "#define U_ZOZUREDIDARU_COMPOSITE uZozureDidaruTune2.xyz\n"
// Exact source texel of a quad coordinate (neighbours past the edge repeat it).
#define ZD_TEXEL_IDIOM                                   \
  "vec4 zdTexel(sampler2D tex, vec2 uv) {\n"             \
  "  vec2 size = vec2(textureSize(tex, 0));\n"           \
  "  vec2 p = floor(clamp(uv, 0.0, 0.999999) * size);\n" \
  "  return texture(tex, (p + 0.5) / size);\n"           \
  "}\n"

namespace shaders {

// ---- STAND-IN (presentation-shader issues "pass graph" and the passes it
// lists): every text below declares exactly the interface of the real pass
// and has a trivial body, so the chain shows the plain picture while every
// target, binding and orientation is exercised.

// Dedither guard: the source texel, state 0.
const char* const kFragZozureDidaruDeditherGuard =
    "#ifdef VULKAN\n"
    "layout(location = 0) in vec2 vUV;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(set = 0, binding = 0) uniform sampler2D uTex;\n"
    "#else\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uTex;\n"
    "#endif\n"
    "void main() {\n"
    "  ivec2 size = textureSize(uTex, 0);\n"
    "  ivec2 p = ivec2(floor(clamp(vUV, 0.0, 0.999999) * vec2(size)));\n"
    "  fragColor = vec4(texelFetch(uTex, p, 0).rgb, 0.0);\n"
    "}\n";

// Reconstruct: the source texel.
const char* const kFragZozureDidaruReconstruct =
    "#ifdef VULKAN\n" ZUDARODI_SHADER_PUSH_CONSTANTS
    "layout(location = 0) in vec2 vUV;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(set = 0, binding = 0) uniform sampler2D uTex;\n"
    "#define U_OUTPUTRES pc.resolution\n"
    "#define U_INPUTRES pc.inputRes\n" ZD_TUNE_MACROS_VULKAN
    "#else\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uTex;\n"
    "uniform vec2 uInputRes;\n"
    "uniform vec2 uOutputRes;\n"
    "#define U_OUTPUTRES uOutputRes\n"
    "#define U_INPUTRES uInputRes\n" ZD_TUNE_MACROS_GL "#endif\n" ZD_TEXEL_IDIOM
    "void main() {\n"
    "  fragColor = vec4(zdTexel(uTex, vUV).rgb, 1.0);\n"
    "}\n";

// Composite blur: its input texel, alpha included.
const char* const kFragZozureDidaruHorizontalBlur =
    "#ifdef VULKAN\n" ZUDARODI_SHADER_PUSH_CONSTANTS ZD_PROFILE_BLOCK_VULKAN
    "layout(location = 0) in vec2 vUV;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(set = 0, binding = 0) uniform sampler2D uTex;\n"
    "#define U_SOURCERES pc.resolution\n"
    "#define U_TARGETRES pc.inputRes\n" ZD_TUNE_MACROS_VULKAN "#else\n" ZD_PROFILE_BLOCK_GL
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uTex;\n"
    "uniform vec2 uSourceRes;\n"
    "uniform vec2 uTargetRes;\n"
    "uniform vec3 uZozureDidaruComposite;\n"
    "#define U_SOURCERES uSourceRes\n"
    "#define U_TARGETRES uTargetRes\n"
    "#define U_ZOZUREDIDARU_COMPOSITE uZozureDidaruComposite\n"
    "#endif\n" ZD_TEXEL_IDIOM
    "void main() {\n"
    "  fragColor = zdTexel(uTex, vUV);\n"
    "}\n";

// Analysis (route map): 0.
const char* const kFragZozureDidaruAnalysis =
    "#ifdef VULKAN\n" ZUDARODI_SHADER_PUSH_CONSTANTS
    "layout(location = 0) in vec2 vUV;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(set = 0, binding = 0) uniform sampler2D uOriginal;\n"
    "layout(set = 1, binding = 0) uniform sampler2D uRichMetadata;\n"
    "layout(set = 2, binding = 0) uniform sampler2D uRawOriginal;\n"
    "#define U_SOURCERES pc.resolution\n"
    "#define U_ARTWORK_GUARD (pc.debugMode != 0)\n"
    "#else\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uOriginal;\n"
    "uniform sampler2D uRichMetadata;\n"
    "uniform sampler2D uRawOriginal;\n"
    "uniform vec2 uSourceRes;\n"
    "uniform int uZozureDidaruAnalysisUsesDetailSource;\n"
    "uniform int uZozureDidaruArtworkGuardEnabled;\n"
    "#define U_SOURCERES uSourceRes\n"
    "#define U_ARTWORK_GUARD (uZozureDidaruArtworkGuardEnabled != 0)\n"
    "#endif\n"
    "void main() {\n"
    "  fragColor = vec4(0.0);\n"
    "}\n";

// Edge decisions: 0.
const char* const kFragZozureDidaruSharpEdgeAnalysis =
    "#ifdef VULKAN\n" ZUDARODI_SHADER_PUSH_CONSTANTS
    "layout(location = 0) in vec2 vUV;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(set = 0, binding = 0) uniform sampler2D uTex;\n"
    "#define U_SOURCERES pc.resolution\n"
    "#else\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uTex;\n"
    "uniform vec2 uSourceRes;\n"
    "#define U_SOURCERES uSourceRes\n"
    "#endif\n"
    "void main() {\n"
    "  fragColor = vec4(0.0);\n"
    "}\n";

// Detail: the source colour at the source coordinate, alpha 1; view 14 the
// raw rich-metadata texel, view 40 the dedither target. Metrics build: 0.
const char* const kFragZozureDidaruDetail =
    "#ifdef VULKAN\n" ZUDARODI_SHADER_PUSH_CONSTANTS ZD_PROFILE_BLOCK_VULKAN
    "layout(location = 0) in vec2 vUV;\n"
    "#ifdef ZOZURE_DIDARU_BUILD_METRICS\n"
    "layout(location = 0) out vec4 metricValues0;\n"
    "layout(location = 1) out vec4 metricValues1;\n"
    "layout(location = 2) out vec4 metricValues2;\n"
    "layout(location = 3) out vec4 metricValues3;\n"
    "#else\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "#endif\n"
    "layout(set = 0, binding = 0) uniform sampler2D uTex;\n"
    "layout(set = 1, binding = 0) uniform sampler2D uOriginal;\n"
    "layout(set = 2, binding = 0) uniform sampler2D uRichMetadata;\n"
    "layout(set = 4, binding = 0) uniform sampler2D uZozureDidaruBlur;\n"
    "layout(set = 5, binding = 0) uniform sampler2D uUnderlayColor;\n"
    "layout(set = 6, binding = 0) uniform sampler2D uUnderlayMetadata;\n"
    "layout(set = 7, binding = 0) uniform sampler2D uTransparentCandidateMetadata;\n"
    "layout(set = 7, binding = 1) uniform sampler2D uZozureDidaruRouteMap;\n"
    "layout(set = 7, binding = 2) uniform sampler2D uZozureDidaruSharpEdge;\n"
    "layout(set = 7, binding = 3) uniform sampler2D uZozureDidaruDedither;\n"
    "layout(set = 7, binding = 4) uniform sampler2DArray uZozureDidaruMetrics;\n"
    "layout(set = 7, binding = 5) uniform sampler2D uZozureDidaruMeshOverlay;\n"
    "#define U_SOURCERES pc.resolution\n"
    "#define U_INPUTRES pc.inputRes\n"
    "#define U_DEBUGMODE pc.debugMode\n" ZD_TUNE_MACROS_VULKAN
    "#define ZD_SOURCE_COORD(uv) (uv)\n"
    "#define ZD_TARGET_COORD(uv) (uv)\n"
    "#else\n" ZD_PROFILE_BLOCK_GL
    "in vec2 vUV;\n"
    "#ifdef ZOZURE_DIDARU_BUILD_METRICS\n"
    "out vec4 metricValues0;\n"
    "out vec4 metricValues1;\n"
    "out vec4 metricValues2;\n"
    "out vec4 metricValues3;\n"
    "#else\n"
    "out vec4 fragColor;\n"
    "#endif\n"
    "uniform sampler2D uTex;\n"
    "uniform sampler2D uOriginal;\n"
    "uniform sampler2D uRichMetadata;\n"
    "uniform sampler2D uZozureDidaruBlur;\n"
    "uniform sampler2D uUnderlayColor;\n"
    "uniform sampler2D uUnderlayMetadata;\n"
    "uniform sampler2D uTransparentCandidateMetadata;\n"
    "uniform sampler2D uZozureDidaruRouteMap;\n"
    "uniform sampler2D uZozureDidaruSharpEdge;\n"
    "uniform sampler2D uZozureDidaruDedither;\n"
    "uniform sampler2DArray uZozureDidaruMetrics;\n"
    "uniform sampler2D uZozureDidaruMeshOverlay;\n"
    "uniform vec2 uSourceRes;\n"
    "uniform vec2 uInputRes;\n"
    "uniform int uDebugMode;\n"
    "#define U_SOURCERES uSourceRes\n"
    "#define U_INPUTRES uInputRes\n"
    "#define U_DEBUGMODE uDebugMode\n" ZD_TUNE_MACROS_GL
    // The quad of this pass has rendered orientation; uploaded planes hold
    // the top line first, targets of earlier passes last.
    "#define ZD_SOURCE_COORD(uv) vec2((uv).x, 1.0 - (uv).y)\n"
    "#define ZD_TARGET_COORD(uv) vec2((uv).x, 1.0 - (uv).y)\n"
    "#endif\n" ZD_TEXEL_IDIOM
    "void main() {\n"
    "#ifdef ZOZURE_DIDARU_BUILD_METRICS\n"
    "  metricValues0 = vec4(0.0);\n"
    "  metricValues1 = vec4(0.0);\n"
    "  metricValues2 = vec4(0.0);\n"
    "  metricValues3 = vec4(0.0);\n"
    "#else\n"
    "  vec2 src = ZD_SOURCE_COORD(vUV);\n"
    "  vec3 color = zdTexel(uOriginal, src).rgb;\n"
    "  if (U_DEBUGMODE == 14) color = zdTexel(uRichMetadata, src).rgb;\n"
    "  if (U_DEBUGMODE == 40 && uZozureDidaruDeditherControls.x > 0.5)\n"
    "    color = zdTexel(uZozureDidaruDedither, ZD_TARGET_COORD(src)).rgb;\n"
    "  fragColor = vec4(color, 1.0);\n"
    "#endif\n"
    "}\n";

// Fallback detail: uTex (the reconstruct target).
const char* const kFragZozureDidaruFallbackDetail =
    "#ifdef VULKAN\n" ZUDARODI_SHADER_PUSH_CONSTANTS
    "layout(set = 3, binding = 0, std140) uniform ZozureDidaruProfileBlock {\n" ZD_PROFILE_BLOCK_HEAD
    "};\n"
    "layout(location = 0) in vec2 vUV;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(set = 0, binding = 0) uniform sampler2D uTex;\n"
    "layout(set = 1, binding = 0) uniform sampler2D uOriginal;\n"
    "layout(set = 2, binding = 0) uniform sampler2D uRichMetadata;\n"
    "layout(set = 4, binding = 0) uniform sampler2D uZozureDidaruBlur;\n"
    "layout(set = 7, binding = 1) uniform sampler2D uZozureDidaruRouteMap;\n"
    "#define U_SOURCERES pc.resolution\n"
    "#define U_INPUTRES pc.inputRes\n"
    "#define U_DEBUGMODE pc.debugMode\n" ZD_TUNE_MACROS_VULKAN
    "#else\n"
    "layout(std140) uniform ZozureDidaruProfileBlock {\n" ZD_PROFILE_BLOCK_HEAD
    "};\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uTex;\n"
    "uniform sampler2D uOriginal;\n"
    "uniform sampler2D uRichMetadata;\n"
    "uniform sampler2D uZozureDidaruBlur;\n"
    "uniform sampler2D uZozureDidaruRouteMap;\n"
    "uniform vec2 uSourceRes;\n"
    "uniform vec2 uInputRes;\n"
    "uniform int uDebugMode;\n"
    "#define U_SOURCERES uSourceRes\n"
    "#define U_INPUTRES uInputRes\n"
    "#define U_DEBUGMODE uDebugMode\n" ZD_TUNE_MACROS_GL "#endif\n" ZD_TEXEL_IDIOM
    "void main() {\n"
    "  fragColor = vec4(zdTexel(uTex, vUV).rgb, 1.0);\n"
    "}\n";

// ---- END STAND-IN

}  // namespace shaders
