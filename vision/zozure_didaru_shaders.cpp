/*
 * Assembles the GLSL of the presentation passes from shared string pieces; an #ifdef VULKAN head
 * adapts each text to Vulkan or OpenGL. In the main chain the dedither guard, blur, route-map,
 * edge-decision and metrics passes each leave textures, which the detail pass reads; it tries its
 * early exits in order and mixes what remains. The other chain does without the detail program:
 * reconstruct writes colour with a dither hold in alpha, and the fallback pass refines it. Alpha
 * channels carry packed states from pass to pass, so a changed encoding must reach its writer and
 * all readers together.
 */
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
// Must stay behind the head. Under std140 each vec4 takes 16 bytes, and the head is 10 vectors
// plus three arrays of 8, so these members start at byte 34 x 16 = 544 and the block ends at 608.
// The fallback pass declares only the head and still finds its members at the right offsets; a
// member added to the head would move all of these. The tap vectors hold the centre weight in x
// and the outer ones after it. Of the dedither controls, x above 0.5 switches the native dedither
// on and z above 0.5 clears the tile artwork mask.
#define ZD_PROFILE_BLOCK_TAIL                      \
  "  vec4 uZozureDidaruCompositeSignalControls;\n" \
  "  vec4 uZozureDidaruCompositeChromaTaps;\n"     \
  "  vec4 uZozureDidaruCompositeLumaTaps;\n"       \
  "  vec4 uZozureDidaruDeditherControls;\n"
// Set 3, binding 0 is also what the fallback pass writes out by hand around the head alone, so one
// descriptor serves both declarations; change them together. The block has no instance name, so
// its members are global names and the shared shader text reads them the same way under both APIs.
// Adjacent string literals join at compile time, which is how the head and tail macros slot in
// between the opening line and the closing brace.
#define ZD_PROFILE_BLOCK_VULKAN                                                                     \
  "layout(set = 3, binding = 0, std140) uniform ZozureDidaruProfileBlock {\n" ZD_PROFILE_BLOCK_HEAD \
      ZD_PROFILE_BLOCK_TAIL "};\n"
// The same members in the same std140 layout as the Vulkan block, so one buffer image fits both.
// No binding is given here: the program's block binding stays at OpenGL's default of 0 unless the
// host sets it, and the host has to look the block up by the name ZozureDidaruProfileBlock. The
// fallback pass repeats that name around the head only.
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
// Under OpenGL the host fills three whole vectors in the lane order of the Vulkan macros, and the
// composite gains are simply the first three lanes of the third. The blur pass does not use this
// set: its OpenGL branch declares a separate vec3 uniform for the gains, so the host has to set
// the gains in two forms. The reconstruct pass reads only the first two vectors; a linker may drop
// the third there, and its location is then -1, which glUniform ignores.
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

// Rounding each channel back to a byte undoes the 0..1 scaling of the texture. The 32X test comes
// first, since such a pixel has no VDP fields, and an all-zero word becomes source 5. Bytes 0x46,
// 0x31, 0x25, 7 decode to source 2, priority 1, 4 pattern colours, palette 1, index 3, tile
// position (5, 2) and identity 7; the class key is 2 + 4 + 16 = 22 and the tile key 2 + 4 + 8 +
// 224 = 238. The constructors are positional, so a new field must be added to both of them; the
// backdrop constant sets the backdrop field and the matching class key, 8.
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

// One bit each, so that they combine: a backdrop texel has 1 + 2 = 3, a sprite texel 2. The
// analysis pass stores the sum divided by 255 and readers recover it with floor(a * 255 + 0.5), so
// the sum must stay below 256. The flags also tell how to read the colour channels. Normally r is
// the edge score, and g and b hold the raw chroma, which is real only with the boundary flag and
// 0.5 otherwise. With the comb or the stripe flag, of which a texel gets at most one, rgb is a
// finished colour instead.
#define ZD_ROUTE_MAP_FLAGS                                 \
  "// Route-map flags: the alpha byte of the route map.\n" \
  "#define ZOZURE_DIDARU_ROUTE_MAP_BACKDROP 1\n"           \
  "#define ZOZURE_DIDARU_ROUTE_MAP_SKIP_BROAD_BASE 2\n"    \
  "#define ZOZURE_DIDARU_ROUTE_MAP_MARS_MD_BOUNDARY 4\n"   \
  "#define ZOZURE_DIDARU_ROUTE_MAP_DIRECT_COMB 8\n"        \
  "#define ZOZURE_DIDARU_ROUTE_MAP_OPAQUE_STRIPE 16\n"

// The dedither guard writes finer values than these names: 0 for untouched, 0.625 for a checker's
// coverage colour, 0.875 for a texel whose darker gap was kept, and 1.0 for pair smoothing. The
// test at 0.6 accepts the last three, so a kept gap counts as changed although its rgb is the
// original colour. The detail pass separates them by bands, 0.6 to 0.7 for coverage and 0.75 to
// 0.95 for the gap. The margins allow for storage in 8 bits, where 0.625 becomes 159 / 255, about
// 0.6235, still above 0.6.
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

// At 0 the result is (0, 0, 1) and at 1 it is (1, 0, 0), since the second factor of g takes green
// away again above 0.75. At 0.5 it is about (0.16, 0.76, 0.03), clearly green. The input is
// clamped, so a gate that exceeds 1 shows the same red as 1, and a view cannot tell them apart.
#define ZD_DEBUG_HEAT                                                           \
  "// Debug views' ramp: blue, green, red as v goes from 0 to 1.\n"             \
  "vec3 zozureDidaruDebugHeat(float value) {\n"                                 \
  "  float v = clamp(value, 0.0, 1.0);\n"                                       \
  "  float r = smoothstep(0.35, 0.95, v);\n"                                    \
  "  float g = smoothstep(0.08, 0.70, v) * (1.0 - smoothstep(0.75, 1.0, v));\n" \
  "  float b = 1.0 - smoothstep(0.05, 0.55, v);\n"                              \
  "  return vec3(r, g, b);\n"                                                   \
  "}\n"

// The numbers arrive as floats in the profile block and are rounded to int, so they must match
// what the host writes. The fallback pass gives algorithms 1 and 2 a forced deposterize strength,
// lets 3 and 6 raise the layer routes, returns the source texel for 4 and applies user rules for
// 5; 0 takes none of these branches. It picks the detector by literal numbers 1 to 6 instead of
// these names, so renumbering has to be done there too. In the detail pass the method selects only
// a weight, and an unlisted value gets the largest of all.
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

// Names the texels p1 to p23 in reading order of a 5 x 5 block without its corners. Each vec4
// holds one role turned by 90 degrees per lane, so one expression settles four corners. A cut
// needs less difference along the edge than across it. Modes are 1 for 45 degrees, 2 for 30, 3 for
// 60, 4 for both, 5 for rounded, 0 for none; mode 2 with the second neighbour chosen is 2 + 8 =
// 10. The largest sum, 8 x 25500 = 204000, fits a float exactly. A flat area gives 13 in each
// lane, harmless because the fill equals the centre.
#define ZD_SHARP_EDGE_DECISIONS                                                                            \
  "// The edge decisions of source texel c (the rule for each corner at once,\n"                           \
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

// Unpacks each byte first: 10 gives choose 1 and mode 2, so the down-right corner gets the 30
// degree mask filled from below. For that corner the 45 degree mask rises while x + y goes from
// 1.1 to 1.9, so the texel's middle stays untouched. Both blending orders are tried because
// overlapping mixes depend on order. With k.x = 1.0004 the position can pass the last column: at
// width 320 it reaches 320.128, which is why the decision target has ceil(0.128) = 1 extra column
// and its fetch clamps to its own size, while colour fetches clamp to the source.
#define ZD_SHARP_EDGE_FROM_DECISIONS                                                                        \
  "// Renders the hard contour of source texel under s x k from its four corner\n"                          \
  "// decisions (the edge-decision target): each corner's mask cut at 45, 30 or\n"                          \
  "// 60 degrees or rounded, filled from one of its two axis neighbours, blended\n"                         \
  "// in the order of the lanes (a) and in reverse (b); the candidate farther\n"                            \
  "// from the centre colour wins, b on a tie.\n"                                                           \
  "// bytes: the four decision bytes of the texel under t.\n"                                               \
  "vec3 zozureDidaruSharpEdgeFromBytes(sampler2D original, vec2 sourceSize, vec2 t, vec4 bytes) {\n"        \
  "  ivec2 last = ivec2(sourceSize) - 1;\n"                                                                 \
  "  ivec2 texel = ivec2(floor(t * sourceSize));\n"                                                         \
  "  ivec2 c = clamp(texel, ivec2(0), last);\n"                                                             \
  "  vec3 p12 = texelFetch(original, c, 0).rgb;\n"                                                          \
  "  vec3 p7 = texelFetch(original, clamp(c + ivec2(0, -1), ivec2(0), last), 0).rgb;\n"                     \
  "  vec3 p11 = texelFetch(original, clamp(c + ivec2(-1, 0), ivec2(0), last), 0).rgb;\n"                    \
  "  vec3 p13 = texelFetch(original, clamp(c + ivec2(1, 0), ivec2(0), last), 0).rgb;\n"                     \
  "  vec3 p17 = texelFetch(original, clamp(c + ivec2(0, 1), ivec2(0), last), 0).rgb;\n"                     \
  "  vec2 fp = fract(t * sourceSize);\n"                                                                    \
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
  "}\n"                                                                                                     \
  "vec3 zozureDidaruSharpEdgeFromDecisions(sampler2D original, sampler2D decisions, vec2 sourceSize, vec2 " \
  "s,\n"                                                                                                    \
  "                                        vec2 k) {\n"                                                     \
  "  vec2 t = s * k;\n"                                                                                     \
  "  ivec2 texel = ivec2(floor(t * sourceSize));\n"                                                         \
  "  vec4 bytes = floor(texelFetch(decisions, clamp(texel, ivec2(0), textureSize(decisions, 0) - 1), 0) * " \
  "255.0 + 0.5);\n"                                                                                         \
  "  return zozureDidaruSharpEdgeFromBytes(original, sourceSize, t, bytes);\n"                              \
  "}\n"

// The shared functions of the detail and metrics builds, placed after the interface's #endif
// because none of them depends on the API, and before the main text because GLSL needs a
// declaration ahead of its use. The code that makes edge decisions is left out: this pass fetches
// them from the decision target and needs only the rendering half. The fallback pass has no such
// target and includes both halves. The compact byte decoder is missing as well, since the detail
// text takes its layer information from the rich metadata word.
#define ZD_DETAIL_PIECES                                                                    \
  ZD_ALGORITHM_CONSTANTS ZD_META_DECODE ZD_ROUTE_MAP_FLAGS ZD_DEDITHER_STATES ZD_DEBUG_HEAT \
      ZD_SHARP_EDGE_FROM_DECISIONS

// The detail pass's declarations for both APIs and the shared pieces it
// uses; its text below goes on from there.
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

// Detail (output resolution) and, built after "#define
// ZOZURE_DIDARU_BUILD_METRICS\n", the metrics pass (source resolution): the
// neighbourhood evidence, the entry with the native dedither routes and the
// controls, the protection masks and the transparency reconstruction.
const char* const kFragZozureDidaruDetail = ZD_DETAIL_INTERFACE R"GLSL(
ivec2 zdSize;
ivec2 zdLast;
// The 3 x 3 in reading order: 4 is the centre.
const ivec2 kZdOffset[9] = ivec2[9](ivec2(-1, -1), ivec2(0, -1), ivec2(1, -1), ivec2(-1, 0), ivec2(0, 0),
                                    ivec2(1, 0), ivec2(-1, 1), ivec2(0, 1), ivec2(1, 1));
const int kZdAxis[4] = int[4](1, 3, 5, 7);      // up, left, right, down
const int kZdDiagonal[4] = int[4](0, 2, 6, 8);  // up-left, up-right, down-left, down-right
#define ZD_UP 1
#define ZD_LEFT 3
#define ZD_RIGHT 5
#define ZD_DOWN 7
#define ZD_UP_LEFT 0
#define ZD_UP_RIGHT 2
#define ZD_DOWN_LEFT 6
#define ZD_DOWN_RIGHT 8

ivec2 zdClampTexel(ivec2 q) {
  return clamp(q, ivec2(0), zdLast);
}
// The texel of source position q in a target an earlier pass drew at source
// size (OpenGL holds their top line last).
ivec2 zdTargetTexel(ivec2 q) {
#ifdef VULKAN
  return zdClampTexel(q);
#else
  q = zdClampTexel(q);
  return ivec2(q.x, zdLast.y - q.y);
#endif
}
float zdLuma(vec3 c) {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}
float zdDistance(vec3 a, vec3 b) {
  vec3 d = abs(a - b);
  return d.r + d.g + d.b;
}
float zdFlag(bool b) {
  return b ? 1.0 : 0.0;
}
bool zdCompositeOn() {
  vec4 t = U_ZOZUREDIDARU_TUNE2;
  return t.x + t.y + t.z > 0.0005;
}
bool zdDeditherOn() {
  return uZozureDidaruDeditherControls.x > 0.5;
}
vec3 zdSourceTexel(ivec2 q) {
  return texelFetch(uOriginal, zdClampTexel(q), 0).rgb;
}
// The colour the pass works with: the composite signal's when it is on, else
// the native dedither's where it changed the texel.
vec4 zozureDidaruSampleOriginalTexel(ivec2 q, out bool replaced) {
  q = zdClampTexel(q);
  vec4 c = texelFetch(uOriginal, q, 0);
  replaced = false;
  if (zdCompositeOn()) {
    c.rgb = texture(uZozureDidaruBlur, ZD_TARGET_COORD((vec2(q) + 0.5) / vec2(zdSize))).rgb;
  } else if (zdDeditherOn()) {
    vec4 d = texelFetch(uZozureDidaruDedither, zdTargetTexel(q), 0);
    if (zozureDidaruDeditherStateChanged(d.a)) {
      c.rgb = d.rgb;
      replaced = true;
    }
  }
  return c;
}
ZozureDidaruMeta zdMetaAt(ivec2 q) {
  return zozureDidaruDecodeMeta(texelFetch(uRichMetadata, zdClampTexel(q), 0));
}
float zdSameClass(ZozureDidaruMeta a, ZozureDidaruMeta b) {
  return zdFlag(a.objectClassKey == b.objectClassKey);
}
float zdSameTile(ZozureDidaruMeta a, ZozureDidaruMeta b) {
  return zdFlag(a.tileKnown != 0 && b.tileKnown != 0 && a.tileIdentityKey == b.tileIdentityKey);
}

struct ZozureDidaruDetailMetrics {
  float lumaC;
  float sourceEdge;
  float cardinalLumaSpan;
  float cardinalColorSpan;
  float colorSpan;
  float indexSpan;
  float cardinalIndexSpan;
  float indexStep;
  float cardinalRepeatedPhase;
  float repeatedPhase;
  float cardinalCompatibility;
  float diagonalCompatibility;
  float tileIdentitySupport;
  float tileArtworkSupport;
  float patternRestore;
  float rampAxisConfidence;
};

bool zdIndexEvidence(ZozureDidaruMeta m[9]) {
  bool all9 = true;
  for (int i = 0; i < 9; ++i) all9 = all9 && zozureDidaruHasMdIndex(m[i]);
  return all9;
}

ZozureDidaruDetailMetrics zozureDidaruBuildMetrics(vec3 c[9], ZozureDidaruMeta m[9]) {
  ZozureDidaruDetailMetrics r;
  float y[9];
  for (int i = 0; i < 9; ++i) y[i] = zdLuma(c[i]);
  r.lumaC = y[4];
  r.sourceEdge = 0.0;
  float low = y[4], high = y[4];
  vec3 colourLow = c[4], colourHigh = c[4];
  float cardinal = 0.0, diagonal = 0.0, tileAxis = 0.0, tileDiagonal = 0.0;
  for (int k = 0; k < 4; ++k) {
    int a = kZdAxis[k];
    r.sourceEdge = max(r.sourceEdge, abs(y[4] - y[a]));
    low = min(low, y[a]);
    high = max(high, y[a]);
    colourLow = min(colourLow, c[a]);
    colourHigh = max(colourHigh, c[a]);
    cardinal += zdSameClass(m[4], m[a]);
    tileAxis += zdSameTile(m[4], m[a]);
    int d = kZdDiagonal[k];
    diagonal += zdSameClass(m[4], m[d]);
    tileDiagonal += zdSameTile(m[4], m[d]);
  }
  r.cardinalLumaSpan = high - low;
  r.cardinalColorSpan = length(colourHigh - colourLow);
  for (int k = 0; k < 4; ++k) {
    colourLow = min(colourLow, c[kZdDiagonal[k]]);
    colourHigh = max(colourHigh, c[kZdDiagonal[k]]);
  }
  r.colorSpan = length(colourHigh - colourLow);
  r.cardinalCompatibility = cardinal / 4.0;
  r.diagonalCompatibility = diagonal / 4.0;

  r.indexSpan = 0.0;
  r.cardinalIndexSpan = 0.0;
  r.indexStep = 0.0;
  r.cardinalRepeatedPhase = 0.0;
  r.repeatedPhase = 0.0;
  if (zdIndexEvidence(m)) {
    int lowIndex = m[4].colorIndex, highIndex = m[4].colorIndex;
    for (int k = 0; k < 4; ++k) {
      lowIndex = min(lowIndex, m[kZdAxis[k]].colorIndex);
      highIndex = max(highIndex, m[kZdAxis[k]].colorIndex);
    }
    r.cardinalIndexSpan = float(highIndex - lowIndex) / 15.0;
    for (int k = 0; k < 4; ++k) {
      lowIndex = min(lowIndex, m[kZdDiagonal[k]].colorIndex);
      highIndex = max(highIndex, m[kZdDiagonal[k]].colorIndex);
    }
    r.indexSpan = float(highIndex - lowIndex) / 15.0;
    int ic = m[4].colorIndex, iu = m[ZD_UP].colorIndex, id = m[ZD_DOWN].colorIndex;
    int il = m[ZD_LEFT].colorIndex, ir = m[ZD_RIGHT].colorIndex;
    r.indexStep = zdFlag(iu != id || il != ir || ic != iu || ic != id || ic != il || ic != ir);
    r.cardinalRepeatedPhase = zdFlag((il == ir && ic != il) || (iu == id && ic != iu));
    int iul = m[ZD_UP_LEFT].colorIndex, iur = m[ZD_UP_RIGHT].colorIndex;
    int idl = m[ZD_DOWN_LEFT].colorIndex, idr = m[ZD_DOWN_RIGHT].colorIndex;
    r.repeatedPhase = max(r.cardinalRepeatedPhase, zdFlag(iul == idr && iur == idl && iul != iur));
  }
  r.tileIdentitySupport =
      min(smoothstep(0.48, 0.74, tileAxis / 4.0), smoothstep(0.12, 0.38, tileDiagonal / 4.0));
  float planeLocal = ((m[4].source == 1 || m[4].source == 2) && m[4].tileKnown != 0)
                         ? min(smoothstep(0.52, 0.82, r.cardinalCompatibility),
                               smoothstep(0.20, 0.48, r.diagonalCompatibility))
                         : 0.0;
  r.tileArtworkSupport = max(r.tileIdentitySupport, 0.72 * planeLocal);
  r.patternRestore = 0.0;
  r.rampAxisConfidence = 0.0;
  return r;
}

// Repeating index patterns of high-priority plane-A art (status panels).
float zozureDidaruPlaneAPatternRestore(ZozureDidaruMeta m[9], ZozureDidaruDetailMetrics r) {
  if (!(m[4].source == 2 && m[4].priority == 1) || !zdIndexEvidence(m)) return 0.0;
  int ic = m[4].colorIndex;
  float alternation = 0.0;
  float change = 0.0;
  for (int k = 0; k < 4; ++k) {
    int ia = m[kZdAxis[k]].colorIndex;
    alternation = max(alternation, abs(float(ic) / 15.0 - float(ia) / 15.0));
    change += zdFlag(ia != ic);
  }
  float diffL = zdFlag(m[ZD_LEFT].colorIndex != ic), diffR = zdFlag(m[ZD_RIGHT].colorIndex != ic);
  float diffU = zdFlag(m[ZD_UP].colorIndex != ic), diffD = zdFlag(m[ZD_DOWN].colorIndex != ic);
  float sameLR = zdFlag(m[ZD_LEFT].colorIndex == m[ZD_RIGHT].colorIndex);
  float sameUD = zdFlag(m[ZD_UP].colorIndex == m[ZD_DOWN].colorIndex);
  int iul = m[ZD_UP_LEFT].colorIndex, iur = m[ZD_UP_RIGHT].colorIndex;
  int idl = m[ZD_DOWN_LEFT].colorIndex, idr = m[ZD_DOWN_RIGHT].colorIndex;
  float opposed = zdFlag(iul == idr && iur == idl && iul != iur);
  float onDiagonal = zdFlag(ic == iul || ic == iur || ic == idl || ic == idr);
  float checker = opposed * onDiagonal * smoothstep(0.42, 0.78, change);
  float diversity = smoothstep(0.08, 0.24, r.indexSpan);
  float vertical = sameLR * diffL * diffR * max(diffU, diffD) * diversity;
  float horizontal = sameUD * diffU * diffD * max(diffL, diffR) * diversity;
  float bars = max(vertical, horizontal) * smoothstep(0.12, 0.35, alternation);
  float hard = max(checker, bars) * smoothstep(0.12, 0.38, r.colorSpan) * smoothstep(0.08, 0.24, r.indexSpan) *
               smoothstep(0.08, 0.28, alternation);
  return clamp(min(r.cardinalCompatibility, r.diagonalCompatibility) * hard, 0.0, 1.0);
}

float zdRampNeighbourWeight(ZozureDidaruMeta c, ZozureDidaruMeta n, float base) {
  if (!zozureDidaruHasMdIndex(c) || !zozureDidaruHasMdIndex(n)) return 0.0;
  float d = abs(float(c.colorIndex - n.colorIndex));
  float nearby = (1.0 - smoothstep(1.50, 4.25, d)) * smoothstep(0.25, 1.25, d);
  return zdSameClass(c, n) * base * max(zdFlag(d == 1.0), max(0.68 * nearby, 0.42 * zdFlag(d == 0.0)));
}

// Whether the neighbourhood is a smooth ramp along one axis (a ramp running
// both ways at once counts less).
float zozureDidaruRampAxisConfidence(vec3 c[9], ZozureDidaruMeta m[9]) {
  float w[9];
  for (int i = 0; i < 9; ++i) w[i] = zdRampNeighbourWeight(m[4], m[i], (i == 1 || i == 3 || i == 5 || i == 7) ? 1.0 : 0.55);
  float diagonals = w[ZD_UP_LEFT] + w[ZD_UP_RIGHT] + w[ZD_DOWN_LEFT] + w[ZD_DOWN_RIGHT];
  float verticalMeta = (w[ZD_UP] + w[ZD_DOWN] + diagonals) / 4.20;
  float horizontalMeta = (w[ZD_LEFT] + w[ZD_RIGHT] + diagonals) / 4.20;
  float verticalSpan = abs(zdLuma((c[0] + c[1] + c[2]) * 0.333333) - zdLuma((c[6] + c[7] + c[8]) * 0.333333));
  float horizontalSpan = abs(zdLuma((c[0] + c[3] + c[6]) * 0.333333) - zdLuma((c[2] + c[5] + c[8]) * 0.333333));
  float evidence = zdFlag(zdIndexEvidence(m));
  float indexVertical = abs(float(m[0].colorIndex + m[1].colorIndex + m[2].colorIndex) -
                            float(m[6].colorIndex + m[7].colorIndex + m[8].colorIndex)) / 45.0 * evidence;
  float indexHorizontal = abs(float(m[0].colorIndex + m[3].colorIndex + m[6].colorIndex) -
                              float(m[2].colorIndex + m[5].colorIndex + m[8].colorIndex)) / 45.0 * evidence;
  float vertical = verticalMeta * smoothstep(0.006, 0.090, verticalSpan + 0.42 * indexVertical);
  float horizontal = horizontalMeta * smoothstep(0.006, 0.090, horizontalSpan + 0.42 * indexHorizontal);
  return clamp(max(vertical, horizontal) * mix(0.72, 1.0, 1.0 - smoothstep(0.72, 1.0, min(vertical, horizontal))),
               0.0, 1.0);
}

#ifdef ZOZURE_DIDARU_BUILD_METRICS

void main() {
  zdSize = ivec2(U_SOURCERES);
  zdLast = zdSize - 1;
  ivec2 p = zdClampTexel(ivec2(floor(clamp(vUV, 0.0, 0.999999) * vec2(zdSize))));
  vec3 c[9];
  ZozureDidaruMeta m[9];
  for (int i = 0; i < 9; ++i) {
    bool replaced;
    c[i] = zozureDidaruSampleOriginalTexel(p + kZdOffset[i], replaced).rgb;
    m[i] = zdMetaAt(p + kZdOffset[i]);
  }
  ZozureDidaruDetailMetrics r = zozureDidaruBuildMetrics(c, m);
  r.patternRestore = zozureDidaruPlaneAPatternRestore(m, r);
  r.rampAxisConfidence = zozureDidaruRampAxisConfidence(c, m);
  metricValues0 = vec4(r.lumaC, r.sourceEdge, r.cardinalLumaSpan, r.cardinalColorSpan);
  metricValues1 = vec4(r.colorSpan, r.indexSpan, r.cardinalIndexSpan, r.indexStep);
  metricValues2 = vec4(r.cardinalRepeatedPhase, r.repeatedPhase, r.cardinalCompatibility, r.diagonalCompatibility);
  metricValues3 = vec4(r.tileIdentitySupport, r.tileArtworkSupport, r.patternRestore, r.rampAxisConfidence);
}

#else

ZozureDidaruDetailMetrics zdLoadMetrics(ivec2 p) {
  vec4 l0 = texelFetch(uZozureDidaruMetrics, ivec3(p, 0), 0);
  vec4 l1 = texelFetch(uZozureDidaruMetrics, ivec3(p, 1), 0);
  vec4 l2 = texelFetch(uZozureDidaruMetrics, ivec3(p, 2), 0);
  vec4 l3 = texelFetch(uZozureDidaruMetrics, ivec3(p, 3), 0);
  return ZozureDidaruDetailMetrics(l0.x, l0.y, l0.z, l0.w, l1.x, l1.y, l1.z, l1.w, l2.x, l2.y, l2.z, l2.w, l3.x,
                                   l3.y, l3.z, l3.w);
}

// Test probes (see the probe table): the value of the probe the debug value
// names, and the reads the pass made beyond its 3 x 3.
vec4 zdProbeValue = vec4(0.0, 0.0, 0.0, 1.0);
int zdProbeIndex = -1;
int zdFarReads = 0;
int zdOptionalReads = 0;
#ifdef ZOZURE_DIDARU_TEST_PROBES
#define ZD_PROBE(n, v) if (zdProbeIndex == (n)) zdProbeValue = (v)
#else
#define ZD_PROBE(n, v)
#endif
#define ZD_PROBE1(n, x) ZD_PROBE(n, vec4(vec3(x), 1.0))
#define ZD_PROBE3(n, c) ZD_PROBE(n, vec4(c, 1.0))

// The source reference (the contour rendered at scale (1.0004, 1)), made
// once on first use.
bool zdHaveSourceReference = false;
vec3 zdSourceReferenceValue = vec3(0.0);
vec3 zdSourceReference(vec2 s) {
  if (!zdHaveSourceReference) {
    zdSourceReferenceValue =
        zozureDidaruSharpEdgeFromDecisions(uOriginal, uZozureDidaruSharpEdge, vec2(zdSize), s, vec2(1.0004, 1.0));
    zdHaveSourceReference = true;
  }
  return zdSourceReferenceValue;
}

// Sets R - G and B - G to the raw values the route texel encodes, keeping the
// luma 0.299 R + 0.587 G + 0.114 B.
vec3 zozureDidaruRestoreChroma(vec3 colour, vec2 encoded, float strength) {
  vec2 delta = (encoded - 0.5) * 2.0 - vec2(colour.r - colour.g, colour.b - colour.g);
  float green = -0.299 * delta.x - 0.114 * delta.y;
  return colour + vec3(green + delta.x, green, green + delta.y) * strength;
}

float zdPanel(float v) {
  return clamp(v, 0.0, 2.5);
}

bool zdMonotone(vec3 a, vec3 m, vec3 b) {
  vec3 t = (m - a) * (b - m);
  return all(greaterThanEqual(t, vec3(0.0))) && t.r + t.g + t.b > 0.0;
}

// Three parallel non-flat progressions: a spatial ramp, not a lone contour.
float zozureDidaruSpatialRampEvidence(vec3 c[9]) {
  bool rows = zdMonotone(c[3], c[4], c[5]) && zdMonotone(c[0], c[1], c[2]) && zdMonotone(c[6], c[7], c[8]);
  bool columns = zdMonotone(c[1], c[4], c[7]) && zdMonotone(c[0], c[3], c[6]) && zdMonotone(c[2], c[5], c[8]);
  return zdFlag(rows || columns);
}

bool zdVisible(ZozureDidaruMeta m) {
  return m.backdrop == 0;
}
bool zdPlaneAHigh(ZozureDidaruMeta m) {
  return m.source == 2 && m.priority == 1;
}
float zdSpriteKnownAt(ivec2 q) {
  zdFarReads += 1;
  return float(zdMetaAt(q).spriteTileKnown);
}
float zdComplex(ZozureDidaruMeta m) {
  return smoothstep(3.75, 5.25, float(m.patternColorCount));
}

// ---- Transparency helpers.
ZozureDidaruMeta zdCandidateAt(ivec2 q) {
  return zozureDidaruDecodeMeta(texelFetch(uTransparentCandidateMetadata, zdClampTexel(q), 0));
}
float zdUnderlayConfidence(ZozureDidaruMeta c, ZozureDidaruMeta u, vec3 v, vec3 w) {
  float overlay = zdFlag(zdVisible(c) && zdPlaneAHigh(c));
  float under = zdFlag(zdVisible(u) && u.source == 1 && u.source != c.source);
  float palette = mix(0.72, 1.0, zdFlag(u.palette == c.palette || !zdVisible(u)));
  return clamp(overlay * under * palette * smoothstep(0.05, 0.28, zdDistance(v, w)), 0.0, 1.0);
}
float zdDirectCandidateGate(ZozureDidaruMeta c, ZozureDidaruMeta candidate) {
  return (zdPlaneAHigh(c) && c.identity != 0 && candidate.identity == 0) ? 0.0 : 1.0;
}
float zdUnderlayConfidenceAt(ivec2 q, ZozureDidaruMeta m, vec3 working) {
  // Only an opaque overlay pixel can have any: the other planes stay unread.
  if (!(zdVisible(m) && zdPlaneAHigh(m))) return 0.0;
  zdOptionalReads |= 8 | 16;
  ivec2 t = zdClampTexel(q);
  ZozureDidaruMeta u = zozureDidaruDecodeMeta(texelFetch(uUnderlayMetadata, t, 0));
  vec3 w = texelFetch(uUnderlayColor, t, 0).rgb;
  return zdUnderlayConfidence(m, u, working, w) * zdDirectCandidateGate(m, zdCandidateAt(q));
}
float zdFieldConfidence(ivec2 p, vec3 c[9], ZozureDidaruMeta m[9], float centre) {
  float axis = 0.0, diagonal = 0.0;
  for (int k = 0; k < 4; ++k) {
    int a = kZdAxis[k], d = kZdDiagonal[k];
    axis = max(axis, zdUnderlayConfidenceAt(p + kZdOffset[a], m[a], c[a]));
    diagonal = max(diagonal, zdUnderlayConfidenceAt(p + kZdOffset[d], m[d], c[d]));
  }
  return clamp(max(centre, smoothstep(0.18, 0.65, 0.72 * axis + 0.36 * diagonal)), 0.0, 1.0);
}
float zdSameOverlay(ZozureDidaruMeta k, ZozureDidaruMeta o) {
  bool both = zdVisible(k) && zdVisible(o) && k.source == 2 && o.source == 2 && k.identity != 0;
  bool same = (k.identity == o.identity && k.identity != 0) ||
              (k.source == o.source && k.priority == o.priority && k.palette == o.palette);
  return zdFlag(both && same);
}
bool zdCandidateHole(ZozureDidaruMeta k) {
  return zdVisible(k) && zdPlaneAHigh(k) && k.identity != 0 && k.colorIndex == 0;
}

// ---- Base candidates.
float zdThreshold(float low, float high, float v) {
  return v < low ? 0.0 : (v > high ? 1.0 : v);
}
vec3 zdHullClamp(vec3 v, vec3 c[9]) {
  vec3 lo = c[0], hi = c[0];
  for (int i = 1; i < 9; ++i) {
    lo = min(lo, c[i]);
    hi = max(hi, c[i]);
  }
  return clamp(v, lo, hi);
}
vec3 zdAxisHullClamp(vec3 v, vec3 c[9]) {
  vec3 lo = min(min(c[4], c[ZD_LEFT]), min(min(c[ZD_RIGHT], c[ZD_UP]), c[ZD_DOWN]));
  vec3 hi = max(max(c[4], c[ZD_LEFT]), max(max(c[ZD_RIGHT], c[ZD_UP]), c[ZD_DOWN]));
  return clamp(v, lo, hi);
}
// The vertical half of the broad Gaussian over the blur target (its
// horizontal half), in whole output rows; made once on first use.
bool zdHaveBroadBlur = false;
vec3 zdBroadBlurValue = vec3(0.0);
vec3 zdBroadBlur(vec2 s) {
  if (!zdHaveBroadBlur) {
    const float kWeights[7] = float[7](0.1356670, 0.1427684, 0.1472065, 0.1487163, 0.1472065, 0.1427684, 0.1356670);
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 7; ++k) {
      vec2 at = clamp(s + vec2(0.0, float(k - 3) / U_INPUTRES.y), 0.0, 1.0);
      sum += kWeights[k] * texture(uZozureDidaruBlur, ZD_TARGET_COORD(at)).rgb;
    }
    zdBroadBlurValue = sum;
    zdHaveBroadBlur = true;
  }
  return zdBroadBlurValue;
}
// The centre pulled toward the mean of its axis pair with the larger luma
// step, inside the axis hull.
vec3 zdPreconditionColour(vec3 c[9], float g) {
  vec3 l = c[ZD_LEFT], r = c[ZD_RIGHT], u = c[ZD_UP], d = c[ZD_DOWN];
  vec3 ramp = abs(zdLuma(l) - zdLuma(r)) >= abs(zdLuma(u) - zdLuma(d)) ? (l + r) * 0.5 : (u + d) * 0.5;
  return zdAxisHullClamp(mix(c[4], ramp, clamp(0.72 * g, 0.0, 1.0)), c);
}
// Route classes (the route class view only; they change no picture).
#define ZOZURE_DIDARU_ROUTE_PRESERVE 0
#define ZOZURE_DIDARU_ROUTE_RECONSTRUCTION 1
#define ZOZURE_DIDARU_ROUTE_SOFT_EDGE 2
#define ZOZURE_DIDARU_ROUTE_GRADIENT_DEPOSTERIZE 3
#define ZOZURE_DIDARU_ROUTE_SPRITE_EDGE 4
#define ZOZURE_DIDARU_ROUTE_PROTECTED 5
#define ZOZURE_DIDARU_ROUTE_TRANSPARENCY 6

// The source reference when something already made it, else the centre.
vec3 zdReferenceOr(vec3 centre) {
  return zdHaveSourceReference ? zdSourceReferenceValue : centre;
}
// The replacement for a posterised or dithered ramp: the weighted rows or
// columns of the 3 x 3 along the axis of the larger span, placed by the
// position inside the texel over a phase-neutral mean.
vec3 zdRampEliminationColour(vec3 c[9], ZozureDidaruMeta m[9], vec2 sub) {
  float w[9];
  float n[9];
  for (int i = 0; i < 9; ++i) {
    bool axis = i == ZD_UP || i == ZD_LEFT || i == ZD_RIGHT || i == ZD_DOWN;
    w[i] = i == 4 ? 0.0 : zdRampNeighbourWeight(m[4], m[i], axis ? 1.0 : 0.60);
    n[i] = i == 4 ? 0.0 : zdRampNeighbourWeight(m[4], m[i], axis ? 0.75 : 0.42);
  }
  vec3 top = (w[0] * c[0] + w[1] * c[1] + w[2] * c[2]) / max(w[0] + w[1] + w[2], 0.001);
  vec3 bottom = (w[6] * c[6] + w[7] * c[7] + w[8] * c[8]) / max(w[6] + w[7] + w[8], 0.001);
  vec3 left = (w[0] * c[0] + w[3] * c[3] + w[6] * c[6]) / max(w[0] + w[3] + w[6], 0.001);
  vec3 right = (w[2] * c[2] + w[5] * c[5] + w[8] * c[8]) / max(w[2] + w[5] + w[8], 0.001);
  float evidence = zdFlag(zdIndexEvidence(m));
  float vertical = abs(zdLuma(top) - zdLuma(bottom)) +
                   abs(float(m[0].colorIndex + m[1].colorIndex + m[2].colorIndex) -
                       float(m[6].colorIndex + m[7].colorIndex + m[8].colorIndex)) / 45.0 * evidence;
  float horizontal = abs(zdLuma(left) - zdLuma(right)) +
                     abs(float(m[0].colorIndex + m[3].colorIndex + m[6].colorIndex) -
                         float(m[2].colorIndex + m[5].colorIndex + m[8].colorIndex)) / 45.0 * evidence;
  vec3 axisRamp = vertical >= horizontal ? mix(top, bottom, clamp(sub.y, 0.0, 1.0))
                                         : mix(left, right, clamp(sub.x, 0.0, 1.0));
  vec3 sum = 0.18 * c[4];
  float total = 0.18;
  for (int i = 0; i < 9; ++i) {
    sum += n[i] * c[i];
    total += n[i];
  }
  vec3 neutral = sum / max(total, 0.001);
  return zdHullClamp(mix(neutral, axisRamp, 0.92), c);
}
// The debug colour of a layer.
vec3 zdLayerColour(int source) {
  if (source == 1) return vec3(0.12, 0.86, 0.32);
  if (source == 2) return vec3(0.22, 0.42, 1.00);
  if (source == 3) return vec3(1.00, 0.18, 0.16);
  if (source == 4) return vec3(0.824, 0.314, 1.0);
  return vec3(0.0);
}
vec3 zdIdentityColour(int identity) {
  return fract(float(identity) / 255.0 * vec3(11.0, 37.0, 73.0));
}

vec3 zozureDidaruDetailColour(vec2 s, int debug) {
  bool probes = debug >= 100;
  vec2 at = clamp(s, 0.0, 0.999999) * vec2(zdSize);
  ivec2 p = zdClampTexel(ivec2(floor(at)));
  vec3 source = zdSourceTexel(p);
  if (debug == 14) return texelFetch(uRichMetadata, p, 0).rgb;
  ZD_PROBE3(ZD_PROBE_SHARP_BASE,
            zozureDidaruSharpEdgeFromDecisions(uOriginal, uZozureDidaruSharpEdge, vec2(zdSize), s, vec2(1.0)));
  ZD_PROBE3(ZD_PROBE_SOURCE_REFERENCE, zdSourceReference(s));
  bool dedither = zdDeditherOn();
  bool composite = zdCompositeOn();
  vec4 native = dedither ? texelFetch(uZozureDidaruDedither, zdTargetTexel(p), 0) : vec4(source, 0.0);
  float state = native.a;

  // 1. The native dedither's views.
  if (debug == 40 || debug == 41) {
    if (!dedither) return source;
    if (debug == 40) return native.rgb;
    if (state > 0.95 || (state > 0.6 && state < 0.7)) return vec3(1.0, 0.0, 0.0);
    if (state > 0.75) return vec3(0.0, 1.0, 0.0);
    return vec3(0.0);
  }
  vec4 route = texelFetch(uZozureDidaruRouteMap, zdTargetTexel(p), 0);
  int flags = int(floor(route.a * 255.0 + 0.5));
  bool opaqueStripe = (flags & ZOZURE_DIDARU_ROUTE_MAP_OPAQUE_STRIPE) != 0;
  bool directComb = (flags & ZOZURE_DIDARU_ROUTE_MAP_DIRECT_COMB) != 0;
  bool marsBoundary = (flags & ZOZURE_DIDARU_ROUTE_MAP_MARS_MD_BOUNDARY) != 0;
  float reconstructionMix = clamp(uAlgorithmControls.w, 0.0, 1.0);

  // 2. The native dedither's final image: nothing later may restore a pixel
  // it released.
  if (debug == 0 && dedither && reconstructionMix <= 0.001 && !composite) return opaqueStripe ? source : native.rgb;

  // 3. The darker-gap veto's texels keep their gap.
  bool gapProtected = (debug == 0 || debug == 39 || debug == 42 || probes) && dedither && !composite &&
                      state > 0.75 && state < 0.95;
  ZD_PROBE1(ZD_PROBE_GAP_PROTECTED, zdFlag(gapProtected));

  // 4. The route map's direct answer.
  bool direct = (directComb || (opaqueStripe && dedither)) && !composite;
  bool takesDirect = direct && !gapProtected;
  ZD_PROBE1(ZD_PROBE_DIRECT_ROUTE, zdFlag(takesDirect));
  if (debug == 42) {
    if (takesDirect) return opaqueStripe ? vec3(1.0, 1.0, 0.0) : vec3(0.0, 1.0, 1.0);
    return source * 0.35;
  }
  if (takesDirect) return debug == 39 ? source * 0.35 : route.rgb;

  // 5. A checker already reconstructed at native resolution: its coverage
  // colour, not edges rebuilt from its phases.
  if (debug == 0 && dedither && !composite && !opaqueStripe && state > 0.6 && state < 0.7) {
    vec3 covered = native.rgb;
    if (marsBoundary) covered = zozureDidaruRestoreChroma(covered, route.gb, 1.0);
    return clamp(covered, 0.0, 1.0);
  }

  // 6. The working colour.
  bool replaced;
  vec3 working = zozureDidaruSampleOriginalTexel(p, replaced).rgb;
  ZD_PROBE3(ZD_PROBE_WORKING_COLOUR, working);
  ZD_PROBE1(ZD_PROBE_DEDITHER_REPLACED, zdFlag(replaced));

  // 7. Backdrop texels carry the outside coverage of a reconstructed contour;
  // flat backdrop keeps its colour.
  float routeEdge = route.r;
  float backdropMix = (!gapProtected && !marsBoundary && routeEdge > 0.0 && !composite) ? reconstructionMix : 0.0;
  ZD_PROBE1(ZD_PROBE_BACKDROP_MIX, backdropMix);
  if ((flags & ZOZURE_DIDARU_ROUTE_MAP_BACKDROP) != 0 && debug == 0)
    return backdropMix == 0.0 ? working : mix(working, zdSourceReference(s), backdropMix);

  // 8. The neighbourhood and its evidence.
  vec3 c[9];
  ZozureDidaruMeta m[9];
  for (int i = 0; i < 9; ++i) {
    bool unused;
    c[i] = i == 4 ? working : zozureDidaruSampleOriginalTexel(p + kZdOffset[i], unused).rgb;
    m[i] = zdMetaAt(p + kZdOffset[i]);
  }
  ZozureDidaruMeta centre = m[4];
  ZozureDidaruDetailMetrics r = zdLoadMetrics(p);

  // 9. Controls.
  vec4 tune0 = U_ZOZUREDIDARU_TUNE0;
  vec4 tune1 = U_ZOZUREDIDARU_TUNE1;
  float ditherBlend = zdPanel(tune0.y);
  float materialDetail = zdPanel(tune1.x);
  float edgeProtection = zdPanel(tune1.z);
  int method = int(round(uDetectorMethodControls.x));
  float checker = zdPanel(uDitherControls0.x), dotStipple = zdPanel(uDitherControls0.y);
  float line = zdPanel(uDitherControls0.z), loose = zdPanel(uDitherControls0.w);
  float ramp = zdPanel(uDitherControls1.x);
  float confidenceGain = zdPanel(uDitherControls1.y);
  float knee = clamp(uDitherControls1.z, 0.001, 2.5);
  float maxDitherBlend = zdPanel(uDitherControls1.w);
  float busyReject = zdPanel(uPriorityControls.x);
  bool guardBypass = uZozureDidaruDeditherControls.z > 0.5;
  float weight = method == ZOZUREDIDARU_DETECTOR_STRICT_CHECKER          ? checker
                 : method == ZOZUREDIDARU_DETECTOR_LOOSE_CHECKER_LATTICE ? max(checker, loose)
                 : method == ZOZUREDIDARU_DETECTOR_STAGGERED_DOT         ? dotStipple
                 : method == ZOZUREDIDARU_DETECTOR_LINE_BAND             ? line
                 : method == ZOZUREDIDARU_DETECTOR_BROAD_RAMP            ? ramp
                 : method == ZOZUREDIDARU_DETECTOR_METADATA_GATED_EXPERIMENTAL
                     ? min(ramp, max(checker, loose))
                     : max(max(max(checker, dotStipple), max(line, loose)), ramp);
  float threshold = clamp(uDetectorMethodControls.z, 0.0, 1.0);
  float detectorGain = zdPanel(confidenceGain * weight * uDetectorMethodControls.y);
  float E = clamp(pow(max(routeEdge, 0.0), 1.0 / knee) * mix(0.65, 1.45, threshold) * detectorGain, 0.0, 1.0);
  float B = routeEdge;
  float spatialRamp = zozureDidaruSpatialRampEvidence(c);
  float gradientRepair = zdPanel(tune0.z) * max(zdFlag(replaced), spatialRamp);
  ZD_PROBE1(ZD_PROBE_METHOD_WEIGHT, weight);
  ZD_PROBE1(ZD_PROBE_DETECTOR_GAIN, detectorGain);
  ZD_PROBE1(ZD_PROBE_EDGE_SCORE, E);
  ZD_PROBE1(ZD_PROBE_BASE_EDGE, B);
  ZD_PROBE1(ZD_PROBE_SPATIAL_RAMP, spatialRamp);
  ZD_PROBE1(ZD_PROBE_GRADIENT_REPAIR, gradientRepair);

  // 10. Pattern restore and the tile artwork preserve mask.
  float R = clamp(r.patternRestore * edgeProtection * busyReject, 0.0, 1.0);
  float M = reconstructionMix;
  float K = zdComplex(centre);
  bool visible = zdVisible(centre);
  bool sprite = centre.source == 3;
  bool plane = centre.source == 1 || centre.source == 2;
  bool planeAHigh = zdPlaneAHigh(centre);
  float known = float(centre.tileKnown);
  float stableTile = r.tileIdentitySupport * K;
  float S = centre.source == 4 ? 0.0
                               : zdFlag(visible && !sprite) * smoothstep(0.08, 0.22, r.indexSpan) *
                                     (1.0 - smoothstep(0.42, 0.72, r.indexSpan)) *
                                     smoothstep(0.06, 0.22, r.cardinalLumaSpan) * mix(0.85, 1.0, r.indexStep) *
                                     (1.0 - stableTile);
  float lowColourArtwork = max(1.0 - smoothstep(0.54, 0.70, r.colorSpan),
                               zdFlag(centre.palette != 3) * (1.0 - smoothstep(0.72, 0.90, r.colorSpan)));
  float T = 0.0;
  if (visible && !sprite && r.tileArtworkSupport != 0.0) {
    float orthogonal = max(zdSameClass(centre, m[ZD_UP]) * zdSameClass(centre, m[ZD_DOWN]),
                           zdSameClass(centre, m[ZD_LEFT]) * zdSameClass(centre, m[ZD_RIGHT]));
    float contrast = smoothstep(0.12, 0.30, max(r.cardinalIndexSpan, r.cardinalLumaSpan)) *
                     smoothstep(0.18, 0.46, r.colorSpan);
    float repeated = max(r.cardinalRepeatedPhase, smoothstep(0.18, 0.42, r.colorSpan + r.cardinalIndexSpan));
    float hardEdgeReject = 1.0 - smoothstep(0.78, 1.10, E);
    float orthogonalDetail = orthogonal * smoothstep(0.24, 0.58, E) * (1.0 - smoothstep(0.96, 1.16, E));
    float preserved = max(repeated * hardEdgeReject * (1.0 - 0.88 * S), orthogonalDetail * lowColourArtwork);
    T = clamp(r.tileArtworkSupport * contrast * preserved * (1.0 - R), 0.0, 1.0);
  }
  if (guardBypass) T = 0.0;
  ZD_PROBE1(ZD_PROBE_PATTERN_RESTORE, R);
  ZD_PROBE1(ZD_PROBE_MULTI_STEP_RAMP, S);
  ZD_PROBE1(ZD_PROBE_LOW_COLOUR_ARTWORK, lowColourArtwork);
  ZD_PROBE1(ZD_PROBE_TILE_ARTWORK_PRESERVE, T);

  // 11. The tile artwork guard's view.
  if (debug == 39) {
    float mask = gapProtected ? 0.0 : T;
    vec3 dim = source * 0.35;
    if (mask >= 0.5) return vec3(0.0, 1.0, 0.0);
    return mask > 0.001 ? mix(dim, vec3(0.0, 0.45, 0.0), 0.7) : dim;
  }

  // 12. Whether the pixel ends with its dedither value.
  bool diagonalChanged = false;
  if (replaced && max(R, T) < 0.5) {
    for (int k = 0; k < 4; ++k) {
      ivec2 q = p + kZdOffset[kZdDiagonal[k]];
      if (all(greaterThanEqual(q, ivec2(0))) && all(lessThanEqual(q, zdLast)))
        diagonalChanged = diagonalChanged ||
                          zozureDidaruDeditherStateChanged(texelFetch(uZozureDidaruDedither, zdTargetTexel(q), 0).a);
    }
  }
  bool finalDedither = replaced && max(R, T) < 0.5 && diagonalChanged;
  ZD_PROBE1(ZD_PROBE_FINAL_DEDITHER, zdFlag(finalDedither));

  // ---- Protection masks.
  float sourceEdge = r.sourceEdge, cardinalColorSpan = r.cardinalColorSpan;
  float curve = smoothstep(0.08, 0.24, max(sourceEdge, 0.58 * cardinalColorSpan));
  float notRamp = 1.0 - smoothstep(0.08, 0.28, S);
  float HP = zdFlag(planeAHigh) * smoothstep(0.06, 0.20, max(sourceEdge, cardinalColorSpan)) * notRamp;
  float LS = zdFlag(visible && !sprite && centre.patternColorCount <= 2) * known * curve * notRamp *
             (1.0 - 0.92 * R) * (1.0 - 0.72 * T);
  float HD = HP * smoothstep(0.02, 0.11, 0.14 - r.lumaC) * (1.0 - 0.72 * LS * M);
  float axisComplex = 0.0, diagonalComplex = 0.0, axisSprite = 0.0, diagonalSprite = 0.0;
  bool spriteNear = false;
  for (int k = 0; k < 4; ++k) {
    ZozureDidaruMeta a = m[kZdAxis[k]], d = m[kZdDiagonal[k]];
    axisComplex = max(axisComplex, float(a.spriteTileKnown) * zdComplex(a));
    diagonalComplex = max(diagonalComplex, float(d.spriteTileKnown) * zdComplex(d));
    axisSprite = max(axisSprite, zdFlag(a.source == 3));
    diagonalSprite = max(diagonalSprite, zdFlag(d.source == 3));
  }
  for (int i = 0; i < 9; ++i) spriteNear = spriteNear || m[i].source == 3;
  float NC = max(axisComplex, 0.72 * diagonalComplex);
  float NS = 0.0;
  if (spriteNear) {
    float r2 = max(0.76 * max(max(zdSpriteKnownAt(p + ivec2(2, 0)), zdSpriteKnownAt(p + ivec2(-2, 0))),
                              max(zdSpriteKnownAt(p + ivec2(0, 2)), zdSpriteKnownAt(p + ivec2(0, -2)))),
                   0.56 * max(max(zdSpriteKnownAt(p + ivec2(2, 2)), zdSpriteKnownAt(p + ivec2(-2, 2))),
                              max(zdSpriteKnownAt(p + ivec2(2, -2)), zdSpriteKnownAt(p + ivec2(-2, -2)))));
    float r3 = max(0.42 * max(max(zdSpriteKnownAt(p + ivec2(3, 0)), zdSpriteKnownAt(p + ivec2(-3, 0))),
                              max(zdSpriteKnownAt(p + ivec2(0, 3)), zdSpriteKnownAt(p + ivec2(0, -3)))),
                   0.34 * max(zdSpriteKnownAt(p + ivec2(-3, -3)), zdSpriteKnownAt(p + ivec2(3, 3))));
    NS = max(r2, r3);
  }
  float SC = zdFlag(sprite) * r.cardinalCompatibility;
  float SD = zdFlag(sprite) * r.diagonalCompatibility;
  float ST = float(centre.spriteTileKnown) * min(smoothstep(0.42, 0.78, SC), smoothstep(0.12, 0.42, SD)) *
             smoothstep(0.06, 0.24, cardinalColorSpan) * (1.0 - smoothstep(0.96, 1.18, B));
  float SE = max(smoothstep(0.08, 0.24, sourceEdge), B);
  float LG = zdFlag(sprite && centre.patternColorCount <= 2) * known * curve * (1.0 - smoothstep(0.62, 0.94, NS));
  float LF = max(LG, LS);
  float DB = clamp(max(max(ST, NS), SE * smoothstep(0.08, 0.24, cardinalColorSpan) * smoothstep(0.24, 0.68, max(SC, SD))),
                   0.0, 1.0);
  float SP = zdFlag(sprite) * (1.0 - smoothstep(0.035, 0.180, r.lumaC)) * DB * (1.0 - 0.86 * LG * M);
  float AS = max(axisSprite, 0.72 * diagonalSprite);
  float AC = AS * max(SE, NC);
  float SL = max(max(float(centre.spriteTileKnown) * K, ST), max(AC, NS));
  float spriteArtwork = zdFlag(sprite) * smoothstep(0.18, 0.58, SL);
  float SR = spriteArtwork * (1.0 - SP);
  float LD = zdFlag(plane) * smoothstep(0.10, 0.34, cardinalColorSpan) * (1.0 - R) * (1.0 - 0.96 * T);
  float CP = clamp(max(max(zdFlag(plane) * smoothstep(0.12, 0.34, cardinalColorSpan) * K, 0.62 * LD),
                       max(zdFlag(sprite) * max(K, SE), 0.92 * SL)) *
                       max(zdFlag(visible), smoothstep(0.01, 0.18, AC)) * (1.0 - 0.96 * SP) * (1.0 - 0.92 * SR) *
                       (1.0 - R),
                   0.0, 1.0);
  float PS = clamp(zdFlag(planeAHigh) * smoothstep(0.34, 0.68, cardinalColorSpan) * smoothstep(0.14, 0.34, sourceEdge) *
                       (1.0 - R) * (1.0 - 0.88 * T) * (1.0 - 0.92 * CP) * 0.68,
                   0.0, 1.0);
  ZD_PROBE1(ZD_PROBE_STABLE_STRUCTURED_TILE, stableTile);
  ZD_PROBE1(ZD_PROBE_HP, HP);
  ZD_PROBE1(ZD_PROBE_LS, LS);
  ZD_PROBE1(ZD_PROBE_HD, HD);
  ZD_PROBE1(ZD_PROBE_NC, NC);
  ZD_PROBE1(ZD_PROBE_NS, NS);
  ZD_PROBE1(ZD_PROBE_SC, SC);
  ZD_PROBE1(ZD_PROBE_SD, SD);
  ZD_PROBE1(ZD_PROBE_ST, ST);
  ZD_PROBE1(ZD_PROBE_SE, SE);
  ZD_PROBE1(ZD_PROBE_LG, LG);
  ZD_PROBE1(ZD_PROBE_LF, LF);
  ZD_PROBE1(ZD_PROBE_DB, DB);
  ZD_PROBE1(ZD_PROBE_SP, SP);
  ZD_PROBE1(ZD_PROBE_AS, AS);
  ZD_PROBE1(ZD_PROBE_AC, AC);
  ZD_PROBE1(ZD_PROBE_SL, SL);
  ZD_PROBE1(ZD_PROBE_SPRITE_ARTWORK, spriteArtwork);
  ZD_PROBE1(ZD_PROBE_SR, SR);
  ZD_PROBE1(ZD_PROBE_LD, LD);
  ZD_PROBE1(ZD_PROBE_CP, CP);
  ZD_PROBE1(ZD_PROBE_PS, PS);

  // Foreground masks (the final composition's).
  float structure = known * max(K, max(smoothstep(0.07, 0.16, sourceEdge), smoothstep(0.10, 0.30, cardinalColorSpan)));
  float FP = known * max(K, structure);
  float FS = zdFlag(sprite) * max(SR, FP);
  float FPL = zdFlag(planeAHigh) * known * max(max(FP, stableTile), max(CP, PS));
  float FC = max(max(FS, FPL), LS);
  float darkCoverage = max(FPL, FS * DB);
  float FD = darkCoverage * (1.0 - smoothstep(0.035, 0.180, r.lumaC)) * (1.0 - 0.72 * LF * M);
  float FA = max(SR, FC * (1.0 - FD));
  float FDP = max(max(FD, SP), HD);
  float foregroundEdge = smoothstep(0.06, 0.20, max(sourceEdge, 0.24 * E));
  float FE = max(max(foregroundEdge * smoothstep(0.05, 0.24, sourceEdge), 0.88 * LG), 0.76 * LS);
  float FB = clamp(FA * FE * M * max(materialDetail, 0.72), 0.0, 1.0);
  ZD_PROBE1(ZD_PROBE_PATTERN_STRUCTURE, structure);
  ZD_PROBE1(ZD_PROBE_FP, FP);
  ZD_PROBE1(ZD_PROBE_FS, FS);
  ZD_PROBE1(ZD_PROBE_FPL, FPL);
  ZD_PROBE1(ZD_PROBE_FC, FC);
  ZD_PROBE1(ZD_PROBE_DARK_DETAIL_COVERAGE, darkCoverage);
  ZD_PROBE1(ZD_PROBE_FD, FD);
  ZD_PROBE1(ZD_PROBE_FA, FA);
  ZD_PROBE1(ZD_PROBE_FDP, FDP);
  ZD_PROBE1(ZD_PROBE_FOREGROUND_EDGE, foregroundEdge);
  ZD_PROBE1(ZD_PROBE_FE, FE);
  ZD_PROBE1(ZD_PROBE_FB, FB);

  // ---- Transparency reconstruction.
  ZozureDidaruMeta candidate = ZOZURE_DIDARU_BACKDROP_META;
  if ((visible && plane) || debug == 37 || debug == 38) {
    candidate = zdCandidateAt(p);
    zdOptionalReads |= 1;
  }
  bool candidateHole = zdCandidateHole(candidate);
  bool opaqueDemand = visible && planeAHigh;
  bool holeDemand = visible && centre.source == 1 && candidateHole;
  bool possible = visible && plane && (planeAHigh || candidateHole);
  float reject = clamp(max(max(R, T), max(HP, stableTile)), 0.0, 1.0);
  if (centre.source == 1 && zdVisible(candidate) && zdPlaneAHigh(candidate) && candidate.identity != 0 &&
      candidate.colorIndex != 0)
    reject = 1.0;
  vec3 underlay = working;
  if (opaqueDemand || debug == 36) {
    underlay = texelFetch(uUnderlayColor, p, 0).rgb;
    zdOptionalReads |= 2;
  }
  float transparency = 0.0, hole = 0.0, opaque = 0.0, strength = 0.0, directUnderlay = 0.0;
  vec3 overlay = working, blend = working;
  if (possible) {
    if (opaqueDemand) {
      ZozureDidaruMeta u = zozureDidaruDecodeMeta(texelFetch(uUnderlayMetadata, p, 0));
      zdOptionalReads |= 4;
      float own = zdUnderlayConfidence(centre, u, working, underlay);
      directUnderlay = own * zdDirectCandidateGate(centre, candidate);
      transparency = zdFieldConfidence(p, c, m, directUnderlay);
      // The overlay pixel needs holes of its own overlay on both sides
      // along an axis (either axis: a mesh of stripes counts).
      float match[9];
      for (int i = 0; i < 9; ++i) {
        match[i] = 0.0;
        if (i == 4) continue;
        ZozureDidaruMeta k = zdCandidateAt(p + kZdOffset[i]);
        match[i] = zdSameOverlay(k, centre) * zdFlag(k.colorIndex == 0);
      }
      zdOptionalReads |= 16;
      float axisMatch = max(max(match[ZD_UP], match[ZD_DOWN]), max(match[ZD_LEFT], match[ZD_RIGHT]));
      float diagonalMatch = max(max(match[ZD_UP_LEFT], match[ZD_UP_RIGHT]), max(match[ZD_DOWN_LEFT], match[ZD_DOWN_RIGHT]));
      opaque = clamp(own * smoothstep(0.70, 1.06, axisMatch + 0.40 * diagonalMatch) *
                         smoothstep(0.45, 0.95, max(match[ZD_LEFT] * match[ZD_RIGHT], match[ZD_UP] * match[ZD_DOWN])),
                     0.0, 1.0);
    }
    if (holeDemand) {
      transparency = max(transparency, zdFieldConfidence(p, c, m, 0.0));
      float same[9];
      vec3 sum = vec3(0.0);
      float total = 0.0;
      for (int i = 0; i < 9; ++i) {
        same[i] = i == 4 ? 0.0 : zdSameOverlay(candidate, m[i]);
        float w = (i == 1 || i == 3 || i == 5 || i == 7) ? 1.0 : 0.68;
        sum += c[i] * same[i] * w;
        total += same[i] * w;
      }
      overlay = total > 0.0001 ? sum / total : working;
      float cardinal = (same[ZD_LEFT] + same[ZD_RIGHT] + same[ZD_UP] + same[ZD_DOWN]) / 4.0;
      float diagonal = (same[ZD_UP_LEFT] + same[ZD_UP_RIGHT] + same[ZD_DOWN_LEFT] + same[ZD_DOWN_RIGHT]) / 4.0;
      // Overlay on both sides along at least one axis.
      float crossPair = max(same[ZD_LEFT] * same[ZD_RIGHT], same[ZD_UP] * same[ZD_DOWN]);
      float support = smoothstep(0.70, 1.08, cardinal + 0.42 * diagonal) * smoothstep(0.45, 0.95, crossPair);
      hole = clamp(zdFlag(visible && centre.source == 1 && centre.source != candidate.source) * zdFlag(candidateHole) *
                       support * smoothstep(0.05, 0.34, zdDistance(working, overlay)),
                   0.0, 1.0);
    }
    transparency = max(max(transparency, hole), opaque) * (1.0 - reject);
    vec3 holeColour = mix(working, overlay, 0.5);
    vec3 opaqueColour = mix(underlay, working, 0.5);
    blend = opaque >= hole ? opaqueColour : holeColour;
    float control = clamp(max(gradientRepair, ditherBlend) * maxDitherBlend * edgeProtection, 0.0, 1.35);
    strength = clamp(max(hole, opaque) * mix(0.88, 1.0, clamp(control, 0.0, 1.0)), 0.0, 1.0) * (1.0 - reject);
  }
  ZD_PROBE1(ZD_PROBE_TRANSPARENCY_POSSIBLE, zdFlag(possible));
  ZD_PROBE1(ZD_PROBE_ARTWORK_REJECT, reject);
  ZD_PROBE3(ZD_PROBE_UNDERLAY_COLOUR, underlay);
  ZD_PROBE1(ZD_PROBE_DIRECT_UNDERLAY, directUnderlay);
  ZD_PROBE1(ZD_PROBE_TRANSPARENCY_CONFIDENCE, transparency);
  ZD_PROBE1(ZD_PROBE_OPAQUE_CONFIDENCE, opaque);
  ZD_PROBE1(ZD_PROBE_HOLE_CONFIDENCE, hole);
  ZD_PROBE3(ZD_PROBE_OVERLAY_COLOUR, overlay);
  ZD_PROBE3(ZD_PROBE_BLEND_COLOUR, blend);
  ZD_PROBE1(ZD_PROBE_BLEND_STRENGTH, strength);
  ZD_PROBE1(ZD_PROBE_FAR_READS, float(zdFarReads) / 255.0);
  ZD_PROBE1(ZD_PROBE_OPTIONAL_READS, float(zdOptionalReads) / 255.0);

  // ---- Base candidates and the ZozureDidaru-only result.
  // 1. Backdrop by metadata: as the route map's backdrop exit.
  if (debug == 0 && centre.backdrop != 0)
    return backdropMix == 0.0 ? working : mix(working, zdSourceReference(s), backdropMix);

  // 2. The metadata views.
  if (debug == 10) return zdLayerColour(centre.source);
  if (debug == 11) {
    const vec3 kLines[4] = vec3[4](vec3(1.0, 0.12, 0.10), vec3(0.12, 0.90, 0.24), vec3(0.18, 0.34, 1.0),
                                   vec3(1.0, 0.86, 0.10));
    return kLines[centre.palette];
  }
  if (debug == 12) return vec3(float(centre.colorIndex) / 15.0);
  if (debug == 13) return centre.backdrop != 0 ? vec3(1.0, 0.0, 0.0) : vec3(centre.priority != 0 ? 1.0 : 0.20);
  if (debug == 29) return zozureDidaruDebugHeat(E);
  if (debug == 30)
    return centre.tileKnown != 0 ? vec3(float(centre.tileLocalX) / 15.0, float(centre.tileLocalY) / 15.0, 0.18)
                                 : vec3(0.0);
  if (debug == 31) return zdIdentityColour(centre.identity);
  if (debug == 37) return candidate.backdrop != 0 || candidate.source == 4 ? vec3(0.0) : zdLayerColour(candidate.source);
  if (debug == 38)
    return candidate.tileKnown != 0 && candidate.backdrop == 0 ? zdIdentityColour(candidate.identity) : vec3(0.0);

  float ds = zdPanel(tune0.x);
  float colourExpansion = zdPanel(tune0.w);
  float deposterize = zdPanel(tune1.y);
  float algorithmStrength = clamp(uAlgorithmControls.y, 0.0, 2.5);
  vec3 l = c[ZD_LEFT], rt = c[ZD_RIGHT], u = c[ZD_UP], d = c[ZD_DOWN];

  // 3. The broad base.
  float gate = 0.0;
  vec3 broadBase = working;
  if ((flags & ZOZURE_DIDARU_ROUTE_MAP_SKIP_BROAD_BASE) == 0) {
    float localEdge = zdThreshold(
        0.05, 0.08, clamp((abs(zdLuma(u) - zdLuma(d)) + 3.0 * abs(zdLuma(l) - zdLuma(rt))) / 4.0, 0.0, 1.0));
    float background = zdFlag(visible && !sprite);
    float lumaSpan = r.cardinalLumaSpan, colourSpan = r.cardinalColorSpan;
    float lumaRamp = smoothstep(0.012, 0.120, lumaSpan) * (1.0 - smoothstep(0.42, 0.72, colourSpan));
    float indexRamp = 0.0;
    bool fiveIndexed = zozureDidaruHasMdIndex(centre);
    for (int k = 0; k < 4; ++k) fiveIndexed = fiveIndexed && zozureDidaruHasMdIndex(m[kZdAxis[k]]);
    if (fiveIndexed) {
      int ic = centre.colorIndex, iu = m[ZD_UP].colorIndex, id = m[ZD_DOWN].colorIndex;
      int il = m[ZD_LEFT].colorIndex, ir = m[ZD_RIGHT].colorIndex;
      float span = float(max(max(max(ic, iu), max(id, il)), ir) - min(min(min(ic, iu), min(id, il)), ir)) / 15.0;
      float step = zdFlag(iu != id || il != ir || ic != iu || ic != id || ic != il || ic != ir);
      // The axis neighbours stand in for the diagonals: both shares are the
      // axis share of the tile identity.
      float tileShare = 0.0;
      for (int k = 0; k < 4; ++k) tileShare += zdSameTile(centre, m[kZdAxis[k]]);
      tileShare /= 4.0;
      float support = min(smoothstep(0.48, 0.74, tileShare), smoothstep(0.12, 0.38, tileShare));
      float multiStep = centre.source == 4 ? 0.0
                                           : background * smoothstep(0.08, 0.22, span) *
                                                 (1.0 - smoothstep(0.42, 0.72, span)) *
                                                 smoothstep(0.06, 0.22, lumaSpan) * mix(0.85, 1.0, step) *
                                                 (1.0 - support * K);
      float spanRamp = smoothstep(0.015, 0.180, span);
      indexRamp = max(spanRamp * (1.0 - smoothstep(0.62, 0.92, span)), multiStep * spanRamp);
    }
    float edgeGuard = (1.0 - localEdge) * (1.0 - smoothstep(0.10, 0.34, lumaSpan * edgeProtection));
    float detector = gradientRepair * ditherBlend * weight * maxDitherBlend;
    float artworkGuard = 1.0 - smoothstep(1.0, 2.25, busyReject * colourSpan);
    gate = clamp(background * r.cardinalCompatibility * max(lumaRamp, indexRamp) * edgeGuard * artworkGuard *
                     detector,
                 0.0, 1.0);
    if (gate > 0.001)
      broadBase = mix(working, mix(zdBroadBlur(s), zdPreconditionColour(c, gate), 0.68 * gate), gate);
  }
  ZD_PROBE1(ZD_PROBE_PRECONDITION_GATE, gate);
  ZD_PROBE3(ZD_PROBE_BROAD_BASE, broadBase);

  // 4. The plane ramp mask.
  float PR2 = 0.0;
  if (visible && (planeAHigh || centre.source == 1)) {
    float rampSpan = max(smoothstep(0.020, 0.115, r.indexSpan) * (1.0 - smoothstep(0.46, 0.78, r.indexSpan)),
                         smoothstep(0.018, 0.155, r.cardinalLumaSpan) * (1.0 - smoothstep(0.52, 0.82, r.colorSpan)));
    float rampEvidence = max(smoothstep(0.68, 0.94, r.colorSpan) * smoothstep(0.24, 0.40, r.cardinalLumaSpan), S);
    float phaseReject = mix(1.0 - r.repeatedPhase, max(1.0 - r.repeatedPhase, 0.72 * r.repeatedPhase), S);
    float compatiblePlane =
        min(smoothstep(0.46, 0.78, r.cardinalCompatibility), smoothstep(0.12, 0.42, r.diagonalCompatibility));
    PR2 = clamp(compatiblePlane * max(r.rampAxisConfidence, 0.62) * rampSpan * rampEvidence * phaseReject *
                    (1.0 - R) * (1.0 - 0.82 * T) * gradientRepair * ditherBlend * weight * maxDitherBlend,
                0.0, 1.0);
  }
  ZD_PROBE1(ZD_PROBE_PR2, PR2);

  // 5. Strengths.
  float artworkKeep = 1.0 - T * mix(0.64, 0.08, S);
  float baseStrength = max(deposterize, 0.75 * gradientRepair) * ds * algorithmStrength * artworkKeep * (1.0 - 0.76 * SR);
  float planeRampStrength = PR2 * ds * algorithmStrength * artworkKeep * (1.0 - SR);
  float complexSoftStrength = CP * ds * algorithmStrength * (1.0 - 0.5 * R);
  float preBase = max(clamp(max(max(baseStrength, planeRampStrength), complexSoftStrength), 0.0, 1.0),
                      smoothstep(0.18, 0.42, S) * zdFlag(visible) * (1.0 - R));
  ZD_PROBE1(ZD_PROBE_BASE_STRENGTH, baseStrength);
  ZD_PROBE1(ZD_PROBE_PLANE_RAMP_STRENGTH, planeRampStrength);
  ZD_PROBE1(ZD_PROBE_COMPLEX_SOFT_STRENGTH, complexSoftStrength);
  ZD_PROBE1(ZD_PROBE_PRE_BASE_STRENGTH, preBase);

  // 6. The sharp base (the working centre until it is rendered).
  vec3 sharpBase = working;
  bool haveSharp = false;
  if (preBase > 0.0 && E >= 0.5 && S < 0.99) {
    sharpBase = zozureDidaruSharpEdgeFromDecisions(uOriginal, uZozureDidaruSharpEdge, vec2(zdSize), s, vec2(1.0));
    haveSharp = true;
  }
  // 7. The reference base.
  vec3 referenceBase = working;
  if (preBase > 0.0 && S > 0.01) referenceBase = E >= 0.5 ? zdSourceReference(s) : broadBase;
  ZD_PROBE3(ZD_PROBE_REFERENCE_BASE, referenceBase);
  // 8. The first mix.
  vec3 base = mix(mix(E < 0.5 ? broadBase : sharpBase, sharpBase, S), referenceBase, S);
  // 9. The complex plane base.
  vec3 complexBase = working;
  if (CP > 0.01) {
    if (B >= 0.5) {
      if (!haveSharp)
        sharpBase = zozureDidaruSharpEdgeFromDecisions(uOriginal, uZozureDidaruSharpEdge, vec2(zdSize), s, vec2(1.0));
      haveSharp = true;
      complexBase = sharpBase;
    } else {
      float wsum = 0.0, axisShare = 0.0, diagonalShare = 0.0;
      vec3 sum = working;
      for (int k = 0; k < 4; ++k) {
        float wa = zdSameClass(centre, m[kZdAxis[k]]);
        float wd = 0.55 * zdSameClass(centre, m[kZdDiagonal[k]]);
        sum += wa * c[kZdAxis[k]] + wd * c[kZdDiagonal[k]];
        wsum += wa + wd;
        axisShare += wa;
        diagonalShare += wd;
      }
      vec3 localSoft = sum / max(1.0 + wsum, 0.0001);
      float trust = min(smoothstep(0.72, 1.0, axisShare / 4.0), smoothstep(0.40, 0.82, diagonalShare / 2.2));
      complexBase = zdHullClamp(mix(localSoft, zdBroadBlur(s), trust), c);
    }
  }
  ZD_PROBE3(ZD_PROBE_SHARP_BASE_USED, sharpBase);
  ZD_PROBE3(ZD_PROBE_COMPLEX_BASE, complexBase);

  // 10. The complex art and transparency views.
  if (debug == 35) return zozureDidaruDebugHeat(CP);
  if (debug == 36) return mix(underlay, zozureDidaruDebugHeat(strength), 0.78);

  // 11. to 14. The mixes.
  base = mix(base, complexBase, CP);
  base = mix(base, broadBase, PS * smoothstep(0.36, 0.86, E));
  float boost = max(max(gradientRepair * ditherBlend, colourExpansion), maxDitherBlend * weight);
  base = mix(base, broadBase, 0.45 * smoothstep(1.0, 2.25, boost) * (1.0 - E));
  if (PR2 > 0.0) {
    vec3 rampColour = zdHullClamp(mix(zdBroadBlur(s), zdPreconditionColour(c, PR2), 0.22), c);
    base = mix(base, rampColour, clamp(0.82 * PR2, 0.0, 0.78));
  }
  base = mix(base, referenceBase, 0.94 * S);
  ZD_PROBE3(ZD_PROBE_BASE, base);

  // 15. and 16. The ZozureDidaru-only result.
  float baseMix = clamp(max(preBase, planeRampStrength), 0.0, 1.0);
  vec3 result = mix(working, base, baseMix);
  if (finalDedither) result = working;
  result = mix(result, working, SP);
  result = mix(result, working, HD);
  result = mix(result, blend, strength);
  ZD_PROBE1(ZD_PROBE_STRENGTH, baseMix);
  ZD_PROBE3(ZD_PROBE_ZOZURE_DIDARU_ONLY, result);

  // 17. Without reconstruction the picture ends here.
  if (M <= 0.001 && debug == 0) return gapProtected ? source : clamp(result, 0.0, 1.0);

  // ---- Gradient routing and the final composition.
  vec2 sub = fract(at);
  float spriteHD = zdPanel(tune1.w);
  float GRp = gradientRepair, CE = colourExpansion, W = weight;
  // The gradient texture gate.
  float GT = 0.0;
  if (centre.source != 4) {
    float background = zdFlag(visible && centre.source != 0 && centre.source != 3);
    float evidence = zdFlag(zdIndexEvidence(m));
    float adjacentAxis = 0.0, adjacentDiagonal = 0.0;
    for (int k = 0; k < 4; ++k) {
      adjacentAxis += zdFlag(abs(m[kZdAxis[k]].colorIndex - centre.colorIndex) == 1);
      adjacentDiagonal += zdFlag(abs(m[kZdDiagonal[k]].colorIndex - centre.colorIndex) == 1);
    }
    float localAdjacent = smoothstep(0.05, 0.28, max(adjacentAxis / 4.0 * evidence, 0.86 * adjacentDiagonal / 4.0 * evidence));
    float multiStepSpan = smoothstep(0.030, 0.090, r.indexSpan) * (1.0 - smoothstep(0.280, 0.520, r.indexSpan));
    float rampTone = smoothstep(0.018, 0.165, r.cardinalLumaSpan) * (1.0 - smoothstep(0.46, 0.76, r.colorSpan));
    float edgeReject = 1.0 - smoothstep(0.40, 0.92, E * edgeProtection);
    float tileReject =
        r.tileArtworkSupport *
        max(smoothstep(0.13, 0.30, r.indexSpan) * smoothstep(0.10, 0.24, r.cardinalLumaSpan),
            smoothstep(0.08, 0.28, max(r.indexSpan, r.cardinalLumaSpan)) * mix(0.55, 1.0, r.rampAxisConfidence)) *
        (1.0 - R) * (1.0 - 0.92 * S);
    edgeReject = mix(edgeReject, 1.0, S);
    rampTone = max(rampTone, S * smoothstep(0.10, 0.28, r.cardinalLumaSpan));
    GT = clamp(background * min(r.cardinalCompatibility, r.diagonalCompatibility) * localAdjacent * multiStepSpan *
                   max(r.rampAxisConfidence, 0.72 * r.repeatedPhase) * rampTone * edgeReject * (1.0 - R) *
                   (1.0 - 0.82 * tileReject) * GRp * ditherBlend * CE * W * maxDitherBlend,
               0.0, 1.0);
  }
  // Axis detail restore: repeated index bars in tile art.
  float AD = 0.0;
  {
    int ic = centre.colorIndex, iu = m[ZD_UP].colorIndex, id = m[ZD_DOWN].colorIndex;
    int il = m[ZD_LEFT].colorIndex, ir = m[ZD_RIGHT].colorIndex;
    float vertical = zdFlag(il == ir && ic != il && ic != ir) * max(0.35, zdFlag(ic != iu || ic != id));
    float horizontal = zdFlag(iu == id && ic != iu && ic != id) * max(0.35, zdFlag(ic != il || ic != ir));
    float axisRepeat = max(vertical, horizontal) * zdFlag(zdIndexEvidence(m));
    AD = clamp(zdFlag(visible && !sprite) * r.tileArtworkSupport * axisRepeat * smoothstep(0.08, 0.24, r.colorSpan) *
                   smoothstep(0.08, 0.22, r.cardinalIndexSpan) * (1.0 - smoothstep(0.70, 1.00, E)) *
                   (1.0 - smoothstep(0.30, 0.80, R)),
               0.0, 1.0) *
         (1.0 - smoothstep(0.18, 0.56, GT));
  }
  ZD_PROBE1(ZD_PROBE_GT, GT);
  ZD_PROBE1(ZD_PROBE_AD, AD);
  if (debug == 26) return zozureDidaruDebugHeat(AD);
  if (debug == 28) return zozureDidaruDebugHeat(GT);

  // Influences and rejects.
  float vis = zdFlag(visible);
  float GI = clamp(max(GT, PR2) * GRp * ditherBlend * W * maxDitherBlend * vis * mix(1.0 - E, 1.0, 0.92 * S) *
                       (1.0 - R) * (1.0 - T * mix(0.88, 0.12, S)) * (1.0 - SR),
                   0.0, 1.0);
  float planeRampReject = clamp(PR2 * vis * (1.0 - R) * (1.0 - 0.90 * T) * 0.92, 0.0, 1.0);
  float planeHighReject =
      clamp(zdFlag(planeAHigh) * vis *
                max(smoothstep(0.34, 0.68, cardinalColorSpan) * smoothstep(0.14, 0.34, sourceEdge) * (1.0 - R) *
                        (1.0 - 0.88 * T) * 0.72,
                    0.94 * CP),
            0.0, 1.0);
  float GE = max(max(GT, GI), PR2);
  float GR = clamp(max(max(GT * max(GRp, CE), GI), max(planeRampReject, planeHighReject)) * vis * (1.0 - R) *
                       (1.0 - 0.92 * T),
                   0.0, 1.0);
  GR = clamp(max(GR, smoothstep(0.10, 0.32, GE) * mix(1.0 - E, 0.0, 0.95 * S) * (1.0 - T * mix(1.0, 0.12, S))), 0.0,
             1.0);
  float RA = vis * M * clamp(max(smoothstep(0.12, 0.36, sourceEdge), 0.85 * AD), 0.0, 1.0) * (1.0 - R) * (1.0 - SP) *
             (1.0 - GR);
  float RI = RA * smoothstep(0.12, 0.36, sourceEdge) * 0.12 * max(edgeProtection, spriteHD) * materialDetail;
  float AP = clamp(max(R, T), 0.0, 1.0);
  float GS = vis * zdFlag(!sprite) * mix(1.0 - E, 1.0, 0.92 * S) * (1.0 - R) * (1.0 - T * mix(0.88, 0.12, S));
  float DS = smoothstep(0.10, 0.32, sourceEdge) * smoothstep(0.08, 0.26, cardinalColorSpan) *
             smoothstep(0.08, 0.28, GT + GI);
  float TC = clamp(max(T * (1.0 - 0.92 * S), DS * mix(0.72, 0.18, S)), 0.0, 1.0);
  ZD_PROBE1(ZD_PROBE_GI, GI);
  ZD_PROBE1(ZD_PROBE_GR, GR);
  ZD_PROBE1(ZD_PROBE_RA, RA);
  ZD_PROBE1(ZD_PROBE_RI, RI);
  ZD_PROBE1(ZD_PROBE_TC, TC);

  // The route class (its view only).
  int routeClass = ZOZURE_DIDARU_ROUTE_PRESERVE;
  if (centre.backdrop != 0)
    routeClass = ZOZURE_DIDARU_ROUTE_PRESERVE;
  else if (FC > 0.55)
    routeClass = sourceEdge > 0.08 ? ZOZURE_DIDARU_ROUTE_SPRITE_EDGE : ZOZURE_DIDARU_ROUTE_PRESERVE;
  else if (!sprite && transparency > 0.18)
    routeClass = ZOZURE_DIDARU_ROUTE_TRANSPARENCY;
  else if (R > 0.45 || T > 0.55 || HP > 0.55)
    routeClass = ZOZURE_DIDARU_ROUTE_PROTECTED;
  else if (sprite)
    routeClass = sourceEdge > 0.08 ? ZOZURE_DIDARU_ROUTE_SPRITE_EDGE : ZOZURE_DIDARU_ROUTE_PRESERVE;
  else if (GT > 0.10 || GI > 0.08)
    routeClass = ZOZURE_DIDARU_ROUTE_GRADIENT_DEPOSTERIZE;
  else if (RI > 0.01 || AD > 0.12)
    routeClass = ZOZURE_DIDARU_ROUTE_RECONSTRUCTION;
  else if (E >= 0.50)
    routeClass = ZOZURE_DIDARU_ROUTE_SOFT_EDGE;
  ZD_PROBE1(ZD_PROBE_ROUTE_CLASS, float(routeClass) / 6.0);
  if (debug == 25) {
    const vec3 kRouteColours[7] = vec3[7](vec3(0.0), vec3(1.0, 0.0, 1.0), vec3(0.0, 0.85, 1.0), vec3(0.0, 0.95, 0.25),
                                          vec3(1.0, 0.55, 0.0), vec3(1.0, 0.0, 0.0), vec3(1.0, 0.85, 0.0));
    return kRouteColours[routeClass];
  }

  // 1. The routed colour.
  vec3 routed = base;
  if (baseMix > 0.0 && RI > 0.0 && GI < 1.0 && GT < 1.0) routed = mix(base, zdSourceReference(s), RI);
  routed = mix(routed, broadBase, GI);
  // 2. and 3. Gradient override, cleanup, residual keep.
  float GO = clamp(max(GT, S * max(GRp, CE)) * max(GRp, CE) * (1.0 - T * mix(0.90, 0.20, S)) * (1.0 - SR) *
                       mix(0.88, 0.98, S),
                   0.0, 1.0);
  float GC = clamp(GS * GE * GRp * W * (1.0 - TC * mix(0.88, 0.18, S)) *
                       (1.0 - (1.0 - smoothstep(0.18, 0.58, GE)) * mix(0.62, 0.12, S)),
                   0.0, 1.0);
  float RK = mix(0.72, 0.38, GC);
  RK = mix(RK, 0.82, AP * (1.0 - 0.92 * S));
  RK = mix(RK, 0.0, 0.96 * S);
  ZD_PROBE1(ZD_PROBE_GO, GO);
  ZD_PROBE1(ZD_PROBE_GC, GC);
  ZD_PROBE1(ZD_PROBE_RK, RK);
  if (debug == 32) return zozureDidaruDebugHeat(GC);
  if (debug == 33) return zozureDidaruDebugHeat(TC);
  if (debug == 34) return zozureDidaruDebugHeat(RK);
  float CB = clamp(GC * mix(0.42, 1.0, S), 0.0, mix(0.55, 1.0, S));
  ZD_PROBE1(ZD_PROBE_CB, CB);
  // 4. and 5. The ramp replacement.
  vec3 RP = broadBase;
  if (max(max(GT, GO), CB) > 0.0 && centre.source != 4) {
    vec3 eliminated = zdRampEliminationColour(c, m, sub);
    ZD_PROBE3(ZD_PROBE_RAMP_ELIMINATION, eliminated);
    RP = mix(eliminated, broadBase, clamp(0.42 * GT, 0.0, 0.42));
  }
  ZD_PROBE3(ZD_PROBE_RP, RP);
  if (GT > 0.0) routed = mix(routed, RP, GT);
  // 6. The reconstruct source and the routed result.
  vec3 reference = (RA > 0.0 && (baseMix != 1.0 || R > 0.0)) ? zdSourceReference(s) : zdReferenceOr(working);
  vec3 reconstructSource = mix(working, reference, RA);
  ZD_PROBE3(ZD_PROBE_RECONSTRUCT_SOURCE, reconstructSource);
  result = mix(reconstructSource, routed, baseMix);
  // 7. to 9.
  if (GO > 0.0) result = mix(result, RP, GO);
  if (CB > 0.0) {
    vec3 candidateRamp = zdHullClamp(mix(RP, broadBase, 0.28), c);
    result = mix(result, zdHullClamp(candidateRamp + (result - candidateRamp) * RK, c), CB);
  }
  float axisDetailBlend = AD * clamp(0.42 + 0.36 * materialDetail, 0.0, 0.88);
  if (axisDetailBlend > 0.0)
    result = mix(result, zdHullClamp(result + (working - (l + rt + u + d) * 0.25) * 1.35, c), axisDetailBlend);
  // 10. and 11. Complex art and tile art.
  float complexResolve =
      clamp(max(CP, smoothstep(0.02, 0.34, SL) * (1.0 - SR)) * ds * algorithmStrength * 0.98, 0.0, 0.98);
  result = mix(result, complexBase, complexResolve);
  result = mix(result, working, T * mix(0.72, 0.08, S) * (1.0 - 0.72 * SL));
  // 12. and 13. Hard resolve toward the reference; pattern restore.
  float hardResolve = zdFlag(visible && !sprite) *
                      max(smoothstep(0.06, 0.28, S), smoothstep(0.04, 0.16, r.indexSpan)) * vis * (1.0 - R) *
                      (1.0 - T * mix(0.92, 0.0, S)) * (1.0 - HP);
  float hardMix = clamp(1.48 * hardResolve, 0.0, 1.0);
  if (hardMix > 0.0) result = mix(result, zdSourceReference(s), hardMix);
  result = mix(result, reconstructSource, R);
  // 14. The final dedither use.
  if (finalDedither) result = working;
  // 15. Foreground anti-aliasing from the raw 3 x 3.
  vec3 rawCentre = source;
  if (FB > 0.0) {
    vec3 rawLow = rawCentre, rawHigh = rawCentre;
    for (int i = 0; i < 9; ++i) {
      vec3 v = zdSourceTexel(p + kZdOffset[i]);
      rawLow = min(rawLow, v);
      rawHigh = max(rawHigh, v);
    }
    float cap = mix(0.72, 0.92, LF);
    vec3 candidateAA = mix(rawCentre, zdSourceReference(s), clamp(FE * cap, 0.0, cap));
    float ratio = mix(0.28, 0.48, clamp(SR, 0.0, 1.0));
    candidateAA *= max(1.0, ratio * zdLuma(rawCentre) / max(zdLuma(candidateAA), 0.001));
    result = mix(result, clamp(candidateAA, rawLow, rawHigh), FB);
  }
  // 16. Foreground detail.
  vec3 detailSource = FDP > 0.0 ? rawCentre : working;
  bool besideBackdrop = false;
  for (int i = 0; i < 9; ++i) besideBackdrop = besideBackdrop || (i != 4 && m[i].backdrop != 0);
  if ((FDP >= 0.95 || besideBackdrop) && FDP > 0.0 && FE > 0.0 && M > 0.0)
    detailSource = mix(detailSource, zdSourceReference(s), M);
  result = mix(result, detailSource, FDP);
  // 17. to 20.
  result = mix(result, blend, strength);
  if (marsBoundary)
    result = zozureDidaruRestoreChroma(result, route.gb, smoothstep(0.06, 0.20, sourceEdge) * clamp(edgeProtection, 0.0, 1.0));
  if (gapProtected) return source;
  return clamp(result, 0.0, 1.0);
}

void main() {
  zdSize = ivec2(U_SOURCERES);
  zdLast = zdSize - 1;
  int debug = U_DEBUGMODE;
#ifdef ZOZURE_DIDARU_TEST_PROBES
  zdProbeIndex = debug - 100;
#endif
  vec2 s = ZD_SOURCE_COORD(vUV);
  vec3 colour = zozureDidaruDetailColour(s, debug);
  if (debug == 0) {
    // The separated mesh goes back on last, after every exit, so that no
    // route or restoration can smooth or undo it.
    vec4 o = texture(uZozureDidaruMeshOverlay, s);
    colour = colour * (1.0 - o.a) + o.rgb;
  }
  fragColor = vec4(colour, 1.0);
#ifdef ZOZURE_DIDARU_TEST_PROBES
  if (debug >= 100) fragColor = zdProbeValue;
#endif
}

#endif
)GLSL";

// Reconstruct (output resolution, the chain without the detail program): a
// self-contained enlarger over the game texture. It removes authored
// dithering in background layers and repairs the flat steps it finds there,
// anti-aliases axis and diagonal edges and rounds sprite silhouettes, while
// isolated detail, text edges and sprite texels stay sharp. rgb the colour,
// a the dither gate, which the fallback pass reads back as its dither hold.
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
    "#define U_INPUTRES uInputRes\n" ZD_TUNE_MACROS_GL "#endif\n" ZD_COMPACT_DECODE R"GLSL(
const float kSpriteHDStrength = 1.0;

float zdDistance(vec3 a, vec3 b) {
  vec3 d = a - b;
  return 3.2 * abs(0.25 * d.r + 0.5 * d.g + 0.25 * d.b) + 0.85 * abs(d.r - d.b) + abs(d.g - 0.5 * (d.r + d.b));
}
float zdSimilar(vec3 a, vec3 b) {
  return 1.0 - smoothstep(0.075, 0.30, zdDistance(a, b));
}
float zdDifferent(vec3 a, vec3 b) {
  return smoothstep(0.065, 0.22, zdDistance(a, b));
}
float zdLuma(vec3 c) {
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}
vec3 zdBoundedMix(vec3 centre, vec3 candidate, float weight) {
  return mix(centre, candidate, clamp(weight, 0.0, 1.0));
}
// k stays unclamped inside the two factors: a strong gate saturates harder.
vec3 zdTextureBoost(vec3 c, float k) {
  float y = zdLuma(c);
  vec3 saturated = vec3(y) + (c - vec3(y)) * mix(1.08, 1.18, k);
  vec3 contrasted = vec3(0.5) + (saturated - vec3(0.5)) * mix(1.025, 1.055, k);
  return mix(c, contrasted, clamp(k, 0.0, 1.0));
}

// One source texel: colour, layer mask, dedither weight, sprite and 32X flags.
struct ZdTexel {
  vec3 colour;
  float layer;
  float weight;
  float sprite;
  float mars;
};
ZdTexel zdAt(ivec2 p, ivec2 last) {
  vec4 t = texelFetch(uTex, clamp(p, ivec2(0), last), 0);
  ZozureDidaruCompact k = zozureDidaruDecodeCompact(t.a);
  return ZdTexel(t.rgb, k.eligible ? 1.0 : 0.0, k.deditherWeight, k.source == 3 ? 1.0 : 0.0, k.mars ? 1.0 : 0.0);
}

void main() {
  float ds = clamp(U_ZOZUREDIDARU_TUNE0.x, 0.0, 4.0);
  float ditherBlend = clamp(U_ZOZUREDIDARU_TUNE0.y, 0.0, 4.0);
  float gradientRepair = clamp(U_ZOZUREDIDARU_TUNE0.z, 0.0, 4.0);
  float colourExpansion = clamp(U_ZOZUREDIDARU_TUNE0.w, 0.0, 4.0);
  float edgeProtection = clamp(U_ZOZUREDIDARU_TUNE1.z, 0.0, 4.0);
  float spriteHD = clamp(U_ZOZUREDIDARU_TUNE1.w, 0.0, 4.0) * kSpriteHDStrength;

  // 1. Position inside the source texel.
  vec2 outPixel = floor(vUV * U_OUTPUTRES);
  vec2 scale = max(U_OUTPUTRES / U_INPUTRES, vec2(1.0));
  vec2 srcSample = (outPixel + 0.5) / scale;
  ivec2 p = ivec2(floor(srcSample));
  vec2 sub = fract(srcSample);
  vec2 centred = sub - 0.5;
  ivec2 last = textureSize(uTex, 0) - 1;

  // 2. The 13 samples.
  ZdTexel C = zdAt(p, last), L = zdAt(p + ivec2(-1, 0), last), R = zdAt(p + ivec2(1, 0), last);
  ZdTexel U = zdAt(p + ivec2(0, -1), last), D = zdAt(p + ivec2(0, 1), last);
  ZdTexel UL = zdAt(p + ivec2(-1, -1), last), UR = zdAt(p + ivec2(1, -1), last);
  ZdTexel DL = zdAt(p + ivec2(-1, 1), last), DR = zdAt(p + ivec2(1, 1), last);
  ZdTexel LL = zdAt(p + ivec2(-2, 0), last), RR = zdAt(p + ivec2(2, 0), last);
  ZdTexel UU = zdAt(p + ivec2(0, -2), last), DD = zdAt(p + ivec2(0, 2), last);
  vec3 c = C.colour, l = L.colour, r = R.colour, u = U.colour, d = D.colour;
  vec3 ul = UL.colour, ur = UR.colour, dl = DL.colour, dr = DR.colour;
  vec3 ll = LL.colour, rr = RR.colour, uu = UU.colour, dd = DD.colour;

  // 3. Neighbourhood evidence.
  float sL = zdSimilar(c, l), sR = zdSimilar(c, r), sU = zdSimilar(c, u), sD = zdSimilar(c, d);
  float sUL = zdSimilar(c, ul), sUR = zdSimilar(c, ur), sDL = zdSimilar(c, dl), sDR = zdSimilar(c, dr);
  float agreement = (sL + sR + sU + sD) / 4.0;
  float cardinal = max(max(max(zdDifferent(l, r), zdDifferent(u, d)), max(zdDifferent(c, l), zdDifferent(c, r))),
                       max(zdDifferent(c, u), zdDifferent(c, d)));
  float diagonal = max(max(max(zdDifferent(ul, dr), zdDifferent(ur, dl)), max(zdDifferent(c, ul), zdDifferent(c, ur))),
                       max(zdDifferent(c, dl), zdDifferent(c, dr)));
  float isolated = (1.0 - agreement) * smoothstep(0.36, 0.82, cardinal);
  float checker = smoothstep(0.30, 0.72, abs(zdSimilar(l, r) - zdSimilar(u, d)) + abs(zdSimilar(ul, dr) - zdSimilar(ur, dl)));
  vec3 crossAverage = (l + r + u + d) * 0.25;
  vec3 diagonalAverage = (ul + ur + dl + dr) * 0.25;
  vec3 lo = min(min(min(min(c, l), min(r, u)), min(min(d, ul), min(ur, dl))), min(min(dr, ll), min(min(rr, uu), dd)));
  vec3 hi = max(max(max(max(c, l), max(r, u)), max(max(d, ul), max(ur, dl))), max(max(dr, ll), max(max(rr, uu), dd)));
  float diagPair = (sUL + sUR + sDL + sDR) / 4.0;
  float sLL = zdSimilar(c, ll), sRR = zdSimilar(c, rr), sUU = zdSimilar(c, uu), sDD = zdSimilar(c, dd);
  float repeatPair = (sLL + sRR + sUU + sDD) / 4.0;
  float crossPair = (zdSimilar(l, r) + zdSimilar(l, u) + zdSimilar(l, d) + zdSimilar(r, u) + zdSimilar(r, d) +
                     zdSimilar(u, d)) / 6.0;
  float A = zdDistance(c, crossAverage);
  float moderate = smoothstep(0.035, 0.13, A) * (1.0 - smoothstep(0.34, 0.68, A));
  float diagonalBalance = 1.0 - smoothstep(0.035, 0.20, zdDistance(c, diagonalAverage));
  float axisBalance = 1.0 - smoothstep(0.04, 0.22, abs(zdLuma(l) - zdLuma(r)) + abs(zdLuma(u) - zdLuma(d)));
  float contrast = max(cardinal, diagonal);
  float outlineGuard = pow(max(1.0 - smoothstep(0.24, 0.70, contrast), 0.0001), edgeProtection);
  float lattice = repeatPair * max(diagPair, crossPair);
  float glyph = C.weight * smoothstep(0.012, 0.055, contrast) * (1.0 - smoothstep(0.90, 0.995, lattice));

  // 4. Background-layer gate. The 32X picture shares plane B's bucket but
  // must not blend across its own border with VDP pixels.
  float cardinalMask = (L.layer + R.layer + U.layer + D.layer) / 4.0;
  float diagonalMask = (UL.layer + UR.layer + DL.layer + DR.layer) / 4.0;
  float repeatMask = (LL.layer + RR.layer + UU.layer + DD.layer) / 4.0;
  float cardinalSource = (L.weight + R.weight + U.weight + D.weight) / 4.0;
  float diagonalSource = (UL.weight + UR.weight + DL.weight + DR.weight) / 4.0;
  float gate = C.weight * smoothstep(0.55, 0.95, cardinalMask) *
               smoothstep(0.35, 0.85, (cardinalMask + diagonalMask + repeatMask) / 3.0) *
               smoothstep(0.48, 0.90, (cardinalSource + diagonalSource + C.weight) / 3.0);
  bool marsBoundary = L.mars != C.mars || R.mars != C.mars || U.mars != C.mars || D.mars != C.mars;
  gate *= marsBoundary ? 0.0 : 1.0;

  // 5. Dither detectors.
  float textureDither = gate * smoothstep(0.46, 0.80, diagPair) * smoothstep(0.32, 0.72, crossPair) * moderate *
                        diagonalBalance * max(axisBalance, 0.35) * outlineGuard;
  float hard = smoothstep(0.68, 0.94, diagPair) * smoothstep(0.60, 0.92, repeatPair) *
               smoothstep(0.46, 0.82, crossPair) * smoothstep(0.10, 0.34, A) * (1.0 - smoothstep(1.25, 1.85, A)) *
               max(axisBalance, 0.55);
  float soft = smoothstep(0.18, 0.58, diagPair) * smoothstep(0.20, 0.60, repeatPair) *
               smoothstep(0.15, 0.55, crossPair) * smoothstep(0.006, 0.065, A) * (1.0 - smoothstep(0.80, 1.45, A));
  float checkerField = gate * max(hard, soft);
  float hD = zdDistance(c, (l + r) * 0.5), vD = zdDistance(c, (u + d) * 0.5);
  float hAlt = smoothstep(0.010, 0.12, hD) * (1.0 - smoothstep(1.35, 2.10, hD));
  float vAlt = smoothstep(0.010, 0.12, vD) * (1.0 - smoothstep(1.35, 2.10, vD));
  float hLine = gate * smoothstep(0.26, 0.70, zdSimilar(l, r)) * smoothstep(0.20, 0.62, sLL * sRR) * hAlt;
  float vLine = gate * smoothstep(0.26, 0.70, zdSimilar(u, d)) * smoothstep(0.20, 0.62, sUU * sDD) * vAlt;
  float axisDither = max(hLine, vLine);
  float ordered = gate * smoothstep(0.24, 0.68, repeatPair) * smoothstep(0.22, 0.72, max(sLL * sRR, sUU * sDD)) *
                  smoothstep(0.028, 0.14, A) * (1.0 - smoothstep(0.55, 1.10, A)) * outlineGuard;
  float selector = max(max(checkerField, axisDither), ordered);
  float G = max(textureDither, selector);
  G = smoothstep(0.02, 0.36, clamp(2.10 * G, 0.0, 1.0));
  G = G * (1.0 - 0.72 * glyph);
  G = clamp(G * ds, 0.0, 1.0);

  // 6. Preservation.
  float centreLock = 1.0 - smoothstep(0.10, 0.30, length(centred));
  float preserve = max(max(0.70 * isolated, 0.20 * checker * (1.0 - G)), max(0.88 * glyph, 0.18 * centreLock));
  float edgePreserve = max(max(0.70 * isolated, 0.20 * checker * (1.0 - G)), 0.18 * centreLock);

  // 7. Dither removal and native gradient repair.
  bool horizontal = hLine >= vLine;
  vec3 axisAverage = horizontal ? (l + r) * 0.5 : (u + d) * 0.5;
  vec3 axisLong = horizontal ? (ll + rr) * 0.5 : (uu + dd) * 0.5;
  vec3 axisSoft = axisAverage * 0.78 + axisLong * 0.22;
  vec3 axisNeutral = (c + axisAverage) * 0.5;
  vec3 checkerNeutral = (c + crossAverage) * 0.5;
  vec3 broadAverage = crossAverage * 0.78 + (ll + rr + uu + dd) * 0.25 * 0.22;
  float axisShare = axisDither / max(selector, 0.001);
  float checkerShare = checkerField / max(selector, 0.001);
  vec3 ditherAverage = mix(broadAverage, checkerNeutral, clamp(checkerShare, 0.0, 1.0));
  ditherAverage = mix(ditherAverage, axisNeutral * 0.82 + axisSoft * 0.18, clamp(axisShare, 0.0, 1.0));
  float N = G * smoothstep(0.20, 0.72, selector) * outlineGuard * (1.0 - 0.94 * glyph);
  N = clamp(N * gradientRepair, 0.0, 1.0);
  vec3 parity = mix(ditherAverage, checkerNeutral, clamp(checkerShare + 0.55 * ordered, 0.0, 1.0));
  parity = mix(parity, axisNeutral * 0.88 + axisSoft * 0.12, clamp(axisShare, 0.0, 1.0));
  parity = zdTextureBoost(parity, 0.94 * N * colourExpansion);
  vec3 span = max(hi - lo, vec3(0.001));
  vec3 low = lo - span * (0.12 * N) - vec3(0.018 * N);
  vec3 high = hi + span * (0.14 * N) + vec3(0.022 * N);
  preserve *= 1.0 - 0.72 * N;
  vec3 ditherColour = zdTextureBoost(mix(c * 0.20 + ditherAverage * 0.80, ditherAverage, clamp(1.15 * G, 0.0, 1.0)),
                                     0.88 * G * colourExpansion);
  float ditherWeight = G * mix(0.96, 1.0, selector);
  vec3 outColour = zdBoundedMix(c, ditherColour, ditherWeight * ditherBlend * (1.0 - 0.45 * N));
  outColour = mix(outColour, clamp(parity, low, high), 0.98 * N);

  // 8. Axis edge anti-aliasing.
  float hEdge = zdDifferent(u, d) * max(sL, sR) * (1.0 - zdSimilar(u, d));
  float vEdge = zdDifferent(l, r) * max(sU, sD) * (1.0 - zdSimilar(l, r));
  float wL = (1.0 - smoothstep(0.08, 0.58, sub.x)) * sL * hEdge;
  float wR = smoothstep(0.42, 0.92, sub.x) * sR * hEdge;
  float wU = (1.0 - smoothstep(0.08, 0.58, sub.y)) * sU * vEdge;
  float wD = smoothstep(0.42, 0.92, sub.y) * sD * vEdge;
  float allow = clamp(1.25 - 0.25 * edgeProtection, 0.0, 1.25);
  float aaGate = C.layer * (1.0 - 0.32 * N) * allow;
  float axisFactor = 0.44 * (1.0 - edgePreserve) * aaGate;
  outColour = zdBoundedMix(outColour, l, wL * axisFactor);
  outColour = zdBoundedMix(outColour, r, wR * axisFactor);
  outColour = zdBoundedMix(outColour, u, wU * axisFactor);
  outColour = zdBoundedMix(outColour, d, wD * axisFactor);

  // 9. Diagonal smoothing; a sub-position of exactly 0.5 is in no quadrant.
  float diagA = zdSimilar(l, u) * zdSimilar(r, d) * zdDifferent(ul, c) * zdDifferent(dr, c);
  float diagB = zdSimilar(r, u) * zdSimilar(l, d) * zdDifferent(ur, c) * zdDifferent(dl, c);
  float curveUL = zdSimilar(l, u) * zdDifferent(c, ul) * max(zdDifferent(r, u), zdDifferent(l, d));
  float curveUR = zdSimilar(r, u) * zdDifferent(c, ur) * max(zdDifferent(l, u), zdDifferent(r, d));
  float curveDL = zdSimilar(l, d) * zdDifferent(c, dl) * max(zdDifferent(r, d), zdDifferent(l, u));
  float curveDR = zdSimilar(r, d) * zdDifferent(c, dr) * max(zdDifferent(l, d), zdDifferent(r, u));
  float qUL = (sub.x < 0.5 && sub.y < 0.5) ? 1.0 : 0.0;
  float qUR = (sub.x > 0.5 && sub.y < 0.5) ? 1.0 : 0.0;
  float qDL = (sub.x < 0.5 && sub.y > 0.5) ? 1.0 : 0.0;
  float qDR = (sub.x > 0.5 && sub.y > 0.5) ? 1.0 : 0.0;
  float diagonalGate = smoothstep(0.04, 0.32, diagonal) * (1.0 - edgePreserve) * aaGate;
  outColour = zdBoundedMix(outColour, (l + u) * 0.5, 0.95 * qUL * max(curveUL, diagA) * diagonalGate);
  outColour = zdBoundedMix(outColour, (r + u) * 0.5, 0.95 * qUR * max(curveUR, diagB) * diagonalGate);
  outColour = zdBoundedMix(outColour, (l + d) * 0.5, 0.95 * qDL * max(curveDL, diagB) * diagonalGate);
  outColour = zdBoundedMix(outColour, (r + d) * 0.5, 0.95 * qDR * max(curveDR, diagA) * diagonalGate);

  // 10. Centre keep.
  float keep = max(preserve, centreLock * smoothstep(0.16, 0.48, cardinal));
  outColour = mix(outColour, c, 0.25 * keep * (1.0 - 0.96 * G) * (1.0 - 0.90 * N));

  // 11. Sprite edges: a sprite texel with a non-sprite neighbour.
  float spriteCount = C.sprite + L.sprite + R.sprite + U.sprite + D.sprite + UL.sprite + UR.sprite + DL.sprite +
                      DR.sprite;
  float silhouette = C.sprite * (1.0 - smoothstep(8.25, 8.95, spriteCount));
  float crossD = max(zdDifferent(l, r), zdDifferent(u, d));
  float diagD = max(zdDifferent(ul, dr), zdDifferent(ur, dl));
  float isolatedDetail = (1.0 - smoothstep(0.18, 0.58, max(agreement, diagPair))) *
                         smoothstep(0.18, 0.54, max(crossD, diagD));
  float hardCorner = smoothstep(0.42, 0.88, max(crossD, diagD)) * (1.0 - smoothstep(0.62, 0.96, agreement));
  float spriteProtection = silhouette * clamp(max(isolatedDetail, 0.72 * hardCorner), 0.0, 1.0);
  float openSide = max(max(1.0 - L.sprite, 1.0 - R.sprite), max(1.0 - U.sprite, 1.0 - D.sprite));
  float internalSupport = max(max(max(sL * L.sprite, sR * R.sprite), max(sU * U.sprite, sD * D.sprite)),
                              0.64 * max(max(sUL * UL.sprite, sUR * UR.sprite), max(sDL * DL.sprite, sDR * DR.sprite)));
  float maskSupport = max(max(L.sprite, R.sprite), max(U.sprite, D.sprite));
  float topology = silhouette * smoothstep(0.05, 0.62, max(internalSupport, 0.55 * maskSupport)) *
                   smoothstep(0.10, 0.82, openSide);
  float nearEdge = (1.0 - C.sprite) * maskSupport;
  float E = max(topology * (1.0 - 0.92 * spriteProtection), 0.86 * nearEdge) * spriteHD;

  vec3 base = outColour;
  float spriteWeight = C.sprite + L.sprite + R.sprite + U.sprite + D.sprite +
                       0.45 * (UL.sprite + UR.sprite + DL.sprite + DR.sprite);
  vec3 spriteColour = (c * C.sprite + l * L.sprite + r * R.sprite + u * U.sprite + d * D.sprite +
                       (ul * UL.sprite + ur * UR.sprite + dl * DL.sprite + dr * DR.sprite) * 0.45) *
                      (1.0 / max(spriteWeight, 0.001));
  float bgL = (1.0 - L.sprite) * (1.0 - smoothstep(0.08, 0.56, sub.x));
  float bgR = (1.0 - R.sprite) * smoothstep(0.44, 0.92, sub.x);
  float bgU = (1.0 - U.sprite) * (1.0 - smoothstep(0.08, 0.56, sub.y));
  float bgD = (1.0 - D.sprite) * smoothstep(0.44, 0.92, sub.y);
  float bgSum = bgL + bgR + bgU + bgD;
  vec3 backgroundColour = (l * bgL + r * bgR + u * bgU + d * bgD) * (1.0 / max(bgSum, 0.001));
  float fromL = L.sprite * (1.0 - smoothstep(0.10, 0.72, sub.x));
  float fromR = R.sprite * smoothstep(0.28, 0.90, sub.x);
  float fromU = U.sprite * (1.0 - smoothstep(0.10, 0.72, sub.y));
  float fromD = D.sprite * smoothstep(0.28, 0.90, sub.y);
  float outsideCoverage = (1.0 - C.sprite) * clamp(max(max(fromL, fromR), max(fromU, fromD)) * E, 0.0, 0.72);
  float insideFade = C.sprite * clamp(0.28 * bgSum * E, 0.0, 0.58);
  float internalWeight = 1.0 + L.sprite + R.sprite + U.sprite + D.sprite +
                         0.35 * (UL.sprite + UR.sprite + DL.sprite + DR.sprite);
  vec3 internalColour = (c + l * L.sprite + r * R.sprite + u * U.sprite + d * D.sprite +
                         (ul * UL.sprite + ur * UR.sprite + dl * DL.sprite + dr * DR.sprite) * 0.35) *
                        (1.0 / max(internalWeight, 0.001));
  float oL = (1.0 - L.sprite) * (1.0 - smoothstep(0.08, 0.42, sub.x));
  float oR = (1.0 - R.sprite) * smoothstep(0.58, 0.92, sub.x);
  float oU = (1.0 - U.sprite) * (1.0 - smoothstep(0.08, 0.42, sub.y));
  float oD = (1.0 - D.sprite) * smoothstep(0.58, 0.92, sub.y);
  float oUL = qUL * (1.0 - UL.sprite) * (1.0 - L.sprite) * (1.0 - U.sprite);
  float oUR = qUR * (1.0 - UR.sprite) * (1.0 - R.sprite) * (1.0 - U.sprite);
  float oDL = qDL * (1.0 - DL.sprite) * (1.0 - L.sprite) * (1.0 - D.sprite);
  float oDR = qDR * (1.0 - DR.sprite) * (1.0 - R.sprite) * (1.0 - D.sprite);
  float outsideWeight = oL + oR + oU + oD + 0.70 * (oUL + oUR + oDL + oDR);
  vec3 outsideEdge = (l * oL + r * oR + u * oU + d * oD + (ul * oUL + ur * oUR + dl * oDL + dr * oDR) * 0.70) *
                     (1.0 / max(outsideWeight, 0.001));
  float coverage = clamp(0.42 * outsideWeight * E, 0.0, 0.42);
  vec3 edgeColour = mix(mix(c, internalColour, 0.30 * E * (1.0 - coverage)), outsideEdge, coverage);
  vec3 inside = mix(edgeColour, backgroundColour, insideFade);
  vec3 outside = mix(base, spriteColour, outsideCoverage);
  vec3 composite = mix(outside, inside, C.sprite);
  float modified = max(outsideCoverage, insideFade);

  // 12. Hard-pixel bypass: sprites and glyph edges keep their texel.
  float bypass = max(0.18 * smoothstep(0.86, 1.0, glyph), 1.0 - C.layer);
  outColour = mix(outColour, mix(c, composite, modified), bypass);
  outColour = mix(outColour, composite, modified * (1.0 - bypass));
  G *= 1.0 - bypass;
  fragColor = vec4(clamp(outColour, 0.0, 1.0), clamp(G, 0.0, 1.0));
}
)GLSL";

// Fallback detail (output resolution, the chain without the detail
// program): refines the reconstruct target (uTex, alpha its dither hold) with
// sharpening, dither smoothing, gradient and checker repair, natural
// material, deposterizing and a route per pixel, steered by the profile's
// layer routes and, in the rules mode, the user rules.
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
    "#define ZD_SOURCE_COORD(uv) (uv)\n"
    "#define ZD_TARGET_COORD(uv) (uv)\n"
    "#define ZD_TARGET_STEP(d) (d)\n"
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
    "#define U_DEBUGMODE uDebugMode\n" ZD_TUNE_MACROS_GL
    "#define ZD_SOURCE_COORD(uv) vec2((uv).x, 1.0 - (uv).y)\n"
    "#define ZD_TARGET_COORD(uv) vec2((uv).x, 1.0 - (uv).y)\n"
    "// Targets of earlier passes hold their top line last: a step down the\n"
    "// picture is a step back in rows.\n"
    "#define ZD_TARGET_STEP(d) ivec2((d).x, -(d).y)\n"
    "#endif\n" ZD_TEXEL_IDIOM ZD_ALGORITHM_CONSTANTS ZD_COMPACT_DECODE ZD_ROUTE_MAP_FLAGS ZD_DEBUG_HEAT
        ZD_SHARP_EDGE_DECISIONS ZD_SHARP_EDGE_FROM_DECISIONS R"GLSL(
#define ZOZUREDIDARU_ROUTE_PRESERVE 0
#define ZOZUREDIDARU_ROUTE_EDGE_RECONSTRUCT 1
#define ZOZUREDIDARU_ROUTE_SOFT_EDGE 2
#define ZOZUREDIDARU_ROUTE_GRADIENT 3
#define ZOZUREDIDARU_ROUTE_DEPOSTERIZE 4

// The rich metadata word as the fallback reads it: source to identity, a
// tile known only on the planes.
struct ZdFbMeta {
  int source;
  int priority;
  int backdrop;
  int palette;
  int index;
  int tileX;
  int tileY;
  int identity;
  bool hasIndex;
  bool tileKnown;
};
ZdFbMeta zdFbMeta(vec4 texel) {
  ivec4 b = ivec4(floor(texel * 255.0 + 0.5));
  ZdFbMeta m = ZdFbMeta(0, 0, 0, 0, 0, 0, 0, 0, false, false);
  if ((b.g & 4) != 0) {
    m.source = 4;
  } else if (b == ivec4(0)) {
    m.source = 5;
  } else {
    m.source = b.r & 3;
    m.priority = (b.r >> 2) & 1;
    m.backdrop = (b.r >> 3) & 1;
    m.palette = b.g & 3;
    m.index = (b.g >> 4) & 15;
    m.tileX = b.b & 15;
    m.tileY = (b.b >> 4) & 15;
    m.identity = b.a;
  }
  m.hasIndex = m.source <= 3;
  m.tileKnown = (m.source == 1 || m.source == 2) && m.identity != 0;
  return m;
}
float zdFlag(bool b) {
  return b ? 1.0 : 0.0;
}
float zdY(vec3 c) {
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}
float zdY709(vec3 c) {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}
float zdControl(float v) {
  return clamp(v, 0.0, 4.0);
}
// pow with pow(x, 0) = 1 for every x (an edge protection of 0 keeps all).
float zdPower(float x, float e) {
  return e == 0.0 ? 1.0 : pow(max(x, 0.0), e);
}
bool zdSameClass(ZdFbMeta a, ZdFbMeta b) {
  return a.source == b.source && a.priority == b.priority && a.backdrop == b.backdrop && a.palette == b.palette;
}
bool zdSameTile(ZdFbMeta a, ZdFbMeta b) {
  return a.tileKnown && b.tileKnown && a.source == b.source && a.priority == b.priority && a.palette == b.palette &&
         a.identity == b.identity;
}
vec3 zdBoost(vec3 c, float k) {
  float y = zdY(c);
  vec3 v = vec3(0.5) + (vec3(y) + (c - vec3(y)) * mix(1.05, 1.18, k) - vec3(0.5)) * mix(1.01, 1.05, k);
  return mix(c, v, clamp(k, 0.0, 1.0));
}
vec3 zdGrade(vec3 c, float amount) {
  float a = clamp(amount, 0.0, 1.0);
  float y = zdY(c);
  float m = smoothstep(0.06, 0.30, y) * (1.0 - smoothstep(0.78, 0.98, y));
  float saturation = a * m * (1.0 - smoothstep(0.30, 0.78, length(c - vec3(y))));
  vec3 vivid = vec3(y) + (c - vec3(y)) * (1.0 + 0.18 * saturation);
  vec3 lifted = pow(clamp(vivid, 0.0, 1.0), vec3(1.0 - 0.055 * a * m));
  vec3 contrasted = vec3(0.5) + (lifted - vec3(0.5)) * (1.0 + 0.050 * a * m);
  vec3 graded = mix(contrasted * vec3(0.984, 0.994, 1.012), contrasted * vec3(1.008, 1.000, 0.986), smoothstep(0.20, 0.82, y));
  return clamp(mix(c, graded, a), 0.0, 1.0);
}
// The route multiplier of a source (x backdrop, y plane B and 32X, z plane
// A, w sprite; 1 without metadata), times the priority multiplier.
float zdRoute(vec4 layer, ZdFbMeta m) {
  float v = m.source == 0 ? layer.x : (m.source == 1 || m.source == 4) ? layer.y : m.source == 2 ? layer.z
          : m.source == 3 ? layer.w : 1.0;
  return v * (m.priority != 0 ? uPriorityControls.z : uPriorityControls.y);
}
vec3 zdLayerColour(int source) {
  if (source == 1) return vec3(0.12, 0.86, 0.32);
  if (source == 2) return vec3(0.22, 0.42, 1.00);
  if (source == 3) return vec3(1.00, 0.18, 0.16);
  if (source == 4) return vec3(0.824, 0.314, 1.0);
  return vec3(0.0);
}

// The contour rendered at scale (1, 1) with its decisions made here from
// the game texture.
vec3 zdSharpEdge(vec2 s, ivec2 p, ivec2 size) {
  return zozureDidaruSharpEdgeFromBytes(uOriginal, vec2(size), s, zozureDidaruSharpEdgeDecisions(uOriginal, p, size - 1));
}

void main() {
  ivec2 size = ivec2(U_SOURCERES);
  ivec2 last = size - 1;
  int debug = U_DEBUGMODE;
  vec2 s = ZD_SOURCE_COORD(vUV);
  vec2 at = clamp(s, 0.0, 0.999999) * vec2(size);
  ivec2 p = clamp(ivec2(floor(at)), ivec2(0), last);
  vec2 sub = fract(at);

  // Controls.
  vec4 tune0 = U_ZOZUREDIDARU_TUNE0, tune1 = U_ZOZUREDIDARU_TUNE1;
  float ds = zdControl(tune0.x), ditherBlend = zdControl(tune0.y), gradientRepair = zdControl(tune0.z);
  float colourExpansion = zdControl(tune0.w), material = zdControl(tune1.x), deposterize = zdControl(tune1.y);
  float edgeProtection = zdControl(tune1.z), spriteHD = zdControl(tune1.w);
  float checker = zdControl(uDitherControls0.x), dotStipple = zdControl(uDitherControls0.y);
  float line = zdControl(uDitherControls0.z), loose = zdControl(uDitherControls0.w);
  float rampCoherence = zdControl(uDitherControls1.x), confidenceGain = zdControl(uDitherControls1.y);
  float knee = clamp(uDitherControls1.z, 0.001, 4.0), maxDitherBlend = zdControl(uDitherControls1.w);
  float busy = zdControl(uPriorityControls.x);
  int mode = int(round(uAlgorithmControls.x));
  float strength = clamp(uAlgorithmControls.y, 0.0, 2.5);
  float applySprites = zdFlag(uAlgorithmControls.z >= 0.5);
  float zdMix = clamp(uAlgorithmControls.w, 0.0, 1.0);
  int method = int(round(uDetectorMethodControls.x));
  float detectorStrength = clamp(uDetectorMethodControls.y, 0.0, 2.0);
  float threshold = clamp(uDetectorMethodControls.z, 0.0, 1.0);

  // 1. Samples: the reconstruct target around the output pixel (alpha the
  // dither hold), the source 3 x 3 and the axis texels two away.
  ivec2 o = ivec2(floor(vUV * vec2(textureSize(uTex, 0))));
  ivec2 oLast = textureSize(uTex, 0) - 1;
  vec4 k[9];
  vec3 src[9];
  ZdFbMeta m[9];
  ZozureDidaruCompact byteOf[9];
  for (int j = 0; j < 9; ++j) {
    ivec2 d = ivec2(j % 3 - 1, j / 3 - 1);
    k[j] = texelFetch(uTex, clamp(o + ZD_TARGET_STEP(d), ivec2(0), oLast), 0);
    vec4 g = texelFetch(uOriginal, clamp(p + d, ivec2(0), last), 0);
    src[j] = g.rgb;
    byteOf[j] = zozureDidaruDecodeCompact(g.a);
    m[j] = zdFbMeta(texelFetch(uRichMetadata, clamp(p + d, ivec2(0), last), 0));
  }
  vec3 oLL = texelFetch(uOriginal, clamp(p + ivec2(-2, 0), ivec2(0), last), 0).rgb;
  vec3 oRR = texelFetch(uOriginal, clamp(p + ivec2(2, 0), ivec2(0), last), 0).rgb;
  vec3 oUU = texelFetch(uOriginal, clamp(p + ivec2(0, -2), ivec2(0), last), 0).rgb;
  vec3 oDD = texelFetch(uOriginal, clamp(p + ivec2(0, 2), ivec2(0), last), 0).rgb;
  vec3 c = k[4].rgb, l = k[3].rgb, r = k[5].rgb, u = k[1].rgb, d = k[7].rgb;
  vec3 ul = k[0].rgb, ur = k[2].rgb, dl = k[6].rgb, dr = k[8].rgb;
  vec3 oC = src[4], oL = src[3], oR = src[5], oU = src[1], oD = src[7];
  vec3 oUL = src[0], oUR = src[2], oDL = src[6], oDR = src[8];
  ZdFbMeta mc = m[4];
  ZozureDidaruCompact cb = byteOf[4];
  float sprite = zdFlag(cb.source == 3);
  bool backdrop = mc.backdrop != 0;
  float backgroundEligible = zdFlag(!backdrop && (mc.source == 1 || mc.source == 2 || mc.source == 4));
  float eligibleByte = zdFlag(cb.eligible);
  float planeAByte = zdFlag(cb.source == 2), planeBByte = zdFlag(cb.source == 1);
  float axisCompat = 0.0, diagCompat = 0.0, tileAxis = 0.0, tileDiagonal = 0.0;
  for (int j = 0; j < 9; ++j) {
    if (j == 4) continue;
    bool axis = j == 1 || j == 3 || j == 5 || j == 7;
    float same = zdFlag(zdSameClass(mc, m[j])), tile = zdFlag(zdSameTile(mc, m[j]));
    if (axis) {
      axisCompat += same / 4.0;
      tileAxis += tile / 4.0;
    } else {
      diagCompat += same / 4.0;
      tileDiagonal += tile / 4.0;
    }
  }
  float tileSupport = min(smoothstep(0.48, 0.74, tileAxis), smoothstep(0.12, 0.38, tileDiagonal));

  // 2. Ranges.
  vec3 lo = c, hi = c, sLo = oC, sHi = oC;
  for (int j = 0; j < 9; ++j) {
    lo = min(lo, k[j].rgb);
    hi = max(hi, k[j].rgb);
    sLo = min(sLo, src[j]);
    sHi = max(sHi, src[j]);
  }
  vec3 wLo = min(min(sLo, min(oLL, oRR)), min(oUU, oDD)), wHi = max(max(sHi, max(oLL, oRR)), max(oUU, oDD));
  vec3 cLo = min(lo, sLo), cHi = max(hi, sHi);
  vec3 cwLo = min(lo, wLo), cwHi = max(hi, wHi);

  // 3. Sharpen.
  vec3 crossMean = (l + r + u + d) * 0.25, diagonal = (ul + ur + dl + dr) * 0.25;
  vec3 low = mix(crossMean, diagonal, 0.35);
  float yc = zdY(c);
  float localContrast = max(max(abs(yc - zdY(l)), abs(yc - zdY(r))), max(abs(yc - zdY(u)), abs(yc - zdY(d))));
  float diagonalContrast = max(abs(zdY(ul) - zdY(dr)), abs(zdY(ur) - zdY(dl)));
  float maxContrast = max(localContrast, diagonalContrast);
  float sharpenGate = smoothstep(0.006, 0.075, maxContrast);
  float flatGuard = 1.0 - smoothstep(0.0, 0.018, length(hi - lo));
  float ditherHold = max(max(max(k[4].a, k[3].a), max(k[5].a, k[1].a)), max(k[7].a, 0.65 * max(max(k[0].a, k[2].a), max(k[6].a, k[8].a))));
  float fieldHold = max(k[4].a, 0.88 * ditherHold);
  float sharpen = mix(0.28, 0.92, sharpenGate) * (1.0 - flatGuard) * (1.0 - 0.92 * ditherHold);
  vec3 result = mix(c, clamp(c + (c - low) * sharpen, lo, hi), min(1.0, 1.25 * sharpenGate) * (1.0 - 0.88 * ditherHold));

  // 4. Dither smoothing.
  float patternSensitivity = clamp(checker * dotStipple * line * loose, 0.0, 2.0);
  float controlledHold = clamp(fieldHold * patternSensitivity, 0.0, 1.0);
  float controlledBoost = clamp(ditherHold * patternSensitivity, 0.0, 1.0);
  vec3 smoothColour = zdBoost(mix(0.08 * c + 0.62 * crossMean + 0.30 * diagonal, (c + crossMean) * 0.5, smoothstep(0.12, 0.58, controlledHold)), controlledBoost);
  float confidence = clamp(smoothstep(0.04, 0.52, controlledHold) * ds * confidenceGain, 0.0, 1.0);
  confidence = confidence >= 0.000001 ? pow(confidence, 1.0 / knee) : 0.0;
  float ditherEdgeProtect = mix(zdPower(1.0 - smoothstep(0.10, 0.24, maxContrast), edgeProtection), 1.0, 0.92 * confidence);
  result = mix(result, clamp(smoothColour, lo, hi), clamp(confidence * ditherEdgeProtect * 0.95 * ditherBlend * maxDitherBlend, 0.0, 1.0));

  // 5. Source evidence.
  vec3 sourceDetail = oC - mix((oL + oR + oU + oD) * 0.25, (oUL + oUR + oDL + oDR) * 0.25, 0.35);
  float variety = length(sHi - sLo);
  float yo = zdY(oC);
  float sourceEdge = max(max(abs(yo - zdY(oL)), abs(yo - zdY(oR))), max(abs(yo - zdY(oU)), abs(yo - zdY(oD))));
  float textureVariety = smoothstep(0.020, 0.150, variety) * (1.0 - smoothstep(0.62, 0.96, variety));
  float sourceEdgeProtect = mix(zdPower(1.0 - smoothstep(0.18, 0.42, sourceEdge), edgeProtection), 1.0, 0.84 * confidence);
  float surfaceFlat = 1.0 - smoothstep(0.08, 0.25, maxContrast);
  float backgroundGate = cb.deditherWeight;
  float protects = ditherEdgeProtect * sourceEdgeProtect;

  // 6. Routes: the profile's multipliers, then the rules.
  float gradientRoute = zdRoute(uLayerGradient, mc), deposterizeRoute = zdRoute(uLayerDeposterize, mc);
  float materialRoute = zdRoute(uLayerMaterial, mc), expansionRoute = zdRoute(uLayerColorExpansion, mc);
  float spriteRoute = zdRoute(uLayerSpriteHD, mc);
  float routeFilter = 0.0;
  if (mode == ZOZUREDIDARU_ALGO_RULES && uPriorityControls.w >= 0.5) {
    for (int i = 0; i < 8; ++i) {
      if (float(i) >= uPriorityControls.w) break;
      if (uRuleEffects1[i].w < 0.5) continue;
      vec4 rule = uRuleMatch0[i];
      bool match = true;
      if (rule.x > -0.5) match = match && int(round(rule.x)) == mc.source;
      if (rule.y > -0.5) match = match && mc.hasIndex && int(round(rule.y)) == mc.priority;
      if (rule.z > -0.5) match = match && mc.hasIndex && int(round(rule.z)) == mc.palette;
      if (rule.w > -0.5) match = match && mc.hasIndex && int(round(rule.w)) == mc.index;
      if (!match) continue;
      gradientRoute = uRuleEffects0[i].x;
      deposterizeRoute = uRuleEffects0[i].y;
      materialRoute = uRuleEffects0[i].z;
      expansionRoute = uRuleEffects0[i].w;
      spriteRoute = uRuleEffects1[i].y;
      routeFilter = uRuleEffects1[i].z;
    }
  }
  if (mode == ZOZUREDIDARU_ALGO_RECONSTRUCT_EVERYWHERE) {
    float force = zdFlag(!backdrop) * mix(1.0 - sprite, 1.0, applySprites) * strength;
    gradientRoute = max(gradientRoute, force);
    materialRoute = max(materialRoute, 0.85 * force);
    expansionRoute = max(expansionRoute, 0.65 * force);
    deposterizeRoute = min(deposterizeRoute, 0.16);
    spriteRoute = max(spriteRoute, sprite * applySprites * strength);
  } else if (mode == ZOZUREDIDARU_ALGO_ZOZURE_DIDARU) {
    float force = backgroundEligible * strength;
    gradientRoute = max(gradientRoute, 1.10 * force);
    deposterizeRoute = max(deposterizeRoute, 1.18 * force);
    expansionRoute = max(expansionRoute, 0.88 * force);
    spriteRoute = max(spriteRoute, 0.42 * sprite * strength);
  }

  // 7. The plane-A status pattern guard.
  float evidence = 1.0;
  for (int j = 0; j < 9; ++j) evidence *= zdFlag(m[j].hasIndex);
  float idx[9];
  for (int j = 0; j < 9; ++j) idx[j] = float(m[j].index) / 15.0 * evidence;
  float indexLow = idx[0], indexHigh = idx[0];
  for (int j = 1; j < 9; ++j) {
    indexLow = min(indexLow, idx[j]);
    indexHigh = max(indexHigh, idx[j]);
  }
  float indexSpan = indexHigh - indexLow;
  float alternation = max(max(abs(idx[4] - idx[3]), abs(idx[4] - idx[5])), max(abs(idx[4] - idx[1]), abs(idx[4] - idx[7])));
  float patternRestore = 0.0;
  if (mode == ZOZUREDIDARU_ALGO_ZOZURE_DIDARU) {
    float diffL = zdFlag(idx[3] != idx[4]), diffR = zdFlag(idx[5] != idx[4]);
    float diffU = zdFlag(idx[1] != idx[4]), diffD = zdFlag(idx[7] != idx[4]);
    float cardinalChange = (diffL + diffR + diffU + diffD) / 4.0;
    float diversity = zdFlag(idx[3] != idx[5] || idx[1] != idx[7] || idx[3] != idx[1] || idx[5] != idx[7]);
    float multiIndex = smoothstep(0.64, 1.18, cardinalChange + 0.42 * diversity);
    float checkerRepeat = zdFlag(idx[0] == idx[8] && idx[2] == idx[6] && idx[0] != idx[2] && (idx[4] == idx[0] || idx[4] == idx[2])) *
                          smoothstep(0.42, 0.78, cardinalChange);
    float vertical = zdFlag(idx[3] == idx[5]) * diffL * diffR * max(diffU, diffD) * diversity;
    float horizontal = zdFlag(idx[1] == idx[7]) * diffU * diffD * max(diffL, diffR) * diversity;
    float bars = max(vertical, horizontal) * smoothstep(0.12, 0.35, alternation);
    float hard = max(checkerRepeat, bars * multiIndex) * smoothstep(0.12, 0.38, variety) * smoothstep(0.08, 0.24, indexSpan) *
                 smoothstep(0.08, 0.28, alternation);
    patternRestore = clamp(zdFlag(cb.source == 2) * float(mc.priority) * min(axisCompat, diagCompat) * hard, 0.0, 1.0);
  }

  // 8. Detectors.
  float yr = zdY(result);
  float midtone = smoothstep(0.035, 0.22, yr) * (1.0 - smoothstep(0.86, 0.99, yr));
  float artworkGate = backgroundGate * mix(1.0, 1.08, planeBByte) * mix(1.0, smoothstep(0.28, 0.72, confidence), planeAByte);
  float checkerSignal = artworkGate * confidence * protects * midtone;
  float broadRamp = artworkGate * max(confidence, smoothstep(0.08, 0.52, controlledBoost) * ds * rampCoherence) * protects * midtone;
  float diagonalSourceEdge = max(max(abs(yo - zdY(oUL)), abs(yo - zdY(oUR))), max(abs(yo - zdY(oDL)), abs(yo - zdY(oDR))));
  float dotSignal = confidence * smoothstep(0.025, 0.180, sourceEdge) * (1.0 - smoothstep(0.035, 0.180, diagonalSourceEdge)) *
                    clamp(dotStipple, 0.0, 1.0);
  float lineH = (1.0 - smoothstep(0.025, 0.160, abs(zdY(oL) - zdY(oR)))) *
                smoothstep(0.030, 0.190, max(abs(yo - zdY(oL)), abs(yo - zdY(oR))));
  float lineV = (1.0 - smoothstep(0.025, 0.160, abs(zdY(oU) - zdY(oD)))) *
                smoothstep(0.030, 0.190, max(abs(yo - zdY(oU)), abs(yo - zdY(oD))));
  float lineSignal = confidence * max(lineH, lineV) * clamp(line, 0.0, 1.0);

  // 9. The tile-locked detail gate.
  float tileGate = 0.0;
  if (mode == ZOZUREDIDARU_ALGO_ZOZURE_DIDARU) {
    float variation = max(max(smoothstep(0.045, 0.155, variety), smoothstep(0.055, 0.180, indexSpan)), smoothstep(0.040, 0.145, alternation));
    float edgeGate = 1.0 - smoothstep(0.74, 1.08, max(sourceEdge, localContrast));
    float structured = smoothstep(0.12, 0.34, variety + 0.28 * alternation) * smoothstep(0.06, 0.20, max(indexSpan, localContrast));
    float rampReject = max(1.0 - smoothstep(0.42, 0.78, broadRamp), structured * (1.0 - smoothstep(0.88, 1.00, broadRamp)) * 0.72);
    tileGate = backgroundEligible * zdFlag(mc.tileKnown) * tileSupport * smoothstep(0.62, 0.92, min(axisCompat, diagCompat)) *
               variation * edgeGate * rampReject * (1.0 - patternRestore);
  }

  // 10. The detector method.
  float selected = method == 1 ? checkerSignal
                 : method == 2 ? max(checkerSignal, confidence)
                 : method == 3 ? dotSignal
                 : method == 4 ? max(lineSignal, 0.60 * broadRamp)
                 : method == 5 ? broadRamp
                 : method == 6 ? backgroundEligible * max(max(checkerSignal, broadRamp), max(dotSignal, lineSignal))
                               : max(checkerSignal, broadRamp);
  float methodGate = method != 0 ? smoothstep(threshold, min(1.0, threshold + 0.35) + 0.001, clamp(selected, 0.0, 1.0) * detectorStrength) : 1.0;

  // 11. Blend gates.
  float tileKeep = 1.0 - 0.82 * tileGate;
  float checkerGate = checkerSignal * methodGate * gradientRoute * (1.0 - patternRestore) * tileKeep;
  float gradientGate = clamp(broadRamp * methodGate * gradientRepair * gradientRoute, 0.0, 1.0) * (1.0 - patternRestore) * tileKeep;
  // 13. Material gates.
  float materialGate = clamp(artworkGate * sourceEdgeProtect * textureVariety * surfaceFlat * midtone * ditherEdgeProtect * material * materialRoute, 0.0, 1.0);
  float softEdge = 1.0 - smoothstep(0.36, 0.70, max(sourceEdge, localContrast));
  float candidate = backgroundGate * mix(0.35, 1.0, planeBByte) * (1.0 - 0.92 * planeAByte) * midtone *
                    max(0.55 * textureVariety, smoothstep(0.008, 0.105, sourceEdge) * (1.0 - smoothstep(0.34, 0.66, sourceEdge))) *
                    softEdge * (0.72 + 0.28 * surfaceFlat) * (1.0 - smoothstep(0.24, 0.58, length(oC - vec3(yo))));
  float busyKeep = clamp(1.0 - 0.22 * confidence * busy, 0.0, 1.0);
  float naturalGate = clamp(smoothstep(0.012, 0.160, 2.25 * candidate * busyKeep) * material * materialRoute, 0.0, 1.0);
  // 14. Deposterize.
  float textureInterior = backgroundEligible * smoothstep(0.055, 0.210, variety) * (1.0 - smoothstep(0.18, 0.46, sourceEdge)) *
                          (1.0 - smoothstep(0.12, 0.38, maxContrast)) * (1.0 - 0.46 * confidence);
  float artworkGuard = 1.0 - clamp(max(textureInterior, 0.48 * naturalGate) * mix(0.58, 1.0, planeAByte), 0.0, 0.82);
  float blendGate = backgroundEligible * eligibleByte * axisCompat * midtone * protects * artworkGuard *
                    smoothstep(0.045, 0.56, max(max(confidence, checkerGate), smoothstep(0.08, 0.52, ditherHold))) * deposterize * deposterizeRoute;
  float forced = mode == ZOZUREDIDARU_ALGO_DEPOSTERIZE_EVERYWHERE ? zdFlag(!backdrop) * mix(1.0 - sprite, 1.0, applySprites) * strength
               : mode == ZOZUREDIDARU_ALGO_DEPOSTERIZE_BACKGROUNDS ? backgroundEligible * strength
               : mode == ZOZUREDIDARU_ALGO_ZOZURE_DIDARU ? 0.92 * backgroundEligible * strength
                                                         : 0.0;
  forced *= eligibleByte * axisCompat * midtone * protects * deposterize * (1.0 - patternRestore);
  float depKeep = (method != 0 ? methodGate : 1.0) * (1.0 - 0.72 * tileGate);
  float deposterizeGate = clamp(max(blendGate * depKeep, forced * depKeep), 0.0, 1.0);

  // 15. and 16. Route gates and the class.
  float preserve = clamp(max(max(max(1.0 - eligibleByte, sprite), smoothstep(0.16, 0.42, max(sourceEdge, localContrast))),
                             max(1.0 - axisCompat, 0.74 * tileGate)), 0.0, 1.0);
  float spriteGate = mc.source == 3 ? spriteHD : 0.0;
  float reconstructEdgeGate = clamp(max(max(sourceEdge, localContrast) * (1.0 - deposterizeGate) * edgeProtection, 0.68 * tileGate), 0.0, 1.0);
  float oppositeAll = max(max(abs(zdY(oL) - zdY(oR)), abs(zdY(oU) - zdY(oD))), max(abs(zdY(oUL) - zdY(oDR)), abs(zdY(oUR) - zdY(oDL))));
  float softConfidence = smoothstep(0.035, 0.140, oppositeAll) * (1.0 - preserve) * (1.0 - textureInterior);
  float softEdgeGate = backgroundEligible * softConfidence * deposterize * deposterizeRoute * protects * (1.0 - patternRestore);
  float deposterizeRouteGate = backgroundEligible * artworkGuard * deposterize * deposterizeRoute * smoothstep(0.025, 0.22, localContrast) *
                               smoothstep(0.10, 0.55, deposterizeGate) * (1.0 - patternRestore) * (1.0 - 0.86 * tileGate);
  float gradientRouteGate = clamp(max(gradientGate, checkerGate), 0.0, 1.0) * (1.0 - 0.70 * tileGate);
  int routeClass = preserve > 0.55 ? ZOZUREDIDARU_ROUTE_PRESERVE
                 : (spriteGate > 0.50 || reconstructEdgeGate > 0.55) ? ZOZUREDIDARU_ROUTE_EDGE_RECONSTRUCT
                 : gradientRouteGate > 0.45 ? ZOZUREDIDARU_ROUTE_GRADIENT
                 : softEdgeGate > 0.45 ? ZOZUREDIDARU_ROUTE_SOFT_EDGE
                 : deposterizeRouteGate > 0.35 ? ZOZUREDIDARU_ROUTE_DEPOSTERIZE
                                               : ZOZUREDIDARU_ROUTE_PRESERVE;

  // 18. Sprite HD measures.
  float spriteCount = 0.0;
  for (int j = 0; j < 9; ++j) spriteCount += zdFlag(byteOf[j].source == 3);
  float sL = zdFlag(byteOf[3].source == 3), sR = zdFlag(byteOf[5].source == 3);
  float sU = zdFlag(byteOf[1].source == 3), sD = zdFlag(byteOf[7].source == 3);
  float silhouette = sprite * (1.0 - smoothstep(8.25, 8.95, spriteCount));
  float sameCardinal = 1.0 - smoothstep(0.030, 0.180, (abs(yo - zdY(oL)) + abs(yo - zdY(oR)) + abs(yo - zdY(oU)) + abs(yo - zdY(oD))) / 4.0);
  float sameDiagonal = 1.0 - smoothstep(0.036, 0.210, (abs(yo - zdY(oUL)) + abs(yo - zdY(oUR)) + abs(yo - zdY(oDL)) + abs(yo - zdY(oDR))) / 4.0);
  float isolated = (1.0 - smoothstep(0.20, 0.64, max(sameCardinal, sameDiagonal))) * smoothstep(0.10, 0.32, maxContrast);
  float hardCorner = smoothstep(0.22, 0.48, maxContrast) * (1.0 - smoothstep(0.62, 0.96, sameCardinal));
  float protection = silhouette * clamp(max(isolated, 0.72 * hardCorner), 0.0, 1.0);
  float neighbourRoute = 0.0;
  for (int j = 1; j < 9; j += 2) neighbourRoute = max(neighbourRoute, zdFlag(byteOf[j].source == 3) * zdRoute(uLayerSpriteHD, m[j]));
  float effectiveRoute = max(sprite * spriteRoute, (1.0 - sprite) * neighbourRoute);
  float fromL = sL * (1.0 - smoothstep(0.10, 0.72, sub.x)), fromR = sR * smoothstep(0.28, 0.90, sub.x);
  float fromU = sU * (1.0 - smoothstep(0.10, 0.72, sub.y)), fromD = sD * smoothstep(0.28, 0.90, sub.y);
  float outsideCoverage = (1.0 - sprite) * clamp(max(max(fromL, fromR), max(fromU, fromD)) * spriteHD * effectiveRoute * 0.86, 0.0, 0.72);
  float internalSupport = 0.0;
  for (int j = 0; j < 9; ++j) {
    if (j == 4) continue;
    bool axis = j == 1 || j == 3 || j == 5 || j == 7;
    float support = zdFlag(byteOf[j].source == 3) * (1.0 - smoothstep(0.030, 0.180, abs(yo - zdY(src[j]))));
    internalSupport = max(internalSupport, axis ? support : 0.64 * support);
  }
  float maskSupport = max(max(sL, sR), max(sU, sD));
  float openSide = max(max(1.0 - sL, 1.0 - sR), max(1.0 - sU, 1.0 - sD));
  float spriteEdgeGate = max(silhouette * smoothstep(0.05, 0.62, max(internalSupport, 0.55 * maskSupport)) * smoothstep(0.10, 0.82, openSide) *
                                 (1.0 - 0.92 * protection) * spriteHD * effectiveRoute,
                             (1.0 - sprite) * maskSupport * 0.86 * spriteHD * effectiveRoute);
  float modified = max(outsideCoverage, spriteEdgeGate * smoothstep(0.004, 0.045, length(c - oC)));

  // In ZozureDidaru's own mode the colour of steps 12, 13 and 17 reaches the
  // picture only through the influence mix below (at most 0.16): where that
  // is 0 (flat areas and plain edges) it is not computed. Nothing after
  // those steps reads it but debug view 29.
  float influence = clamp(max(max(softEdgeGate, 0.35 * gradientRouteGate), 0.55 * modified) * 0.12 * strength, 0.0, 0.16);
  bool colourUsed = mode != ZOZUREDIDARU_ALGO_ZOZURE_DIDARU || debug == 29 || influence * zdMix > 0.0;
  vec3 softColour = result;
  if (colourUsed) {
    // 12. Gradient and checker repair.
    float g = gradientGate;
    float expansion = g * colourExpansion * expansionRoute;
    vec3 expanded = 0.74 * (c + crossMean) * 0.5 + 0.16 * crossMean + 0.10 * low;
    expanded = zdGrade(zdBoost(expanded, 0.78 * expansion), 0.86 * expansion);
    vec3 span = hi - lo;
    vec3 rLo = lo - (0.072 * g + 0.16 * g * span), rHi = hi + (0.078 * g + 0.18 * g * span);
    result = mix(result, clamp(expanded, rLo, rHi), 0.90 * g);
    float checkerExpansion = checkerGate * colourExpansion * expansionRoute;
    vec3 checkerBlend = zdGrade(zdBoost(mix((c + crossMean) * 0.5, expanded, 0.30 * g), 0.58 * checkerExpansion), 0.62 * checkerExpansion);
    result = mix(result, clamp(checkerBlend, rLo, rHi), clamp(0.92 * checkerGate * ditherBlend * maxDitherBlend, 0.0, 1.0));

    // 13. Material colour.
    float lightAmount = clamp(0.12 * materialGate * material, 0.0, 0.20);
    vec3 light = zdGrade(result, clamp(0.30 * checkerGate, 0.0, 1.0)) +
                 (sourceDetail - vec3(0.35 * zdY(sourceDetail))) * clamp(0.030 * materialGate, 0.0, 0.026);
    result = mix(result, clamp(light, cLo - vec3(0.010 * lightAmount), cHi + vec3(0.012 * lightAmount)), lightAmount);
    {
      float w[9];
      float weights = 0.0;
      vec3 reconstructSum = 1.35 * c, sourceSum = vec3(0.0);
      for (int j = 0; j < 9; ++j) {
        if (j == 4) continue;
        bool axis = j == 1 || j == 3 || j == 5 || j == 7;
        float dy = abs(zdY(src[j]) - yo);
        w[j] = axis ? 1.0 - smoothstep(0.055, 0.220, dy) : 0.42 * (1.0 - smoothstep(0.060, 0.245, dy));
        weights += w[j];
        reconstructSum += w[j] * k[j].rgb;
        sourceSum += w[j] * src[j];
      }
      float farWeights = 0.0;
      vec3 far[4] = vec3[4](oLL, oRR, oUU, oDD);
      for (int j = 0; j < 4; ++j) {
        float wf = 0.32 * (1.0 - smoothstep(0.075, 0.280, abs(zdY(far[j]) - yo)));
        farWeights += wf;
        sourceSum += wf * far[j];
      }
      vec3 materialBase = mix(reconstructSum / (1.35 + weights), result, 0.18);
      vec3 macroBase = (1.55 * materialBase + sourceSum) / (1.55 + weights + farWeights);
      float opposite = max(max(abs(zdY(oL) - zdY(oR)), abs(zdY(oU) - zdY(oD))), max(abs(zdY(oUL) - zdY(oDR)), abs(zdY(oUR) - zdY(oDL))));
      float structureGate = min(1.0 - smoothstep(0.18, 0.44, opposite), softEdge);
      float amount = naturalGate * structureGate * mix(0.70, 0.95, surfaceFlat);
      vec3 colour = zdGrade(mix(materialBase, macroBase, amount) + sourceDetail * naturalGate * mix(0.05, 0.16, textureVariety) * softEdge,
                            0.74 * naturalGate);
      float toneStrength = 0.36 * naturalGate * structureGate;
      vec3 toned = colour * mix(vec3(0.960, 0.990, 1.040), vec3(1.070, 1.030, 0.940), smoothstep(0.18, 0.72, zdY(colour)));
      float yt = zdY(toned);
      toned = vec3(yt) + (toned - vec3(yt)) * (1.0 + 0.10 * toneStrength);
      colour = mix(colour, toned, toneStrength);
      vec3 wideSpan = cwHi - cwLo;
      result = mix(result, clamp(colour, cwLo - 0.14 * naturalGate * wideSpan, cwHi + 0.16 * naturalGate * wideSpan), clamp(amount * material, 0.0, 0.95));
    }

    // 17. The routed colour.
    vec3 softTarget = abs(zdY(oL) - zdY(oR)) >= abs(zdY(oU) - zdY(oD)) ? mix(oL, oR, smoothstep(0.18, 0.82, sub.x))
                                                                      : mix(oU, oD, smoothstep(0.18, 0.82, sub.y));
    softColour = mix(result, softTarget, softEdgeGate);
    vec3 routed = result;
    float blend = 0.0;
    if (routeClass == ZOZUREDIDARU_ROUTE_SOFT_EDGE) {
      routed = softColour;
      blend = clamp(0.58 * softEdgeGate, 0.0, 0.70);
    } else if (routeClass == ZOZUREDIDARU_ROUTE_GRADIENT) {
      routed = mix(result, mix(result, expanded, gradientRouteGate), clamp(gradientRouteGate * gradientRepair * gradientRoute, 0.0, 1.0));
      blend = clamp(0.72 * gradientRouteGate, 0.0, 0.86);
    } else if (routeClass == ZOZUREDIDARU_ROUTE_DEPOSTERIZE) {
      routed = mix(result, mix(0.56 * result + 0.11 * (oL + oR + oU + oD), 0.72 * result + 0.07 * (oUL + oUR + oDL + oDR), 0.35), deposterizeRouteGate);
      blend = clamp(0.46 * deposterizeRouteGate, 0.0, 0.62);
    }
    vec3 sSpan = wHi - wLo;
    result = mix(result, clamp(routed, wLo - 0.06 * sSpan, wHi + 0.08 * sSpan), blend * (1.0 - preserve));
  }

  // 19. Debug views.
  vec3 view = vec3(-1.0);
  if (debug == 1) view = zozureDidaruDebugHeat(confidence);
  else if (debug == 2) view = zozureDidaruDebugHeat(max(materialGate, naturalGate));
  else if (debug == 3 || debug == 27) view = zozureDidaruDebugHeat(deposterizeRouteGate);
  else if (debug == 4) view = zozureDidaruDebugHeat(naturalGate);
  else if (debug == 5) view = vec3(sprite);
  else if (debug == 6) view = vec3(silhouette, 0.0, 0.0);
  else if (debug == 7) view = zozureDidaruDebugHeat(spriteEdgeGate);
  else if (debug == 8) view = vec3(0.0, protection, 0.0);
  else if (debug == 9) view = vec3(modified, 0.0, modified);
  else if (debug == 10) view = zdLayerColour(mc.source);
  else if (debug == 11) view = mc.palette == 0 ? vec3(1.0, 0.12, 0.10) : mc.palette == 1 ? vec3(0.12, 0.90, 0.24)
                             : mc.palette == 2 ? vec3(0.18, 0.34, 1.0) : vec3(1.0, 0.86, 0.10);
  else if (debug == 12) view = vec3(float(mc.index) / 15.0);
  else if (debug == 13) view = backdrop ? vec3(1.0, 0.0, 0.0) : vec3(mc.priority != 0 ? 1.0 : 0.20);
  else if (debug == 14) view = texelFetch(uRichMetadata, p, 0).rgb;
  else if (debug == 15) {
    float deviation = max(max(abs(gradientRoute - 1.0), abs(deposterizeRoute - 1.0)),
                          max(max(abs(materialRoute - 1.0), abs(expansionRoute - 1.0)), abs(spriteRoute - 1.0)));
    view = zozureDidaruDebugHeat(deviation / 3.0);
  } else if (debug == 16) view = zozureDidaruDebugHeat(checkerGate);
  else if (debug == 17) view = zozureDidaruDebugHeat(dotSignal);
  else if (debug == 19) view = zozureDidaruDebugHeat(smoothstep(0.006, 0.140, (1.0 - busyKeep) * 2.25));
  else if (debug == 20) view = zozureDidaruDebugHeat(clamp(selected, 0.0, 1.0));
  else if (debug == 21) view = zozureDidaruDebugHeat(clamp(selected, 0.0, 1.0) * methodGate);
  else if (debug == 22) view = zozureDidaruDebugHeat(float(method) / 6.0);
  else if (debug == 23) view = zozureDidaruDebugHeat(clamp(selected, 0.0, 1.0) * (1.0 - methodGate));
  else if (debug == 24) view = zozureDidaruDebugHeat(max(max(gradientGate, checkerGate), deposterizeRouteGate));
  else if (debug == 25) {
    view = patternRestore > 0.35 ? vec3(1.0, 0.0, 0.0)
         : tileGate > 0.35 ? vec3(0.0, 0.95, 1.0)
         : routeClass == ZOZUREDIDARU_ROUTE_EDGE_RECONSTRUCT ? vec3(1.0, 0.0, 1.0)
         : routeClass == ZOZUREDIDARU_ROUTE_SOFT_EDGE ? vec3(0.0, 0.65, 1.0)
         : routeClass == ZOZUREDIDARU_ROUTE_GRADIENT ? vec3(0.0, 1.0, 0.25)
         : routeClass == ZOZUREDIDARU_ROUTE_DEPOSTERIZE ? vec3(1.0, 0.82, 0.0) : vec3(0.0);
  } else if (debug == 26) view = zozureDidaruDebugHeat(softEdgeGate);
  else if (debug == 28) view = zozureDidaruDebugHeat(max(gradientGate, checkerGate));
  else if (debug == 29) view = abs(softColour - zdSharpEdge(s, p, size)) * 4.0;
  else if (debug == 30) view = mc.tileKnown ? vec3(float(mc.tileX) / 15.0, float(mc.tileY) / 15.0, 0.18) : vec3(0.0);
  else if (debug == 31) view = fract(float(mc.identity) / 255.0 * vec3(11.0, 37.0, 73.0));
  if (view.r >= 0.0) {
    fragColor = vec4(view, 1.0);
    return;
  }

  // 20. ZozureDidaru's own mode.
  if (mode == ZOZUREDIDARU_ALGO_ZOZURE_DIDARU) {
    float e = (abs(zdY709(oU) - zdY709(oD)) + abs(zdY709(oR) - zdY709(oL)) + abs(zdY709(oUL) - zdY709(oDR)) + abs(zdY709(oUR) - zdY709(oDL))) / 4.0;
    e = clamp(e, 0.0, 1.0);
    float edgeScore = e < 0.05 ? 0.0 : (e > 0.08 ? 1.0 : e);
    vec3 base;
    if (edgeScore >= 0.5) {
      base = zdSharpEdge(s, p, size);
    } else {
      const float kWeights[7] = float[7](0.1356670, 0.1427684, 0.1472065, 0.1487163, 0.1472065, 0.1427684, 0.1356670);
      base = vec3(0.0);
      for (int j = 0; j < 7; ++j)
        base += kWeights[j] * texture(uZozureDidaruBlur, ZD_TARGET_COORD(clamp(s + vec2(0.0, float(j - 3) / U_INPUTRES.y), 0.0, 1.0))).rgb;
    }
    result = mix(mix(base, result, influence * zdMix), c, max(patternRestore, 0.74 * tileGate) * zdMix);
  }
  // 21. Nearest, or a rule's source filter.
  if (mode == ZOZUREDIDARU_ALGO_NEAREST || (routeFilter > 0.5 && routeFilter < 1.5)) result = oC;
  // 22. The 32X boundary keeps the VDP pixel's raw chroma.
  vec4 route = texelFetch(uZozureDidaruRouteMap, clamp(ivec2(floor(clamp(vUV, 0.0, 0.999999) * vec2(size))), ivec2(0), last), 0);
  if ((int(floor(route.a * 255.0 + 0.5)) & ZOZURE_DIDARU_ROUTE_MAP_MARS_MD_BOUNDARY) != 0) {
    vec2 delta = (route.gb - 0.5) * 2.0 - vec2(result.r - result.g, result.b - result.g);
    float green = -0.299 * delta.x - 0.114 * delta.y;
    result += vec3(green + delta.x, green, green + delta.y) * (smoothstep(0.06, 0.20, sourceEdge) * clamp(edgeProtection, 0.0, 1.0));
  }
  fragColor = vec4(clamp(result, 0.0, 1.0), 1.0);
}
)GLSL";

}  // namespace shaders
