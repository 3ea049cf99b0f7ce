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

// ---- Pieces shared by several texts, each written once (Vulkan and OpenGL
// alike) and joined into the texts that use them.

#define ZD_COMPACT_DECODE                                                                           \
  "// The compact metadata byte (alpha of the game texture) as the reconstruct\n"                   \
  "// and fallback passes read it.\n"                                                               \
  "struct ZozureDidaruCompact {\n"                                                                  \
  "  int byteValue;\n"                                                                              \
  "  bool mars;\n"                                                                                  \
  "  int source;\n"                                                                                 \
  "  bool eligible;\n"                                                                              \
  "  float deditherWeight;\n"                                                                       \
  "};\n"                                                                                            \
  "ZozureDidaruCompact zozureDidaruDecodeCompact(float alpha) {\n"                                  \
  "  ZozureDidaruCompact c;\n"                                                                      \
  "  c.byteValue = int(floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5));\n"                             \
  "  c.mars = (c.byteValue & 2) != 0;\n"                                                            \
  "  c.source = c.mars ? 4 : ((c.byteValue >> 5) & 3);\n"                                           \
  "  c.eligible = c.byteValue >= 128;\n"                                                            \
  "  float weight = c.source == 0 ? 0.84 : (c.source == 2 ? 0.68 : (c.source == 3 ? 0.0 : 1.0));\n" \
  "  c.deditherWeight = c.eligible ? weight : 0.0;\n"                                               \
  "  return c;\n"                                                                                   \
  "}\n"

#define ZD_META_DECODE                                                                                      \
  "// The rich metadata word of a texel (the VDP's VDPRichRenderMetadata, bytes\n"                          \
  "// least significant first in r, g, b, a).\n"                                                            \
  "struct ZozureDidaruMeta {\n"                                                                             \
  "  int source;\n"                                                                                         \
  "  int priority;\n"                                                                                       \
  "  int backdrop;\n"                                                                                       \
  "  int patternColorCount;\n"                                                                              \
  "  int palette;\n"                                                                                        \
  "  int colorIndex;\n"                                                                                     \
  "  int tileLocalX;\n"                                                                                     \
  "  int tileLocalY;\n"                                                                                     \
  "  int identity;\n"                                                                                       \
  "  int objectClassKey;\n"                                                                                 \
  "  int tileIdentityKey;\n"                                                                                \
  "  int tileKnown;\n"                                                                                      \
  "  int spriteTileKnown;\n"                                                                                \
  "};\n"                                                                                                    \
  "ZozureDidaruMeta zozureDidaruDecodeMeta(vec4 texel) {\n"                                                 \
  "  ivec4 b = ivec4(floor(texel * 255.0 + 0.5));\n"                                                        \
  "  ZozureDidaruMeta m = ZozureDidaruMeta(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);\n"                       \
  "  if ((b.g & 4) != 0) {\n"                                                                               \
  "    m.source = 4;  // a 32X pixel carries nothing else\n"                                                \
  "  } else if (b == ivec4(0)) {\n"                                                                         \
  "    m.source = 5;  // no metadata\n"                                                                     \
  "  } else {\n"                                                                                            \
  "    m.source = b.r & 3;\n"                                                                               \
  "    m.priority = (b.r >> 2) & 1;\n"                                                                      \
  "    m.backdrop = (b.r >> 3) & 1;\n"                                                                      \
  "    m.patternColorCount = (b.r >> 4) & 15;\n"                                                            \
  "    m.palette = b.g & 3;\n"                                                                              \
  "    m.colorIndex = (b.g >> 4) & 15;\n"                                                                   \
  "    m.tileLocalX = b.b & 15;\n"                                                                          \
  "    m.tileLocalY = (b.b >> 4) & 15;\n"                                                                   \
  "    m.identity = b.a;\n"                                                                                 \
  "  }\n"                                                                                                   \
  "  if (m.source != 4) {\n"                                                                                \
  "    m.objectClassKey = m.source | (m.priority << 2) | (m.backdrop << 3) | (m.palette << 4);\n"           \
  "    m.tileIdentityKey = m.source | (m.priority << 2) | (m.palette << 3) | (m.identity << 5);\n"          \
  "  }\n"                                                                                                   \
  "  m.tileKnown = (m.source >= 1 && m.source <= 3 && m.identity != 0) ? 1 : 0;\n"                          \
  "  m.spriteTileKnown = (m.source == 3 && m.identity != 0) ? 1 : 0;\n"                                     \
  "  return m;\n"                                                                                           \
  "}\n"                                                                                                     \
  "bool zozureDidaruHasMdIndex(ZozureDidaruMeta m) {\n"                                                     \
  "  return m.source >= 0 && m.source <= 3;\n"                                                              \
  "}\n"                                                                                                     \
  "// Where a plane is not sampled: the backdrop.\n"                                                        \
  "const ZozureDidaruMeta ZOZURE_DIDARU_BACKDROP_META = ZozureDidaruMeta(0, 0, 1, 0, 0, 0, 0, 0, 0, 8, 0, " \
  "0, 0);\n"

#define ZD_ROUTE_MAP_FLAGS                                 \
  "// Route-map flags: the alpha byte of the route map.\n" \
  "#define ZOZURE_DIDARU_ROUTE_MAP_BACKDROP 1\n"           \
  "#define ZOZURE_DIDARU_ROUTE_MAP_SKIP_BROAD_BASE 2\n"    \
  "#define ZOZURE_DIDARU_ROUTE_MAP_MARS_MD_BOUNDARY 4\n"   \
  "#define ZOZURE_DIDARU_ROUTE_MAP_DIRECT_COMB 8\n"        \
  "#define ZOZURE_DIDARU_ROUTE_MAP_OPAQUE_STRIPE 16\n"

#define ZD_DEDITHER_STATES                                  \
  "// Dedither states: the alpha of the dedither target.\n" \
  "#define ZOZURE_DIDARU_DEDITHER_DECLINED 0.0\n"           \
  "#define ZOZURE_DIDARU_DEDITHER_ADMITTED 0.5\n"           \
  "#define ZOZURE_DIDARU_DEDITHER_CHANGED 1.0\n"            \
  "bool zozureDidaruDeditherStateAdmits(float state) {\n"   \
  "  return state > 0.25;\n"                                \
  "}\n"                                                     \
  "bool zozureDidaruDeditherStateChanged(float state) {\n"  \
  "  return state > 0.6;\n"                                 \
  "}\n"

#define ZD_DEBUG_HEAT                                                           \
  "// Debug views' ramp: blue, green, red as v goes from 0 to 1.\n"             \
  "vec3 zozureDidaruDebugHeat(float value) {\n"                                 \
  "  float v = clamp(value, 0.0, 1.0);\n"                                       \
  "  float r = smoothstep(0.35, 0.95, v);\n"                                    \
  "  float g = smoothstep(0.08, 0.70, v) * (1.0 - smoothstep(0.75, 1.0, v));\n" \
  "  float b = 1.0 - smoothstep(0.05, 0.55, v);\n"                              \
  "  return vec3(r, g, b);\n"                                                   \
  "}\n"

#define ZD_ALGORITHM_CONSTANTS                               \
  "// uAlgorithmControls.x and uDetectorMethodControls.x.\n" \
  "#define ZOZUREDIDARU_ALGO_AUTO 0\n"                       \
  "#define ZOZUREDIDARU_ALGO_DEPOSTERIZE_EVERYWHERE 1\n"     \
  "#define ZOZUREDIDARU_ALGO_DEPOSTERIZE_BACKGROUNDS 2\n"    \
  "#define ZOZUREDIDARU_ALGO_RECONSTRUCT_EVERYWHERE 3\n"     \
  "#define ZOZUREDIDARU_ALGO_NEAREST 4\n"                    \
  "#define ZOZUREDIDARU_ALGO_RULES 5\n"                      \
  "#define ZOZUREDIDARU_ALGO_ZOZURE_DIDARU 6\n"              \
  "#define ZOZUREDIDARU_DETECTOR_AUTO_COMBINED 0\n"          \
  "#define ZOZUREDIDARU_DETECTOR_STRICT_CHECKER 1\n"         \
  "#define ZOZUREDIDARU_DETECTOR_LOOSE_CHECKER_LATTICE 2\n"  \
  "#define ZOZUREDIDARU_DETECTOR_STAGGERED_DOT 3\n"          \
  "#define ZOZUREDIDARU_DETECTOR_LINE_BAND 4\n"              \
  "#define ZOZUREDIDARU_DETECTOR_BROAD_RAMP 5\n"             \
  "#define ZOZUREDIDARU_DETECTOR_METADATA_GATED_EXPERIMENTAL 6\n"

#define ZD_SHARP_EDGE_DECISIONS                                                                            \
  "// The edge decisions of source texel c (Part's rule for each corner at once,\n"                        \
  "// lanes down-right, up-right, up-left, down-left): one byte per corner,\n"                             \
  "// mode + 8 x choose. The lumas 0.21 R + 0.72 G + 0.07 B are taken in exact\n"                          \
  "// units of 1/25500 (21 r + 72 g + 7 b over the bytes): every sum and\n"                                \
  "// comparison below is then exact, so ties come out the same on any GPU.\n"                             \
  "float zozureDidaruEdgeLuma(sampler2D tex, ivec2 c, ivec2 last, int x, int y) {\n"                       \
  "  vec3 b = floor(texelFetch(tex, clamp(c + ivec2(x, y), ivec2(0), last), 0).rgb * 255.0 + 0.5);\n"      \
  "  return 21.0 * b.r + 72.0 * b.g + 7.0 * b.b;\n"                                                        \
  "}\n"                                                                                                    \
  "bvec4 zdEdgeNear(vec4 a, vec4 b) {\n"                                                                   \
  "  return lessThan(abs(a - b), vec4(8160.0));  // 0.32\n"                                                \
  "}\n"                                                                                                    \
  "vec4 zdEdgeWeighted(vec4 a, vec4 b, vec4 c, vec4 d, vec4 e, vec4 f, vec4 g, vec4 h) {\n"                \
  "  return abs(a - b) + abs(a - c) + abs(d - e) + abs(d - f) + 4.0 * abs(g - h);\n"                       \
  "}\n"                                                                                                    \
  "bvec4 zdEdgeAnd(bvec4 a, bvec4 b) {\n"                                                                  \
  "  return bvec4(a.x && b.x, a.y && b.y, a.z && b.z, a.w && b.w);\n"                                      \
  "}\n"                                                                                                    \
  "bvec4 zdEdgeOr(bvec4 a, bvec4 b) {\n"                                                                   \
  "  return bvec4(a.x || b.x, a.y || b.y, a.z || b.z, a.w || b.w);\n"                                      \
  "}\n"                                                                                                    \
  "vec4 zozureDidaruSharpEdgeDecisions(sampler2D tex, ivec2 c, ivec2 last) {\n"                            \
  "  float p1 = zozureDidaruEdgeLuma(tex, c, last, -1, -2), p2 = zozureDidaruEdgeLuma(tex, c, last, 0, "   \
  "-2);\n"                                                                                                 \
  "  float p3 = zozureDidaruEdgeLuma(tex, c, last, 1, -2), p5 = zozureDidaruEdgeLuma(tex, c, last, -2, "   \
  "-1);\n"                                                                                                 \
  "  float p6 = zozureDidaruEdgeLuma(tex, c, last, -1, -1), p7 = zozureDidaruEdgeLuma(tex, c, last, 0, "   \
  "-1);\n"                                                                                                 \
  "  float p8 = zozureDidaruEdgeLuma(tex, c, last, 1, -1), p9 = zozureDidaruEdgeLuma(tex, c, last, 2, "    \
  "-1);\n"                                                                                                 \
  "  float p10 = zozureDidaruEdgeLuma(tex, c, last, -2, 0), p11 = zozureDidaruEdgeLuma(tex, c, last, -1, " \
  "0);\n"                                                                                                  \
  "  float p12 = zozureDidaruEdgeLuma(tex, c, last, 0, 0), p13 = zozureDidaruEdgeLuma(tex, c, last, 1, "   \
  "0);\n"                                                                                                  \
  "  float p14 = zozureDidaruEdgeLuma(tex, c, last, 2, 0), p15 = zozureDidaruEdgeLuma(tex, c, last, -2, "  \
  "1);\n"                                                                                                  \
  "  float p16 = zozureDidaruEdgeLuma(tex, c, last, -1, 1), p17 = zozureDidaruEdgeLuma(tex, c, last, 0, "  \
  "1);\n"                                                                                                  \
  "  float p18 = zozureDidaruEdgeLuma(tex, c, last, 1, 1), p19 = zozureDidaruEdgeLuma(tex, c, last, 2, "   \
  "1);\n"                                                                                                  \
  "  float p21 = zozureDidaruEdgeLuma(tex, c, last, -1, 2), p22 = zozureDidaruEdgeLuma(tex, c, last, 0, "  \
  "2);\n"                                                                                                  \
  "  float p23 = zozureDidaruEdgeLuma(tex, c, last, 1, 2);\n"                                              \
  "  vec4 e7 = vec4(p7, p11, p17, p13), e8 = vec4(p8, p6, p16, p18), e12 = vec4(p12);\n"                   \
  "  vec4 e14 = vec4(p14, p2, p10, p22), e19 = vec4(p19, p3, p5, p21), e23 = vec4(p23, p9, p1, p15);\n"    \
  "  vec4 e11 = vec4(p11, p17, p13, p7), e13 = vec4(p13, p7, p11, p17), e16 = vec4(p16, p18, p8, p6);\n"   \
  "  vec4 e17 = vec4(p17, p13, p7, p11), e18 = vec4(p18, p8, p6, p16), e22 = vec4(p22, p14, p2, p10);\n"   \
  "  vec4 edge45 = zdEdgeWeighted(e12, e8, e16, e18, e22, e14, e17, e13);\n"                               \
  "  vec4 continuation = zdEdgeWeighted(e17, e11, e23, e13, e7, e19, e12, e18);\n"                         \
  "  vec4 edge30 = abs(e13 - e16);\n"                                                                      \
  "  vec4 edge60 = abs(e8 - e17);\n"                                                                       \
  "  bvec4 r2 = zdEdgeAnd(not(zdEdgeNear(e13, e7)), not(zdEdgeNear(e13, e8)));\n"                          \
  "  bvec4 r3 = zdEdgeAnd(not(zdEdgeNear(e17, e11)), not(zdEdgeNear(e17, e16)));\n"                        \
  "  bvec4 r4 = zdEdgeAnd(zdEdgeNear(e12, e18), zdEdgeOr(zdEdgeAnd(not(zdEdgeNear(e13, e14)), "            \
  "not(zdEdgeNear(e13, e19))),\n"                                                                          \
  "                                                      zdEdgeAnd(not(zdEdgeNear(e17, e22)), "            \
  "not(zdEdgeNear(e17, e23)))));\n"                                                                        \
  "  bvec4 r5 = zdEdgeOr(zdEdgeNear(e12, e16), zdEdgeNear(e12, e8));\n"                                    \
  "  bvec4 rule45 = zdEdgeAnd(zdEdgeAnd(notEqual(e12, e13), notEqual(e12, e17)), zdEdgeOr(zdEdgeOr(r2, "   \
  "r3), zdEdgeOr(r4, r5)));\n"                                                                             \
  "  bvec4 rule30 = zdEdgeAnd(notEqual(e12, e16), notEqual(e11, e16));\n"                                  \
  "  bvec4 rule60 = zdEdgeAnd(notEqual(e12, e8), notEqual(e7, e8));\n"                                     \
  "  bvec4 d45 = zdEdgeAnd(lessThan(edge45, continuation), rule45);\n"                                     \
  "  bvec4 dRound = lessThanEqual(edge45, continuation);\n"                                                \
  "  bvec4 d30 = zdEdgeAnd(lessThanEqual(2.0 * edge30, edge60), rule30);\n"                                \
  "  bvec4 d60 = zdEdgeAnd(lessThanEqual(2.0 * edge60, edge30), rule60);\n"                                \
  "  vec4 mode = vec4(0.0);\n"                                                                             \
  "  for (int i = 0; i < 4; ++i) {\n"                                                                      \
  "    if (d45[i])\n"                                                                                      \
  "      mode[i] = d30[i] ? (d60[i] ? 4.0 : 2.0) : (d60[i] ? 3.0 : 1.0);\n"                                \
  "    else if (dRound[i])\n"                                                                              \
  "      mode[i] = 5.0;\n"                                                                                 \
  "  }\n"                                                                                                  \
  "  vec4 choose = vec4(lessThanEqual(abs(e12 - e17), abs(e12 - e13)));\n"                                 \
  "  return mode + 8.0 * choose;\n"                                                                        \
  "}\n"

#define ZD_SHARP_EDGE_FROM_DECISIONS                                                                        \
  "// Renders the hard contour of source texel under s x k from its four corner\n"                          \
  "// decisions (the edge-decision target): each corner's mask cut at 45, 30 or\n"                          \
  "// 60 degrees or rounded, filled from one of its two axis neighbours, blended\n"                         \
  "// in the order of the lanes (a) and in reverse (b); the candidate farther\n"                            \
  "// from the centre colour wins, b on a tie.\n"                                                           \
  "vec3 zozureDidaruSharpEdgeFromDecisions(sampler2D original, sampler2D decisions, vec2 sourceSize, vec2 " \
  "s,\n"                                                                                                    \
  "                                        vec2 k) {\n"                                                     \
  "  vec2 t = s * k;\n"                                                                                     \
  "  ivec2 last = ivec2(sourceSize) - 1;\n"                                                                 \
  "  ivec2 texel = ivec2(floor(t * sourceSize));\n"                                                         \
  "  ivec2 c = clamp(texel, ivec2(0), last);\n"                                                             \
  "  vec3 p12 = texelFetch(original, c, 0).rgb;\n"                                                          \
  "  vec3 p7 = texelFetch(original, clamp(c + ivec2(0, -1), ivec2(0), last), 0).rgb;\n"                     \
  "  vec3 p11 = texelFetch(original, clamp(c + ivec2(-1, 0), ivec2(0), last), 0).rgb;\n"                    \
  "  vec3 p13 = texelFetch(original, clamp(c + ivec2(1, 0), ivec2(0), last), 0).rgb;\n"                     \
  "  vec3 p17 = texelFetch(original, clamp(c + ivec2(0, 1), ivec2(0), last), 0).rgb;\n"                     \
  "  vec2 fp = fract(t * sourceSize);\n"                                                                    \
  "  vec4 bytes = floor(texelFetch(decisions, clamp(texel, ivec2(0), textureSize(decisions, 0) - 1), 0) * " \
  "255.0 + 0.5);\n"                                                                                         \
  "  vec4 choose = step(8.0, bytes);\n"                                                                     \
  "  vec4 mode = bytes - 8.0 * choose;\n"                                                                   \
  "  vec4 axis = vec4(1.0, -1.0, -1.0, 1.0);\n"                                                             \
  "  vec4 slope45 = vec4(1.0, 1.0, -1.0, -1.0);\n"                                                          \
  "  vec4 bias45 = vec4(1.5, 0.5, -0.5, 0.5);\n"                                                            \
  "  vec4 v45 = axis * fp.y + slope45 * fp.x;\n"                                                            \
  "  vec4 v30 = axis * fp.y + vec4(0.5, 2.0, -0.5, -2.0) * fp.x;\n"                                         \
  "  vec4 v60 = axis * fp.y + vec4(2.0, 0.5, -2.0, -0.5) * fp.x;\n"                                         \
  "  vec4 bias30 = vec4(1.0, 1.0, -0.5, 0.0);\n"                                                            \
  "  vec4 band30 = vec4(0.2, 0.4, 0.2, 0.4);\n"                                                             \
  "  vec4 bias60 = vec4(2.0, 0.0, -1.0, 0.5);\n"                                                            \
  "  vec4 band60 = vec4(0.4, 0.2, 0.4, 0.2);\n"                                                             \
  "  vec4 mask45 = smoothstep(bias45 - 0.4, bias45 + 0.4, v45);\n"                                          \
  "  vec4 mask30 = smoothstep(bias30 - band30, bias30 + band30, v30);\n"                                    \
  "  vec4 mask60 = smoothstep(bias60 - band60, bias60 + band60, v60);\n"                                    \
  "  vec4 maskRound = smoothstep(bias45 + 0.2 - 0.4, bias45 + 0.2 + 0.4, v45);\n"                           \
  "  vec4 edge = vec4(0.0);\n"                                                                              \
  "  for (int i = 0; i < 4; ++i) {\n"                                                                       \
  "    float m = mode[i];\n"                                                                                \
  "    edge[i] = m == 1.0 ? mask45[i]\n"                                                                    \
  "            : m == 2.0 ? mask30[i]\n"                                                                    \
  "            : m == 3.0 ? mask60[i]\n"                                                                    \
  "            : m == 4.0 ? max(mask30[i], mask60[i])\n"                                                    \
  "            : m == 5.0 ? maskRound[i]\n"                                                                 \
  "                       : 0.0;\n"                                                                         \
  "  }\n"                                                                                                   \
  "  vec3 fill0 = choose.x > 0.5 ? p17 : p13;  // down-right: right, or down\n"                             \
  "  vec3 fill1 = choose.y > 0.5 ? p13 : p7;   // up-right: up, or right\n"                                 \
  "  vec3 fill2 = choose.z > 0.5 ? p7 : p11;   // up-left: left, or up\n"                                   \
  "  vec3 fill3 = choose.w > 0.5 ? p11 : p17;  // down-left: down, or left\n"                               \
  "  vec3 a = mix(p12, fill0, edge.x);\n"                                                                   \
  "  a = mix(a, fill1, edge.y);\n"                                                                          \
  "  a = mix(a, fill2, edge.z);\n"                                                                          \
  "  a = mix(a, fill3, edge.w);\n"                                                                          \
  "  vec3 b = mix(p12, fill3, edge.w);\n"                                                                   \
  "  b = mix(b, fill2, edge.z);\n"                                                                          \
  "  b = mix(b, fill1, edge.y);\n"                                                                          \
  "  b = mix(b, fill0, edge.x);\n"                                                                          \
  "  vec3 da = abs(a - p12);\n"                                                                             \
  "  vec3 db = abs(b - p12);\n"                                                                             \
  "  return db.r + db.g + db.b >= da.r + da.g + da.b ? b : a;\n"                                            \
  "}\n"

#define ZD_DETAIL_PIECES                                                                    \
  ZD_ALGORITHM_CONSTANTS ZD_META_DECODE ZD_ROUTE_MAP_FLAGS ZD_DEDITHER_STATES ZD_DEBUG_HEAT \
      ZD_SHARP_EDGE_FROM_DECISIONS

// The detail pass's declarations for both APIs and the pieces it uses: the
// stand-in text below and test texts that render through the detail
// pass's inputs start with it.
#define ZD_DETAIL_INTERFACE                                                                                \
  "#ifdef VULKAN\n" ZUDARODI_SHADER_PUSH_CONSTANTS ZD_PROFILE_BLOCK_VULKAN                                 \
  "layout(location = 0) in vec2 vUV;\n"                                                                    \
  "#ifdef ZOZURE_DIDARU_BUILD_METRICS\n"                                                                   \
  "layout(location = 0) out vec4 metricValues0;\n"                                                         \
  "layout(location = 1) out vec4 metricValues1;\n"                                                         \
  "layout(location = 2) out vec4 metricValues2;\n"                                                         \
  "layout(location = 3) out vec4 metricValues3;\n"                                                         \
  "#else\n"                                                                                                \
  "layout(location = 0) out vec4 fragColor;\n"                                                             \
  "#endif\n"                                                                                               \
  "layout(set = 0, binding = 0) uniform sampler2D uTex;\n"                                                 \
  "layout(set = 1, binding = 0) uniform sampler2D uOriginal;\n"                                            \
  "layout(set = 2, binding = 0) uniform sampler2D uRichMetadata;\n"                                        \
  "layout(set = 4, binding = 0) uniform sampler2D uZozureDidaruBlur;\n"                                    \
  "layout(set = 5, binding = 0) uniform sampler2D uUnderlayColor;\n"                                       \
  "layout(set = 6, binding = 0) uniform sampler2D uUnderlayMetadata;\n"                                    \
  "layout(set = 7, binding = 0) uniform sampler2D uTransparentCandidateMetadata;\n"                        \
  "layout(set = 7, binding = 1) uniform sampler2D uZozureDidaruRouteMap;\n"                                \
  "layout(set = 7, binding = 2) uniform sampler2D uZozureDidaruSharpEdge;\n"                               \
  "layout(set = 7, binding = 3) uniform sampler2D uZozureDidaruDedither;\n"                                \
  "layout(set = 7, binding = 4) uniform sampler2DArray uZozureDidaruMetrics;\n"                            \
  "layout(set = 7, binding = 5) uniform sampler2D uZozureDidaruMeshOverlay;\n"                             \
  "#define U_SOURCERES pc.resolution\n"                                                                    \
  "#define U_INPUTRES pc.inputRes\n"                                                                       \
  "#define U_DEBUGMODE pc.debugMode\n" ZD_TUNE_MACROS_VULKAN                                               \
  "#define ZD_SOURCE_COORD(uv) (uv)\n"                                                                     \
  "#define ZD_TARGET_COORD(uv) (uv)\n"                                                                     \
  "#else\n" ZD_PROFILE_BLOCK_GL                                                                            \
  "in vec2 vUV;\n"                                                                                         \
  "#ifdef ZOZURE_DIDARU_BUILD_METRICS\n"                                                                   \
  "out vec4 metricValues0;\n"                                                                              \
  "out vec4 metricValues1;\n"                                                                              \
  "out vec4 metricValues2;\n"                                                                              \
  "out vec4 metricValues3;\n"                                                                              \
  "#else\n"                                                                                                \
  "out vec4 fragColor;\n"                                                                                  \
  "#endif\n"                                                                                               \
  "uniform sampler2D uTex;\n"                                                                              \
  "uniform sampler2D uOriginal;\n"                                                                         \
  "uniform sampler2D uRichMetadata;\n"                                                                     \
  "uniform sampler2D uZozureDidaruBlur;\n"                                                                 \
  "uniform sampler2D uUnderlayColor;\n"                                                                    \
  "uniform sampler2D uUnderlayMetadata;\n"                                                                 \
  "uniform sampler2D uTransparentCandidateMetadata;\n"                                                     \
  "uniform sampler2D uZozureDidaruRouteMap;\n"                                                             \
  "uniform sampler2D uZozureDidaruSharpEdge;\n"                                                            \
  "uniform sampler2D uZozureDidaruDedither;\n"                                                             \
  "uniform sampler2DArray uZozureDidaruMetrics;\n"                                                         \
  "uniform sampler2D uZozureDidaruMeshOverlay;\n"                                                          \
  "uniform vec2 uSourceRes;\n"                                                                             \
  "uniform vec2 uInputRes;\n"                                                                              \
  "uniform int uDebugMode;\n"                                                                              \
  "#define U_SOURCERES uSourceRes\n"                                                                       \
  "#define U_INPUTRES uInputRes\n"                                                                         \
  "#define U_DEBUGMODE uDebugMode\n" ZD_TUNE_MACROS_GL /* The quad of this pass has rendered orientation;  \
                                                          uploaded planes hold the top line first, targets \
                                                          of earlier passes last. */                       \
  "#define ZD_SOURCE_COORD(uv) vec2((uv).x, 1.0 - (uv).y)\n"                                               \
  "#define ZD_TARGET_COORD(uv) vec2((uv).x, 1.0 - (uv).y)\n"                                               \
  "#endif\n" ZD_TEXEL_IDIOM ZD_DETAIL_PIECES

namespace shaders {

const char* const kZozureDidaruSharpEdgeFromDecisions = ZD_SHARP_EDGE_FROM_DECISIONS;
const char* const kZozureDidaruDetailInterface = ZD_DETAIL_INTERFACE;

// Dedither guard (native resolution): checker coverage, pair smoothing and
// the gap veto in exact byte units; rgb the result / 255, a the state.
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
    "// Works in byte units (v = floor(channel x 255 + 0.5), kept as floats) with\n"
    "// weights of 1/2 and 1/4 only, so every sum is exact until the division by\n"
    "// 255 on output: a channel the rules leave alone cannot drift a step and\n"
    "// release the gap veto.\n"
    "vec3 zdByte(ivec2 q) {\n"
    "  return floor(texelFetch(uTex, q, 0).rgb * 255.0 + 0.5);\n"
    "}\n"
    "bool zdSame(vec3 a, vec3 b) {\n"
    "  return all(equal(a, b));\n"
    "}\n"
    "float zdLargest(vec3 v) {\n"
    "  return max(v.r, max(v.g, v.b));\n"
    "}\n"
    "// Bit m: the darker neighbours of mask m form at least two groups that are\n"
    "// not 8-connected (the centre not counted).\n"
    "const uint kZdSeparated[8] = uint[8](0x33223020u, 0x33FF30FEu, 0x002230FEu, 0x002230FEu, 0x3322FFFEu,\n"
    "                                     0x33FFFFFFu, 0x002230FEu, 0x002230FEu);\n"
    "const ivec2 kZdNeighbour[8] = ivec2[8](ivec2(-1, -1), ivec2(0, -1), ivec2(1, -1), ivec2(-1, 0), "
    "ivec2(1, 0),\n"
    "                                       ivec2(-1, 1), ivec2(0, 1), ivec2(1, 1));\n"
    "const int kZdAxis[4] = int[4](1, 3, 4, 6);\n"
    "void main() {\n"
    "  ivec2 size = textureSize(uTex, 0);\n"
    "  ivec2 p = clamp(ivec2(floor(vUV * vec2(size))), ivec2(0), size - 1);\n"
    "  vec3 c = zdByte(p);\n"
    "  if (p.x == 0 || p.y == 0 || p.x == size.x - 1 || p.y == size.y - 1) {\n"
    "    fragColor = vec4(c / 255.0, 0.0);\n"
    "    return;\n"
    "  }\n"
    "  vec3 n[8];\n"
    "  int darker = 0;\n"
    "  for (int i = 0; i < 8; ++i) {\n"
    "    n[i] = zdByte(p + kZdNeighbour[i]);\n"
    "    if (all(lessThanEqual(n[i], c)) && zdLargest(c - n[i]) > 12.75) darker |= 1 << i;\n"
    "  }\n"
    "\n"
    "  // A constant checker over the 5 x 5 block: its coverage colour.\n"
    "  vec3 other = n[4];\n"
    "  bool even = !zdSame(c, other);\n"
    "  bool odd = even;\n"
    "  for (int i = 0; i < 8; ++i) {\n"
    "    if (i == 0 || i == 2 || i == 5 || i == 7) {\n"
    "      even = even && zdSame(n[i], c);\n"
    "      odd = odd && !zdSame(n[i], other);\n"
    "    } else {\n"
    "      even = even && !zdSame(n[i], c);\n"
    "      odd = odd && zdSame(n[i], other);\n"
    "    }\n"
    "  }\n"
    "  if ((even || odd) && p.x >= 2 && p.y >= 2 && p.x <= size.x - 3 && p.y <= size.y - 3) {\n"
    "    for (int y = -2; y <= 2; ++y)\n"
    "      for (int x = -2; x <= 2; ++x) {\n"
    "        if (max(abs(x), abs(y)) != 2) continue;\n"
    "        vec3 t = zdByte(p + ivec2(x, y));\n"
    "        if (((x + y) & 1) == 0) {\n"
    "          even = even && zdSame(t, c);\n"
    "          odd = odd && !zdSame(t, other);\n"
    "        } else {\n"
    "          even = even && !zdSame(t, c);\n"
    "          odd = odd && zdSame(t, other);\n"
    "        }\n"
    "      }\n"
    "    if (even || odd) {\n"
    "      fragColor = vec4((c + (n[1] + n[3] + n[4] + n[6]) * 0.25) * 0.5 / 255.0, 0.625);\n"
    "      return;\n"
    "    }\n"
    "  }\n"
    "\n"
    "  // Opposite neighbours that agree pull the texel towards them.\n"
    "  vec3 sum = c;\n"
    "  float total = 1.0;\n"
    "  const ivec3 kPairs[4] = ivec3[4](ivec3(3, 4, 2), ivec3(1, 6, 2), ivec3(0, 7, 1), ivec3(2, 5, 1));\n"
    "  for (int i = 0; i < 4; ++i) {\n"
    "    vec3 a = n[kPairs[i].x];\n"
    "    vec3 b = n[kPairs[i].y];\n"
    "    float w = float(kPairs[i].z) * 0.25;\n"
    "    if (zdLargest(abs(a - b)) <= 12.75 && zdLargest(abs(a - c)) <= 127.5 && zdLargest(abs(b - c)) <= "
    "127.5) {\n"
    "      sum += w * (a + b);\n"
    "      total += 2.0 * w;\n"
    "    }\n"
    "  }\n"
    "  vec3 result = sum / total;\n"
    "  // The gap veto: no darkening between two separate darker shapes.\n"
    "  bool separate = ((kZdSeparated[darker >> 5] >> uint(darker & 31)) & 1u) != 0u;\n"
    "  vec3 change = c * total - sum;\n"
    "  bool guarded = separate && all(greaterThanEqual(change, vec3(0.0))) && zdLargest(change) > total;\n"
    "  if (guarded) result = c;\n"
    "\n"
    "  // A checker corner with a witness beyond it: the texel borders a complete\n"
    "  // checker, whose coverage colour it takes when all of them agree.\n"
    "  bool witness = false;\n"
    "  if (!guarded) {\n"
    "    const ivec4 kCorners[4] = ivec4[4](ivec4(0, 1, 3, 0), ivec4(2, 1, 4, 1), ivec4(5, 6, 3, 2), "
    "ivec4(7, 6, 4, 3));\n"
    "    for (int k = 0; k < 4 && !witness; ++k) {\n"
    "      vec3 d = n[kCorners[k].x];\n"
    "      vec3 a = n[kCorners[k].y];\n"
    "      vec3 b = n[kCorners[k].z];\n"
    "      ivec2 s = kZdNeighbour[kCorners[k].x];\n"
    "      bool evenCorner = zdSame(d, c) && !zdSame(a, c) && !zdSame(b, c);\n"
    "      bool oddCorner = zdSame(a, b) && !zdSame(a, c) && !zdSame(a, d);\n"
    "      int farX = p.x + 2 * s.x;\n"
    "      if (!(evenCorner || oddCorner) || farX < 0 || farX >= size.x) continue;\n"
    "      vec3 far = zdByte(ivec2(farX, p.y));\n"
    "      vec3 farSide = zdByte(ivec2(farX, p.y + s.y));\n"
    "      witness = (evenCorner && zdSame(far, c) && !zdSame(farSide, c)) ||\n"
    "                (oddCorner && !zdSame(far, a) && zdSame(farSide, a));\n"
    "    }\n"
    "  }\n"
    "  if (witness) {\n"
    "    bool any = false;\n"
    "    vec3 low = vec3(1.0e9);\n"
    "    vec3 high = vec3(-1.0e9);\n"
    "    for (int qy = -2; qy <= 2; ++qy)\n"
    "      for (int qx = -2; qx <= 2; ++qx) {\n"
    "        ivec2 q = p + ivec2(qx, qy);\n"
    "        if (q.x < 2 || q.y < 2 || q.x > size.x - 3 || q.y > size.y - 3) continue;\n"
    "        vec3 phase0 = zdByte(q);\n"
    "        vec3 phase1 = zdByte(q + ivec2(1, 0));\n"
    "        bool lane0 = !zdSame(phase0, phase1);\n"
    "        bool lane1 = lane0;\n"
    "        for (int y = -2; y <= 2 && (lane0 || lane1); ++y)\n"
    "          for (int x = -2; x <= 2; ++x) {\n"
    "            vec3 t = zdByte(q + ivec2(x, y));\n"
    "            if (((x + y) & 1) == 0) {\n"
    "              lane0 = lane0 && zdSame(t, phase0);\n"
    "              lane1 = lane1 && !zdSame(t, phase1);\n"
    "            } else {\n"
    "              lane0 = lane0 && !zdSame(t, phase0);\n"
    "              lane1 = lane1 && zdSame(t, phase1);\n"
    "            }\n"
    "          }\n"
    "        for (int lane = 0; lane < 2; ++lane) {\n"
    "          if (!(lane == 0 ? lane0 : lane1)) continue;\n"
    "          vec3 phase = lane == 0 ? phase0 : phase1;\n"
    "          vec3 background = c;\n"
    "          if (zdSame(c, phase)) {\n"
    "            vec3 acc = vec3(0.0);\n"
    "            float count = 0.0;\n"
    "            for (int i = 0; i < 4; ++i) {\n"
    "              int j = kZdAxis[i];\n"
    "              ivec2 at = p + kZdNeighbour[j];\n"
    "              if (abs(at.x - q.x) <= 2 && abs(at.y - q.y) <= 2 && !zdSame(n[j], phase)) {\n"
    "                acc += n[j];\n"
    "                count += 1.0;\n"
    "              }\n"
    "            }\n"
    "            if (count == 0.0) continue;\n"
    "            background = acc / count;\n"
    "          }\n"
    "          vec3 proposal = (phase + background) * 0.5;\n"
    "          low = min(low, proposal);\n"
    "          high = max(high, proposal);\n"
    "          any = true;\n"
    "        }\n"
    "      }\n"
    "    if (any && all(lessThanEqual(high - low, vec3(1.0)))) {\n"
    "      vec3 proposal = (low + high) * 0.5;\n"
    "      vec3 darkening = c - proposal;\n"
    "      if (separate && all(greaterThanEqual(darkening, vec3(0.0))) && zdLargest(darkening) > 1.0)\n"
    "        fragColor = vec4(c / 255.0, 0.875);\n"
    "      else\n"
    "        fragColor = vec4(proposal / 255.0, 0.625);\n"
    "      return;\n"
    "    }\n"
    "  }\n"
    "  if (guarded)\n"
    "    fragColor = vec4(result / 255.0, 0.875);\n"
    "  else if (!zdSame(result, c))\n"
    "    fragColor = vec4(result / 255.0, 1.0);\n"
    "  else\n"
    "    fragColor = vec4(c / 255.0, 0.0);\n"
    "}\n";

// Composite blur: the composite-video model when the composite gains are on,
// else a 7-tap horizontal Gaussian in target texels; alpha the input's.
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
    "#endif\n"
    "void main() {\n"
    "  vec4 centre = texture(uTex, vUV);\n"
    "  vec3 gains = U_ZOZUREDIDARU_COMPOSITE;\n"
    "  vec3 rgb = vec3(0.0);\n"
    "  if (gains.x + gains.y + gains.z > 0.0005) {\n"
    "    // The composite path: YIQ with the profile's chroma bleed, the luma\n"
    "    // kernel and crosstalk where a one-pixel luma alternation is read as\n"
    "    // colour.\n"
    "    vec2 source = max(U_SOURCERES, vec2(1.0));\n"
    "    float stepX = 1.0 / source.x;\n"
    "    float activeWidth = uZozureDidaruCompositeSignalControls.x;\n"
    "    bool h32 = activeWidth > 0.5 && activeWidth < 288.0;\n"
    "    float phasePerPixel = h32 ? 4.18879020 : 3.35103216;\n"
    "    // H32's alternation lies outside the receiver's chroma band.\n"
    "    float crosstalk = h32 ? 0.0 : 1.27323954;\n"
    "    vec4 c = uZozureDidaruCompositeChromaTaps;\n"
    "    vec4 l = uZozureDidaruCompositeLumaTaps;\n"
    "    float chromaWeight[7] = float[7](c.w, c.z, c.y, c.x, c.y, c.z, c.w);\n"
    "    float lumaWeight[5] = float[5](l.z, l.y, l.x, l.y, l.z);\n"
    "    float y[7];\n"
    "    vec2 iq[7];\n"
    "    for (int i = 0; i < 7; ++i) {\n"
    "      vec3 t = texture(uTex, clamp(vUV + vec2(float(i - 3) * stepX, 0.0), 0.0, 1.0)).rgb;\n"
    "      y[i] = 0.299 * t.r + 0.587 * t.g + 0.114 * t.b;\n"
    "      iq[i] = vec2(0.596 * t.r - 0.274 * t.g - 0.322 * t.b, 0.211 * t.r - 0.523 * t.g + 0.312 * t.b);\n"
    "    }\n"
    "    vec2 bled = vec2(0.0);\n"
    "    for (int i = 0; i < 7; ++i) bled += chromaWeight[i] * iq[i];\n"
    "    float alternation = (2.0 * y[3] - y[2] - y[4]) * 0.25;\n"
    "    float filtered = 0.0;\n"
    "    for (int i = 0; i < 5; ++i) filtered += lumaWeight[i] * y[i + 1];\n"
    "    float fusedY = mix(y[3], filtered, gains.x);\n"
    "    vec2 fusedIQ = mix(iq[3], bled, gains.y);\n"
    "    // A line holds whole subcarrier cycles: the phase depends on x alone.\n"
    "    float pixel = floor(clamp(vUV.x, 0.0, 0.999999) * source.x);\n"
    "    float phase = phasePerPixel * pixel;\n"
    "    fusedIQ += gains.z * crosstalk * alternation * vec2(cos(phase), sin(phase));\n"
    "    rgb = clamp(vec3(fusedY + 0.956 * fusedIQ.x + 0.621 * fusedIQ.y, fusedY - 0.272 * fusedIQ.x - 0.647 "
    "* fusedIQ.y,\n"
    "                     fusedY - 1.106 * fusedIQ.x + 1.703 * fusedIQ.y),\n"
    "                0.0, 1.0);\n"
    "  } else {\n"
    "    // A horizontal Gaussian of sigma 7 in target texels, for the detail\n"
    "    // pass's broad blur.\n"
    "    const float kWeights[7] = float[7](0.1356670, 0.1427684, 0.1472065, 0.1487163, 0.1472065, "
    "0.1427684, 0.1356670);\n"
    "    float stepX = 1.0 / max(U_TARGETRES.x, 1.0);\n"
    "    for (int i = 0; i < 7; ++i)\n"
    "      rgb += kWeights[i] * texture(uTex, clamp(vUV + vec2(float(i - 3) * stepX, 0.0), 0.0, 1.0)).rgb;\n"
    "  }\n"
    "  // The alpha of the input at the texel: the compact metadata survives.\n"
    "  fragColor = vec4(rgb, centre.a);\n"
    "}\n";

// Analysis (route map, native resolution): the edge score, the raw chroma
// at the 32X boundary and the route flags with the comb and artwork
// decisions.
const char* const kFragZozureDidaruAnalysis =
    "#ifdef VULKAN\n" ZUDARODI_SHADER_PUSH_CONSTANTS
    "layout(location = 0) in vec2 vUV;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(set = 0, binding = 0) uniform sampler2D uOriginal;\n"
    "layout(set = 1, binding = 0) uniform sampler2D uRichMetadata;\n"
    "layout(set = 2, binding = 0) uniform sampler2D uRawOriginal;\n"
    "#define U_SOURCERES pc.resolution\n"
    "#define U_ARTWORK_GUARD (pc.debugMode != 0)\n"
    "#define ZD_ANALYSIS_COORD(uv) (uv)\n"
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
    "#define ZD_ANALYSIS_COORD(uv) (uZozureDidaruAnalysisUsesDetailSource != 0 ? vec2((uv).x, 1.0 - (uv).y) "
    ": (uv))\n"
    "#endif\n" ZD_ROUTE_MAP_FLAGS
    "struct ZozureDidaruRouteMapMeta {\n"
    "  int source;\n"
    "  int priority;\n"
    "  int backdrop;\n"
    "  int patternColorCount;\n"
    "  int palette;\n"
    "  int colorIndex;\n"
    "};\n"
    "ZozureDidaruRouteMapMeta zdRouteMeta(vec4 texel) {\n"
    "  ivec4 b = ivec4(floor(texel * 255.0 + 0.5));\n"
    "  if ((b.g & 4) != 0) return ZozureDidaruRouteMapMeta(4, 0, 0, 0, 0, 0);\n"
    "  if (b == ivec4(0)) return ZozureDidaruRouteMapMeta(5, 0, 0, 0, 0, 0);\n"
    "  return ZozureDidaruRouteMapMeta(b.r & 3, (b.r >> 2) & 1, (b.r >> 3) & 1, (b.r >> 4) & 15, b.g & 3,\n"
    "                                  (b.g >> 4) & 15);\n"
    "}\n"
    "vec2 zdSize;\n"
    "ivec2 zdLast;\n"
    "vec2 zdAt(ivec2 q) {\n"
    "  return (vec2(clamp(q, ivec2(0), zdLast)) + 0.5) / zdSize;\n"
    "}\n"
    "float zdLuma709(vec3 c) {\n"
    "  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;\n"
    "}\n"
    "float zdLuma601(vec3 c) {\n"
    "  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;\n"
    "}\n"
    "void main() {\n"
    "  zdSize = U_SOURCERES;\n"
    "  zdLast = ivec2(zdSize) - 1;\n"
    "  vec2 uv = ZD_ANALYSIS_COORD(vUV);\n"
    "  ivec2 p = ivec2(floor(clamp(uv, 0.0, 0.999999) * zdSize));\n"
    "  vec4 centre = texture(uOriginal, zdAt(p));\n"
    "  vec3 up = texture(uOriginal, zdAt(p + ivec2(0, -1))).rgb;\n"
    "  vec3 down = texture(uOriginal, zdAt(p + ivec2(0, 1))).rgb;\n"
    "  vec3 left = texture(uOriginal, zdAt(p + ivec2(-1, 0))).rgb;\n"
    "  vec3 right = texture(uOriginal, zdAt(p + ivec2(1, 0))).rgb;\n"
    "  vec3 upLeft = texture(uOriginal, zdAt(p + ivec2(-1, -1))).rgb;\n"
    "  vec3 upRight = texture(uOriginal, zdAt(p + ivec2(1, -1))).rgb;\n"
    "  vec3 downLeft = texture(uOriginal, zdAt(p + ivec2(-1, 1))).rgb;\n"
    "  vec3 downRight = texture(uOriginal, zdAt(p + ivec2(1, 1))).rgb;\n"
    "  ZozureDidaruRouteMapMeta m = zdRouteMeta(texture(uRichMetadata, zdAt(p)));\n"
    "  bool marsBoundary = m.source != 4 && (zdRouteMeta(texture(uRichMetadata, zdAt(p + ivec2(0, "
    "-1)))).source == 4 ||\n"
    "                                        zdRouteMeta(texture(uRichMetadata, zdAt(p + ivec2(0, "
    "1)))).source == 4 ||\n"
    "                                        zdRouteMeta(texture(uRichMetadata, zdAt(p + ivec2(-1, "
    "0)))).source == 4 ||\n"
    "                                        zdRouteMeta(texture(uRichMetadata, zdAt(p + ivec2(1, "
    "0)))).source == 4);\n"
    "\n"
    "  float delta = (abs(zdLuma709(up) - zdLuma709(down)) + abs(zdLuma709(right) - zdLuma709(left)) +\n"
    "                 abs(zdLuma709(upLeft) - zdLuma709(downRight)) + abs(zdLuma709(upRight) - "
    "zdLuma709(downLeft))) /\n"
    "                4.0;\n"
    "  delta = clamp(delta, 0.0, 1.0);\n"
    "  float edge = delta < 0.05 ? 0.0 : (delta > 0.08 ? 1.0 : delta);\n"
    "  vec3 rgb = vec3(edge, 0.5, 0.5);\n"
    "  int flags = 0;\n"
    "  if (m.backdrop != 0) flags |= ZOZURE_DIDARU_ROUTE_MAP_BACKDROP;\n"
    "  if (m.backdrop != 0 || m.source == 3) flags |= ZOZURE_DIDARU_ROUTE_MAP_SKIP_BROAD_BASE;\n"
    "  if (marsBoundary) {\n"
    "    // The raw VDP chroma, for the detail passes to put back where 32X colour\n"
    "    // would tint a VDP pixel.\n"
    "    vec3 raw = texture(uRawOriginal, zdAt(p)).rgb;\n"
    "    rgb.g = (raw.r - raw.g) * 0.5 + 0.5;\n"
    "    rgb.b = (raw.b - raw.g) * 0.5 + 0.5;\n"
    "    flags |= ZOZURE_DIDARU_ROUTE_MAP_MARS_MD_BOUNDARY;\n"
    "  }\n"
    "  int compact = int(floor(clamp(centre.a, 0.0, 1.0) * 255.0 + 0.5));\n"
    "  bool lowByMeta = m.source != 4 && m.patternColorCount > 0 && m.patternColorCount <= 4;\n"
    "  bool lowByByte = (compact & 1) != 0;\n"
    "  if (lowByMeta != lowByByte) {\n"
    "    // A comb the upload saw and the metadata did not: corrected here,\n"
    "    // horizontally only (it removes one-pixel vertical comb lines).\n"
    "    flags |= ZOZURE_DIDARU_ROUTE_MAP_DIRECT_COMB;\n"
    "    rgb = centre.rgb;\n"
    "    if (p.x > 0 && p.x < zdLast.x) {\n"
    "      float l = zdLuma601(left), s = zdLuma601(centre.rgb), r = zdLuma601(right);\n"
    "      const float kStep = 4.0 / 255.0;\n"
    "      if ((s - l > kStep && s - r > kStep) || (l - s > kStep && r - s > kStep))\n"
    "        rgb = (left + 2.0 * centre.rgb + right) * 0.25;\n"
    "    }\n"
    "  } else if (U_ARTWORK_GUARD && m.source != 4 && (compact & 16) != 0) {\n"
    "    flags |= ZOZURE_DIDARU_ROUTE_MAP_OPAQUE_STRIPE;\n"
    "    rgb = centre.rgb;\n"
    "  }\n"
    "  fragColor = vec4(rgb, float(flags) / 255.0);\n"
    "}\n";

// Edge decisions (w + ceil(w x 0.0004) x h): one byte per corner, mode + 8 x
// choose, from the 21 texels around the source texel.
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
    "#endif\n" ZD_SHARP_EDGE_DECISIONS
    "void main() {\n"
    "  // Column X of the target holds the decisions of source column X; the\n"
    "  // extra columns past w - 1 repeat the last one's neighbourhood.\n"
    "  vec2 size = U_SOURCERES;\n"
    "  vec2 extent = vec2(size.x + ceil(size.x * 0.0004), size.y);\n"
    "  vec2 t = vUV * extent / size;\n"
    "  ivec2 last = ivec2(size) - 1;\n"
    "  ivec2 c = clamp(ivec2(floor(t * size)), ivec2(0), last);\n"
    "  fragColor = zozureDidaruSharpEdgeDecisions(uTex, c, last) / 255.0;\n"
    "}\n";

// ---- STAND-IN (presentation-shader issues "The detail pass, first half"
// and "The complete ZozureDidaru picture"): the reconstruct, detail and
// fallback detail texts declare exactly the interface of the real passes
// and have trivial bodies over the shared pieces, so the chain shows the
// plain picture while every target, binding and orientation is exercised.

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
    "#define U_INPUTRES uInputRes\n" ZD_TUNE_MACROS_GL "#endif\n" ZD_TEXEL_IDIOM ZD_COMPACT_DECODE
    "void main() {\n"
    "  fragColor = vec4(zdTexel(uTex, vUV).rgb, 1.0);\n"
    "}\n";

// Detail: the source colour at the source coordinate, alpha 1; view 14 the
// raw rich-metadata texel, view 40 the dedither target. Metrics build: 0.
const char* const kFragZozureDidaruDetail = ZD_DETAIL_INTERFACE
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
    "#define U_DEBUGMODE uDebugMode\n" ZD_TUNE_MACROS_GL "#endif\n" ZD_TEXEL_IDIOM ZD_ALGORITHM_CONSTANTS
        ZD_COMPACT_DECODE ZD_ROUTE_MAP_FLAGS ZD_DEBUG_HEAT ZD_SHARP_EDGE_DECISIONS
    "void main() {\n"
    "  fragColor = vec4(zdTexel(uTex, vUV).rgb, 1.0);\n"
    "}\n";

// ---- END STAND-IN

}  // namespace shaders
